// Downloads and uploads.
#include "sftp/tavu_sftp_upload_download.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Moves one file between the server and either a local file or a caller's buffer, as a state
// machine in ctx->minor_state. The public commands check and register their arguments, then run
// the download or upload steps, which share the path, attribute and open sequence before looping
// over data requests and replies. The minor state advances after a step has succeeded, so a
// repeated call continues at the interrupted step. Once the remote handle is open, a failure that
// leaves the session usable goes through the close step and waits in ctx->deferred_error until
// then. ctx->local_file is a stream for file transfers and the caller's buffer for memory
// transfers.
const uint32_t kFunc = TAVU_SFTP_FUNC_TRANSFER;
// Function id of the "handle was closed" words pushed after a cause.
const uint32_t kClosedFunc = 84;

const void *ctxId(const tavu_sftp_ctx *ctx) { return static_cast<const void *>(ctx); }
uint32_t textLength(const char *s) { return static_cast<uint32_t>(tavu_sftp_strlen(s)); }

void logAllocFailure() {
    TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
}

void pushBadName(const char *text) {
    // The text goes through "%s" so that it is never taken as a format.
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", text);
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_BAD_NAME);
}

// A state that is not listed here is treated as a download throughout this code, so a new upload
// command has to be added to this test.
bool isUpload(const tavu_sftp_ctx *ctx) {
    return ctx->state == TAVU_SFTP_STATE_PUT_FILE || ctx->state == TAVU_SFTP_STATE_PUT_CONTENT ||
           ctx->state == TAVU_SFTP_STATE_MULTI_PUT;
}
// In these two states ctx->local_file points to the caller's bytes. Stream calls such as flush and
// truncate have to be guarded by this test.
bool isMemory(const tavu_sftp_ctx *ctx) {
    return ctx->state == TAVU_SFTP_STATE_PUT_CONTENT || ctx->state == TAVU_SFTP_STATE_GET_CONTENT;
}

// Copies len bytes of text into *buf, grown to len + 1 bytes when smaller.
int storeString(char **buf, uint32_t *cap, const char *text, uint32_t len) {
    // The capacity counts the terminator: with capacity 8 a text of 7 is stored in place, one of 8
    // allocates 9 bytes. Growing drops the old contents, so text must not point into *buf. If the
    // allocation fails, the old buffer stays valid.
    if (*cap < len + 1) {
        char *grown = nullptr;
        if (tavu_sftp_calloc(&grown, 1, static_cast<size_t>(len) + 1) != 0) {
            logAllocFailure();
            return -1;
        }
        tavu_sftp_free(*buf);
        *buf = grown;
        *cap = len + 1;
    }
    if (len != 0) std::memcpy(*buf, text, len);
    (*buf)[len] = '\0';
    return 0;
}

// The name without its trailing separators (mode 0 local: the OS layer's
// separators; mode 1 remote: '/'), stored in the buffer when something was
// cut; NULL (14058) for a name of separators only.
const char *stripTrailing(int mode, const char *name, char **buf, uint32_t *cap) {
    // Returns either the caller's own pointer or *buf, and callers compare the result with the
    // buffer to learn which. "dir//" becomes "dir" in the buffer; "dir" is returned as it came.
    uint32_t n = textLength(name);
    uint32_t end = n;
    auto sep = [&](uint32_t i) {
        // The separator check of the OS layer answers 0 for a separator, while the remote test is
        // a plain comparison.
        return mode == 0 ? tavu_sftp_check_path_seprator(name, i) == 0 : name[i] == '/';
    };
    while (end > 0 && sep(end - 1)) end--;
    // An empty name also ends here, since nothing was cut; refusing it is left to the caller.
    if (end == n) return name;
    if (end == 0) {
        pushBadName("Input filename has only separators");
        return nullptr;
    }
    if (storeString(buf, cap, name, end) != 0) return nullptr;
    return *buf;
}

// Splits path at its last '/' into a directory part ("/" for a slash at
// the start, empty without a slash) and a file name.
int splitPath(const char *path, char **dir, uint32_t *dirCap, char **name, uint32_t *nameCap) {
    // "/a/b.txt" gives "/a" and "b.txt", "/b.txt" gives "/" and "b.txt", "b.txt" gives "" and
    // "b.txt", and "a/" gives "a" and an empty name, which callers have to refuse. path must not
    // lie in either target buffer, because storing one part may free or overwrite it.
    const char *slash = tavu_sftp_strrchr(path, '/');
    if (slash == nullptr) {
        if (storeString(dir, dirCap, "", 0) != 0) return -1;
        return storeString(name, nameCap, path, textLength(path));
    }
    // A slash at index 0 is itself the directory, so one character is kept where the general rule
    // would give 0.
    uint32_t dirLen = slash == path ? 1 : static_cast<uint32_t>(slash - path);
    if (storeString(name, nameCap, slash + 1, textLength(slash + 1)) != 0) return -1;
    return storeString(dir, dirCap, path, dirLen);
}

// The remote path buffer from a remote name: as it is when absolute, else
// below the remote working directory.
int setRemotePath(tavu_sftp_ctx *ctx, const char *name) {
    uint32_t n = textLength(name);
    int rc = 0;
    if (n > 0 && name[0] == '/') {
        rc = storeString(&ctx->remote_path, &ctx->remote_path_capacity, name, n);
    } else {
        // With working directory "/home/u" and name "a" the total is 7 + 1 + 1 = 9 characters in
        // 10 bytes. An empty name gives the working directory with a slash at its end, which is
        // what an upload with a bare file name asks for.
        uint32_t wd = textLength(ctx->remote_work_dir);
        bool slash = wd > 0 && ctx->remote_work_dir[wd - 1] == '/';
        uint32_t total = wd + (slash ? 0 : 1) + n;
        if (storeString(&ctx->remote_path, &ctx->remote_path_capacity, ctx->remote_work_dir, wd) != 0) return -1;
        // The growth is done by hand because storeString drops the old contents, and here the
        // working directory just stored has to be carried over.
        if (ctx->remote_path_capacity < total + 1) {
            char *grown = nullptr;
            if (tavu_sftp_calloc(&grown, 1, static_cast<size_t>(total) + 1) != 0) {
                logAllocFailure();
                return -1;
            }
            std::memcpy(grown, ctx->remote_path, wd);
            tavu_sftp_free(ctx->remote_path);
            ctx->remote_path = grown;
            ctx->remote_path_capacity = total + 1;
        }
        // This overwrites the terminator of the working directory; a new one is written at the end
        // of the joined path.
        if (!slash) ctx->remote_path[wd] = '/';
        std::memcpy(ctx->remote_path + wd + (slash ? 0 : 1), name, n);
        ctx->remote_path[total] = '\0';
    }
    if (rc == 0) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Remote path creation is successful");
    return rc;
}

