// SFTP contexts: creation, release, the two kinds of reset, the failure
// rule and the frame that every command shares.
#include "sftp/tavu_sftp_context.h"

#include <cstdarg>
#include <cstring>

#include "crypto/common/sec_common.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Builds and tears down the state that one SFTP channel needs, and decides after a failure how
// much of it survives. A command enters through tavu_sftp_begin_command, which ties its inputs to
// the context. A failed one leaves through tavu_sftp_command_failed, where
// tavu_sftp_classify_error chooses between keeping its place, an idle reset and a full reset. That
// choice reads the newest word of the calling thread's error ring, so the word must be pushed
// before the failure is reported. The reset in turn reads the old state before overwriting it, so
// callers must not change the state first.
const uint32_t kFunc = TAVU_SFTP_FUNC_CONTEXT;

void freeText(char *&p) {
    tavu_sftp_free(p);
    p = nullptr;
}

void freeBytes(uint8_t *&p) {
    tavu_sftp_free(p);
    p = nullptr;
}

// Frees every buffer of a context that is being given up.
void freeBuffers(tavu_sftp_ctx *ctx) {
    // recv_capacity is recorded only once all buffers of a new context exist, so giving up a
    // half-built context wipes 0 bytes here.
    if (ctx->recv_buffer != nullptr) SEC_cleanse(ctx->recv_buffer, ctx->recv_capacity);
    freeBytes(ctx->recv_buffer);
    ctx->recv_capacity = 0;
    freeText(ctx->local_path);
    freeText(ctx->remote_path);
    freeText(ctx->name);
    freeBytes(ctx->default_attr_storage);
    freeBytes(ctx->default_status_storage);
}

// SSH and SFTP errors share one ring and are told apart by number alone: 13011 still counts as
// SSH, while 14008 falls through to the SFTP rules.
bool isSshCode(uint32_t code) { return code >= 1000 && code <= 13011; }

// SSH codes after which the SSH session cannot carry the channel any more.
bool sshCodeEndsSession(uint32_t code) {
    // The range test needs the socket codes to stay numbered together. Outside connect and
    // disconnect, an SSH code that is neither listed here nor a would-block or time-out code costs
    // only the running command, not the channel.
    return (code >= TAVU_SSH_ERR_SOCK_CLOSED && code <= TAVU_SSH_ERR_SOCK_UNKNOWN) || code == TAVU_SSH_ERR_COMPRESS ||
           code == TAVU_SSH_ERR_MAC_MISMATCH || code == TAVU_SSH_ERR_UNCOMPRESS || code == TAVU_SSH_ERR_REKEY_SOCKET ||
           code == TAVU_SSH_ERR_REKEY || code == TAVU_SSH_ERR_SESSION_DISCONNECTED ||
           code == TAVU_SSH_ERR_CHAN_CLOSE_RECEIVED || code == TAVU_SSH_ERR_CHAN_EOF_RECEIVED;
}

} // namespace

