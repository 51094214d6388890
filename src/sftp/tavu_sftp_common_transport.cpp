// Request transport of the SFTP client.
#include "sftp/tavu_sftp_common_transport.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

const uint32_t kFunc = TAVU_SFTP_FUNC_TRANSPORT;
// Type byte and request id.
const uint32_t kHeader = 5;
// Largest reply kept (the limit of the growable buffers).
const uint32_t kMaxReply = 1u << 20;

const void *ctxId(const tavu_sftp_ctx *ctx) { return static_cast<const void *>(ctx); }

// True when the session's time-out is an actual limit and not one of the two mode values. Without
// a session the value 0 is tested.
bool timedMode(const tavu_sftp_ctx *ctx) {
    uint32_t t = ctx->session != nullptr ? ctx->session->response_timeout : 0;
    return t != TAVU_SSH_MODE_BLOCKING && t != TAVU_SSH_MODE_NON_BLOCKING;
}

// What a failed channel call means for the command (kind 1 read, 2 write).
int ioFailure(tavu_sftp_ctx *ctx, uint32_t kind, bool stopped) {
    // An error word holds the function in its upper 16 bits and the code in the lower 16, so
    // 0x00030007 is code 7 from function 3. The word is popped for inspection, and each branch
    // below decides whether it goes back on the stack.
    uint32_t word = tavu_ssh_error_pop();
    uint32_t code = word & 0xFFFFu;
    bool timeout = code == TAVU_SSH_ERR_TIMEOUT_WRITE || code == TAVU_SSH_ERR_TIMEOUT_READ;
    if (kind == TAVU_SFTP_PENDING_WRITE && timeout && timedMode(ctx)) {
        // The send already waited the whole response time-out. Calling again
        // without limit could hold the caller (and its locks) forever, and a
        // request cut in the middle cannot be taken back: the command ends
        // and the channel is given up (the failure rule sees the pending
        // write).
        tavu_ssh_error_push(word >> 16, code);
        ctx->pending_kind = TAVU_SFTP_PENDING_WRITE;
        // Pushed last so that the newest code is the command time-out, with the channel's own
        // error beneath it.
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_COMMAND_TIMEOUT);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Command timedout");
        return -1;
    }
    // The call can be repeated. A read time-out raised inside a write gets here only without a
    // timed limit, because the timed case has returned above. The channel's code goes back on the
    // stack, where tavu_sftp_is_pending_code finds it; for a stopped command the stopped-pending
    // code lies on top and is recognised as well.
    if ((code >= TAVU_SSH_ERR_NONBLOCK_WRITE && code <= TAVU_SSH_ERR_NONBLOCK_READ) ||
        (code == TAVU_SSH_ERR_TIMEOUT_READ && kind == TAVU_SFTP_PENDING_WRITE)) {
        tavu_ssh_error_push(word >> 16, code);
        ctx->pending_kind = kind;
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Pending error");
        if (stopped) tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STOPPED_PENDING);
        return -1;
    }
    if (code == TAVU_SSH_ERR_TIMEOUT_READ) {
        // The part of a reply read so far stays in the reply length and
        // bytes read: the next read continues the same reply, so the
        // stream's framing is never lost.
        ctx->pending_kind = TAVU_SFTP_PENDING_NONE;
        // Replaces the popped channel error instead of joining it, so the raw read time-out does
        // not stay on the stack from this call.
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_COMMAND_TIMEOUT);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Command timedout");
        return -1;
    }
    // A zero word means the stack was empty, so there is nothing to restore.
    if (word != 0) tavu_ssh_error_push(word >> 16, code);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connection failure error");
    // These codes say the connection itself is gone, so nothing is added to them. For other codes,
    // a pending kind left by an earlier attempt on a session still in progress puts the pending
    // code on top, and the caller will see the command as repeatable.
    if ((code >= TAVU_SSH_ERR_SOCK_CLOSED && code <= TAVU_SSH_ERR_SOCK_UNKNOWN) ||
        (code >= TAVU_SSH_ERR_COMPRESS && code <= TAVU_SSH_ERR_REKEY) || code == TAVU_SSH_ERR_SESSION_DISCONNECTED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Session disconnected");
    } else if (ctx->pending_kind != TAVU_SFTP_PENDING_NONE && ctx->session != nullptr && ctx->session->major != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Pending error");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_PENDING);
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "ssh error");
    return -1;
}

// Pushes the error itself, so a caller that gets true just returns -1.
bool noChannel(tavu_sftp_ctx *ctx) {
    if (ctx->channel != nullptr) return false;
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_ESTABLISHED);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Connection not established");
    return true;
}

// Index of the outstanding request with this id (not one still to be
// resent), or -1.
int findOutstanding(const tavu_sftp_ctx *ctx, uint32_t id) {
    // An entry marked for resending keeps the id of a request that has been answered. Skipping it
    // stops a second reply with that id from being stored as new data. The shift needs indexes
    // below 32.
    for (uint32_t i = 0; i < ctx->outstanding_count; i++)
        if (ctx->outstanding_ids[i] == id && (ctx->resend_mask & (1u << i)) == 0) return static_cast<int>(i);
    return -1;
}

// Commands with a single request do not use the table, so their reply is matched by the newest id.
// Transfers have several requests in flight and need the table too.
bool idAwaited(const tavu_sftp_ctx *ctx, uint32_t id) { return id == ctx->request_id || findOutstanding(ctx, id) >= 0; }

