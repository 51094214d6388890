// Connection: the connect driver, the service request, the session report,
// reset after a disconnect or a fatal failure, and the DISCONNECT message.
#include "ssh/tavu_ssh_connect.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ssh/tavu_ssh_auth.h"
#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_utility.h"
#include "ssh/tavu_ssh_ver_ex.h"

// Drives one SSH session from an idle context to a logged-in one and back to idle. The connect
// loop picks the step for the current major state; when the step gives 0 it sets the next major
// and minor state and goes on in the same call. A step that must wait leaves the states alone, so
// the next call resumes there. Other failures go to a handler that writes the report first, then
// resets the session or sends DISCONNECT. Disconnecting has minor states of its own and ends in
// the reset, which clears the connection's state but keeps the read buffers.
void tavu_ssh_session_reset(tavu_ssh_session_ctx *s) {
    tavu_ssh_kex_cleanup(s);
    tavu_ssh_channel_cleanup(s);
    // With the major state cleared the session counts as idle: connect starts from the first step
    // and disconnect refuses. Callers compare the major state with TAVU_SSH_STATE_IDLE to learn
    // that a reset has already happened below them.
    s->major = s->minor = 0;
    s->nb_state = s->kex_nb_state = 0;
    s->saved_major = s->saved_minor = s->saved_nb_state = 0;
    s->pending_channel_step = 0;
    s->pending_channel = nullptr;
    // The channels are detached: a WINDOW_ADJUST kept for one of them must
    // not be sent on a later connection.
    s->window_adjust_pending = 0;
    s->window_adjust_channel = nullptr;
    s->reply_count = 0; // answers owed on this connection only
    s->server_kexinit_received = 0;
    // Forgets the packet being sent, so that the rest of a half-sent one cannot go out at the head
    // of a new connection.
    s->wt.total = s->wt.sent = 0;
    s->wt.pending_len = 0;
    s->wt.pending_data = nullptr;
    s->wt.in_place = 0;
    // The buffers stay for the next connection; what was read ahead on this
    // one is dropped with it.
    uint8_t *payld = s->rd.payld;
    uint32_t cap = s->rd.payld_cap;
    uint8_t *ahead = s->rd.ahead;
    uint32_t aheadCap = s->rd.ahead_cap;
    // Clears the whole read state at once. The two buffer pointers and their capacities are saved
    // before and put back after; without that the memory would be lost.
    std::memset(&s->rd, 0, sizeof s->rd);
    s->rd.payld = payld;
    s->rd.payld_cap = cap;
    s->rd.ahead = ahead;
    s->rd.ahead_cap = aheadCap;
}

namespace {

// Function number that goes with the error code in an error word. The numbers for connect, service
// request and service reply further down serve the same way.
const uint32_t kFuncDisconnect = 5;

// Steps of a disconnect, kept in the minor state so that a call stopped by a pending write resumes
// at the right one: finish what is owed, send DISCONNECT, reset.
enum : uint32_t {
    kMinorFlush = 23,
    kMinorSend = 24,
    kMinorDone = 25,
};

// True for the four codes that mean "not finished, call again", by timeout or non-blocking mode,
// reading or writing. Other nonzero codes count as failures here.
bool isPending(int rc) {
    return rc == static_cast<int>(TAVU_SSH_ERR_NONBLOCK_WRITE) || rc == static_cast<int>(TAVU_SSH_ERR_TIMEOUT_WRITE) ||
           rc == static_cast<int>(TAVU_SSH_ERR_NONBLOCK_READ) || rc == static_cast<int>(TAVU_SSH_ERR_TIMEOUT_READ);
}

} // namespace

