// Connect and disconnect through the exports against real servers on
// 127.0.0.1: OpenSSH's sshd (public keys of every file format) and AsyncSSH
// (passwords), host keys accepted, saved, known and refused, servers that
// refuse or never answer, and a session connected many times over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ssh/ssh_servers.h"
#include "support/test_support.h"
#include "tavu_sftp.h"

namespace {

using tavu_test::AsyncSshServer;
using tavu_test::Sshd;
using tavu_test::SshKeys;

// Makes real connects to servers the tests start, then checks the return value, the last error and
// how often the callbacks were asked. ConnectTest gives each test an initialised library, a folder
// and a session s_. configure points a session at a port with one authentication method and hooks
// up the fixture's Answers object, whose fields a test sets before it connects. The Sshd behind
// sshd() is shared by the tests; those that need another host key or a password start their own
// server. The last error is cleared by reading it, so a check reads it once, right after the call.
std::string text(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

SFTP_Vector<int> list(const std::vector<int> &in) {
    SFTP_Vector<int> v;
    for (int e : in) v.addElement(e);
    return v;
}

// Answers as the test tells it and counts the questions.
class Answers : public SFTP_SessionCallBacks {
  public:
    // An empty password field means refusal, so an empty password cannot be given this way; the
    // test for one uses setPassword instead.
    int32_t passwordCallBack(SFTP_String, uint32_t, SFTP_String, SFTP_String &pw) override {
        passwordAsked++;
        if (password.empty()) return -1;
        pw = password.c_str();
        return 0;
    }
    int32_t passphraseCallBack(SFTP_String, SFTP_String, SFTP_String &pass) override {
        passphraseAsked++;
        if (passphrase.empty()) return -1;
        pass = passphrase.c_str();
        return 0;
    }
    bool fileOverwriteCallBack(uint32_t, SFTP_String) override { return true; }
    // The file name is handed over whatever the verdict. The key itself is ignored, so the answer
    // depends only on what the test has set.
    int32_t serverVerifyCallBack(const uint8_t *, uint32_t, SFTP_String, SFTP_String &file) override {
        verifyAsked++;
        file = saveTo.c_str();
        return verify;
    }
    int32_t verify = 0; // 0 accept, 1 accept and save into saveTo, else refuse
    std::string saveTo;
    std::string password, passphrase;
    // These only count up; a test that counts in several phases sets them back to 0 itself.
    int passwordAsked = 0, passphraseAsked = 0, verifyAsked = 0;
};

class ConnectTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SshKeys::get().ok());
        // Has to come before SFTP_getNewSession, which gives null while the library is not
        // initialised.
        ASSERT_EQ(0, SFTP_initLibrary());
        dir_ = tavu_test::makeTempDir("tavu_connect_");
        s_ = SFTP_getNewSession();
        ASSERT_NE(nullptr, s_);
    }
    // Runs even when SetUp stopped at a failed ASSERT, hence the null check. The session is freed
    // while the library is still up.
    void TearDown() override {
        if (s_ != nullptr) SFTP_freeSession(s_);
        SFTP_finiLibrary();
        std::filesystem::remove_all(dir_);
    }

    // The server starts at the first call and is kept until the process ends, which spares a start
    // for each test. Callers check ok() first, because a failed start shows only there.
    static Sshd &sshd() {
        static Sshd server;
        return server;
    }

    // Server, user and one authentication method; callbacks set.
    void configure(SFTP_Session_Wrp *s, int port, int auth) {
        ASSERT_EQ(0, s->setServerDetails("127.0.0.1", port, tavu_test::currentUser().c_str()));
        ASSERT_EQ(0, s->setAuthType(list({auth})));
        // The session is given the address of cb_, so an answer changed between two connects
        // counts for the next one. cb_ is a member of the fixture and is still there when TearDown
        // frees s_.
        ASSERT_EQ(0, s->setCallBacks(&cb_));
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Commands run inside dir_, so they can use bare file names. A failure is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::string run(const std::string &cmd) {
        std::string out;
        EXPECT_EQ(0, tavu_test::runCommand("cd '" + dir_ + "' && " + cmd + " 2>&1", &out)) << cmd << "\n" << out;
        return out;
    }
    // A copy of a key of the shared folder with its public key beside it,
    // under both companion names the session tries.
    std::string keyCopy(const std::string &from, const std::string &to) {
        // Tests work on copies because ssh-keygen -p rewrites a key in place, which would spoil
        // the shared one. copy_file throws if the target exists, so a name can be used once per
        // test.
        std::filesystem::copy_file(SshKeys::get().file(from), path(to));
        std::filesystem::copy_file(SshKeys::get().file(from + ".pub"), path(to + ".pub"));
        return path(to);
    }

    int expectFailure(int code) {
        EXPECT_EQ(-1, s_->connect());
        // Kept in a variable since a second read would give 0 and the message below needs the code
        // as well.
        int got = SFTP_getLastError();
        EXPECT_EQ(code, got) << std::hex << got << " " << text(SFTP_getErrorDesc(static_cast<uint32_t>(got)));
        return got;
    }

    Answers cb_;
    SFTP_Session_Wrp *s_ = nullptr;
    std::string dir_;
};

