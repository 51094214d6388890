// File status of the OS layer on Windows: the attributes of a file named in
// UTF-8, given as the POSIX mode bits SFTP carries.
#include "osal/tavu_osal_stat.h"
#include "osal/tavu_osal_win.h"

#include <cwchar>
#include <initializer_list>

namespace {

// Windows has no owner bits: every class may read, may write unless the
// file is read-only, and may execute a directory or a program (as the C
// run-time's stat tells it).
uint32_t modeOf(const wchar_t *path, DWORD attrs) {
    const bool dir = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    uint32_t mode = dir ? 0040000u : 0100000u;
    mode |= 0444u;
    if ((attrs & FILE_ATTRIBUTE_READONLY) == 0) mode |= 0222u;
    bool program = dir;
    const wchar_t *dot = std::wcsrchr(path, L'.');
    if (!dir && dot != nullptr && std::wcspbrk(dot, L"\\/") == nullptr) {
        for (const wchar_t *ext : {L".exe", L".com", L".bat", L".cmd"})
            program = program || ::_wcsicmp(dot, ext) == 0;
    }
    if (program) mode |= 0111u;
    return mode;
}

} // namespace

extern "C" {

int tavu_sftp_get_stat(const char *path, TAVU_STAT **out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    tavu_osal::WideText wpath(path);
    if (wpath.get() == nullptr) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(wpath.get(), GetFileExInfoStandard, &data)) return tavu_osal::failWin32();
    TAVU_STAT *s = nullptr;
    if (tavu_sftp_malloc(&s, sizeof *s) != 0) return -1;
    s->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    s->mode = modeOf(wpath.get(), data.dwFileAttributes);
    s->uid = 0;
    s->gid = 0;
    s->atime = tavu_osal::unixSeconds(data.ftLastAccessTime);
    s->mtime = tavu_osal::unixSeconds(data.ftLastWriteTime);
    *out = s;
    return 0;
}

} // extern "C"
