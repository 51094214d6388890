// The binary packet layer.
#include "ssh/tavu_ssh_packet.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_cipher.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

const uint32_t kFuncWrite = 16;
const uint32_t kFuncResend = 17;
const uint32_t kFuncTimer = 19;
const uint32_t kFuncClock = 20;
const uint32_t kFuncRekeyCheck = 40;
const uint32_t kFuncKexinitStore = 65;
const uint32_t kFuncPublic = 75;
const uint32_t kFuncRead = 176;
const uint32_t kFuncCrypto = 177;

const uint32_t kMaxMac = 20;
// A payload starts after the packet length and the padding length.
const uint32_t kPayloadOffset = 5;
// Packet length, padding length, the longest padding and MAC.
const uint32_t kPacketOverhead = 64;

tavu_ssh_kex_driver g_kexDriver = nullptr;

bool isPendingCode(uint32_t code) { return code >= 2001 && code <= 2004; }
bool isSocketCode(uint32_t code) { return code >= 3001 && code <= 3022; }
bool notConnected(uint32_t major) {
    return major == TAVU_SSH_STATE_IDLE || major == TAVU_SSH_STATE_DISCONNECTING ||
           major == TAVU_SSH_STATE_DISCONNECTED;
}

// A packet-processing failure: log, push, then DISCONNECT with the reason
// and text when the session is connected (result: failResult), or only a
// reset when it is not (result: 0).
int processingFailure(tavu_ssh_session_ctx *s, const char *logText, bool appFails, uint32_t funcId, uint32_t code,
                      uint32_t reason, const char *wireText, int failResult) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "%s", logText);
    if (appFails) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "APPLICATION FAILS");
    tavu_ssh_error_push(funcId, code);
    if (notConnected(s->major)) {
        tavu_ssh_session_reset(s);
        return 0;
    }
    tavu_ssh_session_disconnect(s, reason, reinterpret_cast<const uint8_t *>(wireText),
                                static_cast<uint32_t>(std::strlen(wireText)), nullptr, 0);
    return failResult;
}

// The result of a rekey check that neither did nothing nor completed.
int rekeyFailure(tavu_ssh_session_ctx *s, int result) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Re-Key has been failed or half completed or timer fails");
    uint32_t code = tavu_ssh_error_pop() & 0xFFFFu;
    if (isPendingCode(code)) {
        // The rekey stays in progress; the caller repeats.
        tavu_ssh_error_push(kFuncPublic, code);
        return result;
    }
    s->rekey_requested = 0;
    s->rekey_running = 0;
    if (isSocketCode(code)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Session disconnected");
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Socket error during rekey - Disconnect the connection");
        tavu_ssh_error_push(kFuncPublic, TAVU_SSH_ERR_REKEY_SOCKET);
        tavu_ssh_session_reset(s);
        return static_cast<int>(TAVU_SSH_ERR_SESSION_DISCONNECTED);
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Key-exchange failed, session disconnect called");
    s->nb_state = 0;
    TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Re-key failure - Disconnect the connection");
    tavu_ssh_error_push(kFuncPublic, TAVU_SSH_ERR_REKEY);
    static const char kText[] = "KEY-EXCHANGE FAILS";
    int rc = tavu_ssh_session_disconnect(s, 3, reinterpret_cast<const uint8_t *>(kText), sizeof kText - 1, nullptr, 0);
    return rc != 0 ? rc : static_cast<int>(TAVU_SSH_ERR_SESSION_DISCONNECTED);
}

void clearWrite(tavu_ssh_session_ctx *s) {
    s->wt.total = s->wt.sent = 0;
    s->wt.pending_len = 0;
    s->wt.pending_data = nullptr;
    s->wt.in_place = 0;
}

// The payload sits where tavu_ssh_packet_room put it and no packet is built.
bool isInPlace(const tavu_ssh_session_ctx *s, const uint8_t *payload) {
    return payload != nullptr && s->wt.data != nullptr && payload == s->wt.data + kPayloadOffset && s->wt.total == 0 &&
           s->wt.sent == 0;
}

// An in-place payload that must wait for other packets (owed answers, a key
// exchange) moves to Wtbuffdata, where the repeated write finds it; the room
// made sure Wtbuffdata can take it.
const uint8_t *moveAside(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len) {
    std::memcpy(s->wt_data.data, payload, len);
    s->wt_data.length = len;
    return s->wt_data.data;
}

// Padding bytes from a pool drawn ahead, so that the generator, its lock
// and its time source run once per pool rather than once per packet.
SEC_ErrCode padRandom(tavu_ssh_session_ctx *s, uint8_t *out, uint32_t n) {
    if (n > sizeof s->pad_pool) {
        TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_RANDOM);
        return CRYPT_random(out, n);
    }
    if (s->pad_pool_left < n) {
        SEC_ErrCode rc;
        {
            TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_RANDOM);
            rc = CRYPT_random(s->pad_pool, sizeof s->pad_pool);
        }
        if (rc != SEC_SUCCESS) {
            s->pad_pool_left = 0;
            return rc;
        }
        s->pad_pool_left = sizeof s->pad_pool;
    }
    s->pad_pool_left -= n;
    std::memcpy(out, s->pad_pool + s->pad_pool_left, n);
    return SEC_SUCCESS;
}