// Closes the gap at i while keeping the order, and shifts the resend bits along with their
// entries. Removing index 1 from mask 1101 (binary) keeps the low part 1, moves the high part 11
// down to 110, and gives 111. The index i must be below the count.
void removeOutstanding(tavu_sftp_ctx *ctx, uint32_t i) {
    uint32_t n = ctx->outstanding_count;
    uint32_t low = ctx->resend_mask & ((1u << i) - 1);
    uint32_t high = (ctx->resend_mask >> (i + 1)) << i;
    ctx->resend_mask = low | high;
    for (uint32_t j = i; j + 1 < n; j++) {
        ctx->outstanding_ids[j] = ctx->outstanding_ids[j + 1];
        ctx->outstanding_offsets[j] = ctx->outstanding_offsets[j + 1];
        ctx->outstanding_lengths[j] = ctx->outstanding_lengths[j + 1];
    }
    // The last slot is now a duplicate of its neighbour or the removed entry itself, so it is
    // cleared.
    ctx->outstanding_ids[n - 1] = 0;
    ctx->outstanding_offsets[n - 1] = 0;
    ctx->outstanding_lengths[n - 1] = 0;
    ctx->outstanding_count = n - 1;
}

// Takes the next request id as it fills the slot, which leaves ctx->request_id equal to the id the
// builder must write. There is no bounds check here: callers test the count against
// TAVU_SFTP_MAX_OUTSTANDING first.
uint32_t appendOutstanding(tavu_sftp_ctx *ctx, uint64_t offset, uint32_t length) {
    uint32_t i = ctx->outstanding_count++;
    ctx->outstanding_ids[i] = ++ctx->request_id;
    ctx->outstanding_offsets[i] = offset;
    ctx->outstanding_lengths[i] = length;
    return i;
}

// Builds a request with the next request id (INIT keeps it) unless a cut
// write of the same request is pending, then writes it.
template <class Build> int sendRequest(tavu_sftp_ctx *ctx, bool newId, const char *text, int level, Build build) {
    // While a write is pending, the buffer holds a request the server may have received in part.
    // Building again would change its bytes and use up another id, so the call goes straight to
    // the write.
    if (ctx->pending_kind != TAVU_SFTP_PENDING_WRITE) {
        std::memset(ctx->send_buffer, 0, sizeof ctx->send_buffer);
        if (newId) ctx->request_id++;
        if (text != nullptr) TAVU_SSH_LOG(level, "%s", text);
        uint32_t total = 0;
        // A build that does not fit ends here with its error pushed and nothing sent, although the
        // new id is already used.
        if (build(ctx->send_buffer, &total, ctx->request_id) != 0) return -1;
        ctx->send_length = total;
    }
    return tavu_sftp_write_packet(ctx);
}

// In the two content states local_file points to the caller's memory, not to an open file, so the
// pointer is merely dropped. Setting it to null also keeps a repeated call from closing the file
// twice.
void closeLocalFile(tavu_sftp_ctx *ctx) {
    if (ctx->state != TAVU_SFTP_STATE_PUT_CONTENT && ctx->state != TAVU_SFTP_STATE_GET_CONTENT &&
        ctx->local_file != nullptr) {
        if (tavu_sftp_fclose(static_cast<TAVU_FILE *>(ctx->local_file)) != 0)
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed");
    }
    ctx->local_file = nullptr;
}

// Stores the n bytes of a DATA reply for the request at offset.
int storeData(tavu_sftp_ctx *ctx, uint64_t offset, const uint8_t *data, uint32_t n) {
    // The size in the attributes is the fixed end of the download. Data reaching past it means the
    // remote file is not the one that was measured, and for a content download it could also
    // overrun the caller's buffer.
    uint64_t size = tavu_sftp_attrs_size(&ctx->attrs);
    if (offset + n > size) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Remote file is tampered");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_REMOTE_TAMPERED);
        return -1;
    }
    ctx->transfer_progress += n;
    if (n == 0) return 0;
    if (ctx->state == TAVU_SFTP_STATE_GET_CONTENT) {
        // The size was checked against the caller's buffer before OPEN.
        std::memcpy(static_cast<uint8_t *>(ctx->local_file) + offset, data, n);
        // Counts up the bytes stored; in an upload from memory the same field counts down the
        // bytes left.
        ctx->content_count += n;
        return 0;
    }
    auto *f = static_cast<TAVU_FILE *>(ctx->local_file);
    // Replies may arrive in another order than their requests, so the file is moved only when it
    // does not already stand at this offset. At position 100, data for offset 100 is written
    // directly and data for offset 200 seeks first. The 64-bit offset is passed as a low and a
    // high half.
    if (ctx->local_position != offset &&
        tavu_sftp_fseek64(f, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), TAVU_SEEK_SET) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File write failed, fwrite return %d bytes, actual data is %d bytes, errno %d",
                     0, static_cast<int32_t>(n), tavu_sftp_get_errno());
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_WRITE);
        return -1;
    }
    size_t w = tavu_sftp_fwrite(data, n, f);
    // Advanced by what was really written, even on a short write, so the recorded position matches
    // the file.
    ctx->local_position = offset + w;
    if (w != n) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File write failed, fwrite return %d bytes, actual data is %d bytes, errno %d",
                     static_cast<int32_t>(w), static_cast<int32_t>(n), tavu_sftp_get_errno());
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_WRITE);
        return -1;
    }
    return 0;
}

