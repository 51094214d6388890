// Remote paths of the SFTP client.
#include "sftp/tavu_sftp_common_paths.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

const uint32_t kFunc = TAVU_SFTP_FUNC_PATHS;
// One below the buffer size, so a path of the greatest accepted length still leaves a byte for its
// terminating zero.
const uint32_t kMaxPath = TAVU_SFTP_CANONICAL_PATH_SIZE - 1;

uint32_t textLength(const char *s) { return static_cast<uint32_t>(tavu_sftp_strlen(s)); }

void pushTooLong() {
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_PATH_TOO_LONG);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Path size is greater than expected");
}

// The normalised text into the canonical path or a new buffer.
int storeCanonical(tavu_sftp_ctx *ctx, char *text, char **out) {
    // Folding comes before measuring: a relative path that is too long only because of repeated
    // slashes still passes the limit below.
    tavu_sftp_normalize_path(ctx, text);
    uint32_t n = textLength(text);
    if (out != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Cannonical path is stored in input buffer");
        // The copy below moves n bytes without a terminator, so the new buffer has to come back
        // zeroed. No length limit applies on this branch, since the buffer is sized to the text.
        if (tavu_sftp_calloc(out, 1, static_cast<size_t>(n) + 2) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
            return -1;
        }
        std::memcpy(*out, text, n);
        return 0;
    }
    if (n > kMaxPath) {
        pushTooLong();
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Cannonical path is stored in cannonical buff in context");
    // Clearing supplies the terminator for the n bytes copied next. The text lies in a buffer of
    // its own, so this works even when the caller passed the context's canonical path as the
    // input.
    std::memset(ctx->canonical_path, 0, sizeof ctx->canonical_path);
    std::memcpy(ctx->canonical_path, text, n);
    return 0;
}

} // namespace

// Assembles the full text in a temporary buffer, then lets storeCanonical normalise and place it.
// A zero length counts as relative, so it yields the working directory and path is not read. With
// the working directory "/home" and the path "a/b", room is 5 + 3 + 2 = 10 and the text is
// "/home/a/b", nine characters and a zero.
int tavu_sftp_canonical_path(tavu_sftp_ctx *ctx, const char *path, uint32_t length, char **out) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Generating canonical path");
    bool absolute = length > 0 && path[0] == '/';
    // Checks the raw length, before slashes are folded. With out set there is no fixed buffer to
    // overrun, so the check is skipped.
    if (absolute && out == nullptr && length > kMaxPath) {
        pushTooLong();
        return -1;
    }
    uint32_t wd = absolute ? 0 : textLength(ctx->remote_work_dir);
    bool escaped = !absolute && ctx->state == TAVU_SFTP_STATE_CANONIFY_ESCAPED;
    // Escaping can at worst put one extra character before each character of the working
    // directory, hence the doubling. The last 2 covers the joining slash and the terminator.
    size_t room = static_cast<size_t>(wd) * (escaped ? 2 : 1) + length + 2;
    char *text = nullptr;
    if (tavu_sftp_calloc(&text, 1, room) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return -1;
    }
    uint32_t at = 0;
    if (!absolute) {
        if (escaped)
            tavu_sftp_escape_wildcards(text, ctx->remote_work_dir);
        else
            std::memcpy(text, ctx->remote_work_dir, wd);
        // Measured again because escaping may have made the text longer than wd.
        at = textLength(text);
        text[at++] = '/';
    }
    if (length != 0) std::memcpy(text + at, path, length);
    int rc = storeCanonical(ctx, text, out);
    tavu_sftp_free(text);
    return rc;
}

// Glues the two names together and hands the result to tavu_sftp_canonical_path, which puts a
// relative directory below the working directory and folds the double slash left by a directory
// that already ends in one.
int tavu_sftp_join_path(tavu_sftp_ctx *ctx, const char *directory, const char *name) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Attaching file name to directory");
    uint32_t d = textLength(directory);
    uint32_t n = textLength(name);
    // The sum is taken in 64 bits so that two large 32-bit lengths cannot wrap to a small value
    // and pass.
    if (static_cast<uint64_t>(d) + n + 1 > kMaxPath - 1) {
        pushTooLong();
        return -1;
    }
    char *text = nullptr;
    if (tavu_sftp_calloc(&text, 1, static_cast<size_t>(d) + n + 2) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return -1;
    }
    std::memcpy(text, directory, d);
    text[d] = '/';
    std::memcpy(text + d + 1, name, n);
    int rc = tavu_sftp_canonical_path(ctx, text, d + n + 1, nullptr);
    tavu_sftp_free(text);
    return rc;
}

