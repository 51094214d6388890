// Pieces shared by the Windows files of the OS layer: the library's names
// are UTF-8, the wide (W) system calls take UTF-16, and the calls' failures
// reach callers as errno values.
#ifndef TAVU_OSAL_WIN_H
#define TAVU_OSAL_WIN_H

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "tavu_sftposal.h"

namespace tavu_osal {

// A UTF-16 copy of a UTF-8 path, in memory of the OS layer, with every '/'
// turned into '\' (the system's own separator: Wine would otherwise read a
// path such as "/tmp/x" as one of its host's). get() is null when the text
// is null, is not valid UTF-8 (refused rather than replaced, so no other file
// is ever named) or memory is short.
class WideText {
  public:
    explicit WideText(const char *utf8) {
        if (utf8 == nullptr) return;
        int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
        if (n <= 0) {
            errno = EINVAL;
            return;
        }
        if (tavu_sftp_malloc(&p_, static_cast<size_t>(n) * sizeof(wchar_t)) != 0) {
            errno = ENOMEM;
            return;
        }
        if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, p_, n) != n) {
            tavu_sftp_free(p_);
            p_ = nullptr;
            errno = EINVAL;
            return;
        }
        for (wchar_t *c = p_; *c != L'\0'; c++)
            if (*c == L'/') *c = L'\\';
    }
    ~WideText() { tavu_sftp_free(p_); }
    WideText(const WideText &) = delete;
    WideText &operator=(const WideText &) = delete;
    const wchar_t *get() const { return p_; }

  private:
    wchar_t *p_ = nullptr;
};

// Writes the UTF-8 form of a terminated UTF-16 text into out (room bytes,
// the terminator included): its length, or -1 when it does not fit or is
// not valid UTF-16 (out then holds the empty text).
inline int toUtf8(const wchar_t *wide, char *out, size_t room) {
    if (out == nullptr || room == 0) return -1;
    out[0] = '\0';
    if (wide == nullptr) return -1;
    int need = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0 || static_cast<size_t>(need) > room) return -1;
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, out, need, nullptr, nullptr) != need) {
        out[0] = '\0';
        return -1;
    }
    return need - 1;
}

// The errno value of a Win32 error code, so that tavu_sftp_get_errno tells
// the same reasons as on POSIX systems.
inline int errnoOf(DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

// Sets errno from the calling thread's last Win32 error; returns fail.
inline int failWin32(int fail = -1) {
    errno = errnoOf(::GetLastError());
    return fail;
}

// Seconds since 1970 of a FILETIME (100 ns steps since 1601), kept to the
// 32 bits SFTP carries.
inline uint32_t unixSeconds(const FILETIME &ft) {
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const uint64_t epoch = 116444736000000000ull; // 1970-01-01 in FILETIME ticks
    return ticks < epoch ? 0 : static_cast<uint32_t>((ticks - epoch) / 10000000ull);
}

// Monotonic milliseconds since an arbitrary start, from the performance
// counter (finer than the 10-16 ms of the tick count).
inline int64_t nowMs() {
    static const int64_t freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    const int64_t ticks = static_cast<int64_t>(c.QuadPart);
    return ticks / freq * 1000 + ticks % freq * 1000 / freq;
}

} // namespace tavu_osal

#endif
