// Whole connections against real servers on 127.0.0.1: OpenSSH's sshd for
// every key exchange, host key, cipher and MAC with publickey
// authentication, and AsyncSSH for password and "none" authentication. The
// host-key check is watched from the outside: the key text the callback
// gets is ssh-keygen's, its fingerprint OpenSSL's.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>
#include <thread>
#include <chrono>

#include "crypto/common/sec_oid.h"
#include "ssh/ssh_server_session.h"
#include "ssh/ssh_servers.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_session_context_keys.h"
#include "support/test_free_watch.h"
#include "support/test_support.h"

using tavu_test::AsyncSshServer;
using tavu_test::Bytes;
using tavu_test::CountRekeys;
using tavu_test::only;
using tavu_test::ownedCopy;
using tavu_test::Session;
using tavu_test::Sshd;
using tavu_test::SshKeys;

namespace {

struct PasswordRecord {
    std::string password;
    int calls = 0;
};

int passwordFromTest(const uint8_t *, uint32_t, uint8_t *buf, uint32_t *len, void *data) {
    auto *r = static_cast<PasswordRecord *>(data);
    r->calls++;
    std::memcpy(buf, r->password.data(), r->password.size());
    *len = static_cast<uint32_t>(r->password.size());
    return 0;
}

// The blob of a one-line public-key file, Base64-decoded by OpenSSL.
Bytes pubKeyBlob(const std::string &pubFile) {
    std::string b64 = tavu_test::pubKeyBase64(pubFile);
    Bytes out(b64.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return {};
    size_t pad = 0;
    while (pad < b64.size() && b64[b64.size() - 1 - pad] == '=') pad++;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// The fingerprint the server-verify callback must see for a host key file,
// made by OpenSSL: SHA-1 of the DER RSAPublicKey for RSA; SHA-1 of the
// whole "ssh-dss" blob of ssh-keygen's .pub file (p, q, g and y) for DSA.
Bytes opensslFingerprint(const std::string &pemFile) {
    FILE *f = std::fopen(pemFile.c_str(), "r");
    if (f == nullptr) return {};
    EVP_PKEY *k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (k == nullptr) return {};
    Bytes out;
    if (EVP_PKEY_get_base_id(k) == EVP_PKEY_DSA) {
        out = tavu_test::opensslDigest("SHA1", pubKeyBlob(pemFile + ".pub"));
    } else {
        unsigned char *der = nullptr;
        int n = i2d_PublicKey(k, &der);
        if (n > 0) out = tavu_test::opensslDigest("SHA1", Bytes(der, der + n));
        OPENSSL_free(der);
    }
    EVP_PKEY_free(k);
    return out;
}

// A DSA key with the p, q and y of the key in `from` and a generator of its
// own: g' = y^t mod p and x' = t^-1 mod q, so that g'^x' = y and a server
// holding it signs for a key that differs from the first one only in g.
// Written as PEM (mode 0600, as sshd wants its host keys).
bool sharedYDsaKey(const std::string &from, const std::string &to) {
    FILE *f = std::fopen(from.c_str(), "r");
    if (f == nullptr) return false;
    EVP_PKEY *k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    BIGNUM *p = nullptr, *q = nullptr, *y = nullptr;
    bool ok = k != nullptr && EVP_PKEY_get_bn_param(k, "p", &p) == 1 && EVP_PKEY_get_bn_param(k, "q", &q) == 1 &&
              EVP_PKEY_get_bn_param(k, "pub", &y) == 1;
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *t = BN_new(), *g2 = BN_new(), *x2 = nullptr;
    EVP_PKEY *k2 = nullptr;
    if (ok) {
        do {
            ok = BN_rand_range(t, q) == 1;
        } while (ok && (BN_is_zero(t) || BN_is_one(t)));
        ok = ok && BN_mod_exp(g2, y, t, p, ctx) == 1 && (x2 = BN_mod_inverse(nullptr, t, q, ctx)) != nullptr;
    }
    if (ok) {
        OSSL_PARAM_BLD *b = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_BN(b, "p", p);
        OSSL_PARAM_BLD_push_BN(b, "q", q);
        OSSL_PARAM_BLD_push_BN(b, "g", g2);
        OSSL_PARAM_BLD_push_BN(b, "pub", y);
        OSSL_PARAM_BLD_push_BN(b, "priv", x2);
        OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(b);
        EVP_PKEY_CTX *pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        ok = params != nullptr && pc != nullptr && EVP_PKEY_fromdata_init(pc) == 1 &&
             EVP_PKEY_fromdata(pc, &k2, EVP_PKEY_KEYPAIR, params) == 1;
        EVP_PKEY_CTX_free(pc);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(b);
    }
    if (ok) {
        FILE *o = std::fopen(to.c_str(), "w");
        ok = o != nullptr && PEM_write_PrivateKey(o, k2, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (o != nullptr) std::fclose(o);
        ok = ok && ::chmod(to.c_str(), 0600) == 0;
    }
    BN_free(p), BN_free(q), BN_free(y), BN_free(t), BN_free(g2), BN_free(x2);
    BN_CTX_free(ctx);
    EVP_PKEY_free(k);
    EVP_PKEY_free(k2);
    return ok;
}

class SshdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SshKeys::get().ok()) FAIL() << "ssh-keygen is not available (scripts/test installs openssh-client)";
        if (::access("/usr/sbin/sshd", X_OK) != 0) FAIL() << "no /usr/sbin/sshd (scripts/test installs openssh-server)";
    }
};

struct KexCase {
    uint32_t kex;
    uint32_t hostkey;
    const char *hostFile;
};

// Every key exchange with every host key: the callback sees the host key of
// ssh-keygen's .pub file with OpenSSL's fingerprint, and the connection
// carries messages both ways afterwards.
TEST_F(SshdTest, EveryKeyExchangeWithEveryHostKey) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    const KexCase cases[] = {
        {TAVU_SSH_KEX_DH_GROUP1_SHA1, TAVU_SSH_HOSTKEY_RSA, "host_rsa"},
        {TAVU_SSH_KEX_DH_GROUP1_SHA1, TAVU_SSH_HOSTKEY_DSS, "host_dsa"},
        {TAVU_SSH_KEX_DH_GROUP14_SHA1, TAVU_SSH_HOSTKEY_RSA, "host_rsa"},
        {TAVU_SSH_KEX_DH_GROUP14_SHA1, TAVU_SSH_HOSTKEY_DSS, "host_dsa"},
        {TAVU_SSH_KEX_DH_GEX_SHA1, TAVU_SSH_HOSTKEY_RSA, "host_rsa"},
        {TAVU_SSH_KEX_DH_GEX_SHA1, TAVU_SSH_HOSTKEY_DSS, "host_dsa"},
    };
    for (const KexCase &c : cases) {
        SCOPED_TRACE(std::string(tavu_ssh_find_kex(c.kex)->name) + " " + c.hostFile);
        Session sess(server.port());
        ASSERT_NE(nullptr, sess.s);
        ASSERT_TRUE(sess.clientKey("client_rsa"));
        only(sess.s->kex, c.kex);
        only(sess.s->hostkey, c.hostkey);
        ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
        EXPECT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major);
        EXPECT_EQ(c.kex, sess.s->kex_row->id);
        EXPECT_EQ(1, sess.verify.calls);
        EXPECT_EQ(tavu_test::pubKeyBase64(SshKeys::get().file(std::string(c.hostFile) + ".pub")),
                  sess.verify.keyText);
        EXPECT_EQ(tavu_test::toHex(opensslFingerprint(SshKeys::get().file(c.hostFile))),
                  tavu_test::toHex(sess.verify.fingerprint));
        EXPECT_EQ(0, sess.roundTrip());
        EXPECT_EQ(0, tavu_ssh_session_disconnect(sess.s, 11, nullptr, 0, nullptr, 0));
    }
}