void clearRead(tavu_ssh_session_ctx *s) {
    tavu_ssh_read_state &r = s->rd;
    // The packet itself stays in payld until the next one: wiping its first
    // block alone would add a pass per packet and protect nothing.
    if (!tavu_ssh_fast_paths()) SEC_cleanse(r.first, sizeof r.first);
    r.first_read = r.first_size = r.packet_len = r.pad_len = 0;
    r.remaining = r.remaining_read = 0;
}

// Sends the rest of the built packet: 0, a pending code kept with the
// packet, or 7004 after a socket failure reset the session.
int sendPacket(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len, uint32_t funcId) {
    int mode = 0, timeout = 0;
    tavu_ssh_set_socket_mode(s, &mode, &timeout);
    while (s->wt.sent < s->wt.total) {
        int r = tavu_sftp_send(s->socket, s->wt.data + s->wt.sent, static_cast<int>(s->wt.total - s->wt.sent), mode,
                               timeout);
        if (r > 0) {
            s->bytes_written += static_cast<uint32_t>(r);
            s->wt.sent += static_cast<uint32_t>(r);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet write returns value greater than zero");
            continue;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet write Fails");
        s->wt.pending_data = payload;
        s->wt.pending_len = len;
        uint32_t code = tavu_ssh_map_socket_error(r, 1, mode);
        tavu_ssh_error_push(funcId, code);
        if (isSocketCode(code)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Session disconnected");
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Socket error during packet write");
            tavu_ssh_session_reset(s);
            return static_cast<int>(TAVU_SSH_ERR_SESSION_DISCONNECTED);
        }
        return static_cast<int>(code);
    }
    clearWrite(s);
    return 0;
}

// Grows a buffer to hold need bytes; a need beyond the 1 MiB limit fails
// there with 7029.
int growTo(uint8_t **data, uint32_t *cap, uint64_t need) {
    if (need <= *cap) return 0;
    uint32_t asked = need > TAVU_SSH_MAX_BUFFER ? TAVU_SSH_MAX_BUFFER + 1 : static_cast<uint32_t>(need);
    return tavu_ssh_grow_buffer(data, cap, asked);
}

int growSendBuffer(tavu_ssh_session_ctx *s, uint32_t n) {
    if (static_cast<uint64_t>(n) + kPacketOverhead <= s->wt.capacity) return 0;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Doing Re-allocation of buffer for packet output buffer");
    if (growTo(&s->wt.data, &s->wt.capacity, static_cast<uint64_t>(n) + kPacketOverhead) == 0) return 0;
    clearWrite(s);
    tavu_ssh_error_push(kFuncWrite, TAVU_SSH_ERR_CHAN_REALLOC);
    return -1;
}

// Builds the packet of a payload in Wtbuff: 0, or the result to return. An
// in-place payload is there already; without compression the payload is
// written once, at its final offset.
int buildPacket(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len, bool inPlace) {
    tavu_ssh_direction_state &w = s->write;
    const bool fast = tavu_ssh_fast_paths();
    uint32_t n = len;
    if (inPlace) {
        s->wt.in_place = 1;
    } else if (fast && w.comp->id == TAVU_SSH_COMP_NONE) {
        if (growSendBuffer(s, len) != 0) return -1;
        std::memcpy(s->wt.data + kPayloadOffset, payload, len);
    } else {
        n = 0;
        if (w.comp->compress(w.comp_ctx, payload, len, &s->wt.data, &s->wt.capacity, &n) != 0)
            return processingFailure(s, "COMPRESSION FAILS", false, kFuncWrite, TAVU_SSH_ERR_COMPRESS, 6,
                                     "COMPRESSION FAILS", -1);
        if (growSendBuffer(s, n) != 0) return -1;
        std::memmove(s->wt.data + kPayloadOffset, s->wt.data, n);
    }
    uint8_t *p = s->wt.data;
    uint32_t block = w.cipher->block_size;
    uint32_t pad = block - ((n + 5) % block);
    if (pad < 4) pad += block;
    uint32_t packetLen = n + 1 + pad;
    tavu_ssh_put_uint32(p, packetLen);
    tavu_ssh_put_byte(p + 4, static_cast<uint8_t>(pad));
    SEC_ErrCode rng;
    if (fast) {
        rng = padRandom(s, p + 5 + n, pad);
    } else {
        TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_RANDOM);
        rng = CRYPT_random(p + 5 + n, pad);
    }
    if (rng != SEC_SUCCESS)
        return processingFailure(s, "RNG-FAIL - Disconnect the connection", true, kFuncCrypto, TAVU_SSH_ERR_CRYPTO, 11,
                                 "RNG-FAIL", -1);
    const int sealed = tavu_ssh_cipher_seal(&w, p, packetLen + 4, p + packetLen + 4);
    if (sealed == -1)
        return processingFailure(s, "MAC-FAIL - Disconnect the connection", true, kFuncCrypto, TAVU_SSH_ERR_CRYPTO, 11,
                                 "MAC-FAIL", -1);
    if (sealed != 0)
        return processingFailure(s, "ENCRYPTION-FAIL - Disconnect the connection", true, kFuncCrypto,
                                 TAVU_SSH_ERR_CRYPTO, 11, "ENCRYPTION-FAIL", -1);
    s->wt.total = packetLen + 4 + w.mac->mac_len;
    s->wt.sent = 0;
    w.seq++;
    return 0;
}