// At most one of passphrase and asked is filled. Both empty stands for a key that is not
// encrypted; only asked filled means setPrivateKey gets an empty passphrase and the session has to
// turn to the callback.
struct KeyCase {
    const char *what;
    std::string file;
    std::string passphrase; // given to setPrivateKey
    std::string asked;      // answered by the passphrase callback
    // Chooses setRSAPrivateKey in place of setPrivateKey.
    bool rsaOnly;
};

TEST_F(ConnectTest, PublicKeyOfEveryFileFormat) {
    ASSERT_TRUE(sshd().ok());
    const std::string rsa = keyCopy("client_rsa", "rsa_pem");
    const std::string dsa = keyCopy("client_dsa", "dsa_pem");
    const std::string enc = keyCopy("client_rsa", "rsa_enc");
    // Encrypts the copy in place: -P is the old, empty passphrase, -N the new one, and -m PEM
    // keeps the file in PEM form.
    run("ssh-keygen -q -p -m PEM -P '' -N 'pass word' -f rsa_enc");
    // puttygen takes the new passphrase from this file and so does not prompt for it.
    run("printf 'pass word\\n' > pass.txt");
    // The file version is fixed at 2 because newer puttygen releases write version 3 unless told
    // otherwise.
    run("puttygen rsa_pem -O private --ppk-param version=2 -o rsa.ppk");
    run("puttygen dsa_pem -O private --ppk-param version=2 -o dsa.ppk");
    run("puttygen rsa_pem -O private --ppk-param version=2 -o rsa_enc.ppk --new-passphrase pass.txt");
    // The public key is copied beside each SSH COM file. The .ppk files above get none, as that
    // format carries the public half inside.
    run("puttygen rsa_pem -O private-sshcom -o rsa.sshcom && cp rsa_pem.pub rsa.sshcom.pub");
    run("puttygen dsa_pem -O private-sshcom -o dsa.sshcom && cp dsa_pem.pub dsa.sshcom.pub");
    run("puttygen rsa_pem -O private-sshcom -o rsa_enc.sshcom --new-passphrase pass.txt && "
        "cp rsa_pem.pub rsa_enc.sshcom.pub");
    const std::vector<KeyCase> cases = {
        {"OpenSSH PEM RSA", rsa, "", "", false},
        {"OpenSSH PEM DSA", dsa, "", "", false},
        {"encrypted PEM RSA, passphrase set", enc, "pass word", "", false},
        {"encrypted PEM RSA, passphrase asked", enc, "", "pass word", false},
        {"PuTTY RSA", path("rsa.ppk"), "", "", false},
        {"PuTTY DSA", path("dsa.ppk"), "", "", false},
        {"encrypted PuTTY RSA, passphrase set", path("rsa_enc.ppk"), "pass word", "", false},
        {"encrypted PuTTY RSA, passphrase asked", path("rsa_enc.ppk"), "", "pass word", false},
        {"SSH COM RSA", path("rsa.sshcom"), "", "", false},
        {"SSH COM DSA", path("dsa.sshcom"), "", "", false},
        {"encrypted SSH COM RSA, passphrase set", path("rsa_enc.sshcom"), "pass word", "", false},
        {"RSA only, PEM", rsa, "", "", true},
        {"RSA only, encrypted PEM", enc, "pass word", "", true},
        {"RSA only, PuTTY", path("rsa.ppk"), "", "", true},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, so that no key or passphrase of an earlier case can make a
        // later one pass.
        SFTP_Session_Wrp *s = SFTP_getNewSession();
        ASSERT_NE(nullptr, s);
        configure(s, sshd().port(), SFTP_AUTH_PUBLICKEY);
        // cb_ is shared by all cases, so both its answer and its count are set anew. Where asked
        // is empty the callback would refuse.
        cb_.passphrase = c.asked;
        cb_.passphraseAsked = 0;
        EXPECT_EQ(0, c.rsaOnly ? s->setRSAPrivateKey(c.file.c_str(), c.passphrase.c_str())
                               : s->setPrivateKey(c.file.c_str(), c.passphrase.c_str()));
        EXPECT_EQ(0, s->connect()) << std::hex << SFTP_getLastError() << "\n" << sshd().log();
        EXPECT_NE(0, s->getSessionId());
        if (!c.asked.empty()) {
            // At least once and not exactly once: how often the session asks during one connect is
            // left open here.
            EXPECT_GE(cb_.passphraseAsked, 1);
        }
        EXPECT_EQ(0, s->disconnect());
        EXPECT_EQ(0, SFTP_getLastError());
        SFTP_freeSession(s);
    }
}

