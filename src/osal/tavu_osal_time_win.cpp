// Clocks, sleeping, error numbers and system entropy of the OS layer on
// Windows.
#include "osal/tavu_osal_win.h"

#include <bcrypt.h>
#include <cerrno>
#include <climits>

extern "C" {

long tavu_sftp_clock(void) {
    // One added so the first second is not 0, which callers use to mean
    // "not started".
    return static_cast<long>(tavu_osal::nowMs() / 1000 % LONG_MAX) + 1;
}

int tavu_sftp_get_utc_time(uint32_t *out) {
    if (out == nullptr) return -1;
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    *out = tavu_osal::unixSeconds(ft);
    return 0;
}

char *tavu_sftp_ctime_r(char *buf, size_t *len) {
    if (buf == nullptr || len == nullptr || *len < 26) return nullptr;
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    // The ctime form ("Sun Dec  7 12:38:03 2026") without its line end, built
    // here so the caller's locale does not change the names.
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (t.wDayOfWeek > 6 || t.wMonth < 1 || t.wMonth > 12) return nullptr;
    int n = tavu_sftp_snprintf(buf, *len, "%s %s %2u %02u:%02u:%02u %u", days[t.wDayOfWeek], months[t.wMonth - 1],
                               static_cast<unsigned>(t.wDay), static_cast<unsigned>(t.wHour),
                               static_cast<unsigned>(t.wMinute), static_cast<unsigned>(t.wSecond),
                               static_cast<unsigned>(t.wYear));
    return n == 24 ? buf : nullptr;
}

int tavu_sftp_get_errno(void) { return errno; }

void tavu_sftp_sleep_ms(uint32_t ms) {
    // Sleep may wake a little early on a coarse timer: sleep on until the
    // whole time has passed.
    const int64_t end = tavu_osal::nowMs() + ms;
    ::Sleep(ms);
    for (int64_t now = tavu_osal::nowMs(); now < end; now = tavu_osal::nowMs())
        ::Sleep(static_cast<DWORD>(end - now));
}

int tavu_sftp_get_entropy(void *buf, size_t len) {
    if (buf == nullptr && len != 0) return -1;
    auto *p = static_cast<unsigned char *>(buf);
    while (len > 0) {
        ULONG chunk = len > 0x10000000u ? 0x10000000u : static_cast<ULONG>(len);
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return -1;
        p += chunk;
        len -= chunk;
    }
    return 0;
}

} // extern "C"
