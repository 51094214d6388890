// Local single-path commands.
#include "sftp/tavu_sftp_single_file_commands.h"

#include <cstring>

#include "sftp/tavu_sftp_local_utility.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

const uint32_t kFunc = TAVU_SFTP_FUNC_SINGLE;
const void *ctxId(const tavu_sftp_ctx *ctx) { return static_cast<const void *>(ctx); }

// Whether dir could be entered: 0, or -1 with the reason pushed. The
// process's current directory is never changed: it belongs to the whole
// process and other threads.
int tryEnter(const char *dir) {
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

int tavu_sftp_set_local_work_dir(tavu_sftp_ctx *ctx, const char *path) {
    tavu_ssh_error_clear();
    if (tavu_sftp_check_input(ctx, path) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API: tavu_sftp_set_local_work_dir- Setting local working directory as: %s",
                 ctxId(ctx), path);
    uint32_t pathLen = static_cast<uint32_t>(tavu_sftp_strlen(path));
    uint32_t wdLen = static_cast<uint32_t>(tavu_sftp_strlen(ctx->local_work_dir));
    char *formed = nullptr;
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
    ctx->state = saved;
    if (rc != 0) {
        tavu_sftp_free(formed);
        return -1;
    }
    TAVU_STAT *st = nullptr;
    if (tavu_sftp_get_stat(formed, &st) != 0) {
        tavu_sftp_free(formed);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid path");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_FULL_PATH);
        return -1;
    }
    uint32_t mode = tavu_sftp_get_mode(st);
    tavu_sftp_free(st);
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
    if (n >= TAVU_SFTP_LOCAL_DIR_SIZE) {
        tavu_sftp_free(formed);
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_DIR_TOO_LONG);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Path length is greater than supported");
        return -1;
    }
    std::memset(ctx->local_work_dir, 0, sizeof ctx->local_work_dir);
    std::memcpy(ctx->local_work_dir, formed, n);
    tavu_sftp_free(formed);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]API: tavu_sftp_set_local_work_dir successful", ctxId(ctx));
    tavu_ssh_error_clear();
    return 0;
}
