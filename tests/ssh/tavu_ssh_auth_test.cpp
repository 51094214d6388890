// User authentication against a scripted server on a socket pair: the
// server's replies are queued first, the client's requests read and checked
// afterwards (publickey signatures with OpenSSL).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_packet_peer_openssl.h"
#include "ssh/tavu_ssh_auth.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_session_context_keys.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::PeerAlgo;

// Encodes most significant byte first, as SSH puts integers on the wire: 7 becomes 00 00 00 07.
Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// Builds an SSH string, a four-byte length followed by the raw bytes with no terminator, so "abc"
// takes 7 bytes.
Bytes str(const std::string &t) {
    Bytes out = u32(static_cast<uint32_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
    return out;
}
// Builds SSH's authentication failure message: type 51, the comma-separated methods that may
// continue, then a zero byte for "no partial success". For "password" that is 1 + 4 + 8 + 1 = 14
// bytes.
Bytes failure(const std::string &methods) {
    Bytes m = {51};
    Bytes l = str(methods);
    m.insert(m.end(), l.begin(), l.end());
    m.push_back(0);
    return m;
}

// Reads the string at *pos of a message.
std::string takeString(const Bytes &m, size_t *pos) {
    // On a truncated message *pos stays where it is, so the caller gets the visible marker "<cut>"
    // instead of a read past the end.
    if (*pos + 4 > m.size()) return "<cut>";
    uint32_t n = uint32_t(m[*pos]) << 24 | uint32_t(m[*pos + 1]) << 16 | uint32_t(m[*pos + 2]) << 8 | m[*pos + 3];
    if (*pos + 4 + n > m.size()) return "<cut>";
    std::string s(m.begin() + static_cast<long>(*pos) + 4, m.begin() + static_cast<long>(*pos + 4 + n));
    *pos += 4 + n;
    return s;
}

// What a, b and c hold depends on the method. For publickey they are algorithm, key blob and
// signature; for password, a is the password and b the new one in a change request. A flag of -1
// means that the message ended right after the method name.
struct Request {
    std::string user, service, method;
    int flag = -1;
    std::string a, b, c;
    size_t signedEnd = 0; // offset just behind the key blob
    Bytes raw;
};

// Each optional field is read only while bytes remain, so one parser serves the none, password and
// publickey layouts. A message that is empty or not type 50 keeps its raw bytes but has empty
// fields, which then fail the tests' comparisons.
Request parse(const Bytes &m) {
    Request r;
    r.raw = m;
    if (m.empty() || m[0] != 50) return r;
    size_t pos = 1;
    r.user = takeString(m, &pos);
    r.service = takeString(m, &pos);
    r.method = takeString(m, &pos);
    if (pos < m.size()) r.flag = m[pos++];
    if (pos < m.size()) r.a = takeString(m, &pos);
    if (pos < m.size()) r.b = takeString(m, &pos);
    // Taken before c is read, because a publickey signature covers the request up to this point
    // and not the signature itself.
    r.signedEnd = pos;
    if (pos < m.size()) r.c = takeString(m, &pos);
    return r;
}

// Client and scripted peer share one thread. Replies wait in the socket buffer until
// tavu_ssh_userauth_run reads them, and the client's requests wait there until requests() collects
// them. The replies must therefore be queued before the run, in the order in which the client will
// ask.
class AuthTest : public testing::Test {
  protected:
    void SetUp() override {
        RNGinitOnce();
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->socket = fds_[0];
        s_->response_timeout = 3000;
        // The session starts directly at user authentication with no key exchange before it, so
        // the user name and session id that the requests depend on are filled in by hand below.
        s_->major = TAVU_SSH_STATE_USER_AUTH;
        s_->minor = TAVU_SSH_AUTH_CHECK_USER;
        s_->rekey_interval = s_->rekey_size = 0;
        s_->hostkey_row = &tavu_ssh_hostkey_rsa;
        setBytes(&s_->user, "alice");
        setBytes(&s_->session_id, std::string(20, '\x5a'));
        s_->auth.ids[0] = TAVU_SSH_AUTH_PUBLICKEY;
        s_->auth.ids[1] = TAVU_SSH_AUTH_PASSWORD;
        s_->auth.count = 2;
        peer_ = std::make_unique<tavu_test::PacketPeer>(fds_[1], PeerAlgo(), PeerAlgo());
        tavu_ssh_error_clear();
    }
    void TearDown() override {
        // The peer and the session go before the descriptors they were given are closed.
        peer_.reset();
        tavu_ssh_free_session_context(&s_);
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // Allocates a new buffer without releasing an earlier one, so it is meant for a field that is
    // still unset. No terminator is stored; len alone gives the size.
    static void setBytes(tavu_ssh_bytes *b, const std::string &t) {
        ASSERT_EQ(0, tavu_sftp_malloc(&b->data, t.size()));
        std::memcpy(b->data, t.data(), t.size());
        b->len = static_cast<uint32_t>(t.size());
    }
    void useKey(const std::string &name) {
        uint32_t len = 0;
        std::string key = tavu_test::KeyDir::get().sshKey(name);
        // Keys are installed on an idle session.
        s_->major = TAVU_SSH_STATE_IDLE;
        ASSERT_EQ(0, tavu_ssh_set_key_pair(s_, key.c_str(), (key + ".pub").c_str(),
                                           reinterpret_cast<const uint8_t *>(""), &len));
        // Back to the state set in SetUp, from which the authentication run starts.
        s_->major = TAVU_SSH_STATE_USER_AUTH;
    }
    // The requests the client wrote.
    std::vector<Request> requests(size_t n) {
        std::vector<Request> out;
        for (size_t i = 0; i < n; i++) {
            tavu_test::PeerPacket p = peer_->read();
            if (!p.ok) break;
            out.push_back(parse(p.payload));
        }
        return out;
    }
    // The array starts zeroed, so look only for nonzero words: a zero could match a slot that
    // holds no error.
    bool ringHas(uint32_t word) {
        uint32_t all[TAVU_SSH_ERR_RING_SIZE] = {};
        tavu_ssh_error_get_all(all);
        for (uint32_t w : all)
            if (w == word) return true;
        return false;
    }

    int fds_[2] = {-1, -1};
    tavu_ssh_session_ctx *s_ = nullptr;
    std::unique_ptr<tavu_test::PacketPeer> peer_;
};

TEST_F(AuthTest, NoneAcceptedNeedsNothingElse) {
    peer_->send({52});
    ASSERT_EQ(0, tavu_ssh_userauth_run(s_));
    std::vector<Request> r = requests(1);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("alice", r[0].user);
    EXPECT_EQ("ssh-connection", r[0].service);
    EXPECT_EQ("none", r[0].method);
    // A none request ends after the method name, so no flag byte was parsed.
    EXPECT_EQ(-1, r[0].flag);
}

// The server lists publickey, password and keyboard-interactive; the key is
// refused at its query, the password then succeeds.
TEST_F(AuthTest, PublickeyFirstThenPassword) {
    useKey("rsa");
    setBytes(&s_->password, "pw-1");
    // The first reply answers the none request and tells the client which methods it may try.
    peer_->send(failure("publickey,password,keyboard-interactive"));
    peer_->send(failure("password"));
    peer_->send({52});
    ASSERT_EQ(0, tavu_ssh_userauth_run(s_));
    std::vector<Request> r = requests(3);
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ("none", r[0].method);
    EXPECT_EQ("publickey", r[1].method);
    // Flag 0 marks a query that asks whether the key would be acceptable and carries no signature.
    EXPECT_EQ(0, r[1].flag);
    EXPECT_EQ("ssh-rsa", r[1].a);
    std::string pub = tavu_test::readText(tavu_test::KeyDir::get().sshKey("rsa") + ".pub");
    // "ssh-rsa " is 8 characters long, so the base64 text starts at index 8 and runs to the space
    // before the key's comment.
    std::string b64 = pub.substr(8, pub.find(' ', 8) - 8);
    Bytes blob = tavu_test::base64Decode(b64);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), r[1].b);
    EXPECT_EQ("password", r[2].method);
    EXPECT_EQ(0, r[2].flag);
    EXPECT_EQ("pw-1", r[2].a);
    // No copy of the password is left in the request buffer.
    const std::string buf(reinterpret_cast<const char *>(s_->wt_data.data), s_->wt_data.capacity);
    // The search covers the whole capacity, not just the current length, since stale bytes could
    // remain behind the last message.
    EXPECT_EQ(std::string::npos, buf.find("pw-1"));
}

