// Channel list and queues.
#include "ssh/tavu_ssh_channel_int.h"

#include <cstring>

#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"

// Keeps the session's linked list of channels and, for each channel, a queue of received messages
// that no operation has picked up yet. Dispatch takes an arriving message: what an operation may
// wait for is copied into the queue, and the rest changes counters or flags, is answered, or is
// dropped. Take_queued later hands a stored message to the operation that awaits it. Received data
// is charged against the local window, and when little is left a WINDOW_ADJUST goes out. That
// message and its pending flag live in the session, so the channels of one session share a single
// adjust at a time.
tavu_ssh_channel_ctx *tavu_ssh_channel_find(tavu_ssh_session_ctx *session, uint32_t localId) {
    if (session == nullptr || session->channels == nullptr) return nullptr;
    for (tavu_ssh_channel_ctx *c = session->channels->first; c != nullptr; c = c->next)
        if (c->local_id == localId) return c;
    return nullptr;
}

// Frees the nodes and their message copies but keeps the queue record, which is empty and usable
// afterwards. A channel without a queue is left alone.
void tavu_ssh_channel_empty_queue(tavu_ssh_channel_ctx *channel) {
    if (channel == nullptr || channel->queue == nullptr) return;
    tavu_ssh_channel_packet *p = channel->queue->first;
    while (p != nullptr) {
        // Read before the node is freed, since p->next is gone afterwards.
        tavu_ssh_channel_packet *next = p->next;
        tavu_sftp_free(p->msg);
        tavu_sftp_free(p);
        p = next;
    }
    channel->queue->first = channel->queue->last = nullptr;
}

// Only detaches the channels, it does not free them. With session null, later window checks do
// nothing, and the CLOSED state makes store refuse further messages.
void tavu_ssh_channel_cleanup(tavu_ssh_session_ctx *session) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Entered to remove packet brigade for the channels");
    if (session->channels != nullptr) {
        tavu_ssh_channel_ctx *c = session->channels->first;
        while (c != nullptr) {
            // Saved first because the links of c are cleared below.
            tavu_ssh_channel_ctx *next = c->next;
            tavu_ssh_channel_empty_queue(c);
            c->state = TAVU_SSH_CHANNEL_CLOSED;
            c->view = nullptr; // the session's packet buffer is no longer this channel's
            c->view_len = 0;
            c->session = nullptr;
            c->next = c->prev = nullptr;
            c = next;
        }
        session->channels->first = session->channels->last = nullptr;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet brigade for the channels removed successfully");
}

namespace {

// Function ids for the error words. Data and extended data pass different ids to the window check,
// so the error word shows which of the two overran it.
const uint32_t kFuncAlloc = 42;
const uint32_t kFuncWindowAdjust = 43;
const uint32_t kFuncEof = 71;
const uint32_t kFuncClose = 45;
const uint32_t kFuncExtended = 72;

// uint32 data length and its bytes after the type and recipient.
bool dataLength(const uint8_t *msg, uint32_t len, uint32_t *n) {
    // Nine bytes are the type (1), the recipient (4) and the length (4). Testing this first keeps
    // len - 9 from wrapping. A 14-byte message may announce at most 5 data bytes; surplus bytes at
    // the end are tolerated.
    if (len < 9) return false;
    *n = tavu_ssh_get_uint32(msg + 5);
    return *n <= len - 9;
}

// Appends a copy of the whole message, type byte included, at the tail, so the queue keeps arrival
// order. Only CHANNEL_DATA is length-checked and charged to the window; the other types pass with
// any length above 0.
int store(tavu_ssh_channel_ctx *c, const uint8_t *msg, uint32_t len, uint8_t type) {
    uint32_t dataLen = 0;
    if (c->queue == nullptr || c->state == TAVU_SSH_CHANNEL_CLOSED || len == 0 ||
        (type == TAVU_SSH_MSG_CHANNEL_DATA && !dataLength(msg, len, &dataLen))) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Invalid channel for storing data");
        tavu_ssh_error_push(kFuncAlloc, TAVU_SSH_ERR_CHAN_INVALID_PARAMS);
        return -1;
    }
    // Only the payload counts: a 1009-byte message carrying 1000 data bytes uses 1000 of the
    // window. An overrun ends here, before anything is queued.
    if (type == TAVU_SSH_MSG_CHANNEL_DATA && tavu_ssh_channel_use_window(c, dataLen, kFuncAlloc) != 0) return -1;
    tavu_ssh_channel_packet *node = nullptr;
    uint8_t *copy = nullptr;
    // The node comes zeroed, so its next is already null as the new tail needs.
    if (tavu_sftp_calloc(&node, 1, sizeof *node) != 0 || tavu_sftp_malloc(&copy, len) != 0) {
        tavu_sftp_free(node);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory alloacation fails");
        tavu_ssh_error_push(kFuncAlloc, TAVU_SSH_ERR_CHAN_MALLOC);
        return -1;
    }
    // The queue owns this copy, so msg need not outlive the call.
    std::memcpy(copy, msg, len);
    node->msg = copy;
    node->len = len;
    node->type = type;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel data stored in linked list");
    if (type == TAVU_SSH_MSG_CHANNEL_DATA) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Valid packet found");
    node->prev = c->queue->last;
    if (c->queue->last != nullptr)
        c->queue->last->next = node;
    else
        c->queue->first = node;
    c->queue->last = node;
    // The result is dropped on purpose of the flow: the message is already queued, so an adjust
    // that fails or stays pending does not turn the store into a failure.
    if (c->session != nullptr) tavu_ssh_channel_check_window(c);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Successfully stored channel data");
    return 0;
}

