// Clocks, sleeping, error numbers and kernel entropy of the OS layer.
#include "tavu_sftposal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/random.h>

extern "C" {

long tavu_sftp_clock(void) {
    struct timespec ts;
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
    // One added so the first second after boot is not 0, which callers use
    // to mean "not started".
    return static_cast<long>(ts.tv_sec) + 1;
}

int tavu_sftp_get_utc_time(uint32_t *out) {
    if (out == nullptr) return -1;
    time_t now = std::time(nullptr);
    if (now == static_cast<time_t>(-1)) return -1;
    *out = static_cast<uint32_t>(now);
    return 0;
}

char *tavu_sftp_ctime_r(char *buf, size_t *len) {
    if (buf == nullptr || len == nullptr || *len < 26) return nullptr;
    time_t now = std::time(nullptr);
    struct tm tmv;
    if (now == static_cast<time_t>(-1) || ::localtime_r(&now, &tmv) == nullptr) return nullptr;
    // The ctime form ("Sun Dec  7 12:38:03 2026") without its line end, built
    // here so the caller's locale does not change the names.
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (tmv.tm_wday < 0 || tmv.tm_wday > 6 || tmv.tm_mon < 0 || tmv.tm_mon > 11) return nullptr;
    int n = tavu_sftp_snprintf(buf, *len, "%s %s %2d %02d:%02d:%02d %d", days[tmv.tm_wday], months[tmv.tm_mon],
                               tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, tmv.tm_year + 1900);
    return n == 24 ? buf : nullptr;
}

int tavu_sftp_get_errno(void) { return errno; }

void tavu_sftp_sleep_ms(uint32_t ms) {
    struct timespec req;
    req.tv_sec = static_cast<time_t>(ms / 1000);
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

int tavu_sftp_get_entropy(void *buf, size_t len) {
    if (buf == nullptr && len != 0) return -1;
    auto *p = static_cast<unsigned char *>(buf);
    while (len > 0) {
        ssize_t got = ::getrandom(p, len, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += got;
        len -= static_cast<size_t>(got);
    }
    return 0;
}

} // extern "C"