// Every cipher and every MAC, with the two directions on different ones.
TEST_F(SshdTest, EveryCipherAndMac) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    const uint32_t ciphers[] = {TAVU_SSH_CIPHER_AES128_CBC, TAVU_SSH_CIPHER_AES192_CBC, TAVU_SSH_CIPHER_AES256_CBC,
                                TAVU_SSH_CIPHER_3DES_CBC};
    const uint32_t macs[] = {TAVU_SSH_MAC_HMAC_SHA1, TAVU_SSH_MAC_HMAC_SHA1_96, TAVU_SSH_MAC_HMAC_MD5,
                             TAVU_SSH_MAC_HMAC_MD5_96};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            Session sess(server.port());
            ASSERT_NE(nullptr, sess.s);
            ASSERT_TRUE(sess.clientKey("client_rsa"));
            only(sess.s->kex, TAVU_SSH_KEX_DH_GROUP1_SHA1);
            only(sess.s->cipher_c2s, ciphers[i]);
            only(sess.s->cipher_s2c, ciphers[(i + j + 1) % 4]);
            only(sess.s->mac_c2s, macs[j]);
            only(sess.s->mac_s2c, macs[(j + i + 1) % 4]);
            SCOPED_TRACE(std::string(tavu_ssh_find_cipher(ciphers[i])->name) + "/" +
                         tavu_ssh_find_mac(macs[j])->name);
            ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
            EXPECT_EQ(ciphers[i], sess.s->write.cipher->id);
            EXPECT_EQ(ciphers[(i + j + 1) % 4], sess.s->read.cipher->id);
            EXPECT_EQ(macs[j], sess.s->write.mac->id);
            EXPECT_EQ(macs[(j + i + 1) % 4], sess.s->read.mac->id);
            EXPECT_EQ(0, sess.roundTrip());
        }
    }
}