// A processing failure met while reading: a session that is not connected
// is only reset, and the read still fails, for no payload was read.
int readFailure(tavu_ssh_session_ctx *s, const char *logText, bool appFails, uint32_t funcId, uint32_t code,
                uint32_t reason, const char *wireText, int failResult) {
    clearRead(s);
    int rc = processingFailure(s, logText, appFails, funcId, code, reason, wireText, failResult);
    return rc != 0 ? rc : -1;
}

// A failed receive: the result to return.
int receiveFailure(tavu_ssh_session_ctx *s, int r, int mode) {
    uint32_t code = tavu_ssh_map_socket_error(r, 0, mode);
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet read Fails");
    tavu_ssh_error_push(kFuncRead, code);
    if (isSocketCode(code)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Session disconnected");
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Socket error during packet read");
        tavu_ssh_session_reset(s);
        return static_cast<int>(TAVU_SSH_ERR_SESSION_DISCONNECTED);
    }
    return static_cast<int>(code);
}

// Room for the bytes read ahead: a few full packets, so that one receive
// takes several DATA replies.
const uint32_t kReadAhead = 128 * 1024;

// The read-ahead buffer, made on first use: false when there is none (the
// receive then reads only what it was asked).
bool haveReadAhead(tavu_ssh_read_state &r) {
    if (r.ahead != nullptr) return true;
    if (tavu_sftp_malloc(&r.ahead, kReadAhead) != 0) return false;
    r.ahead_cap = kReadAhead;
    r.ahead_pos = r.ahead_end = 0;
    return true;
}

// Receives into buf until *have reaches want: 0, or the result to return
// after a failed receive. Bytes count as read when they are handed out, so
// the rekey size and statistics see the same stream either way.
int receive(tavu_ssh_session_ctx *s, uint8_t *buf, uint32_t *have, uint32_t want) {
    tavu_ssh_read_state &ra = s->rd;
    const bool ahead = tavu_ssh_fast_paths() && haveReadAhead(ra);
    int mode = 0, timeout = 0;
    while (*have < want) {
        const uint32_t need = want - *have;
        if (ra.ahead_pos < ra.ahead_end) {
            const uint32_t held = ra.ahead_end - ra.ahead_pos;
            const uint32_t n = held < need ? held : need;
            std::memcpy(buf + *have, ra.ahead + ra.ahead_pos, n);
            ra.ahead_pos += n;
            if (ra.ahead_pos == ra.ahead_end) ra.ahead_pos = ra.ahead_end = 0;
            *have += n;
            s->bytes_read += n;
            continue;
        }
        if (mode == 0) tavu_ssh_set_socket_mode(s, &mode, &timeout);
        // A rest larger than the buffer goes straight to its place.
        if (!ahead || need >= ra.ahead_cap) {
            int r = tavu_sftp_recv(s->socket, buf + *have, static_cast<int>(need), mode, timeout);
            if (r <= 0) return receiveFailure(s, r, mode);
            *have += static_cast<uint32_t>(r);
            s->bytes_read += static_cast<uint32_t>(r);
            continue;
        }
        int r = tavu_sftp_recv(s->socket, ra.ahead, static_cast<int>(ra.ahead_cap), mode, timeout);
        if (r <= 0) return receiveFailure(s, r, mode);
        ra.ahead_pos = 0;
        ra.ahead_end = static_cast<uint32_t>(r);
    }
    return 0;
}

int badPacket(tavu_ssh_session_ctx *s, const char *text) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", text);
    tavu_ssh_error_push(kFuncRead, TAVU_SSH_ERR_CONN_INVALID_PACKET);
    clearRead(s);
    return -1;
}

int tooBig(tavu_ssh_session_ctx *s) {
    tavu_ssh_error_push(kFuncRead, TAVU_SSH_ERR_CHAN_REALLOC);
    clearRead(s);
    return -1;
}