// The local path stays under the local working directory.
bool underWorkDir(const tavu_sftp_ctx *ctx) {
    uint32_t wd = textLength(ctx->local_work_dir);
    while (wd > 0 && ctx->local_work_dir[wd - 1] == '/') wd--;
    // The character after the prefix must be a slash: for "/home/u" the path "/home/user/x" agrees
    // in 7 characters but is refused. The last test refuses the directory itself. A working
    // directory of "/" shrinks to length 0 and accepts any absolute path with a name.
    return std::strncmp(ctx->local_path, ctx->local_work_dir, wd) == 0 && ctx->local_path[wd] == '/' &&
           ctx->local_path[wd + 1] != '\0';
}

// Reads nothing from the connection: it formats the status already in the receive buffer and logs
// it. fmt has to take a pointer and two strings, in this order. No error is pushed, so callers do
// that themselves.
void readStatus(tavu_sftp_ctx *ctx, uint32_t len, const char *fmt) {
    char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
    tavu_sftp_format_status(text, ctx, len);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, fmt, ctxId(ctx), text, ctx->canonical_path);
}

const char kStatusText[] = "[SFTP CONTEXT :%p]Status packet recieved.Error String :\n\t\t %s, Canonical Path: %.1024s";
const char kReceivedText[] =
    "[SFTP CONTEXT :%p]Received status message from server. Error String :\n\t\t %s, Canonical Path: %.1024s";

uint32_t statusCode(const tavu_sftp_ctx *ctx, uint32_t len) {
    // The code follows the type and the request id. A reply too short to hold it gives a value
    // that is none of the codes compared here, so it cannot pass for success or for a missing
    // file.
    return len >= 9 ? tavu_ssh_get_uint32(ctx->recv_buffer + 5) : 0xFFFFFFFFu;
}

// Minor 21: the attributes of the remote path.
int checkRemoteAttrs(tavu_sftp_ctx *ctx, uint32_t len) {
    // For an upload the path checked is the directory that will receive the file; for a download
    // it is the file itself.
    if (isUpload(ctx)) {
        // The attributes of the local source stay; any ATTRS says the
        // directory exists.
        tavu_sftp_attrs keep = ctx->attrs;
        int rc = tavu_sftp_process_attrs(ctx, len, 1);
        // Put back even on failure, as the size and permissions of the source were stored before
        // this sequence began.
        ctx->attrs = keep;
        return rc;
    }
    std::memset(&ctx->attrs, 0, sizeof ctx->attrs);
    if (tavu_sftp_process_attrs(ctx, len, 1) != 0) return -1;
    // Refused before the file is opened. A file of exactly content_size bytes still fits.
    if (ctx->state == TAVU_SFTP_STATE_GET_CONTENT && tavu_sftp_attrs_size(&ctx->attrs) > ctx->content_size) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Content buffer size is less");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CONTENT_BUFFER_SMALL);
        return -1;
    }
    // The test returns 0 for a directory, so equality is the error case.
    if (tavu_sftp_attrs_is_directory(&ctx->attrs) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input filename is a directory");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_IS_DIRECTORY);
        return -1;
    }
    return 0;
}

// Minor 80: the file name is appended to the canonical directory.
int appendName(tavu_sftp_ctx *ctx) {
    uint32_t c = textLength(ctx->canonical_path);
    uint32_t n = textLength(ctx->name);
    bool slash = c > 0 && ctx->canonical_path[c - 1] == '/';
    // >= keeps a byte for the terminator. The bound has to be checked before the slash is written,
    // since the array is filled in place.
    if (c + n + (slash ? 0 : 1) >= TAVU_SFTP_CANONICAL_PATH_SIZE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Path size is greater than expected");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_JOINED_TOO_LONG);
        return -1;
    }
    if (!slash) ctx->canonical_path[c++] = '/';
    // This changes canonical_path for good, so it may run once per transfer; openSequence takes
    // care of that when a send is repeated.
    std::memcpy(ctx->canonical_path + c, ctx->name, n);
    ctx->canonical_path[c + n] = '\0';
    return 0;
}

