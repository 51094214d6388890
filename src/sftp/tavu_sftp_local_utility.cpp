// Local path forms, the local working directory and local attributes.
#include "sftp/tavu_sftp_local_utility.h"

#include <cstring>

#include "sftp/tavu_sftp_common_packet.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Turns local names into absolute paths with forward slashes, and reads local directories and
// attributes through them. Two routes exist: tavu_sftp_form_local_path joins and tidies the text
// itself for directory listing, attributes and the absolute path, while
// tavu_sftp_set_transfer_local_path lets the OS layer resolve the path of a transfer. Both put
// relative names below local_work_dir, so tavu_sftp_init_local_work_dir has to run first; it also
// records the drive that completes names starting with a slash. The name check at the end stands
// apart and judges single names sent by the server.
const uint32_t kFunc = TAVU_SFTP_FUNC_LOCAL;

// Characters of a leading drive ("C:"), which ".." never removes.
size_t driveLength(const char *path) { return (path[0] != '\0' && path[1] == ':') ? 2 : 0; }

uint32_t textLength(const char *s) { return static_cast<uint32_t>(tavu_sftp_strlen(s)); }

// The drive prefix as text: empty where the process directory has no drive.
uint32_t drivePrefix(const tavu_sftp_ctx *ctx, char out[3]) {
    // drive_prefix holds two characters and no terminator, so it can't be used as a string
    // directly; out needs three bytes.
    uint32_t n = (ctx->drive_prefix[0] != '\0' && ctx->drive_prefix[1] == ':') ? 2 : 0;
    std::memcpy(out, ctx->drive_prefix, n);
    out[n] = '\0';
    return n;
}

void logAllocFailure() {
    TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
}

} // namespace

void tavu_sftp_to_forward_slashes(uint32_t length, char *path) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Setting backslash to front slash in path variable");
    for (uint32_t i = 0; i < length; i++)
        if (path[i] == '\\') path[i] = '/';
}

// Rewrites the path in place: w never passes r, so no unread character is overwritten. Dot
// components are resolved only while the local directory is being set; otherwise just repeated and
// trailing slashes go.
void tavu_sftp_normalize_path(tavu_sftp_ctx *ctx, char *path) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Getting the normal path for the relative path");
    if (path == nullptr) return;
    const bool resolve = ctx != nullptr && ctx->state == TAVU_SFTP_STATE_SET_LOCAL_DIR;
    const ptrdiff_t root = static_cast<ptrdiff_t>(driveLength(path));
    ptrdiff_t r = 0, w = 0;
    char prevIn = '\0'; // the input character before path[r]
    while (path[r] != '\0') {
        if (resolve && path[r] == '/' && path[r + 1] == '.') {
            // Each look ahead happens only after the character before it proved to be a dot, so it
            // can't pass the terminator. Names such as ".profile" or "..." fail these tests and
            // are copied as ordinary text.
            char next = path[r + 2];
            if (next == '/' || next == '\0') {
                r += 2;
                prevIn = '.';
                continue;
            }
            if (next == '.' && (path[r + 3] == '/' || path[r + 3] == '\0')) {
                r += 3;
                // Stops the next slash from counting as a repeat. In "/a//../b" everything written
                // is taken back and the slash before b must be kept; otherwise the result would be
                // "b" instead of "/b".
                prevIn = '.';
                // Back to the last '/' before the final character written.
                ptrdiff_t j = w - 2;
                while (j >= root && path[j] != '/') j--;
                // For "/a/b/../c", w is 4 after "/a/b", the search from index 2 finds the slash
                // there, and "/c" is written over it, giving "/a/c". With no slash left the path
                // stops at the root, so "C:/.." gives "C:".
                w = j >= root ? j : root;
                continue;
            }
        }
        char c = path[r++];
        // Applies at the start too, so a path beginning with two slashes keeps one.
        if (c == '/' && prevIn == '/') continue;
        prevIn = c;
        path[w++] = c;
    }
    while (w > 1 && path[w - 1] == '/') w--;
    path[w] = '\0';
}