// The next chunk of an upload into dest (at most `most` bytes): its size,
// 0 when the source is used up, -1 with 14047.
int nextChunk(tavu_sftp_ctx *ctx, uint8_t *dest, uint32_t most) {
    // Here local_file is the caller's buffer and content_count the bytes still to send. With
    // 70,000 bytes and a limit of 32,768 the chunks are 32,768, 32,768 and 4,464, then 0.
    if (ctx->state == TAVU_SFTP_STATE_PUT_CONTENT) {
        uint32_t n = ctx->content_count < most ? ctx->content_count : most;
        // Never resumed: the file offset is the offset in the buffer.
        if (n != 0) std::memcpy(dest, static_cast<const uint8_t *>(ctx->local_file) + ctx->file_offset, n);
        ctx->content_count -= n;
        ctx->transfer_progress += n;
        return static_cast<int>(n);
    }
    uint64_t size = tavu_sftp_attrs_size(&ctx->attrs);
    size_t n = tavu_sftp_fread(dest, most, static_cast<TAVU_FILE *>(ctx->local_file));
    ctx->transfer_progress += n;
    // The size in the attributes is what the upload promised. More bytes than that mean the file
    // grew, and an end of file before it means the file shrank. A read that is merely short is
    // accepted as a smaller chunk.
    if (ctx->transfer_progress > size || (n == 0 && ctx->transfer_progress < size)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Local file changed while it was read");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_READ);
        return -1;
    }
    return static_cast<int>(n);
}

} // namespace

// Peeks at the error stack by popping and pushing back. An empty stack gives 0, and nothing is
// pushed then.
uint32_t tavu_sftp_newest_code(void) {
    uint32_t w = tavu_ssh_error_pop();
    if (w != 0) tavu_ssh_error_push(w >> 16, w & 0xFFFFu);
    return w & 0xFFFFu;
}

// Follows the 0 for yes, -1 for no convention, so a caller looking for a final failure compares
// with != 0.
int tavu_sftp_is_pending_code(uint32_t code) {
    bool pending = (code >= TAVU_SSH_ERR_NONBLOCK_WRITE && code <= TAVU_SSH_ERR_TIMEOUT_READ) ||
                   code == TAVU_SFTP_ERR_PENDING || code == TAVU_SFTP_ERR_STOPPED_PENDING;
    return pending ? 0 : -1;
}

// A 32-bit sum smaller than its operand has wrapped, which is the carry. Adding 0x20 to a low half
// of 0xFFFFFFF0 gives 0x10, so the high half goes up by one.
void tavu_sftp_u64_add(uint32_t *low, uint32_t *high, uint32_t value) {
    uint32_t sum = *low + value;
    if (sum < *low) {
        (*high)++;
        if (*high == 0) TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "High is reset to zero");
    }
    *low = sum;
}

// Tells less-than apart from everything else: -1 when a is below b, and 0 both when they are equal
// and when a is greater. The low halves matter only if the high halves agree.
int tavu_sftp_u64_compare(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh) {
    if (aHigh != bHigh) return aHigh < bHigh ? -1 : 0;
    return aLow < bLow ? -1 : 0;
}

int tavu_sftp_u64_equal(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh) {
    return aLow == bLow && aHigh == bHigh ? 0 : -1;
}

// Widened before the shift, since shifting a 32-bit value by 32 is undefined. A high half of 1
// with a low half of 0 is 4,294,967,296 bytes.
uint64_t tavu_sftp_attrs_size(const tavu_sftp_attrs *attrs) {
    return (static_cast<uint64_t>(attrs->size_high) << 32) | attrs->size_low;
}

// Returns 0 when the running command is to stop and -1 otherwise. The flag is read even if the
// lock could not be taken, and the unlock is made only if it was.
int tavu_sftp_is_stopped(tavu_sftp_ctx *ctx) {
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_ERROR, TAVU_SFTP_LOCK_OP_READ, __FILE__, __LINE__);
    uint32_t flag = ctx->stop_flag;
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_ERROR, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
    if (flag == 0) return -1;
    // A stop counts only while a command is running. One found in an idle context is cleared, so
    // that it does not end the next command.
    if (ctx->state > TAVU_SFTP_STATE_IDLE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]: Sftp command is stopped successfully", ctxId(ctx));
        return 0;
    }
    tavu_sftp_clear_stop_flag(ctx);
    return -1;
}

namespace {

// Writes the current message, or the rest of one that was cut, and applies a stop request at
// points where the packet stream stays whole. The result can be -1 although every byte went out,
// because a stopped command reports that after the write.
int writePacket(tavu_sftp_ctx *ctx) {
    if (noChannel(ctx)) return -1;
    bool stopped = tavu_sftp_is_stopped(ctx) == 0;
    const uint8_t *msg = ctx->send_message != nullptr ? ctx->send_message : ctx->send_buffer;
    if (ctx->pending_kind != TAVU_SFTP_PENDING_WRITE) {
        // The log reads send_buffer; messages built elsewhere are made only
        // while it is off.
        if (ctx->packet_log_on != 0 && msg == ctx->send_buffer) tavu_sftp_describe_request(ctx);
        // Byte 4 is the packet type, right behind the length field. A stop keeps a new request
        // from going out, except CLOSE, which releases the server's handle. A cut write skips this
        // test, as the server is waiting for the rest of that packet.
        if (stopped && msg[4] != TAVU_SSH_FXP_CLOSE) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STOPPED);
            return -1;
        }
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Write channel data");
    // A failure leaves the message and send_length as they are, since a repeated call must present
    // the same bytes to the channel.
    if (tavu_ssh_channel_write(ctx->channel, msg, ctx->send_length) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Handle error during channel write");
        return ioFailure(ctx, TAVU_SFTP_PENDING_WRITE, stopped);
    }
    // Cleared only once the whole message is written; until then sendRequest must not build
    // another.
    ctx->pending_kind = TAVU_SFTP_PENDING_NONE;
    tavu_sftp_add_bytes_sent(ctx, ctx->send_length);
    if (stopped) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STOPPED);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel write is successful");
    return 0;
}

} // namespace

