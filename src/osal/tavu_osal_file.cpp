// File services of the OS layer over C stdio: opening, 64-bit seeks, cutting,
// lengths, removing and renaming (reads and writes: tavu_osal_stream.cpp).
#include "osal/tavu_osal_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

// Opens stdio streams behind a TAVU_FILE handle, moves or cuts them through it, and handles
// lengths, removal and renaming by path. A handle comes from fopen here, which normalises the mode
// first and stores null in *out on failure. Seeks and cuts mark the handle used before they touch
// the stream, so the mark stays even when they fail. Failures are reported as -1.
int tavu_sftp_fopen(TAVU_FILE **out, const char *path, const char *mode) {
    if (out == nullptr) return -1;
    *out = nullptr;
    char m[8];
    if (path == nullptr || mode == nullptr || !tavu_osal::standardMode(mode, m, sizeof m)) return -1;
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_malloc(&f, sizeof *f) != 0) return -1;
    f->buffer = nullptr;
    f->used = false;
    f->fp = std::fopen(path, m);
    if (f->fp == nullptr) {
        // The free may change errno, so the reason fopen gave is carried across it.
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
    return ::fseeko(f->fp, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int tavu_sftp_fseek64(TAVU_FILE *f, uint32_t low, uint32_t high, int origin) {
    int whence = tavu_osal::toWhence(origin);
    if (f == nullptr || whence < 0) return -1;
    f->used = true;
    // The two words form one signed 64-bit offset (negative from the end or
    // the current position).
    auto offset = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    // A narrower off_t would cut the offset. For example, high 0xFFFFFFFF with low 0xFFFFFFF0 is
    // -16, which from the end means 16 bytes before it.
    static_assert(sizeof(off_t) >= sizeof(int64_t), "64-bit file offsets needed");
    return ::fseeko(f->fp, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int tavu_sftp_ftruncate(TAVU_FILE *f, uint64_t length) {
    if (f == nullptr || length > static_cast<uint64_t>(INT64_MAX)) return -1;
    f->used = true;
    // Buffered writes must reach the file before the cut; flushed later, they could lengthen it
    // again.
    if (std::fflush(f->fp) != 0) return -1;
    return ::ftruncate(::fileno(f->fp), static_cast<off_t>(length)) == 0 ? 0 : -1;
}

int64_t tavu_sftp_filelength(const char *path) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int tavu_sftp_file_remove(const char *path) {
    if (path == nullptr) return -1;
    // Takes an empty directory as well as a file.
    return std::remove(path) == 0 ? 0 : -1;
}

int tavu_sftp_file_rename(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return -1;
    // Replaces an existing file at the target, and fails across file systems instead of copying.
    return std::rename(from, to) == 0 ? 0 : -1;
}

} // extern "C"