// Reads and opens one packet into *out: 0, or the result to return. With
// view (not null) and no compression, the payload is not copied: *view
// points at it in payld; otherwise *view is *out.
int readOnePacket(tavu_ssh_session_ctx *s, uint8_t **out, uint32_t *cap, uint32_t *len, const uint8_t **view) {
    tavu_ssh_read_state &r = s->rd;
    tavu_ssh_direction_state &d = s->read;
    if (r.view_keep != nullptr) {
        // The buffers are about to be reused: whoever still reads from the
        // last packet copies.
        void (*keep)(void *) = r.view_keep;
        r.view_keep = nullptr;
        keep(r.view_holder);
        r.view_holder = nullptr;
    }
    if (r.first_size == 0) {
        uint32_t block = d.cipher->block_size;
        r.first_size = block < 8 ? 8 : (block > TAVU_SSH_FIRST_BLOCK_MAX ? TAVU_SSH_FIRST_BLOCK_MAX : block);
    }
    // A first block held whole ahead is taken in one piece: it then lies in
    // the read-ahead buffer just before the rest of its packet.
    const bool firstHeld = tavu_ssh_fast_paths() && r.first_read == 0 && r.remaining == 0 && r.ahead != nullptr &&
                           r.ahead_end - r.ahead_pos >= r.first_size;
    if (int rc = receive(s, r.first, &r.first_read, r.first_size); rc != 0) return rc;
    const uint32_t macLen = d.mac->mac_len;
    if (r.remaining == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Header bytes read");
        if (tavu_ssh_cipher_open_head(&d, r.first, r.first_size) != 0) {
            return readFailure(s, "DECRYPTION-FAIL - Disconnect the connection", true, kFuncCrypto,
                                     TAVU_SSH_ERR_CRYPTO, 11, "DECRYPTION-FAIL", -1);
        }
        r.packet_len = tavu_ssh_get_uint32(r.first);
        r.pad_len = r.first[4];
        uint64_t whole = static_cast<uint64_t>(r.packet_len) + 4;
        if (whole < r.first_size)
            return badPacket(s, "Invalid packet from server having negative payload size");
        // A block cipher decrypts whole blocks only: a length that would end
        // inside a block leaves the cipher out of step with the stream.
        if (d.cipher_ctx != nullptr && d.cipher->cid != CID_RC4 && whole % d.cipher->block_size != 0)
            return badPacket(s, "Invalid packet from server having negative payload size");
        uint64_t rest = whole + macLen - r.first_size;
        if (static_cast<uint64_t>(r.first_size) + rest > r.payld_cap) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Doing Re-allocation of buffer for packet read buffer");
            if (growTo(&r.payld, &r.payld_cap, r.first_size + rest) != 0) return tooBig(s);
        }
        r.remaining = static_cast<uint32_t>(rest);
        r.remaining_read = 0;
    }
    uint8_t *pkt = r.payld;
    if (firstHeld && r.remaining != 0 && r.ahead_end - r.ahead_pos >= r.remaining) {
        // The whole packet was received ahead: it is opened where it lies,
        // with its decrypted first block put back in front of the rest.
        pkt = r.ahead + r.ahead_pos - r.first_size;
        std::memcpy(pkt, r.first, r.first_size);
        r.ahead_pos += r.remaining;
        if (r.ahead_pos == r.ahead_end) r.ahead_pos = r.ahead_end = 0;
        r.remaining_read = r.remaining;
        s->bytes_read += r.remaining;
    } else {
        if (r.remaining_read == 0) {
            std::memcpy(r.payld, r.first, r.first_size);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Header bytes copied to read buffer");
        }
        if (int rc = receive(s, r.payld + r.first_size, &r.remaining_read, r.remaining); rc != 0) return rc;
    }

    const uint32_t whole = r.packet_len + 4;
    uint8_t mac[kMaxMac];
    const int opened = tavu_ssh_cipher_open(&d, pkt, r.first_size, whole, mac);
    if (opened == -2) {
        return readFailure(s, "DECRYPTION-FAIL - Disconnect the connection", true, kFuncCrypto,
                                 TAVU_SSH_ERR_CRYPTO, 11, "DECRYPTION-FAIL", -1);
    }
    d.seq++;
    if (opened != 0) {
        return readFailure(s, "MAC_CALCULATION-FAIL - Disconnect the connection", true, kFuncCrypto,
                                 TAVU_SSH_ERR_CRYPTO, 11, "MAC_CALCULATION-FAIL", -1);
    }
    if (macLen != 0) {
        // Constant time: the comparison reveals nothing of where it differs.
        uint8_t diff = 0;
        for (uint32_t i = 0; i < macLen; i++) diff |= static_cast<uint8_t>(mac[i] ^ pkt[whole + i]);
        if (diff != 0) {
            return readFailure(s, "MAC Mismatch - Disconnect the connection", false, kFuncRead,
                                     TAVU_SSH_ERR_MAC_MISMATCH, 5, "MAC-MISMATCH",
                                     static_cast<int>(TAVU_SSH_ERR_MAC_MISMATCH));
        }
    }
    // At least 4 bytes of padding, and shorter than the packet (RFC 4253
    // section 6). Checked only once the MAC holds, so that a forged length
    // tells nothing of the plaintext.
    if (r.pad_len < 4 || r.pad_len >= r.packet_len) return badPacket(s, "Invalid padding length from server");
    uint32_t payloadLen = r.packet_len - r.pad_len - 1;
    if (view != nullptr && d.comp->id == TAVU_SSH_COMP_NONE) {
        *view = pkt + kPayloadOffset;
        *len = payloadLen;
        return 0;
    }
    if (payloadLen > *cap) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Doing Re-allocation of buffer for decrypted data");
        if (growTo(out, cap, payloadLen) != 0) return tooBig(s);
    }
    *len = 0;
    if (payloadLen != 0 && d.comp->decompress(d.comp_ctx, pkt + kPayloadOffset, payloadLen, out, cap, len) != 0) {
        return readFailure(s, "UNCOMPRESS FAILS", false, kFuncRead, TAVU_SSH_ERR_UNCOMPRESS, 6,
                                 "UNCOMPRESS FAILS", static_cast<int>(TAVU_SSH_ERR_UNCOMPRESS));
    }
    if (view != nullptr) *view = *out;
    return 0;
}