TEST_F(SshdTest, DsaClientKeyAuthenticates) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_dsa"));
    ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
    EXPECT_EQ(0, sess.roundTrip());
}

// The connect turns Nagle's delay off on the session socket, so that a
// small packet sent behind another does not wait for the server's ACK.
TEST_F(SshdTest, SessionSocketSendsWithoutNagleDelay) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_rsa"));
    int v = -1;
    socklen_t len = sizeof v;
    ASSERT_EQ(0, ::getsockopt(sess.fd, IPPROTO_TCP, TCP_NODELAY, &v, &len));
    EXPECT_EQ(0, v);
    ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
    ASSERT_EQ(0, ::getsockopt(sess.fd, IPPROTO_TCP, TCP_NODELAY, &v, &len));
    EXPECT_EQ(1, v);
    EXPECT_EQ(0, sess.roundTrip());
}

// A key the server does not know: the query is refused and nothing else
// is left to try.
TEST_F(SshdTest, UnknownClientKeyFailsAuthentication) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("other_rsa"));
    EXPECT_EQ(-1, sess.connect());
    EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_CONN_USERAUTH));
    EXPECT_EQ(TAVU_SSH_STATE_IDLE, sess.s->major);
}

// A connect left pending half way (here in the key exchange) and called
// again on a new socket starts again from the identification exchange: it
// never goes on with the other socket's handshake.
TEST_F(SshdTest, ConnectOnANewSocketStartsAfresh) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    for (uint32_t stopIn : {TAVU_SSH_STATE_VERSION_EXCHANGE, TAVU_SSH_STATE_KEY_EXCHANGE, TAVU_SSH_STATE_USER_AUTH}) {
        SCOPED_TRACE(stopIn);
        Session sess(server.port());
        ASSERT_TRUE(sess.clientKey("client_rsa"));
        sess.s->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
        int rc = -1;
        for (int i = 0; i < 2000 && rc != 0 && sess.s->major < stopIn; i++) {
            rc = sess.connect();
            ASSERT_NE(TAVU_SSH_STATE_IDLE, sess.s->major) << sess.s->causes;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (rc == 0) continue; // the handshake never waited: nothing to leave half way
        ASSERT_GE(sess.s->major, stopIn);
        ASSERT_LT(sess.s->major, TAVU_SSH_STATE_CONNECTED);
        const int old = sess.fd;
        sess.fd = tavu_test::connectLoopback(server.port());
        ASSERT_GE(sess.fd, 0);
        sess.s->socket = sess.fd;
        sess.s->response_timeout = 20000;
        EXPECT_EQ(0, sess.connect()) << sess.s->causes << server.log();
        EXPECT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major);
        EXPECT_EQ(0, sess.roundTrip());
        ::close(old);
    }
}