// Minor 81: the reply to the STAT of the upload's target.
int checkTarget(tavu_sftp_ctx *ctx, uint32_t len) {
    // An empty reply gets type 0, which matches neither branch and ends as an unexpected packet.
    uint8_t type = len >= 1 ? ctx->recv_buffer[0] : 0;
    if (type == TAVU_SSH_FXP_ATTRS) {
        if (ctx->resume_cb == nullptr) return 0; // truncated by the OPEN
        const char *local = static_cast<const char *>(ctx->first_input);
        // The callback is given the names as the caller passed them. Without a remote name the
        // upload keeps the local one, so that is shown for both.
        const char *remote = ctx->second_input != nullptr ? static_cast<const char *>(ctx->second_input) : local;
        // The first argument is 1 for an upload and 0 for a download. Only an answer of 1 resumes.
        if (ctx->resume_cb(1, local, remote, ctx->resume_data) != 1) return 0;
        // Parsed into a separate structure, because ctx->attrs still describes the local source. A
        // resume without a known remote size is refused, as there would be no place to continue
        // from.
        tavu_sftp_attrs fresh{};
        if (len < 5 || tavu_sftp_parse_attrs(&fresh, ctx->recv_buffer + 5, len - 5) != 0 ||
            (fresh.flags & TAVU_SSH_FILEXFER_ATTR_SIZE) == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Attributes of the remote file without its size");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
            return -1;
        }
        // The remote size is the number of bytes already there: with 4096 of them, the upload goes
        // on at byte 4096 of the local file.
        ctx->transfer_progress = tavu_sftp_attrs_size(&fresh);
        ctx->resume_flag = 1;
        return 0;
    }
    if (type == TAVU_SSH_FXP_STATUS) {
        uint32_t code = statusCode(ctx, len);
        // A missing target is the ordinary case of a new file, so this status is not an error.
        if (code == TAVU_SSH_FX_NO_SUCH_FILE) return 0;
        tavu_sftp_push_transfer_status(code);
        char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
        tavu_sftp_format_status(text, ctx, len);
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, kReceivedText, ctxId(ctx), text, ctx->canonical_path);
        return -1;
    }
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
    return -1;
}