// Reads a string at offset off of a payload: true when it lies within it.
bool stringAt(const uint8_t *payload, uint32_t len, uint32_t off, const uint8_t **text, uint32_t *textLen) {
    if (off > len) return false;
    return tavu_ssh_get_string(payload + off, len - off, text, textLen) != 0;
}

// The message types this client knows, whether or not it expects them
// where they come: transport (1 to 6), key exchange (20, 21, 30 to 49),
// authentication (50 to 79), global requests (80 to 82) and channels (90
// to 100).
bool isKnownType(uint8_t t) {
    return (t >= 1 && t <= 6) || t == 20 || t == 21 || (t >= 30 && t <= 82) || (t >= 90 && t <= 100);
}

// Owes the server an UNIMPLEMENTED for the packet just read.
void unimplemented(tavu_ssh_session_ctx *s) {
    uint8_t reply[5];
    tavu_ssh_put_byte(reply, TAVU_SSH_MSG_UNIMPLEMENTED);
    tavu_ssh_put_uint32(reply + 1, s->read.seq - 1); // the read already counted it
    tavu_ssh_queue_reply(s, reply, sizeof reply);
}

// A queued answer may go now: the connection is established (not in a key
// exchange, where only its own messages may be sent) and no other packet is
// half sent.
bool replyMayGo(const tavu_ssh_session_ctx *s) {
    if (s->reply_count == 0 || s->major != TAVU_SSH_STATE_CONNECTED) return false;
    if (s->wt.total == 0 && s->wt.sent == 0) return true;
    return s->wt.pending_data == s->replies[0].msg;
}

// Sends the queued answers: 0, or the first write result that is not 0 (a
// pending code leaves the answer in flight).
int flushReplies(tavu_ssh_session_ctx *s) {
    while (replyMayGo(s)) {
        int rc = tavu_ssh_packet_write(s, s->replies[0].msg, s->replies[0].len);
        if (rc != 0) return rc;
        if (s->reply_count == 0) break; // a reset inside the write
        s->reply_count--;
        for (uint32_t i = 0; i < s->reply_count; i++) s->replies[i] = s->replies[i + 1];
    }
    return 0;
}

// A transport message that is not the caller's: 7004 for DISCONNECT, else
// keep reading.
int transportMessage(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len) {
    const uint8_t *text = nullptr;
    uint32_t textLen = 0;
    switch (payload[0]) {
    case TAVU_SSH_MSG_DISCONNECT:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Server has disconnected the connection");
        tavu_ssh_session_reset(s);
        tavu_ssh_error_push(kFuncRead, TAVU_SSH_ERR_SESSION_DISCONNECTED);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Session disconnected");
        return static_cast<int>(TAVU_SSH_ERR_SESSION_DISCONNECTED);
    case TAVU_SSH_MSG_DEBUG:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Debug message received from server");
        // byte type, boolean always_display, string message
        if (s->debug_cb != nullptr && stringAt(payload, len, 2, &text, &textLen))
            s->debug_cb(text, textLen, s->debug_data);
        break;
    case TAVU_SSH_MSG_KEXINIT: {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Server has requested for re-key");
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Re-Key has to be initiated from client");
        s->rekey_requested = 1;
        uint8_t *copy = nullptr;
        if (tavu_sftp_malloc(&copy, len) != 0) {
            tavu_ssh_error_push(kFuncKexinitStore, TAVU_SSH_ERR_MALLOC);
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
            break;
        }
        std::memcpy(copy, payload, len);
        tavu_ssh_bytes_wipe_free(&s->i_s);
        s->i_s.data = copy;
        s->i_s.len = len;
        s->server_kexinit_received = 1;
        break;
    }
    case TAVU_SSH_MSG_GLOBAL_REQUEST: {
        // string request name, boolean want reply: no global request is
        // served here, so one that wants a reply is refused.
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Global request received from server");
        tavu_ssh_reader r;
        tavu_ssh_reader_init(&r, payload + 1, len - 1);
        int wantReply = 0;
        if (tavu_ssh_read_string(&r, &text, &textLen) == 0 && tavu_ssh_read_boolean(&r, &wantReply) == 0 &&
            wantReply != 0) {
            const uint8_t reply = TAVU_SSH_MSG_REQUEST_FAILURE;
            tavu_ssh_queue_reply(s, &reply, 1);
        }
        break;
    }
    case TAVU_SSH_MSG_USERAUTH_BANNER:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Banner message received from server");
        if (s->banner_cb != nullptr && stringAt(payload, len, 1, &text, &textLen))
            s->banner_cb(text, textLen, s->banner_data);
        break;
    default:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Received packet type %d", payload[0]);
        if (!isKnownType(payload[0])) unimplemented(s);
        break;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Continue with packet read");
    return TAVU_SSH_KEEP_READING;
}

} // namespace

