// Session settings through the exports: defaults, every setting read back,
// and each bad input refused with its public code and nothing changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tavu_sftp.h"

namespace {

// Copies a library list into a std::vector, so that one EXPECT_EQ compares both length and order.
// getElement hands the value back through its first argument; e starts at 0 each round, so an
// element left unwritten would show as 0 and not as a repeat of the one before.
std::vector<int> toVector(const SFTP_Vector<int> &v) {
    std::vector<int> out;
    for (uint32_t i = 0; i < v.getSize(); i++) {
        int e = 0;
        v.getElement(e, i);
        out.push_back(e);
    }
    return out;
}

// The reverse of toVector: values are appended in the order given, with repeats kept. The refusal
// cases rely on this, since list({}) is an empty list and list({0x80001, 0x80001}) really holds
// the same value twice.
SFTP_Vector<int> list(const std::vector<int> &in) {
    SFTP_Vector<int> v;
    for (int e : in) v.addElement(e);
    return v;
}

// Gives setCallBacks a non-null object to accept. The answers are constants and the output strings
// stay untouched, as no test here opens a connection.
class NullCallBacks : public SFTP_SessionCallBacks {
  public:
    int32_t passwordCallBack(SFTP_String, uint32_t, SFTP_String, SFTP_String &) override { return -1; }
    int32_t passphraseCallBack(SFTP_String, SFTP_String, SFTP_String &) override { return -1; }
    bool fileOverwriteCallBack(uint32_t, SFTP_String) override { return false; }
    int32_t serverVerifyCallBack(const uint8_t *, uint32_t, SFTP_String, SFTP_String &) override { return 2; }
};

class NullResume : public SFTP_ResumeCallBack {
  public:
    bool fileResumeCallBack(uint32_t, SFTP_String, SFTP_String) override { return false; }
};

// Gives each test a freshly initialised library, one unconnected session and a temporary folder
// for its key files. TearDown undoes this in reverse: the session is freed while the library is
// still initialised.
class SessionTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, SFTP_initLibrary());
        s_ = SFTP_getNewSession();
        // The tests use s_ without checking it. A fatal failure in SetUp makes GoogleTest skip the
        // test body, so a null session ends here.
        ASSERT_NE(nullptr, s_);
        dir_ = tavu_test::makeTempDir("tavu_session_");
    }
    void TearDown() override {
        SFTP_freeSession(s_);
        SFTP_finiLibrary();
        std::filesystem::remove_all(dir_);
    }
    // Makes a private key at dir_/name and returns its path. The spec goes into the shell command
    // unquoted, so it can carry several options and its own quotes, as in "-t dsa -N 'right
    // pass'". A failure is reported with ssh-keygen's output but is not fatal: the path comes back
    // all the same.
    std::string key(const std::string &name, const std::string &spec) {
        std::string path = dir_ + "/" + name;
        std::string out;
        // ssh-keygen asks before it overwrites a file; with stdin at /dev/null it meets end of
        // file and cannot hang the test.
        EXPECT_EQ(0, tavu_test::runCommand("ssh-keygen -q -m PEM " + spec + " -C test -f '" + path + "' </dev/null",
                                           &out))
            << out;
        return path;
    }
    SFTP_Session_Wrp *s_ = nullptr;
    std::string dir_;
};

// The lists are compared with their order, so the same members in another order fail too: the
// cipher default starts with 0x20004, ahead of 0x20001.
TEST_F(SessionTest, Defaults) {
    EXPECT_EQ((std::vector<int>{0x80002, 0x80001}), toVector(s_->getAuthType()));
    EXPECT_EQ((std::vector<int>{0x20004, 0x20001, 0x20002, 0x20003, 0x20005}), toVector(s_->getCipher()));
    EXPECT_EQ((std::vector<int>{0x60001, 0x60002, 0x60003, 0x60004}), toVector(s_->getMAC()));
    EXPECT_EQ((std::vector<int>{0x40001, 0x40002, 0x40003}), toVector(s_->getKeyExchange()));
    EXPECT_EQ(0, s_->getCompression());
    EXPECT_STREQ("0.0.0.0", s_->getBindAddr().c_str());
    EXPECT_STREQ("", s_->getServerIP().c_str());
    EXPECT_EQ(0, s_->getServerPort());
    EXPECT_STREQ("", s_->getUserName().c_str());
    EXPECT_STREQ("", s_->getPrivateKey().c_str());
    // Starts at a value other than the expected 60, so the check passes only if the call writes
    // through the pointer.
    uint32_t t = 0;
    EXPECT_EQ(0, s_->getSocketConnectTimeout(&t));
    EXPECT_EQ(60u, t);
    EXPECT_EQ(0, s_->getSessionId()); // not connected
}