// Minors 7 to 35, shared by every transfer; ends in minor 11.
int openSequence(tavu_sftp_ctx *ctx) {
    // Each case moves minor_state on once its call has succeeded, so -1 leaves the sequence at the
    // step to repeat. A state beyond this sequence returns 0 at once, which lets the callers run
    // it first on every repeat.
    for (;;) {
        uint32_t len = 0;
        switch (ctx->minor_state) {
        case TAVU_SFTP_XFER_SEND_REALPATH:
            // The name is joined to the canonical directory later: it must
            // leave room for it.
            if (textLength(ctx->name) >= TAVU_SFTP_CANONICAL_PATH_SIZE - 1) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Path size is greater than expected");
                tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_JOINED_TOO_LONG);
                return -1;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send real path packet");
            if (tavu_sftp_send_realpath(ctx, ctx->remote_path) != 0) return -1;
            // Sending and reading are separate states so that a reply still pending does not cause
            // a second request.
            ctx->minor_state = TAVU_SFTP_XFER_READ_REALPATH;
            break;
        case TAVU_SFTP_XFER_READ_REALPATH: {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Receive real path packet");
            // The reply may use only what the file name leaves of the array, since appendName puts
            // the name behind it later.
            uint32_t room = TAVU_SFTP_CANONICAL_PATH_SIZE - 1 - textLength(ctx->name);
            if (tavu_sftp_read_reply(ctx, &len) != 0 || tavu_sftp_process_realpath(ctx, len, ctx->canonical_path, room) != 0)
                return -1;
            ctx->minor_state = TAVU_SFTP_XFER_SEND_STAT;
            break;
        }
        case TAVU_SFTP_XFER_SEND_STAT:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send stat packet");
            if (tavu_sftp_send_stat(ctx, TAVU_SSH_FXP_STAT) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_XFER_READ_ATTRS;
            break;
        case TAVU_SFTP_XFER_READ_ATTRS:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Receive attributes packet");
            if (tavu_sftp_read_reply(ctx, &len) != 0 || checkRemoteAttrs(ctx, len) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_XFER_TARGET_STAT;
            break;
        case TAVU_SFTP_XFER_TARGET_STAT:
            if (isUpload(ctx)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send stat packet");
                // With a write pending the name was appended in the earlier call, and only the
                // send has to be finished. Appending again would give "dir/x/x".
                if (ctx->pending_kind != TAVU_SFTP_PENDING_WRITE && appendName(ctx) != 0) return -1;
                // Only this command looks at the target first, so the other uploads go straight to
                // the open and cannot resume.
                if (ctx->state == TAVU_SFTP_STATE_PUT_FILE) {
                    if (tavu_sftp_send_stat(ctx, TAVU_SSH_FXP_STAT) != 0) return -1;
                    ctx->minor_state = TAVU_SFTP_XFER_TARGET_REPLY;
                    break;
                }
            }
            ctx->minor_state = TAVU_SFTP_XFER_SEND_OPEN;
            break;
        case TAVU_SFTP_XFER_TARGET_REPLY:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Receive attributes packet");
            if (tavu_sftp_read_reply(ctx, &len) != 0 || checkTarget(ctx, len) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_XFER_SEND_OPEN;
            break;
        case TAVU_SFTP_XFER_SEND_OPEN:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send file open packet");
            if (tavu_sftp_send_open(ctx) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_XFER_READ_HANDLE;
            break;
        case TAVU_SFTP_XFER_READ_HANDLE:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Receive file open packet response");
            if (tavu_sftp_read_reply(ctx, &len) != 0 || tavu_sftp_process_file_handle(ctx, len) != 0) return -1;
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Seeking the source file");
            // resume_flag is set by checkTarget alone in this code, together with
            // transfer_progress, so the offset is known to be the remote size.
            if (ctx->resume_flag != 0 && ctx->state == TAVU_SFTP_STATE_PUT_FILE) {
                uint64_t at = ctx->transfer_progress;
                // The 64-bit offset is passed as two halves, low word first.
                if (tavu_sftp_fseek64(static_cast<TAVU_FILE *>(ctx->local_file), static_cast<uint32_t>(at),
                                      static_cast<uint32_t>(at >> 32), TAVU_SEEK_SET) != 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Seek of the local file failed");
                    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_READ);
                    ctx->minor_state = TAVU_SFTP_XFER_CLOSE;
                    // The remote handle is already open, so the error is taken off the ring and
                    // kept for after the close. The result is 0 because the caller's loop still
                    // has to run the close step.
                    ctx->deferred_error = tavu_ssh_error_pop();
                    return 0;
                }
                // The first write has to carry the offset that the local stream now stands at.
                ctx->file_offset = at;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Minor state is set to write");
            // Downloads get this state too; downloadSteps takes it as the point to open the local
            // file and then changes it to the reading state.
            ctx->minor_state = TAVU_SFTP_XFER_WRITES;
            return 0;
        default:
            return 0;
        }
    }
}

// Cuts a download's local file back to the bytes that arrived without a
// gap (replies may come out of order), so that a resume continues at the
// right place.
void trimLocalFile(tavu_sftp_ctx *ctx) {
    // Uploads have no local output and memory transfers no stream, so both are left alone. If the
    // gapless part is 32768 bytes and local_position is 98304, the file is cut to 32768.
    if (isUpload(ctx) || isMemory(ctx) || ctx->local_file == nullptr) return;
    uint64_t keep = tavu_sftp_download_contiguous(ctx);
    if (keep < ctx->local_position)
        tavu_sftp_ftruncate(static_cast<TAVU_FILE *>(ctx->local_file), keep);
}

// After a failed READ or WRITE step: 0 when the remote file is to be closed
// first (minor 15), -1 to end now.
int failureDecision(tavu_sftp_ctx *ctx) {
    // The newest word on the ring decides. A result of -1 leaves minor_state at the failed step,
    // so a pending transfer can be repeated from there; 0 means the state is now the close step
    // and the caller's loop has to go on.
    uint32_t code = tavu_sftp_newest_code();
    // Errors after which the session can still carry a CLOSE: a status from the server, a local
    // write or data error, and a reply of the wrong type. Both ranges include their end values.
    bool refused = (code >= TAVU_SFTP_ERR_STATUS_OK && code <= TAVU_SFTP_ERR_STATUS_CONNECTION_LOST) ||
                   (code >= TAVU_SFTP_ERR_LOCAL_WRITE && code <= TAVU_SFTP_ERR_DATA_TOO_LONG) ||
                   code == TAVU_SFTP_ERR_UNEXPECTED_PACKET;
    if (refused) {
        // The cause itself stays on the ring; this word is pushed after the close and so ends up
        // on top of it.
        ctx->deferred_error = tavu_ssh_error_word(
            kClosedFunc, isUpload(ctx) ? TAVU_SFTP_ERR_UPLOAD_CLOSED : TAVU_SFTP_ERR_DOWNLOAD_CLOSED);
        trimLocalFile(ctx);
        // Requests still open are given up before the state changes, as no further data step will
        // collect their replies.
        tavu_sftp_drop_outstanding(ctx);
        ctx->minor_state = TAVU_SFTP_XFER_CLOSE;
        return 0;
    }
    if (code == TAVU_SFTP_ERR_STOPPED) {
        tavu_ssh_error_pop();
        trimLocalFile(ctx);
        tavu_sftp_drop_outstanding(ctx);
        ctx->minor_state = TAVU_SFTP_XFER_CLOSE;
        return 0;
    }
    if (tavu_sftp_is_pending_code(code) != 0) trimLocalFile(ctx);
    return -1;
}

// Minor 15 (and 16 for uploads): CLOSE, then the deferred error.
int closeRemote(tavu_sftp_ctx *ctx) {
    // Entered in one of two states: the first sends the CLOSE, the second, for uploads only, reads
    // its reply. A repeat after a pending reply skips the first part and does not send a second
    // CLOSE.
    if (ctx->minor_state == TAVU_SFTP_XFER_CLOSE) {
        // Not flushed when an error is already waiting, as that error is the one to report, nor
        // when a half-sent CLOSE is being finished, since the earlier call has been through here.
        if (!isUpload(ctx) && !isMemory(ctx) && ctx->local_file != nullptr && ctx->deferred_error == 0 &&
            ctx->pending_kind != TAVU_SFTP_PENDING_WRITE &&
            tavu_sftp_fflush(static_cast<TAVU_FILE *>(ctx->local_file)) != 0) {
            // Bytes still buffered that cannot be written are a failed
            // download, not a success.
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File write failed, fwrite return %d bytes, actual data is %d bytes, errno %d",
                         0, 0, tavu_sftp_get_errno());
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_WRITE);
            // Moved from the ring into the deferred error, because the remote handle still has to
            // be closed.
            ctx->deferred_error = tavu_ssh_error_pop();
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Close the remote handle");
        if (tavu_sftp_close_file_handle(ctx) != 0) return -1;
        // Downloads leave here and do not look at a close status. Uploads go on to read it.
        if (!isUpload(ctx)) goto done;
        ctx->minor_state = TAVU_SFTP_XFER_CLOSE_REPLY;
    }
    {
        // A write error the server reports only at close must not be lost.
        uint32_t len = 0;
        if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
        if (ctx->recv_buffer[0] != TAVU_SSH_FXP_STATUS || len < 9) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
            // An error that was already waiting is kept, as it came first; otherwise the closed
            // word makes sure that the command does not end as a success.
            if (ctx->deferred_error == 0)
                ctx->deferred_error = tavu_ssh_error_word(kClosedFunc, TAVU_SFTP_ERR_UPLOAD_CLOSED);
        } else if (statusCode(ctx, len) != TAVU_SSH_FX_OK && ctx->deferred_error == 0) {
            // Reached only when nothing failed before. With an earlier error waiting, the close
            // status is passed over and that error is told below.
            tavu_sftp_push_transfer_status(statusCode(ctx, len));
            readStatus(ctx, len, kStatusText);
            return -1;
        }
    }
done:
    if (ctx->deferred_error != 0) {
        // Cleared before it is pushed, so that it is reported once. The word splits into the
        // function id in the high 16 bits and the code in the low 16.
        uint32_t w = ctx->deferred_error;
        ctx->deferred_error = 0;
        tavu_ssh_error_push(w >> 16, w & 0xFFFFu);
        return -1;
    }
    return 0;
}

// Minor 11 of a download: the local file is opened (file downloads).
int openLocalFile(tavu_sftp_ctx *ctx, const char *remoteName, const char *localName) {
    // Chooses the local name: the last part of the canonical path when none was given, otherwise
    // the caller's name without trailing separators. It then settles whether an existing file is
    // resumed, overwritten or left, and opens it. The caller has the remote handle open, so a
    // failure here must lead to the close step.
    if (localName == nullptr) {
        // remote_path is free to take the directory part by now, since REALPATH has been answered
        // and the transfer goes by canonical_path. Only the name part is used.
        if (splitPath(ctx->canonical_path, &ctx->remote_path, &ctx->remote_path_capacity, &ctx->name,
                      &ctx->name_capacity) != 0)
            return -1;
        // This name was chosen by the server's reply and not by the caller, so it has to be a
        // plain file name.
        if (!tavu_sftp_is_plain_local_name(ctx->name)) {
            pushBadName("Remote file name contain colon or backward slash in the begning");
            return -1;
        }
    } else if (localName[0] == '\0') {
        pushBadName("Local filename is empty string");
        return -1;
    } else {
        const char *stripped = stripTrailing(0, localName, &ctx->name, &ctx->name_capacity);
        if (stripped == nullptr) return -1;
        // Skipped when stripTrailing has already put the name into this buffer, because
        // storeString must not copy a buffer onto itself.
        if (stripped != ctx->name && storeString(&ctx->name, &ctx->name_capacity, stripped, textLength(stripped)) != 0)
            return -1;
    }
    if (tavu_sftp_set_transfer_local_path(ctx, ctx->name) != 0) return -1;
    // Applies to the derived name only; a name given by the caller may point outside the working
    // directory.
    if (localName == nullptr && !underWorkDir(ctx)) {
        pushBadName("Remote file name leaves the local working directory");
        return -1;
    }
    const char *mode = "wb+";
    TAVU_STAT *st = nullptr;
    // A failed stat is taken as no file being there, and the open below reports any other trouble.
    // The structure is freed as soon as mode and size are read, before the branches that return.
    if (tavu_sftp_get_stat(ctx->local_path, &st) == 0) {
        uint32_t localMode = tavu_sftp_get_mode(st);
        uint64_t localSize = tavu_sftp_get_size(st);
        tavu_sftp_free(st);
        if (tavu_sftp_check_directory(localMode) == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input path is a directory");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_IS_DIRECTORY);
            return -1;
        }
        // The resume question comes before the overwrite question, so a file that is resumed never
        // reaches the overwrite callback.
        bool resume = ctx->state == TAVU_SFTP_STATE_GET_FILE && ctx->resume_cb != nullptr &&
                      ctx->resume_cb(0, remoteName, ctx->name, ctx->resume_data) == 1;
        // A local file of 500 bytes against a remote one of 400 is refused. Equal sizes pass and
        // resume at the end of the file.
        if (resume && localSize > tavu_sftp_attrs_size(&ctx->attrs)) {
            // Not a part of this remote file: there is nothing to ask for.
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Local file is longer than the remote file, cannot resume");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_REMOTE_TAMPERED);
            return -1;
        }
        if (resume) {
            // Replies are stored at their own offsets: the file is opened
            // for update, not for appending.
            mode = "rb+";
            // With 1000 of 2500 bytes present locally, reading starts at offset 1000, and those
            // 1000 count as already transferred.
            ctx->file_offset = localSize;
            ctx->transfer_progress = localSize;
        } else if (ctx->overwrite_cb == nullptr) {
            // Without a callback an existing file is never replaced: the default is to refuse.
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Local file exists and no overwrite callback is set");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_EXISTS);
            return -1;
        } else if (ctx->overwrite_cb(ctx->name, ctx->overwrite_data) == -1) {
            // Only -1 refuses. Any other answer falls through to the "wb+" open, which empties the
            // file.
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Overwrite refused");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_OVERWRITE_REFUSED);
            return -1;
        }
    }
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_fopen(&f, ctx->local_path, mode) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Local file open failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_OPEN);
        // Takes back the offsets set for a resume, so that they do not outlive the failed open.
        ctx->file_offset = 0;
        ctx->transfer_progress = 0;
        return -1;
    }
    // Without the memory the stream keeps its own buffer: only slower.
    if (tavu_ssh_fast_paths()) (void)tavu_sftp_set_file_buffer(f, TAVU_SFTP_LOCAL_FILE_BUFFER);
    // Stored after the open has succeeded: downloadSteps reads a null local_file as "not opened
    // yet". The stream stands at its start in both modes, hence position 0 even for a resume.
    ctx->local_file = f;
    ctx->local_position = 0;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Local file open success");
    return 0;
}

