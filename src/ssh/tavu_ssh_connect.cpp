// Connection: session reset and disconnect.
#include "ssh/tavu_ssh_connect.h"

#include <cstring>

#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_utility.h"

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

namespace {

const uint32_t kFuncDisconnect = 5;

enum : uint32_t {
    kMinorFlush = 23,
    kMinorSend = 24,
    kMinorDone = 25,
};

bool isPending(int rc) {
    return rc == static_cast<int>(TAVU_SSH_ERR_NONBLOCK_WRITE) || rc == static_cast<int>(TAVU_SSH_ERR_TIMEOUT_WRITE) ||
           rc == static_cast<int>(TAVU_SSH_ERR_NONBLOCK_READ) || rc == static_cast<int>(TAVU_SSH_ERR_TIMEOUT_READ);
}

} // namespace

int tavu_ssh_session_disconnect(tavu_ssh_session_ctx *s, uint32_t reason, const uint8_t *desc, uint32_t descLen,
                                const uint8_t *lang, uint32_t langLen) {
    if (s == nullptr || s->major == TAVU_SSH_STATE_IDLE || s->major == TAVU_SSH_STATE_DISCONNECTED) {
        tavu_ssh_error_push(kFuncDisconnect, TAVU_SSH_ERR_CONN_NOT_ESTABLISHED);
        return -1;
    }
    if (s->major != TAVU_SSH_STATE_DISCONNECTING) {
        s->major = TAVU_SSH_STATE_DISCONNECTING;
        s->minor = kMinorFlush;
    }
    if (s->minor == kMinorFlush) {
        // A key-exchange message left half done is not finished: the
        // DISCONNECT follows at once.
        int rc = 0;
        if (s->kex_nb_state != TAVU_SSH_NB_PENDING) {
            if (s->window_adjust_pending != 0)
                rc = tavu_ssh_packet_write(s, s->window_adjust_msg, TAVU_SSH_WINDOW_ADJUST_SIZE);
            else if (s->nb_state == TAVU_SSH_NB_PENDING)
                rc = tavu_ssh_packet_write(s, s->wt_data.data, s->wt_data.length);
        }
        if (rc != 0) {
            if (isPending(rc)) {
                s->nb_state = TAVU_SSH_NB_PENDING;
                return rc;
            }
            return -1;
        }
        s->nb_state = s->kex_nb_state = 0;
        s->window_adjust_pending = 0;
        s->window_adjust_channel = nullptr;
        s->minor = kMinorSend;
    }
    if (s->minor == kMinorSend) {
        if (s->kex_nb_state != TAVU_SSH_NB_PENDING) {
            uint64_t need = 1 + 4 + 4 + static_cast<uint64_t>(descLen) + 4 + langLen;
            if (need > s->kex_buf.capacity &&
                (need > TAVU_SSH_MAX_BUFFER ||
                 tavu_ssh_grow_buffer(&s->kex_buf.data, &s->kex_buf.capacity, static_cast<uint32_t>(need)) != 0))
                return -1;
            uint8_t *p = s->kex_buf.data;
            uint32_t pos = 0;
            tavu_ssh_put_byte(p, TAVU_SSH_MSG_DISCONNECT);
            pos += 1;
            tavu_ssh_put_uint32(p + pos, reason);
            pos += 4;
            pos += tavu_ssh_put_string(p + pos, desc, descLen);
            pos += tavu_ssh_put_string(p + pos, lang, langLen);
            s->kex_buf.length = pos;
        }
        int rc = tavu_ssh_packet_write(s, s->kex_buf.data, s->kex_buf.length);
        if (rc != 0) {
            if (isPending(rc)) {
                s->kex_nb_state = TAVU_SSH_NB_PENDING;
                return rc;
            }
            return -1;
        }
        s->kex_nb_state = 0;
        s->minor = kMinorDone;
    }
    if (s->minor == kMinorDone) {
        tavu_ssh_session_reset(s);
        return 0;
    }
    return -1;
}