void tavu_ssh_set_kex_driver_for_test(tavu_ssh_kex_driver driver) { g_kexDriver = driver; }

void tavu_ssh_queue_reply(tavu_ssh_session_ctx *s, const uint8_t *msg, uint32_t len) {
    if (len == 0 || len > TAVU_SSH_REPLY_SIZE) return;
    if (s->reply_count == TAVU_SSH_REPLY_MAX) {
        // A server that asks faster than it reads gets no more answers.
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Too many replies waiting, reply of type %d dropped", msg[0]);
        return;
    }
    tavu_ssh_reply &r = s->replies[s->reply_count++];
    std::memcpy(r.msg, msg, len);
    r.len = len;
}

void tavu_ssh_set_socket_mode(const tavu_ssh_session_ctx *s, int *mode, int *timeoutMs) {
    if (s->response_timeout == TAVU_SSH_MODE_BLOCKING) {
        *mode = TAVU_SOCK_BLOCKING;
        *timeoutMs = 0;
    } else if (s->response_timeout == TAVU_SSH_MODE_NON_BLOCKING) {
        *mode = TAVU_SOCK_NONBLOCKING;
        *timeoutMs = 0;
    } else {
        *mode = TAVU_SOCK_TIMED;
        *timeoutMs = static_cast<int>(s->response_timeout);
    }
}

uint32_t tavu_ssh_map_socket_error(int result, int write, int mode) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Socket error type is %d", result);
    if (result == TAVU_SOCK_ERR_WOULDBLOCK || result == TAVU_SOCK_ERR_TIMEDOUT) {
        if (mode == TAVU_SOCK_NONBLOCKING) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, write ? "Non Blocking write error" : "Non Blocking read error");
            return write ? TAVU_SSH_ERR_NONBLOCK_WRITE : TAVU_SSH_ERR_NONBLOCK_READ;
        }
        if (mode == TAVU_SOCK_TIMED) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, write ? "Blocking write error" : "Blocking read error");
            return write ? TAVU_SSH_ERR_TIMEOUT_WRITE : TAVU_SSH_ERR_TIMEOUT_READ;
        }
        return TAVU_SSH_ERR_SOCK_UNKNOWN;
    }
    if (result <= TAVU_SOCK_ERR_NETDOWN && result >= TAVU_SOCK_ERR_SHUTDOWN)
        return TAVU_SSH_ERR_SOCK_NETDOWN + static_cast<uint32_t>(TAVU_SOCK_ERR_NETDOWN - result);
    if (result <= TAVU_SOCK_ERR_MSGSIZE && result >= TAVU_SOCK_ERR_CLOSED)
        return TAVU_SSH_ERR_SOCK_MSGSIZE + static_cast<uint32_t>(TAVU_SOCK_ERR_MSGSIZE - result);
    if (result == static_cast<int>(TAVU_SSH_ERR_SOCK_NOT_STARTED) || result == static_cast<int>(TAVU_SSH_ERR_CLOCK) ||
        result == static_cast<int>(TAVU_SSH_ERR_CHAN_CLOCK))
        return static_cast<uint32_t>(result);
    return TAVU_SSH_ERR_SOCK_UNKNOWN;
}

