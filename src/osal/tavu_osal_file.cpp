// File services of the OS layer over C stdio, with 64-bit offsets.
#include "tavu_sftposal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

struct tavu_sftp_file {
    FILE *fp;
};

namespace {

// The library's modes carry Windows letters: 'n' (no commit to disk) and 't'
// (text) mean nothing here. What is left must be a standard mode.
bool mapMode(const char *mode, char *out, size_t room) {
    size_t n = 0;
    for (const char *p = mode; *p != '\0'; p++) {
        if (*p == 'n' || *p == 't') continue;
        if (n + 1 >= room) return false;
        out[n++] = *p;
    }
    out[n] = '\0';
    static const char *const known[] = {"r", "rb", "r+", "rb+", "r+b", "w", "wb", "w+", "wb+", "w+b",
                                        "a", "ab", "a+", "ab+", "a+b"};
    for (const char *k : known)
        if (std::strcmp(out, k) == 0) return true;
    return false;
}

int toWhence(int origin) {
    switch (origin) {
    case TAVU_SEEK_SET: return SEEK_SET;
    case TAVU_SEEK_CUR: return SEEK_CUR;
    case TAVU_SEEK_END: return SEEK_END;
    default: return -1;
    }
}

} // namespace

extern "C" {

int tavu_sftp_fopen(TAVU_FILE **out, const char *path, const char *mode) {
    if (out == nullptr) return -1;
    *out = nullptr;
    char m[8];
    if (path == nullptr || mode == nullptr || !mapMode(mode, m, sizeof m)) return -1;
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_malloc(&f, sizeof *f) != 0) return -1;
    f->fp = std::fopen(path, m);
    if (f->fp == nullptr) {
        int saved = errno;
        tavu_sftp_free(f);
        errno = saved;
        return -1;
    }
    *out = f;
    return 0;
}

int tavu_sftp_fclose(TAVU_FILE *f) {
    if (f == nullptr) return -1;
    int rc = std::fclose(f->fp);
    tavu_sftp_free(f);
    return rc == 0 ? 0 : -1;
}

size_t tavu_sftp_fread(void *buf, size_t count, TAVU_FILE *f) {
    if (f == nullptr || buf == nullptr || count == 0) return 0;
    return std::fread(buf, 1, count, f->fp);
}

size_t tavu_sftp_fwrite(const void *buf, size_t count, TAVU_FILE *f) {
    if (f == nullptr || buf == nullptr || count == 0) return 0;
    return std::fwrite(buf, 1, count, f->fp);
}

char *tavu_sftp_fgets(char *buf, int size, TAVU_FILE *f) {
    if (f == nullptr || buf == nullptr || size <= 0) return nullptr;
    return std::fgets(buf, size, f->fp);
}

int tavu_sftp_fseek(TAVU_FILE *f, long offset, int origin) {
    int whence = toWhence(origin);
    if (f == nullptr || whence < 0) return -1;
    return ::fseeko(f->fp, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int tavu_sftp_fseek64(TAVU_FILE *f, uint32_t low, uint32_t high, int origin) {
    int whence = toWhence(origin);
    if (f == nullptr || whence < 0) return -1;
    // The two words form one signed 64-bit offset (negative from the end or
    // the current position).
    auto offset = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    static_assert(sizeof(off_t) >= sizeof(int64_t), "64-bit file offsets needed");
    return ::fseeko(f->fp, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int tavu_sftp_feof(TAVU_FILE *f) {
    if (f == nullptr) return 0;
    int c = std::fgetc(f->fp);
    if (c == EOF) return 0;
    return std::ungetc(c, f->fp) == EOF ? 0 : 1;
}

int tavu_sftp_fflush(TAVU_FILE *f) {
    if (f == nullptr) return -1;
    return std::fflush(f->fp) == 0 ? 0 : -1;
}

int tavu_sftp_ftruncate(TAVU_FILE *f, uint64_t length) {
    if (f == nullptr || length > static_cast<uint64_t>(INT64_MAX)) return -1;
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
    return std::remove(path) == 0 ? 0 : -1;
}

int tavu_sftp_file_rename(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return -1;
    return std::rename(from, to) == 0 ? 0 : -1;
}

} // extern "C"
