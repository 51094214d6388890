// The identification-string exchange that opens every SSH connection: the
// client's line is sent as raw bytes, the server's line read byte by byte.
#ifndef TAVU_SSH_VER_EX_H
#define TAVU_SSH_VER_EX_H

#include <cstdint>

#include "ssh/tavu_ssh_session_context.h"

// Minor states of the identification exchange.
enum : uint32_t {
    TAVU_SSH_VER_START = 1,
    TAVU_SSH_VER_SEND = 2,
    TAVU_SSH_VER_RECEIVE = 3,
    TAVU_SSH_VER_DONE = 4,
};

enum : uint32_t { TAVU_SSH_VERSION_LINE_MAX = 255 };

// The client's line with CR LF; V_C is it without them.
extern const char tavu_ssh_client_version[];

// 0; a pending or socket code; -1.
int tavu_ssh_version_exchange(tavu_ssh_session_ctx *session);

#endif