// Falls through its three steps in one call when nothing blocks. On a pending code the major and
// minor states stay, and the caller repeats the call; a message already built is then sent on from
// kex_buf and the arguments are not read again.
int tavu_ssh_session_disconnect(tavu_ssh_session_ctx *s, uint32_t reason, const uint8_t *desc, uint32_t descLen,
                                const uint8_t *lang, uint32_t langLen) {
    if (s == nullptr || s->major == TAVU_SSH_STATE_IDLE || s->major == TAVU_SSH_STATE_DISCONNECTED) {
        tavu_ssh_error_push(kFuncDisconnect, TAVU_SSH_ERR_CONN_NOT_ESTABLISHED);
        return -1;
    }
    // Only the first call enters here. A repeated call finds DISCONNECTING and must keep its minor
    // state, or it would start again from the flush.
    if (s->major != TAVU_SSH_STATE_DISCONNECTING) {
        s->major = TAVU_SSH_STATE_DISCONNECTING;
        s->minor = kMinorFlush;
    }
    if (s->minor == kMinorFlush) {
        // A key-exchange message left half done is not finished: the
        // DISCONNECT follows at once.
        int rc = 0;
        if (s->kex_nb_state != TAVU_SSH_NB_PENDING) {
            // At most one owed message is finished: a kept WINDOW_ADJUST goes first, otherwise the
            // data packet whose write was pending. The packet must be offered again from the same
            // address and with the same length.
            if (s->window_adjust_pending != 0)
                rc = tavu_ssh_packet_write(s, s->window_adjust_msg, TAVU_SSH_WINDOW_ADJUST_SIZE);
            else if (s->nb_state == TAVU_SSH_NB_PENDING)
                rc = tavu_ssh_packet_write(s, tavu_ssh_packet_resend_address(s), s->wt_data.length);
        }
        if (rc != 0) {
            if (isPending(rc)) {
                // Marks the flush as unfinished, so the next call tries to write again instead of
                // going on to DISCONNECT.
                s->nb_state = TAVU_SSH_NB_PENDING;
                return rc;
            }
            return -1;
        }
        // Both pending marks must be down before the send step: it takes a set kex_nb_state to
        // mean that DISCONNECT is already built in kex_buf.
        s->nb_state = s->kex_nb_state = 0;
        s->window_adjust_pending = 0;
        s->window_adjust_channel = nullptr;
        s->minor = kMinorSend;
    }
    if (s->minor == kMinorSend) {
        if (s->kex_nb_state != TAVU_SSH_NB_PENDING) {
            // Type byte, reason, and two strings with a 4-byte length each: 13 bytes when both
            // texts are empty. The sum is made in 64 bits and compared with the limit before the
            // cast. A descLen of 4294967295 with an empty language tag gives 4294967308, which
            // would wrap to 12 in 32 bits and pass for a small message.
            uint64_t need = 1 + 4 + 4 + static_cast<uint64_t>(descLen) + 4 + langLen;
            if (need > s->kex_buf.capacity &&
                (need > TAVU_SSH_MAX_BUFFER ||
                 tavu_ssh_grow_buffer(&s->kex_buf.data, &s->kex_buf.capacity, static_cast<uint32_t>(need)) != 0))
                return -1;
            // Taken only after the buffer may have grown, since growing can replace the data
            // pointer.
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
                // Tells the next call that kex_buf holds the finished message, so it is written on
                // unchanged and not built again.
                s->kex_nb_state = TAVU_SSH_NB_PENDING;
                return rc;
            }
            return -1;
        }
        s->kex_nb_state = 0;
        s->minor = kMinorDone;
    }
    if (s->minor == kMinorDone) {
        // Reached only once DISCONNECT has been written in full. The reset also clears the
        // DISCONNECTING state, so a further disconnect call is refused.
        tavu_ssh_session_reset(s);
        return 0;
    }
    return -1;
}

// ---- Connect ----------------------------------------------------------------------