// The configured key of the server is accepted without asking; another key
// goes to the callback, and without a callback the server is refused.
TEST_F(SshdTest, ConfiguredServerKey) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    struct Case {
        const char *known;
        bool callback;
        int answer;
        int result;
        int calls;
    } cases[] = {
        {"host_rsa.pub", false, 0, 0, 0},   // the right key: no question asked
        {"other_rsa.pub", false, 0, -1, 0}, // mismatch, nobody to ask: refused
        {"other_rsa.pub", true, 2, -1, 1},  // mismatch, the callback refuses
        {"other_rsa.pub", true, 0, 0, 1},   // mismatch, the callback accepts
        {"host_dsa.pub", false, 0, -1, 0},  // a key of another type never matches
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.known) + (c.callback ? " with callback" : ""));
        Session sess(server.port());
        ASSERT_TRUE(sess.clientKey("client_rsa"));
        only(sess.s->hostkey, TAVU_SSH_HOSTKEY_RSA);
        sess.s->server_key = tavu_load_pub_key(SshKeys::get().file(c.known).c_str());
        ASSERT_NE(nullptr, sess.s->server_key);
        if (!c.callback) sess.s->server_verify_cb = nullptr;
        sess.verify.answer = c.answer;
        EXPECT_EQ(c.result, sess.connect()) << sess.s->causes;
        EXPECT_EQ(c.calls, sess.verify.calls);
        if (c.result != 0) {
            EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_AUTH_SERVER_KEY_REJECTED));
            EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_CONN_KEX));
            EXPECT_EQ(TAVU_SSH_STATE_IDLE, sess.s->major);
        }
    }
}

// A server whose DSA key shares only y with the configured one (its own
// generator, for which it holds the private key) is not the configured
// server: the callback decides, and without one it is refused.
TEST_F(SshdTest, DsaKeySharingOnlyYIsAnotherKey) {
    const std::string other = SshKeys::get().file("host_dsa_shared_y");
    ASSERT_TRUE(sharedYDsaKey(SshKeys::get().file("host_dsa"), other));
    Sshd server({}, {other});
    ASSERT_TRUE(server.ok()) << server.log();
    for (bool callback : {false, true}) {
        SCOPED_TRACE(callback ? "with callback" : "without callback");
        Session sess(server.port());
        ASSERT_TRUE(sess.clientKey("client_rsa"));
        only(sess.s->hostkey, TAVU_SSH_HOSTKEY_DSS);
        sess.s->server_key = tavu_load_pub_key(SshKeys::get().file("host_dsa.pub").c_str());
        ASSERT_NE(nullptr, sess.s->server_key);
        if (!callback) sess.s->server_verify_cb = nullptr;
        EXPECT_EQ(callback ? 0 : -1, sess.connect()) << sess.s->causes << server.log();
        EXPECT_EQ(callback ? 1 : 0, sess.verify.calls);
        if (callback) {
            // The callback is shown the other key, and a fingerprint of its
            // own, not the configured key's.
            EXPECT_NE(tavu_test::pubKeyBase64(SshKeys::get().file("host_dsa.pub")), sess.verify.keyText);
            EXPECT_NE(tavu_test::toHex(opensslFingerprint(SshKeys::get().file("host_dsa"))),
                      tavu_test::toHex(sess.verify.fingerprint));
        } else {
            EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_AUTH_SERVER_KEY_REJECTED));
        }
    }
}

TEST_F(SshdTest, CallbackAnswersDecide) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    const std::string saved = SshKeys::get().file("saved_server_key.pub");
    struct Case {
        int answer;
        bool save;
        int result;
    } cases[] = {{0, false, 0}, {1, true, 0}, {2, false, -1}, {-1, false, -1}, {7, false, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        ::unlink(saved.c_str());
        Session sess(server.port());
        ASSERT_TRUE(sess.clientKey("client_rsa"));
        only(sess.s->hostkey, TAVU_SSH_HOSTKEY_RSA);
        sess.verify.answer = c.answer;
        if (c.save) sess.verify.saveAs = saved;
        EXPECT_EQ(c.result, sess.connect()) << sess.s->causes;
        EXPECT_EQ(1, sess.verify.calls);
        if (c.save) {
            // The saved file reads back as the server's key and matches it.
            SEC_PKEY_S *key = tavu_load_pub_key(saved.c_str());
            ASSERT_NE(nullptr, key);
            EXPECT_EQ(tavu_test::pubKeyBase64(SshKeys::get().file("host_rsa.pub")), tavu_test::pubKeyBase64(saved));
            CRYPT_PKEY_free(key);
        }
        if (c.result != 0) {
            EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_AUTH_SERVER_KEY_REJECTED));
        }
    }
}

