// Directory enumeration, working directory and path services of the OS layer
// on Windows: names in UTF-8 over the wide calls, drive letters, and '\\' as
// well as '/' between the parts of a path.
#include "osal/tavu_osal_win.h"

#include <cerrno>
#include <cstring>

#include "osal/tavu_osal_wildcard.h"

struct tavu_sftp_dir {
    HANDLE find;
    bool have;             // data holds an entry not yet looked at
    WIN32_FIND_DATAW data; // the system's next entry
    char glob[256];        // the last component of the pattern
};

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }
bool isWideSep(wchar_t c) { return c == L'/' || c == L'\\'; }

// A drive letter and its colon at the start ("C:").
bool hasDrive(const char *path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// Next entry that matches and fits: 0 with the name stored, 1 at the end.
// A name that does not fit in the caller's buffer is skipped rather than
// cut, so no caller ever acts on a different file.
int nextMatch(TAVU_DIR *d, char *name, size_t nameSize) {
    // A name of MAX_PATH UTF-16 units takes at most three bytes a unit.
    char utf8[3 * MAX_PATH + 1];
    while (d->have) {
        int len = tavu_osal::toUtf8(d->data.cFileName, utf8, sizeof utf8);
        d->have = ::FindNextFileW(d->find, &d->data) != 0;
        if (len < 0 || !tavu_osal::wildcardMatch(d->glob, utf8)) continue;
        if (static_cast<size_t>(len) >= nameSize) continue;
        std::memcpy(name, utf8, static_cast<size_t>(len) + 1);
        return 0;
    }
    return 1;
}

// Characters of the root of a full path that no trailing separator may be
// cut from: "C:\", or "\\server\share" of a network path.
size_t rootLength(const wchar_t *p, size_t len) {
    if (len >= 3 && p[1] == L':' && isWideSep(p[2])) return 3;
    if (len >= 2 && isWideSep(p[0]) && isWideSep(p[1])) {
        size_t i = 2, parts = 0;
        while (i < len && parts < 2) {
            while (i < len && !isWideSep(p[i])) i++;
            parts++;
            if (parts < 2 && i < len) i++;
        }
        return i;
    }
    return 1;
}

// The result of access-checking calls as the layer's codes.
int accessCode(DWORD err) {
    errno = tavu_osal::errnoOf(err);
    return err == ERROR_ACCESS_DENIED ? -2 : -1;
}

} // namespace

