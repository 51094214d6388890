// User authentication to the "ssh-userauth" service: "none" first, which
// succeeds or yields the methods that can continue, then in the client's
// order each of its methods the server lists: "password" (from the session
// or the password callback, with a password change when the server asks)
// and "publickey" (a query with the public key, then the signed request).
#ifndef TAVU_SSH_AUTH_H
#define TAVU_SSH_AUTH_H

#include <cstdint>

#include "ssh/tavu_ssh_session_context.h"

// Minor states of the authentication.
enum : uint32_t {
    TAVU_SSH_AUTH_CHECK_USER = 17,
    TAVU_SSH_AUTH_SEND_NONE = 18,
    TAVU_SSH_AUTH_READ_NONE = 19,
    TAVU_SSH_AUTH_SELECT = 20,
    TAVU_SSH_AUTH_PASSWORD_METHOD = 21,
    TAVU_SSH_AUTH_PUBKEY_METHOD = 22,
};

// Method steps.
enum : uint32_t {
    TAVU_SSH_PASSWORD_GET = 292,
    TAVU_SSH_PASSWORD_SEND = 293,
    TAVU_SSH_PASSWORD_REPLY = 294,
    TAVU_SSH_PASSWORD_CHANGE = 295,
    TAVU_SSH_PUBKEY_CHECK = 1,
    TAVU_SSH_PUBKEY_QUERY = 2,
    TAVU_SSH_PUBKEY_SIGNED = 3,
    TAVU_SSH_PUBKEY_REPLY = 4,
};

// Request kinds.
enum : uint32_t {
    TAVU_SSH_REQ_NONE = 0,
    TAVU_SSH_REQ_PASSWORD = 1,
    TAVU_SSH_REQ_PASSWORD_CHANGE = 2,
    TAVU_SSH_REQ_PUBKEY_QUERY = 3,
    TAVU_SSH_REQ_PUBKEY_SIGNED = 4,
};

// Runs the authentication from minor state 17 to 22: 0 authenticated; a
// pending code; -1 or another failure code.
int tavu_ssh_userauth_run(tavu_ssh_session_ctx *session);

// Builds (unless it waits to be sent again) and sends one USERAUTH_REQUEST
// from Wtbuffdata: 0, a pending code, or a failure.
int tavu_ssh_userauth_build_request(uint32_t kind, tavu_ssh_session_ctx *session);

#endif