namespace {

// The rekey check; an in-place payload (*inPlace, when not null) moves
// aside before a key exchange runs, for it writes packets of its own.
int checkRekey(tavu_ssh_session_ctx *s, const uint8_t **inPlace, uint32_t len) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "In to check and initiate rekey");
    if (s->major == TAVU_SSH_STATE_DISCONNECTING || s->major == TAVU_SSH_STATE_DISCONNECTED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Session not connected");
        tavu_ssh_error_push(kFuncRekeyCheck, TAVU_SSH_ERR_SESSION_DISCONNECTED);
        return 0;
    }
    if (s->rekey_requested == 0) {
        if (s->rekey_size != 0 && static_cast<uint64_t>(s->bytes_written) + s->bytes_read > s->rekey_size) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Re-Key has to be initiated from client");
            s->rekey_requested = 1;
        } else if (s->rekey_interval != 0) {
            long now = tavu_sftp_clock();
            if (now == -1) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Clock error");
                tavu_ssh_error_push(kFuncClock, TAVU_SSH_ERR_CHAN_CLOCK);
            } else if (s->rekey_start_time == 0) {
                // No interval has started on this connection yet (the clock
                // never reads 0): it starts now. The clock counts from an
                // arbitrary point, so measuring from 0 would rekey on the
                // first packet and run the host-key check a second time.
                s->rekey_start_time = static_cast<uint32_t>(now);
            } else {
                // A signed 32-bit difference; a wrapped clock counts from
                // the top of the range.
                int64_t d = static_cast<int32_t>(static_cast<uint32_t>(now) - s->rekey_start_time);
                if (d < 0) d += 0x7FFFFFFF;
                if (d >= s->rekey_interval) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Re-Key interval has exceeded");
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Re-Key has to be initiated from client");
                    s->rekey_requested = 1;
                }
            }
        }
    }
    if (s->nb_state == TAVU_SSH_NB_PENDING && s->major != TAVU_SSH_STATE_REKEY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Not a valid state for re-key");
        return 0;
    }
    if (s->rekey_requested != 0 && s->rekey_running == 0 && s->major != TAVU_SSH_STATE_REKEY &&
        (s->major == TAVU_SSH_STATE_CONNECTED ||
         ((s->major == TAVU_SSH_STATE_SERVICE_REQUEST || s->major == TAVU_SSH_STATE_USER_AUTH) &&
          s->server_kexinit_received != 0))) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Taking backup for re-key");
        s->bytes_written = s->bytes_read = 0;
        long now = tavu_sftp_clock();
        if (now == -1) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Timer failure");
            tavu_ssh_error_push(kFuncTimer, TAVU_SSH_ERR_CHAN_CLOCK);
            return static_cast<int>(TAVU_SSH_ERR_CLOCK);
        }
        s->rekey_start_time = static_cast<uint32_t>(now);
        s->saved_major = s->major;
        s->saved_minor = s->minor;
        s->saved_nb_state = s->nb_state;
        s->major = TAVU_SSH_STATE_REKEY;
        s->minor = 5;
    }
    if (s->major == TAVU_SSH_STATE_REKEY && s->rekey_running == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Re-key called");
        if (inPlace != nullptr && *inPlace != nullptr) *inPlace = moveAside(s, *inPlace, len);
        s->rekey_running = 1;
        int rc = g_kexDriver != nullptr ? g_kexDriver(s) : tavu_ssh_kex_run(s);
        s->rekey_running = 0;
        if (rc != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Re-key still not completed");
            return rc;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Re-key successful");
        s->rekey_requested = 0;
        s->server_kexinit_received = 0;
        s->major = s->saved_major;
        s->minor = s->saved_minor;
        s->nb_state = s->saved_nb_state;
        return TAVU_SSH_REKEY_DONE;
    }
    return 0;
}

} // namespace

int tavu_ssh_check_rekey(tavu_ssh_session_ctx *s) { return checkRekey(s, nullptr, 0); }

uint8_t *tavu_ssh_packet_room(tavu_ssh_session_ctx *s, uint32_t len) {
    if (!tavu_ssh_fast_paths() || len == 0 || len > TAVU_SSH_MAX_BUFFER - kPacketOverhead ||
        s->write.comp->id != TAVU_SSH_COMP_NONE || s->wt.total != 0 || s->wt.sent != 0)
        return nullptr;
    // Wtbuffdata must be able to take the payload should it have to wait.
    if (len > s->wt_data.capacity && tavu_ssh_grow_buffer(&s->wt_data.data, &s->wt_data.capacity, len) != 0)
        return nullptr;
    if (growSendBuffer(s, len) != 0) return nullptr;
    return s->wt.data + kPayloadOffset;
}

const uint8_t *tavu_ssh_packet_resend_address(const tavu_ssh_session_ctx *s) {
    return s->wt.in_place != 0 ? s->wt.data + kPayloadOffset : s->wt_data.data;
}

int tavu_ssh_packet_write(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len) {
    const uint8_t *inPlace = isInPlace(s, payload) ? payload : nullptr;
    if ((s->reply_count == 0 || payload != s->replies[0].msg) && replyMayGo(s)) {
        // Answers owed to the server go before the caller's message.
        if (inPlace != nullptr) payload = moveAside(s, payload, len);
        inPlace = nullptr;
        if (int rc = flushReplies(s); rc != 0) return rc;
    }
    if (s->wt.sent != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Write is pending for previous packet");
        if (payload != s->wt.pending_data || len != s->wt.pending_len) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Wrong packet for write has been obtained");
            tavu_ssh_error_push(kFuncResend, TAVU_SSH_ERR_PKT_DATA_CHANGED);
            return -1;
        }
        return sendPacket(s, payload, len, kFuncResend);
    }
    const uint8_t *moved = inPlace;
    int rc = checkRekey(s, inPlace != nullptr ? &moved : nullptr, len);
    if (moved != inPlace) {
        payload = moved;
        inPlace = nullptr;
    }
    if (rc != 0 && rc != TAVU_SSH_REKEY_DONE) return rekeyFailure(s, rc);
    if (payload == nullptr || len == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Input data is NULL or data length is 0 for packet write");
        return 0;
    }
    if (s->wt.total != 0) return sendPacket(s, payload, len, kFuncResend);
    rc = buildPacket(s, payload, len, inPlace != nullptr);
    if (rc != 0 || s->wt.total == 0) return rc;
    return sendPacket(s, payload, len, kFuncWrite);
}