extern "C" {

int tavu_sftp_opendir(const char *pattern, TAVU_DIR **out, char *name, size_t nameSize) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (pattern == nullptr || name == nullptr || nameSize == 0) return -1;
    // The folder part ends at the last separator ("C:" of "C:*.txt" too).
    size_t len = std::strlen(pattern);
    size_t folderLen = 0;
    for (size_t i = len; i > 0; i--) {
        if (isSep(pattern[i - 1])) {
            folderLen = i;
            break;
        }
    }
    if (folderLen == 0 && hasDrive(pattern)) folderLen = 2;
    const char *glob = pattern + folderLen;
    size_t globLen = len - folderLen;
    if (globLen == 0 || globLen >= sizeof(TAVU_DIR::glob)) return -1;

    // The system lists every entry of the folder; the layer's own matching
    // picks them, so '*' and '?' mean what they mean everywhere else.
    char *search = nullptr;
    if (tavu_sftp_malloc(&search, folderLen + 2) != 0) return -1;
    std::memcpy(search, pattern, folderLen);
    search[folderLen] = '*';
    search[folderLen + 1] = '\0';
    tavu_osal::WideText wsearch(search);
    tavu_sftp_free(search);
    if (wsearch.get() == nullptr) return -1;

    TAVU_DIR *d = nullptr;
    if (tavu_sftp_malloc(&d, sizeof *d) != 0) return -1;
    std::memcpy(d->glob, glob, globLen + 1);
    d->find = ::FindFirstFileW(wsearch.get(), &d->data);
    if (d->find == INVALID_HANDLE_VALUE) {
        tavu_osal::failWin32();
        tavu_sftp_free(d);
        return -1;
    }
    d->have = true;
    if (nextMatch(d, name, nameSize) != 0) {
        ::FindClose(d->find);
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
    BOOL ok = ::FindClose(d->find);
    tavu_sftp_free(d);
    return ok ? 0 : -1;
}

int tavu_sftp_chdir(const char *path) {
    tavu_osal::WideText wpath(path);
    if (wpath.get() == nullptr) return -1;
    if (::SetCurrentDirectoryW(wpath.get())) return 0;
    return accessCode(::GetLastError());
}

int tavu_sftp_check_dir_access(const char *path) {
    tavu_osal::WideText wpath(path);
    if (wpath.get() == nullptr) return -1;
    // Opening the folder for traversal asks what entering it would.
    HANDLE h = ::CreateFileW(wpath.get(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return accessCode(::GetLastError());
    ::CloseHandle(h);
    DWORD attrs = ::GetFileAttributesW(wpath.get());
    if (attrs == INVALID_FILE_ATTRIBUTES) return accessCode(::GetLastError());
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int tavu_sftp_getcwd(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return -1;
    DWORD need = ::GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return tavu_osal::failWin32();
    wchar_t *w = nullptr;
    if (tavu_sftp_malloc(&w, static_cast<size_t>(need) * sizeof(wchar_t)) != 0) return -1;
    DWORD got = ::GetCurrentDirectoryW(need, w);
    int rc = -1;
    if (got == 0 || got >= need) tavu_osal::failWin32();
    else if (tavu_osal::toUtf8(w, buf, size) >= 0) rc = 0;
    else errno = ERANGE;
    tavu_sftp_free(w);
    return rc;
}

int tavu_sftp_fullpath(char *out, const char *path, size_t room) {
    if (out == nullptr || path == nullptr || room < 2) return -1;
    out[0] = '\0';
    // The system's form: drive and working directory filled in, "." and ".."
    // resolved, '/' turned into '\', whether the file exists or not.
    tavu_osal::WideText wpath(path[0] == '\0' ? "." : path);
    if (wpath.get() == nullptr) return -1;
    DWORD need = ::GetFullPathNameW(wpath.get(), 0, nullptr, nullptr);
    if (need == 0) return tavu_osal::failWin32();
    wchar_t *full = nullptr;
    if (tavu_sftp_malloc(&full, static_cast<size_t>(need) * sizeof(wchar_t)) != 0) return -1;
    DWORD got = ::GetFullPathNameW(wpath.get(), need, full, nullptr);
    int rc = -1;
    if (got != 0 && got < need) {
        // No trailing separator, but for the root itself.
        size_t len = got;
        size_t root = rootLength(full, len);
        while (len > root && isWideSep(full[len - 1])) full[--len] = L'\0';
        rc = tavu_osal::toUtf8(full, out, room) >= 0 ? 0 : -1;
    } else {
        tavu_osal::failWin32();
    }
    tavu_sftp_free(full);
    return rc;
}

int tavu_sftp_check_directory(uint32_t mode) { return (mode & 0170000u) == 0040000u ? 0 : -1; }

char tavu_sftp_file_sep_char(void) { return '\\'; }

int tavu_sftp_check_path_seprator(const char *path, size_t index) {
    if (path == nullptr || ::strnlen(path, index + 1) <= index) return -1;
    return isSep(path[index]) ? 0 : -1;
}

// "C:\...", "C:/..." and "\..." are absolute; so is "C:dir", which names a
// place on its drive (the caller makes it "C:\dir").
int tavu_sftp_check_initial_path_seprator(const char *path) {
    if (path == nullptr || path[0] == '\0') return -1;
    return (isSep(path[0]) || hasDrive(path)) ? 0 : -1;
}

int tavu_sftp_mkdir(const char *path) {
    tavu_osal::WideText wpath(path);
    if (wpath.get() == nullptr) return -1;
    return ::CreateDirectoryW(wpath.get(), nullptr) ? 0 : tavu_osal::failWin32();
}

} // extern "C"
