// Local single-path commands.
#include "sftp/tavu_sftp_single_file_commands.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_paths.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Carries out commands on a single path, two on the local side and the rest against the SFTP
// server. A remote command checks its input, opens the command with beginRemote, runs a step loop
// and ends in succeeded or tavu_sftp_command_failed. The loops keep their position in
// ctx->minor_state and move it on only after a step has worked, so a repeated call with the same
// input resumes at the step that stopped. Resolved path, attributes and reply buffer also live in
// the context, so one context carries one command at a time. The step functions shared outside the
// anonymous namespace neither open nor close a command; their caller must.
const uint32_t kFunc = TAVU_SFTP_FUNC_SINGLE;
// The %p conversion requires a void pointer, and a variadic call does not convert the argument by
// itself, hence the cast.
const void *ctxId(const tavu_sftp_ctx *ctx) { return static_cast<const void *>(ctx); }
uint32_t textLength(const char *s) { return static_cast<uint32_t>(tavu_sftp_strlen(s)); }

// Whether dir could be entered: 0, or -1 with the reason pushed. The
// process's current directory is never changed: it belongs to the whole
// process and other threads.
int tryEnter(const char *dir) {
    // The value -2 is kept apart from other failures only to push a more exact error; the caller
    // sees -1 for both.
    int rc = tavu_sftp_check_dir_access(dir);
    if (rc == -2) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CHDIR_DENIED);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Permission denied");
    } else if (rc != 0) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CHDIR);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Change directory failed");
    }
    return rc == 0 ? 0 : -1;
}

} // namespace

// Completes within one call and leaves ctx->state alone, as no command is opened for it.
int tavu_sftp_get_local_file_attr(tavu_sftp_ctx *ctx, const char *name, tavu_sftp_attrs *out) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, name) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API : tavu_sftp_get_local_file_attr- Getting local File/Dir: %s attributes",
                 ctxId(ctx), name);
    tavu_ssh_error_clear();
    if (out == nullptr) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid Input");
        return -1;
    }
    return tavu_sftp_get_local_attrs(ctx, name, out);
}

// The new directory is formed, stated and tested in a temporary buffer, and the stored one is
// overwritten only after the last check, so a failed check does not replace the directory in use.
int tavu_sftp_set_local_work_dir(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_set_local_work_dir- Setting local working directory as: %s",
                 ctxId(ctx), path);
    uint32_t pathLen = static_cast<uint32_t>(tavu_sftp_strlen(path));
    uint32_t wdLen = static_cast<uint32_t>(tavu_sftp_strlen(ctx->local_work_dir));
    char *formed = nullptr;
    // The 3 extra bytes leave room for a separator and the terminator. With path "logs" (4) and
    // directory "/home/u" (7), 14 bytes are reserved and "/home/u/logs" needs 13. The cast makes
    // the sum run in size_t instead of 32 bits.
    if (tavu_sftp_calloc(&formed, 1, static_cast<size_t>(pathLen) + wdLen + 3) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL,
                     "[SFTP CONTEXT :%p]API: tavu_sftp_set_local_work_dir. Memory allocation failed", ctxId(ctx));
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "[SFTP CONTEXT :%p]API: tavu_sftp_set_local_work_dir. Get local absolute path",
                 ctxId(ctx));
    // "." and ".." are resolved only while the state says so.
    int32_t saved = ctx->state;
    ctx->state = TAVU_SFTP_STATE_SET_LOCAL_DIR;
    int rc = tavu_sftp_form_local_path(ctx, path, pathLen, formed, ctx->local_work_dir, wdLen);
    // Restored before rc is examined, so success and failure both leave the state as it was. A
    // remote command may be waiting to be continued, and its next call recognises it by this
    // state.
    ctx->state = saved;
    if (rc != 0) {
        tavu_sftp_free(formed);
        return -1;
    }
    TAVU_STAT *st = nullptr;
    // On success st is a heap block owned by this function; only the mode is needed, so it is
    // freed right after that is read.
    if (tavu_sftp_get_stat(formed, &st) != 0) {
        tavu_sftp_free(formed);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid path");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_FULL_PATH);
        return -1;
    }
    uint32_t mode = tavu_sftp_get_mode(st);
    tavu_sftp_free(st);
    // The helper returns 0 for a directory, so a non-zero result is the refusal.
    if (tavu_sftp_check_directory(mode) != 0) {
        tavu_sftp_free(formed);
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_DIRECTORY);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Not a directory");
        return -1;
    }
    if (tryEnter(formed) != 0) {
        tavu_sftp_free(formed);
        return -1;
    }
    size_t n = tavu_sftp_strlen(formed);
    // A path of exactly the array size is refused too, because one byte must stay free for the
    // terminator.
    if (n >= TAVU_SFTP_LOCAL_DIR_SIZE) {
        tavu_sftp_free(formed);
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_DIR_TOO_LONG);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Path length is greater than supported");
        return -1;
    }
    // The copy below brings no terminator, so the array is zeroed first. Without this, "/tmp"
    // stored over "/home/user" would read as "/tmpe/user".
    std::memset(ctx->local_work_dir, 0, sizeof ctx->local_work_dir);
    std::memcpy(ctx->local_work_dir, formed, n);
    tavu_sftp_free(formed);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_set_local_work_dir successful", ctxId(ctx));
    tavu_ssh_error_clear();
    return 0;
}

