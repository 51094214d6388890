// Connection: session reset and disconnect.
#include "ssh/tavu_ssh_connect.h"

#include <cstring>

#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_key_exchange.h"

void tavu_ssh_session_reset(tavu_ssh_session_ctx *s) {
    tavu_ssh_kex_cleanup(s);
    tavu_ssh_channel_cleanup(s);
    s->major = s->minor = 0;
    s->nb_state = s->kex_nb_state = 0;
    s->saved_major = s->saved_minor = s->saved_nb_state = 0;
    s->pending_channel_step = 0;
    s->pending_channel = nullptr;
    // The channels are detached: a WINDOW_ADJUST kept for one of them must
    // not be sent on a later connection.
    s->window_adjust_pending = 0;
    s->window_adjust_channel = nullptr;
    s->server_kexinit_received = 0;
    s->wt.total = s->wt.sent = 0;
    s->wt.pending_len = 0;
    s->wt.pending_data = nullptr;
    uint8_t *payld = s->rd.payld;
    uint32_t cap = s->rd.payld_cap;
    std::memset(&s->rd, 0, sizeof s->rd);
    s->rd.payld = payld;
    s->rd.payld_cap = cap;
}
