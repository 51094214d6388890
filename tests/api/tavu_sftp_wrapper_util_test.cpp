/*
 * Checks the helpers that vet API arguments, along with the small conversions, path and socket
 * functions beside them. Most tests walk a table of inputs, and the validators that log are run
 * under a log capture so that the verdict and the message are checked together. The time
 * conversion is measured against the C library, and the socket helpers against a real listener on
 * the loopback address. The file and socket tests therefore depend on the system they run on.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "api/tavu_sftp_wrapper_util.h"
#include "ssh/ssh_log_capture.h"
#include "support/test_support.h"

namespace {

// Passes the length explicitly, so that a zero byte inside the input reaches the validator instead
// of ending the string.
SFTP_String str(const std::string &s) { return SFTP_String(s.data(), s.size()); }

struct CheckCase {
    std::string input;
    bool accepted;
    const char *logged; // the one message logged, or nullptr for none
};

// Runs one validator under a fresh capture and compares verdict and log output. A null logged text
// demands silence even for a refused input, as several bind address cases do.
void expectCheck(bool (*check)(const SFTP_String &), const CheckCase &c) {
    tavu_test::LogCapture log;
    EXPECT_EQ(c.accepted, check(str(c.input)));
    if (c.logged == nullptr) {
        // The streamed text is evaluated only when the expectation fails, and then there is at
        // least one line, so front() is valid.
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    } else {
        // A fatal assertion, because front() on an empty list below would be undefined.
        ASSERT_EQ(1u, log.lines().size());
        EXPECT_EQ(c.logged, log.lines().front());
    }
}

TEST(WrapperUtil, ServerIp) {
    // Two characters plus 1023 digits make 1025, one above the longest input that gets past the
    // length check.
    const std::string longIp = "1." + std::string(1023, '1');
    const CheckCase cases[] = {
        {"10.0.0.1", true, nullptr},
        {"10.0.0.1 ", false, "Error in Input Parameter - Invalid Server IP: 10.0.0.1 "},
        {"10.0.0", false, "Error in Input Parameter - Invalid Server IP: 10.0.0"},
        {"256.1.1.1", false, "Error in Input Parameter - Invalid Server IP: 256.1.1.1"},
        {"1.2.3.256", false, "Error in Input Parameter - Invalid Server IP: 1.2.3.256"},
        {"0001.2.3.4", false, "Error in Input Parameter - Invalid Server IP: 0001.2.3.4"},
        {"10.0.0.1234", false, "Error in Input Parameter - Invalid Server IP: 10.0.0.1234"},
        {"1.2.3.4.5", false, "Error in Input Parameter - Invalid Server IP: 1.2.3.4.5"},
        {"a.b.c.d", false, "Error in Input Parameter - Invalid Server IP: a.b.c.d"},
        {"", false, "Error in Input Parameter - Invalid Server IP: "},
        {std::string("10.0.0.1\0x", 10), false, "Error in Input Parameter - Invalid Server IP: 10.0.0.1"},
        {"255.255.255.255", false, "Error in Input Parameter - Server IP: 255.255.255.255 is Broadcast IP"},
        {"127.0.0.1", true, nullptr},
        {"127.0.0.2", false, "Error in Input Parameter - Invalid Server IP: 127.0.0.2"},
        {"0.1.2.3", false, "Error in Input Parameter - Invalid Server IP: 0.1.2.3"},
        {"128.0.5.5", false, "Error in Input Parameter - Invalid Server IP: 128.0.5.5"},
        {"128.1.0.0", true, nullptr},
        {"169.254.1.1", false, "Error in Input Parameter - Invalid Server IP: 169.254.1.1"},
        {"169.253.1.1", true, nullptr},
        {"191.255.1.1", false, "Error in Input Parameter - Invalid Server IP: 191.255.1.1"},
        {"192.0.0.7", false, "Error in Input Parameter - Invalid Server IP: 192.0.0.7"},
        {"192.0.1.7", true, nullptr},
        {"223.255.255.1", false, "Error in Input Parameter - Invalid Server IP: 223.255.255.1"},
        {"223.255.254.1", true, nullptr},
        {"1.1.1.1", false, "Error in Input Parameter - Invalid Server IP: 1.1.1.1"},
        {"1.1.1.2", true, nullptr},
        {"255.255.255.254", true, nullptr},
        {longIp, false, "Error in Input Parameter - Invalid Server IP, exceeds max length. Length is 1025"},
    };
    for (const CheckCase &c : cases) {
        // Cut to 40 characters so that the 1025-character input does not flood a failure report.
        SCOPED_TRACE(c.input.substr(0, 40));
        expectCheck(validateServerIP, c);
    }
    // 1024 characters pass the length check; the form check refuses them.
    tavu_test::LogCapture log;
    EXPECT_FALSE(validateServerIP(str("1." + std::string(1022, '1'))));
    ASSERT_EQ(1u, log.lines().size());
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // long message is left unchecked.
    EXPECT_EQ(0u, log.lines().front().rfind("Error in Input Parameter - Invalid Server IP: 1.111", 0));
}

TEST(WrapperUtil, Port) {
    // The port is signed, yet -1 is logged as 4294967295, so the message prints it as an unsigned
    // 32-bit number. The accepted range is 1 to 65535.
    struct {
        int port;
        bool accepted;
        const char *logged;
    } cases[] = {
        {0, false, "Error in Input Parameter - Invalid Port No: 0"},
        {1, true, nullptr},
        {22, true, nullptr},
        {65535, true, nullptr},
        {65536, false, "Error in Input Parameter - Invalid Port No: 65536"},
        {-1, false, "Error in Input Parameter - Invalid Port No: 4294967295"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        tavu_test::LogCapture log;
        EXPECT_EQ(c.accepted, validatePort(c.port));
        if (c.logged == nullptr) EXPECT_TRUE(log.lines().empty());
        else EXPECT_TRUE(log.has(c.logged));
    }
}

TEST(WrapperUtil, UserName) {
    // Both ends of the accepted length, 1 and 255, are tried together with the first length
    // outside each.
    const CheckCase cases[] = {
        {"", false, "Error in Input Parameter - Invalid User Name Length. Length is - 0"},
        {"u", true, nullptr},
        {std::string(255, 'u'), true, nullptr},
        {std::string(256, 'u'), false, "Error in Input Parameter - Invalid User Name Length. Length is - 256"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.input.size());
        expectCheck(validateUserName, c);
    }
}

TEST(WrapperUtil, PassphraseAndPassword) {
    // One verdict serves both validators, because they accept the same inputs and differ only in
    // the text for an over-long one. For a bad character the password check logs the passphrase
    // wording too.
    struct Case {
        std::string input;
        bool accepted;
        const char *passphraseText;
        const char *passwordText;
    };
    std::string printable;
    // Codes 32 to 126 are the printable ASCII characters, 95 in all, and must all pass in one
    // string. The refused inputs cover both sides of that range: tab, newline and zero below it,
    // 0x7f and the bytes of a UTF-8 letter above it.
    for (int ch = 32; ch <= 126; ch++) printable += static_cast<char>(ch);
    const Case cases[] = {
        {"", true, nullptr, nullptr},
        {printable, true, nullptr, nullptr},
        {std::string(255, '~'), true, nullptr, nullptr},
        {std::string(256, 'a'), false, "Passphrase length - 256 than max allowed length. ", "Passphrase length 256 invalid"},
        {"tab\there", false, "Passphrase has non ascii characters", "Passphrase has non ascii characters"},
        {"del\x7f", false, "Passphrase has non ascii characters", "Passphrase has non ascii characters"},
        {"high\xc3\xa9", false, "Passphrase has non ascii characters", "Passphrase has non ascii characters"},
        {std::string("zero\0byte", 9), false, "Passphrase has non ascii characters", "Passphrase has non ascii characters"},
        {"line\n", false, "Passphrase has non ascii characters", "Passphrase has non ascii characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        // The same input goes through both functions, each with its own capture inside
        // expectCheck, so the message of one cannot be counted against the other.
        expectCheck(validatePassphrase, {c.input, c.accepted, c.passphraseText});
        expectCheck(validatePassword, {c.input, c.accepted, c.passwordText});
    }
}

TEST(WrapperUtil, CompressionLevel) {
    // The range runs past both ends, so that -1 and 10 are shown to be refused as well as 0 and 9
    // accepted.
    for (int level = -2; level <= 12; level++) EXPECT_EQ(level >= 0 && level <= 9, validateCompressionLevel(level)) << level;
}

TEST(WrapperUtil, PermissionValues) {
    std::set<uint32_t> user, file;
    // Tries every value of four octal digits and collects what passes, so an unexpected extra
    // value fails the comparison just as a missing one does.
    for (uint32_t v = 0; v <= 07777; v++) {
        if (validateUserPermission(v)) user.insert(v);
        if (validateFilePermission(v)) file.insert(v);
    }
    // Each octal digit is either 0 or 7 and at least one is set: the value selects whole classes
    // of user, group and others.
    EXPECT_EQ((std::set<uint32_t>{07, 070, 077, 0700, 0707, 0770, 0777}), user);
    // The same digit stands in all three places, which makes the accepted values the multiples of
    // 0111 from 0 to 0777.
    EXPECT_EQ((std::set<uint32_t>{0, 0111, 0222, 0333, 0444, 0555, 0666, 0777}), file);
    EXPECT_FALSE(validateUserPermission(0xFFFFFFFFu));
    EXPECT_FALSE(validateFilePermission(0xFFFFFFFFu));
    // The sum is 01110, eight times 0111. It shows that being a multiple of 0111 is not enough
    // without the upper bound.
    EXPECT_FALSE(validateFilePermission(0777 + 0111));
}

TEST(WrapperUtil, Wildcards) {
    // The two functions do not mirror each other. hasNoWildcardChars objects to brackets as well
    // as to * and ?, while containsWildcard reports only * and ?, with 0 for found and -1 for not
    // found. So "[ab].txt" gives false and -1.
    struct {
        std::string name;
        bool noWildcardChars;
        int containsWildcardResult;
    } cases[] = {
        {"", true, -1},
        {"file.txt", true, -1},
        {"dir/sub/file", true, -1},
        {"*.txt", false, 0},
        {"a?c", false, 0},
        {"report*", false, 0},
        {"[ab].txt", false, -1},
        {"a]", false, -1},
        {"x[", false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.noWildcardChars, hasNoWildcardChars(str(c.name)));
        EXPECT_EQ(c.containsWildcardResult, containsWildcard(str(c.name)));
    }
}

TEST(WrapperUtil, AlgorithmLists) {
    using List = std::vector<int>;
    // Each list must be non-empty, free of duplicates and made of identifiers from its own range;
    // the order is free, as the shuffled full lists show. The six-entry cipher list necessarily
    // repeats an identifier, since only five exist.
    struct {
        const char *name;
        bool (*check)(const List &);
        List list;
        bool accepted;
    } cases[] = {
        {"cipher one", validateCipherList, {0x20001}, true},
        {"cipher all five", validateCipherList, {0x20004, 0x20001, 0x20002, 0x20003, 0x20005}, true},
        {"cipher duplicate", validateCipherList, {0x20001, 0x20001}, false},
        {"cipher out of range above", validateCipherList, {0x20006}, false},
        {"cipher out of range below", validateCipherList, {0x20000}, false},
        {"cipher empty", validateCipherList, {}, false},
        {"cipher six", validateCipherList, {0x20001, 0x20002, 0x20003, 0x20004, 0x20005, 0x20001}, false},
        {"mac all four", validateMacList, {0x60004, 0x60003, 0x60002, 0x60001}, true},
        {"mac out of range", validateMacList, {0x60005}, false},
        {"mac of a cipher", validateMacList, {0x20001}, false},
        {"mac empty", validateMacList, {}, false},
        {"kex all three", validateKexList, {0x40003, 0x40001, 0x40002}, true},
        {"kex duplicate", validateKexList, {0x40001, 0x40002, 0x40001}, false},
        {"kex out of range", validateKexList, {0x40004}, false},
        {"kex empty", validateKexList, {}, false},
        {"auth password", validateAuthTypeList, {0x80001}, true},
        {"auth both", validateAuthTypeList, {0x80002, 0x80001}, true},
        {"auth duplicate", validateAuthTypeList, {0x80001, 0x80001}, false},
        {"auth out of range", validateAuthTypeList, {0x80003}, false},
        {"auth empty", validateAuthTypeList, {}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.accepted, c.check(c.list)) << c.name;
    // Lists of no or one element have nothing to repeat, so the helper accepts them; refusing an
    // empty list is the job of the list validators.
    EXPECT_TRUE(hasNoDuplicates({}));
    EXPECT_TRUE(hasNoDuplicates({5}));
    EXPECT_TRUE(hasNoDuplicates({1, 2, 3}));
    EXPECT_FALSE(hasNoDuplicates({1, 2, 1}));
}

TEST(WrapperUtil, PermissionChange) {
    // The mask picks the classes and bits the permissions. Type 0 sets exactly: mask 0700 with
    // 0444 adds 0400 and removes the remaining 0300. Type 1 only adds and type 2 only removes. The
    // case with type 9 shows that an unknown type acts like 2, removing 0770 & 0666 = 0660.
    struct {
        uint32_t mask, bits, type, add, remove;
    } cases[] = {
        {0700, 0444, 0, 0400, 0300},
        {0777, 0755, 0, 0755, 0022},
        {0070, 0000, 0, 0000, 0070},
        {0707, 0555, 1, 0505, 0000},
        {0777, 0111, 2, 0000, 0111},
        {0770, 0666, 9, 0000, 0660},
    };
    for (const auto &c : cases) {
        // Both start at 1, which no case expects, so an output left unwritten is noticed even
        // where the answer is 0.
        uint32_t add = 1, remove = 1;
        computePermissionChange(c.mask, c.bits, c.type, &add, &remove);
        EXPECT_EQ(c.add, add) << std::oct << c.mask << " " << c.bits << " " << c.type;
        EXPECT_EQ(c.remove, remove) << std::oct << c.mask << " " << c.bits << " " << c.type;
    }
}

// The C library's UTC breakdown is the reference.
void expectSameAsGmtime(uint32_t seconds) {
    // Left uninitialised on purpose of the comparison below: convertTimeToTm has to fill every
    // field that is read.
    struct tm mine;
    convertTimeToTm(seconds, &mine);
    // The value is widened from unsigned, so with a 64-bit time_t seconds from 0x80000000 up stay
    // positive and the reference remains right beyond 2038.
    time_t t = static_cast<time_t>(seconds);
    struct tm ref;
    ASSERT_NE(nullptr, gmtime_r(&t, &ref));
    EXPECT_EQ(ref.tm_sec, mine.tm_sec) << seconds;
    EXPECT_EQ(ref.tm_min, mine.tm_min) << seconds;
    EXPECT_EQ(ref.tm_hour, mine.tm_hour) << seconds;
    EXPECT_EQ(ref.tm_mday, mine.tm_mday) << seconds;
    EXPECT_EQ(ref.tm_mon, mine.tm_mon) << seconds;
    EXPECT_EQ(ref.tm_year, mine.tm_year) << seconds;
    EXPECT_EQ(ref.tm_wday, mine.tm_wday) << seconds;
    EXPECT_EQ(ref.tm_yday, mine.tm_yday) << seconds;
    EXPECT_EQ(0, mine.tm_isdst) << seconds;
}

TEST(WrapperUtil, TimeBreakdownMatchesTheCLibrary) {
    // The dates sit where leap year rules go wrong: 2000 is divisible by 400 and has a 29
    // February, 2100 is not and goes straight from the 28th to 1 March. The last three values
    // surround the signed 32-bit limit and reach the unsigned one.
    for (uint32_t s : {0u, 59u, 60u, 86399u, 86400u, 68169600u /* 1972-02-29 */, 951782400u /* 2000-02-29 */,
                       951868800u /* 2000-03-01 */, 978307199u /* 2000-12-31 23:59:59 */,
                       4107456000u /* 2100-02-28 */, 4107542400u /* 2100-03-01 */, 0x7FFFFFFFu, 0x80000000u,
                       0xFFFFFFFFu})
        expectSameAsGmtime(s);
    // A fixed seed, so a failing value comes up again on the next run.
    tavu_test::TestRng rng(20240229);
    for (int i = 0; i < 20000; i++) expectSameAsGmtime(static_cast<uint32_t>(rng.next()));
}