int tavu_ssh_handle_channel_packet(const uint8_t *payload, uint32_t len, tavu_ssh_session_ctx *s,
                                   uint32_t channelId, uint32_t type) {
    const uint8_t t = payload[0];
    if (t >= 1 && t <= TAVU_SSH_MSG_TRANSPORT_LAST) {
        if (t == type) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet received successfully");
            return 0;
        }
        if (type == TAVU_SSH_MSG_USERAUTH_SUCCESS &&
            (t == TAVU_SSH_MSG_USERAUTH_FAILURE || t == TAVU_SSH_MSG_USERAUTH_60)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Identical packet received successfully");
            return 0;
        }
        return transportMessage(s, payload, len);
    }
    if (!isKnownType(t)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Received packet type %d", t);
        unimplemented(s);
        return TAVU_SSH_KEEP_READING;
    }
    // A channel message names its recipient right after the type.
    if (len < 5) return TAVU_SSH_KEEP_READING;
    uint32_t recipient = tavu_ssh_get_uint32(payload + 1);
    if (recipient == channelId) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Data for the channel found successfully");
        return 0;
    }
    tavu_ssh_channel_ctx *channel = tavu_ssh_channel_find(s, recipient);
    if (channel != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Request for handle channel packet");
        if (tavu_ssh_channel_dispatch(channel, payload, len, t) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Handle channel packet fails");
            return -1;
        }
    }
    return TAVU_SSH_KEEP_READING;
}

namespace {

// The read of both entry points; view as readOnePacket takes it.
int readMessage(tavu_ssh_session_ctx *s, uint8_t **out, uint32_t *cap, uint32_t *len, const uint8_t **view,
                uint32_t channelId, uint32_t type) {
    for (;;) {
        int rc = tavu_ssh_check_rekey(s);
        if (rc == TAVU_SSH_REKEY_DONE) {
            // Messages for the awaited channel may have been queued while the
            // rekey ran.
            tavu_ssh_channel_ctx *c = channelId != 0 ? tavu_ssh_channel_find(s, channelId) : nullptr;
            if (c != nullptr) {
                if (tavu_ssh_channel_take_queued(c, static_cast<uint8_t>(type), out, cap, len) == 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet found in packet brigade");
                    if (view != nullptr) *view = *out;
                    return 0;
                }
                if (type == TAVU_SSH_MSG_CHANNEL_CLOSE && c->close_received != 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close already received");
                    return 0;
                }
                if (type == TAVU_SSH_MSG_CHANNEL_WINDOW_ADJUST && c->remote_window >= c->remote_max_packet) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Window adjust already received");
                    return TAVU_SSH_WINDOW_ADJUST_RECEIVED;
                }
            }
        } else if (rc != 0) {
            return rekeyFailure(s, rc);
        }
        // A server waiting for an answer (a keep-alive) gets it while the
        // caller waits; an answer that cannot go yet waits for the next write.
        rc = flushReplies(s);
        if (rc != 0 && !isPendingCode(static_cast<uint32_t>(rc))) return rc;
        rc = readOnePacket(s, out, cap, len, view);
        if (rc != 0) return rc;
        if (*len == 0) {
            // No payload, no message type: nothing to hand out.
            clearRead(s);
            continue;
        }
        rc = tavu_ssh_handle_channel_packet(view != nullptr ? *view : *out, *len, s, channelId, type);
        if (rc == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet obtained successfully");
            clearRead(s);
            return 0;
        }
        if (rc != TAVU_SSH_KEEP_READING) {
            if (rc == -1) TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Handle packet fails");
            clearRead(s);
            return rc;
        }
        clearRead(s);
        *len = 0;
    }
}

} // namespace

int tavu_ssh_packet_read(tavu_ssh_session_ctx *s, uint8_t **out, uint32_t *cap, uint32_t *len, uint32_t channelId,
                         uint32_t type) {
    return readMessage(s, out, cap, len, nullptr, channelId, type);
}

int tavu_ssh_packet_read_view(tavu_ssh_session_ctx *s, uint8_t **out, uint32_t *cap, uint32_t *len,
                              const uint8_t **payload, uint32_t channelId, uint32_t type) {
    return readMessage(s, out, cap, len, payload, channelId, type);
}

void tavu_ssh_packet_hold_view(tavu_ssh_session_ctx *s, void (*keep)(void *holder), void *holder) {
    s->rd.view_keep = keep;
    s->rd.view_holder = holder;
}
