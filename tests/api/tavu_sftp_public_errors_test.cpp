/*
 * Tests how an internal error code turns into the public code and text an application reads. Two
 * lists written out by hand, one of descriptions and one of code groups, are compared with the
 * rows the library loads, in both directions, so a missing row and an extra row both show. Further
 * tests push words on the error ring and pop them through the loaded tables: a listed code wins, a
 * fallback counts only when no listed code is found, and pending codes give nothing. The fixture
 * loads the tables and empties the ring before each test, as the ring is not part of the fixture
 * object. The last test collects the codes the library defines and demands a described public code
 * for all but the pending ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_public_errors.h"
#include "ssh/tavu_ssh_error_codes.h"
#include "ssh/ssh_ring_words.h"

namespace {

// One expected row. The text is compared byte for byte, so leading blanks, double blanks and
// misspellings in the list are part of the expectation and must not be tidied here alone.
struct Desc {
    uint32_t code;
    const char *text;
};

// The 104 public codes and their descriptions, blanks as they stand.
const Desc kDescriptions[] = {
    {0x1, "An attempt to read past the end-of-file was made; or, there are no  more directory entries to return."},
    {0x2, "A reference was made to a file/directory which does not exist"},
    {0x3, "The user does not have sufficient permissions to perform the operation."},
    {0x4, "An error occurred, but no specific error code exists to describe the failure"},
    {0x5, "A badly formatted packet or other SFTP protocol incompatibility was detected."},
    {0x6, "There is no connection to the server. This error MAY be used  locally, but MUST NOT be return by a server"},
    {0x7, " The connection to the server was lost. This error MAY be used locally, but MUST NOT be return by a server"},
    {0x8, " An attempted operation could not be completed by the server because the server does not support the operation."},
    {0x9, "The handle value was invalid."},
    {0xa, " The file path does not exist or is invalid."},
    {0xb, "The file/directory already exists."},
    {0xc, "The file is on read-only media, or the media is write protected."},
    {0xd, "The requested operation cannot be completed because there is no  media available in the drive."},
    {0xe, "The requested operation cannot be completed because there is no free space on the filesystem."},
    {0xf, "The operation cannot be completed because it would exceed the user's storage quota."},
    {0x10, " A principal referenced by the request (either the 'owner',  'group', or 'who' field of an ACL), was unknown."},
    {0x11, "The file could not be opened because it is locked by another  process."},
    {0x12, " The directory is not empty."},
    {0x13, " The specified directory is not a directory."},
    {0x14, "The filename is not valid Or Unable to open the file Or File is more than 2GB"},
    {0x15, "Too many symbolic links encountered."},
    {0x16, "  The file cannot be deleted.  One possible reason is that the advisory READONLY attribute-bit is set."},
    {0x17, " On of the parameters was out of range, or the parameters specified cannot be used together."},
    {0x18, "The specified file was a directory in a context where a directory cannot be used."},
    {0x19, "  A read or write operation failed because another process's  mandatory byte-range lock overlaps with the request."},
    {0x1a, "A request for a byte range lock was refused."},
    {0x1b, "An operation was attempted on a file for which a delete operation  is pending."},
    {0x1c, "  The file is corrupt; an filesystem integrity check should be run."},
    {0x1d, "The principal specified can not be assigned as an owner of a file."},
    {0x1e, "The principal specified can not be assigned as the primary group of a file."},
    {0x10001, "Operation pending"},
    {0x10002, "Internal error"},
    {0x10003, "Write failed"},
    {0x10005, "Memory alloc failed"},
    {0x10006, "Badly formed key"},
    {0x10007, "Incorrect signature type"},
    {0x10008, "Unexpected message type received"},
    {0x10009, "No methods available"},
    {0x1000a, "Unknown algorithm"},
    {0x1000b, "No callback set"},
    {0x1000c, "Decode failure"},
    {0x20001, "Version mismatch"},
    {0x20002, "No shared ciphers in key exchange"},
    {0x20003, "No shared MAC algorithm in key exchange"},
    {0x20005, "Server signature verify failed"},
    {0x20006, "Bad packet length"},
    {0x20007, "No shared compression algorithm in key exchange"},
    {0x20008, "No shared key exchange algorithm in key exchange"},
    {0x20009, "No shared algorithm in key exchange"},
    {0x30001, "No params for authentication"},
    {0x30002, "Bad service name"},
    {0x30003, "Server key verification failed"},
    {0x50001, "The path input from the user is invalid ,error occured while parsing the input at the local end"},
    {0x50002, "The system has failed to allocate the required memory."},
    {0x50003, "The wildcard did not match any files at the remote or client end"},
    {0x50004, "There has been a wrong confirmation from the user either for get or put"},
    {0x50005, "Writting bytes to a file has not been successfull"},
    {0x50006, "Input file contains wildcard which is not meaningfull"},
    {0x50007, "Reading bytes from the server has failed"},
    {0x50008, "The user has rejected the overwrite of the given file"},
    {0x50009, "The version of the server is not compatible"},
    {0x400003, "GetQ failed"},
    {0x400004, "Null argument Error"},
    {0x400005, "Application startup failed"},
    {0x400006, "PutQ failed"},
    {0x40000a, "Internal error :unhandled message"},
    {0x40000b, "Channel error"},
    {0x40000d, "Authentication Failed"},
    {0x400010, "Socks - Invalid user authentication type"},
    {0x400011, "Failed to load private key"},
    {0x400012, "Failed to load public key"},
    {0x400013, "Socket Closed by the remote side"},
    {0x400014, "Server Authentication Failed"},
    {0x40001b, "Invalid Session Or Max Session reached"},
    {0x40001c, "Failed to Initialize Log or Log is already Initialized"},
    {0x40001e, "Failed to register the socket for Read"},
    {0x40001f, "Session not found"},
    {0x400020, "The Proxy through which the connection is to be established is not found"},
    {0x400021, "Failed To Connect To the Server"},
    {0x400023, "Session Callback not set"},
    {0x400024, "The connection has been timed out"},
    {0x400025, "Unknown exception occurred while executing the API"},
    {0x480000, "Failed to open Log File"},
    {0x4a000e, "Session not established"},
    {0x4a000f, "Empty File or Directory list"},
    {0x4a0010, "Invalid File or Directory Name "},
    {0x4a0011, "Invalid User Permission"},
    {0x4a0012, "Invalid File Permission"},
    {0x4a0013, "Invalid Transfer Mode"},
    {0x4a0014, "Invalid Input Parameter"},
    {0x4a0015, "A Connection is already established , please disconnect and then try to connect"},
    {0x4a0016, "Input Parameter for Chmod Type is incorrect, please use valid parameters"},
    {0x640015, "The user has given the invalid input"},
    {0x640016, "fail to allocate memory"},
    {0x640017, "library is not initialized"},
    {0x640018, "library is already initialized"},
    {0x640019, "server key is not found"},
    {0x64001a, "fail to copy data into file"},
    {0x64001b, "Invalid directory name , input directory name should not end with '/' or '\\' character."},
    {0x64001c, "User has stop the SFTP operation"},
    {0x64001d, "Incomplete file Downloaded,file content changed at remote side"},
    {0x64001e, "Timeout occur while doing SFTP operation."},
    {0x64001f, "ServerKey already exists"},
    {0x640020, "Absolute path length of directories cannot be greater than 1024 characters."},
};

// One public code with the internal codes that lead to it. Several internal codes may share a
// public one, but going the other way a lookup must give a single answer.
struct Group {
    uint32_t publicCode;
    const char *internalCodes; // "a, b-c, ..."
};

// Internal codes by public code, ranges inclusive; 14061 appears twice in
// the table the library loads.
const Group kGroups[] = {
    {0x2, "14040"},
    {0x3, "14036, 14041, 14047"},
    {0x4, "14042"},
    {0x5, "14043"},
    {0x6, "14044"},
    {0x7, "14045"},
    {0xa, "14009"},
    {0xb, "14020-14022"},
    {0x12, "14077"},
    {0x13, "14010"},
    {0x14, "4005, 6003, 14011, 14032, 14050, 14058"},
    {0x18, "14035"},
    {0x10005, "1020, 4002-4004, 4008, 4010, 6005, 7002, 14028"},
    {0x10006, "1018"},
    {0x10009, "5017"},
    {0x20001, "11003"},
    {0x20002, "1011, 1012, 4009"},
    {0x20003, "1013, 1014"},
    {0x20005, "5007"},
    {0x20006, "7029"},
    {0x20007, "1015, 1016"},
    {0x20008, "1001"},
    {0x20009, "1017"},
    {0x50001, "14057, 25013"},
    {0x50003, "14061"},
    {0x50005, "4006, 14046"},
    {0x50006, "25017"},
    {0x50007, "4007"},
    {0x50008, "14052"},
    {0x50009, "14025"},
    {0x40000b, "7001, 7009-7027"},
    {0x40000d, "5001, 5006, 8004"},
    {0x400011, "6001, 6011-6019, 13005"},
    {0x400012, "5013"},
    {0x400013, "3001-3022, 4012"},
    {0x400014, "5002"},
    {0x40001c, "25011"},
    {0x400021, "8007, 25007"},
    {0x400023, "25014"},
    {0x400025, "25018"},
    {0x480000, "12004"},
    {0x4a000e, "7028, 14007, 25001"},
    {0x4a000f, "25008"},
    {0x4a0010, "14008, 25000"},
    {0x4a0011, "25004"},
    {0x4a0012, "25005"},
    {0x4a0013, "25015"},
    {0x4a0014, "12002, 25003"},
    {0x4a0015, "8005, 25006"},
    {0x4a0016, "25002"},
    {0x640015, "25009"},
    {0x640016, "25012"},
    {0x640019, "25010"},
    {0x64001c, "14056"},
    {0x64001d, "14048"},
    {0x64001e, "2004, 14003"},
    {0x64001f, "25016"},
};

// Turns a list such as "5001, 6011-6013" into 5001, 6011, 6012, 6013. An empty list gives an empty
// vector, and a range whose end is below its start adds nothing.
std::vector<uint32_t> expand(const char *list) {
    std::vector<uint32_t> out;
    std::string s(list);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t comma = s.find(',', pos);
        std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t dash = item.find('-');
        // strtoul skips the blank left after a comma and stops at the first character that is no
        // digit, so for " 14020-14022" it reads 14020 here and the next line reads 14022 from
        // behind the dash.
        uint32_t from = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10));
        uint32_t to = dash == std::string::npos ? from : static_cast<uint32_t>(std::strtoul(item.c_str() + dash + 1, nullptr, 10));
        for (uint32_t c = from; c <= to; c++) out.push_back(c);
        // Without a further comma the position moves to the end of the string, which ends the
        // loop; otherwise it moves just past the comma.
        pos = comma == std::string::npos ? s.size() : comma + 1;
    }
    return out;
}

// Builds {internal, public} pairs from the groups. A multiset is used because the number of times
// a pair occurs is compared too; a set would hide the repeated row.
std::multiset<std::pair<uint32_t, uint32_t>> listedPairs() {
    std::multiset<std::pair<uint32_t, uint32_t>> pairs;
    for (const Group &g : kGroups)
        for (uint32_t c : expand(g.internalCodes)) pairs.insert({c, g.publicCode});
    // The groups name 14061 once, which gives 140 pairs; this second copy brings the total to the
    // 141 that the map test asserts.
    pairs.insert({14061, 0x50003});
    return pairs;
}

std::multiset<std::pair<uint32_t, uint32_t>> expectedPairs() {
    return listedPairs();
}

// Copies by length instead of stopping at the first zero byte, so a comparison covers the whole
// string object.
std::string text(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

// Googletest builds a new fixture object for each test, so a test that clears the tables cannot
// affect the next one. The error ring lives outside the object and therefore needs its own
// clearing and freeing.
class PublicErrors : public testing::Test {
  protected:
    void SetUp() override {
        tables.load();
        tavu_ssh_error_clear();
    }
    void TearDown() override { tavu_ssh_error_free(1); }
    SFTP_ErrorTables tables;
};

TEST_F(PublicErrors, EveryPublicCodeHasItsDescription) {
    // Checks the hand-written list itself first: a line lost from it would otherwise only make the
    // loop below test less.
    ASSERT_EQ(104u, std::size(kDescriptions));
    for (const Desc &d : kDescriptions)
        EXPECT_EQ(d.text, text(tables.getErrorDescription(d.code))) << std::hex << d.code;
    // The loaded table holds these codes and no others.
    std::set<uint32_t> expected, loaded;
    // Going through the loop above proves that each expected code is present; the two sets also
    // catch a loaded code that the list lacks.
    for (const Desc &d : kDescriptions) expected.insert(d.code);
    for (size_t i = 0; i < SFTP_ERROR_DESC_ROW_COUNT; i++) loaded.insert(SFTP_ERROR_DESC_ROWS[i].publicCode);
    EXPECT_EQ(expected, loaded);
    // Sets swallow duplicates, so 105 rows with one code repeated would still compare equal above.
    // The row count rules that out.
    EXPECT_EQ(104u, SFTP_ERROR_DESC_ROW_COUNT);
}

// The codes are picked from the gaps and edges of the list: 0x1f follows the last small code 0x1e,
// 0x10004 is a hole between 0x10003 and 0x10005, and 0x640014 and 0x640021 enclose the last block.
// 25009 is an internal code, which shows that the description lookup does not map its argument
// first.
TEST_F(PublicErrors, CodesWithoutDescriptionAreUnknown) {
    for (uint32_t code : {0x0u, 0x1fu, 0x99u, 0x10004u, 0x20004u, 0x30004u, 0x400001u, 0x480001u, 0x4a000du,
                          0x640014u, 0x640021u, 25009u, 0xFFFFFFFFu})
        EXPECT_EQ("Unknown", text(tables.getErrorDescription(code))) << std::hex << code;
}

TEST_F(PublicErrors, CodeMapIsTheListedPairs) {
    // Guards the expansion of the groups: a mistyped range would change this count before the
    // library's rows are even looked at.
    ASSERT_EQ(141u, listedPairs().size());
    std::multiset<std::pair<uint32_t, uint32_t>> expected = expectedPairs();
    std::multiset<std::pair<uint32_t, uint32_t>> rows;
    // Both multisets are sorted, so the order of the rows in the library does not matter, while a
    // missing, extra or wrongly repeated row does.
    for (size_t i = 0; i < SFTP_ERROR_MAP_ROW_COUNT; i++)
        rows.insert({SFTP_ERROR_MAP_ROWS[i].internalCode, SFTP_ERROR_MAP_ROWS[i].publicCode});
    EXPECT_EQ(expected, rows);
    // Comparing the rows shows only that the data is right; this loop shows that the loaded lookup
    // finds them. 14061 is looked up twice and must give 0x50003 both times.
    for (const auto &[internal, pub] : expected)
        EXPECT_EQ(pub, tables.mapToPublicError(internal)) << internal;
}

// Links the two tables: a mapped public code that lacked a description would reach the application
// as "Unknown".
TEST_F(PublicErrors, EveryMappedCodeHasADescription) {
    for (size_t i = 0; i < SFTP_ERROR_MAP_ROW_COUNT; i++)
        EXPECT_NE("Unknown", text(tables.getErrorDescription(SFTP_ERROR_MAP_ROWS[i].publicCode)))
            << SFTP_ERROR_MAP_ROWS[i].internalCode;
}

// An unlisted code comes back unchanged, and callers can tell "not listed" by comparing the result
// with the argument. Neighbours of listed codes are included, such as 3023 just after the range
// 3001-3022, and 0x10000 is the first value too large for the 16 bits a reason has in a ring word.
TEST_F(PublicErrors, CodesOutsideTheMapMapToThemselves) {
    for (uint32_t code : {0u, 1002u, 2001u, 2002u, 2003u, 3023u, 7004u, 8001u, 8002u, 8003u, 12001u, 13001u,
                          14001u, 14055u, 24999u, 25020u, 65535u, 0x10000u})
        EXPECT_EQ(code, tables.mapToPublicError(code));
}

TEST_F(PublicErrors, ClearedTablesKnowNothingUntilLoadedAgain) {
    // Clearing must empty both lookups: the description falls back to "Unknown" and the internal
    // code 25009 maps to itself again.
    tables.clear();
    EXPECT_EQ("Unknown", text(tables.getErrorDescription(0x640015)));
    EXPECT_EQ(25009u, tables.mapToPublicError(25009));
    tables.load();
    tables.load(); // loading twice changes nothing
    EXPECT_EQ("The user has given the invalid input", text(tables.getErrorDescription(0x640015)));
    EXPECT_EQ(0x640015u, tables.mapToPublicError(25009));
}

// One scenario for the ring: the words to push, then the result expected from each successive
// call. The results must be listed until the ring is empty, since that is checked after the last
// one.
struct PopCase {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> pushed;   // {function id, reason}, oldest first
    std::vector<std::pair<uint32_t, uint32_t>> results; // {public code, last internal} per call
};

// Each call pops from the newest word down to the first listed code and leaves older words for the
// next call. With 1011 pushed before 25009, the first call gives 0x640015, the second 0x20002 and
// the third 0. Words passed over on the way are gone for good. If the ring runs out without a
// listed code, the newest fallback met on the way is the result.
TEST_F(PublicErrors, LastPublicErrorPopsUntilAMappedWord) {
    const PopCase cases[] = {
        {"empty ring", {}, {{0, 0}, {0, 0}}},
        {"timed-out download", {{88, 2004}, {101, 14003}, {75, 14003}},
         {{0x64001e, 14003}, {0x64001e, 14003}, {0x64001e, 2004}, {0, 0}}},
        {"pending only", {{88, 2001}}, {{0, 0}}},
        {"two failures, newer first", {{202, 1011}, {75, 25009}}, {{0x640015, 25009}, {0x20002, 1011}, {0, 0}}},
        {"unmapped newer words are dropped", {{75, 25009}, {1, 14055}, {2, 8001}, {3, 7004}, {4, 2003}},
         {{0x640015, 25009}, {0, 0}}},
        {"function id is ignored", {{0xFFFF, 4002}}, {{0x10005, 4002}, {0, 0}}},
        {"word with a function id only", {{75, 6001}, {9, 0}}, {{0x400011, 6001}, {0, 0}}},
        // Codes outside the listed pairs count only when no listed one is on
        // the ring; then the newest of them gives the result.
        {"only a fallback", {{501, 14005}}, {{0x17, 14005}, {0, 0}}},
        {"newest fallback wins", {{88, 1003}, {88, 8002}}, {{0x10002, 8002}, {0, 0}}},
        {"listed word below fallbacks", {{88, 3001}, {88, 1003}, {88, 8002}}, {{0x400013, 3001}, {0, 0}}},
        {"pending above a fallback", {{501, 14071}, {88, 2003}}, {{0x7, 14071}, {0, 0}}},
    };
    for (const PopCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed expectation does not stop the loop, so words left by one case have to be
        // removed before the next case pushes its own.
        tavu_ssh_error_clear();
        for (const auto &[id, reason] : c.pushed) tavu_ssh_error_push(id, reason);
        for (const auto &[pub, internal] : c.results) {
            // The start value is one that no case expects, so a call that forgot to write the
            // internal code would be noticed even where the expected value is 0.
            uint32_t last = 0xDEADu;
            EXPECT_EQ(pub, popLastPublicError(&tables, &last));
            EXPECT_EQ(internal, last);
        }
        // Shows that passed-over words are really consumed. In the case "pending only" a single
        // call returns 0 and must still have removed the word 2001.
        EXPECT_TRUE(ringWords().empty());
    }
}

// With null tables the call returns 0 before it touches anything: the output variable keeps its 7
// and the pushed word stays on the ring for a later call.
TEST_F(PublicErrors, WithoutTablesNothingIsPopped) {
    tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_INPUT);
    uint32_t last = 7;
    EXPECT_EQ(0u, popLastPublicError(nullptr, &last));
    EXPECT_EQ(7u, last);
    // A ring word holds the function id in its upper 16 bits and the reason in its lower 16, here
    // id 75 and reason 25009. Comparing the whole vector also shows that exactly one word is
    // there.
    EXPECT_EQ(std::vector<uint32_t>{(75u << 16) | 25009u}, ringWords());
}

} // namespace

namespace {

// The reason codes an enum header defines ("NAME = 14001,").
std::vector<uint32_t> codesDefinedIn(const std::string &relativePath, uint32_t low, uint32_t high) {
    // A header that cannot be opened leaves the text empty and so the result too; the caller has
    // to check the size to notice it.
    std::ifstream f(std::string(TAVU_SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << f.rdbuf();
    std::string all = text.str();
    std::vector<uint32_t> out;
    static const std::regex code(R"(=\s*([0-9]+)\s*,)");
    // Only a decimal number between "=" and a comma matches. A hexadecimal value is skipped, and
    // so is a last enumerator written without a trailing comma.
    for (std::sregex_iterator it(all.begin(), all.end(), code), end; it != end; ++it) {
        uint32_t c = static_cast<uint32_t>(std::stoul((*it)[1]));
        // The limits drop other numbers that happen to match the pattern in the same header, so
        // that only the wanted block of codes is returned.
        if (c >= low && c <= high) out.push_back(c);
    }
    return out;
}

} // namespace

// Every code the SSH client, the SFTP client and the public API can push has
// a public code with a description: after a failed call SFTP_getLastError
// never gives 0. Only the pending codes, which end no call, have none.
TEST_F(PublicErrors, EveryCodeTheLibraryPushesHasAPublicCode) {
    // Gathers codes from two kinds of source: the SSH list is expanded by a macro at compile time,
    // while the two enum headers are read as text at run time. A code newly added to one of them
    // is thus tested without a change here.
    std::vector<uint32_t> codes;
#define TAVU_TEST_COLLECT(name, c, text) codes.push_back(c);
    TAVU_SSH_ERRORS_ALL(TAVU_TEST_COLLECT)
#undef TAVU_TEST_COLLECT
    const size_t sshCount = codes.size();
    std::vector<uint32_t> sftp = codesDefinedIn("src/sftp/tavu_sftp_error_codes.h", 14000, 14999);
    std::vector<uint32_t> api = codesDefinedIn("src/api/tavu_sftp_api_error_codes.h", 25000, 25999);
    // Lower bounds, not exact counts, so codes may be added freely. They stop the test when a
    // header was not found or not parsed, as the loop below would pass on an empty list.
    ASSERT_GT(sshCount, 150u);
    ASSERT_GT(sftp.size(), 60u);
    ASSERT_GE(api.size(), 19u);
    codes.insert(codes.end(), sftp.begin(), sftp.end());
    codes.insert(codes.end(), api.begin(), api.end());
    for (uint32_t c : codes) {
        // Pending codes must miss in both lookups, each of which reports a miss in its own way:
        // the first returns the code itself, the second returns 0.
        if (c >= 2001 && c <= 2003) {
            EXPECT_EQ(c, tables.mapToPublicError(c));
            EXPECT_EQ(0u, tables.mapToFallbackError(c));
            continue;
        }
        uint32_t pub = tables.mapToPublicError(c);
        // An unchanged code means it is not among the listed pairs, so the fallback table decides.
        // 14005, for example, first comes back as 14005 and then gives 0x17.
        if (pub == c) pub = tables.mapToFallbackError(c);
        EXPECT_NE(0u, pub) << c << " has no public code";
        EXPECT_NE("Unknown", text(tables.getErrorDescription(pub))) << c;
        // Alone on the ring, it is what the caller reads.
        tavu_ssh_error_clear();
        // Repeats the lookup through the ring, so that the pop function and the two direct lookups
        // are held to the same answer for each code. The function id 1 has no influence on it.
        tavu_ssh_error_push(1, c);
        uint32_t last = 0;
        EXPECT_EQ(pub, popLastPublicError(&tables, &last)) << c;
        EXPECT_EQ(c, last);
    }
    // A fallback code never stands in the map of the listed pairs as well.
    for (size_t i = 0; i < SFTP_ERROR_FALLBACK_ROW_COUNT; i++) {
        // The listed map is consulted first, so a fallback row for a code that is also listed
        // there would have no effect. Getting the code back unchanged proves that it is not
        // listed.
        uint32_t c = SFTP_ERROR_FALLBACK_ROWS[i].internalCode;
        EXPECT_EQ(c, tables.mapToPublicError(c)) << c;
    }
}