// PK_OK, then the signed request: its signature covers the session id as a
// string and the request from byte 50 through the key blob.
TEST_F(AuthTest, SignedPublickeyRequest) {
    for (const char *key : {"rsa", "dsa"}) {
        SCOPED_TRACE(key);
        // Each key type gets a fresh session and socket pair. The first pass discards the unused
        // one from the framework's own SetUp, and the framework's TearDown releases the last.
        TearDown();
        SetUp();
        useKey(key);
        peer_->send(failure("publickey"));
        peer_->send({60});
        peer_->send({52});
        ASSERT_EQ(0, tavu_ssh_userauth_run(s_));
        std::vector<Request> r = requests(3);
        ASSERT_EQ(3u, r.size());
        const Request &sr = r[2];
        EXPECT_EQ(1, sr.flag);
        EXPECT_EQ(std::string(key) == "rsa" ? "ssh-rsa" : "ssh-dss", sr.a);
        // Rebuilds the signed data: 00 00 00 14, the 20 session id bytes from SetUp, then the raw
        // request up to signedEnd.
        Bytes data = str(std::string(20, '\x5a'));
        data.insert(data.end(), sr.raw.begin(), sr.raw.begin() + static_cast<long>(sr.signedEnd));
        // The signature field is itself two nested strings, the algorithm name and then the
        // signature bytes.
        Bytes sigBlob(sr.c.begin(), sr.c.end());
        size_t pos = 0;
        EXPECT_EQ(sr.a, takeString(sigBlob, &pos));
        std::string sig = takeString(sigBlob, &pos);
        EVP_PKEY *k = tavu_test::opensslKey(tavu_test::KeyDir::get().sshKey(key));
        ASSERT_NE(nullptr, k);
        Bytes sigBytes(sig.begin(), sig.end());
        if (std::string(key) == "dsa") {
            // SSH's DSA signature is r || s in 20 bytes each: DER for OpenSSL.
            ASSERT_EQ(40u, sigBytes.size());
            BIGNUM *rr = BN_bin2bn(sigBytes.data(), 20, nullptr);
            BIGNUM *ss = BN_bin2bn(sigBytes.data() + 20, 20, nullptr);
            DSA_SIG *ds = DSA_SIG_new();
            // Ownership of both numbers passes to ds here, so DSA_SIG_free releases them too and
            // they must not be freed separately.
            DSA_SIG_set0(ds, rr, ss);
            unsigned char *der = nullptr;
            // With der null, OpenSSL allocates the output buffer, which the test must release
            // after copying it.
            int n = i2d_DSA_SIG(ds, &der);
            sigBytes.assign(der, der + n);
            OPENSSL_free(der);
            DSA_SIG_free(ds);
        }
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Both ssh-rsa and ssh-dss sign over SHA-1, so one digest serves both keys.
        EXPECT_EQ(1, EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, k));
        EXPECT_EQ(1, EVP_DigestVerify(ctx, sigBytes.data(), sigBytes.size(), data.data(), data.size()));
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(k);
    }
}

