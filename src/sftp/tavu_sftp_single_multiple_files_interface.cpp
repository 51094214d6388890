// Remote and local directory reading of the multiple-file commands.
#include "sftp/tavu_sftp_single_multiple_files_interface.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_paths.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

// Turns the names found in one directory, remote or local, into attribute entries on the context.
// The remote side is a state machine kept in ctx->dir_state: it checks and opens the directory,
// then alternates between asking for names and walking the copied reply, and ends by closing the
// handle. The local side has no requests to wait for and keeps one name read ahead in
// ctx->local_name. A return of -1 for a full block or a pending request leaves the state in place,
// so the next call must bring the same dir, pattern and input. Errors met while the remote handle
// is open wait in deferred_code and deferred_result until it is closed.
const uint32_t kFunc = TAVU_SFTP_FUNC_DIR_READ;

void pushCode(uint32_t code) { tavu_ssh_error_push(kFunc, code); }

// A zeroed text buffer of n bytes, or NULL with 14028.
char *allocText(size_t n) {
    char *out = nullptr;
    // The zero fill is what terminates the strings built here: callers copy their parts in with
    // memcpy and write no terminator of their own.
    if (tavu_sftp_calloc(&out, 1, n) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        pushCode(TAVU_SFTP_ERR_MALLOC);
        return nullptr;
    }
    return out;
}

bool isDotName(const char *name) { return tavu_sftp_strcmp(name, ".") == 0 || tavu_sftp_strcmp(name, "..") == 0; }

// The filter of both enumerations: the action commands never act on "."
// and "..", and every name must match the pattern.
bool passes(const tavu_sftp_ctx *ctx, const char *name, const char *pattern) {
    // The dot names are dropped before the pattern is looked at, so no pattern can bring them back
    // for such a command.
    if (tavu_sftp_is_action_command(ctx) && isDotName(name)) return false;
    // The matcher returns 0 for a match, so the result is turned round here.
    return tavu_sftp_wildcard_match(pattern, name) == 0;
}

// Records one local name: its attributes under dir, the entry named after
// the input's prefix. The result of adding the entry (-1: block full).
int recordLocalName(tavu_sftp_ctx *ctx, const char *dir, const char *name, const char *input) {
    // Cleared before anything can fail: a name that matched but could not be read still counts as
    // a match.
    ctx->nothing_matched = 0;
    uint32_t code = 0;
    tavu_sftp_attrs attrs = {};
    size_t nameLen = tavu_sftp_strlen(name);
    // A name longer than the block's path size is not looked up. It still gets an entry, with
    // zeroed attributes and the truncation code, and the enumeration goes on.
    if (nameLen > ctx->attr_block.path_size) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "output truncated");
        ctx->some_failed = -1;
        code = TAVU_SFTP_ERR_OUTPUT_TRUNCATED;
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Attaching file name to directory");
        size_t dirLen = tavu_sftp_strlen(dir);
        // The two extra bytes are the separator and the terminator: "/tmp" and "a.txt" need 4 + 5
        // + 2 = 11. With a dir that already ends in a slash one byte stays unused.
        char *full = allocText(dirLen + nameLen + 2);
        // Unlike a name whose attributes cannot be read, this ends the whole input; the caller
        // closes the directory when it sees this result.
        if (full == nullptr) return TAVU_SFTP_INPUT_FAILED;
        std::memcpy(full, dir, dirLen);
        size_t pos = dirLen;
        if (pos == 0 || full[pos - 1] != '/') full[pos++] = '/';
        std::memcpy(full + pos, name, nameLen);
        if (tavu_sftp_get_local_attrs(ctx, full, &attrs) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get local file attributes");
            ctx->some_failed = -1;
            // Popping the word and pushing it back reads the newest code while leaving it on the
            // ring. The high 16 bits are the function id, the low 16 bits the code.
            uint32_t word = tavu_ssh_error_pop();
            tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
            code = word & 0xFFFFu;
        }
        tavu_sftp_free(full);
    }
    char *entryName = tavu_sftp_entry_name(ctx, input, name, true);
    // When the prefixed name could not be built, the entry is still added under the bare name, and
    // the name-copy code takes the place of whatever code was found before.
    int rc = tavu_sftp_add_attr_entry(ctx, entryName != nullptr ? code : TAVU_SFTP_ERR_NAME_COPY, &attrs,
                                      entryName != nullptr ? entryName : name);
    tavu_sftp_free(entryName);
    return rc;
}