// ---- Remote commands -------------------------------------------------------

namespace {

const char kTaking[] = "Taking backup for the input";

// Reached from the default branches of the step loops when minor_state belongs to no step of that
// command. It only reports; the caller must still return -1.
void invalidState() {
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid state");
}

void unexpectedPacket() {
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
}

// A STATUS reply holds its type in byte 0, the request id in bytes 1 to 4 and the code in bytes 5
// to 8, so 9 bytes are the least that carry a code. The bytes 65 00 00 00 07 00 00 00 02 (hex)
// give 2, no such file. A shorter reply gives 0xFFFFFFFF, which callers treat as no code. The type
// byte is not tested here, so callers must do that themselves.
uint32_t replyCode(const tavu_sftp_ctx *ctx, uint32_t len) {
    return len >= 9 ? tavu_ssh_get_uint32(ctx->recv_buffer + 5) : 0xFFFFFFFFu;
}

// Resolve and stat from the current minor state.
int resolveAndStat(tavu_sftp_ctx *ctx, const char *path, uint32_t type) {
    // Resolving is skipped when a repeated call arrives in one of the stat states; the canonical
    // path from the earlier call is then used as it stands.
    if (ctx->minor_state == TAVU_SFTP_PATH_RESOLVE || ctx->minor_state == TAVU_SFTP_PATH_REALPATH_REPLY) {
        if (tavu_sftp_resolve_path(ctx, path) != 0) return -1;
    }
    return tavu_sftp_stat_step(ctx, type);
}

// The STATUS of an action (REMOVE, RMDIR, RENAME, SETSTAT, MKDIR); a code
// that has no word of its own fails with 14042.
int actionReply(tavu_sftp_ctx *ctx) {
    uint32_t len = 0;
    // If no reply could be taken, minor_state still names the reply step, so a repeated call reads
    // again without sending the request a second time.
    if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
    if (tavu_sftp_process_action_status(ctx, len) == 0) return 0;
    uint32_t code = replyCode(ctx, len);
    // Codes up to connection lost (7) are left to tavu_sftp_process_action_status. A higher one,
    // for example 11, gets the general transfer error here. The last test keeps the marker for a
    // truncated reply from being reported as a server code.
    if (ctx->recv_buffer[0] == TAVU_SSH_FXP_STATUS && code > TAVU_SSH_FX_CONNECTION_LOST && code != 0xFFFFFFFFu)
        tavu_sftp_push_transfer_status(code);
    return -1;
}

// The end of a remote command.
int succeeded(tavu_sftp_ctx *ctx) {
    // Going back to idle is what lets the next call start a new command. The error queue is
    // cleared afterwards, so that a success leaves no entries from steps along the way.
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    tavu_ssh_error_clear();
    return 0;
}

// An idle context starts at the resolve step. For a context with a command under way, the two
// messages cover a call whose input or command does not match it. Callers return at once on
// failure and do not go through tavu_sftp_command_failed, so a refused call does not end the
// waiting command.
int beginRemote(tavu_sftp_ctx *ctx, int32_t state, const char *path, const char *second) {
    uint32_t len = textLength(path);
    uint32_t len2 = second != nullptr ? textLength(second) : 0;
    if (ctx->state == TAVU_SFTP_STATE_IDLE) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", kTaking);
    return tavu_sftp_begin_command(ctx, state, TAVU_SFTP_PATH_RESOLVE, path, len, second, len2,
                                   "Send the previously sent input again", "Invalid command");
}

// Creates each prefix of the path in turn, parents first. For "a/b/c" the offsets are 2, 4 and 5,
// giving "a/", "a/b/" and "a/b/c"; the offset then becomes 6 and the loop ends. A doubled slash
// merely yields another prefix for the same directory, which is accepted as existing.
int deepMkdirSteps(tavu_sftp_ctx *ctx, const char *path) {
    // The position reached is kept in the file offset (unused by this
    // command), so that a repeated call goes on with the same prefix.
    uint64_t n = textLength(path);
    while (ctx->file_offset <= n) {
        // When a call resumes in a later step, the prefix is already in the canonical path and
        // must not be advanced, or one level would be skipped.
        if (ctx->minor_state == TAVU_SFTP_PATH_RESOLVE) {
            uint64_t p = ctx->file_offset;
            const char *slash = p < n ? tavu_sftp_strchr(path + p, '/') : nullptr;
            // The slash is included in the prefix, so the next search starts behind it. With no
            // slash left, the whole path is the last prefix.
            p = slash != nullptr ? static_cast<uint64_t>(slash - path) + 1 : n;
            if (tavu_sftp_canonical_path(ctx, path, static_cast<uint32_t>(p), nullptr) != 0) return -1;
            ctx->file_offset = p;
            // Starting at the stat step keeps tavu_sftp_mkdir_steps out of its resolve step, which
            // would resolve the full path instead of this prefix.
            ctx->minor_state = TAVU_SFTP_PATH_STAT;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send make directory request for the path");
        int rc = tavu_sftp_mkdir_steps(ctx, path);
        // An existing directory is no failure here. The flag records that at least one level was
        // really made, which the caller needs to tell success from nothing to do.
        if (rc == 0)
            ctx->created_flag = 1;
        else if (rc != TAVU_SFTP_DIR_EXISTS)
            return -1;
        // An offset equal to n means the last prefix is still in progress, and a repeated call
        // must enter the loop for it. The value n + 1 marks it as finished.
        if (ctx->file_offset == n) ctx->file_offset = n + 1;
        ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
    }
    tavu_ssh_error_clear();
    return 0;
}

// Both paths pass through the same resolve step, one after the other, and rename_source tells
// which one is due: null means the source, set means the destination. The order matters because
// canonical_path holds one result at a time.
int renameSteps(tavu_sftp_ctx *ctx, const char *oldPath, const char *newPath) {
    for (;;) {
        switch (ctx->minor_state) {
        case TAVU_SFTP_PATH_RESOLVE:
        case TAVU_SFTP_PATH_REALPATH_REPLY:
            if (ctx->rename_source == nullptr) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Get real path for source");
                if (tavu_sftp_resolve_path(ctx, oldPath) != 0) return -1;
                uint32_t n = textLength(ctx->canonical_path);
                // The extra zeroed byte is the terminator, since the copy below takes only the n
                // characters.
                if (tavu_sftp_calloc(&ctx->rename_source, 1, static_cast<size_t>(n) + 1) != 0) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
                    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
                    return -1;
                }
                std::memcpy(ctx->rename_source, ctx->canonical_path, n);
                // Back to the resolve step for the second path; rename_source is now set, so the
                // next round takes the destination branch.
                ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
            } else {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Get real path for destination");
                if (tavu_sftp_resolve_path(ctx, newPath) != 0) return -1;
                ctx->minor_state = TAVU_SFTP_ONE_RENAME;
            }
            break;
        case TAVU_SFTP_ONE_RENAME: {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Create and send rename packet");
            int rc = tavu_sftp_send_rename(ctx, ctx->rename_source, ctx->canonical_path);
            // The request stands built in the send buffer: a pending write is
            // resent from there, so the source is no longer needed.
            tavu_sftp_free(ctx->rename_source);
            // The pointer must be nulled as well: tavu_sftp_rename frees it again on failure and
            // at the start of a new rename.
            ctx->rename_source = nullptr;
            // Tested only after the release, so the copy is freed on either outcome. The step
            // stays at the rename step on failure, and a repeated call enters it with a null
            // source.
            if (rc != 0) return -1;
            ctx->minor_state = TAVU_SFTP_ONE_ACTION_REPLY;
            break;
        }
        case TAVU_SFTP_ONE_ACTION_REPLY:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Process response for rename packet");
            return actionReply(ctx);
        default:
            invalidState();
            return -1;
        }
    }
}

} // namespace

