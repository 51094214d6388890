// Directory enumeration, working directory and path services of the OS layer.
#include "tavu_sftposal.h"

#include "osal/tavu_osal_wildcard.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

struct tavu_sftp_dir {
    DIR *dir;
    char glob[256]; // the last component of the pattern
};

namespace {

// Next entry that matches and fits: 0 with the name stored, 1 at the end.
// A name that does not fit in the caller's buffer is skipped rather than
// cut, so no caller ever acts on a different file.
int nextMatch(TAVU_DIR *d, char *name, size_t nameSize) {
    for (;;) {
        errno = 0;
        struct dirent *e = ::readdir(d->dir);
        if (e == nullptr) return 1;
        if (!tavu_osal::wildcardMatch(d->glob, e->d_name)) continue;
        size_t len = std::strlen(e->d_name);
        if (len >= nameSize) continue;
        std::memcpy(name, e->d_name, len + 1);
        return 0;
    }
}

// Appends text to out at *pos, keeping room for the terminator.
bool append(char *out, size_t room, size_t *pos, const char *text, size_t len) {
    if (len >= room - *pos) return false;
    std::memcpy(out + *pos, text, len);
    *pos += len;
    out[*pos] = '\0';
    return true;
}

} // namespace

extern "C" {

int tavu_sftp_opendir(const char *pattern, TAVU_DIR **out, char *name, size_t nameSize) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (pattern == nullptr || name == nullptr || nameSize == 0) return -1;
    const char *slash = std::strrchr(pattern, '/');
    const char *glob = slash == nullptr ? pattern : slash + 1;
    size_t globLen = std::strlen(glob);
    if (globLen == 0 || globLen >= sizeof(TAVU_DIR::glob)) return -1;

    // The folder part: "." for a bare pattern, "/" for one right under the root.
    char *folder = nullptr;
    size_t folderLen = slash == nullptr ? 1 : (slash == pattern ? 1 : static_cast<size_t>(slash - pattern));
    if (tavu_sftp_malloc(&folder, folderLen + 1) != 0) return -1;
    if (slash == nullptr) std::memcpy(folder, ".", 1);
    else if (slash == pattern) std::memcpy(folder, "/", 1);
    else std::memcpy(folder, pattern, folderLen);
    folder[folderLen] = '\0';

    TAVU_DIR *d = nullptr;
    if (tavu_sftp_malloc(&d, sizeof *d) != 0) {
        tavu_sftp_free(folder);
        return -1;
    }
    std::memcpy(d->glob, glob, globLen + 1);
    d->dir = ::opendir(folder);
    tavu_sftp_free(folder);
    if (d->dir == nullptr) {
        tavu_sftp_free(d);
        return -1;
    }
    if (nextMatch(d, name, nameSize) != 0) {
        ::closedir(d->dir);
        tavu_sftp_free(d);
        return -1;
    }
    *out = d;
    return 0;
}

int tavu_sftp_readdir(TAVU_DIR *d, char *name, size_t nameSize) {
    if (d == nullptr || name == nullptr || nameSize == 0) return -1;
    return nextMatch(d, name, nameSize);
}

int tavu_sftp_closedir(TAVU_DIR *d) {
    if (d == nullptr) return -1;
    int rc = ::closedir(d->dir);
    tavu_sftp_free(d);
    return rc == 0 ? 0 : -1;
}

int tavu_sftp_chdir(const char *path) {
    if (path == nullptr) return -1;
    if (::chdir(path) == 0) return 0;
    return (errno == EACCES || errno == EPERM) ? -2 : -1;
}

int tavu_sftp_check_dir_access(const char *path) {
    if (path == nullptr) return -1;
    // Answered as chdir would: what is not a directory cannot be entered,
    // whatever its execute bits say.
    struct stat st;
    if (::stat(path, &st) != 0) return (errno == EACCES || errno == EPERM) ? -2 : -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    if (::access(path, X_OK) == 0) return 0;
    return (errno == EACCES || errno == EPERM) ? -2 : -1;
}

int tavu_sftp_getcwd(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return -1;
    return ::getcwd(buf, size) != nullptr ? 0 : -1;
}

int tavu_sftp_fullpath(char *out, const char *path, size_t room) {
    if (out == nullptr || path == nullptr || room < 2) return -1;
    out[0] = '\0';
    // Start from the working directory for a relative path.
    char *base = nullptr;
    if (path[0] != '/') {
        size_t cap = 256;
        for (;;) {
            if (tavu_sftp_malloc(&base, cap) != 0) return -1;
            if (::getcwd(base, cap) != nullptr) break;
            tavu_sftp_free(base);
            base = nullptr;
            if (errno != ERANGE || cap > (1u << 20)) return -1;
            cap *= 2;
        }
    }
    // Normalised in a scratch buffer as long as base and path together, so
    // that only the result has to fit in room.
    size_t baseLen = base == nullptr ? 0 : std::strlen(base);
    size_t scratchSize = baseLen + std::strlen(path) + 3;
    char *work = nullptr;
    if (tavu_sftp_malloc(&work, scratchSize) != 0) {
        tavu_sftp_free(base);
        return -1;
    }
    // Walk the components of the base, then of the path: "." and empty ones
    // vanish, ".." drops the last component kept (never above the root).
    size_t pos = 0;
    work[0] = '\0';
    for (const char *src : {static_cast<const char *>(base), path}) {
        if (src == nullptr) continue;
        const char *p = src;
        while (*p != '\0') {
            while (*p == '/') p++;
            const char *start = p;
            while (*p != '\0' && *p != '/') p++;
            size_t len = static_cast<size_t>(p - start);
            if (len == 0 || (len == 1 && start[0] == '.')) continue;
            if (len == 2 && start[0] == '.' && start[1] == '.') {
                while (pos > 0 && work[pos - 1] != '/') pos--;
                if (pos > 0) pos--;
                work[pos] = '\0';
                continue;
            }
            // Cannot fail: the scratch buffer holds every component once.
            append(work, scratchSize, &pos, "/", 1);
            append(work, scratchSize, &pos, start, len);
        }
    }
    tavu_sftp_free(base);
    if (pos == 0) {
        work[0] = '/';
        work[1] = '\0';
        pos = 1;
    }
    int rc = -1;
    if (pos < room) {
        std::memcpy(out, work, pos + 1);
        rc = 0;
    }
    tavu_sftp_free(work);
    return rc;
}

int tavu_sftp_check_directory(uint32_t mode) { return S_ISDIR(static_cast<mode_t>(mode)) ? 0 : -1; }

char tavu_sftp_file_sep_char(void) { return '/'; }

int tavu_sftp_check_path_seprator(const char *path, size_t index) {
    if (path == nullptr || ::strnlen(path, index + 1) <= index) return -1;
    return path[index] == '/' ? 0 : -1;
}

int tavu_sftp_check_initial_path_seprator(const char *path) {
    return (path != nullptr && path[0] == '/') ? 0 : -1;
}

int tavu_sftp_mkdir(const char *path) {
    if (path == nullptr) return -1;
    return ::mkdir(path, 0755) == 0 ? 0 : -1;
}

} // extern "C"