// The client has publickey and password enabled while the server offers neither. A password is
// set, so the error comes from the lack of a common method and not from a missing credential.
TEST_F(AuthTest, OnlyUnknownMethodsFailWith5017) {
    setBytes(&s_->password, "pw");
    peer_->send(failure("keyboard-interactive"));
    EXPECT_EQ(-1, tavu_ssh_userauth_run(s_));
    EXPECT_TRUE(ringHas(tavu_ssh_error_word(168, TAVU_SSH_ERR_AUTH_TYPES_MISMATCH)));
}

TEST_F(AuthTest, PasswordChangeRequestWithoutCallbackFailsWith5012) {
    setBytes(&s_->password, "old");
    peer_->send(failure("password"));
    // The meaning of type 60 depends on the method in progress: after a publickey query it accepts
    // the key, after a password request it demands a new password.
    peer_->send({60});
    EXPECT_EQ(-1, tavu_ssh_userauth_run(s_));
    EXPECT_TRUE(ringHas(tavu_ssh_error_word(167, TAVU_SSH_ERR_AUTH_CHANGE_PASSWORD)));
}

// Stands in for the user's input: writes 6 bytes without a terminator, reports the size through
// len and returns 0 for success. The buffer must hold at least 6 bytes.
int newPassword(uint8_t *buf, uint32_t *len, void *) {
    std::memcpy(buf, "new-pw", 6);
    *len = 6;
    return 0;
}

TEST_F(AuthTest, PasswordChangeSendsOldAndNew) {
    setBytes(&s_->password, "old");
    s_->password_change_cb = newPassword;
    peer_->send(failure("password"));
    peer_->send({60});
    peer_->send({52});
    ASSERT_EQ(0, tavu_ssh_userauth_run(s_));
    std::vector<Request> r = requests(3);
    ASSERT_EQ(3u, r.size());
    // Requests 0 and 1 are the none request and the plain password attempt; the third sets the
    // flag to 1 and carries both passwords.
    EXPECT_EQ(1, r[2].flag);
    EXPECT_EQ("old", r[2].a);
    EXPECT_EQ("new-pw", r[2].b);
    // After the accepted change the session itself holds the new password in place of the old.
    EXPECT_EQ("new-pw", std::string(reinterpret_cast<const char *>(s_->password.data), s_->password.len));
}

TEST_F(AuthTest, NoPasswordAndNoCallbackFailsWith5009) {
    // Leaves password as the client's only method, so no key attempt can come into play; with
    // neither a password nor a callback set, the run has nothing to send.
    s_->auth.ids[0] = TAVU_SSH_AUTH_PASSWORD;
    s_->auth.count = 1;
    peer_->send(failure("password"));
    EXPECT_EQ(-1, tavu_ssh_userauth_run(s_));
    EXPECT_TRUE(ringHas(tavu_ssh_error_word(167, TAVU_SSH_ERR_AUTH_NO_PASSWORD)));
}

} // namespace
