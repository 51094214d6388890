// The shipped library through its exports only: what it exports, the
// initialisation count, the version, the global context, the last error and
// its description.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "tavu_sftp.h"

namespace {

// Exercises the state that all callers of the library share: a count of initialisations, a global
// context that is there only while the count is above zero, and a last error. Tests run in one
// process, so a count left behind by one would change the next. A LibraryGuard declared at the top
// of a test prevents this: its destructor runs even after a failed ASSERT and shuts down until the
// context is gone. The symbol table test has no guard, as it only runs nm on the library file.
class LibraryGuard {
  public:
    // Leaves the library shut down whatever a test did.
    ~LibraryGuard() {
        while (SFTP_getGlobalCTX() != nullptr) SFTP_finiLibrary();
    }
};

TEST(ExportsTest, TheDynamicSymbolTableHoldsExactlyTheTenFunctions) {
    std::string out;
    ASSERT_EQ(0, tavu_test::runCommand(std::string("nm -D --defined-only '") + TAVU_SFTP_LIBRARY_FILE + "'", &out))
        << out;
    std::set<std::string> defined;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line of nm reads address, type, name; one with fewer than three fields is passed over.
        if (!(fields >> address >> type >> name)) continue;
        // Versioned names print as name@VERSION; absolute version nodes (type
        // A) are no symbols of the code.
        if (type == "A") continue;
        // Without an @ find gives npos and substr keeps the whole name; SFTP_getVersion@@V1 would
        // become SFTP_getVersion.
        defined.insert(name.substr(0, name.find('@')));
    }
    const std::set<std::string> expected = {
        "SFTP_initLibrary",   "SFTP_finiLibrary",    "SFTP_getGlobalCTX", "SFTP_getErrorDesc",
        "SFTP_getVersion",    "SFTP_getNewSession",  "SFTP_getStatistics", "SFTP_getLastError",
        "SFTP_freeSession",   "SFTP_freeStatistics",
    };
    // Comparing whole sets catches both a missing function and an extra one.
    EXPECT_EQ(expected, defined) << out;
}

TEST(ExportsTest, VersionNeedsNoInitialisation) {
    LibraryGuard guard;
    EXPECT_STREQ("QEX 3.3.18 build 123.10", SFTP_getVersion());
    ASSERT_EQ(0, SFTP_initLibrary());
    EXPECT_STREQ("QEX 3.3.18 build 123.10", SFTP_getVersion());
    SFTP_finiLibrary();
    EXPECT_STREQ("QEX 3.3.18 build 123.10", SFTP_getVersion());
}

TEST(ExportsTest, InitialisationIsCounted) {
    LibraryGuard guard;
    SFTP_finiLibrary(); // before any initialisation: nothing, and no negative count
    EXPECT_EQ(nullptr, SFTP_getGlobalCTX());
    ASSERT_EQ(0, SFTP_initLibrary());
    ASSERT_EQ(0, SFTP_initLibrary());
    // The count goes 1, 2, 1 here, so the context must still be there; the next shutdown takes it
    // to 0.
    SFTP_finiLibrary();
    EXPECT_NE(nullptr, SFTP_getGlobalCTX());
    SFTP_finiLibrary();
    EXPECT_EQ(nullptr, SFTP_getGlobalCTX());
    SFTP_finiLibrary();
    EXPECT_EQ(nullptr, SFTP_getGlobalCTX());
    // A later initialisation starts anew and needs one shutdown.
    ASSERT_EQ(0, SFTP_initLibrary());
    EXPECT_NE(nullptr, SFTP_getGlobalCTX());
    SFTP_finiLibrary();
    EXPECT_EQ(nullptr, SFTP_getGlobalCTX());
}

TEST(ExportsTest, NothingWorksBeforeInitialisation) {
    LibraryGuard guard;
    EXPECT_EQ(nullptr, SFTP_getNewSession());
    EXPECT_EQ(nullptr, SFTP_getStatistics());
    EXPECT_EQ(-1, SFTP_getLastError());
    // The same code has a proper description once the library is initialised, as ErrorDescriptions
    // shows; until then this text takes its place.
    EXPECT_STREQ("LIBRARY NOT INITALIZED", SFTP_getErrorDesc(0x640015).c_str());
    SFTP_freeSession(nullptr);
    SFTP_freeStatistics(nullptr);
}

TEST(ExportsTest, ErrorDescriptions) {
    LibraryGuard guard;
    ASSERT_EQ(0, SFTP_initLibrary());
    EXPECT_STREQ("The user has given the invalid input", SFTP_getErrorDesc(0x640015).c_str());
    EXPECT_STREQ("Invalid File or Directory Name ", SFTP_getErrorDesc(0x4a0010).c_str());
    EXPECT_STREQ("Unknown", SFTP_getErrorDesc(0x99).c_str());
    EXPECT_STREQ("Unknown", SFTP_getErrorDesc(0xFFFFFFFFu).c_str());
}

