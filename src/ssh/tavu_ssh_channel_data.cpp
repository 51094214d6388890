// Channel operations: open, subsystem, data both ways, close.
#include "ssh/tavu_ssh_channel_data.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

// Drives a channel of an SSH session through its life: open, the subsystem request, data both ways
// and close. Each operation but the read is a step that can be resumed: tavu_ssh_channel_api_check
// admits it, beginStep records it in the session, and the channel's state or its count of sent
// bytes tells how far it got. A call that returns -1 because the packet layer is pending leaves
// all this in place, and repeating the same call continues. Requests and data go out through
// sendBuilt, which shares one waiting message per session, so a waiting window adjust is flushed
// before a message is built.
const uint32_t kFuncCreate = 21;
const uint32_t kFuncOpen = 23;
const uint32_t kFuncOpenSend = 24;
const uint32_t kFuncSubsystem = 32;
const uint32_t kFuncSubsystemSend = 33;
const uint32_t kFuncDataCheck = 34;
const uint32_t kFuncWriteSend = 35;
const uint32_t kFuncCloseSend = 36;
const uint32_t kFuncNotOpen = 37;
const uint32_t kFuncGuard = 40;
const uint32_t kFuncGuardPeer = 41;
const uint32_t kFuncWait = 72;
const uint32_t kFuncOpenWait = 73;
const uint32_t kFuncSubsystemWait = 74;
const uint32_t kFuncReadAdjust = 79;
const uint32_t kFuncMaxPacket = 80;

// Starting capacity of the channel's own data buffer. The readers get its pointer and capacity by
// address, so both can change later.
const uint32_t kDataBufferInitial = 128;
const uint32_t kDataHeader = 9; // type, recipient, data length
// CHANNEL_OPEN: type 1, "session" with its length 4 + 7, then local id, window and packet size at
// 4 each, which makes 24.
const uint32_t kOpenSize = 24;
// CHANNEL_REQUEST: type 1, recipient 4, "subsystem" 4 + 9, the reply flag 1, "sftp" 4 + 4, which
// makes 27.
const uint32_t kSubsystemSize = 27;
// CHANNEL_CLOSE: type 1 and recipient 4.
const uint32_t kCloseSize = 5;
// Includes the terminating zero, so a server's text of up to 255 bytes fits.
const uint32_t kDescriptionMax = 256;
const uint32_t kWriteChunkMax = 32768; // data bytes per CHANNEL_DATA sent

// These codes mean the operation should be repeated later, not that it failed. Both ends of the
// range count as pending.
bool isPending(int rc) { return rc >= 2001 && rc <= 2004; }

// Frees the session for another operation or another channel. It must not run when a call returns
// with its message still waiting, or a different operation could then start and have that message
// sent as its own.
void endStep(tavu_ssh_session_ctx *s) {
    s->pending_channel_step = 0;
    s->pending_channel = nullptr;
}

// The record is kept in the session, not in the channel, so a half-done operation on one channel
// holds back the others until endStep. Resuming writes the same values again. The channel's
// session must already have been checked for null.
void beginStep(tavu_ssh_channel_ctx *c, uint32_t op) {
    c->session->pending_channel_step = op;
    c->session->pending_channel = c;
}

// Builds a message in Wtbuffdata (unless the one built earlier waits to be
// sent again) and sends it: 0, or the packet layer's result (a pending code
// leaves the message waiting), or -1 when the buffer cannot grow.
// The message is built where the packet layer sends it from when it can.
template <class Build>
int sendBuilt(tavu_ssh_session_ctx *s, uint32_t need, Build build, uint32_t funcId, uint32_t growCode,
              const char *growText) {
    const uint8_t *msg = nullptr;
    // The pending flag belongs to the session and says only that some message waits, not whose.
    // Callers therefore make sure through the step check and flushWindowAdjust that it is theirs;
    // build does not run again for it.
    if (s->nb_state != TAVU_SSH_NB_PENDING) {
        uint8_t *room = tavu_ssh_packet_room(s, need);
        // With no room in the packet layer's own buffer, the message is built in wt_data and grown
        // there if needed. Room obtained directly needs no growth.
        if (room == nullptr) {
            if (need > s->wt_data.capacity &&
                tavu_ssh_grow_buffer(&s->wt_data.data, &s->wt_data.capacity, need) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", growText);
                tavu_ssh_error_push(funcId, growCode);
                return -1;
            }
            room = s->wt_data.data;
        }
        build(room);
        // Set even when the message lies outside wt_data, because both the resend here and
        // tavu_ssh_channel_write read the size of a waiting message from this field.
        s->wt_data.length = need;
        msg = room;
    } else {
        msg = tavu_ssh_packet_resend_address(s);
    }
    int rc = tavu_ssh_packet_write(s, msg, s->wt_data.length);
    // Any result other than pending, success or failure alike, clears the flag, so the next call
    // builds a new message.
    s->nb_state = isPending(rc) ? static_cast<uint32_t>(TAVU_SSH_NB_PENDING) : 0u;
    return rc;
}

// A WINDOW_ADJUST left pending by an earlier operation goes out before
// anything else.
int flushWindowAdjust(tavu_ssh_channel_ctx *c) {
    // sendBuilt decides by nb_state alone whether to resend. If a waiting adjust still held that
    // flag, the caller's own message would not be built at all.
    if (c->session->window_adjust_pending == 0) return 0;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Send window adjust is called for the previous pending channel");
    return tavu_ssh_channel_send_window_adjust(c);
}