// Stats the path first and sends MKDIR if it is missing or its type is unknown. Returns 0 when the
// directory was made, TAVU_SFTP_DIR_EXISTS when it was already there, and -1 otherwise; what
// "exists" means for the command is left to the caller.
int tavu_sftp_mkdir_steps(tavu_sftp_ctx *ctx, const char *path) {
    for (;;) {
        uint32_t len = 0;
        switch (ctx->minor_state) {
        case TAVU_SFTP_PATH_RESOLVE:
        case TAVU_SFTP_PATH_REALPATH_REPLY:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get cannonical path");
            // This function does not set the next step here: the loop relies on
            // tavu_sftp_resolve_path having moved minor_state on to the stat step.
            if (tavu_sftp_resolve_path(ctx, path) != 0) return -1;
            break;
        case TAVU_SFTP_PATH_STAT:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send stat packet");
            // STAT follows links, so a link that leads to a directory counts as an existing
            // directory.
            if (tavu_sftp_send_stat(ctx, TAVU_SSH_FXP_STAT) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_ONE_MKDIR_STAT_REPLY;
            break;
        case TAVU_SFTP_ONE_MKDIR_STAT_REPLY: {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Read packet");
            if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
            uint8_t type = ctx->recv_buffer[0];
            if (type == TAVU_SSH_FXP_ATTRS) {
                if (tavu_sftp_process_attrs(ctx, len, 0) != 0) return -1;
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Attributes packet obtained from server");
                ctx->minor_state = TAVU_SFTP_ONE_MKDIR_EXISTS;
            } else if (type == TAVU_SSH_FXP_STATUS && replyCode(ctx, len) == TAVU_SSH_FX_NO_SUCH_FILE) {
                // Only "no such file" means the directory is still to make.
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Path doesnot exist");
                ctx->minor_state = TAVU_SFTP_ONE_MKDIR;
            } else if (type == TAVU_SSH_FXP_STATUS) {
                // Any other status, such as permission denied (3), says nothing about whether the
                // path is free, so no MKDIR is sent and the result of the status handling is
                // returned.
                return tavu_sftp_process_attrs(ctx, len, 0);
            } else {
                unexpectedPacket();
                return -1;
            }
            break;
        }
        case TAVU_SFTP_ONE_MKDIR_EXISTS:
            // Permissions are optional in an attributes reply, and the file type is part of them.
            // Without them the type is unknown, so MKDIR is sent and the server decides.
            if ((ctx->attrs.flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) == 0) {
                ctx->minor_state = TAVU_SFTP_ONE_MKDIR;
                break;
            }
            if (tavu_sftp_attrs_is_directory(&ctx->attrs) == 0) {
                // Only the plain command reports this as an error. The deep command meets existing
                // parents as a matter of course, so it gets the return value without a pushed
                // error.
                if (ctx->state == TAVU_SFTP_STATE_MKDIR) {
                    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MKDIR_EXISTS);
                    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Directory already exist");
                } else {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Directory exist");
                }
                return TAVU_SFTP_DIR_EXISTS;
            }
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MKDIR_IS_FILE);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input is a file");
            return -1;
        case TAVU_SFTP_ONE_MKDIR:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "create and send mkdir packet for path: %s", ctx->canonical_path);
            if (tavu_sftp_send_mkdir(ctx, ctx->canonical_path) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_ONE_ACTION_REPLY;
            break;
        case TAVU_SFTP_ONE_ACTION_REPLY:
            if (actionReply(ctx) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "creation of directory failed");
                return -1;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "creation of directory successful");
            return 0;
        default:
            invalidState();
            return -1;
        }
    }
}