tavu_sftp_ctx *tavu_sftp_create_context(tavu_ssh_session_ctx *session) {
    tavu_ssh_error_clear();
    if (session == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "SSH session context is NULL");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return nullptr;
    }
    tavu_sftp_ctx *ctx = nullptr;
    if (tavu_sftp_calloc(&ctx, 1, sizeof *ctx) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return nullptr;
    }
    const uint32_t defaultPath = TAVU_SFTP_DEFAULT_PATH_SIZE;
    // The chain stops at the first failure and freeBuffers then looks at pointers it never
    // reached, so this relies on the context being zero-filled.
    bool ok = tavu_sftp_calloc(&ctx->recv_buffer, 1, TAVU_SFTP_RECV_BUFFER_INITIAL) == 0 &&
              tavu_sftp_calloc(&ctx->local_path, 1, TAVU_SFTP_PATH_BUFFER_INITIAL) == 0 &&
              tavu_sftp_calloc(&ctx->remote_path, 1, TAVU_SFTP_PATH_BUFFER_INITIAL) == 0 &&
              tavu_sftp_calloc(&ctx->name, 1, TAVU_SFTP_PATH_BUFFER_INITIAL) == 0 &&
              tavu_sftp_calloc(&ctx->default_attr_storage, 1, tavu_sftp_attr_entry_size(defaultPath)) == 0 &&
              tavu_sftp_calloc(&ctx->default_status_storage, 1, tavu_sftp_status_entry_size(defaultPath)) == 0;
    if (!ok) {
        freeBuffers(ctx);
        tavu_sftp_free(ctx);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return nullptr;
    }
    ctx->recv_capacity = TAVU_SFTP_RECV_BUFFER_INITIAL;
    ctx->local_path_capacity = TAVU_SFTP_PATH_BUFFER_INITIAL;
    ctx->remote_path_capacity = TAVU_SFTP_PATH_BUFFER_INITIAL;
    ctx->name_capacity = TAVU_SFTP_PATH_BUFFER_INITIAL;

    // One entry of default storage each: 1024 + 52 = 1076 bytes for attributes, 1024 + 12 = 1036
    // for a status. Capacity and path size must match the allocations above.
    ctx->attr_block = {ctx->default_attr_storage, 0, 0, 1, defaultPath};
    ctx->status_block = {ctx->default_status_storage, 0, 0, 1, defaultPath};

    ctx->state = TAVU_SFTP_STATE_NONE;
    ctx->minor_state = 0;
    ctx->dir_state = 0;
    ctx->multi_state = 0;
    ctx->outstanding_count = 0;
    ctx->packet_log_on = 0;
    ctx->packet_cb = nullptr;
    ctx->session = session;

    for (uint32_t i = 0; i < TAVU_SFTP_LOCK_COUNT; i++) {
        if (tavu_sftp_rwlock_create(&ctx->locks[i]) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Lock creation failed");
            freeBuffers(ctx);
            // Undoes only the locks made so far, newest first: a failure at i = 1 destroys lock 0,
            // and at i = 0 the body does not run.
            for (uint32_t j = i; j-- > 0;) tavu_sftp_rwlock_destroy(ctx->locks[j]);
            tavu_sftp_free(ctx);
            return nullptr;
        }
    }
    return ctx;
}

// Nulls the pointer, so a second call does nothing. tavu_sftp_free_context relies on that: it
// releases the channel and then runs a full reset, which comes here again.
void tavu_sftp_release_channel(tavu_sftp_ctx *ctx) {
    if (ctx->channel != nullptr) tavu_ssh_channel_free(&ctx->channel);
    ctx->channel = nullptr;
}

// The order matters: the reset still zeroes the path buffers and clears the stop flag, which
// belongs to the "Error" lock, so buffers and locks go only after it.
void tavu_sftp_free_context(tavu_sftp_ctx **pctx) {
    tavu_ssh_error_clear();
    if (pctx == nullptr || *pctx == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input parameter is not valid");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return;
    }
    tavu_sftp_ctx *ctx = *pctx;
    tavu_sftp_release_channel(ctx);
    if (ctx->recv_buffer != nullptr) SEC_cleanse(ctx->recv_buffer, ctx->recv_capacity);
    // send_buffer is an array inside the context, so it has to be wiped before the context's own
    // memory is given back.
    SEC_cleanse(ctx->send_buffer, sizeof ctx->send_buffer);
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_FULL);
    // The full reset leaves the local directory, dir_copy and log_text alone, so they are released
    // here.
    if (ctx->local_dir != nullptr) tavu_sftp_closedir(ctx->local_dir);
    ctx->local_dir = nullptr;
    for (uint32_t j = TAVU_SFTP_LOCK_COUNT; j-- > 0;) {
        tavu_sftp_rwlock_destroy(ctx->locks[j]);
        ctx->locks[j] = nullptr;
    }
    freeBuffers(ctx);
    freeText(ctx->dir_copy);
    freeText(ctx->rename_source);
    freeText(ctx->log_text);
    tavu_sftp_free(ctx);
    *pctx = nullptr;
}