int downloadSteps(tavu_sftp_ctx *ctx, const char *remoteName, const char *localName) {
    // Checked here as well as in the public commands, since tavu_sftp_download_one comes straight
    // to this point.
    if (remoteName == nullptr || remoteName[0] == '\0') {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Empty file or directory name");
        return -1;
    }
    if (ctx->minor_state == TAVU_SFTP_XFER_PATHS) {
        if (setRemotePath(ctx, remoteName) != 0) return -1;
        // A name left from an earlier transfer would be counted in openSequence, where its length
        // reduces the room for the canonical path.
        if (ctx->name != nullptr) std::memset(ctx->name, 0, ctx->name_capacity);
        ctx->minor_state = TAVU_SFTP_XFER_SEND_REALPATH;
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Get file local and remote path creation is successful");
    }
    if (openSequence(ctx) != 0) return -1;
    if (ctx->minor_state == TAVU_SFTP_XFER_WRITES) {
        // A content download already has its buffer in local_file, so it opens nothing.
        if (ctx->state != TAVU_SFTP_STATE_GET_CONTENT && ctx->local_file == nullptr &&
            openLocalFile(ctx, remoteName, localName) != 0) {
            // The remote handle is closed first; the failure is told after.
            ctx->deferred_error = tavu_ssh_error_pop();
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Minor state is set to read");
            ctx->minor_state = TAVU_SFTP_XFER_CLOSE;
        } else {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Minor state is set to read");
            ctx->minor_state = TAVU_SFTP_XFER_READS;
        }
    }
    // Requests and replies alternate until a reply step reports the end. Where a step fails and
    // failureDecision returns 0, the state is already the close step and the next round runs it.
    for (;;) {
        switch (ctx->minor_state) {
        case TAVU_SFTP_XFER_READS:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send read packet");
            if (tavu_sftp_send_reads(ctx) != 0) {
                if (failureDecision(ctx) != 0) return -1;
                break;
            }
            ctx->minor_state = TAVU_SFTP_XFER_DATA_REPLIES;
            break;
        case TAVU_SFTP_XFER_DATA_REPLIES: {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Receiving response of read packet");
            int rc = tavu_sftp_read_data_reply(ctx);
            if (rc == TAVU_SFTP_TRANSFER_DONE) {
                ctx->minor_state = TAVU_SFTP_XFER_CLOSE;
            } else if (rc == 0) {
                // Back to sending after each reply step, so that new requests can replace the
                // answered ones.
                ctx->minor_state = TAVU_SFTP_XFER_READS;
            } else if (failureDecision(ctx) != 0) {
                return -1;
            }
            break;
        }
        case TAVU_SFTP_XFER_CLOSE:
            return closeRemote(ctx);
        default:
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid state");
            return -1;
        }
    }
}