// The kind is passed in instead of being read from ctx->state, so the function also serves a
// caller running under another state. It decides both the type check and the request that
// tavu_sftp_send_remove builds.
int tavu_sftp_delete_one(tavu_sftp_ctx *ctx, const char *path, uint32_t kind) {
    if (path == nullptr || path[0] == '\0') {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Empty file or directory name");
        return -1;
    }
    for (;;) {
        switch (ctx->minor_state) {
        // These four states share one branch because resolveAndStat picks up from whichever of
        // them the last call stopped in.
        case TAVU_SFTP_PATH_RESOLVE:
        case TAVU_SFTP_PATH_REALPATH_REPLY:
        case TAVU_SFTP_PATH_STAT:
        case TAVU_SFTP_PATH_ATTRS_REPLY:
            // LSTAT: a link is removed itself, never what it points to.
            if (resolveAndStat(ctx, path, TAVU_SSH_FXP_LSTAT) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_ONE_DELETE_CHECK;
            break;
        case TAVU_SFTP_ONE_DELETE_CHECK:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Processing the path attributes");
            // The type can be compared with the kind only if the server sent permissions;
            // otherwise the request goes out and the server's status is the answer.
            if ((ctx->attrs.flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) != 0) {
                // The attributes come from LSTAT, so a link to a directory is not a directory
                // here: deleting it as a file passes, deleting it as a directory fails.
                bool dir = tavu_sftp_attrs_is_directory(&ctx->attrs) == 0;
                if (kind == TAVU_SFTP_STATE_DELETE_FILE && dir) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input path is a directory");
                    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_IS_DIRECTORY);
                    return -1;
                }
                if (kind == TAVU_SFTP_STATE_DELETE_DIR && !dir) {
                    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input path is a File");
                    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_DIRECTORY);
                    return -1;
                }
            } else {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Path attributes processing successful");
            }
            ctx->minor_state = TAVU_SFTP_ONE_REMOVE;
            break;
        case TAVU_SFTP_ONE_REMOVE:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send and process remove packet");
            if (tavu_sftp_send_remove(ctx, ctx->canonical_path, kind) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_ONE_ACTION_REPLY;
            break;
        case TAVU_SFTP_ONE_ACTION_REPLY:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Process remove packet response");
            return actionReply(ctx);
        default:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Default case -- Failure ");
            invalidState();
            return -1;
        }
    }
}

