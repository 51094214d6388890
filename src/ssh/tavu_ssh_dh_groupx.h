// The group-exchange Diffie-Hellman method diffie-hellman-group-exchange-sha1:
// the server picks the group for the sizes the client asks for.
#ifndef TAVU_SSH_DH_GROUPX_H
#define TAVU_SSH_DH_GROUPX_H

#include "ssh/tavu_ssh_session_context.h"

// DH states of the group exchange.
enum : uint32_t {
    SSH_KEYX_GEX_START = 1,
    SSH_KEYX_GEX_REQUEST = 2,
    SSH_KEYX_GEX_GROUP = 3,
    SSH_KEYX_GEX_KEYGEN = 4,
    SSH_KEYX_GEX_INIT = 5,
    SSH_KEYX_GEX_REPLY = 6,
    SSH_KEYX_GEX_PROCESS_REPLY = 7,
    SSH_KEYX_GEX_QUERY_SRV_KEY = 8,
    SSH_KEYX_GEX_ACCEPT_KEY = 9,
    SSH_KEYX_GEX_REJECT_KEY = 10,
};

// The method: 0, a pending code or -1.
int tavu_ssh_kex_dh_gex(tavu_ssh_session_ctx *session);

#endif