// Minor 6 of a file upload: the local source and the names.
int uploadPaths(tavu_sftp_ctx *ctx, const char *localName, const char *remoteName) {
    // The source is checked and opened before any name is worked out, so a missing local file
    // fails without a single request. From the open on, each failure has to pass the cleanup at
    // the end.
    if (localName == nullptr || localName[0] == '\0') {
        pushBadName("Local filename is empty string");
        return -1;
    }
    if (tavu_sftp_set_transfer_local_path(ctx, localName) != 0) return -1;
    TAVU_STAT *st = nullptr;
    if (tavu_sftp_get_stat(ctx->local_path, &st) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Local path stat failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_STAT);
        return -1;
    }
    uint32_t mode = tavu_sftp_get_mode(st);
    uint64_t size = tavu_sftp_get_size(st);
    tavu_sftp_free(st);
    if (tavu_sftp_check_directory(mode) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input path is a directory");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_IS_DIRECTORY);
        return -1;
    }
    std::memset(&ctx->attrs, 0, sizeof ctx->attrs);
    // Describes the source for the later steps. A size of 5368709120 bytes splits into high word 1
    // and low word 1073741824.
    ctx->attrs.flags = TAVU_SSH_FILEXFER_ATTR_SIZE | TAVU_SSH_FILEXFER_ATTR_PERMISSIONS;
    ctx->attrs.permissions = mode;
    ctx->attrs.size_low = static_cast<uint32_t>(size);
    ctx->attrs.size_high = static_cast<uint32_t>(size >> 32);
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_fopen(&f, ctx->local_path, "rb") != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Local file open failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_OPEN);
        return -1;
    }
    if (tavu_ssh_fast_paths()) (void)tavu_sftp_set_file_buffer(f, TAVU_SFTP_LOCAL_FILE_BUFFER);
    // From here on the context holds the stream, and the cleanup below must both close it and
    // clear this field.
    ctx->local_file = f;
    int rc = 0;
    if (remoteName != nullptr) {
        // "/up/b.bin/" is taken as "/up/b.bin"; a name made of slashes alone is refused.
        const char *r = stripTrailing(1, remoteName, &ctx->name, &ctx->name_capacity);
        char *copy = nullptr;
        if (r == nullptr) {
            rc = -1;
        } else if (r == ctx->name) {
            // split into the name buffer from a copy of itself
            rc = tavu_sftp_calloc(&copy, 1, textLength(r) + 1) == 0 ? 0 : -1;
            if (rc == 0) {
                std::memcpy(copy, r, textLength(r));
                r = copy;
            } else {
                logAllocFailure();
            }
        }
        // The local file is open, so the buffer of its path is free to hold the remote directory.
        // "/up/b.bin" leaves "/up" in local_path and "b.bin" in name.
        if (rc == 0)
            rc = splitPath(r, &ctx->local_path, &ctx->local_path_capacity, &ctx->name, &ctx->name_capacity);
        tavu_sftp_free(copy);
    } else {
        // Without a remote name the local file name is used. The path is copied first because
        // local_path is both the source and a target of the split.
        char *abs = nullptr;
        uint32_t n = textLength(ctx->local_path);
        rc = tavu_sftp_calloc(&abs, 1, static_cast<size_t>(n) + 1);
        if (rc != 0) {
            logAllocFailure();
        } else {
            std::memcpy(abs, ctx->local_path, n);
            rc = splitPath(abs, &ctx->local_path, &ctx->local_path_capacity, &ctx->name, &ctx->name_capacity);
            // An empty directory makes setRemotePath fall back to the remote working directory, so
            // the local directories are not repeated on the server.
            if (rc == 0) ctx->local_path[0] = '\0'; // the directory part is left empty
            tavu_sftp_free(abs);
        }
    }
    // Happens for an empty remote name: there is nothing to strip from it, and the split gives two
    // empty parts.
    if (rc == 0 && ctx->name[0] == '\0') {
        pushBadName("Remote file name is empty");
        rc = -1;
    }
    // Only the directory is sent for resolution, as the file itself may not exist yet; appendName
    // adds the name to the canonical result.
    if (rc == 0) rc = setRemotePath(ctx, ctx->local_path);
    if (rc != 0) {
        // The stream is closed here and the pointer cleared, so that no later cleanup closes it
        // again. A failed close adds its own word after the cause.
        if (tavu_sftp_fclose(f) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_CLOSE);
        }
        ctx->local_file = nullptr;
        return -1;
    }
    return 0;
}