// Codes in this range end the command instead of failing one name or one input. 13010 is still
// inside; 14043, the code for a malformed reply, is outside and concerns one input.
bool isSshCode(uint32_t code) { return code >= 1001 && code <= 13010; }

// The newest word's code, taken off the ring.
uint32_t popCode() { return tavu_ssh_error_pop() & 0xFFFFu; }

// Reads the newest code without consuming it, so the caller can decide first whether the error
// stays on the ring for the user. A word of 0 is not pushed back, so looking never adds an entry
// without a code.
uint32_t peekCode() {
    uint32_t word = tavu_ssh_error_pop();
    if (word != 0) tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
    return word & 0xFFFFu;
}

// Something went wrong with this input while the handle is open: close it
// first, then report code for the input.
void closeThenFail(tavu_sftp_ctx *ctx, uint32_t code) {
    // This only records the outcome. The CLOSE is sent when control gets back to the loop of
    // tavu_sftp_enumerate_remote_dir, which then pushes the code and returns deferred_result.
    ctx->deferred_code = code;
    ctx->deferred_result = TAVU_SFTP_INPUT_FAILED;
    ctx->dir_state = TAVU_SFTP_DIR_CLOSE_ON_ERROR;
}

// State 45: the entries of a NAME reply into the listing buffer, once its
// count is known to fit in the reply.
void takeNameReply(tavu_sftp_ctx *ctx, uint32_t len) {
    const uint8_t *reply = ctx->recv_buffer;
    // The first 9 bytes are the type, the request id (4) and the count (4), which is why the count
    // is read at reply + 5 and the entries start at reply + 9.
    if (len <= 9 || reply[0] != TAVU_SSH_FXP_NAME) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Unexpected packet");
        pushCode(TAVU_SFTP_ERR_UNEXPECTED_PACKET);
        // The code comes off the ring again because it is pushed a second time once the handle is
        // closed.
        closeThenFail(ctx, popCode());
        return;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Getting the count");
    uint32_t count = tavu_ssh_get_uint32(reply + 5);
    uint32_t bytes = len - 9;
    // Every entry takes at least its two length fields and its flags.
    if (count > bytes / 12) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Name count %u does not fit in the reply", count);
        closeThenFail(ctx, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
        return;
    }
    if (count > 0) {
        // The buffer is kept from one reply to the next and only grows, so listing_capacity may be
        // larger than listing_len. The walk has to be bounded by listing_len, as the rest holds
        // bytes of older replies.
        if (ctx->listing == nullptr) {
            if (tavu_sftp_calloc(&ctx->listing, 1, bytes) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
                closeThenFail(ctx, TAVU_SFTP_ERR_MALLOC);
                return;
            }
            ctx->listing_capacity = bytes;
        } else if (ctx->listing_capacity < bytes &&
                   tavu_ssh_grow_buffer(&ctx->listing, &ctx->listing_capacity, bytes) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Reallocation for buffer failed");
            closeThenFail(ctx, popCode());
            return;
        }
        // The entries are copied out because the walk asks for the attributes of single names, and
        // those replies arrive in the same receive buffer.
        std::memcpy(ctx->listing, reply + 9, bytes);
    }
    ctx->listing_len = count > 0 ? bytes : 0;
    ctx->entries_left = count;
    ctx->walk_offset = 0;
    // No name is in progress yet, so the walk begins by parsing the entry at offset 0.
    ctx->parse_done = 0;
    ctx->dir_state = TAVU_SFTP_DIR_WALK;
}

// Adds the entry of the walked name and steps past it. -1: the block is full.
int addWalkedEntry(tavu_sftp_ctx *ctx, uint32_t code, const tavu_sftp_attrs *attrs, const char *name,
                   const char *input) {
    // On the remote side a backslash is an ordinary character of a name, so it is not cut as a
    // separator.
    char *entryName = tavu_sftp_entry_name(ctx, input, name, false);
    int rc = tavu_sftp_add_attr_entry(ctx, entryName != nullptr ? code : TAVU_SFTP_ERR_NAME_COPY, attrs,
                                      entryName != nullptr ? entryName : name);
    tavu_sftp_free(entryName);
    // The step past the entry is made even when the block reports full. The next call then starts
    // with the following name and does not record this one twice.
    ctx->minor_state = TAVU_SFTP_MINOR_START;
    ctx->parse_done = 0;
    ctx->entries_left--;
    return rc;
}

