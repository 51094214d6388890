/*
 * Checks the OS layer's clock, sleep, UTC time, time text, entropy and errno against the system's
 * own sources. Readings taken one after the other are compared with a tolerance or a retry, since
 * the second may turn in between.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "tavu_sftposal.h"

namespace {

TEST(OsalTime, ClockIsMonotonicSecondsAndNeverZero) {
    long a = tavu_sftp_clock();
    ASSERT_GT(a, 0);
    // It follows CLOCK_MONOTONIC, not CPU time: sleeping counts.
    struct timespec ts;
    ASSERT_EQ(0, ::clock_gettime(CLOCK_MONOTONIC, &ts));
    EXPECT_LE(std::labs(a - static_cast<long>(ts.tv_sec)), 2);
    // More than a second, so the whole-second count must step at least once: from 5.95 to 7.05 it
    // goes from 5 to 7.
    tavu_sftp_sleep_ms(1100);
    long b = tavu_sftp_clock();
    EXPECT_GE(b - a, 1);
    EXPECT_LE(b - a, 3);
}

TEST(OsalTime, SleepWaitsAtLeastTheTime) {
    auto t = std::chrono::steady_clock::now();
    tavu_sftp_sleep_ms(50);
    EXPECT_GE(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(50));
}

TEST(OsalTime, UtcTimeIsTheSystemTime) {
    uint32_t now = 0;
    ASSERT_EQ(0, tavu_sftp_get_utc_time(&now));
    EXPECT_LE(std::llabs(static_cast<long long>(now) - static_cast<long long>(std::time(nullptr))), 2);
    EXPECT_EQ(-1, tavu_sftp_get_utc_time(nullptr));
}

TEST(OsalTime, CtimeTextAsTheCLibraryWritesIt) {
    char buf[26];
    size_t len = sizeof buf;
    char ref[64];
    // Retry when the second turns between the two readings.
    for (int i = 0; i < 5; i++) {
        time_t t = std::time(nullptr);
        ASSERT_EQ(buf, tavu_sftp_ctime_r(buf, &len));
        // The test runs on one thread: the C library's own buffer will do.
        const char *text = std::ctime(&t);
        ASSERT_NE(nullptr, text);
        std::snprintf(ref, sizeof ref, "%s", text);
        // The C library's text has its newline at index 24; the layer's text ends before it.
        ref[24] = '\0';
        if (std::strcmp(buf, ref) == 0) break;
    }
    EXPECT_STREQ(ref, buf);
    EXPECT_EQ(24u, std::strlen(buf));
    // 25 bytes would hold the 24 characters and their zero, yet the call insists on 26.
    size_t small = 25;
    EXPECT_EQ(nullptr, tavu_sftp_ctime_r(buf, &small));
}

TEST(OsalTime, EntropyFillsTheBuffer) {
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(0, tavu_sftp_get_entropy(a, sizeof a));
    ASSERT_EQ(0, tavu_sftp_get_entropy(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    int zeros = 0;
    for (uint8_t x : a) zeros += x == 0;
    // 64 random bytes hold a zero 0.25 times on average, so 8 or more point to a part that was not
    // filled.
    EXPECT_LT(zeros, 8);
    EXPECT_EQ(0, tavu_sftp_get_entropy(nullptr, 0));
    EXPECT_EQ(-1, tavu_sftp_get_entropy(nullptr, 4));
}

TEST(OsalTime, ErrnoIsTheCallingThreadsLastError) {
    // Cleared first, so that ENOENT can only come from the failed open.
    errno = 0;
    TAVU_FILE *f = nullptr;
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, "/no/such/dir/file", "rb"));
    EXPECT_EQ(ENOENT, tavu_sftp_get_errno());
}

} // namespace