TEST(ExportsTest, LastErrorIsReadOnceAndBelongsToTheLatestCall) {
    LibraryGuard guard;
    ASSERT_EQ(0, SFTP_initLibrary());
    EXPECT_EQ(0, SFTP_getLastError());
    SFTP_GlobalCtx_Wrp *ctx = SFTP_getGlobalCTX();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-1, ctx->setRekeySize(5));
    // Reading takes the error away, so the second read gives 0.
    EXPECT_EQ(0x640015, SFTP_getLastError());
    EXPECT_EQ(0, SFTP_getLastError());

    SFTP_Session_Wrp *s = SFTP_getNewSession();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(-1, s->setCompression(10));
    EXPECT_EQ(0, s->setCompression(3)); // a successful call starts with an empty ring
    EXPECT_EQ(0, SFTP_getLastError());
    EXPECT_EQ(-1, s->setCompression(10));
    // The session reports a value out of range with another code than the global context did above
    // for its rekey size.
    EXPECT_EQ(0x4a0014, SFTP_getLastError());
    SFTP_freeSession(s);
}

TEST(ExportsTest, SessionsOutliveAShutdownButFailUntilTheNextInitialisation) {
    LibraryGuard guard;
    ASSERT_EQ(0, SFTP_initLibrary());
    SFTP_Session_Wrp *s = SFTP_getNewSession();
    SFTP_Statistics_Wrp *st = SFTP_getStatistics();
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, st);
    ASSERT_EQ(0, s->setCompression(4));
    SFTP_finiLibrary();
    EXPECT_EQ(-1, s->setCompression(5));
    // Getters have no failure value of their own: while the library is down they give 0 or an
    // empty list, although the session still holds 4.
    EXPECT_EQ(0, s->getCompression());
    EXPECT_EQ(0u, s->getCipher().getSize());
    SFTP_ConnStatistics stats;
    EXPECT_EQ(-1, st->getConnStatistics(1, &stats));
    ASSERT_EQ(0, SFTP_initLibrary());
    // Reads 4 and not 5: the setting outlived the shutdown, and the refused setCompression(5)
    // changed nothing.
    EXPECT_EQ(4, s->getCompression());
    EXPECT_EQ(0, s->setCompression(5));
    EXPECT_EQ(5, s->getCompression());
    SFTP_freeSession(s);
    SFTP_freeStatistics(st);
}

TEST(ExportsTest, StatisticsOfAnUnknownSession) {
    LibraryGuard guard;
    ASSERT_EQ(0, SFTP_initLibrary());
    SFTP_Statistics_Wrp *st = SFTP_getStatistics();
    ASSERT_NE(nullptr, st);
    SFTP_ConnStatistics stats;
    // No session was made in this test, so no id can match.
    EXPECT_EQ(-1, st->getConnStatistics(12345, &stats));
    EXPECT_EQ(0x640015, SFTP_getLastError());
    SFTP_freeStatistics(st);
}

TEST(ExportsTest, StatisticsOfASessionBetweenCommands) {
    LibraryGuard guard;
    ASSERT_EQ(0, SFTP_initLibrary());
    SFTP_Session_Wrp *s = SFTP_getNewSession();
    SFTP_Statistics_Wrp *st = SFTP_getStatistics();
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, st);
    ASSERT_EQ(0, s->setServerDetails("10.1.2.3", 2222, "someone"));
    // The first session after initialisation has id 1.
    SFTP_ConnStatistics stats;
    ASSERT_EQ(0, st->getConnStatistics(1, &stats));
    EXPECT_EQ(0.0f, stats.uploadRate);
    EXPECT_EQ(0.0f, stats.downloadRate);
    EXPECT_EQ(0u, stats.bytesSent);
    EXPECT_EQ(0u, stats.bytesReceived);
    EXPECT_STREQ("10.1.2.3", stats.serverIP.c_str());
    EXPECT_EQ(2222u, stats.serverPort);
    EXPECT_EQ(1u, stats.sessionId);
    // The statistics object is not tied to one session: it looks the id up at each call, so it
    // stays usable after the session is freed.
    SFTP_freeSession(s);
    // A freed session is no longer found.
    EXPECT_EQ(-1, st->getConnStatistics(1, &stats));
    EXPECT_EQ(0x640015, SFTP_getLastError());
    SFTP_freeStatistics(st);
}

} // namespace