// A rekey on a connected session leaves both directions working; the host
// key accepted first is pinned, so the callback is not asked again (its
// answer no longer matters).
TEST_F(SshdTest, RekeyKeepsThePinnedHostKey) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    CountRekeys count;
    for (uint32_t kex : {TAVU_SSH_KEX_DH_GROUP14_SHA1, TAVU_SSH_KEX_DH_GEX_SHA1}) {
        tavu_test::g_rekeys = 0;
        Session sess(server.port());
        ASSERT_TRUE(sess.clientKey("client_rsa"));
        only(sess.s->kex, kex);
        ASSERT_EQ(0, sess.connect()) << sess.s->causes;
        ASSERT_EQ(1, sess.verify.calls);
        Bytes firstId(sess.s->session_id.data, sess.s->session_id.data + sess.s->session_id.len);
        Bytes firstH(sess.s->h.data, sess.s->h.data + sess.s->h.len);
        sess.verify.answer = 2;
        sess.s->rekey_requested = 1;
        EXPECT_EQ(0, sess.roundTrip()) << server.log();
        EXPECT_EQ(1, tavu_test::rekeys());
        EXPECT_EQ(1, sess.verify.calls);
        EXPECT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major);
        EXPECT_EQ(tavu_test::toHex(firstId),
                  tavu_test::toHex(Bytes(sess.s->session_id.data, sess.s->session_id.data + sess.s->session_id.len)));
        EXPECT_NE(tavu_test::toHex(firstH), tavu_test::toHex(Bytes(sess.s->h.data, sess.s->h.data + sess.s->h.len)));
        EXPECT_EQ(0, sess.roundTrip());
    }
}

// The pin itself: the first check asks, every later one compares the key
// whole with the one accepted first and asks nobody; a reset forgets it.
TEST_F(SshdTest, HostKeyPinComparesTheWholeKey) {
    const std::string sharedY = SshKeys::get().file("host_dsa_pin_y");
    ASSERT_TRUE(sharedYDsaKey(SshKeys::get().file("host_dsa"), sharedY));
    ASSERT_EQ(0, tavu_test::runCommand("ssh-keygen -y -f '" + sharedY + "' | sed 's/$/ test/' > '" + sharedY + ".pub'"));
    auto load = [](const std::string &f) { return tavu_load_pub_key(SshKeys::get().file(f).c_str()); };
    Session sess(-1);
    ASSERT_NE(nullptr, sess.s);
    struct Case {
        std::string file;
        int result;
        int calls;
    } cases[] = {
        {"host_dsa.pub", 0, 1},      // first: the callback accepts, the key is pinned
        {"host_dsa.pub", 0, 1},      // the same key: accepted without asking
        {"host_rsa.pub", -1, 1},     // another key: refused without asking
        {"host_dsa_pin_y.pub", -1, 1}, // the same y, another g: refused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        sess.s->server_host_key = load(c.file);
        ASSERT_NE(nullptr, sess.s->server_host_key);
        EXPECT_EQ(c.result, tavu_ssh_verify_server_key(sess.s));
        EXPECT_EQ(c.calls, sess.verify.calls);
        CRYPT_PKEY_free(sess.s->server_host_key);
        sess.s->server_host_key = nullptr;
    }
    tavu_ssh_session_reset(sess.s);
    EXPECT_EQ(nullptr, sess.s->host_key_pin.data);
    sess.s->server_host_key = load("host_rsa.pub");
    EXPECT_EQ(0, tavu_ssh_verify_server_key(sess.s));
    EXPECT_EQ(2, sess.verify.calls);
    CRYPT_PKEY_free(sess.s->server_host_key);
    sess.s->server_host_key = nullptr;
}