// Reads the current mode, works out the new one and sends SETSTAT only if they differ. The add and
// remove arguments are sets of mode bits.
int tavu_sftp_change_permission_one(tavu_sftp_ctx *ctx, const char *path, uint32_t add, uint32_t remove) {
    for (;;) {
        switch (ctx->minor_state) {
        case TAVU_SFTP_PATH_RESOLVE:
        case TAVU_SFTP_PATH_REALPATH_REPLY:
        case TAVU_SFTP_PATH_STAT:
        case TAVU_SFTP_PATH_ATTRS_REPLY: {
            // Clears the value left by an earlier path, so that a reply without permissions counts
            // as mode 0 and not as that path's mode.
            if (ctx->minor_state == TAVU_SFTP_PATH_RESOLVE) ctx->attrs.permissions = 0;
            if (resolveAndStat(ctx, path, TAVU_SSH_FXP_STAT) != 0) return -1;
            // Keeps the 12 mode bits and drops the file type bits above them, which would
            // otherwise make the comparison below fail every time.
            uint32_t current = ctx->attrs.permissions & 0xFFFu;
            // 511 is octal 0777, and subtracting remove clears exactly its bits as long as remove
            // lies within 0777. From 0644 with add 0020 and remove 0004: 0664 & 0773 = 0660. A bit
            // named in both sets ends up cleared, and the result has no bit above 0777.
            uint32_t wanted = (current | add) & (511u - remove);
            if (wanted == current) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Already path has the same permission that has to be set");
                return 0;
            }
            // Stored in the context because the local variable is gone when a repeated call enters
            // directly at the SETSTAT step.
            ctx->attrs.permissions = wanted;
            ctx->minor_state = TAVU_SFTP_ONE_SETSTAT;
            break;
        }
        case TAVU_SFTP_ONE_SETSTAT:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send set stat packet");
            if (tavu_sftp_send_setstat(ctx, ctx->canonical_path, ctx->attrs.permissions) != 0) return -1;
            ctx->minor_state = TAVU_SFTP_ONE_ACTION_REPLY;
            break;
        case TAVU_SFTP_ONE_ACTION_REPLY:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Processing the response of set stat packet");
            return actionReply(ctx);
        default:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Default case -- Failure ");
            invalidState();
            return -1;
        }
    }
}

