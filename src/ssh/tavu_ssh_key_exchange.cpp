// Key exchange: release of its state.
#include "ssh/tavu_ssh_key_exchange.h"

#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

void freeKey(SEC_PKEY_S *&key) {
    CRYPT_PKEY_free(key);
    key = nullptr;
}

} // namespace

void tavu_ssh_kex_cleanup(tavu_ssh_session_ctx *s) {
    tavu_ssh_direction_reset(&s->write, true);
    tavu_ssh_direction_reset(&s->read, false);
    tavu_ssh_bytes_wipe_free(&s->v_c);
    tavu_ssh_bytes_wipe_free(&s->i_c);
    tavu_ssh_bytes_wipe_free(&s->v_s);
    tavu_ssh_bytes_wipe_free(&s->i_s);
    tavu_ssh_bytes_wipe_free(&s->k);
    tavu_ssh_bytes_wipe_free(&s->h);
    tavu_ssh_bytes_wipe_free(&s->session_id);
    freeKey(s->server_dh_key);
    freeKey(s->client_dh_key);
    freeKey(s->server_host_key);
    s->dh_state = 0;
    s->gex_min = s->gex_max = s->gex_preferred = 0;
    s->server_kexinit_received = 0;
}

int tavu_ssh_kex_run(tavu_ssh_session_ctx *) {
    // The key-exchange methods (KEXINIT, Diffie-Hellman, NEWKEYS) are not
    // built yet: every exchange fails at its first step.
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Key exchanged failed while sending Key init msg ");
    tavu_ssh_error_push(2, TAVU_SSH_ERR_KEX_SEND_KEXINIT);
    return -1;
}