// dest must be a separate buffer with room for twice the length of src plus the terminator, the
// case where each character is escaped. The five characters of a[1]* become eight.
void tavu_sftp_escape_wildcards(char *dest, const char *src) {
    size_t w = 0;
    for (size_t r = 0; src[r] != '\0'; r++) {
        char c = src[r];
        if (c == '*' || c == '?' || c == '[' || c == '\\' || c == ']') dest[w++] = '\\';
        dest[w++] = c;
    }
    dest[w] = '\0';
}

// out needs at least inputLen + baseLen + 3 bytes, which covers an added separator, an added
// drive, the restored root slash and the terminator. On failure out holds a partial result that
// callers discard.
int tavu_sftp_form_local_path(tavu_sftp_ctx *ctx, const char *input, uint32_t inputLen, char *out, const char *base,
                              uint32_t baseLen) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Forming local absolute path");
    size_t pos = 0;
    if (inputLen >= 2 && input[1] == ':') {
        // A drive without a separator is taken from that drive's root, not from a current
        // directory on it: "C:x" becomes "C:/x", with pos = 3 + 1 = 4.
        if (inputLen > 2 && input[2] != '/' && input[2] != '\\') {
            std::memcpy(out, input, 2);
            out[2] = '/';
            std::memcpy(out + 3, input + 2, inputLen - 2);
            pos = inputLen + 1;
        } else {
            std::memcpy(out, input, inputLen);
            pos = inputLen;
        }
    } else if (inputLen >= 1 && input[0] == '/') {
        // A path from the root gets the drive of the process directory: with "C:" recorded, "/tmp"
        // becomes "C:/tmp"; without a drive it stays as it is.
        char drive[3];
        uint32_t n = drivePrefix(ctx, drive);
        std::memcpy(out, drive, n);
        std::memcpy(out + n, input, inputLen);
        pos = n + inputLen;
    } else {
        std::memcpy(out, base, baseLen);
        pos = baseLen;
        if (baseLen == 0 || base[baseLen - 1] != '/') out[pos++] = '/';
        std::memcpy(out + pos, input, inputLen);
        pos += inputLen;
    }
    out[pos] = '\0';
    tavu_sftp_to_forward_slashes(static_cast<uint32_t>(pos), out);
    // Measured before dot components and repeated slashes are removed, so a path that would shrink
    // below the limit is still refused. 259 characters is the longest that passes.
    if (tavu_sftp_strlen(out) >= TAVU_SFTP_LOCAL_PATH_MAX) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Get full path failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_FULL_PATH);
        return -1;
    }
    tavu_sftp_normalize_path(ctx, out);
    // A bare drive, or nothing left above the root, is the root itself.
    size_t len = tavu_sftp_strlen(out);
    // Normalizing trims "C:/" to "C:", whose length 2 equals its drive length, so the slash is put
    // back. An empty result becomes "/" in the same way.
    if (len == driveLength(out)) {
        out[len] = '/';
        out[len + 1] = '\0';
    }
    return 0;
}

// On success the caller owns *out and frees it with tavu_sftp_free; on failure *out is not
// touched.
int tavu_sftp_local_absolute_path(tavu_sftp_ctx *ctx, const char *input, char **out) {
    uint32_t inputLen = textLength(input);
    uint32_t wdLen = textLength(ctx->local_work_dir);
    char *buf = nullptr;
    if (tavu_sftp_calloc(&buf, 1, static_cast<size_t>(inputLen) + wdLen + 4) != 0) {
        logAllocFailure();
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get local absolute path");
    if (tavu_sftp_form_local_path(ctx, input, inputLen, buf, ctx->local_work_dir, wdLen) != 0) {
        tavu_sftp_free(buf);
        return -1;
    }
    *out = buf;
    return 0;
}

// The context is written only after the directory has been read, so a failure leaves the earlier
// values in place.
int tavu_sftp_init_local_work_dir(tavu_sftp_ctx *ctx) {
    char dir[TAVU_SFTP_LOCAL_DIR_SIZE] = {};
    if (tavu_sftp_getcwd(dir, sizeof dir) != 0) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_GETCWD);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Get current working directory failed");
        return -1;
    }
    dir[sizeof dir - 1] = '\0';
    tavu_sftp_to_forward_slashes(textLength(dir), dir);
    if (driveLength(dir) == 2)
        std::memcpy(ctx->drive_prefix, dir, 2);
    else
        std::memset(ctx->drive_prefix, 0, sizeof ctx->drive_prefix);
    // Copies whole arrays, which works because dir and both targets share the size
    // TAVU_SFTP_LOCAL_DIR_SIZE.
    std::memcpy(ctx->local_work_dir, dir, sizeof dir);
    std::memcpy(ctx->process_dir, dir, sizeof dir);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Getting local working directory during init is success");
    return 0;
}

