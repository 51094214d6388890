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

#endif