int tavu_sftp_write_packet(tavu_sftp_ctx *ctx) {
    int rc = writePacket(ctx);
    // A message outside send_buffer is kept only while its write waits to
    // be repeated: the room it lies in belongs to the next packet after.
    if (ctx->pending_kind != TAVU_SFTP_PENDING_WRITE) ctx->send_message = nullptr;
    return rc;
}

// Delivers the next awaited reply, without its length field, and can be left and re-entered at any
// byte. The progress lives in the context: length_bytes, reply_length and bytes_read. The buffer
// may be replaced by a larger one, so buf and cap are updated in place.
int tavu_sftp_read_packet(tavu_sftp_ctx *ctx, uint8_t **buf, uint32_t *cap, uint32_t *len) {
    bool stopped = tavu_sftp_is_stopped(ctx) == 0;
    // A handle the server is creating is still read, so that it can be
    // closed.
    if (stopped && ctx->minor_state != 35 && ctx->dir_state != 37) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STOPPED);
        return -1;
    }
    if (noChannel(ctx)) return -1;
    for (;;) {
        // Zero means the length field is not complete yet. A nonzero value on entry belongs to a
        // reply whose payload was interrupted, and reading resumes there.
        if (ctx->reply_length == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Read channel data for length");
            // The four bytes may arrive in pieces. During this loop bytes_read counts bytes of the
            // length field; after the reset below it counts payload.
            while (ctx->bytes_read < 4) {
                int r = tavu_ssh_channel_read(ctx->channel, ctx->length_bytes + ctx->bytes_read, 4 - ctx->bytes_read);
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG,
                             "Read channel data for the length of the packet with return value %d and offset %u", r,
                             ctx->bytes_read);
                if (r <= 0) return ioFailure(ctx, TAVU_SFTP_PENDING_READ, stopped);
                ctx->bytes_read += static_cast<uint32_t>(r);
            }
            ctx->reply_length = tavu_ssh_get_uint32(ctx->length_bytes);
            ctx->bytes_read = 0;
            if (ctx->reply_length == 0) continue; // an empty reply answers nothing
            ctx->discard_reply = 0;
            // The buffer grows on demand up to 1,048,576 bytes. A longer reply, or one for which
            // the growth fails, is read and thrown away instead.
            if (ctx->reply_length > *cap) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Realloc buffer");
                if (ctx->reply_length > kMaxReply || tavu_ssh_grow_buffer(buf, cap, ctx->reply_length) != 0) {
                    // Read past it all the same, so that the next reply is
                    // found where it starts.
                    ctx->discard_reply = 1;
                }
            }
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Read channel to obtain payload");
        while (ctx->bytes_read < ctx->reply_length) {
            uint32_t want = ctx->reply_length - ctx->bytes_read;
            uint8_t *dest = *buf + ctx->bytes_read;
            // Each discarded piece overwrites the start of the buffer and is at most its capacity.
            // A reply of 2,000,000 bytes passes through a 34,000-byte buffer in pieces no larger
            // than that.
            if (ctx->discard_reply != 0) {
                dest = *buf;
                if (want > *cap) want = *cap;
            }
            int r = tavu_ssh_channel_read(ctx->channel, dest, want);
            if (r < 0) return ioFailure(ctx, TAVU_SFTP_PENDING_READ, stopped);
            ctx->bytes_read += static_cast<uint32_t>(r);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel data for payload read");
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Channel data read successfully");
        uint32_t n = ctx->reply_length;
        // The oversized reply has been consumed in full, so the counters are reset and the next
        // call starts at a length field. Its request id was overwritten on the way, so the reply
        // cannot be matched and the read fails.
        if (ctx->discard_reply != 0) {
            ctx->discard_reply = 0;
            ctx->reply_length = 0;
            ctx->bytes_read = 0;
            ctx->pending_kind = TAVU_SFTP_PENDING_NONE;
            tavu_sftp_add_bytes_received(ctx, n);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Reply of %u bytes is longer than supported", n);
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
            return -1;
        }
        // A VERSION reply carries the version number where others carry the request id, so during
        // the handshake the id test is bypassed.
        bool version = ctx->state == TAVU_SFTP_STATE_CONNECTING && ctx->minor_state == 5;
        // The id follows the type byte. A reply shorter than five bytes has none; the 0 used for
        // it cannot match because the length is tested again below.
        uint32_t id = n >= kHeader ? tavu_ssh_get_uint32(*buf + 1) : 0;
        if (version || (n >= kHeader && idAwaited(ctx, id))) {
            ctx->reply_id = id;
            break;
        }
        // A reply nobody waits for, such as one to a READ that was dropped, is counted as received
        // and skipped, and the loop goes on to the next one.
        tavu_sftp_add_bytes_received(ctx, n);
        ctx->reply_length = 0;
        ctx->bytes_read = 0;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Request ID doesn't match proceed with further read");
    }
    *len = ctx->reply_length;
    // Reset before returning, so the next call begins with a new length field.
    ctx->reply_length = 0;
    ctx->bytes_read = 0;
    tavu_sftp_add_bytes_received(ctx, *len);
    ctx->pending_kind = TAVU_SFTP_PENDING_NONE;
    if (ctx->packet_log_on != 0) tavu_sftp_describe_reply(*buf, ctx, *len);
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "sftp packet read successful");
    return 0;
}

