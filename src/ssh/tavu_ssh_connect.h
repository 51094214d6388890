// Connection of a session: reset after a disconnect or a fatal failure, and
// the DISCONNECT message.
#ifndef TAVU_SSH_CONNECT_H
#define TAVU_SSH_CONNECT_H

#include "ssh/tavu_ssh_session_context.h"

// Releases every key-exchange object and both directions' contexts, removes
// the channels' packet queues and clears the states, the packet being sent
// and the read state. Configuration, socket, byte counters, rekey start time
// and the rekey-requested flag stay.
void tavu_ssh_session_reset(tavu_ssh_session_ctx *session);

// Sends DISCONNECT (reason, description, language tag) and resets the
// session: 0; a pending code (call again with the same arguments); -1.
// A session that is not connected gives -1 with (5, 8007).
int tavu_ssh_session_disconnect(tavu_ssh_session_ctx *session, uint32_t reason, const uint8_t *desc,
                                uint32_t descLen, const uint8_t *lang, uint32_t langLen);

// Minor states of the "ssh-userauth" service request.
enum : uint32_t {
    TAVU_SSH_SERVICE_START = 13,
    TAVU_SSH_SERVICE_SEND = 14,
    TAVU_SSH_SERVICE_RECEIVE = 15,
    TAVU_SSH_SERVICE_DONE = 16,
};

// Drives the connection over the socket in the context: identification
// exchange, first key exchange, "ssh-userauth" service, user
// authentication. 0 connected; -1 otherwise, with the reason (a pending
// code, a socket code or a failure code) as the newest error word of the
// thread. After a pending code the next call continues where it stopped.
int tavu_ssh_session_connect(tavu_ssh_session_ctx *session);

// Handles a failed connect step: a pending code keeps the state, a socket
// code resets the session, any other failure sends DISCONNECT with the
// reason of the step; the report is written in every case.
void tavu_ssh_connect_failed(tavu_ssh_session_ctx *session, int result);

// The "ssh-userauth" service request (minor states 13 to 16): 0, a pending
// code, or a failure.
int tavu_ssh_service_request(tavu_ssh_session_ctx *session);

// Writes the report of the session's state after a connect attempt (result
// 0: success) into the causes text and logs it.
void tavu_ssh_session_dump(int result, tavu_ssh_session_ctx *session);

#endif