// Runs as a resumable step machine. The minor state moves on only after a send or a reply has
// succeeded, so after a pending return the same call picks up at the step that was cut. The reply
// step follows the send in the same call.
int tavu_sftp_resolve_path(tavu_sftp_ctx *ctx, const char *path) {
    if (ctx->minor_state == TAVU_SFTP_PATH_RESOLVE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Creating absolute path and sending real path packet");
        // The request is already in the send buffer and sendRequest will not build it again, so no
        // path is needed. The parent and component split of the first call still stand.
        if (ctx->pending_kind == TAVU_SFTP_PENDING_WRITE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "create and send realpath packet");
            if (tavu_sftp_send_realpath(ctx, nullptr) != 0) return -1;
        } else {
            if (tavu_sftp_canonical_path(ctx, path, textLength(path), nullptr) != 0) return -1;
            ctx->kept_component = 0;
            std::memset(ctx->component, 0, sizeof ctx->component);
            // "/a/b" becomes the parent "/a" with the component "b". For "/b" the slash itself
            // must stay, giving the parent "/" instead of an empty path. For "/" alone nothing
            // follows the slash, so no component is kept.
            char *slash = tavu_sftp_strrchr(ctx->canonical_path, '/');
            if (ctx->state != TAVU_SFTP_STATE_SET_REMOTE_DIR && slash != nullptr && slash[1] != '\0') {
                // The server resolves the parent; the last component is sent
                // as written (it may not exist yet, or be a link).
                std::strcpy(ctx->component, slash + 1);
                ctx->kept_component = 1;
                if (slash == ctx->canonical_path)
                    slash[1] = '\0';
                else
                    *slash = '\0';
            }
            if (tavu_sftp_send_realpath(ctx, ctx->canonical_path) != 0) return -1;
        }
        ctx->minor_state = TAVU_SFTP_PATH_REALPATH_REPLY;
    }
    if (ctx->minor_state == TAVU_SFTP_PATH_REALPATH_REPLY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Processing real path packet");
        uint32_t len = 0;
        // When the reply is still pending, the minor state stays here and the next call continues
        // reading without sending again. On success the server's path replaces the parent sent
        // before.
        if (tavu_sftp_read_reply(ctx, &len) != 0 ||
            tavu_sftp_process_realpath(ctx, len, ctx->canonical_path, TAVU_SFTP_CANONICAL_PATH_SIZE) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Processing of real path packet failed");
            return -1;
        }
        if (ctx->state != TAVU_SFTP_STATE_SET_REMOTE_DIR && ctx->kept_component != 0) {
            uint32_t c = textLength(ctx->canonical_path);
            uint32_t k = textLength(ctx->component);
            bool slash = c > 0 && ctx->canonical_path[c - 1] == '/';
            // Cleared before the length check, so a component that does not fit is not left behind
            // for a later path.
            ctx->kept_component = 0;
            // Counts a joining slash only when it is missing: "/srv/a" and "b" need 6 + 1 + 1 = 8
            // characters, while "/" and "b" need 2.
            if (c + k + (slash ? 0 : 1) > kMaxPath) {
                pushTooLong();
                return -1;
            }
            if (!slash) ctx->canonical_path[c++] = '/';
            std::memcpy(ctx->canonical_path + c, ctx->component, k);
            ctx->canonical_path[c + k] = '\0';
        }
        ctx->minor_state = TAVU_SFTP_PATH_STAT;
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send and process real path packet successful");
        return 0;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Default case -- Failure ");
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
    return -1;
}

// Sends the request once, then reads its reply, in this call or a repeated one. Success leaves the
// minor state at the reply step; a caller that uses this directly must set it before starting
// another request.
int tavu_sftp_stat_step(tavu_sftp_ctx *ctx, uint32_t type) {
    if (ctx->minor_state == TAVU_SFTP_PATH_STAT) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Creating and sending file stat packet");
        if (tavu_sftp_send_stat(ctx, type) != 0) return -1;
        ctx->minor_state = TAVU_SFTP_PATH_ATTRS_REPLY;
    }
    if (ctx->minor_state != TAVU_SFTP_PATH_ATTRS_REPLY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Default case -- Failure ");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Read the channel data");
    uint32_t len = 0;
    if (tavu_sftp_read_reply(ctx, &len) != 0) return -1;
    // Only ATTRS answers a STAT; a STATUS fails with its code and any other
    // type is an unexpected packet (never read as a STATUS).
    if (tavu_sftp_process_attrs(ctx, len, 0) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send and process stat packet successful");
    return 0;
}

// Chains tavu_sftp_resolve_path and tavu_sftp_stat_step, entering at whichever the minor state
// names. The canonical path in the context carries the result of the first to the second, so it
// must not change between repeated calls.
int tavu_sftp_get_remote_attrs(tavu_sftp_ctx *ctx, const char *path, tavu_sftp_attrs *out) {
    uint32_t type = ctx->state == TAVU_SFTP_STATE_GET_REMOTE_ATTR && ctx->follow_links != 1 ? TAVU_SSH_FXP_LSTAT
                                                                                           : TAVU_SSH_FXP_STAT;
    if (ctx->minor_state == TAVU_SFTP_PATH_RESOLVE || ctx->minor_state == TAVU_SFTP_PATH_REALPATH_REPLY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send and process real path packet");
        if (tavu_sftp_resolve_path(ctx, path) != 0) return -1;
    }
    if (ctx->minor_state != TAVU_SFTP_PATH_STAT && ctx->minor_state != TAVU_SFTP_PATH_ATTRS_REPLY) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Default case -- Failure ");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid state");
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Send and process stat path packet");
    if (tavu_sftp_stat_step(ctx, type) != 0) return -1;
    *out = ctx->attrs;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Updated attributes");
    // Reset on success alone: after a failure the minor state still names the interrupted step,
    // which is what makes a pending call repeatable.
    ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
    return 0;
}