// State 40: the entries of the listing buffer, each bounded by the bytes
// the reply held. 0 when walked to the end (or on to closing the handle),
// -1 to stop (full block, pending query).
int walkEntries(tavu_sftp_ctx *ctx, const char *dir, const char *pattern, const char *input) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Handle directory data");
    while (ctx->entries_left > 0) {
        // parse_done is 1 when an earlier call returned while this name's attributes were pending.
        // walk_path and name_offset still belong to it then, and parsing again would skip an
        // entry, as walk_offset has already moved on.
        if (ctx->parse_done == 0) {
            uint32_t at = 0, n = 0, next = 0;
            if (tavu_sftp_next_name_entry(ctx->listing, ctx->listing_len, ctx->walk_offset, &at, &n, &next) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Name entry runs past the received packet");
                closeThenFail(ctx, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
                return 0;
            }
            // The byte after the name is the first of the long name's length,
            // which has been read already.
            ctx->listing[at + n] = '\0';
            // Kept on the context, not in a local variable, because a repeated call skips the
            // parsing and finds the name through it.
            ctx->name_offset = at;
            ctx->walk_offset = next;
            const char *name = reinterpret_cast<const char *>(ctx->listing + at);
            if (!passes(ctx, name, pattern)) {
                ctx->entries_left--;
                continue;
            }
            ctx->nothing_matched = 0;
            // Compared by the length field of the reply. The name gets an entry without attributes
            // and costs no request.
            if (n > ctx->attr_block.path_size) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "output truncated");
                ctx->some_failed = -1;
                if (addWalkedEntry(ctx, TAVU_SFTP_ERR_OUTPUT_TRUNCATED, nullptr, name, input) != 0) return -1;
                continue;
            }
            size_t dirLen = tavu_sftp_strlen(dir);
            bool sep = dirLen == 0 || dir[dirLen - 1] != '/';
            // The comparison is >= so that one byte is left for the terminator: "/srv" and "a"
            // make 4 + 1 + 1 = 6 characters and need an array of at least 7.
            if (dirLen + (sep ? 1 : 0) + n >= sizeof ctx->walk_path) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to attach directory and file name");
                pushCode(TAVU_SFTP_ERR_PATH_TOO_LONG);
                if (addWalkedEntry(ctx, TAVU_SFTP_ERR_PATH_TOO_LONG, nullptr, name, input) != 0) return -1;
                continue;
            }
            // Clearing the array first supplies the terminator and removes the tail of a longer
            // path from the previous name.
            std::memset(ctx->walk_path, 0, sizeof ctx->walk_path);
            std::memcpy(ctx->walk_path, dir, dirLen);
            if (sep) ctx->walk_path[dirLen++] = '/';
            std::memcpy(ctx->walk_path + dirLen, name, n);
            // Set before the request goes out, so that a pending return from it resumes at the
            // request. The fresh minor state makes the lookup start with its first step.
            ctx->parse_done = 1;
            ctx->minor_state = TAVU_SFTP_MINOR_START;
        }
        const char *name = reinterpret_cast<const char *>(ctx->listing + ctx->name_offset);
        tavu_sftp_attrs attrs = {};
        uint32_t code = 0;
        if (tavu_sftp_get_remote_attrs(ctx, ctx->walk_path, &attrs) != 0) {
            code = peekCode();
            // A timeout or a stop ends the whole command, so the deferred result is -1 and not the
            // input failure. Returning 0 hands control back to the caller's loop, which closes the
            // handle first.
            if (code == TAVU_SFTP_ERR_COMMAND_TIMEOUT || code == TAVU_SFTP_ERR_STOPPED) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Pending or time-out error");
                ctx->deferred_code = popCode();
                ctx->deferred_result = -1;
                ctx->dir_state = TAVU_SFTP_DIR_CLOSE_ON_ERROR;
                ctx->parse_done = 0;
                return 0;
            }
            // Here the handle is not closed. dir_state, minor_state and parse_done stay as they
            // are, so that after a pending return the same name is asked for again.
            if (isSshCode(code) || code == TAVU_SFTP_ERR_PENDING || code == TAVU_SFTP_ERR_STOPPED_PENDING) return -1;
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get remote file attributes");
            // Any other failure belongs to this one name: its entry carries the code and the walk
            // continues with the next.
            ctx->some_failed = -1;
        }
        if (addWalkedEntry(ctx, code, &attrs, name, input) != 0) return -1;
    }
    // An exhausted reply does not mean an exhausted directory: the server is asked again until it
    // answers with the end-of-file status.
    ctx->dir_state = TAVU_SFTP_DIR_SEND_READDIR;
    return 0;
}

} // namespace

