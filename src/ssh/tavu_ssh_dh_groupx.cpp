// Group-exchange Diffie-Hellman.
#include "ssh/tavu_ssh_dh_groupx.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_utility.h"
#include "tavu_sftposal.h"

namespace {

// Runs the client's side of group-exchange Diffie-Hellman as a state machine kept in dh_state. The
// loop at the end takes one step at a time: ask for a group by size, read and check it, make a key
// pair, send the public value, process the reply and have the server's key verified. A step moves
// dh_state on only when it succeeds, so after a pending code the next call repeats that step
// alone. Outgoing messages are built in kex_buf; a received one stays in rd_data for the step
// after the read.
const uint32_t kFuncMethod = 3;
const uint32_t kFuncGroup = 8;

// Passes the addresses of the buffer and its capacity, so the read may replace them. A pointer
// taken from rd_data before the call must not be used after it.
int readReply(tavu_ssh_session_ctx *s, uint8_t type) {
    s->rd_data.length = 0;
    return tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, 0, type);
}

// The server's group: p of the asked size (an odd number of 1024 to 4096
// bits) and 1 < g < p - 1; then the client's key pair for it.
int takeGroup(tavu_ssh_session_ctx *s) {
    const uint8_t *msg = s->rd_data.data;
    const uint32_t len = s->rd_data.length;
    // The type is checked again, and an empty message is refused first, so that msg[0] exists and
    // len - 1 cannot wrap.
    if (len == 0 || msg[0] != TAVU_SSH_MSG_KEX_DH_GEX_GROUP) {
        tavu_ssh_error_push(kFuncGroup, TAVU_SSH_ERR_CONN_INVALID_PACKET);
        return -1;
    }
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, msg + 1, len - 1);
    uint8_t *p = nullptr, *g = nullptr;
    uint32_t pLen = 0, gLen = 0;
    if (tavu_ssh_read_mpint(&r, &p, &pLen) != 0 || tavu_ssh_read_mpint(&r, &g, &gLen) != 0) {
        // If only g could not be read, p is already allocated and has to be released here.
        tavu_sftp_free(p);
        tavu_ssh_error_push(kFuncGroup, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed or incorrect packet");
        return -1;
    }
    // Magnitudes without leading zeros, so that the size test is exact.
    const uint8_t *pm = p, *gm = g;
    // An mpint whose top bit is set has a zero byte in front, so a 1024-bit prime takes 129 bytes
    // on the wire and 128 after the trim. pm and gm move inside the buffers; p and g stay as they
    // are for the release.
    uint32_t pn = pLen, gn = gLen;
    while (pn > 0 && *pm == 0) pm++, pn--;
    while (gn > 0 && *gm == 0) gm++, gn--;
    uint32_t bits = 0;
    if (pn != 0) {
        // Full bytes below the top one, then the bits used in the top byte. With 128 bytes and a
        // top byte of 0x80 that is 1016 + 8 = 1024; with 0x7F it is 1023, one bit under a 1024-bit
        // minimum.
        bits = (pn - 1) * 8;
        for (uint8_t top = pm[0]; top != 0; top >>= 1) bits++;
    }
    int result = -1;
    // The order counts: the byte limits keep the copies below inside the group's fields, and the
    // minimum size refuses an empty p before pm[pn - 1] is read.
    if (pn <= SEC_BIGINT_MAX_BYTES && gn <= SEC_BIGINT_MAX_BYTES && bits >= s->gex_min * 8 &&
        bits <= s->gex_max * 8 && (pm[pn - 1] & 1) != 0 && tavu_ssh_dh_value_in_range(gm, gn, pm, pn)) {
        SEC_DlPara_S *group = nullptr;
        if (tavu_sftp_calloc(&group, 1, sizeof *group) != 0) {
            tavu_ssh_error_push(kFuncGroup, TAVU_SSH_ERR_MALLOC);
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        } else {
            group->first.length = pn;
            std::memcpy(group->first.value, pm, pn);
            group->second.length = gn;
            std::memcpy(group->second.value, gm, gn);
            if (tavu_ssh_kex_new_dh_keys(s, group) != 0)
                tavu_ssh_error_push(kFuncGroup, TAVU_SSH_ERR_CRYPTO);
            else
                result = 0;
            tavu_sftp_free(group);
        }
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Dh gex group from server refused: %u-bit prime", bits);
    }
    tavu_sftp_free(p);
    tavu_sftp_free(g);
    return result;
}

