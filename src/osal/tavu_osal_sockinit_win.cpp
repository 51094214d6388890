// Socket start-up and clean-up on Windows: Windows Sockets 2 must be started
// before the first socket call of the process, and each start is matched by
// one clean-up (the system counts them).
#include <winsock2.h>

#include "tavu_sftposal.h"

extern "C" {

int tavu_sftp_socket_startup(void) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        ::WSACleanup();
        return -1;
    }
    return 0;
}

int tavu_sftp_socket_cleanup(void) { return ::WSACleanup() == 0 ? 0 : -1; }

} // extern "C"