namespace {

const uint32_t kFuncConnect = 1;
const uint32_t kFuncService = 2;
const uint32_t kFuncServiceReply = 6;

const char kUserauth[] = "ssh-userauth";

// Range tests on the numeric result codes: 2001 to 2004 mean that the step must be called again,
// 3001 to 3022 that the socket failed. The value -1 is in neither range and stands for a failure
// whose cause is in the error words.
bool isPendingCode(int rc) { return rc >= 2001 && rc <= 2004; }
bool isSocketCode(int rc) { return rc >= 3001 && rc <= 3022; }

// Appends formatted text to the causes field, cut at the space left.
void appendf(tavu_ssh_session_ctx *s, uint32_t *used, const char *fmt, ...) __attribute__((format(TAVU_PRINTF_FORMAT, 3, 4)));
// used is the length of the text so far and is moved on by the call. It never passes limit, which
// leaves the last byte of causes for the terminator; once it is reached, further text is dropped.
void appendf(tavu_ssh_session_ctx *s, uint32_t *used, const char *fmt, ...) {
    const uint32_t limit = TAVU_SSH_CAUSES_SIZE - 1;
    if (*used >= limit) return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the text would have had, not what was stored. With 4 characters
    // left and a text of 10, it stores 4 and returns 10; used must then grow by 4 only, or the
    // next call would write behind the field.
    int n = std::vsnprintf(s->causes + *used, limit - *used + 1, fmt, ap);
    va_end(ap);
    if (n < 0) {
        // Ends the text at its old length, as a failed format may have left part of its output
        // there.
        s->causes[*used] = 0;
        return;
    }
    *used += static_cast<uint32_t>(n) < limit - *used ? static_cast<uint32_t>(n) : limit - *used;
}

// Writes an algorithm list as names. The name list is built in its wire form, a 4-byte length and
// then the text, so the text starts at buf + 4 and is n - 4 characters long. It is printed by
// length because the wire form has no terminator.
void appendList(tavu_ssh_session_ctx *s, uint32_t *used, const char *label, const tavu_ssh_algo_list &l,
                const tavu_ssh_algo_name *table, uint32_t rows) {
    uint8_t buf[4 + TAVU_SSH_LIST_MAX * 40];
    // The stack buffer allows 40 bytes for each of TAVU_SSH_LIST_MAX names, so a larger count must
    // not reach the builder.
    uint32_t count = l.count < TAVU_SSH_LIST_MAX ? l.count : TAVU_SSH_LIST_MAX;
    uint32_t n = tavu_ssh_build_name_list(buf, l.ids, count, table, rows);
    appendf(s, used, "%s%.*s \n", label, static_cast<int>(n - 4), reinterpret_cast<const char *>(buf + 4));
}

// Keeps a null pointer away from %s, for which the C library defines no result.
const char *rowName(const char *name) { return name != nullptr ? name : "null"; }

// Addresses in the report read "0x..." on every target: %p has no "0x" in
// the Windows C library.
uintptr_t addressOf(const void *p) { return reinterpret_cast<uintptr_t>(p); }

} // namespace