// The receive buffer can move when it grows, so pointers into it must be taken after this call, as
// the transfer functions below do.
int tavu_sftp_read_reply(tavu_sftp_ctx *ctx, uint32_t *len) {
    return tavu_sftp_read_packet(ctx, &ctx->recv_buffer, &ctx->recv_capacity, len);
}

// INIT has no request id, so the counter is left alone and the builder's id argument is ignored.
// The log line is written for the first attempt and not for repeats of a cut write.
int tavu_sftp_send_init(tavu_sftp_ctx *ctx) {
    if (ctx->pending_kind != TAVU_SFTP_PENDING_WRITE)
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]SFTP Version negotiation. CLIENT version sent is : %d",
                     ctxId(ctx), static_cast<int32_t>(TAVU_SFTP_PROTOCOL_VERSION));
    return sendRequest(ctx, false, nullptr, 0,
                       [](uint8_t *b, uint32_t *t, uint32_t) { return tavu_sftp_build_init(b, t); });
}

// The path is read only when the request is built, which lets tavu_sftp_resolve_path pass null to
// finish a cut write.
int tavu_sftp_send_realpath(tavu_sftp_ctx *ctx, const char *path) {
    return sendRequest(ctx, true, nullptr, 0, [path](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_realpath(b, t, id, path);
    });
}

int tavu_sftp_send_stat(tavu_sftp_ctx *ctx, uint32_t type) {
    const char *path = ctx->canonical_path;
    return sendRequest(ctx, true, nullptr, 0, [path, type](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_stat(b, t, id, path, type);
    });
}

// The open mode follows from the command's state. A new upload uses write, create and truncate
// (0x02 + 0x08 + 0x10 = 0x1A), and states not listed open for reading. The permissions stay 0 for
// downloads and content uploads, which sends no attributes at all.
int tavu_sftp_send_open(tavu_sftp_ctx *ctx) {
    uint32_t pflags = TAVU_SSH_FXF_READ;
    uint32_t perms = 0;
    switch (ctx->state) {
    case TAVU_SFTP_STATE_PUT_FILE:
        // Resuming uses write and append (0x06) without create or truncate, so the bytes already
        // on the server are kept and a missing file is not created.
        pflags = ctx->resume_flag != 0 ? (TAVU_SSH_FXF_WRITE | TAVU_SSH_FXF_APPEND)
                                       : (TAVU_SSH_FXF_WRITE | TAVU_SSH_FXF_CREAT | TAVU_SSH_FXF_TRUNC);
        perms = ctx->attrs.permissions;
        break;
    case TAVU_SFTP_STATE_MULTI_PUT:
        pflags = TAVU_SSH_FXF_WRITE | TAVU_SSH_FXF_CREAT | TAVU_SSH_FXF_TRUNC;
        perms = ctx->attrs.permissions;
        break;
    case TAVU_SFTP_STATE_PUT_CONTENT:
        pflags = TAVU_SSH_FXF_WRITE | TAVU_SSH_FXF_CREAT | TAVU_SSH_FXF_TRUNC;
        break;
    default:
        break;
    }
    const char *path = ctx->canonical_path;
    return sendRequest(ctx, true, nullptr, 0, [path, pflags, perms](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_open(b, t, id, path, pflags, perms);
    });
}

// Ends both sides of a transfer: CLOSE goes to the server and the local file is released.
int tavu_sftp_close_file_handle(tavu_sftp_ctx *ctx) {
    const uint8_t *h = ctx->file_handle;
    uint32_t hl = ctx->file_handle_len;
    int rc = sendRequest(ctx, true, nullptr, 0, [h, hl](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_close(b, t, id, h, hl);
    });
    // While the write is merely pending the local file stays as it is, because the call will be
    // repeated. It is closed once the request is out or has failed for good, which includes a
    // stopped command.
    if (rc == 0 || tavu_sftp_is_pending_code(tavu_sftp_newest_code()) != 0) closeLocalFile(ctx);
    return rc;
}

int tavu_sftp_close_dir_handle(tavu_sftp_ctx *ctx) {
    const uint8_t *h = ctx->dir_handle;
    uint32_t hl = ctx->dir_handle_len;
    return sendRequest(ctx, true, nullptr, 0, [ctx, h, hl](uint8_t *b, uint32_t *t, uint32_t id) {
        // The length is cleared when the CLOSE is built, marking the handle as given up even if
        // the write is then cut. The packet still gets the right length from hl, taken beforehand,
        // and a repeated call does not build again.
        ctx->dir_handle_len = 0;
        return tavu_sftp_build_close(b, t, id, h, hl);
    });
}

int tavu_sftp_send_opendir(tavu_sftp_ctx *ctx, const char *path) {
    return sendRequest(ctx, true, "creating directory open packet", TAVU_SSH_LOG_INFO,
                       [path](uint8_t *b, uint32_t *t, uint32_t id) {
                           return tavu_sftp_build_opendir(b, t, id, path,
                                                          static_cast<uint32_t>(tavu_sftp_strlen(path)));
                       });
}

int tavu_sftp_send_readdir(tavu_sftp_ctx *ctx) {
    const uint8_t *h = ctx->dir_handle;
    uint32_t hl = ctx->dir_handle_len;
    return sendRequest(ctx, true, "creating directory read packet", TAVU_SSH_LOG_INFO,
                       [h, hl](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_readdir(b, t, id, h, hl); });
}