// uint32 recipient, uint32 data type code, string data: the bytes (stderr
// of the remote side) use up window like data, and are logged and dropped,
// never mixed into the data stream.
int extendedData(tavu_ssh_channel_ctx *c, const uint8_t *msg, uint32_t len) {
    // The reads follow the wire order and stop at the first one that fails, so a truncated message
    // is rejected before the window is touched.
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, msg, len);
    uint8_t type = 0;
    uint32_t recipient = 0, code = 0;
    const uint8_t *data = nullptr;
    uint32_t dataLen = 0;
    if (tavu_ssh_read_byte(&r, &type) != 0 || tavu_ssh_read_uint32(&r, &recipient) != 0 ||
        tavu_ssh_read_uint32(&r, &code) != 0 || tavu_ssh_read_string(&r, &data, &dataLen) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid extended data from server");
        tavu_ssh_error_push(kFuncExtended, TAVU_SSH_ERR_CHAN_INVALID_PARAMS);
        return -1;
    }
    // Charged although the bytes are dropped, because the server has counted them against the same
    // window. Without it the two sides would disagree on what is left.
    if (tavu_ssh_channel_use_window(c, dataLen, kFuncExtended) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Extended data of type %u and length %u dropped", code, dataLen);
    return c->session != nullptr ? tavu_ssh_channel_check_window(c) : 0;
}

// uint32 recipient, string request type, boolean want reply: no request of
// the server is served on a client's channel, so one that wants a reply
// (keepalive@openssh.com and the rest) is refused.
void requestFromServer(tavu_ssh_channel_ctx *c, const uint8_t *msg, uint32_t len) {
    // A malformed request is logged and ignored; it does not make dispatch fail. Anything after
    // the want-reply flag is left unread, since the answer does not depend on it.
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, msg, len);
    uint8_t type = 0;
    uint32_t recipient = 0;
    const uint8_t *name = nullptr;
    uint32_t nameLen = 0;
    int wantReply = 0;
    if (tavu_ssh_read_byte(&r, &type) != 0 || tavu_ssh_read_uint32(&r, &recipient) != 0 ||
        tavu_ssh_read_string(&r, &name, &nameLen) != 0 || tavu_ssh_read_boolean(&r, &wantReply) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid channel request from server");
        return;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel request from server, want reply %d", wantReply);
    if (wantReply == 0 || c->session == nullptr) return;
    uint8_t reply[5];
    tavu_ssh_put_byte(reply, TAVU_SSH_MSG_CHANNEL_FAILURE);
    // A channel message names the receiver's number for the channel, hence remote_id and not
    // local_id.
    tavu_ssh_put_uint32(reply + 1, c->remote_id);
    tavu_ssh_queue_reply(c->session, reply, sizeof reply);
}

