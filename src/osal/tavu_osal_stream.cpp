// File services of the OS layer that are plain C stdio on every platform:
// closing, reading, writing, lines, the end test and flushing.
#include "osal/tavu_osal_stream.h"

#include <cstring>

namespace tavu_osal {

// Runs file operations on the handle's stdio stream and turns the layer's mode strings and seek
// origins into stdio's; a mode "rbn", for example, becomes "rb". Reading, writing, testing for the
// end and flushing mark the handle as used, and from then on tavu_sftp_set_file_buffer refuses to
// change the buffer. A buffer it did accept belongs to the handle until tavu_sftp_fclose releases
// both.
bool standardMode(const char *mode, char *out, size_t room) {
    size_t n = 0;
    for (const char *p = mode; *p != '\0'; p++) {
        if (*p == 'n' || *p == 't') continue;
        // Keeps one byte free for the terminator: a room of 4 takes at most three letters.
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

} // namespace tavu_osal

extern "C" {

// The handle is gone afterwards even when -1 reports a failed close, so it must not be closed
// again.
int tavu_sftp_fclose(TAVU_FILE *f) {
    if (f == nullptr) return -1;
    int rc = std::fclose(f->fp);
    tavu_sftp_free(f->buffer); // after the close, which writes out of it
    tavu_sftp_free(f);
    return rc == 0 ? 0 : -1;
}

size_t tavu_sftp_fread(void *buf, size_t count, TAVU_FILE *f) {
    if (f == nullptr || buf == nullptr || count == 0) return 0;
    f->used = true;
    return std::fread(buf, 1, count, f->fp);
}

size_t tavu_sftp_fwrite(const void *buf, size_t count, TAVU_FILE *f) {
    if (f == nullptr || buf == nullptr || count == 0) return 0;
    f->used = true;
    return std::fwrite(buf, 1, count, f->fp);
}

char *tavu_sftp_fgets(char *buf, int size, TAVU_FILE *f) {
    if (f == nullptr || buf == nullptr || size <= 0) return nullptr;
    f->used = true;
    return std::fgets(buf, size, f->fp);
}

int tavu_sftp_feof(TAVU_FILE *f) {
    if (f == nullptr) return 0;
    f->used = true;
    // Peeks at the next byte and pushes it back, so the following read still gets it: 1 means a
    // byte is there, 0 that none could be read.
    int c = std::fgetc(f->fp);
    if (c == EOF) return 0;
    return std::ungetc(c, f->fp) == EOF ? 0 : 1;
}

int tavu_sftp_set_file_buffer(TAVU_FILE *f, size_t size) {
    // setvbuf is only defined before the stream's first operation.
    if (f == nullptr || size == 0 || f->used || f->buffer != nullptr) return -1;
    void *b = nullptr;
    if (tavu_sftp_malloc(&b, size) != 0) return -1;
    if (std::setvbuf(f->fp, static_cast<char *>(b), _IOFBF, size) != 0) {
        // The stream did not take the block, so it is released here and the handle keeps no
        // pointer to it.
        tavu_sftp_free(b);
        return -1;
    }
    f->buffer = b;
    return 0;
}

int tavu_sftp_fflush(TAVU_FILE *f) {
    if (f == nullptr) return -1;
    f->used = true;
    return std::fflush(f->fp) == 0 ? 0 : -1;
}

} // extern "C"