// Selects RMDIR for the directory delete state and REMOVE for any other kind.
int tavu_sftp_send_remove(tavu_sftp_ctx *ctx, const char *path, uint32_t kind) {
    bool dir = kind == TAVU_SFTP_STATE_DELETE_DIR;
    return sendRequest(ctx, true, dir ? "creating directory delete packet" : "creating file delete packet",
                       dir ? TAVU_SSH_LOG_DEBUG : TAVU_SSH_LOG_INFO, [path, dir](uint8_t *b, uint32_t *t, uint32_t id) {
                           return dir ? tavu_sftp_build_rmdir(b, t, id, path) : tavu_sftp_build_remove(b, t, id, path);
                       });
}

int tavu_sftp_send_mkdir(tavu_sftp_ctx *ctx, const char *path) {
    return sendRequest(ctx, true, "creating make directory packet", TAVU_SSH_LOG_DEBUG,
                       [path](uint8_t *b, uint32_t *t, uint32_t id) {
                           return tavu_sftp_build_mkdir(b, t, id, path, static_cast<uint32_t>(tavu_sftp_strlen(path)));
                       });
}

int tavu_sftp_send_rename(tavu_sftp_ctx *ctx, const char *oldPath, const char *newPath) {
    return sendRequest(ctx, true, "creating rename packet", TAVU_SSH_LOG_DEBUG,
                       [oldPath, newPath](uint8_t *b, uint32_t *t, uint32_t id) {
                           return tavu_sftp_build_rename(b, t, id, oldPath, newPath);
                       });
}

int tavu_sftp_send_setstat(tavu_sftp_ctx *ctx, const char *path, uint32_t permissions) {
    return sendRequest(ctx, true, "creating set stat packet", TAVU_SSH_LOG_DEBUG,
                       [path, permissions](uint8_t *b, uint32_t *t, uint32_t id) {
                           return tavu_sftp_build_setstat(b, t, id, path, static_cast<uint32_t>(tavu_sftp_strlen(path)),
                                                          permissions);
                       });
}

// Forgets the requests but cannot recall them. Their replies may still arrive; once request_id has
// moved on, tavu_sftp_read_packet skips them by id.
void tavu_sftp_drop_outstanding(tavu_sftp_ctx *ctx) {
    ctx->outstanding_count = 0;
    ctx->resend_mask = 0;
    std::memset(ctx->outstanding_ids, 0, sizeof ctx->outstanding_ids);
    std::memset(ctx->outstanding_offsets, 0, sizeof ctx->outstanding_offsets);
    std::memset(ctx->outstanding_lengths, 0, sizeof ctx->outstanding_lengths);
}

void tavu_sftp_push_transfer_status(uint32_t code) {
    // Codes 0 to 7 have errors of their own; anything above, such as 10, is reported as a general
    // failure.
    if (code <= TAVU_SSH_FX_CONNECTION_LOST)
        tavu_sftp_push_status_error(code);
    else
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_FAILURE);
}

// Finds the offset below which no gap remains, although replies may come out of order. With
// file_offset at 98,304 and requests open at 32,768 and 65,536 the result is 32,768. Entries
// waiting to be resent count as open too.
uint64_t tavu_sftp_download_contiguous(const tavu_sftp_ctx *ctx) {
    uint64_t low = ctx->file_offset;
    for (uint32_t i = 0; i < ctx->outstanding_count; i++)
        if (ctx->outstanding_offsets[i] < low) low = ctx->outstanding_offsets[i];
    uint64_t size = tavu_sftp_attrs_size(&ctx->attrs);
    // file_offset moves in full READ sizes and can pass the end of the file, so the result is
    // capped at the size.
    return low < size ? low : size;
}

namespace {

// With the fast paths READs go out a few at a time, all in one channel
// message: one SSH packet, one send and one wake-up of the server for
// kReadBatch requests instead of one each, with at least 12 - kReadBatch
// still in flight meanwhile. The packet log describes each request it
// sends, so with the log on they go one by one.
constexpr uint32_t kReadBatch = 4;
static_assert(TAVU_SFTP_MAX_OUTSTANDING * (TAVU_SFTP_HANDLE_SIZE + 25u) <= TAVU_SFTP_SEND_BUFFER_SIZE,
              "a full round of READs fits the send buffer");

} // namespace