// The next message for the channel: a queued one of the awaited type, or
// one read from the socket. 0, or the packet layer's result.
int nextMessage(tavu_ssh_channel_ctx *c, tavu_ssh_session_ctx *s, uint8_t type, bool fromQueue) {
    // The message lands in the session's read buffer, shared by its channels, so what the caller
    // gets is good only until the next read.
    tavu_ssh_buffer &b = s->rd_data;
    // A zero result means a queued message was moved into the buffer. Close passes false for
    // fromQueue and goes straight to the socket.
    if (fromQueue && tavu_ssh_channel_take_queued(c, type, &b.data, &b.capacity, &b.length) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet found in packet brigade");
        return 0;
    }
    b.length = 0;
    return tavu_ssh_packet_read(s, &b.data, &b.capacity, &b.length, c->local_id_copy, type);
}

// Hands a message that was not the awaited one to the channel. 0 to keep
// waiting; -1 when it failed or was the server's close or EOF (pushed
// with funcId).
int otherMessage(tavu_ssh_channel_ctx *c, const uint8_t *msg, uint32_t len, uint32_t funcId) {
    uint8_t type = msg[0];
    // The channel handles the message before the type is looked at, so a close or EOF reaches it
    // even though this function then reports -1.
    if (tavu_ssh_channel_dispatch(c, msg, len, type) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Handle packet failed");
        return -1;
    }
    if (type == TAVU_SSH_MSG_CHANNEL_CLOSE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel close received from server");
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CHAN_CLOSE_RECEIVED);
        return -1;
    }
    if (type == TAVU_SSH_MSG_CHANNEL_EOF) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel eof received from server");
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CHAN_EOF_RECEIVED);
        return -1;
    }
    return 0;
}

// The data length of a CHANNEL_DATA message, checked against the message.
bool dataLength(const uint8_t *msg, uint32_t len, uint32_t *n) {
    // A message below 9 bytes has no full length field. The test also keeps the subtraction below
    // from wrapping around.
    if (len < kDataHeader) return false;
    *n = tavu_ssh_get_uint32(msg + 5);
    // Subtracting from len rather than adding to *n avoids overflow with a huge length. For a
    // 20-byte message a data length up to 11 passes; fewer bytes than the message holds is
    // accepted too.
    return *n <= len - kDataHeader;
}

// Common gate of read and write. The null check of the channel sits in tavu_ssh_channel_api_check,
// so the state may be read only after that call.
int dataCheck(tavu_ssh_channel_ctx *c, const uint8_t *data, uint32_t len, uint32_t op) {
    if (data == nullptr || len == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid arguments");
        tavu_ssh_error_push(kFuncDataCheck, TAVU_SSH_ERR_CHAN_INVALID_ARGS);
        return -1;
    }
    if (tavu_ssh_channel_api_check(c, op) != 0) return -1;
    // Data may flow only once the subsystem has been confirmed or the state allows data outright;
    // an open channel without a subsystem is refused as an invalid operation.
    if (c->state != TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED && c->state != TAVU_SSH_CHANNEL_DATA_ALLOWED) {
        if (c->state == TAVU_SSH_CHANNEL_IDLE || c->state == TAVU_SSH_CHANNEL_CLOSED) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel not opened");
            tavu_ssh_error_push(kFuncNotOpen, TAVU_SSH_ERR_CHAN_NOT_OPEN);
        } else {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid operation");
            tavu_ssh_error_push(kFuncDataCheck, TAVU_SSH_ERR_CHAN_INVALID_OP);
        }
        return -1;
    }
    // A write that stopped half way continues only with the same bytes:
    // whether its message waits to be resent or some messages went out.
    if (op == TAVU_SSH_CHANNEL_OP_WRITE &&
        (c->session->nb_state == TAVU_SSH_NB_PENDING || c->pending_sent != 0) &&
        (data != c->pending_data || len != c->pending_len)) {
        // Address and length are compared, not contents. The caller has to keep the buffer in
        // place and unchanged until the write finishes, since the rest of the data is still read
        // from it.
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Differnet data has been obtained for the channel");
        tavu_ssh_error_push(kFuncDataCheck, TAVU_SSH_ERR_CHAN_DATA_CHANGED);
        return -1;
    }
    return 0;
}

// The session's packet buffer is about to be reused: the rest of the data
// still read from there moves into the channel's buffer, which the view's
// taker made large enough.
void keepView(void *holder) {
    // Callback given to the packet layer by tavu_ssh_channel_read. It leaves a gap of kDataHeader
    // bytes in front, so the kept data looks like a whole message and read_offset is not 0, which
    // would mean nothing is left. With 100 bytes in view, length becomes 109 and the offset 9.
    auto *c = static_cast<tavu_ssh_channel_ctx *>(holder);
    tavu_ssh_buffer &d = c->data;
    std::memcpy(d.data + kDataHeader, c->view, c->view_len);
    d.length = kDataHeader + c->view_len;
    c->read_offset = kDataHeader;
    c->view = nullptr;
    c->view_len = 0;
}

// Forgets the unread rest and ends the hold on the packet buffer. The holder is compared first
// because the session has one holder and it may be another channel, whose view must survive.
void dropView(tavu_ssh_channel_ctx *c) {
    c->view = nullptr;
    c->view_len = 0;
    if (c->session != nullptr && c->session->rd.view_holder == c)
        tavu_ssh_packet_hold_view(c->session, nullptr, nullptr);
}

// Up to size bytes of the data still in the packet buffer.
uint32_t takeFromView(tavu_ssh_channel_ctx *c, uint8_t *buf, uint32_t size) {
    // With 100 bytes in view and a size of 30, 30 are copied and 70 stay for the next read.
    uint32_t n = c->view_len < size ? c->view_len : size;
    std::memcpy(buf, c->view, n);
    c->view += n;
    c->view_len -= n;
    // The hold ends with the last byte, so keepView is not left registered for an empty view.
    if (c->view_len == 0) dropView(c);
    return n;
}