// Repairs the neighbours or the queue's ends but neither frees p nor clears its links. For a sole
// node both first and last become null.
void unlink(tavu_ssh_channel_queue *q, tavu_ssh_channel_packet *p) {
    if (p->prev != nullptr)
        p->prev->next = p->next;
    else
        q->first = p->next;
    if (p->next != nullptr)
        p->next->prev = p->prev;
    else
        q->last = p->prev;
}

} // namespace

int tavu_ssh_channel_dispatch(tavu_ssh_channel_ctx *c, const uint8_t *msg, uint32_t len, uint8_t type) {
    int rc = 0;
    switch (type) {
    // These are the answers and the data that operations wait for, so they are kept until
    // take_queued asks for them.
    case TAVU_SSH_MSG_CHANNEL_OPEN_CONFIRMATION:
    case TAVU_SSH_MSG_CHANNEL_OPEN_FAILURE:
    case TAVU_SSH_MSG_CHANNEL_DATA:
    case TAVU_SSH_MSG_CHANNEL_SUCCESS:
    case TAVU_SSH_MSG_CHANNEL_FAILURE:
        rc = store(c, msg, len, type);
        break;
    case TAVU_SSH_MSG_CHANNEL_WINDOW_ADJUST:
        if (len < 9) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Handle window adjust failed");
            tavu_ssh_error_push(kFuncWindowAdjust, TAVU_SSH_ERR_CHAN_INVALID_PARAMS);
            rc = -1;
            break;
        } else {
            // Summed in 64 bits and capped. With 0xFFFFFFF0 left and 0x20 added, a 32-bit sum
            // would wrap to 0x10 and stall writing; here it becomes 0xFFFFFFFF.
            uint64_t window = static_cast<uint64_t>(c->remote_window) + tavu_ssh_get_uint32(msg + 5);
            c->remote_window = window > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(window);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Handle window adjust successful");
        }
        break;
    case TAVU_SSH_MSG_CHANNEL_EOF:
        // The store result is not used: the flag is set either way and rc stays 0. The EOF word is
        // pushed after the store, so it is newer than any word the store left.
        store(c, msg, len, type);
        c->eof_received = 1;
        tavu_ssh_error_push(kFuncEof, TAVU_SSH_ERR_CHAN_EOF_RECEIVED);
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Remote eof handled successfully");
        break;
    case TAVU_SSH_MSG_CHANNEL_CLOSE:
        store(c, msg, len, type);
        // If our close went out earlier, both sides are now done: the queue is dropped, including
        // the message just stored, and the channel is CLOSED. Otherwise the queue stays, so data
        // that arrived before the close can still be taken.
        if (c->close_sent != 0) {
            tavu_ssh_channel_empty_queue(c);
            c->state = TAVU_SSH_CHANNEL_CLOSED;
        }
        c->close_received = 1;
        tavu_ssh_error_push(kFuncClose, TAVU_SSH_ERR_CHAN_CLOSE_RECEIVED);
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Handle remote channel close successful");
        break;
    case TAVU_SSH_MSG_CHANNEL_EXTENDED_DATA:
        rc = extendedData(c, msg, len);
        break;
    case TAVU_SSH_MSG_CHANNEL_REQUEST:
        requestFromServer(c, msg, len);
        break;
    default:
        break; // the rest are ignored
    }
    if (rc != 0) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Handle channel packet fails");
    return rc;
}

// Takes the first match from the front and leaves messages of other types queued in their order. A
// refusal also returns 0, so the caller must look at the message's type byte to tell it from a
// success.
int tavu_ssh_channel_take_queued(tavu_ssh_channel_ctx *c, uint8_t type, uint8_t **out, uint32_t *cap,
                                 uint32_t *len) {
    if (c == nullptr || c->queue == nullptr || c->queue->first == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Invalid data");
        return -1;
    }
    tavu_ssh_channel_packet *p = c->queue->first;
    for (; p != nullptr; p = p->next) {
        if (p->type == type) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Expected packet found");
            break;
        }
        // Without this match a refused open would look as if no answer had arrived.
        if (type == TAVU_SSH_MSG_CHANNEL_OPEN_CONFIRMATION && p->type == TAVU_SSH_MSG_CHANNEL_OPEN_FAILURE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Channel open failure received");
            break;
        }
        if (type == TAVU_SSH_MSG_CHANNEL_SUCCESS && p->type == TAVU_SSH_MSG_CHANNEL_FAILURE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Request failure received");
            break;
        }
    }
    if (p == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet not found");
        return -1;
    }
    if (*cap < p->len) {
        // The node's copy becomes the caller's buffer.
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Buffer size is less than data size");
        // *out must come from the same allocator, and pointers into the old buffer are dead after
        // this. With *cap 256 and a 1000-byte message, the caller ends up with the node's buffer
        // and *cap 1000.
        tavu_sftp_free(*out);
        *out = p->msg;
        *cap = p->len;
        // Keeps the free below from releasing the buffer the caller now owns.
        p->msg = nullptr;
    } else {
        std::memcpy(*out, p->msg, p->len);
    }
    *len = p->len;
    unlink(c->queue, p);
    tavu_sftp_free(p->msg);
    tavu_sftp_free(p);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet obtained successfully");
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet contents obtained successfully");
    return 0;
}