// Tops up the READs in flight. Table entries and file_offset are updated before each write, so if
// one is cut, the repeated call finishes that message first and carries on behind it without
// asking twice.
int tavu_sftp_send_reads(tavu_sftp_ctx *ctx) {
    if (ctx->pending_kind == TAVU_SFTP_PENDING_WRITE && tavu_sftp_write_packet(ctx) != 0) return -1;
    const bool batch = tavu_ssh_fast_paths() && ctx->packet_log_on == 0;
    const uint64_t size = tavu_sftp_attrs_size(&ctx->attrs);
    // An empty table asks for one READ even at the end of the file. An empty file thus still gets
    // a request, whose reply completes the download.
    const bool more = ctx->file_offset < size || ctx->outstanding_count == 0;
    const uint32_t room = TAVU_SFTP_MAX_OUTSTANDING - ctx->outstanding_count;
    // Waits until a whole batch fits: with 12 slots, 10 in flight leave room for 2 and nothing is
    // sent, while 8 leave room for 4. Waiting resends or an empty table override this, since
    // holding them back could stall the transfer.
    if (batch && ctx->resend_mask == 0 && (!more || (room < kReadBatch && ctx->outstanding_count != 0))) return 0;
    const uint8_t *h = ctx->file_handle;
    const uint32_t hl = ctx->file_handle_len;
    uint32_t used = 0;
    // Builds a READ after those gathered; one by one, each is written at once.
    auto send = [&](uint32_t id, uint64_t offset, uint32_t length) {
        uint32_t total = 0;
        if (tavu_sftp_build_read(ctx->send_buffer + used, &total, id, h, hl, offset, length) != 0) return false;
        used += total;
        // In a batch the request stays in the buffer and the next one is built behind it.
        // Otherwise it is written now and used returns to 0, so each request starts at the front.
        if (batch) return true;
        ctx->send_length = used;
        used = 0;
        return tavu_sftp_write_packet(ctx) == 0;
    };
    // The rest of a short DATA first, at the offset where it stopped.
    for (uint32_t i = 0; i < ctx->outstanding_count; i++) {
        if ((ctx->resend_mask & (1u << i)) == 0) continue;
        // The old id has been answered, so the rest goes out under a new one. Clearing the bit
        // lets findOutstanding match the reply again.
        ctx->outstanding_ids[i] = ++ctx->request_id;
        ctx->resend_mask &= ~(1u << i);
        if (!send(ctx->request_id, ctx->outstanding_offsets[i], ctx->outstanding_lengths[i])) return -1;
    }
    // Reads ahead until the table is full or the requested range covers the file. The second
    // condition holds only for an empty table, so at most one READ is added at or past the end.
    while (ctx->outstanding_count < TAVU_SFTP_MAX_OUTSTANDING &&
           (ctx->file_offset < size || ctx->outstanding_count == 0)) {
        // The last READ also asks for the full size; the server answers with fewer bytes, which
        // tavu_sftp_read_data_reply accepts when they reach the end of the file.
        appendOutstanding(ctx, ctx->file_offset, TAVU_SFTP_READ_SIZE);
        const uint64_t offset = ctx->file_offset;
        ctx->file_offset += TAVU_SFTP_READ_SIZE;
        if (!send(ctx->request_id, offset, TAVU_SFTP_READ_SIZE)) return -1;
    }
    // Zero when there was nothing to ask for, or when the requests were already written one by
    // one.
    if (used == 0) return 0;
    ctx->send_length = used;
    return tavu_sftp_write_packet(ctx);
}

namespace {

// True once every byte up to the remote size arrived; the READs past the
// end still in flight are forgotten (their replies are skipped by id).
bool downloadComplete(tavu_sftp_ctx *ctx) {
    // The byte count alone does not settle it: no rest may be waiting to be resent and no open
    // READ may start below the size. READs at or past the end can bring no more data, so they do
    // not hold up the finish.
    uint64_t size = tavu_sftp_attrs_size(&ctx->attrs);
    if (ctx->transfer_progress != size || ctx->resend_mask != 0) return false;
    for (uint32_t i = 0; i < ctx->outstanding_count; i++)
        if (ctx->outstanding_offsets[i] < size) return false;
    tavu_sftp_drop_outstanding(ctx);
    return true;
}

} // namespace

// Handles one reply per call and returns 0 to go on, TAVU_SFTP_TRANSFER_DONE when the file is
// complete, or -1. It alternates with tavu_sftp_send_reads, which sends what this call marks for
// resending.
int tavu_sftp_read_data_reply(tavu_sftp_ctx *ctx) {
    if (ctx->outstanding_count == 0) return 0;
    uint32_t len = 0;
    if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
    int idx = findOutstanding(ctx, ctx->reply_id);
    if (idx < 0) return 0; // a second answer to a request already done
    const uint8_t *r = ctx->recv_buffer;
    uint64_t size = tavu_sftp_attrs_size(&ctx->attrs);
    uint64_t offset = ctx->outstanding_offsets[idx];
    uint32_t asked = ctx->outstanding_lengths[idx];
    if (r[0] == TAVU_SSH_FXP_DATA) {
        uint32_t n = len >= kHeader + 4 ? tavu_ssh_get_uint32(r + kHeader) : 0;
        // The data starts at byte 9, after type, id and length. The packet length is tested first,
        // because the subtraction would wrap for a shorter packet. An empty DATA before the end is
        // refused, as asking again for the same bytes might never make progress.
        if (len < kHeader + 4 || n > len - kHeader - 4 || (n == 0 && offset < size)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Data packet runs past the received packet");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
            return -1;
        }
        // More than was asked for would overlap the range of another request.
        if (n > asked) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Received more data than requested");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_DATA_TOO_LONG);
            return -1;
        }
        if (storeData(ctx, offset, r + kHeader + 4, n) != 0) return -1;
        if (n < asked && offset + n < size) {
            // Servers answer each READ once: the rest is asked for anew.
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Continue to receive the read packet, requested size is not matched");
            // The entry now describes the missing part. If 32,768 bytes were asked for at offset 0
            // and 20,000 came, it becomes offset 20,000 with length 12,768, and the bit tells
            // tavu_sftp_send_reads to request it.
            ctx->outstanding_offsets[idx] = offset + n;
            ctx->outstanding_lengths[idx] = asked - n;
            ctx->resend_mask |= 1u << idx;
        } else {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Received the requested size");
            // Reached when the answer was complete, or was short because the file ends there.
            removeOutstanding(ctx, static_cast<uint32_t>(idx));
        }
        return downloadComplete(ctx) ? TAVU_SFTP_TRANSFER_DONE : 0;
    }
    if (r[0] == TAVU_SSH_FXP_STATUS && len >= kHeader + 4) {
        uint32_t code = tavu_ssh_get_uint32(r + kHeader);
        removeOutstanding(ctx, static_cast<uint32_t>(idx));
        // Reading ahead makes an EOF at or past the size normal. It may overtake data still on its
        // way, so the download is done only if downloadComplete agrees.
        if (code == TAVU_SSH_FX_EOF && offset >= size) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Received the EOF message for remote file");
            return downloadComplete(ctx) ? TAVU_SFTP_TRANSFER_DONE : 0;
        }
        tavu_sftp_drop_outstanding(ctx);
        // An EOF below the expected size means the remote file became shorter during the download.
        if (code == TAVU_SSH_FX_EOF) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Remote file is tampered");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_REMOTE_TAMPERED);
            return -1;
        }
        tavu_sftp_push_transfer_status(code);
        char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
        tavu_sftp_format_status(text, ctx, len);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "[SFTP CONTEXT :%p]Received status message from server. Error String :\n\t\t %s, Canonical "
                     "Path: %.1024s",
                     ctxId(ctx), text, ctx->canonical_path);
        return -1;
    }
    // Neither DATA nor a usable STATUS: the reply cannot be tied to a result, so the whole
    // transfer is abandoned.
    tavu_sftp_drop_outstanding(ctx);
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
    return -1;
}