// A zero pending_sent with no waiting message is what lets the next write bring a different
// buffer.
void clearKeptWrite(tavu_ssh_channel_ctx *c) {
    c->pending_data = nullptr;
    c->pending_len = 0;
    c->pending_sent = 0;
}

} // namespace

// Creates an idle channel and appends it to the session's list. Nothing is sent;
// tavu_ssh_channel_open does that. The session must have its list already, and
// tavu_ssh_channel_free later takes the channel out again.
tavu_ssh_channel_ctx *tavu_ssh_channel_create(tavu_ssh_session_ctx *session, uint32_t windowParam,
                                              uint32_t maxPacket) {
    if (session == nullptr || session->channels == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Session context is NULL");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_CHAN_INVALID_ARGS);
        return nullptr;
    }
    // The window is given in units of 1048576 bytes. 512 yields 536870912 bytes and 1024 yields
    // 1073741824, so the shift further down stays within 32 bits.
    if (windowParam < 512 || windowParam > 1024) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid window size");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_CHAN_INVALID_WINDOW);
        return nullptr;
    }
    if (maxPacket < 128 || maxPacket > 32768) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid packet size");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_PKT_INVALID_SIZE);
        return nullptr;
    }
    tavu_ssh_channel_ctx *c = nullptr;
    // The order matters: the queue and the data buffer hang on c, and the chain stops at the first
    // failure, so c is not used unless it was allocated.
    if (tavu_sftp_calloc(&c, 1, sizeof *c) != 0 || tavu_sftp_calloc(&c->queue, 1, sizeof *c->queue) != 0 ||
        tavu_sftp_malloc(&c->data.data, kDataBufferInitial) != 0) {
        // The data buffer is allocated last, so a failure never leaves one to free here.
        if (c != nullptr) tavu_sftp_free(c->queue);
        tavu_sftp_free(c);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc fails");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_CHAN_MALLOC);
        return nullptr;
    }
    c->data.capacity = kDataBufferInitial;
    // Eight bytes, to take the terminating zero along: the type is later logged as a string.
    std::memcpy(c->type, "session", 8);
    // The remaining count is what the reads compare with the packet size, and what the open
    // request announces to the server.
    c->local_window_size = c->local_window_remaining = windowParam << 20;
    c->local_max_packet = maxPacket;
    session->channel_counter++;
    // The counter is raised first and is not lowered when a channel is freed, so a freed channel's
    // number does not go to the next one created.
    c->local_id = c->local_id_copy = session->channel_counter;
    c->session = session;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Add channel to session list");
    tavu_ssh_channel_list *list = session->channels;
    // The new channel goes to the end. prev has to be taken from the old last entry before
    // list->last is overwritten; on an empty list it is null.
    c->prev = list->last;
    if (list->last != nullptr) {
        list->last->next = c;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "The channel added to session list");
    } else {
        list->first = c;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "The first channel added to the session list");
    }
    list->last = c;
    return c;
}

// Decides whether an operation may start or continue now: 0 admits it, -1 refuses with an error
// pushed. Besides answering, it drops the session's recorded step when the server's close or EOF
// has made it pointless.
int tavu_ssh_channel_api_check(tavu_ssh_channel_ctx *c, uint32_t op) {
    if (c == nullptr || c->session == nullptr) {
        tavu_ssh_error_push(kFuncGuard, TAVU_SSH_ERR_CHAN_INVALID_ARGS);
        return -1;
    }
    tavu_ssh_session_ctx *s = c->session;
    if (s->major == TAVU_SSH_STATE_DISCONNECTING) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Session disconnect has already started");
        tavu_ssh_error_push(kFuncGuard, TAVU_SSH_ERR_DISCONNECT_PENDING);
        return -1;
    }
    // A key exchange under way does not refuse the operation.
    if (s->major != TAVU_SSH_STATE_CONNECTED && s->major != TAVU_SSH_STATE_REKEY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Session not connected");
        tavu_ssh_error_push(kFuncGuard, TAVU_SSH_ERR_SESSION_NOT_CONNECTED);
        return -1;
    }
    // While a message waits to be sent again, the server's close and EOF are not acted on yet, so
    // the operation that built it can still get it out.
    const bool waiting = s->nb_state == TAVU_SSH_NB_PENDING;
    if (c->close_received != 0 && !waiting) {
        // The step is dropped even for a close, so that a close can begin although, say, a write
        // on the channel was left half done.
        endStep(s);
        if (op != TAVU_SSH_CHANNEL_OP_CLOSE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel close has been received from server");
            tavu_ssh_error_push(kFuncGuardPeer, TAVU_SSH_ERR_CHAN_CLOSE_RECEIVED);
            return -1;
        }
    }
    if (c->eof_received != 0 && !waiting) {
        // A close under way survives the EOF, since it still waits for the server's close; other
        // steps are given up.
        if (s->pending_channel_step != TAVU_SSH_CHANNEL_OP_CLOSE) endStep(s);
        // EOF ends only what the server sends. Writing to it and closing remain possible, whereas
        // a read, an open or a subsystem request has nothing more to wait for.
        if (op != TAVU_SSH_CHANNEL_OP_WRITE && op != TAVU_SSH_CHANNEL_OP_CLOSE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel eof has been received from server");
            tavu_ssh_error_push(kFuncGuardPeer, TAVU_SSH_ERR_CHAN_EOF_RECEIVED);
            return -1;
        }
    }
    // Reads are not recorded as steps, so they may run between the calls of a half-done write or
    // other operation.
    if (op == TAVU_SSH_CHANNEL_OP_READ) return 0;
    if (s->pending_channel_step != 0) {
        // What is half done can be continued only by the same operation, and below only on the
        // same channel, because the session holds a single waiting message.
        if (s->pending_channel_step != op) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Other API operation is pending");
            tavu_ssh_error_push(kFuncGuard, TAVU_SSH_ERR_OTHER_API_PENDING);
            return -1;
        }
        if (s->pending_channel != c) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Other channel operation has been half completed");
            tavu_ssh_error_push(kFuncGuard, TAVU_SSH_ERR_OTHER_CHAN_PENDING);
            return -1;
        }
    }
    return 0;
}

