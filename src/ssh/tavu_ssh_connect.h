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

#endif