TEST(WrapperUtil, FileOpens) {
    std::string dir = tavu_test::makeTempDir("api_util_");
    std::string path = dir + "/key";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_TRUE(checkFileOpens(str(path)));
    {
        // The capture lives in its own block, so it covers only the absent file and not the empty
        // path checked afterwards.
        tavu_test::LogCapture log;
        EXPECT_FALSE(checkFileOpens(str(dir + "/absent")));
        EXPECT_TRUE(log.has("File open failed"));
    }
    EXPECT_FALSE(checkFileOpens(str("")));
    // The file has to go first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}

TEST(WrapperUtil, BindAddress) {
    const CheckCase cases[] = {
        {"0.0.0.0", true, nullptr},
        {"127.0.0.1", true, nullptr},
        // Decided by binding: the whole 127/8 block is local on this system,
        // a documentation address is not, and a name is no address.
        {"127.0.0.2", true, nullptr},
        {"198.51.100.77", false, nullptr},
        // Not addresses, nor the broadcast address they would read as
        // (which this system lets a socket bind to).
        {"localhost", false, nullptr},
        {"255.255.255.255", false, nullptr},
        {"10.0.0", false, nullptr},
        {"", false, "Invalid bind address length - 0"},
        {std::string(1025, '1'), false, "Invalid bind address length - 1025"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        expectCheck(validateBindAddr, c);
    }
}

// Builds the library's own address structure, zeroed first so that no field is left undefined.
// Port and address are stored in network byte order; port 0 leaves the choice of a free port to
// the system.
TAVU_SOCKADDR_IN address(const char *ip, uint16_t port) {
    TAVU_SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.family = TAVU_AF_INET;
    a.port = tavu_sftp_htons(port);
    a.addr = tavu_sftp_inet_addr(ip);
    return a;
}

TEST(WrapperUtil, SocketBindConnectAndKeepAlive) {
    // The listener is made with plain system calls, so the peer does not depend on the helpers
    // under test. It never calls accept: the kernel completes the connection in the listen queue,
    // which is enough for connectSocket to succeed.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    ASSERT_EQ(0, ::listen(listener, 2));
    socklen_t len = sizeof sa;
    // The listener was bound with port 0, so the port the system chose has to be read back before
    // anything can connect to it.
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len));
    uint16_t port = ntohs(sa.sin_port);

    TAVU_SOCKET unbindable = createSocket();
    ASSERT_NE(TAVU_INVALID_SOCKET, unbindable);
    // This address does not belong to the host, so the bind must fail. A separate socket is used,
    // leaving the one for the connection untouched.
    TAVU_SOCKADDR_IN foreign = address("198.51.100.77", 0);
    EXPECT_EQ(-1, bindSocket(unbindable, &foreign, sizeof foreign));
    tavu_sftp_sockclose(unbindable);

    TAVU_SOCKET s = createSocket();
    ASSERT_NE(TAVU_INVALID_SOCKET, s);
    TAVU_SOCKADDR_IN local = address("127.0.0.1", 0);
    EXPECT_EQ(0, bindSocket(s, &local, sizeof local));
    TAVU_SOCKADDR_IN server = address("127.0.0.1", port);
    ASSERT_EQ(0, connectSocket(s, &server, sizeof server, 5));

    int fd = static_cast<int>(s);
    // Every non-zero flag must switch the option on, not just 1. The 0 in the middle turns it off
    // again, so 0x80 has to set it anew.
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}, uint8_t{0x80}}) {
        EXPECT_EQ(0, setKeepAliveOption(s, flag));
        int on = -1;
        socklen_t optLen = sizeof on;
        ASSERT_EQ(0, ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &optLen));
        // The system promises only a non-zero value for an enabled option, hence the comparison of
        // truth values.
        EXPECT_EQ(flag != 0, on != 0) << int(flag);
    }
    sockaddr_in mine{};
    // getsockname reads the buffer size from len and overwrites it, so it is set again for the
    // second structure.
    len = sizeof mine;
    ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr *>(&mine), &len));
    // Shows that the local address chosen by bindSocket is still in force after connecting.
    EXPECT_EQ(htonl(INADDR_LOOPBACK), mine.sin_addr.s_addr);
    tavu_sftp_sockclose(s);
    ::close(listener);
}

TEST(WrapperUtil, AbsolutePath) {
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    const std::string here(cwd);
    // Relative paths are put behind the working directory, and repeated slashes, "." and ".." are
    // resolved: "./s/./t/.." loses both dots and then t, leaving "/s" under it.
    const std::pair<const char *, std::string> cases[] = {
        {"sub/file.txt", here + "/sub/file.txt"},
        {"a", here + "/a"},
        {"/x//y/../z", "/x/z"},
        {"./s/./t/..", here + "/s"},
    };
    for (const auto &c : cases) {
        char *abs = getAbsolutePath(c.first);
        ASSERT_NE(nullptr, abs) << c.first;
        EXPECT_EQ(std::string(abs), c.second) << c.first;
        // The returned string belongs to the caller and is released with the library's own free
        // function.
        tavu_sftp_free(abs);
    }
    EXPECT_EQ(nullptr, getAbsolutePath(nullptr));
}

} // namespace