int uploadLoop(tavu_sftp_ctx *ctx) {
    // On a repeat in the data or close states this returns at once without sending anything.
    if (openSequence(ctx) != 0) return -1;
    for (;;) {
        switch (ctx->minor_state) {
        case TAVU_SFTP_XFER_WRITES:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Sending the write packet");
            if (tavu_sftp_send_writes(ctx) != 0) {
                if (failureDecision(ctx) != 0) return -1;
                break;
            }
            // Nothing outstanding right after a send step means that there was no more data to
            // send and that the earlier writes have been answered, so the file is complete. An
            // empty source ends here in the first round.
            if (ctx->outstanding_count == 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Writing to remote file finished");
                ctx->minor_state = TAVU_SFTP_XFER_CLOSE;
            } else {
                ctx->minor_state = TAVU_SFTP_XFER_WRITE_REPLIES;
            }
            break;
        case TAVU_SFTP_XFER_WRITE_REPLIES:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Reciving the response of write packet");
            if (tavu_sftp_read_write_reply(ctx) != 0) {
                if (failureDecision(ctx) != 0) return -1;
                break;
            }
            // Goes back to sending after a reply step, and the send step also decides whether the
            // upload is finished.
            ctx->minor_state = TAVU_SFTP_XFER_WRITES;
            break;
        case TAVU_SFTP_XFER_CLOSE:
        // Both close states lead to the same function, which tells them apart; a repeat after a
        // pending close reply enters through the second.
        case TAVU_SFTP_XFER_CLOSE_REPLY:
            return closeRemote(ctx);
        default:
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid state");
            return -1;
        }
    }
}

int uploadSteps(tavu_sftp_ctx *ctx, const char *localName, const char *remoteName) {
    if (ctx->minor_state == TAVU_SFTP_XFER_PATHS) {
        // If this fails, minor_state stays at the path step, and uploadPaths has released the
        // stream it opened.
        if (uploadPaths(ctx, localName, remoteName) != 0) return -1;
        ctx->minor_state = TAVU_SFTP_XFER_SEND_REALPATH;
    }
    return uploadLoop(ctx);
}

const char *orNull(const char *s) { return s != nullptr ? s : "null"; }

// The arguments of a memory transfer (extraOk: the command's own ones).
int checkMemoryArgs(tavu_sftp_ctx *ctx, const char *name, const void *buffer, bool extraOk) {
    uint32_t code = 0;
    // The null test of ctx comes first because the next branch reads its state. The buffer is
    // required even for an upload of length 0.
    if (ctx == nullptr || name == nullptr || buffer == nullptr || name[0] == '\0' || !extraOk) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid Arguments");
        code = TAVU_SFTP_ERR_INVALID_PARAM;
    } else if (ctx->state < TAVU_SFTP_STATE_IDLE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Sub-system not established");
        code = TAVU_SFTP_ERR_NOT_ESTABLISHED;
    }
    if (code == 0) return 0;
    tavu_ssh_error_push(kFunc, code);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input parameter is not valid");
    return -1;
}

} // namespace

// Runs the transfer alone: it neither clears the error ring nor registers or resets the command.
// The caller has to set the command state, start at the path step for each file and reset the
// context afterwards.
int tavu_sftp_download_one(tavu_sftp_ctx *ctx, const char *remotePath, const char *localName) {
    return downloadSteps(ctx, remotePath, localName);
}

// The upload counterpart, with the same duties for the caller. In the multiple-file state the
// target is not checked first, so the resume callback is not asked.
int tavu_sftp_upload_one(tavu_sftp_ctx *ctx, const char *localPath, const char *remoteName) {
    return uploadSteps(ctx, localPath, remoteName);
}

int tavu_sftp_get_file(tavu_sftp_ctx *ctx, const char *remoteName, const char *localName) {
    // Cleared at the start of each call, repeats included, so that the words on the ring belong to
    // this call.
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, remoteName) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input parameter is not valid");
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_get_file- Downloading remote file: %s", ctxId(ctx),
                 remoteName);
    // Registers the command and its arguments on the first call and compares them on a repeat.
    // This is why a pending download must be continued with the same two names.
    if (tavu_sftp_begin_command(ctx, TAVU_SFTP_STATE_GET_FILE, TAVU_SFTP_XFER_PATHS, remoteName, 0, localName, 0,
                                "Input parameters are not same as passed before the non block error",
                                "Wrong command is called") != 0)
        return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Processing Get File request");
    // Pending returns also take this path; tavu_sftp_command_failed gets the result and the text
    // to log.
    if (downloadSteps(ctx, remoteName, localName) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_get_file- Download file failed for Remote file: "
                                        "%s, Local File: %s. Possible causes:\n",
                                        ctxId(ctx), remoteName, orNull(localName));
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_get_file- Download file successful for Remote file: %s, Local file: "
                 "%s.",
                 ctxId(ctx), remoteName, ctx->local_path);
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    return 0;
}

int tavu_sftp_get_file_content(tavu_sftp_ctx *ctx, const char *remoteName, uint8_t *buffer, uint32_t bufferSize,
                               uint32_t *received) {
    tavu_ssh_error_clear();
    if (checkMemoryArgs(ctx, remoteName, buffer, bufferSize != 0 && received != nullptr) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_get_file_content- Downloading content of Remote File: %s in Local "
                 "Buffer address: %p",
                 ctxId(ctx), remoteName, static_cast<void *>(buffer));
    const char *mismatch = "Input para are not same as passed before the non block error";
    // Read before the command is registered, because afterwards a first call and a repeat look the
    // same.
    bool fresh = ctx->state == TAVU_SFTP_STATE_IDLE;
    // The name, the size and the received pointer are compared when the command is registered. The
    // buffer is not among those arguments, so it is checked here against the pointer kept from the
    // first call.
    if (!fresh && ctx->state == TAVU_SFTP_STATE_GET_CONTENT && ctx->local_file != buffer) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INPUT_CHANGED);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", mismatch);
        return -1;
    }
    if (tavu_sftp_begin_command(ctx, TAVU_SFTP_STATE_GET_CONTENT, TAVU_SFTP_XFER_PATHS, remoteName, bufferSize,
                                received, 0, mismatch, "Wrong command is called") != 0)
        return -1;
    // Only on the first call: resetting content_count on a repeat would lose the number of bytes
    // already stored.
    if (fresh) {
        ctx->local_file = buffer;
        ctx->content_size = bufferSize;
        ctx->content_count = 0;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Processing Get File Content request");
    // No local name is needed, since a content download never opens a local file.
    if (downloadSteps(ctx, remoteName, nullptr) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_get_file_content- Download file content failed "
                                        "for Remote file: %s,Local buffer address: %p. Possible causes:\n",
                                        ctxId(ctx), remoteName, static_cast<void *>(buffer));
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_get_file_content- File content is downloaded successfully",
                 ctxId(ctx));
    *received = ctx->content_count;
    // The count is handed out just before, while the context still holds it. A call that fails
    // leaves *received untouched.
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    return 0;
}