// Works in two halves told apart by the state: idle sends the request, open-sent waits for the
// answer. Both a pending result and a failure return -1; after a pending one, calling again picks
// up at the half that is unfinished.
int tavu_ssh_channel_open(tavu_ssh_channel_ctx *c) {
    if (c == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel context is NULL");
        tavu_ssh_error_push(kFuncOpen, TAVU_SSH_ERR_CHAN_INVALID_ARGS);
        return -1;
    }
    // A closed channel can be opened again under its old local id. The flags must be cleared
    // before the check below, which would otherwise refuse because of the earlier close, and
    // leftovers of the old data must not be read as new.
    if (c->state == TAVU_SSH_CHANNEL_CLOSED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel state changed from closed to idle");
        c->state = TAVU_SSH_CHANNEL_IDLE;
        c->close_sent = c->close_received = c->eof_received = 0;
        c->read_offset = 0;
        dropView(c);
        clearKeptWrite(c);
    }
    if (tavu_ssh_channel_api_check(c, TAVU_SSH_CHANNEL_OP_OPEN) != 0) return -1;
    if (c->state != TAVU_SSH_CHANNEL_IDLE && c->state != TAVU_SSH_CHANNEL_OPEN_SENT) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid operation");
        tavu_ssh_error_push(kFuncOpen, TAVU_SSH_ERR_CHAN_INVALID_OP);
        return -1;
    }
    tavu_ssh_session_ctx *s = c->session;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Backup taken for function and channel state");
    beginStep(c, TAVU_SSH_CHANNEL_OP_OPEN);
    if (c->state == TAVU_SSH_CHANNEL_IDLE) {
        if (flushWindowAdjust(c) != 0) return -1;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sending channel open request - channel type is : %s", c->type);
        int rc = sendBuilt(
            s, kOpenSize,
            [c](uint8_t *m) {
                // The type takes byte 0 and the string with its length bytes 1 to 11, so the three
                // numbers start at 12, 16 and 20.
                tavu_ssh_put_byte(m, TAVU_SSH_MSG_CHANNEL_OPEN);
                tavu_ssh_put_string(m + 1, "session", 7);
                tavu_ssh_put_uint32(m + 12, c->local_id);
                // The remaining count is announced, not the initial size. On a reopened channel it
                // may be smaller, and server and client have to start from the same number.
                tavu_ssh_put_uint32(m + 16, c->local_window_remaining);
                tavu_ssh_put_uint32(m + 20, c->local_max_packet);
            },
            kFuncOpenSend, TAVU_SSH_ERR_CHAN_MALLOC, "Reallocate of memory fails");
        if (rc != 0) {
            // The state is still idle and the step still recorded, so the next call comes back to
            // sendBuilt, which resends the waiting message.
            if (isPending(rc)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Write is pending");
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel open pending");
            }
            return -1;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Write successful");
        // Changed only once the whole request is out; from here a repeated call skips the sending
        // and just waits.
        c->state = TAVU_SSH_CHANNEL_OPEN_SENT;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get channel open request");
    for (;;) {
        // Returns without ending the step, so a read that is merely pending can be resumed.
        if (nextMessage(c, s, TAVU_SSH_MSG_CHANNEL_OPEN_CONFIRMATION, true) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet read fails");
            return -1;
        }
        const uint8_t *m = s->rd_data.data;
        const uint32_t len = s->rd_data.length;
        if (m[0] == TAVU_SSH_MSG_CHANNEL_OPEN_CONFIRMATION) {
            // Type 1 plus four numbers of 4 bytes: recipient, sender, window and packet size.
            if (len < 17) {
                // Without the server's id, window and packet size nothing
                // can be sent on the channel.
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid channel open confirmation");
                endStep(s);
                c->state = TAVU_SSH_CHANNEL_IDLE;
                tavu_ssh_error_push(kFuncOpen, TAVU_SSH_ERR_CHAN_INVALID_PARAMS);
                return -1;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel open confirmation received");
            // Bytes 1 to 4 carry our own id. The server's id at byte 5 is what later messages put
            // in as the recipient.
            c->remote_id = tavu_ssh_get_uint32(m + 5);
            c->remote_initial_window = c->remote_window = tavu_ssh_get_uint32(m + 9);
            c->remote_max_packet = tavu_ssh_get_uint32(m + 13);
            c->state = TAVU_SSH_CHANNEL_OPEN;
            endStep(s);
            return 0;
        }
        if (m[0] == TAVU_SSH_MSG_CHANNEL_OPEN_FAILURE) {
            // A message too short to hold a reason is still taken as a refusal, with reason 0.
            uint32_t reason = len >= 9 ? tavu_ssh_get_uint32(m + 5) : 0;
            char description[kDescriptionMax] = {};
            const uint8_t *d = nullptr;
            uint32_t dLen = 0;
            // A non-zero result counts as success here. The text is copied only if it leaves room
            // for the terminating zero; a longer one is logged as empty, along with its real
            // length.
            if (len > 9 && tavu_ssh_get_string(m + 9, len - 9, &d, &dLen) != 0 && dLen < kDescriptionMax &&
                d != nullptr)
                std::memcpy(description, d, dLen);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                         "Channel open request failed. Reason code:%u. Description length :%d,Description :%s.",
                         reason, static_cast<int>(dLen), description);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel open request failed");
            // With the step ended and the state idle again, the open can be tried anew on the same
            // channel.
            endStep(s);
            c->state = TAVU_SSH_CHANNEL_IDLE;
            tavu_ssh_error_push(kFuncOpen, TAVU_SSH_ERR_CHAN_OPEN_REQUEST);
            return -1;
        }
        if (otherMessage(c, m, len, kFuncOpenWait) != 0) {
            endStep(s);
            return -1;
        }
    }
}

// Asks the server to start the subsystem and waits for its answer, in two halves like the open:
// the state open sends, subsystem-sent waits. It needs an opened channel, and data can flow only
// after it succeeds.
int tavu_ssh_channel_subsystem(tavu_ssh_channel_ctx *c, uint32_t kind) {
    if (tavu_ssh_channel_api_check(c, TAVU_SSH_CHANNEL_OP_SUBSYSTEM) != 0) return -1;
    if (kind != TAVU_SSH_SUBSYSTEM_SFTP) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Improper sub-system type");
        tavu_ssh_error_push(kFuncSubsystem, TAVU_SSH_ERR_CHAN_INVALID_ARGS);
        return -1;
    }
    if (c->state != TAVU_SSH_CHANNEL_OPEN && c->state != TAVU_SSH_CHANNEL_SUBSYSTEM_SENT) {
        if (c->state == TAVU_SSH_CHANNEL_IDLE || c->state == TAVU_SSH_CHANNEL_CLOSED)
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel not opened");
        else
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid operation");
        tavu_ssh_error_push(kFuncSubsystem, TAVU_SSH_ERR_CHAN_INVALID_OP);
        return -1;
    }
    tavu_ssh_session_ctx *s = c->session;
    beginStep(c, TAVU_SSH_CHANNEL_OP_SUBSYSTEM);
    if (c->state == TAVU_SSH_CHANNEL_OPEN) {
        if (flushWindowAdjust(c) != 0) return -1;
        int rc = sendBuilt(
            s, kSubsystemSize,
            [c](uint8_t *m) {
                // The recipient stands at byte 1, the string "subsystem" with its length at 5 to
                // 17, the flag at 18 and "sftp" with its length at 19 to 26.
                tavu_ssh_put_byte(m, TAVU_SSH_MSG_CHANNEL_REQUEST);
                tavu_ssh_put_uint32(m + 1, c->remote_id);
                tavu_ssh_put_string(m + 5, "subsystem", 9);
                // Asks for a reply. Without it the server would send neither success nor failure
                // and the loop below would wait in vain.
                tavu_ssh_put_boolean(m + 18, 1);
                tavu_ssh_put_string(m + 19, "sftp", 4);
            },
            kFuncSubsystemSend, TAVU_SSH_ERR_CHAN_REALLOC, "Reallocation of memory fails");
        if (rc != 0) {
            if (isPending(rc)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Write pending for sub-system request");
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Sub-system request pending");
            }
            return -1;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sub-system request successfully sent");
        // Set after the send is complete, so that a resumed call does not send the request twice.
        c->state = TAVU_SSH_CHANNEL_SUBSYSTEM_SENT;
    }
    for (;;) {
        if (nextMessage(c, s, TAVU_SSH_MSG_CHANNEL_SUCCESS, true) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sub-system request confirmation pending");
            return -1;
        }
        const uint8_t *m = s->rd_data.data;
        if (m[0] == TAVU_SSH_MSG_CHANNEL_SUCCESS) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Request successful");
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sub-system request confirmed");
            c->state = TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED;
            endStep(s);
            return 0;
        }
        if (m[0] == TAVU_SSH_MSG_CHANNEL_FAILURE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Request failed");
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sub-system request confirmation pending");
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Sub-system request failed");
            endStep(s);
            // The refusal concerns only the subsystem. The channel itself stays open, and the
            // request may be repeated.
            c->state = TAVU_SSH_CHANNEL_OPEN;
            tavu_ssh_error_push(kFuncSubsystem, TAVU_SSH_ERR_CHAN_SUBSYSTEM);
            return -1;
        }
        if (otherMessage(c, m, s->rd_data.length, kFuncSubsystemWait) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sub-system request confirmation pending");
            endStep(s);
            return -1;
        }
    }
}