// Both limits are tested before the subtraction, so the unsigned counter cannot wrap, and a
// refusal changes nothing. With 1000 bytes left, 1000 is accepted and leaves 0, while 1001 is
// refused.
int tavu_ssh_channel_use_window(tavu_ssh_channel_ctx *c, uint32_t n, uint32_t funcId) {
    if (n > c->local_max_packet || n > c->local_window_remaining) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Server data of %u bytes beyond the window %u or packet size %u", n,
                     c->local_window_remaining, c->local_max_packet);
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CHAN_INVALID_PARAMS);
        return -1;
    }
    c->local_window_remaining -= n;
    return 0;
}

// Due when fewer than 20 full packets fit: for a maximum packet of 32768 that is below 655360
// bytes. It is held back while another adjust of the session is pending and once either side has
// sent its close.
bool tavu_ssh_channel_window_adjust_due(const tavu_ssh_channel_ctx *c) {
    const tavu_ssh_session_ctx *s = c->session;
    return s != nullptr && c->local_window_remaining < 20 * static_cast<uint64_t>(c->local_max_packet) &&
           s->window_adjust_pending == 0 && c->close_sent == 0 && c->close_received == 0;
}

// A 0 does not prove that an adjust was sent; it also means none was due.
int tavu_ssh_channel_check_window(tavu_ssh_channel_ctx *c) {
    if (tavu_ssh_channel_window_adjust_due(c)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Send window adjust is called");
        return tavu_ssh_channel_send_window_adjust(c);
    }
    return 0;
}

// Builds the message only when none is pending; otherwise it sends the stored bytes again. The
// pending one may belong to another channel, and then this call finishes that one and leaves c's
// window as it was.
int tavu_ssh_channel_send_window_adjust(tavu_ssh_channel_ctx *c) {
    tavu_ssh_session_ctx *s = c->session;
    if (s == nullptr) return -1;
    if (s->window_adjust_pending == 0) {
        // A message built by the caller must go first.
        if (s->nb_state == TAVU_SSH_NB_PENDING) return 0;
        uint8_t *m = s->window_adjust_msg;
        tavu_ssh_put_byte(m, TAVU_SSH_MSG_CHANNEL_WINDOW_ADJUST);
        tavu_ssh_put_uint32(m + 1, c->remote_id);
        // Grants what brings the window back to full size: with a size of 1000000 and 400000 left,
        // the server gets 600000 more.
        tavu_ssh_put_uint32(m + 5, c->local_window_size - c->local_window_remaining);
        // Set before the write, so that after a failed or pending write the next call resends this
        // message instead of building a new one.
        s->window_adjust_pending = 1;
        s->window_adjust_channel = c;
    }
    tavu_ssh_channel_ctx *owner = s->window_adjust_channel;
    int rc = tavu_ssh_packet_write(s, s->window_adjust_msg, TAVU_SSH_WINDOW_ADJUST_SIZE);
    if (rc != 0) {
        if (rc == static_cast<int>(TAVU_SSH_ERR_NONBLOCK_WRITE) || rc == static_cast<int>(TAVU_SSH_ERR_TIMEOUT_WRITE))
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Write pending for window adjust message");
        return -1;
    }
    s->window_adjust_pending = 0;
    s->window_adjust_channel = nullptr;
    // Credits the channel the message was built for, which need not be c when an earlier adjust
    // was resumed.
    if (owner != nullptr) owner->local_window_remaining = owner->local_window_size;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Window adjust message sent successfully");
    return 0;
}