int tavu_sftp_put_file(tavu_sftp_ctx *ctx, const char *localName, const char *remoteName) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, localName) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input parameter is not valid");
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_put_file- Uploading local file: %s", ctxId(ctx),
                 localName);
    bool fresh = ctx->state == TAVU_SFTP_STATE_IDLE;
    if (tavu_sftp_begin_command(ctx, TAVU_SFTP_STATE_PUT_FILE, TAVU_SFTP_XFER_PATHS, localName, 0, remoteName, 0,
                                "Input para are not same as passed before the non block error",
                                "Wrong command is called") != 0)
        return -1;
    // A repeat must keep its open requests and its resume decision, so this is done for the first
    // call only. A resume_flag left at 1 would make the new source file seek to an old offset.
    if (fresh) {
        tavu_sftp_drop_outstanding(ctx);
        ctx->resume_flag = 0;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Processing Put File request");
    if (uploadSteps(ctx, localName, remoteName) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_put_file- Upload file failed for Local file: "
                                        "%s, Remote File: %s. Possible causes:\n",
                                        ctxId(ctx), localName, orNull(remoteName));
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_put_file- File is uploaded successfully for Local file: %s, Remote "
                 "File: %s.",
                 ctxId(ctx), localName, ctx->canonical_path);
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    return 0;
}

int tavu_sftp_put_file_content(tavu_sftp_ctx *ctx, const char *remoteName, const uint8_t *buffer, uint32_t length) {
    tavu_ssh_error_clear();
    if (checkMemoryArgs(ctx, remoteName, buffer, true) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_put_file_content- Uploading file Content to remote file %s from "
                 "Local Buffer address: %p",
                 ctxId(ctx), remoteName, static_cast<const void *>(buffer));
    bool fresh = ctx->state == TAVU_SFTP_STATE_IDLE;
    // The buffer pointer and the length are registered with the name, so a repeat with other
    // content is turned down here.
    if (tavu_sftp_begin_command(ctx, TAVU_SFTP_STATE_PUT_CONTENT, TAVU_SFTP_XFER_PATHS, remoteName, length, buffer, 0,
                                "Input para are not same as passed before the non block error",
                                "Wrong command is called") != 0)
        return -1;
    if (fresh) {
        // The pointer is kept over pending returns, so the caller has to leave the buffer in place
        // until the command has ended.
        ctx->local_file = const_cast<uint8_t *>(buffer);
        ctx->content_count = length;
        ctx->resume_flag = 0;
        std::memset(&ctx->attrs, 0, sizeof ctx->attrs); // no permissions are sent
        // The length is a 32-bit value, so the high word stays 0 from the clearing above.
        ctx->attrs.size_low = length;
        tavu_sftp_drop_outstanding(ctx);
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Processing Put File Content request");
    int rc = 0;
    // Skipped on a repeat, when the paths are already set and rc stays 0, so that the upload loop
    // simply continues.
    if (ctx->minor_state == TAVU_SFTP_XFER_PATHS) {
        // Trailing slashes are not stripped here, unlike in uploadPaths: "dir/x" gives "dir" and
        // "x", while "dir/" gives an empty name and is refused.
        rc = splitPath(remoteName, &ctx->local_path, &ctx->local_path_capacity, &ctx->name, &ctx->name_capacity);
        if (rc == 0 && ctx->name[0] == '\0') {
            pushBadName("Remote file name is empty");
            rc = -1;
        }
        if (rc == 0) rc = setRemotePath(ctx, ctx->local_path);
        if (rc == 0) ctx->minor_state = TAVU_SFTP_XFER_SEND_REALPATH;
    }
    if (rc == 0) rc = uploadLoop(ctx);
    if (rc != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_put_file_content- Upload file content failed "
                                        "to Remote File: %s from Local buffer address: %p. Possible causes:\n",
                                        ctxId(ctx), remoteName, static_cast<const void *>(buffer));
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_put_file_content- File content is uploaded successfully", ctxId(ctx));
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    return 0;
}

// Stores the callback that openLocalFile asks before it replaces an existing local file; it
// refuses by returning -1. A null callback is rejected, so one that is set can be exchanged but
// not removed here. userData may be null and is handed to the callback as it is.
int tavu_sftp_set_file_overwrite_callback(tavu_sftp_ctx *ctx, tavu_sftp_file_overwrite_cb cb, void *userData) {
    tavu_ssh_error_clear();
    if (ctx == nullptr || cb == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File overwrite callback set invalid parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    ctx->overwrite_cb = cb;
    ctx->overwrite_data = userData;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "File overwrite callback set success");
    return 0;
}

// The callback is asked in both directions: by openLocalFile with 0 for a single-file download and
// by checkTarget with 1 for an upload. Returning 1 resumes. Any other answer means a full
// transfer, which for a download still has to pass the overwrite callback.
int tavu_sftp_set_file_resume_callback(tavu_sftp_ctx *ctx, tavu_sftp_file_resume_cb cb, void *userData) {
    if (ctx == nullptr || cb == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File resume callback set invalid parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    ctx->resume_cb = cb;
    ctx->resume_data = userData;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "File resume callback set success");
    return 0;
}