int step(tavu_ssh_session_ctx *s) {
    int rc = 0;
    switch (s->dh_state) {
    case SSH_KEYX_GEX_START:
        // Drops what an earlier exchange may have left, before a new one begins.
        tavu_ssh_kex_release_dh(s);
        // Kept in bytes and turned back into bits for the request. takeGroup measures the server's
        // prime against the same minimum and maximum.
        s->gex_min = TAVU_SSH_GEX_MIN_BITS / 8;
        s->gex_max = TAVU_SSH_GEX_MAX_BITS / 8;
        s->gex_preferred = TAVU_SSH_GEX_PREFERRED_BITS / 8;
        s->dh_state = SSH_KEYX_GEX_REQUEST;
        return 0;
    case SSH_KEYX_GEX_REQUEST:
        // After a pending write the message is already in kex_buf and is only sent on. A new one
        // has 13 bytes: the type and three 4-byte sizes in bits, in the order minimum, preferred,
        // maximum.
        if (!tavu_ssh_kex_message_built(s)) {
            if (s->kex_buf.capacity < 13 && tavu_ssh_grow_buffer(&s->kex_buf.data, &s->kex_buf.capacity, 13) != 0)
                return -1;
            uint8_t *p = s->kex_buf.data;
            p[0] = TAVU_SSH_MSG_KEX_DH_GEX_REQUEST;
            tavu_ssh_put_uint32(p + 1, s->gex_min * 8);
            tavu_ssh_put_uint32(p + 5, s->gex_preferred * 8);
            tavu_ssh_put_uint32(p + 9, s->gex_max * 8);
            s->kex_buf.length = 13;
        }
        rc = tavu_ssh_kex_send_built(s);
        if (rc == 0) s->dh_state = SSH_KEYX_GEX_GROUP;
        return rc;
    case SSH_KEYX_GEX_GROUP:
        rc = readReply(s, TAVU_SSH_MSG_KEX_DH_GEX_GROUP);
        if (rc == 0) s->dh_state = SSH_KEYX_GEX_KEYGEN;
        return rc;
    case SSH_KEYX_GEX_KEYGEN:
        if (takeGroup(s) != 0) return -1;
        s->dh_state = SSH_KEYX_GEX_INIT;
        return 0;
    case SSH_KEYX_GEX_INIT:
        if (!tavu_ssh_kex_message_built(s) && tavu_ssh_kex_build_e(s, TAVU_SSH_MSG_KEX_DH_GEX_INIT) != 0) return -1;
        rc = tavu_ssh_kex_send_built(s);
        if (rc == 0) s->dh_state = SSH_KEYX_GEX_REPLY;
        return rc;
    case SSH_KEYX_GEX_REPLY:
        rc = readReply(s, TAVU_SSH_MSG_KEX_DH_GEX_REPLY);
        if (rc == 0) s->dh_state = SSH_KEYX_GEX_PROCESS_REPLY;
        return rc;
    case SSH_KEYX_GEX_PROCESS_REPLY:
        if (s->rd_data.length == 0 || s->rd_data.data[0] != TAVU_SSH_MSG_KEX_DH_GEX_REPLY ||
            tavu_ssh_kex_process_reply(s, s->rd_data.data, s->rd_data.length, true) != 0)
            return -1;
        s->dh_state = SSH_KEYX_GEX_QUERY_SRV_KEY;
        return 0;
    case SSH_KEYX_GEX_QUERY_SRV_KEY:
        // A refused key is no failure of the step: the answer becomes the next state, and the loop
        // in tavu_ssh_kex_dh_gex ends the method on either one.
        s->dh_state = tavu_ssh_verify_server_key(s) == 0 ? SSH_KEYX_GEX_ACCEPT_KEY : SSH_KEYX_GEX_REJECT_KEY;
        return 0;
    default:
        return -1;
    }
}

} // namespace

int tavu_ssh_kex_dh_gex(tavu_ssh_session_ctx *s) {
    for (;;) {
        if (s->dh_state == SSH_KEYX_GEX_ACCEPT_KEY) {
            tavu_ssh_kex_release_dh(s);
            return 0;
        }
        if (s->dh_state == SSH_KEYX_GEX_REJECT_KEY) {
            tavu_ssh_kex_release_dh(s);
            tavu_ssh_error_push(kFuncMethod, TAVU_SSH_ERR_AUTH_SERVER_KEY_REJECTED);
            return -1;
        }
        // Noted before the step, so that the error word chosen below does not depend on what the
        // called functions leave in dh_state.
        const uint32_t at = s->dh_state;
        int rc = step(s);
        if (rc == 0) continue;
        // Returns without releasing the DH objects, since the resumed exchange still needs the key
        // pair.
        if (tavu_ssh_is_pending_code(rc)) return rc;
        if (at == SSH_KEYX_GEX_REQUEST) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Dh gex failed while sending dh parameter request");
            tavu_ssh_error_push(kFuncMethod, TAVU_SSH_ERR_GEX_SEND_REQUEST);
        } else if (at == SSH_KEYX_GEX_GROUP || at == SSH_KEYX_GEX_KEYGEN) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Dh gex failed while recive dh parameter ");
            tavu_ssh_error_push(kFuncMethod, TAVU_SSH_ERR_GEX_RECV_GROUP);
        } else if (at == SSH_KEYX_GEX_INIT) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Dh gex failed while sending client dh pub key ");
            tavu_ssh_error_push(kFuncMethod, TAVU_SSH_ERR_GEX_SEND_INIT);
        } else if (at == SSH_KEYX_GEX_REPLY || at == SSH_KEYX_GEX_PROCESS_REPLY) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                         "Dh gex failed while recving server dh pub key and calulating             dh secert");
            tavu_ssh_error_push(kFuncMethod, TAVU_SSH_ERR_GEX_RECV_REPLY);
        }
        tavu_ssh_kex_release_dh(s);
        return rc;
    }
}