// Sets everything first and reads back afterwards, so a setter that disturbs another setting is
// noticed. The password, both callback objects and the packet log are checked by return code only.
TEST_F(SessionTest, EverySettingReadBack) {
    NullCallBacks cbs;
    NullResume resume;
    const std::string rsa = key("id_rsa", "-t rsa -b 1024 -N ''");
    EXPECT_EQ(0, s_->setServerDetails("10.0.0.1", 2022, "alice"));
    EXPECT_EQ(0, s_->setAuthType(list({0x80001})));
    // Deliberately not in ascending order: a list that was sorted or reset to the default order on
    // the way would read back differently.
    EXPECT_EQ(0, s_->setCipher(list({0x20003, 0x20001})));
    EXPECT_EQ(0, s_->setMAC(list({0x60004})));
    EXPECT_EQ(0, s_->setKeyExchange(list({0x40002, 0x40001})));
    EXPECT_EQ(0, s_->setCompression(6));
    EXPECT_EQ(0, s_->setPrivateKey(rsa.c_str(), ""));
    EXPECT_EQ(0, s_->setPassword("pw"));
    EXPECT_EQ(0, s_->setCallBacks(&cbs));
    EXPECT_EQ(0, s_->setResumeCallBack(&resume));
    EXPECT_EQ(0, s_->setBindAddr("127.0.0.1"));
    EXPECT_EQ(0, s_->setSocketConnectTimeout(5));
    EXPECT_EQ(0, s_->setSftpPacketLog(1u));
    EXPECT_EQ(0, s_->setSftpPacketLog(0u));
    EXPECT_EQ(0, s_->setSftpPacketLog(nullptr, nullptr));

    EXPECT_STREQ("10.0.0.1", s_->getServerIP().c_str());
    EXPECT_EQ(2022, s_->getServerPort());
    EXPECT_STREQ("alice", s_->getUserName().c_str());
    EXPECT_EQ((std::vector<int>{0x80001}), toVector(s_->getAuthType()));
    EXPECT_EQ((std::vector<int>{0x20003, 0x20001}), toVector(s_->getCipher()));
    EXPECT_EQ((std::vector<int>{0x60004}), toVector(s_->getMAC()));
    EXPECT_EQ((std::vector<int>{0x40002, 0x40001}), toVector(s_->getKeyExchange()));
    EXPECT_EQ(6, s_->getCompression());
    EXPECT_STREQ(rsa.c_str(), s_->getPrivateKey().c_str());
    EXPECT_STREQ("127.0.0.1", s_->getBindAddr().c_str());
    uint32_t t = 0;
    EXPECT_EQ(0, s_->getSocketConnectTimeout(&t));
    EXPECT_EQ(5u, t);
    // Neither the setters nor the getters above may leave an error behind.
    EXPECT_EQ(0, SFTP_getLastError());
}

// No key is set on the session itself, so getPrivateKey has to report the global path. Defaults
// and the refusal test expect an empty path, so they depend on this global key not outliving the
// library shutdown and initialisation between tests.
TEST_F(SessionTest, PrivateKeyFallsBackToTheGlobalDefault) {
    const std::string rsa = key("global_rsa", "-t rsa -b 1024 -N ''");
    ASSERT_EQ(0, SFTP_getGlobalCTX()->setGlobalClientPvtKeyFile(rsa.c_str(), ""));
    EXPECT_STREQ(rsa.c_str(), s_->getPrivateKey().c_str());
}