// Works in two parts: a check and open part that runs while no handle exists, then a loop that
// dispatches on dir_state. A resumed call skips whatever its state shows as done and lands in the
// step that was interrupted.
int tavu_sftp_enumerate_remote_dir(tavu_sftp_ctx *ctx, const char *dir, const char *pattern, const char *input) {
    // detect_done remembers that the directory check has passed, so a repeat after a pending
    // OPENDIR does not fetch the attributes again.
    if (ctx->dir_state == TAVU_SFTP_DIR_NONE && ctx->detect_done == 0) {
        tavu_sftp_attrs attrs = {};
        if (tavu_sftp_get_remote_attrs(ctx, dir, &attrs) != 0) {
            uint32_t code = peekCode();
            // These codes leave minor_state untouched so that a repeat can go on inside the
            // lookup. Other codes reset it, because the next input has to start its own lookup
            // from the beginning.
            if (isSshCode(code) || code == TAVU_SFTP_ERR_COMMAND_TIMEOUT || code == TAVU_SFTP_ERR_PENDING ||
                code == TAVU_SFTP_ERR_STOPPED_PENDING || code == TAVU_SFTP_ERR_STOPPED) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Pending error");
                return -1;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get remote directory attributes");
            ctx->minor_state = TAVU_SFTP_MINOR_START;
            return TAVU_SFTP_INPUT_FAILED;
        }
        ctx->minor_state = TAVU_SFTP_MINOR_START;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Successfully obtained remote directory attributes");
        // Without the permissions flag the type is unknown, and the decision is left to the
        // server's answer to OPENDIR. The directory test returns 0 for a directory.
        if ((attrs.flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) != 0 && tavu_sftp_attrs_is_directory(&attrs) != 0) {
            pushCode(TAVU_SFTP_ERR_NOT_DIRECTORY);
            return TAVU_SFTP_INPUT_FAILED;
        }
        ctx->detect_done = 1;
    }
    if (ctx->dir_state == TAVU_SFTP_DIR_NONE || ctx->dir_state == TAVU_SFTP_DIR_OPEN_SENT) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Send and process open directory request");
        if (ctx->dir_state == TAVU_SFTP_DIR_NONE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Create and send open directory packet");
            if (tavu_sftp_send_opendir(ctx, ctx->canonical_path) != 0) return -1;
            // Recorded right after the send: a repeat then goes straight to reading the reply and
            // does not open a second handle.
            ctx->dir_state = TAVU_SFTP_DIR_OPEN_SENT;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Process file open response");
        int rc = tavu_sftp_read_dir_handle(ctx);
        // The server gave no handle, so there is nothing to close and the state returns directly
        // to its start for the next input.
        if (rc == TAVU_SFTP_INPUT_FAILED) {
            ctx->detect_done = 0;
            ctx->dir_state = TAVU_SFTP_DIR_NONE;
            return TAVU_SFTP_INPUT_FAILED;
        }
        // Other failures keep the state and detect_done, so a pending reply is read by the next
        // call.
        if (rc != 0) return -1;
        ctx->detect_done = 0;
        ctx->dir_state = TAVU_SFTP_DIR_SEND_READDIR;
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Update attributes");
    }
    for (;;) {
        switch (ctx->dir_state) {
        case TAVU_SFTP_DIR_SEND_READDIR:
        case TAVU_SFTP_DIR_READDIR_SENT: {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Trying to get the file count");
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Send and process read directory packet");
            if (ctx->dir_state == TAVU_SFTP_DIR_SEND_READDIR) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Create and send read directory packet");
                if (tavu_sftp_send_readdir(ctx) != 0) return -1;
                // As with OPENDIR, the state moves on once the request is out, so a repeat waits
                // for the reply instead of asking for another batch.
                ctx->dir_state = TAVU_SFTP_DIR_READDIR_SENT;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get the response of read directory packet");
            uint32_t len = 0;
            if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
            if (len < 1 || ctx->recv_buffer[0] != TAVU_SSH_FXP_STATUS) {
                // This state does not outlast the iteration: takeNameReply leaves either the walk
                // or the close-on-error state. An empty reply also comes this way and is rejected
                // there by its length.
                ctx->dir_state = TAVU_SFTP_DIR_NAME_REPLY;
                takeNameReply(ctx, len);
                break;
            }
            // End of file is the normal end of a listing, so it is the one status that leads to a
            // close without an error.
            if (tavu_sftp_check_status(ctx, len, TAVU_SSH_FX_EOF) == 0) {
                ctx->dir_state = TAVU_SFTP_DIR_END;
                break;
            }
            // A code without a word of its own left nothing on the ring.
            if (len >= 9 && tavu_ssh_get_uint32(ctx->recv_buffer + 5) > TAVU_SSH_FX_CONNECTION_LOST)
                tavu_sftp_push_transfer_status(tavu_ssh_get_uint32(ctx->recv_buffer + 5));
            closeThenFail(ctx, popCode());
            char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
            tavu_sftp_format_status(text, ctx, len);
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                         "[SFTP CONTEXT :%p]Received status message from server. Error String :\n\t\t %s, "
                         "Canonical Path: %.1024s",
                         static_cast<void *>(ctx), text, ctx->canonical_path);
            break;
        }
        case TAVU_SFTP_DIR_WALK:
            // -1 leaves the walk state in place, and the next call continues at the entry after
            // the last one recorded. 0 means that walkEntries has already chosen the next state.
            if (walkEntries(ctx, dir, pattern, input) != 0) return -1;
            break;
        case TAVU_SFTP_DIR_END:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Close the directory handle");
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "create and send close packet");
            if (tavu_sftp_close_dir_handle(ctx) != 0) return -1;
            // Reset only after the close has succeeded; if the close is pending, the repeat comes
            // back to this case.
            ctx->dir_state = TAVU_SFTP_DIR_NONE;
            return 0;
        case TAVU_SFTP_DIR_CLOSE_ON_ERROR:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Close the directory handle");
            if (tavu_sftp_close_dir_handle(ctx) != 0) {
                // The command had already timed out and its close is not through either, so the
                // code that will be told later is changed to say so.
                if (ctx->deferred_code == TAVU_SFTP_ERR_COMMAND_TIMEOUT)
                    ctx->deferred_code = TAVU_SFTP_ERR_LIST_CLOSE_REPEAT;
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Close handle on error failed");
                return -1;
            }
            ctx->dir_state = TAVU_SFTP_DIR_NONE;
            // Pushed after the close so that it is the newest word. For a name count that does not
            // fit, this gives 14043 on the ring and -9 as the result.
            pushCode(ctx->deferred_code);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Close handle on error is successful");
            return ctx->deferred_result;
        default:
            pushCode(TAVU_SFTP_ERR_INVALID_STATE);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Default case -- Failure ");
            return -1;
        }
    }
}