int tavu_sftp_set_remote_work_dir(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_set_remote_work_dir- Setting remote working directory as: %s",
                 ctxId(ctx), path);
    if (beginRemote(ctx, TAVU_SFTP_STATE_SET_REMOTE_DIR, path, nullptr) != 0) return -1;
    int rc = 0;
    // Once this step is reached the attributes are in the context, so nothing has to be requested
    // again before the directory check.
    if (ctx->minor_state != TAVU_SFTP_ONE_WORKDIR_CHECK) {
        rc = resolveAndStat(ctx, path, TAVU_SSH_FXP_STAT);
        if (rc == 0) ctx->minor_state = TAVU_SFTP_ONE_WORKDIR_CHECK;
    }
    if (rc == 0) {
        if (tavu_sftp_attrs_is_directory(&ctx->attrs) == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Given input is a directory");
            // The canonical path is stored, not the text the caller gave, so the stored directory
            // does not depend on the previous working directory.
            std::memset(ctx->remote_work_dir, 0, sizeof ctx->remote_work_dir);
            std::memcpy(ctx->remote_work_dir, ctx->canonical_path, textLength(ctx->canonical_path));
        } else {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_DIRECTORY);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input path is not directory");
            rc = -1;
        }
    }
    if (rc != 0)
        return tavu_sftp_command_failed(
            ctx, rc, "[SFTP CONTEXT :%p]Set Working directory failed for Remote directory:%s. Possible causes:\n",
            ctxId(ctx), path);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_set_remote_work_dir- Set remote working directory is successful for "
                 "directory: %s",
                 ctxId(ctx), ctx->remote_work_dir);
    return succeeded(ctx);
}

int tavu_sftp_get_remote_file_attr(tavu_sftp_ctx *ctx, const char *path, tavu_sftp_attrs *out) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_get_remote_file_attr- Getting remote File/Dir: %s attributes",
                 ctxId(ctx), path);
    tavu_ssh_error_clear();
    // Checked before beginRemote, so a null result pointer does not leave a command open in the
    // context.
    if (out == nullptr) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid input");
        return -1;
    }
    if (beginRemote(ctx, TAVU_SFTP_STATE_GET_REMOTE_ATTR, path, nullptr) != 0) return -1;
    if (tavu_sftp_get_remote_attrs(ctx, path, out) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_get_remote_file_attr- Get attributes failed for "
                                        "Remote file/directory: %s. Possible causes: \n",
                                        ctxId(ctx), path);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_get_remote_file_attr- Get remote file attributes successful for "
                 "Remote file/directory: %s.",
                 ctxId(ctx), path);
    return succeeded(ctx);
}

int tavu_sftp_make_directory(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_make_directory- Creating directory: %s",
                 ctxId(ctx), path);
    if (beginRemote(ctx, TAVU_SFTP_STATE_MKDIR, path, nullptr) != 0) return -1;
    // TAVU_SFTP_DIR_EXISTS is non-zero as well, so for this command an existing directory ends as
    // a failure, with the error already pushed by the steps.
    if (tavu_sftp_mkdir_steps(ctx, path) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_make_directory- Make directory failed for "
                                        "remote directory: %s. Possible causes:\n",
                                        ctxId(ctx), path);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_make_directory- Make directory successful for remote directory: %s.",
                 ctxId(ctx), path);
    return succeeded(ctx);
}

