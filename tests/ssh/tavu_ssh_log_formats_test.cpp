// The log's formatting entry points take the C99 conversions of the printf
// the OS layer formats with, on every build: sizes (%zu), the 64-bit
// (%llu, %lld), byte (%hhu), greatest-width (%jd) and pointer-difference
// (%td) lengths and long double (%Lf) are checked by the compiler against
// that printf and come out as C99 writes them, also where the system's own
// printf knows them differently (32-bit Windows).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ssh/ssh_log_capture.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// What tavu_ssh_snprintf_bounded writes for the arguments.
#define BOUNDED(...)                                                                        \
    ([&] {                                                                                  \
        char b[128];                                                                        \
        int n = tavu_ssh_snprintf_bounded(b, sizeof b, __VA_ARGS__);                        \
        return n < 0 ? std::string("<failed>") : std::string(b, static_cast<size_t>(n));    \
    }())

// The text of the one message TAVU_SSH_LOG writes for the arguments.
#define LOGGED(...)                                                                         \
    ([&] {                                                                                  \
        tavu_test::LogCapture capture;                                                      \
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, __VA_ARGS__);                                      \
        return capture.lines().size() == 1 ? capture.lines()[0] : std::string("<none>");    \
    }())

TEST(SshLogFormats, C99ConversionsComeOutAsC99WritesThem) {
    const size_t size = static_cast<size_t>(-1);
    const std::string sizeText = sizeof(size_t) == 4 ? "4294967295" : "18446744073709551615";
    const uint64_t fiveGiB = 5ull << 30;
    const unsigned char byte = 200;
    const intmax_t greatest = INTMAX_MIN;
    const ptrdiff_t back = -12;
    const long double quarter = 0.25L;
    struct Row {
        const char *what;
        std::string got;
        std::string want;
    };
    const Row rows[] = {
        {"size_t, bounded", BOUNDED("%zu", size), sizeText},
        {"size_t, logged", LOGGED("n=%zu", size), "n=" + sizeText},
        {"64-bit unsigned", BOUNDED("%llu", static_cast<unsigned long long>(fiveGiB)), "5368709120"},
        {"64-bit signed, logged", LOGGED("%lld", -static_cast<long long>(fiveGiB)), "-5368709120"},
        {"byte", BOUNDED("%hhu", byte), "200"},
        {"intmax_t", BOUNDED("%jd", greatest), "-9223372036854775808"},
        {"ptrdiff_t", LOGGED("%td", back), "-12"},
        {"long double", BOUNDED("%.2Lf", quarter), "0.25"},
        {"several, logged", LOGGED("%zu %llu %hhu", size, static_cast<unsigned long long>(fiveGiB), byte),
         sizeText + " 5368709120 200"},
    };
    for (const Row &r : rows) EXPECT_EQ(r.want, r.got) << r.what;
}

} // namespace