// Each bad input fails with 0x4a0014 and leaves the setting as it was.
TEST_F(SessionTest, BadInputIsRefusedAndChangesNothing) {
    ASSERT_EQ(0, s_->setServerDetails("10.0.0.1", 22, "bob"));
    const std::string longName(256, 'u');
    const std::string longPass(256, 'p');
    // This key serves two cases. With the wrong passphrase it tests the passphrase check; with the
    // right one, given to setRSAPrivateKey, only the key type is left as a reason to refuse.
    const std::string dsaPw = key("dsa_pw", "-t dsa -N 'right pass'");
    const std::string rsaPw = key("rsa_pw", "-t rsa -b 1024 -N 'right pass'");
    // The call is stored and run later in the loop, so that the last error can be read straight
    // after it. The lambdas capture by reference, so the strings and key paths above must live
    // until the loop ends.
    struct Case {
        const char *what;
        std::function<int()> call;
    };
    // Many cases sit just outside the accepted values. The unknown identifiers are one above the
    // highest in each default list (0x20006 after 0x20005), and a connect time-out of 4 is one
    // below the 5 accepted in EverySettingReadBack.
    const std::vector<Case> cases = {
        {"port 0", [&] { return s_->setServerDetails("10.0.0.2", 0, "x"); }},
        {"port 65536", [&] { return s_->setServerDetails("10.0.0.2", 65536, "x"); }},
        {"broadcast", [&] { return s_->setServerDetails("255.255.255.255", 22, "x"); }},
        {"three numbers", [&] { return s_->setServerDetails("10.0.0", 22, "x"); }},
        {"trailing blank", [&] { return s_->setServerDetails("10.0.0.1 ", 22, "x"); }},
        {"leading blank", [&] { return s_->setServerDetails(" 10.0.0.1", 22, "x"); }},
        {"sign", [&] { return s_->setServerDetails("+10.0.0.1", 22, "x"); }},
        // A leading zero reads as octal to some address parsers: refused
        // rather than connected somewhere else than validated.
        {"leading zero", [&] { return s_->setServerDetails("017.0.0.1", 22, "x"); }},
        {"octal loopback", [&] { return s_->setServerDetails("0177.0.0.2", 22, "x"); }},
        {"zero in last", [&] { return s_->setServerDetails("10.0.0.01", 22, "x"); }},
        {"refused range", [&] { return s_->setServerDetails("169.254.1.1", 22, "x"); }},
        {"empty user", [&] { return s_->setServerDetails("10.0.0.2", 22, ""); }},
        {"256-character user", [&] { return s_->setServerDetails("10.0.0.2", 22, longName.c_str()); }},
        {"empty auth list", [&] { return s_->setAuthType(list({})); }},
        {"auth twice", [&] { return s_->setAuthType(list({0x80001, 0x80001})); }},
        {"auth unknown", [&] { return s_->setAuthType(list({0x80003})); }},
        {"cipher twice", [&] { return s_->setCipher(list({0x20001, 0x20001})); }},
        {"cipher unknown", [&] { return s_->setCipher(list({0x20006})); }},
        {"cipher empty", [&] { return s_->setCipher(list({})); }},
        {"MAC unknown", [&] { return s_->setMAC(list({0x60005})); }},
        {"kex unknown", [&] { return s_->setKeyExchange(list({0x40004})); }},
        {"compression 10", [&] { return s_->setCompression(10); }},
        {"compression -1", [&] { return s_->setCompression(-1); }},
        {"missing key file", [&] { return s_->setPrivateKey((dir_ + "/none").c_str(), ""); }},
        {"empty key file name", [&] { return s_->setPrivateKey("", ""); }},
        {"wrong passphrase", [&] { return s_->setPrivateKey(dsaPw.c_str(), "wrong pass"); }},
        {"DSA key as RSA", [&] { return s_->setRSAPrivateKey(dsaPw.c_str(), "right pass"); }},
        {"RSA wrong passphrase", [&] { return s_->setRSAPrivateKey(rsaPw.c_str(), "wrong"); }},
        {"256-character password", [&] { return s_->setPassword(longPass.c_str()); }},
        {"password with a tab", [&] { return s_->setPassword("a\tb"); }},
        {"no callbacks", [&] { return s_->setCallBacks(nullptr); }},
        {"no resume callback", [&] { return s_->setResumeCallBack(nullptr); }},
        {"bind address not local", [&] { return s_->setBindAddr("10.255.255.1"); }},
        {"bind address empty", [&] { return s_->setBindAddr(""); }},
        {"connect time-out 4", [&] { return s_->setSocketConnectTimeout(4); }},
        {"connect time-out 301", [&] { return s_->setSocketConnectTimeout(301); }},
        {"packet log 2", [&] { return s_->setSftpPacketLog(2u); }},
        {"no time-out out", [&] { return s_->getSocketConnectTimeout(nullptr); }},
    };
    // Non-fatal checks let the remaining cases run after a failure, and the label tells which one
    // failed.
    for (const Case &c : cases) {
        EXPECT_EQ(-1, c.call()) << c.what;
        EXPECT_EQ(0x4a0014, SFTP_getLastError()) << c.what;
    }
    // Checked once after all the cases, so a mismatch here means that some case changed the
    // setting, without telling which.
    EXPECT_STREQ("10.0.0.1", s_->getServerIP().c_str());
    EXPECT_EQ(22, s_->getServerPort());
    EXPECT_STREQ("bob", s_->getUserName().c_str());
    // 2 and 5 are the lengths of the default lists; a stored bad list from the cases above would
    // have 0, 1 or 2 entries.
    EXPECT_EQ(2u, s_->getAuthType().getSize());
    EXPECT_EQ(5u, s_->getCipher().getSize());
    EXPECT_EQ(0, s_->getCompression());
    EXPECT_STREQ("", s_->getPrivateKey().c_str());
    EXPECT_STREQ("0.0.0.0", s_->getBindAddr().c_str());
}