// Leaves the result in ctx->local_path, growing that buffer when needed. Unlike
// tavu_sftp_form_local_path it sets no length limit of its own.
int tavu_sftp_set_transfer_local_path(tavu_sftp_ctx *ctx, const char *input) {
    uint32_t len = textLength(input);
    if (len > 0 && input[len - 1] == ':') {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Last character of the input filename is colon");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_BAD_NAME);
        return -1;
    }
    // The first two characters are skipped so that a drive such as "C:/x" passes, while "C:/a:b"
    // is refused.
    if (len > 2 && tavu_sftp_strchr(input + 2, ':') != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input filename contains colon in between the path");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_FULL_PATH);
        return -1;
    }
    uint32_t wdLen = textLength(ctx->local_work_dir);
    // Counts the joining slash and the terminator, in 64 bits so the sum can't wrap. A name of 100
    // characters below a directory of 200 needs 302 bytes, more than the initial 256.
    uint64_t need = static_cast<uint64_t>(len) + wdLen + 2;
    if (ctx->local_path_capacity < need) {
        char *grown = nullptr;
        if (need > UINT32_MAX || tavu_sftp_calloc(&grown, 1, static_cast<size_t>(need)) != 0) {
            logAllocFailure();
            return -1;
        }
        // The old text is not carried over, since the full path is written afresh below. It is
        // freed only once the new buffer exists, so a failed allocation leaves pointer and
        // capacity matching.
        tavu_sftp_free(ctx->local_path);
        ctx->local_path = grown;
        ctx->local_path_capacity = static_cast<uint32_t>(need);
    }
    // The path the OS layer makes absolute: the input itself, the input with
    // a separator after its drive, or the input below the working directory.
    char *asked = nullptr;
    const char *path = input;
    if (tavu_sftp_check_initial_path_seprator(input) == 0) {
        if (len > 2 && input[1] == ':' && tavu_sftp_check_path_seprator(input, 2) != 0) {
            // "C:x.txt" has 7 characters and grows by a backslash to 8, plus the terminator: len +
            // 2. The copy brings no terminator of its own and relies on the zero-filled buffer, as
            // does the join below.
            if (tavu_sftp_calloc(&asked, 1, static_cast<size_t>(len) + 2) != 0) {
                logAllocFailure();
                return -1;
            }
            asked[0] = input[0];
            asked[1] = ':';
            asked[2] = '\\';
            std::memcpy(asked + 3, input + 2, len - 2);
            path = asked;
        }
    } else {
        if (tavu_sftp_calloc(&asked, 1, static_cast<size_t>(need)) != 0) {
            logAllocFailure();
            return -1;
        }
        std::memcpy(asked, ctx->local_work_dir, wdLen);
        asked[wdLen] = '/';
        std::memcpy(asked + wdLen + 1, input, len);
        path = asked;
    }
    int rc = tavu_sftp_fullpath(ctx->local_path, path, ctx->local_path_capacity);
    // Freed before the result is looked at, so both outcomes release it. path may point into asked
    // and must not be used after this.
    tavu_sftp_free(asked);
    if (rc != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Get full path failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_FULL_PATH);
        return -1;
    }
    tavu_sftp_to_forward_slashes(textLength(ctx->local_path), ctx->local_path);
    return 0;
}

