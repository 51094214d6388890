// Key exchange of a session: the driver that runs the first exchange and
// every rekey, and the release of what an exchange leaves in the session.
#ifndef TAVU_SSH_KEY_EXCHANGE_H
#define TAVU_SSH_KEY_EXCHANGE_H

#include "ssh/tavu_ssh_session_context.h"

// Runs the key exchange from the session's minor state (5 to 12): 0 when it
// completed, a pending code, or -1 (another code) with an error word.
int tavu_ssh_kex_run(tavu_ssh_session_ctx *session);

// Releases both directions (contexts and keys, rows back to "none",
// sequence numbers 0), V_C, I_C, V_S, I_S, K, H, the session id and the
// Diffie-Hellman objects and server host key; clears the server-KEXINIT flag.
void tavu_ssh_kex_cleanup(tavu_ssh_session_ctx *session);

#endif