// Reads until a window adjust for the channel arrives. Success does not promise an open window, so
// the write tests remote_window again in its loop. It keeps its message in a buffer of its own
// rather than in the session's.
int tavu_ssh_channel_wait_window(tavu_ssh_channel_ctx *c) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Enter Receive window adjust");
    tavu_ssh_session_ctx *s = c->session;
    if (s == nullptr) {
        tavu_ssh_error_push(kFuncWait, TAVU_SSH_ERR_SESSION_DISCONNECTED);
        return -1;
    }
    uint8_t *buf = nullptr;
    // Enough for a window adjust of 9 bytes: type, recipient and the amount. Capacity and pointer
    // go to the reader by address, as other messages can be longer.
    uint32_t cap = 10;
    if (tavu_sftp_malloc(&buf, cap) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc fails");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_CHAN_MALLOC);
        return -1;
    }
    int result = -1;
    for (;;) {
        uint32_t len = 0;
        int rc = tavu_ssh_packet_read(s, &buf, &cap, &len, c->local_id_copy, TAVU_SSH_MSG_CHANNEL_WINDOW_ADJUST);
        // This code reports an adjust that has already been applied, so there is no message in the
        // buffer to dispatch.
        if (rc == TAVU_SSH_WINDOW_ADJUST_RECEIVED) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel window adjust already done");
            result = 0;
            break;
        }
        if (rc != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel read failed");
            break;
        }
        if (buf[0] == TAVU_SSH_MSG_CHANNEL_WINDOW_ADJUST) {
            // The dispatch is what makes the channel take in the new window; merely receiving the
            // message would not.
            if (tavu_ssh_channel_dispatch(c, buf, len, buf[0]) != 0) break;
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Received window adjust");
            result = 0;
            break;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Still window adjust packet is not received");
        // Data and other messages that arrive meanwhile go to the channel. A close or EOF from the
        // server ends the wait with -1.
        if (otherMessage(c, buf, len, kFuncWait) != 0) break;
    }
    // Success and failure both leave the loop by break, so the buffer is freed in one place.
    tavu_sftp_free(buf);
    return result;
}