// The session keys RFC 4253 section 7.2 derives from K, H and the session
// id, made with OpenSSL's SHA-1: IV c2s, IV s2c, key c2s, key s2c, MAC key
// c2s, MAC key s2c, for aes256-cbc and hmac-sha1.
std::vector<Bytes> derivedKeys(const tavu_ssh_session_ctx *s) {
    Bytes k(s->k.data, s->k.data + s->k.len);
    while (!k.empty() && k[0] == 0) k.erase(k.begin());
    if (!k.empty() && k[0] & 0x80) k.insert(k.begin(), 0);
    Bytes kMpint = {uint8_t(k.size() >> 24), uint8_t(k.size() >> 16), uint8_t(k.size() >> 8), uint8_t(k.size())};
    kMpint.insert(kMpint.end(), k.begin(), k.end());
    const Bytes h(s->h.data, s->h.data + s->h.len);
    const Bytes sid(s->session_id.data, s->session_id.data + s->session_id.len);
    const size_t need[6] = {16, 16, 32, 32, 20, 20};
    std::vector<Bytes> out;
    for (int i = 0; i < 6; i++) {
        Bytes in = kMpint;
        in.insert(in.end(), h.begin(), h.end());
        in.push_back(static_cast<uint8_t>('A' + i));
        in.insert(in.end(), sid.begin(), sid.end());
        Bytes key = tavu_test::opensslDigest("SHA1", in);
        while (key.size() < need[i]) {
            Bytes more = kMpint;
            more.insert(more.end(), h.begin(), h.end());
            more.insert(more.end(), key.begin(), key.end());
            Bytes d = tavu_test::opensslDigest("SHA1", more);
            key.insert(key.end(), d.begin(), d.end());
        }
        key.resize(need[i]);
        out.push_back(key);
    }
    return out;
}

// Which of the secrets a freed block still held (their indexes), as bytes
// or as 32-bit words in the machine's order (key schedules keep words).
std::vector<int> secretsInFreedBlocks(const std::vector<Bytes> &secrets) {
    std::vector<int> found;
    for (size_t i = 0; i < secrets.size(); i++) {
        Bytes swapped = secrets[i];
        for (size_t w = 0; w + 4 <= swapped.size(); w += 4) std::reverse(swapped.begin() + w, swapped.begin() + w + 4);
        for (const Bytes &b : tavu_test::freedBlocks)
            if (std::search(b.begin(), b.end(), secrets[i].begin(), secrets[i].end()) != b.end() ||
                std::search(b.begin(), b.end(), swapped.begin(), swapped.end()) != b.end()) {
                found.push_back(static_cast<int>(i));
                break;
            }
    }
    return found;
}

// The session keys and IVs are wiped when a rekey replaces them and when the
// session is freed; so are K and H.
TEST_F(SshdTest, SessionKeysAreWipedWhenReplacedAndFreed) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_rsa"));
    for (tavu_ssh_algo_list *l : {&sess.s->cipher_c2s, &sess.s->cipher_s2c}) only(*l, TAVU_SSH_CIPHER_AES256_CBC);
    for (tavu_ssh_algo_list *l : {&sess.s->mac_c2s, &sess.s->mac_s2c}) only(*l, TAVU_SSH_MAC_HMAC_SHA1);
    ASSERT_EQ(0, sess.connect()) << sess.s->causes;
    auto secrets = [&] {
        std::vector<Bytes> all = derivedKeys(sess.s);
        all.emplace_back(sess.s->k.data, sess.s->k.data + sess.s->k.len);
        all.emplace_back(sess.s->h.data, sess.s->h.data + sess.s->h.len);
        return all;
    };
    std::vector<Bytes> first = secrets();
    ASSERT_EQ(0, sess.roundTrip()); // the derived keys are right: the server understood
    tavu_test::freedBlocks.clear();
    tavu_test::freeWatch = true;
    sess.s->rekey_requested = 1;
    EXPECT_EQ(0, sess.roundTrip());
    tavu_test::freeWatch = false;
    EXPECT_EQ(std::vector<int>{}, secretsInFreedBlocks(first)) << "replaced at the rekey";
    std::vector<Bytes> second = secrets();
    tavu_test::freedBlocks.clear();
    tavu_test::freeWatch = true;
    tavu_ssh_release_session_context(&sess.s);
    tavu_test::freeWatch = false;
    EXPECT_EQ(std::vector<int>{}, secretsInFreedBlocks(second)) << "at session free";
    tavu_test::freedBlocks.clear();
}