TEST_F(ConnectTest, KeyTheServerDoesNotKnowIsRefused) {
    ASSERT_TRUE(sshd().ok());
    configure(s_, sshd().port(), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("other_rsa", "other").c_str(), ""));
    expectFailure(SFTP_ERR_AUTHENTICATION);
    // A passphrase the callback refuses leaves no key: authentication fails too.
    const std::string enc = keyCopy("client_rsa", "rsa_enc");
    run("ssh-keygen -q -p -m PEM -P '' -N 'pass word' -f rsa_enc");
    ASSERT_EQ(0, s_->setPrivateKey(enc.c_str(), ""));
    EXPECT_EQ(-1, s_->connect());
    EXPECT_NE(0, SFTP_getLastError());
    // Exactly one question over both connects: the first key needed no passphrase, and a refused
    // one is not asked for again.
    EXPECT_EQ(1, cb_.passphraseAsked);
}

TEST_F(ConnectTest, HostKeyRefused) {
    ASSERT_TRUE(sshd().ok());
    configure(s_, sshd().port(), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_rsa", "rsa").c_str(), ""));
    // 0 and 1 are the accepting verdicts; these values lie above and below them, so anything else
    // has to count as a refusal.
    for (int verdict : {2, 5, -1}) {
        cb_.verify = verdict;
        expectFailure(SFTP_ERR_SERVER_AUTHENTICATION);
    }
    // Without callbacks an unknown host key cannot be accepted.
    SFTP_Session_Wrp *bare = SFTP_getNewSession();
    ASSERT_NE(nullptr, bare);
    ASSERT_EQ(0, bare->setServerDetails("127.0.0.1", sshd().port(), tavu_test::currentUser().c_str()));
    // No authentication method is chosen for this session. SSH checks the host key before the
    // user, so the connect ends before the method matters.
    ASSERT_EQ(0, bare->setPrivateKey(path("rsa").c_str(), ""));
    EXPECT_EQ(-1, bare->connect());
    EXPECT_EQ(SFTP_ERR_CALLBACK_NOT_SET, SFTP_getLastError());
    SFTP_freeSession(bare);
    // The session is still usable.
    cb_.verify = 0;
    EXPECT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
    EXPECT_EQ(0, s_->disconnect());
}

TEST_F(ConnectTest, ClosedPortFailsAtOnce) {
    // No password is set and the callback would give none, but the connect must fail before either
    // is needed.
    configure(s_, tavu_test::freePort(), SFTP_AUTH_PASSWORD);
    auto start = std::chrono::steady_clock::now();
    expectFailure(SFTP_ERR_CONNECT);
    // A closed port on the loopback address is refused at once; a longer wait would mean that the
    // connect ran into a time-out instead.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Port and address never set: the same code, before any socket.
    SFTP_Session_Wrp *fresh = SFTP_getNewSession();
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(-1, fresh->connect());
    EXPECT_EQ(SFTP_ERR_CONNECT, SFTP_getLastError());
    SFTP_freeSession(fresh);
}

// A port that takes the connection and never says a word: the connect ends
// with a time-out within the global connection time-out, and the session's
// next connect, to a real server, starts afresh.
TEST_F(ConnectTest, SilentServerTimesOutAndTheNextConnectStartsAfresh) {
    ASSERT_TRUE(sshd().ok());
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a));
    // Nothing ever calls accept. The kernel completes the TCP handshake for a listening socket by
    // itself, so the client is connected but receives no SSH greeting.
    ASSERT_EQ(0, ::listen(listener, 4));
    socklen_t len = sizeof a;
    // bind was given port 0, which lets the kernel choose a free one; this reads back which it
    // took.
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len));
    ASSERT_EQ(0, SFTP_getGlobalCTX()->setConnectionTimeout(25));
    configure(s_, ntohs(a.sin_port), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_rsa", "rsa").c_str(), ""));
    auto start = std::chrono::steady_clock::now();
    expectFailure(SFTP_ERR_TIMEOUT);
    auto took = std::chrono::steady_clock::now() - start;
    // The limit is 25 seconds: one second of slack below shows that the connect really waited, ten
    // above leave room for a slow machine.
    EXPECT_GE(took, std::chrono::seconds(24));
    EXPECT_LE(took, std::chrono::seconds(35));
    ::close(listener);

    // Only the server changes; the key, method and callbacks set before the time-out must still
    // hold.
    ASSERT_EQ(0, s_->setServerDetails("127.0.0.1", sshd().port(), tavu_test::currentUser().c_str()));
    EXPECT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError() << "\n" << sshd().log();
    EXPECT_EQ(0, s_->disconnect());
}