// Rewrites the causes field from the start, then logs it. A failure adds the error, the states,
// the callbacks and the client's algorithm lists; what was sent, received and selected follows for
// success and failure alike. It must run before a reset, which clears the states it prints.
void tavu_ssh_session_dump(int result, tavu_ssh_session_ctx *s) {
    std::memset(s->causes, 0, sizeof s->causes);
    uint32_t used = 0;
    if (result != 0) {
        appendf(s, &used, "\nSsh connection failed for Session context %#" PRIxPTR " \n", addressOf(s));
        // A write timeout gets a short report and leaves the states and lists out.
        if (result == static_cast<int>(TAVU_SSH_ERR_TIMEOUT_WRITE)) {
            appendf(s, &used, "\tNon-Block error : %d ", result);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", s->causes);
            return;
        }
        uint32_t code = static_cast<uint32_t>(result);
        if (result == -1) {
            // A plain -1 carries no cause, so the newest error word is looked at: popped, then
            // pushed back for the caller. The upper 16 bits are the function, the lower 16 the
            // code; function 5 with code 8007 is the word 335687, and 335687 & 0xFFFF gives 8007
            // again. A zero word is not put back.
            uint32_t word = tavu_ssh_error_pop();
            if (word != 0) tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
            code = word & 0xFFFFu;
        }
        const char *text = tavu_ssh_error_text(code);
        appendf(s, &used, "\tError code: %d, Description: %s\n", static_cast<int>(code), text != nullptr ? text : "null");
        appendf(s, &used,
                "\tCurrent States:: Major state: %d, Minor state: %d, Non Blocking Keyx state: %d, Non Blocking "
                "state: %d\n",
                s->major, s->minor, s->kex_nb_state, s->nb_state);
        appendf(s, &used, "\tSession backup states:: Major states: %d, Minor states: %d, NonBlocking state: %d \n",
                s->saved_major, s->saved_minor, s->saved_nb_state);
        appendf(s, &used, "\tSocket id: %d \n", static_cast<int>(s->socket));
        appendf(s, &used, "\tReKey interval: %d, Rekey size: %d \n", s->rekey_interval, s->rekey_size);
        appendf(s, &used, "\tIs rekey initiated: %d \n", s->rekey_running);
        appendf(s, &used,
                "\tCallbacks:: Password Callback : %#" PRIxPTR ", Server Verification Callback : %#" PRIxPTR
                ", Passphrase Callback : %#" PRIxPTR " \n",
                addressOf(reinterpret_cast<const void *>(s->password_cb)),
                addressOf(reinterpret_cast<const void *>(s->server_verify_cb)),
                addressOf(reinterpret_cast<const void *>(s->passphrase_cb)));
        appendf(s, &used, "\tClient Algorithm: \n");
        appendList(s, &used, "\t\tKEY_EX          : ", s->kex, tavu_ssh_kex_names, TAVU_SSH_KEX_COUNT);
        appendList(s, &used, "\t\tHOST_KEY        : ", s->hostkey, tavu_ssh_hostkey_names, TAVU_SSH_HOSTKEY_COUNT);
        appendList(s, &used, "\t\tENCRYP_ALG_CS   : ", s->cipher_c2s, tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT);
        appendList(s, &used, "\t\tENCRYP_ALG_SC   : ", s->cipher_s2c, tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT);
        appendList(s, &used, "\t\tMAC_ALG_CS      : ", s->mac_c2s, tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT);
        appendList(s, &used, "\t\tMAC_ALG_SC      : ", s->mac_s2c, tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT);
        appendList(s, &used, "\t\tCOMP_ALG_CS     : ", s->comp_c2s, tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT);
        appendList(s, &used, "\t\tCOMP_ALG_SC     : ", s->comp_s2c, tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT);
        appendList(s, &used, "\t\tAuthentication Supported: ", s->auth, tavu_ssh_auth_names, TAVU_SSH_AUTH_COUNT);
    } else {
        appendf(s, &used, "\nSsh connection passed for Session context: %#" PRIxPTR " \n", addressOf(s));
    }
    appendf(s, &used, "\tResponse timeout or mode: %d \n", s->response_timeout);
    // The version texts are printed by their stored length, so they need no terminator. Before the
    // version exchange they may still be null and are then left out.
    if (s->v_c.data != nullptr)
        appendf(s, &used, "\tVersion Sent            : %.*s \n", static_cast<int>(s->v_c.len),
                reinterpret_cast<const char *>(s->v_c.data));
    if (s->v_s.data != nullptr)
        appendf(s, &used, "\tVersion received        : %.*s \n", static_cast<int>(s->v_s.len),
                reinterpret_cast<const char *>(s->v_s.data));
    if (s->hostkey_row != nullptr) appendf(s, &used, "\tSelected host key type  : %s\n", rowName(s->hostkey_row->name));
    if (s->kex_row != nullptr) appendf(s, &used, "\tSelected key exchange   : %s\n", rowName(s->kex_row->name));
    // A failure before the algorithms are agreed leaves these rows null; the report then shows
    // "null" for them. The write side is client to server, the read side server to client.
    appendf(s, &used, "\tSelecetd ENCRYP_ALG_CS  : %s \n", rowName(s->write.pending_cipher ? s->write.pending_cipher->name : nullptr));
    appendf(s, &used, "\tSelected ENCRYP_ALG_SC  : %s \n", rowName(s->read.pending_cipher ? s->read.pending_cipher->name : nullptr));
    appendf(s, &used, "\tSelected MAC_ALG_CS     : %s\n", rowName(s->write.pending_mac ? s->write.pending_mac->name : nullptr));
    appendf(s, &used, "\tSelected MAC_ALG_SC     : %s\n", rowName(s->read.pending_mac ? s->read.pending_mac->name : nullptr));
    appendf(s, &used, "\tSelected COMP_ALG_CS    : %s \n", rowName(s->write.pending_comp ? s->write.pending_comp->name : nullptr));
    appendf(s, &used, "\tSelected COMP_ALG_SC    : %s\n", rowName(s->read.pending_comp ? s->read.pending_comp->name : nullptr));
    TAVU_SSH_LOG(result != 0 ? TAVU_SSH_LOG_ERROR : TAVU_SSH_LOG_INFO, "%s", s->causes);
}