int tavu_sftp_read_dir_handle(tavu_sftp_ctx *ctx) {
    uint32_t len = 0;
    if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
    return tavu_sftp_process_dir_handle(ctx, len);
}

// Reads the two strings and measures the attributes without decoding them. An entry with name
// "ab", long name "x" and attributes of flags alone takes 4 + 2 + 4 + 1 + 4 = 15 bytes, so
// *nameOffset is offset + 4 and *next is offset + 15. The outputs are written only on success.
int tavu_sftp_next_name_entry(const uint8_t *listing, uint32_t len, uint32_t offset, uint32_t *nameOffset,
                              uint32_t *nameLen, uint32_t *next) {
    if (listing == nullptr || offset > len) return -1;
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, listing + offset, len - offset);
    const uint8_t *name = nullptr, *longName = nullptr;
    uint32_t n = 0, longLen = 0;
    if (tavu_ssh_read_string(&r, &name, &n) != 0 || tavu_ssh_read_string(&r, &longName, &longLen) != 0) return -1;
    // A zero byte would make the C string shorter than n, and the filter, the path and the entry
    // would then disagree about the name.
    if (n != 0 && std::memchr(name, 0, n) != nullptr) return -1;
    uint32_t attrLen = tavu_sftp_attrs_length(r.pos, r.left);
    // A length of 0 stands for attributes that cannot be measured within the bytes left.
    if (attrLen == 0) return -1;
    *nameOffset = offset + 4; // after its length field (an empty name has no bytes to point at)
    *nameLen = n;
    *next = static_cast<uint32_t>(r.pos - listing) + attrLen;
    return 0;
}