// Fills the table with WRITEs until it is full or the source is used up. A message cut by an
// earlier call is finished first; its data was already taken from the source and its entry
// recorded, so neither is repeated.
int tavu_sftp_send_writes(tavu_sftp_ctx *ctx) {
    if (ctx->pending_kind == TAVU_SFTP_PENDING_WRITE && tavu_sftp_write_packet(ctx) != 0) return -1;
    const uint32_t hl = ctx->file_handle_len;
    // The header takes 25 bytes and the handle: length 4, type 1, id 4, handle length 4, offset 8
    // and data length 4.
    const uint32_t head = tavu_sftp_write_data_offset(hl);
    // A WRITE carries as much as fits the server's channel packet with its
    // header, so each goes out as one SSH packet instead of a full one and a
    // runt of a few bytes (at 32,768 data bytes: 32,797 for a 4-byte handle).
    // The plain path fills every WRITE to the 32,768 limit.
    uint32_t most = TAVU_SFTP_WRITE_MAX;
    const uint32_t packet = ctx->channel != nullptr ? ctx->channel->remote_max_packet : 0;
    // With a server packet of 32,768 and a 4-byte handle, head is 29 and each WRITE carries 32,739
    // bytes. The first comparison keeps the subtraction from wrapping when the packet is smaller
    // than the header.
    if (tavu_ssh_fast_paths() && packet > head && packet - head < most) most = packet - head;
    while (ctx->outstanding_count < TAVU_SFTP_MAX_OUTSTANDING) {
        // The file bytes go straight to where the SSH packet is sealed and
        // sent from, when the channel can send the whole WRITE from there.
        uint8_t *room = ctx->packet_log_on == 0 ? tavu_ssh_channel_write_room(ctx->channel, head + most) : nullptr;
        uint8_t *msg = room != nullptr ? room : ctx->send_buffer;
        // The data is read straight to its final place, and tavu_sftp_build_write then fills in
        // the header before it. This spares a copy, but head must match the offset the builder
        // uses.
        int n = nextChunk(ctx, msg + head, most);
        if (n < 0) return -1;
        if (n == 0) break;
        // Recorded before the write: if it is cut, the reply can still be matched after the
        // message is finished.
        appendOutstanding(ctx, ctx->file_offset, static_cast<uint32_t>(n));
        uint32_t total = 0;
        if (tavu_sftp_build_write(msg, &total, ctx->request_id, ctx->file_handle, hl, ctx->file_offset,
                                  static_cast<uint32_t>(n)) != 0)
            return -1;
        ctx->send_length = total;
        // Null when the channel offered no room, which makes the writer use send_buffer.
        // tavu_sftp_write_packet clears it unless the write is pending.
        ctx->send_message = room;
        ctx->file_offset += static_cast<uint32_t>(n);
        if (tavu_sftp_write_packet(ctx) != 0) return -1;
    }
    return 0;
}

// Takes one reply to a WRITE. Unlike the download counterpart it does not report the end of the
// transfer: 0 covers a confirmed write, a reply no longer in the table and an empty table alike.
int tavu_sftp_read_write_reply(tavu_sftp_ctx *ctx) {
    if (ctx->outstanding_count == 0) return 0;
    uint32_t len = 0;
    if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
    int idx = findOutstanding(ctx, ctx->reply_id);
    if (idx < 0) return 0;
    // Removed before the reply is judged, since a WRITE is answered once and a refused one is not
    // sent again. Other WRITEs in flight stay in the table even on failure.
    removeOutstanding(ctx, static_cast<uint32_t>(idx));
    const uint8_t *r = ctx->recv_buffer;
    if (r[0] != TAVU_SSH_FXP_STATUS || len < kHeader + 4) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
        return -1;
    }
    uint32_t code = tavu_ssh_get_uint32(r + kHeader);
    if (code == TAVU_SSH_FX_OK) return 0;
    // Only OK means the bytes were written.
    tavu_sftp_push_transfer_status(code);
    char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
    tavu_sftp_format_status(text, ctx, len);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                 "[SFTP CONTEXT :%p]Status packet recieved.Error String :\n\t\t %s, Canonical Path: %.1024s",
                 ctxId(ctx), text, ctx->canonical_path);
    return -1;
}