// sshd starts the rekey itself after a few kilobytes: its KEXINIT arrives
// while the client waits for a reply and the stored message is used.
TEST_F(SshdTest, ServerStartedRekey) {
    Sshd server({"RekeyLimit=2K"});
    ASSERT_TRUE(server.ok()) << server.log();
    CountRekeys count;
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_rsa"));
    ASSERT_EQ(0, sess.connect()) << sess.s->causes;
    ASSERT_EQ(1, sess.verify.calls);
    for (int i = 0; i < 200 && tavu_test::rekeys() < 2; i++) ASSERT_EQ(0, sess.roundTrip()) << i << server.log();
    EXPECT_GE(tavu_test::rekeys(), 2);
    EXPECT_EQ(1, sess.verify.calls);
    EXPECT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major);
    EXPECT_EQ(0u, sess.s->server_kexinit_received);
    EXPECT_EQ(0, sess.roundTrip());
}

class AsyncSshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SshKeys::get().ok()) FAIL() << "ssh-keygen is not available (scripts/test installs openssh-client)";
        if (tavu_test::runCommand("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") != 0)
            FAIL() << "AsyncSSH is not installed (scripts/test installs python3-asyncssh)";
    }
};

const char kPassword[] = "test-pass-Q7";

TEST_F(AsyncSshTest, PasswordFromTheSessionOrTheCallback) {
    AsyncSshServer server(SshKeys::get().file("host_rsa"), "password", kPassword);
    ASSERT_TRUE(server.ok()) << server.log();
    for (bool viaCallback : {false, true}) {
        Session sess(server.port(), "tester");
        PasswordRecord rec{kPassword, 0};
        if (viaCallback)
            tavu_ssh_set_password_cb(sess.s, passwordFromTest, &rec);
        else
            sess.s->password = {sizeof kPassword - 1, ownedCopy(kPassword)};
        ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
        EXPECT_EQ(viaCallback ? 1 : 0, rec.calls);
        EXPECT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major);
    }
}

TEST_F(AsyncSshTest, WrongPasswordFailsCleanly) {
    AsyncSshServer server(SshKeys::get().file("host_rsa"), "password", kPassword);
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port(), "tester");
    sess.s->password = {5, ownedCopy("wrong")};
    EXPECT_EQ(-1, sess.connect());
    EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_AUTH_PASSWORD_REPLY));
    EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_CONN_USERAUTH));
    EXPECT_EQ(TAVU_SSH_STATE_IDLE, sess.s->major);
    EXPECT_EQ(nullptr, sess.s->k.data);
    EXPECT_EQ(nullptr, sess.s->session_id.data);
}

TEST_F(AsyncSshTest, NoPasswordAndNoCallbackFailsWith5009) {
    AsyncSshServer server(SshKeys::get().file("host_rsa"), "password", kPassword);
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port(), "tester");
    EXPECT_EQ(-1, sess.connect());
    EXPECT_TRUE(sess.ringHas(TAVU_SSH_ERR_AUTH_NO_PASSWORD));
}

TEST_F(AsyncSshTest, NoneAuthenticationNeedsNoCredentials) {
    AsyncSshServer server(SshKeys::get().file("host_dsa"), "none", "");
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port(), "anyone");
    ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
    EXPECT_EQ(TAVU_SSH_HOSTKEY_DSS, sess.s->hostkey_row->id);
}

// AsyncSSH with compression: zlib from the first NEWKEYS on, both ways.
TEST_F(AsyncSshTest, ZlibCompression) {
    AsyncSshServer server(SshKeys::get().file("host_rsa"), "none", "", "diffie-hellman-group14-sha1",
                          "aes256-cbc", "hmac-sha1", "zlib");
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port(), "anyone");
    only(sess.s->comp_c2s, TAVU_SSH_COMP_ZLIB);
    only(sess.s->comp_s2c, TAVU_SSH_COMP_ZLIB);
    ASSERT_EQ(0, sess.connect()) << sess.s->causes << server.log();
    EXPECT_EQ(TAVU_SSH_COMP_ZLIB, sess.s->write.comp->id);
    EXPECT_EQ(TAVU_SSH_COMP_ZLIB, sess.s->read.comp->id);
    EXPECT_EQ(0, sess.channelRoundTrip(1)) << server.log();
    // A rekey starts new compressed streams on both sides.
    sess.s->rekey_requested = 1;
    EXPECT_EQ(0, sess.channelRoundTrip(2)) << server.log();
    EXPECT_EQ(1, sess.verify.calls); // the pinned key, not asked again
    EXPECT_EQ(0, sess.channelRoundTrip(3)) << server.log();
}

} // namespace