// Both modes share the first part, which forgets the running command; mode then decides whether
// the connection is dropped too.
void tavu_sftp_reset_context(tavu_sftp_ctx *ctx, int mode) {
    if (ctx == nullptr) return;
    ctx->pending_kind = TAVU_SFTP_PENDING_NONE;
    ctx->send_message = nullptr;
    ctx->transfer_progress = 0;
    // In the two content states local_file is the caller's memory buffer, not an open file, and
    // closing it would be wrong. This is why the old state must still be in place here.
    if (ctx->state != TAVU_SFTP_STATE_PUT_CONTENT && ctx->state != TAVU_SFTP_STATE_GET_CONTENT &&
        ctx->local_file != nullptr) {
        if (tavu_sftp_fclose(static_cast<TAVU_FILE *>(ctx->local_file)) != 0)
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed");
    }
    ctx->local_file = nullptr;
    std::memset(ctx->file_handle, 0, sizeof ctx->file_handle);
    std::memset(ctx->dir_handle, 0, sizeof ctx->dir_handle);
    // A length of 0 is what marks a handle as absent. Only the local record is dropped; no close
    // request is built here.
    ctx->file_handle_len = 0;
    ctx->dir_handle_len = 0;
    ctx->file_offset = 0;
    ctx->content_count = 0;
    ctx->content_size = 0;
    tavu_sftp_clear_stop_flag(ctx);
    ctx->outstanding_count = 0;
    ctx->resend_mask = 0;
    std::memset(ctx->outstanding_ids, 0, sizeof ctx->outstanding_ids);
    std::memset(ctx->outstanding_offsets, 0, sizeof ctx->outstanding_offsets);
    std::memset(ctx->outstanding_lengths, 0, sizeof ctx->outstanding_lengths);
    ctx->local_position = 0;
    ctx->first_input = nullptr;
    ctx->second_input = nullptr;
    ctx->first_input_len = 0;
    ctx->second_input_len = 0;
    ctx->created_flag = 0;
    // The path buffers are zeroed but kept at their grown size, so the next command can use them
    // without allocating.
    if (ctx->local_path != nullptr) std::memset(ctx->local_path, 0, ctx->local_path_capacity);
    if (ctx->remote_path != nullptr) std::memset(ctx->remote_path, 0, ctx->remote_path_capacity);
    if (ctx->name != nullptr) std::memset(ctx->name, 0, ctx->name_capacity);
    ctx->kept_component = 0;
    freeText(ctx->rename_source);

    // The idle reset ends in this branch, so the channel, dir_state, multi_state, the listing
    // buffer and the byte counters survive it.
    if (mode == TAVU_SFTP_RESET_IDLE) {
        // A reply cut by a time-out keeps its place (reply length, bytes
        // read): the next read goes on with it, so the rest of it is never
        // taken for the length of a new reply.
        ctx->state = TAVU_SFTP_STATE_IDLE;
        ctx->minor_state = 0;
        return;
    }
    // The place in a half-read reply can be dropped only because the channel that carries the rest
    // is released just below.
    ctx->reply_length = 0;
    ctx->bytes_read = 0;
    ctx->discard_reply = 0;
    tavu_sftp_release_channel(ctx);
    ctx->state = TAVU_SFTP_STATE_NONE;
    ctx->minor_state = 0;
    ctx->dir_state = 0;
    ctx->multi_state = 0;
    if (ctx->listing_capacity != 0) {
        freeBytes(ctx->listing);
        ctx->listing_capacity = 0;
    }
    tavu_sftp_zero_statistics(ctx);
}

// Works from the newest ring word, not from the value of result, which only tells failure from
// success. An empty ring gives code 0 and takes the SFTP branch.
int tavu_sftp_classify_error(tavu_sftp_ctx *ctx, int result) {
    if (result == 0) return 0;
    if (ctx == nullptr) return -1;
    // Pops the word to look at it and pushes it back for the causes text. The high 16 bits hold
    // the function, the low 16 bits the code.
    uint32_t word = tavu_ssh_error_pop();
    if (word != 0) tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
    uint32_t code = word & 0xFFFFu;

    if (isSshCode(code)) {
        // Nothing is reset, so a repeated call finds its state and inputs again. This test
        // precedes the one for connecting; otherwise the first wait during connect would drop the
        // channel.
        if (code >= TAVU_SSH_ERR_NONBLOCK_WRITE && code <= TAVU_SSH_ERR_TIMEOUT_READ) return -1;
        // An idle reset during connect would set state 3, and tavu_sftp_check_input would then
        // accept a channel that was never fully set up.
        if (ctx->state == TAVU_SFTP_STATE_CONNECTING || ctx->state == TAVU_SFTP_STATE_DISCONNECTING ||
            sshCodeEndsSession(code))
            tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_FULL);
        else
            tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
        return -1;
    }
    if (ctx->state == TAVU_SFTP_STATE_CONNECTING) {
        tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_FULL);
    } else if (code == TAVU_SFTP_ERR_PENDING || code == TAVU_SFTP_ERR_STOPPED_PENDING) {
        // keeps its place for the repeated call
    } else if (code == TAVU_SFTP_ERR_STATUS_NO_CONNECTION || code == TAVU_SFTP_ERR_STATUS_CONNECTION_LOST ||
               (code == TAVU_SFTP_ERR_COMMAND_TIMEOUT && ctx->pending_kind == TAVU_SFTP_PENDING_WRITE)) {
        // A request cut while it was written cannot be taken back: the
        // channel is given up.
        tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_FULL);
    } else {
        // A time-out while reading ends here: the request is already out, and the idle reset keeps
        // the place in its reply. pending_kind had to be tested before this call, which clears it.
        tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    }
    return -1;
}

