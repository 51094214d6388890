// File services of the OS layer on Windows: C stdio streams opened by their
// UTF-16 names, 64-bit seeks, cutting, lengths, removing and renaming (reads
// and writes: tavu_osal_stream.cpp).
#include "osal/tavu_osal_stream.h"
#include "osal/tavu_osal_win.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

// A standard mode given back as a wide text with 'b' after its letter:
// files are always binary (a key file keeps its CR LF, the transfers move
// bytes unchanged).
bool wideMode(const char *mode, wchar_t *out, size_t room) {
    char m[8];
    if (!tavu_osal::standardMode(mode, m, sizeof m) || room < 4) return false;
    size_t w = 0;
    out[w++] = static_cast<wchar_t>(m[0]);
    out[w++] = L'b';
    if (std::strchr(m, '+') != nullptr) out[w++] = L'+';
    out[w] = L'\0';
    return true;
}

// Opens the file as the C run-time's fopen would, but shared for deleting
// too, so that an open file can be renamed or removed as on POSIX systems
// (the log rotation renames the log while other handles may be open).
FILE *openStream(const wchar_t *path, const wchar_t *mode) {
    const bool plus = mode[2] == L'+';
    DWORD access = plus ? GENERIC_READ | GENERIC_WRITE : (mode[0] == L'r' ? GENERIC_READ : GENERIC_WRITE);
    DWORD disposition = mode[0] == L'r' ? OPEN_EXISTING : (mode[0] == L'w' ? CREATE_ALWAYS : OPEN_ALWAYS);
    HANDLE h = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        tavu_osal::failWin32();
        return nullptr;
    }
    int flags = (mode[0] == L'r' && !plus ? _O_RDONLY : 0) | (mode[0] == L'a' ? _O_APPEND : 0);
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        int saved = errno;
        ::CloseHandle(h);
        errno = saved;
        return nullptr;
    }
    FILE *fp = ::_wfdopen(fd, mode);
    if (fp == nullptr) {
        int saved = errno;
        ::_close(fd);
        errno = saved;
    }
    return fp;
}

// A refused seek (before the start of the file) must leave the position
// where it was; this run-time's seek drops the read buffer first and would
// leave the stream at the end of what it had read.
int seekTo(FILE *fp, int64_t offset, int whence) {
    __int64 before = ::_ftelli64(fp);
    if (::_fseeki64(fp, static_cast<__int64>(offset), whence) == 0) return 0;
    int saved = errno;
    if (before >= 0) ::_fseeki64(fp, before, SEEK_SET);
    errno = saved;
    return -1;
}

} // namespace

extern "C" {

int tavu_sftp_fopen(TAVU_FILE **out, const char *path, const char *mode) {
    if (out == nullptr) return -1;
    *out = nullptr;
    wchar_t m[8];
    if (path == nullptr || mode == nullptr || !wideMode(mode, m, sizeof m / sizeof m[0])) return -1;
    tavu_osal::WideText wpath(path);
    if (wpath.get() == nullptr) return -1;
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_malloc(&f, sizeof *f) != 0) return -1;
    f->buffer = nullptr;
    f->used = false;
    f->fp = openStream(wpath.get(), m);
    if (f->fp == nullptr) {
        int saved = errno;
        tavu_sftp_free(f);
        errno = saved;
        return -1;
    }
    *out = f;
    return 0;
}

int tavu_sftp_fseek(TAVU_FILE *f, long offset, int origin) {
    int whence = tavu_osal::toWhence(origin);
    if (f == nullptr || whence < 0) return -1;
    f->used = true;
    return seekTo(f->fp, offset, whence);
}

int tavu_sftp_fseek64(TAVU_FILE *f, uint32_t low, uint32_t high, int origin) {
    int whence = tavu_osal::toWhence(origin);
    if (f == nullptr || whence < 0) return -1;
    f->used = true;
    // The two words form one signed 64-bit offset (negative from the end or
    // the current position).
    auto offset = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    return seekTo(f->fp, offset, whence);
}

int tavu_sftp_ftruncate(TAVU_FILE *f, uint64_t length) {
    if (f == nullptr || length > static_cast<uint64_t>(INT64_MAX)) return -1;
    f->used = true;
    // This run-time's flush leaves the descriptor past what a read stream
    // buffered: the stream's own position is taken first and set again after
    // the cut, which also drops the buffered bytes the cut may have removed.
    __int64 pos = ::_ftelli64(f->fp);
    if (pos < 0 || std::fflush(f->fp) != 0) return -1;
    if (::_chsize_s(::_fileno(f->fp), static_cast<__int64>(length)) != 0) return -1;
    return ::_fseeki64(f->fp, pos, SEEK_SET) == 0 ? 0 : -1;
}

int64_t tavu_sftp_filelength(const char *path) {
    tavu_osal::WideText wpath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wpath.get() == nullptr) return -1;
    if (!::GetFileAttributesExW(wpath.get(), GetFileExInfoStandard, &data)) return tavu_osal::failWin32();
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int tavu_sftp_file_remove(const char *path) {
    tavu_osal::WideText wpath(path);
    if (wpath.get() == nullptr) return -1;
    if (::DeleteFileW(wpath.get())) return 0;
    // remove() takes an empty directory too.
    DWORD err = ::GetLastError();
    DWORD attrs = ::GetFileAttributesW(wpath.get());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (::RemoveDirectoryW(wpath.get())) return 0;
        err = ::GetLastError();
    }
    errno = tavu_osal::errnoOf(err);
    return -1;
}

int tavu_sftp_file_rename(const char *from, const char *to) {
    tavu_osal::WideText wfrom(from), wto(to);
    if (wfrom.get() == nullptr || wto.get() == nullptr) return -1;
    // Replaces an existing file at the target, as rename() does on POSIX
    // systems (the log rotation relies on it); never copies across volumes.
    return ::MoveFileExW(wfrom.get(), wto.get(), MOVEFILE_REPLACE_EXISTING) ? 0 : tavu_osal::failWin32();
}

} // extern "C"