// The accepted counterpart of the refused key and password cases, using the same kinds of key with
// the right passphrase.
TEST_F(SessionTest, KeysWithTheirPassphrase) {
    const std::string dsaPw = key("dsa_pw", "-t dsa -N 'right pass'");
    const std::string rsaPw = key("rsa_pw", "-t rsa -b 1024 -N 'right pass'");
    EXPECT_EQ(0, s_->setPrivateKey(dsaPw.c_str(), "right pass"));
    EXPECT_EQ(0, s_->setRSAPrivateKey(rsaPw.c_str(), "right pass"));
    // Both setters feed the one path that getPrivateKey reports, so the later RSA call replaces
    // the DSA key.
    EXPECT_STREQ(rsaPw.c_str(), s_->getPrivateKey().c_str());
    // Without a passphrase any readable file is taken; the key is read at
    // connect.
    EXPECT_EQ(0, s_->setPrivateKey(dsaPw.c_str(), ""));
    // 255 characters is the longest password accepted, as the refusal test shows 256 failing. An
    // empty password is accepted too, unlike an empty user name.
    const std::string printable(255, 'p');
    EXPECT_EQ(0, s_->setPassword(printable.c_str()));
    EXPECT_EQ(0, s_->setPassword(""));
}

// The session is never connected, and each command must return -1 and leave some error code.
// Commands on local files and the local working directory are included: they need a connection as
// well.
TEST_F(SessionTest, FileCommandsFailClearlyWithoutAConnection) {
    SFTP_Vector<SFTP_String> names;
    // One name is enough to keep an empty list from being the reason for a failure.
    names.addElement("a");
    SFTP_Vector<SFTP_FileResult> results;
    SFTP_Vector<SFTP_DirEntry> entries;
    SFTP_String text;
    char *buffer = nullptr;
    // Matches the single byte "x" that is passed to putFile_Content.
    uint32_t length = 1;
    const std::vector<std::function<int()>> calls = {
        [&] { return s_->getLocalFileOrDirAttr(names, entries); },
        [&] { return s_->getLocalFileOrDirAttr("a", entries); },
        [&] { return s_->setLocalWorkingDir("/tmp"); },
        [&] { return s_->getLocalWorkingDir(text); },
        [&] { return s_->getFileOrDirAttr(names, entries, 1); },
        [&] { return s_->getFileOrDirAttr(names, entries); },
        [&] { return s_->getFileOrDirAttr("a", entries); },
        [&] { return s_->deleteFile("a"); },
        [&] { return s_->deleteFiles(names, results); },
        [&] { return s_->setRemoteWorkingDir("a"); },
        [&] { return s_->getRemoteWorkingDir(text); },
        [&] { return s_->removeDirectory("a"); },
        [&] { return s_->removeDirectory(names, results); },
        [&] { return s_->makeDeepDirectory("a/b"); },
        [&] { return s_->makeDirectory("a"); },
        [&] { return s_->getFile("a", ""); },
        [&] { return s_->getFiles(names, results); },
        [&] { return s_->changeFilePermission("a", 0700, 0777, 0, results); },
        [&] { return s_->putFile("a", ""); },
        [&] { return s_->putFiles(names, results); },
        [&] { return s_->renameFile("a", "b"); },
        [&] { return s_->setTransferMode(0); },
        [&] { return s_->getFile_Content("a", &buffer, &length); },
        [&] { return s_->putFile_Content("a", "x", &length); },
    };
    for (size_t i = 0; i < calls.size(); i++) {
        // The label is the position in the list counted from 0, so 7 means deleteFile.
        EXPECT_EQ(-1, calls[i]()) << i;
        EXPECT_NE(0, SFTP_getLastError()) << i;
    }
}

} // namespace