// Runs the steps in a loop and returns only on a pending code, a failure or the end. Because the
// minor state moves on only after a step is complete, a call after a pending code repeats just the
// step that waited.
int tavu_ssh_service_request(tavu_ssh_session_ctx *s) {
    for (;;) {
        switch (s->minor) {
        case TAVU_SSH_SERVICE_START:
            s->minor = TAVU_SSH_SERVICE_SEND;
            continue;
        case TAVU_SSH_SERVICE_SEND: {
            // While a write is pending, wt_data already holds the request and must stay as it is.
            // A new one has 17 bytes: the type, a 4-byte length and the 12 characters of
            // "ssh-userauth"; sizeof counts the terminator, hence the - 1.
            if (s->nb_state != TAVU_SSH_NB_PENDING) {
                uint8_t *p = s->wt_data.data;
                p[0] = TAVU_SSH_MSG_SERVICE_REQUEST;
                s->wt_data.length = 1 + tavu_ssh_put_string(p + 1, kUserauth, sizeof kUserauth - 1);
            }
            int rc = tavu_ssh_packet_write(s, s->wt_data.data, s->wt_data.length);
            if (isPendingCode(rc)) {
                s->nb_state = TAVU_SSH_NB_PENDING;
                return rc;
            }
            // Cleared on success and on failure, so that the mark does not make a later step skip
            // building its own message.
            s->nb_state = 0;
            if (rc != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connect failed while sending authentication service request");
                tavu_ssh_error_push(kFuncService, TAVU_SSH_ERR_AUTH_SEND_SERVICE_REQ);
                return rc;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "authentication service is sent to server");
            s->minor = TAVU_SSH_SERVICE_RECEIVE;
            continue;
        }
        case TAVU_SSH_SERVICE_RECEIVE: {
            s->rd_data.length = 0;
            int rc = tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, 0,
                                          TAVU_SSH_MSG_SERVICE_ACCEPT);
            if (rc == 0) {
                tavu_ssh_reader r;
                tavu_ssh_reader_init(&r, s->rd_data.data, s->rd_data.length);
                uint8_t type = 0;
                const uint8_t *name = nullptr;
                uint32_t nameLen = 0;
                // The reply must be SERVICE_ACCEPT and name the service that was asked for. The
                // length is compared before memcmp, so the compare stays inside both strings; a
                // name of 11 or 13 characters is refused without it.
                if (tavu_ssh_read_byte(&r, &type) != 0 || type != TAVU_SSH_MSG_SERVICE_ACCEPT) {
                    tavu_ssh_error_push(kFuncServiceReply, TAVU_SSH_ERR_AUTH_SERVICE_REJECTED);
                    rc = -1;
                } else if (tavu_ssh_read_string(&r, &name, &nameLen) != 0 || nameLen != sizeof kUserauth - 1 ||
                           std::memcmp(name, kUserauth, nameLen) != 0) {
                    tavu_ssh_error_push(kFuncServiceReply, TAVU_SSH_ERR_CONN_INVALID_PACKET);
                    rc = -1;
                }
            }
            if (isPendingCode(rc)) return rc;
            if (rc != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connect failed while receiving authentication svc request response");
                // Pushed after the more exact word from the check above, so the caller finds this
                // one as the newest and the detail beneath it.
                tavu_ssh_error_push(kFuncService, TAVU_SSH_ERR_AUTH_RECV_SERVICE_REPLY);
                return rc;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Authentication service is successfully started");
            s->minor = TAVU_SSH_SERVICE_DONE;
            continue;
        }
        case TAVU_SSH_SERVICE_DONE:
            return 0;
        default:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Authentication service enter in default case");
            return -1;
        }
    }
}