int tavu_sftp_make_deep_directory(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_make_deep_directory- Creating deep directory: %s",
                 ctxId(ctx), path);
    // Must be read before beginRemote, which puts the command's own state in place of idle.
    bool fresh = ctx->state == TAVU_SFTP_STATE_IDLE;
    if (beginRemote(ctx, TAVU_SFTP_STATE_DEEP_MKDIR, path, nullptr) != 0) return -1;
    // Progress is reset for a new command only. If a repeated call for "a/b/c" at offset 4 were
    // reset, it would begin at "a/" again and forget that levels had been created.
    if (fresh) {
        ctx->file_offset = 0;
        ctx->created_flag = 0;
    }
    if (deepMkdirSteps(ctx, path) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_make_deep_directory- Make deep directory failed "
                                        "for remote directory: %s. Possible causes: \n",
                                        ctxId(ctx), path);
    // The steps succeeded but each level was already there, which this command reports as an
    // error. The exchange itself is complete, so the context goes back to idle directly.
    if (ctx->created_flag == 0) {
        tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_DEEP_MKDIR_EXISTS);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]API: tavu_sftp_make_deep_directory. Directory(s) already exist",
                     ctxId(ctx));
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_make_deep_directory- Make deep directory successful for remote "
                 "directory: %s.",
                 ctxId(ctx), path);
    return succeeded(ctx);
}

int tavu_sftp_delete_file(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_delete_file- Deleting Remote File: %s",
                 ctxId(ctx), path);
    if (beginRemote(ctx, TAVU_SFTP_STATE_DELETE_FILE, path, nullptr) != 0) return -1;
    if (tavu_sftp_delete_one(ctx, path, TAVU_SFTP_STATE_DELETE_FILE) != 0)
        return tavu_sftp_command_failed(
            ctx, -1, "[SFTP CONTEXT :%p]API: tavu_sftp_delete_file- Delete failed for remote file: %s. Possible causes:\n",
            ctxId(ctx), path);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_delete_file- Delete successful for remote file: %s.",
                 ctxId(ctx), path);
    return succeeded(ctx);
}

// Contents are not visited: the one remove request names the directory itself, and the server's
// status decides the outcome.
int tavu_sftp_delete_directory(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_delete_directory- Deleting remote directory: %s",
                 ctxId(ctx), path);
    if (beginRemote(ctx, TAVU_SFTP_STATE_DELETE_DIR, path, nullptr) != 0) return -1;
    if (tavu_sftp_delete_one(ctx, path, TAVU_SFTP_STATE_DELETE_DIR) != 0)
        return tavu_sftp_command_failed(ctx, -1,
                                        "[SFTP CONTEXT :%p]API: tavu_sftp_delete_directory- Delete failed for remote "
                                        "directory: %s. Possible causes:\n",
                                        ctxId(ctx), path);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_delete_directory- Delete directory successful for Remote directory: "
                 "%s.",
                 ctxId(ctx), path);
    return succeeded(ctx);
}

int tavu_sftp_rename(tavu_sftp_ctx *ctx, const char *oldPath, const char *newPath) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, oldPath) != 0 || tavu_sftp_check_input(ctx, newPath) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_rename- Renaming Remote file: %s as %s",
                 ctxId(ctx), oldPath, newPath);
    bool fresh = ctx->state == TAVU_SFTP_STATE_IDLE;
    // Both paths are handed over, since a repeated call resolves whichever is still due and has to
    // bring the same pair.
    if (beginRemote(ctx, TAVU_SFTP_STATE_RENAME, oldPath, newPath) != 0) return -1;
    if (fresh) {
        // A source kept from an earlier rename must never be sent again.
        tavu_sftp_free(ctx->rename_source);
        ctx->rename_source = nullptr;
    }
    if (renameSteps(ctx, oldPath, newPath) != 0) {
        tavu_sftp_command_failed(
            ctx, -1, "[SFTP CONTEXT :%p]API: tavu_sftp_rename- Rename failed for Remote file/directory: %s. Possible causes:\n",
            ctxId(ctx), oldPath);
        // tavu_sftp_command_failed settles whether the command goes on. A state that is still
        // rename means a repeated call will need the resolved source, so it is kept; in any other
        // state the command is over and the copy is released.
        if (ctx->state != TAVU_SFTP_STATE_RENAME) {
            tavu_sftp_free(ctx->rename_source);
            ctx->rename_source = nullptr;
        }
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_rename- Rename successful for Remote file/directory: %s. New Name: %s",
                 ctxId(ctx), oldPath, newPath);
    // Nothing is left to free here, as renameSteps released the source copy when it sent the
    // request.
    return succeeded(ctx);
}