// Five spare bytes: three for tavu_sftp_form_local_path and two for the wildcard ending added
// afterwards.
int tavu_sftp_open_local_dir(tavu_sftp_ctx *ctx, const char *directory) {
    uint32_t dirLen = textLength(directory);
    uint32_t wdLen = textLength(ctx->local_work_dir);
    char *pattern = nullptr;
    if (tavu_sftp_calloc(&pattern, 1, static_cast<size_t>(dirLen) + wdLen + 5) != 0) {
        logAllocFailure();
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get local absolute path");
    if (tavu_sftp_form_local_path(ctx, directory, dirLen, pattern, ctx->local_work_dir, wdLen) != 0) {
        tavu_sftp_free(pattern);
        return -1;
    }
    size_t n = tavu_sftp_strlen(pattern);
    if (n > 0 && pattern[n - 1] == '/')
        tavu_sftp_strcat(pattern, "*");
    else
        tavu_sftp_strcat(pattern, "/*");
    // The context has room for one open listing, so an earlier one is closed before its pointer is
    // overwritten.
    if (ctx->local_dir != nullptr) {
        tavu_sftp_closedir(ctx->local_dir);
        ctx->local_dir = nullptr;
    }
    int rc = tavu_sftp_opendir(pattern, &ctx->local_dir, ctx->local_name, sizeof ctx->local_name);
    tavu_sftp_free(pattern);
    // The result of the open is passed on as it is, with no error word pushed here, unlike the
    // failures above.
    return rc;
}

// out is filled only after the lookup has worked, so a failure leaves the caller's structure
// unchanged.
int tavu_sftp_get_local_attrs(tavu_sftp_ctx *ctx, const char *name, tavu_sftp_attrs *out) {
    uint32_t nameLen = textLength(name);
    uint32_t wdLen = textLength(ctx->local_work_dir);
    char *path = nullptr;
    if (tavu_sftp_calloc(&path, 1, static_cast<size_t>(nameLen) + wdLen + 3) != 0) {
        logAllocFailure();
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Form local absolute path");
    if (tavu_sftp_form_local_path(ctx, name, nameLen, path, ctx->local_work_dir, wdLen) != 0) {
        tavu_sftp_free(path);
        return -1;
    }
    TAVU_STAT *st = nullptr;
    int rc = tavu_sftp_get_stat(path, &st);
    tavu_sftp_free(path);
    if (rc != 0) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LOCAL_STAT);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid Path");
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "stat is successful");
    uint64_t size = tavu_sftp_get_size(st);
    // These flags tell readers which fields are valid, so they must match the fields filled below.
    out->flags = TAVU_SSH_FILEXFER_ATTR_SIZE | TAVU_SSH_FILEXFER_ATTR_UIDGID | TAVU_SSH_FILEXFER_ATTR_PERMISSIONS |
                 TAVU_SSH_FILEXFER_ATTR_ACMODTIME;
    // The 64-bit size is split into two halves: 5 GiB is 5368709120, which gives size_high 1 and
    // size_low 1073741824.
    out->size_low = static_cast<uint32_t>(size);
    out->size_high = static_cast<uint32_t>(size >> 32);
    out->mtime_low = tavu_sftp_get_modify_time(st);
    out->mtime_high = 0;
    out->atime_low = tavu_sftp_get_access_time(st);
    out->atime_high = 0;
    out->permissions = tavu_sftp_get_mode(st);
    out->uid = tavu_sftp_get_uid(st);
    out->gid = tavu_sftp_get_gid(st);
    // The stat record from tavu_sftp_get_stat belongs to this function once the call has
    // succeeded, so it is released after the last value is read.
    tavu_sftp_free(st);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get local file attributes successful");
    return 0;
}

bool tavu_sftp_is_plain_local_name(const char *name) {
    bool bad = name == nullptr || name[0] == '\0' || tavu_sftp_strcmp(name, ".") == 0 ||
               tavu_sftp_strcmp(name, "..") == 0;
    // bad is tested before *p, which keeps a null name from being read. Separators and colons are
    // refused because they would make the name a path or a drive; "..a" passes, since only the
    // exact names "." and ".." are special.
    for (const char *p = name; !bad && *p != '\0'; p++) bad = *p == '/' || *p == '\\' || *p == ':';
    return !bad;
}

// Adds the log line and the error word to the plain test, so that the caller can report the
// refusal as a failed command.
int tavu_sftp_check_local_name(const char *name) {
    if (!tavu_sftp_is_plain_local_name(name)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid local file name from the server");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_BAD_NAME);
        return -1;
    }
    return 0;
}
