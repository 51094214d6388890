/*
 * Checks the OS layer's text helpers: bounded formatting, number parsing, scanning, comparing and
 * searching. Formatting is driven by a table of buffer sizes around the exact fit, then once more
 * through a variadic wrapper that reaches the va_list form. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tavu_sftposal.h"

namespace {

struct FormatCase {
    size_t size;
    const char *arg;
    // On success the length without the terminator, as snprintf counts it.
    int expected; // -1: refused
};

class SnprintfFits : public ::testing::TestWithParam<FormatCase> {};

// "[%s]" of the argument into a buffer of the given size: the result must fit
// with its terminator, else -1 and an empty buffer.
TEST_P(SnprintfFits, NeverCutsSilently) {
    const FormatCase &c = GetParam();
    char buf[32];
    std::memset(buf, 'X', sizeof buf);
    int rc = tavu_sftp_snprintf(buf, c.size, "[%s]", c.arg);
    EXPECT_EQ(c.expected, rc);
    if (rc >= 0) {
        EXPECT_EQ("[" + std::string(c.arg) + "]", buf);
    } else if (c.size > 0) {
        // With size 0 there is no room even for a terminator, so that case does not look at the
        // buffer.
        EXPECT_STREQ("", buf);
    }
    // The largest size in the table is 31, so the last byte lies outside every case and must keep
    // its 'X'.
    EXPECT_EQ('X', buf[31]) << "wrote past the buffer";
}

// "abc" gives "[abc]", 5 characters and a terminator, so 6 bytes fit and 5 do not. The last case
// fills 31 bytes with 28 + 2 characters and the zero.
INSTANTIATE_TEST_SUITE_P(Sizes, SnprintfFits,
                         ::testing::Values(FormatCase{6, "abc", 5},   // exactly fits with its zero
                                           FormatCase{5, "abc", -1},  // result == size
                                           FormatCase{4, "abc", -1},  // result > size
                                           FormatCase{1, "", -1},     // "[]" in one byte
                                           FormatCase{3, "", 2},
                                           FormatCase{0, "abc", -1}, // no room at all
                                           FormatCase{31, "0123456789012345678901234567", 30}));

// Declared apart from the definition, where GCC does not accept a trailing attribute. It makes the
// compiler check the arguments from the 4th on against the format, the 3rd.
int viaVa(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int viaVa(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = tavu_sftp_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return rc;
}

TEST(OsalString, VsnprintfMatchesTheCLibraryWhenItFits) {
    char ours[64], ref[64];
    EXPECT_EQ(std::snprintf(ref, sizeof ref, "%d-%05u-%x-%p", -42, 7u, 0xbeefu, static_cast<void *>(ref)),
              viaVa(ours, sizeof ours, "%d-%05u-%x-%p", -42, 7u, 0xbeefu, static_cast<void *>(ref)));
    EXPECT_STREQ(ref, ours);
    EXPECT_EQ(-1, viaVa(ours, 8, "%s", "123456789"));
}

TEST(OsalString, AtoiClampsOutOfRangeValues) {
    EXPECT_EQ(64, tavu_sftp_atoi("64"));
    EXPECT_EQ(-12, tavu_sftp_atoi("  -12abc"));
    EXPECT_EQ(0, tavu_sftp_atoi("abc"));
    // The C library's atoi leaves out-of-range input undefined; here the nearest int limit is
    // required.
    EXPECT_EQ(INT_MAX, tavu_sftp_atoi("99999999999999999999"));
    EXPECT_EQ(INT_MIN, tavu_sftp_atoi("-99999999999999999999"));
}

TEST(OsalString, SscanfReadsAsTheCLibrary) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    // The closing %c catches anything after the address: 4 conversions mean the text ended there,
    // 5 that a character followed, as the space does below.
    EXPECT_EQ(4, tavu_sftp_sscanf("10.0.0.1", "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail));
    EXPECT_EQ(10u, a);
    EXPECT_EQ(1u, d);
    EXPECT_EQ(5, tavu_sftp_sscanf("10.0.0.1 ", "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail));
}

TEST(OsalString, CaseInsensitiveCompareAndSearches) {
    EXPECT_EQ(0, tavu_sftp_stricmp("Hello", "hELLO"));
    EXPECT_LT(tavu_sftp_stricmp("abc", "ABD"), 0);
    const char *s = "a/b/c";
    EXPECT_EQ(s + 1, tavu_sftp_strchr(s, '/'));
    EXPECT_EQ(s + 3, tavu_sftp_strrchr(s, '/'));
    EXPECT_EQ(s + 2, tavu_sftp_strstr(s, "b/"));
    EXPECT_EQ(nullptr, tavu_sftp_memchr(s, 'z', 5));
    // A null pointer is accepted with length 0 and finds nothing.
    EXPECT_EQ(nullptr, tavu_sftp_memchr(nullptr, 'a', 0));
}

} // namespace