// Sends all of data in as many messages as the limits demand and returns 0 only when everything is
// out. For 70000 bytes with a window of 50000 and a large packet size, 32768 and 17232 go out,
// then it waits for the window before sending the other 20000. After a pending result the caller
// repeats the call with the same pointer and length.
int tavu_ssh_channel_write(tavu_ssh_channel_ctx *c, const uint8_t *data, uint32_t len) {
    if (dataCheck(c, data, len, TAVU_SSH_CHANNEL_OP_WRITE) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Not allowed to write for the channel");
        return -1;
    }
    tavu_ssh_session_ctx *s = c->session;
    beginStep(c, TAVU_SSH_CHANNEL_OP_WRITE);
    // Once some messages are out, the record stays as it is; dataCheck has just compared the
    // arguments with it.
    if (c->pending_sent == 0) {
        c->pending_data = data;
        c->pending_len = len;
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Back-up of the data to be sent has been taken");
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Check and send window adjust in channel write");
    if (flushWindowAdjust(c) != 0 || tavu_ssh_channel_check_window(c) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Check and send window adjust in channel write failed");
        return -1;
    }
    // A zero limit would make each piece empty, and the loop below would never advance.
    if (c->remote_max_packet == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Remote server maximum packet size is zero");
        tavu_ssh_error_push(kFuncMaxPacket, TAVU_SSH_ERR_CHAN_ZERO_MAX_PACKET);
        clearKeptWrite(c);
        endStep(s);
        return -1;
    }
    while (c->pending_sent < len) {
        uint32_t n = 0;
        if (s->nb_state == TAVU_SSH_NB_PENDING) {
            // The message built earlier goes out as it is.
            n = s->wt_data.length - kDataHeader;
        } else {
            // Never more than the server's window: wait while it is shut. A
            // window adjust that a message met meanwhile is sent first.
            while (c->remote_window == 0) {
                // If the wait is interrupted, pending_sent and the kept pointer remain, so a
                // repeated call goes on with the first byte not yet sent.
                if (tavu_ssh_channel_wait_window(c) != 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel write is pending");
                    return -1;
                }
            }
            if (flushWindowAdjust(c) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel write is pending");
                return -1;
            }
            // The piece is the smallest of what is left, the server's packet size, its window and
            // kWriteChunkMax.
            n = len - c->pending_sent;
            if (n > c->remote_max_packet) n = c->remote_max_packet;
            if (n > c->remote_window) n = c->remote_window;
            // A server may allow far larger packets than the packet buffers
            // take; small ones also keep the window moving.
            if (n > kWriteChunkMax) n = kWriteChunkMax;
        }
        // pending_sent does not yet count a waiting message. On a resend the piece is not read,
        // because build is not called.
        const uint8_t *chunk = data + c->pending_sent;
        const uint32_t remoteId = c->remote_id;
        int rc = sendBuilt(
            s, kDataHeader + n,
            [remoteId, chunk, n](uint8_t *m) {
                tavu_ssh_put_byte(m, TAVU_SSH_MSG_CHANNEL_DATA);
                tavu_ssh_put_uint32(m + 1, remoteId);
                // Data written into the write room is already in its place.
                if (m + kDataHeader == chunk)
                    tavu_ssh_put_uint32(m + 5, n);
                else
                    tavu_ssh_put_string(m + 5, chunk, n);
            },
            kFuncWriteSend, TAVU_SSH_ERR_CHAN_REALLOC, "Reallocation fails");
        if (rc != 0) {
            if (isPending(rc)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Write is pending for the channel");
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel write is pending");
            } else {
                // A real failure abandons the write. Pieces sent before it are gone already, but
                // the next write starts from the beginning of whatever it is given.
                clearKeptWrite(c);
                endStep(s);
            }
            return -1;
        }
        // Charged after the message is fully sent, so a pending one is counted once and not on
        // each attempt. The comparison keeps the unsigned count from wrapping below zero.
        c->remote_window = n <= c->remote_window ? c->remote_window - n : 0;
        c->pending_sent += n;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel write successful");
    clearKeptWrite(c);
    endStep(s);
    return 0;
}

// Offers the place in the send buffer where the data of the next write would lie, so that the
// write need not copy it. The caller fills it and passes the same pointer to
// tavu_ssh_channel_write, with no other sending in between. Null means only that the caller has to
// use a buffer of its own.
uint8_t *tavu_ssh_channel_write_room(tavu_ssh_channel_ctx *c, uint32_t len) {
    if (!tavu_ssh_fast_paths() || c == nullptr || c->session == nullptr || len == 0) return nullptr;
    tavu_ssh_session_ctx *s = c->session;
    // Anything the write would send or wait for before the data (a window
    // adjust, a half-done operation, a key exchange under way) would reuse
    // the send buffer; a message the write would split never lies whole there.
    if (s->major != TAVU_SSH_STATE_CONNECTED || s->nb_state == TAVU_SSH_NB_PENDING || s->pending_channel_step != 0 ||
        s->window_adjust_pending != 0 || tavu_ssh_channel_window_adjust_due(c) || c->pending_sent != 0 ||
        c->close_received != 0 ||
        (c->state != TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED && c->state != TAVU_SSH_CHANNEL_DATA_ALLOWED) ||
        len > c->remote_max_packet || len > c->remote_window || len > kWriteChunkMax)
        return nullptr;
    // Space for the header is asked for too and skipped in the result. The write later recognises
    // its data by this same offset.
    uint8_t *m = tavu_ssh_packet_room(s, kDataHeader + len);
    return m != nullptr ? m + kDataHeader : nullptr;
}

// Returns between 1 and size bytes, or -1, which covers a pending read as well; 0 is not returned.
// Sources are tried in the order of arrival: the rest still in the packet buffer, the rest in the
// channel's buffer, queued messages, then the socket.
int tavu_ssh_channel_read(tavu_ssh_channel_ctx *c, uint8_t *buf, uint32_t size) {
    if (dataCheck(c, buf, size, TAVU_SSH_CHANNEL_OP_READ) != 0) return -1;
    tavu_ssh_session_ctx *s = c->session;
    tavu_ssh_buffer &d = c->data;
    if (c->view_len != 0) return static_cast<int>(takeFromView(c, buf, size));
    // An offset of 0 stands for no leftovers, as real data starts behind the header. With length
    // 109 and offset 59, 50 bytes remain; a read of 20 moves the offset to 79.
    if (c->read_offset != 0 && c->read_offset < d.length) {
        uint32_t rest = d.length - c->read_offset;
        uint32_t n = rest < size ? rest : size;
        std::memcpy(buf, d.data + c->read_offset, n);
        c->read_offset = n == rest ? 0 : c->read_offset + n;
        return static_cast<int>(n);
    }
    c->read_offset = 0;
    // The data goes from the packet buffer straight into the caller's
    // buffer; only what the caller does not take is kept.
    const bool direct = tavu_ssh_fast_paths();
    for (;;) {
        bool fromSocket = false;
        d.length = 0;
        const uint8_t *msg = nullptr;
        uint32_t msgLen = 0;
        // Queued messages came in before anything still on the socket, so taking them first keeps
        // the data in sequence.
        if (tavu_ssh_channel_take_queued(c, TAVU_SSH_MSG_CHANNEL_DATA, &d.data, &d.capacity, &d.length) == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel found in packet brigade");
            msg = d.data;
            msgLen = d.length;
        } else {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Check and send window adjust in channel read");
            if (tavu_ssh_channel_check_window(c) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Check and send window adjust failed in channel read");
                return -1;
            }
            // Less than one full packet of window is left, so the server might be unable to send.
            // The adjust has to go out before this call starts waiting for data.
            if (c->local_window_remaining < c->local_max_packet) {
                if (s->window_adjust_pending == 0 && s->nb_state == TAVU_SSH_NB_PENDING) {
                    // The server may send nothing more until the window
                    // grows, and the caller's message must go first.
                    tavu_ssh_error_push(kFuncReadAdjust, TAVU_SSH_ERR_INTERNAL_WRITE_PENDING);
                    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Handle channel packet failed");
                    return -1;
                }
                // Once either side has closed the channel, a larger window serves no purpose.
                if (c->close_sent == 0 && c->close_received == 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Send window adjust is called for the current channel");
                    if (tavu_ssh_channel_send_window_adjust(c) != 0) return -1;
                }
            }
            for (;;) {
                msgLen = 0;
                // The view variant may leave the message in the packet buffer and point msg there;
                // the plain one puts it in the channel's buffer.
                int rc = direct ? tavu_ssh_packet_read_view(s, &d.data, &d.capacity, &msgLen, &msg,
                                                            c->local_id_copy, TAVU_SSH_MSG_CHANNEL_DATA)
                                : tavu_ssh_packet_read(s, &d.data, &d.capacity, &msgLen, c->local_id_copy,
                                                       TAVU_SSH_MSG_CHANNEL_DATA);
                if (rc != 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel read fails");
                    return -1;
                }
                if (!direct) msg = d.data;
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Packet for the channel found with packet type %d", msg[0]);
                if (msg[0] == TAVU_SSH_MSG_CHANNEL_DATA) break;
                // A message of another type is handled and the wait goes on, unless it is the
                // server's close or EOF.
                if (otherMessage(c, msg, msgLen, kFuncWait) != 0) return -1;
            }
            fromSocket = true;
        }
        // A message still in the packet buffer is not in the channel's.
        const bool copied = msg == d.data;
        uint32_t n = 0;
        if (!dataLength(msg, msgLen, &n)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid channel data from server");
            tavu_ssh_error_push(kFuncWait, TAVU_SSH_ERR_CHAN_INVALID_PARAMS);
            // Makes sure that no part of the rejected message is handed out by a later read.
            d.length = 0;
            return -1;
        }
        // Room for what the caller leaves, before the window counts the data.
        if (!copied && n > size && kDataHeader + (n - size) > d.capacity &&
            tavu_ssh_grow_buffer(&d.data, &d.capacity, kDataHeader + (n - size)) != 0) {
            // keepView returns nothing and cannot report a failed allocation, so the space has to
            // exist before the view is set up. With 32768 bytes received and 4096 wanted, 9 +
            // 28672 are needed.
            tavu_ssh_error_push(kFuncWait, TAVU_SSH_ERR_CHAN_REALLOC);
            return -1;
        }
        // Only a message just read from the socket is charged to the window here; a queued one is
        // not.
        if (fromSocket && tavu_ssh_channel_use_window(c, n, kFuncWait) != 0) {
            d.length = 0;
            return -1;
        }
        // Cuts off bytes after the stated data length, so that the leftovers end where the data
        // ends.
        if (copied) d.length = kDataHeader + n;
        if (n == 0) continue; // nothing to hand out
        if (n > size) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Payload size greater than data size");
            std::memcpy(buf, msg + kDataHeader, size);
            if (copied) {
                // For a size of 50 the next read starts at byte 59, behind the header and what was
                // handed out.
                c->read_offset = kDataHeader + size;
            } else {
                // The rest stays where it is and is not copied unless the packet layer needs its
                // buffer again, in which case it calls keepView first.
                c->view = msg + kDataHeader + size;
                c->view_len = n - size;
                tavu_ssh_packet_hold_view(s, keepView, c);
            }
            return static_cast<int>(size);
        }
        std::memcpy(buf, msg + kDataHeader, n);
        c->read_offset = 0;
        return static_cast<int>(n);
    }
}

// Sends our close, unless an earlier call did, and then waits for the server's. The channel counts
// as closed only when both have happened; tavu_ssh_channel_open can then use it again.
int tavu_ssh_channel_close(tavu_ssh_channel_ctx *c) {
    if (tavu_ssh_channel_api_check(c, TAVU_SSH_CHANNEL_OP_CLOSE) != 0) return -1;
    if (c->state == TAVU_SSH_CHANNEL_IDLE || c->state == TAVU_SSH_CHANNEL_CLOSED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel not opened");
        tavu_ssh_error_push(kFuncNotOpen, TAVU_SSH_ERR_CHAN_NOT_OPEN);
        return -1;
    }
    tavu_ssh_session_ctx *s = c->session;
    beginStep(c, TAVU_SSH_CHANNEL_OP_CLOSE);
    // A call resumed while waiting for the server must not send a second close.
    if (c->state != TAVU_SSH_CHANNEL_CLOSE_SENT) {
        if (flushWindowAdjust(c) != 0) return -1;
        const uint32_t remoteId = c->remote_id;
        int rc = sendBuilt(
            s, kCloseSize,
            [remoteId](uint8_t *m) {
                tavu_ssh_put_byte(m, TAVU_SSH_MSG_CHANNEL_CLOSE);
                tavu_ssh_put_uint32(m + 1, remoteId);
            },
            kFuncCloseSend, TAVU_SSH_ERR_CHAN_REALLOC, "Reallocation of memory fails");
        if (rc != 0) {
            if (isPending(rc)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close write pending");
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "send Channel close request pending");
            }
            return -1;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close sent successfully");
        c->state = TAVU_SSH_CHANNEL_CLOSE_SENT;
        c->close_sent = 1;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close request sent");
    }
    // When the server closed first, its message has been consumed and waiting for another would
    // not end.
    if (c->close_received != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close request already received");
    } else {
        for (;;) {
            if (nextMessage(c, s, TAVU_SSH_MSG_CHANNEL_CLOSE, false) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close confirmation pending");
                return -1;
            }
            const uint8_t type = s->rd_data.data[0];
            // Dispatched directly and not through otherMessage, which would fail on an EOF. Here
            // an EOF or late data is simply handled and the wait continues.
            if (tavu_ssh_channel_dispatch(c, s->rd_data.data, s->rd_data.length, type) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel close request failed");
                endStep(s);
                return -1;
            }
            if (type == TAVU_SSH_MSG_CHANNEL_CLOSE) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel close request successfully obtained");
                break;
            }
        }
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel closed successfully");
    // Data that was queued but never read is discarded.
    tavu_ssh_channel_empty_queue(c);
    c->state = TAVU_SSH_CHANNEL_CLOSED;
    // Also set here so that tavu_ssh_channel_api_check admits nothing but a close until the open
    // clears it.
    c->close_received = 1;
    c->read_offset = 0;
    dropView(c);
    clearKeptWrite(c); // a write the server's EOF or close cut short is over
    endStep(s);
    return 0;
}

// Releases the channel and sets the caller's pointer to null. It sends nothing, so
// tavu_ssh_channel_close has to come first if the server is to be told.
void tavu_ssh_channel_free(tavu_ssh_channel_ctx **pc) {
    if (pc == nullptr || *pc == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "NULL channel context");
        return;
    }
    tavu_ssh_channel_ctx *c = *pc;
    // Must come before anything is freed: the packet layer could otherwise call keepView later
    // with a channel that no longer exists.
    dropView(c);
    // The queue's entries go before the queue that holds them.
    tavu_ssh_channel_empty_queue(c);
    c->state = TAVU_SSH_CHANNEL_CLOSED;
    tavu_sftp_free(c->queue);
    if (c->data.data != nullptr) {
        // The whole capacity is wiped, not just the current length, since an earlier and longer
        // message may have left bytes behind. Wiping has to precede the free.
        SEC_cleanse(c->data.data, c->data.capacity);
        tavu_sftp_free(c->data.data);
    }
    if (c->terminal_modes != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Free Terminal Mode data");
        tavu_sftp_free(c->terminal_modes);
    }
    if (c->env_name != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Free Environment variable name");
        tavu_sftp_free(c->env_name);
    }
    tavu_ssh_session_ctx *s = c->session;
    if (s != nullptr) {
        // A step left half done would hold a pointer to freed memory and keep the session's other
        // channels from starting anything.
        if (s->pending_channel == c) endStep(s);
        // A window adjust still waiting is sent for nobody's window.
        if (s->window_adjust_channel == c) s->window_adjust_channel = nullptr;
        tavu_ssh_channel_list *list = s->channels;
        // The channel is unlinked only if it is found in the list. A missing list is tolerated.
        for (tavu_ssh_channel_ctx *p = list != nullptr ? list->first : nullptr; p != nullptr; p = p->next) {
            if (p != c) continue;
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Entry for the channel found in the linked list");
            // A channel without a predecessor was the first and one without a successor the last,
            // so the list's ends are moved in those cases; a sole channel leaves both null.
            if (c->prev != nullptr)
                c->prev->next = c->next;
            else
                list->first = c->next;
            if (c->next != nullptr)
                c->next->prev = c->prev;
            else
                list->last = c->prev;
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel removed from brigade successfully");
            break;
        }
    }
    tavu_sftp_free(c);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Free channel context successful");
    *pc = nullptr;
}
