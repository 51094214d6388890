/*
 * Checks how directory entries are turned into the text lines and type codes of a listing. A test
 * fills an entry, has it formatted in the local or remote form, and compares the long name and the
 * type written back into its attributes. The helpers for server-supplied lines, type letters and
 * dates are also called directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/tavu_sftp_long_listing.h"

namespace {

// Takes the stored length, so characters behind a zero byte would show up in a comparison.
std::string text(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

SFTP_DirEntry entry(const std::string &name, uint32_t mode, uint32_t uid, uint32_t gid, uint32_t size,
                    uint32_t mtime) {
    SFTP_DirEntry e;
    e.name = SFTP_String(name.c_str());
    e.attributes.permissions = mode;
    e.attributes.uid = uid;
    e.attributes.gid = gid;
    e.attributes.sizeLow = size;
    e.attributes.modifyTimeLow = mtime;
    return e;
}

// 2026-01-02 03:04:00 UTC.
constexpr uint32_t kJan2 = 1767323040;

TEST(LongListing, RemoteLineHoldsModeOwnerSizeDateAndName) {
    SFTP_DirEntry e = entry("a.txt", 0100644, 500, 100, 1234, kJan2);
    formatLongListing(TAVU_LISTING_REMOTE, e);
    EXPECT_EQ(text(e.attributes.longName), "-rw-r--r-- 500 100 1234    Jan 02 2026 03:04  a.txt");
    // The type codes are digit characters, not the numbers 1, 2 and so on.
    EXPECT_EQ(e.attributes.type, '1');
}

TEST(LongListing, LocalLinePadsTheSizeToTwelveAndHasNoOwner) {
    SFTP_DirEntry e = entry("sub", 040755, 500, 100, 4096, kJan2);
    formatLongListing(TAVU_LISTING_LOCAL, e);
    EXPECT_EQ(text(e.attributes.longName), "drwxr-xr-x 4096        Jan 02 2026 03:04  sub");
    EXPECT_EQ(e.attributes.type, '2');
}

TEST(LongListing, SizesAboveTwoGigabytesArePositive) {
    // 3000000000 is above 2147483647 and would print as -1294967296 if taken as a signed 32-bit
    // number.
    SFTP_DirEntry e = entry("big", 0100600, 0, 0, 3000000000u, 0);
    formatLongListing(TAVU_LISTING_LOCAL, e);
    EXPECT_EQ(text(e.attributes.longName), "-rw------- 3000000000  Jan 01 1970 00:00  big");
}

TEST(LongListing, ModeCharactersForEveryTypeAndSpecialBit) {
    // The modes are octal. A special bit takes the place of the execute letter, small if execute
    // is set and capital if not: 0104755 gives "rws", 0104644 gives "rwS". A type that is not
    // recognised gives '?' and code '5'.
    struct Case {
        uint32_t mode;
        const char *text;
        uint8_t code;
    } cases[] = {
        {0100644, "-rw-r--r--", '1'}, {0104755, "-rwsr-xr-x", '1'}, {0104644, "-rwSr--r--", '1'},
        {0102755, "-rwxr-sr-x", '1'}, {0102745, "-rwxr-Sr-x", '1'}, {041777, "drwxrwxrwt", '2'},
        {041776, "drwxrwxrwT", '2'},  {0120777, "lrwxrwxrwx", '3'}, {0140755, "srwxr-xr-x", '6'},
        {020620, "crw--w----", '7'},  {060660, "brw-rw----", '8'},  {010644, "prw-r--r--", '9'},
        {0644, "?rw-r--r--", '5'},    {0170000, "?---------", '5'},
    };
    for (const Case &c : cases) {
        SFTP_DirEntry e = entry("n", c.mode, 0, 0, 0, 0);
        formatLongListing(TAVU_LISTING_REMOTE, e);
        EXPECT_EQ(text(e.attributes.longName).substr(0, 10), c.text) << std::oct << c.mode;
        EXPECT_EQ(e.attributes.type, c.code) << std::oct << c.mode;
    }
}

TEST(LongListing, TypeCodeFromTheServersLetter) {
    // Sockets and pipes get '5' here, while the mode bits above give them '6' and '9'.
    const std::pair<char, uint8_t> cases[] = {{'-', '1'}, {'d', '2'}, {'l', '3'}, {'c', '7'},
                                              {'b', '8'}, {'s', '5'}, {'p', '5'}, {0, '5'}};
    for (const auto &c : cases) EXPECT_EQ(tavu_listing_type_code_from_letter(c.first), c.second) << c.first;
}

// A name of any length is cut so the line fits the record.
TEST(LongListing, LongNamesAreCutToTheRecordSize) {
    const std::string name(100000, 'n');
    for (int form : {TAVU_LISTING_LOCAL, TAVU_LISTING_REMOTE}) {
        // The largest 32-bit values make the number columns as wide as they can be, and still the
        // name alone is cut.
        SFTP_DirEntry e = entry(name, 0100644, 4294967295u, 4294967295u, 4294967295u, 4294967295u);
        formatLongListing(form, e);
        const std::string line = text(e.attributes.longName);
        EXPECT_EQ(line.size(), TAVU_LONG_NAME_SIZE - 1);
        EXPECT_EQ(line.find("-rw-r--r-- "), 0u);
        EXPECT_NE(line.find("  nnnn"), std::string::npos);
        EXPECT_EQ(text(e.name), name); // the record's name itself stays whole
    }
}

TEST(LongListing, ServerLongNamesAreCutToTheRecordSize) {
    const std::string server(70000, 'x');
    SFTP_FileAttr a;
    tavu_listing_store_long_name(a, server.data(), server.size());
    EXPECT_EQ(text(a.longName), server.substr(0, TAVU_LONG_NAME_SIZE - 1));
    // 33 is the exact length of the text, which replaces the longer one stored before.
    tavu_listing_store_long_name(a, "-rw-r--r-- 1 u g 5 Jan  1 00:00 a", 33);
    EXPECT_EQ(text(a.longName), "-rw-r--r-- 1 u g 5 Jan  1 00:00 a");
    // A null pointer clears the stored name, whatever length comes with it.
    tavu_listing_store_long_name(a, nullptr, 12);
    EXPECT_EQ(a.longName.length(), 0);
}

TEST(LongListing, DatesFollowTheCalendar) {
    struct tm t;
    tavu_listing_time(951782400, &t); // 2000-02-29 00:00 UTC
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 1 stand for February 2000.
    EXPECT_EQ(t.tm_year, 100);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 29);
    // Adds 86340 seconds, which is 23:59 on the same leap day.
    SFTP_DirEntry e = entry("leap", 0100644, 0, 0, 0, 951782400 + 23 * 3600 + 59 * 60);
    formatLongListing(TAVU_LISTING_LOCAL, e);
    EXPECT_NE(text(e.attributes.longName).find("Feb 29 2000 23:59  leap"), std::string::npos);
}

} // namespace