TEST_F(ConnectTest, SecondConnectIsRefusedAndTheFirstStays) {
    ASSERT_TRUE(sshd().ok());
    configure(s_, sshd().port(), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_rsa", "rsa").c_str(), ""));
    ASSERT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
    expectFailure(SFTP_ERR_ALREADY_CONNECTED);
    SFTP_String wd;
    // Asking for the working directory needs a live connection, so this shows that the refused
    // second connect did not harm the first.
    EXPECT_EQ(0, s_->getRemoteWorkingDir(wd));
    EXPECT_NE(0, wd.length());
    EXPECT_EQ(0, s_->disconnect());
}

TEST_F(ConnectTest, DisconnectAndConnectAgainManyTimes) {
    ASSERT_TRUE(sshd().ok());
    configure(s_, sshd().port(), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_dsa", "dsa").c_str(), ""));
    EXPECT_EQ(0, s_->disconnect()); // never connected: nothing to do
    // The lambda lets id be const although a checked connect has to come before it can be read.
    const int id = [&] {
        EXPECT_EQ(0, s_->connect());
        return s_->getSessionId();
    }();
    EXPECT_NE(0, id);
    EXPECT_EQ(0, s_->disconnect());
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
        // The id belongs to the session and not to the connection: it is the same after each
        // connect and reads as 0 in between.
        EXPECT_EQ(id, s_->getSessionId());
        EXPECT_EQ(0, s_->disconnect());
        EXPECT_EQ(0, s_->getSessionId());
        EXPECT_EQ(0, SFTP_getLastError());
    }
}

TEST_F(ConnectTest, PasswordAgainstAsyncSsh) {
    const std::string files = path("served");
    std::filesystem::create_directories(files);
    struct Case {
        const char *what;
        std::string serverPassword;
        bool set;              // setPassword, else the callback answers
        std::string password;  // given
        int expected;          // public code, 0 for success
    };
    // The wrong password lacks just the last letter, so a comparison that stopped at a matching
    // beginning would be noticed.
    const std::vector<Case> cases = {
        {"right password", "open sesame", true, "open sesame", 0},
        {"wrong password", "open sesame", true, "open sesam", SFTP_ERR_AUTHENTICATION},
        {"password from the callback", "open sesame", false, "open sesame", 0},
        {"wrong password from the callback", "open sesame", false, "nope", SFTP_ERR_AUTHENTICATION},
        // The empty password is an empty string on the wire.
        {"empty password", "", true, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts its own server, because the password it accepts is fixed at the start.
        AsyncSshServer server(SshKeys::get().file("host_rsa"), "password", c.serverPassword,
                              "diffie-hellman-group14-sha1", "aes128-cbc", "hmac-sha1", "none", files);
        ASSERT_TRUE(server.ok()) << server.log();
        SFTP_Session_Wrp *s = SFTP_getNewSession();
        ASSERT_NE(nullptr, s);
        configure(s, server.port(), SFTP_AUTH_PASSWORD);
        // When the password is set directly the callback is left empty and would refuse, so only
        // the set password can bring success.
        cb_.password = c.set ? "" : c.password;
        if (c.set) {
            ASSERT_EQ(0, s->setPassword(c.password.c_str()));
        }
        if (c.expected == 0) {
            EXPECT_EQ(0, s->connect()) << std::hex << SFTP_getLastError() << "\n" << server.log();
            EXPECT_EQ(0, s->disconnect());
        } else {
            EXPECT_EQ(-1, s->connect());
            EXPECT_EQ(c.expected, SFTP_getLastError());
        }
        SFTP_freeSession(s);
    }
}

// A key the caller saved is known from then on: the same server is let in
// without asking, and the same server started again with another host key
// is asked about, and refused.
TEST_F(ConnectTest, SavedHostKeyIsKnownAndAChangedOneRefused) {
    run("ssh-keygen -q -m PEM -t rsa -b 2048 -N '' -f hostA && ssh-keygen -q -m PEM -t rsa -b 2048 -N '' -f hostB");
    // Known host keys are looked up by address and port, so both servers of this test have to use
    // the same port.
    const int port = tavu_test::freePort();
    auto server = std::make_unique<Sshd>(std::vector<std::string>{}, std::vector<std::string>{path("hostA")}, port);
    ASSERT_TRUE(server->ok());
    configure(s_, port, SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_rsa", "rsa").c_str(), ""));
    cb_.verify = 1;
    cb_.saveTo = path("known_host");
    ASSERT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
    EXPECT_EQ(1, cb_.verifyAsked);
    EXPECT_EQ(path("known_host"), text(SFTP_getGlobalCTX()->getServerKey("127.0.0.1", port)));
    // Compares the key data alone, since the two files may differ in layout or comment.
    EXPECT_EQ(tavu_test::pubKeyBase64(path("hostA.pub")), tavu_test::pubKeyBase64(path("known_host")));
    EXPECT_EQ(0, s_->disconnect());

    // From here the callback would refuse, so a connect that succeeds proves it was not needed.
    cb_.verify = 2;
    cb_.verifyAsked = 0;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
        EXPECT_EQ(0, s_->disconnect());
    }
    EXPECT_EQ(0, cb_.verifyAsked);
    // A new session knows it as well: the key is the library's.
    SFTP_Session_Wrp *other = SFTP_getNewSession();
    ASSERT_NE(nullptr, other);
    configure(other, port, SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, other->setPrivateKey(path("rsa").c_str(), ""));
    EXPECT_EQ(0, other->connect());
    EXPECT_EQ(0, other->disconnect());
    SFTP_freeSession(other);
    EXPECT_EQ(0, cb_.verifyAsked);

    // The old server has to be gone first. Assigning directly would construct the new one while
    // the old still held the port.
    server.reset();
    server = std::make_unique<Sshd>(std::vector<std::string>{}, std::vector<std::string>{path("hostB")}, port);
    ASSERT_TRUE(server->ok());
    expectFailure(SFTP_ERR_SERVER_AUTHENTICATION);
    // The count was still 0 before this connect, so the changed key led to exactly one question.
    EXPECT_EQ(1, cb_.verifyAsked);
    // Without callbacks the changed key is refused as well.
    SFTP_Session_Wrp *bare = SFTP_getNewSession();
    ASSERT_NE(nullptr, bare);
    ASSERT_EQ(0, bare->setServerDetails("127.0.0.1", port, tavu_test::currentUser().c_str()));
    ASSERT_EQ(0, bare->setPrivateKey(path("rsa").c_str(), ""));
    EXPECT_EQ(-1, bare->connect());
    EXPECT_EQ(SFTP_ERR_CALLBACK_NOT_SET, SFTP_getLastError());
    SFTP_freeSession(bare);
}

// The verdict of one connect is never applied to the next: a key saved for
// one server is not registered for another that the library already knew.
TEST_F(ConnectTest, AnEarlierVerdictNeverRegistersAKeyForAnotherServer) {
    ASSERT_TRUE(sshd().ok());
    run("ssh-keygen -q -m PEM -t rsa -b 2048 -N '' -f hostB");
    Sshd serverB(std::vector<std::string>{}, std::vector<std::string>{path("hostB")});
    ASSERT_TRUE(serverB.ok());
    // Makes server B known beforehand under the path of hostB.pub, so connecting to it should need
    // no question.
    ASSERT_EQ(0, SFTP_getGlobalCTX()->addServerKey("127.0.0.1", serverB.port(), path("hostB.pub").c_str()));

    configure(s_, sshd().port(), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_rsa", "rsa").c_str(), ""));
    // Server A is accepted with the saving verdict, which registers known_A for A's port.
    cb_.verify = 1;
    cb_.saveTo = path("known_A");
    ASSERT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
    EXPECT_EQ(0, s_->disconnect());

    cb_.verify = 2;
    cb_.verifyAsked = 0;
    ASSERT_EQ(0, s_->setServerDetails("127.0.0.1", serverB.port(), tavu_test::currentUser().c_str()));
    ASSERT_EQ(0, s_->connect()) << std::hex << SFTP_getLastError();
    EXPECT_EQ(0, cb_.verifyAsked);
    // Had the saving verdict of the first connect carried over, this would give the path of
    // known_A instead.
    EXPECT_EQ(path("hostB.pub"), text(SFTP_getGlobalCTX()->getServerKey("127.0.0.1", serverB.port())));
    EXPECT_EQ(0, s_->disconnect());
}

// Socket 0 is a socket like any other: the connection on it is closed with
// a goodbye to the server.
TEST_F(ConnectTest, SocketZeroIsAValidSocket) {
    ASSERT_TRUE(sshd().ok());
    configure(s_, sshd().port(), SFTP_AUTH_PUBLICKEY);
    ASSERT_EQ(0, s_->setPrivateKey(keyCopy("client_rsa", "rsa").c_str(), ""));
    // Keeps the real standard input open under another number so that it can be put back.
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    // A new descriptor gets the lowest free number, which is now 0. The results are only stored
    // until standard input is restored, so a failed check cannot leave the process without it.
    int rc = s_->connect();
    // fcntl with F_GETFD gives -1 for a number that is not open, so it tells whether 0 is in use
    // without touching the connection.
    bool zeroInUse = ::fcntl(0, F_GETFD) != -1;
    int drc = s_->disconnect();
    bool zeroClosed = ::fcntl(0, F_GETFD) == -1;
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ASSERT_EQ(0, rc) << std::hex << SFTP_getLastError();
    EXPECT_TRUE(zeroInUse);
    EXPECT_EQ(0, drc);
    EXPECT_TRUE(zeroClosed);
    EXPECT_EQ(0, SFTP_getLastError());
    // sshd saw the client's goodbye.
    for (int i = 0; i < 100 && sshd().log().find("Received disconnect") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // sshd writes its log in its own time, so the loop above looks up to 100 times, 20 ms apart,
    // about 2 seconds in all.
    EXPECT_NE(std::string::npos, sshd().log().find("Received disconnect")) << sshd().log();
    // With 0 taken again by standard input, the session must also manage a connection on a higher
    // number.
    EXPECT_EQ(0, s_->connect());
    EXPECT_EQ(0, s_->disconnect());
}

} // namespace