// The order matters: the report first, while the states still show where the step failed, then the
// return for a pending code, which must leave the session untouched for the next call.
void tavu_ssh_connect_failed(tavu_ssh_session_ctx *s, int result) {
    tavu_ssh_session_dump(result, s);
    if (isPendingCode(result)) return;
    // On a failed socket no DISCONNECT could be sent, so the session is just reset.
    if (isSocketCode(result)) {
        tavu_ssh_session_reset(s);
        return;
    }
    // A session the packet layer already reset (the server disconnected, the
    // socket failed) has nobody left to tell.
    if (s->major == TAVU_SSH_STATE_IDLE) return;
    // Reason codes of the SSH protocol: 3 key exchange failed, 7 service not available, 8 protocol
    // version not supported, 14 no more authentication methods. The 3 set here also serves the
    // states without a case of their own, such as a rekey during the handshake.
    uint32_t reason = 3;
    switch (s->major) {
    case TAVU_SSH_STATE_VERSION_EXCHANGE:
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect failed in version exchange for Session context %p",
                     static_cast<const void *>(s));
        tavu_ssh_error_push(kFuncConnect, TAVU_SSH_ERR_CONN_VERSION);
        reason = 8;
        break;
    case TAVU_SSH_STATE_KEY_EXCHANGE:
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect failed in key exchange for Session context %p",
                     static_cast<const void *>(s));
        tavu_ssh_error_push(kFuncConnect, TAVU_SSH_ERR_CONN_KEX);
        reason = 3;
        break;
    case TAVU_SSH_STATE_SERVICE_REQUEST:
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect failed in starting authentication service for Session context %p",
                     static_cast<const void *>(s));
        tavu_ssh_error_push(kFuncConnect, TAVU_SSH_ERR_CONN_AUTH_SERVICE);
        reason = 7;
        break;
    case TAVU_SSH_STATE_USER_AUTH:
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect failed in user authentication for Session context %p",
                     static_cast<const void *>(s));
        tavu_ssh_error_push(kFuncConnect, TAVU_SSH_ERR_CONN_USERAUTH);
        reason = 14;
        break;
    default:
        break;
    }
    // Nothing may be left half sent before DISCONNECT: a failed step's
    // message is dropped.
    s->nb_state = 0;
    s->kex_nb_state = 0;
    // One attempt only: a pending code counts as failure too, and the reset drops the message. A
    // successful disconnect has reset the session itself, and so may the packet layer have done on
    // an error; the test for IDLE avoids doing it twice.
    if (tavu_ssh_session_disconnect(s, reason, nullptr, 0, nullptr, 0) != 0 && s->major != TAVU_SSH_STATE_IDLE)
        tavu_ssh_session_reset(s);
}