char *tavu_sftp_entry_name(const tavu_sftp_ctx *ctx, const char *input, const char *name, bool local) {
    size_t prefix = ctx->input_prefix_len;
    size_t inputLen = input != nullptr ? tavu_sftp_strlen(input) : 0;
    // Keeps the copy within the input when the stored prefix is longer than it, or when there is
    // no input at all.
    if (prefix > inputLen) prefix = inputLen;
    size_t keep = prefix;
    while (keep > 0 && (input[keep - 1] == '/' || (local && input[keep - 1] == '\\'))) keep--;
    size_t nameLen = tavu_sftp_strlen(name);
    char *out = allocText(keep + nameLen + 2);
    if (out == nullptr) return nullptr;
    if (keep != 0) std::memcpy(out, input, keep);
    size_t pos = keep;
    if (prefix != 0) out[pos++] = '/';
    std::memcpy(out + pos, name, nameLen);
    return out;
}

void tavu_sftp_end_local_dir(tavu_sftp_ctx *ctx) {
    // Guarded and followed by clearing the pointer, so that calling this twice is harmless; the
    // failure paths rely on that.
    if (ctx->local_dir != nullptr) tavu_sftp_closedir(ctx->local_dir);
    ctx->local_dir = nullptr;
    ctx->dir_state = TAVU_SFTP_DIR_NONE;
}

int tavu_sftp_enumerate_local_dir(tavu_sftp_ctx *ctx, const char *dir, const char *pattern, const char *input) {
    switch (ctx->dir_state) {
    case TAVU_SFTP_DIR_NONE: {
        tavu_sftp_attrs attrs = {};
        if (tavu_sftp_get_local_attrs(ctx, dir, &attrs) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get local file attributes");
            return TAVU_SFTP_INPUT_FAILED;
        }
        if (tavu_sftp_check_directory(attrs.permissions) != 0) {
            pushCode(TAVU_SFTP_ERR_NOT_DIRECTORY);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Path is not a directory");
            return TAVU_SFTP_INPUT_FAILED;
        }
        // Besides opening, this is relied on to leave the first name in ctx->local_name, as the
        // loop below looks at that name before it reads another.
        if (tavu_sftp_open_local_dir(ctx, dir) != 0) {
            tavu_sftp_end_local_dir(ctx);
            pushCode(TAVU_SFTP_ERR_LOCAL_OPENDIR);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Unable to open the directory");
            return TAVU_SFTP_INPUT_FAILED;
        }
        ctx->dir_state = TAVU_SFTP_DIR_READDIR_SENT;
        break;
    }
    case TAVU_SFTP_DIR_READDIR_SENT:
        // The current name was read before the block filled.
        break;
    case TAVU_SFTP_DIR_END:
        tavu_sftp_end_local_dir(ctx);
        return 0;
    default:
        pushCode(TAVU_SFTP_ERR_INVALID_STATE);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Default case -- Failure ");
        return -1;
    }
    // Each round handles the name already held and then fetches its successor. If the entry for
    // the second of three names fills the block, the third is read, -1 is returned, and the next
    // call begins with the third.
    for (;;) {
        // Stays 0 for a name that is filtered out, which then counts neither as a failure nor as a
        // full block.
        int rc = 0;
        if (passes(ctx, ctx->local_name, pattern)) rc = recordLocalName(ctx, dir, ctx->local_name, input);
        if (rc == TAVU_SFTP_INPUT_FAILED) {
            tavu_sftp_end_local_dir(ctx);
            return TAVU_SFTP_INPUT_FAILED;
        }
        // The next name is read before a full block stops the enumeration,
        // so that a block filled by the directory's last name ends it.
        if (tavu_sftp_readdir(ctx->local_dir, ctx->local_name, sizeof ctx->local_name) != 0) {
            ctx->dir_state = TAVU_SFTP_DIR_END;
            tavu_sftp_end_local_dir(ctx);
            return 0;
        }
        // The state is still the open one and local_name holds an unhandled name, which is what
        // the next call needs to go on.
        if (rc != 0) return -1;
    }
}