// The state is tested before the name's content, so an empty name on an unconnected context yields
// 14007 and -1, not -12. A context busy with another command passes and is refused later by
// tavu_sftp_begin_command.
int tavu_sftp_check_input(tavu_sftp_ctx *ctx, const char *name) {
    if (ctx == nullptr || name == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid input parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    if (ctx->state < TAVU_SFTP_STATE_IDLE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Sub-system not established");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_ESTABLISHED);
        return -1;
    }
    if (name[0] == '\0') {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid input parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -12;
    }
    return 0;
}

uint32_t tavu_sftp_build_error_causes(char *text, uint32_t used) {
    uint32_t words[TAVU_SSH_ERR_RING_SIZE] = {};
    tavu_ssh_error_get_all(words);
    for (uint32_t w : words) {
        if (w == 0) continue;
        // Also keeps the unsigned room from wrapping: at used = 2000 there are 47 bytes left,
        // while past 2047 the subtraction would give a huge size.
        if (used >= TAVU_SFTP_CAUSES_ROOM) break;
        const char *desc = tavu_ssh_error_text(w);
        int n = tavu_ssh_snprintf_bounded(text + used, TAVU_SFTP_CAUSES_ROOM - used,
                                          "Error code: %u, Error Description: %s\n", w & 0xFFFFu,
                                          desc != nullptr ? desc : "null");
        if (n > 0) used += static_cast<uint32_t>(n);
    }
    return used;
}

// Inputs are kept and compared as addresses and lengths, not as text: the same name in another
// buffer is refused, and changed bytes in the same buffer go unnoticed.
int tavu_sftp_begin_command(tavu_sftp_ctx *ctx, int32_t state, uint32_t startMinor, const void *first,
                            uint32_t firstLen, const void *second, uint32_t secondLen, const char *mismatchText,
                            const char *wrongText) {
    if (ctx->state == TAVU_SFTP_STATE_IDLE) {
        tavu_sftp_clear_stop_flag(ctx);
        ctx->first_input = first;
        ctx->first_input_len = firstLen;
        ctx->second_input = second;
        ctx->second_input_len = secondLen;
        ctx->state = state;
        ctx->minor_state = startMinor;
        return 0;
    }
    if (ctx->state == state) {
        if (ctx->first_input != first || ctx->first_input_len != firstLen || ctx->second_input != second ||
            ctx->second_input_len != secondLen) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INPUT_CHANGED);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", mismatchText);
            return -1;
        }
        // minor_state is left as it was, so the repeated call goes on at the step where the
        // command stopped.
        return 0;
    }
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WRONG_COMMAND);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", wrongText);
    return -1;
}

// The reset runs before the text is formatted, so arguments must not point into local_path,
// remote_path, name or rename_source, which it zeroes or frees. ctx must not be null, since its
// session is read.
int tavu_sftp_command_failed(tavu_sftp_ctx *ctx, int result, const char *fmt, ...) {
    // A result of 0 would make the failure rule do nothing, so it is turned into -1.
    tavu_sftp_classify_error(ctx, result == 0 ? -1 : result);
    char *causes = ctx->session->causes;
    std::memset(causes, 0, TAVU_SSH_CAUSES_SIZE);
    va_list ap;
    va_start(ap, fmt);
    int n = tavu_sftp_vsnprintf(causes, TAVU_SFTP_CAUSES_ROOM, fmt, ap);
    va_end(ap);
    uint32_t used = n > 0 ? static_cast<uint32_t>(n) : 0;
    tavu_sftp_build_error_causes(causes, used);
    // The text goes in as an argument, not as the format, because names in it may hold percent
    // signs.
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", causes);
    return -1;
}