// Checks the preconditions, starts over if the socket has changed, then runs the steps until one
// waits, fails or the user is logged in. A step's pending code is not returned as such: the result
// is -1 for it as well.
int tavu_ssh_session_connect(tavu_ssh_session_ctx *s) {
    tavu_ssh_error_clear();
    if (s == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect failed due to invalid session pointer ");
        tavu_ssh_error_push(kFuncConnect, TAVU_SSH_ERR_CONN_INVALID_CTX);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connect precondition failed");
        return -1;
    }
    uint32_t failed = 0;
    if (s->major == TAVU_SSH_STATE_CONNECTED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect already established ");
        failed = TAVU_SSH_ERR_CONN_ALREADY;
    } else if (s->major == TAVU_SSH_STATE_REKEY && s->saved_major == TAVU_SSH_STATE_CONNECTED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connect already established");
        failed = TAVU_SSH_ERR_CONN_ALREADY;
    } else if (s->major == TAVU_SSH_STATE_DISCONNECTING) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connect failed as disconnect is in progress");
        failed = TAVU_SSH_ERR_CONN_DISCONNECTING;
    } else if (s->user.data == nullptr || s->user.len == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Empty User name");
        failed = TAVU_SSH_ERR_CONN_NO_USER;
    }
    if (failed != 0) {
        tavu_ssh_error_push(kFuncConnect, failed);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connect precondition failed");
        return -1;
    }
    if (s->major > TAVU_SSH_STATE_REKEY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "TAVU SSH connect failed");
        return -1;
    }
    // Relies on the numeric order of the states from VERSION_EXCHANGE to USER_AUTH. A REKEY seen
    // here began during the handshake, as one on an established connection was refused above. IDLE
    // is left out because its socket is recorded only when the loop starts.
    const bool handshaking = (s->major >= TAVU_SSH_STATE_VERSION_EXCHANGE && s->major <= TAVU_SSH_STATE_USER_AUTH) ||
                             s->major == TAVU_SSH_STATE_REKEY;
    if (handshaking && s->socket != s->handshake_socket) {
        // A handshake begun on another socket cannot go on on this one: the
        // server here has seen nothing of it.
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "New socket for Session context %p, connect starts again",
                     static_cast<const void *>(s));
        tavu_ssh_session_reset(s);
    }
    for (;;) {
        int rc = 0;
        switch (s->major) {
        case TAVU_SSH_STATE_IDLE:
            // Remembered so that a later call can tell whether it is resuming on the same socket.
            s->handshake_socket = s->socket;
            // Each packet goes out in its own send: with Nagle's delay a
            // small one behind another waits for the server's delayed ACK
            // (tens of milliseconds, several times per handshake and rekey).
            // A socket that is not TCP refuses and needs no such thing.
            (void)tavu_sftp_set_nodelay(s->socket, 1);
            s->major = TAVU_SSH_STATE_VERSION_EXCHANGE;
            s->minor = 1;
            continue;
        case TAVU_SSH_STATE_VERSION_EXCHANGE:
            rc = tavu_ssh_version_exchange(s);
            if (rc == 0) {
                s->major = TAVU_SSH_STATE_KEY_EXCHANGE;
                s->minor = TAVU_SSH_TRANS_KEY_EXCH_START;
            }
            break;
        case TAVU_SSH_STATE_KEY_EXCHANGE:
            rc = tavu_ssh_kex_run(s);
            if (rc == 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "key exchange is finished.");
                s->major = TAVU_SSH_STATE_SERVICE_REQUEST;
                s->minor = TAVU_SSH_SERVICE_START;
            }
            break;
        case TAVU_SSH_STATE_SERVICE_REQUEST:
            rc = tavu_ssh_service_request(s);
            if (rc == 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Authentication service is started at server");
                s->major = TAVU_SSH_STATE_USER_AUTH;
                s->minor = TAVU_SSH_AUTH_CHECK_USER;
            }
            break;
        case TAVU_SSH_STATE_USER_AUTH:
            rc = tavu_ssh_userauth_run(s);
            if (rc == 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "User authentication passed successfully for SSH Context %p",
                             static_cast<const void *>(s));
                // Set before the report is written, so the session already counts as connected by
                // then. This is the only way out of the function with 0.
                s->major = TAVU_SSH_STATE_CONNECTED;
                tavu_ssh_session_dump(0, s);
                return 0;
            }
            break;
        case TAVU_SSH_STATE_REKEY:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Rekey in progress");
            // An empty write carries on the running rekey. When it is finished the major state has
            // left REKEY and the loop goes on with that step. A result of 0 while still in REKEY
            // is made a failure, as the loop would otherwise spin here.
            rc = tavu_ssh_packet_write(s, nullptr, 0);
            if (rc == 0 && s->major == TAVU_SSH_STATE_REKEY) rc = -1;
            break;
        default:
            rc = -1;
            break;
        }
        if (rc == 0) continue;
        // A reset session has no connection left to close, so only the report is written and the
        // failure handler is not called.
        if (rc == -1 && s->major == TAVU_SSH_STATE_IDLE) {
            // Already reset below us; the reason is on the ring.
            tavu_ssh_session_dump(rc, s);
            return -1;
        }
        tavu_ssh_connect_failed(s, rc);
        return -1;
    }
}
