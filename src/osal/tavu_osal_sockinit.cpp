// Socket start-up and clean-up: POSIX sockets need neither, so both succeed
// and do nothing. Kept apart so a Windows port puts WSAStartup and
// WSACleanup here.
#include "tavu_sftposal.h"

extern "C" {

int tavu_sftp_socket_startup(void) { return 0; }

int tavu_sftp_socket_cleanup(void) { return 0; }

} // extern "C"
