// At the most verbose log level (library log to a file and to the callback,
// and the SFTP packet log), a password login, a login with an encrypted key
// file and transfers leave no password, passphrase, private-key number or
// session key in any log text: not as bytes, not hex-encoded, not Base64.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sftp/sftp_real_servers.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/tavu_ssh_log.h"

namespace {

using tavu_test::Bytes;

// Writes two digits per byte with nothing between them: the bytes 0A FF become "0aff", or "0AFF"
// with upper set. Both cases are needed because the search in expectAbsent is case-sensitive.
std::string hexOf(const Bytes &b, bool upper) {
    std::string s;
    // Two digits and the terminator that snprintf adds.
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, upper ? "%02X" : "%02x", c);
        s += two;
    }
    return s;
}

// Room for four characters per started group of three bytes, plus the terminator EVP_EncodeBlock
// writes. A 21-byte secret gets 4 * 7 + 1 = 29 characters; the call returns 28, and the resize
// drops the terminator so that it does not become part of the searched text.
std::string base64Of(const Bytes &b) {
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<uint8_t *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// A secret and the forms a log could show it in.
struct Secret {
    std::string what;
    Bytes bytes;
};

void expectAbsent(const std::vector<Secret> &secrets, const std::string &where, const std::string &logText) {
    for (const Secret &s : secrets) {
        // An empty form would be found in any text and a very short one could turn up by chance.
        // This also catches a key number that numberBytes could not read, since that comes back
        // empty.
        ASSERT_GE(s.bytes.size(), 4u) << s.what;
        // The raw form is built from a range, so zero bytes inside a key do not cut it short; find
        // compares the full length too.
        const std::string forms[] = {std::string(s.bytes.begin(), s.bytes.end()), hexOf(s.bytes, false),
                                     hexOf(s.bytes, true), base64Of(s.bytes)};
        for (const std::string &f : forms)
            EXPECT_EQ(std::string::npos, logText.find(f)) << s.what << " in " << where << " as \"" << f << "\"";
    }
}

Bytes bytesOf(const std::string &t) { return Bytes(t.begin(), t.end()); }

// Returns the number big-endian without leading zero bytes, or empty when the key has no such
// parameter. With bn null on entry OpenSSL allocates the number, so it is freed here; BN_free
// accepts null when the lookup failed.
Bytes numberBytes(EVP_PKEY *key, const char *name) {
    BIGNUM *bn = nullptr;
    Bytes out;
    if (EVP_PKEY_get_bn_param(key, name, &bn) == 1) {
        out.resize(static_cast<size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
    }
    BN_free(bn);
    return out;
}

// The session's key-exchange secret and its MAC keys (held raw while
// connected).
void addSessionSecrets(const tavu_ssh_session_ctx *s, std::vector<Secret> *out) {
    // The bytes are copied because the scenarios release the session before the log is searched.
    // Call this after the connect and before the release.
    if (s->k.data != nullptr) out->push_back({"shared secret K", Bytes(s->k.data, s->k.data + s->k.len)});
    // The key length comes from the MAC description, which is read only once the key is known to
    // be there; a connect that failed early may have left neither.
    if (s->write.mac_key != nullptr)
        out->push_back({"MAC key (write)", Bytes(s->write.mac_key, s->write.mac_key + s->write.mac->key_len)});
    if (s->read.mac_key != nullptr)
        out->push_back({"MAC key (read)", Bytes(s->read.mac_key, s->read.mac_key + s->read.mac->key_len)});
}

class SecretsInLogs : public testing::Test {
  protected:
    // A failed assertion here keeps the test body from running. The log file lies in the same
    // folder that transfer() uses as local working directory, so one removal clears both.
    void SetUp() override {
        ASSERT_TRUE(tavu_test::SshKeys::get().ok()) << "ssh-keygen failed";
        dir_ = std::filesystem::canonical(tavu_test::makeTempDir("tavu_secrets_")).string();
        logFile_ = dir_ + "/library.log";
    }
    // Runs after a failed assertion too. The log functions take no session, so a file or debug
    // level left set would carry over into later tests of the same process.
    void TearDown() override {
        tavu_ssh_log_close_file();
        tavu_ssh_log_set_level(TAVU_SSH_LOG_ERROR);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Runs the scenario twice at the debug level: the log going to a file,
    // then to the callback (which replaces the file); the scenario adds the
    // secrets it used. Every text of both is searched for every secret.
    template <class Scenario> void expectNoSecretLogged(Scenario scenario) {
        for (bool toCallback : {false, true}) {
            SCOPED_TRACE(toCallback ? "log callback" : "log file");
            // A fresh list per run, because the two runs make separate connections with their own
            // session keys.
            std::vector<Secret> secrets;
            std::string text;
            if (toCallback) {
                tavu_test::LogCapture capture;
                // A failed ASSERT inside the scenario leaves only the scenario, not this loop; the
                // checks after the branch still run on whatever was logged.
                scenario(&secrets);
                // The line break keeps the end of one line and the start of the next from joining
                // into a match that neither holds.
                for (const std::string &l : capture.lines()) text += l + "\n";
            } else {
                std::error_code ec;
                // Removes the first-run leftovers, if there are any, so that the text read back
                // belongs to this run; a missing file is no error here.
                std::filesystem::remove(logFile_, ec);
                ASSERT_EQ(0, tavu_ssh_log_set_file(logFile_.c_str()));
                ASSERT_EQ(0, tavu_ssh_log_set_level(TAVU_SSH_LOG_DEBUG));
                scenario(&secrets);
                tavu_ssh_log_close_file();
                ASSERT_TRUE(tavu_test::readFile(logFile_, &text));
            }
            // An empty log would pass the search for secrets without proving anything, so the text
            // must first show that a session and SFTP packets were logged.
            EXPECT_NE(std::string::npos, text.find("key exchange is finished")) << "the log shows no session";
            EXPECT_NE(std::string::npos, text.find("SSH_FXP_")) << "the log shows no SFTP packet";
            expectAbsent(secrets, toCallback ? "the log callback" : "the log file", text);
        }
    }
    // The SFTP connect on a connected session, the packet log on, one
    // download and one upload.
    void transfer(tavu_ssh_session_ctx *session, const std::string &remoteDir) {
        tavu_sftp_ctx *ctx = tavu_sftp_create_context(session);
        ASSERT_NE(nullptr, ctx);
        // Switched on before the connect, so that the packets of the SFTP start-up are logged as
        // well.
        ASSERT_EQ(0, tavu_set_sftp_packet_log(ctx, 1));
        ASSERT_EQ(0, tavu_test::connectRepeating(ctx));
        ASSERT_EQ(0, tavu_sftp_set_local_work_dir(ctx, dir_.c_str()));
        const Bytes data = tavu_test::TestRng(3).bytes(100000);
        // The server works on this machine's file system, so the test places and checks the remote
        // files directly. "up" and "down" are relative names that the library resolves against
        // dir_.
        tavu_test::putFile(remoteDir + "/down", data);
        tavu_test::putFile(dir_ + "/up", data);
        std::error_code ec;
        std::filesystem::remove(dir_ + "/down", ec); // left by the first run
        EXPECT_EQ(0, tavu_sftp_get_file(ctx, (remoteDir + "/down").c_str(), "down"));
        EXPECT_EQ(0, tavu_sftp_put_file(ctx, "up", (remoteDir + "/up").c_str()));
        EXPECT_TRUE(tavu_test::getFile(remoteDir + "/up") == data);
        tavu_sftp_free_context(&ctx);
    }
    // Returns null when no context could be made, which the callers assert on. The socket stays
    // the caller's: it is closed after the session is released.
    static tavu_ssh_session_ctx *newSession(int fd, const std::string &user) {
        tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
        if (s == nullptr) return nullptr;
        s->socket = fd;
        s->response_timeout = 5000;
        uint8_t *u = nullptr;
        // The name is copied because the string passed in may be a temporary, as with "tester",
        // that is gone when this call returns. No terminator is stored; the length goes beside the
        // pointer.
        EXPECT_EQ(0, tavu_sftp_malloc(&u, user.size()));
        std::memcpy(u, user.data(), user.size());
        s->user = {static_cast<uint32_t>(user.size()), u};
        // Accepts whatever host key the server shows, so the login does not depend on a list of
        // known hosts.
        tavu_ssh_set_server_verify_cb(s, [](const uint8_t *, uint32_t, const char *, char *, void *) { return 0; },
                                      nullptr);
        return s;
    }
    std::string dir_, logFile_;
};

TEST_F(SecretsInLogs, PasswordLoginAndTransfers) {
    const std::string password = "pw-Quokka-7781-secret";
    const std::string remoteDir = std::filesystem::canonical(tavu_test::makeTempDir("tavu_secrets_remote_")).string();
    // The server is started once and serves both runs. An HMAC separate from the cipher gives the
    // session MAC keys for addSessionSecrets to collect.
    tavu_test::AsyncSshServer server(tavu_test::SshKeys::get().file("host_rsa"), "password", password,
                                     "diffie-hellman-group14-sha1", "aes128-cbc", "hmac-sha1", "none", remoteDir);
    ASSERT_TRUE(server.ok()) << server.log();
    expectNoSecretLogged([&](std::vector<Secret> *secrets) {
        const int fd = tavu_test::connectLoopback(server.port());
        ASSERT_GE(fd, 0);
        tavu_ssh_session_ctx *s = newSession(fd, "tester");
        ASSERT_NE(nullptr, s);
        uint8_t *pw = nullptr;
        ASSERT_EQ(0, tavu_sftp_malloc(&pw, password.size()));
        std::memcpy(pw, password.data(), password.size());
        s->password = {static_cast<uint32_t>(password.size()), pw};
        s->auth.ids[0] = TAVU_SSH_AUTH_PASSWORD;
        s->auth.count = 1;
        // Noted before the connect, so that the log of a failed login is searched for the password
        // too.
        secrets->push_back({"password", bytesOf(password)});
        // EXPECT rather than ASSERT: after a failed login the release and the close below must
        // still run, and only the transfers are skipped.
        EXPECT_EQ(0, tavu_ssh_session_connect(s)) << s->causes << server.log();
        addSessionSecrets(s, secrets);
        if (s->major == TAVU_SSH_STATE_CONNECTED) transfer(s, remoteDir);
        tavu_ssh_release_session_context(&s);
        ::close(fd);
    });
    std::error_code ec;
    std::filesystem::remove_all(remoteDir, ec);
}

TEST_F(SecretsInLogs, EncryptedKeyLoginAndTransfers) {
    tavu_test::RealServers &servers = tavu_test::RealServers::get();
    ASSERT_TRUE(servers.ok(tavu_test::ServerKind::Sshd)) << servers.log(tavu_test::ServerKind::Sshd);
    // The authorised client key, saved again under a passphrase.
    const std::string passphrase = "phrase-Wombat-4417-secret";
    const std::string key = dir_ + "/client_enc";
    tavu_test::SshKeys &k = tavu_test::SshKeys::get();
    // ssh-keygen -p rewrites the file in place, so it works on a copy and the shared client key
    // stays without a passphrase.
    ASSERT_EQ(0, tavu_test::runCommand("cp '" + k.file("client_rsa") + "' '" + key + "' && cp '" +
                                       k.file("client_rsa.pub") + "' '" + key +
                                       ".pub' && ssh-keygen -q -p -m PEM -P '' -N '" + passphrase + "' -f '" + key +
                                       "' >/dev/null"));
    // Read from the unencrypted original: a new passphrase changes how the key is stored, not its
    // numbers, so these are also the numbers of the encrypted copy.
    EVP_PKEY *ref = tavu_test::opensslKey(k.file("client_rsa"));
    ASSERT_NE(nullptr, ref);
    const std::vector<Secret> keySecrets = {{"passphrase", bytesOf(passphrase)},
                                            {"RSA d", numberBytes(ref, OSSL_PKEY_PARAM_RSA_D)},
                                            {"RSA p", numberBytes(ref, OSSL_PKEY_PARAM_RSA_FACTOR1)},
                                            {"RSA q", numberBytes(ref, OSSL_PKEY_PARAM_RSA_FACTOR2)},
                                            {"RSA dp", numberBytes(ref, OSSL_PKEY_PARAM_RSA_EXPONENT1)},
                                            {"RSA dq", numberBytes(ref, OSSL_PKEY_PARAM_RSA_EXPONENT2)},
                                            {"RSA qinv", numberBytes(ref, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)}};
    EVP_PKEY_free(ref);
    const std::string remoteDir = std::filesystem::canonical(tavu_test::makeTempDir("tavu_secrets_remote_")).string();
    expectNoSecretLogged([&](std::vector<Secret> *secrets) {
        *secrets = keySecrets;
        const int fd = tavu_test::connectLoopback(servers.port(tavu_test::ServerKind::Sshd));
        ASSERT_GE(fd, 0);
        tavu_ssh_session_ctx *s = newSession(fd, tavu_test::currentUser());
        ASSERT_NE(nullptr, s);
        // The length is passed by address, so it needs a variable of its own.
        uint32_t passLen = static_cast<uint32_t>(passphrase.size());
        EXPECT_EQ(0, tavu_ssh_set_key_pair(s, key.c_str(), (key + ".pub").c_str(),
                                           reinterpret_cast<const uint8_t *>(passphrase.data()), &passLen));
        EXPECT_EQ(0, tavu_ssh_session_connect(s)) << s->causes;
        addSessionSecrets(s, secrets);
        if (s->major == TAVU_SSH_STATE_CONNECTED) transfer(s, remoteDir);
        tavu_ssh_release_session_context(&s);
        ::close(fd);
    });
    std::error_code ec;
    std::filesystem::remove_all(remoteDir, ec);
}

} // namespace
