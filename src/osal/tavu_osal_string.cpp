// Byte and string services of the OS layer: thin wrappers over the C
// library, with formatted printing that fails instead of cutting.
#include "tavu_sftposal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

extern "C" {

// Passes memory, string, parsing and printing calls on to the C library, settling some edge cases
// first. The memory calls return early for a length of zero, so their pointers may then be null,
// which the C functions don't promise to accept. The plain string calls check nothing and need
// valid, terminated strings.
void *tavu_sftp_memcpy(void *dst, const void *src, size_t n) { return n == 0 ? dst : std::memcpy(dst, src, n); }

void *tavu_sftp_memmove(void *dst, const void *src, size_t n) { return n == 0 ? dst : std::memmove(dst, src, n); }

void *tavu_sftp_memset(void *dst, int c, size_t n) { return n == 0 ? dst : std::memset(dst, c, n); }

int tavu_sftp_memcmp(const void *a, const void *b, size_t n) { return n == 0 ? 0 : std::memcmp(a, b, n); }

void *tavu_sftp_memchr(const void *p, int c, size_t n) {
    return n == 0 ? nullptr : const_cast<void *>(std::memchr(p, c, n));
}

size_t tavu_sftp_strlen(const char *s) { return std::strlen(s); }

char *tavu_sftp_strcpy(char *dst, const char *src) { return std::strcpy(dst, src); }

char *tavu_sftp_strcat(char *dst, const char *src) { return std::strcat(dst, src); }

int tavu_sftp_strcmp(const char *a, const char *b) { return std::strcmp(a, b); }

int tavu_sftp_strncmp(const char *a, const char *b, size_t n) { return std::strncmp(a, b, n); }

int tavu_sftp_stricmp(const char *a, const char *b) { return ::strcasecmp(a, b); }

char *tavu_sftp_strchr(const char *s, int c) { return const_cast<char *>(std::strchr(s, c)); }

char *tavu_sftp_strrchr(const char *s, int c) { return const_cast<char *>(std::strrchr(s, c)); }

char *tavu_sftp_strstr(const char *hay, const char *needle) { return const_cast<char *>(std::strstr(hay, needle)); }

// Leading blanks are skipped and reading stops at the first character that is no digit: "12ab"
// gives 12, "ab" gives 0.
int tavu_sftp_atoi(const char *s) {
    if (s == nullptr) return 0;
    // strtol instead of atoi: an out-of-range text is clamped, never undefined.
    long v = std::strtol(s, nullptr, 10);
    // Needed where long is wider than int: 3000000000 fits a 64-bit long and would not survive the
    // cast.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int tavu_sftp_sscanf(const char *s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = std::vsscanf(s, fmt, ap);
    va_end(ap);
    return rc;
}

int tavu_sftp_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) {
    if (buf == nullptr || size == 0 || fmt == nullptr) return -1;
    int rc = std::vsnprintf(buf, size, fmt, ap);
    // vsnprintf returns the length the whole text needs, without its terminator: with size 8,
    // seven characters fit, while eight give rc = 8 and fail.
    if (rc < 0 || static_cast<size_t>(rc) >= size) {
        // Leave no cut text behind for a caller that ignores the result.
        buf[0] = '\0';
        return -1;
    }
    return rc;
}

int tavu_sftp_snprintf(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Shares the checks of the va_list form, so this too returns the full length or -1, and va_end
    // runs in both cases.
    int rc = tavu_sftp_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return rc;
}

} // extern "C"
