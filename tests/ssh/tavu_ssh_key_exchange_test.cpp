// Key-exchange pieces checked on their own: negotiation against server
// KEXINIT payloads, key derivation and the exchange hash against SHA-1 and
// RSA signatures computed by OpenSSL, the fixed groups against OpenSSL's
// copies of the RFC primes, and the range check of the server's value.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_oracle.h"
#include "ssh/ssh_packet_peer_openssl.h"
#include "ssh/tavu_ssh_dh_group1.h"
#include "ssh/tavu_ssh_dh_groupx.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::toHex;

// RFC 4251 encodings, written here so that the library's are not the
// reference.
Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes str(const Bytes &b) {
    Bytes out = u32(static_cast<uint32_t>(b.size()));
    out.insert(out.end(), b.begin(), b.end());
    return out;
}
Bytes str(const std::string &t) { return str(Bytes(t.begin(), t.end())); }
Bytes mpint(Bytes b) {
    size_t i = 0;
    while (i < b.size() && b[i] == 0) i++;
    b.erase(b.begin(), b.begin() + static_cast<long>(i));
    if (!b.empty() && (b[0] & 0x80) != 0) b.insert(b.begin(), 0);
    return str(b);
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes kexinit(const std::vector<std::string> &lists) {
    Bytes p = {20};
    p.insert(p.end(), 16, 0xAB);
    for (const std::string &l : lists) p = cat({p, str(l)});
    p = cat({p, str(""), str(""), Bytes{0}, u32(0)});
    return p;
}

const std::vector<std::string> kServerDefault = {
    "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1", "ssh-rsa,ssh-dss", "aes128-cbc,3des-cbc",
    "aes256-cbc,aes128-cbc", "hmac-md5,hmac-sha1", "hmac-sha1-96", "none,zlib", "zlib,none"};

class KexTest : public testing::Test {
  protected:
    void SetUp() override {
        RNGinitOnce();
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        tavu_ssh_error_clear();
    }
    void TearDown() override { tavu_ssh_free_session_context(&s_); }
    tavu_ssh_session_ctx *s_ = nullptr;
};

TEST_F(KexTest, NegotiationFollowsTheClientsOrder) {
    s_->kex.ids[0] = TAVU_SSH_KEX_DH_GROUP1_SHA1;
    s_->kex.ids[1] = TAVU_SSH_KEX_DH_GROUP14_SHA1;
    s_->kex.count = 2;
    Bytes p = kexinit(kServerDefault);
    ASSERT_EQ(0, tavu_ssh_kex_negotiate(p.data(), static_cast<uint32_t>(p.size()), s_));
    EXPECT_EQ(TAVU_SSH_KEX_DH_GROUP1_SHA1, s_->kex_row->id);
    EXPECT_EQ(TAVU_SSH_HOSTKEY_RSA, s_->hostkey_row->id);
    // The default client lists: aes256-cbc before aes128-cbc, hmac-sha1-96
    // before hmac-sha1, "none" before zlib.
    EXPECT_STREQ("aes128-cbc", s_->write.pending_cipher->name);
    EXPECT_STREQ("aes256-cbc", s_->read.pending_cipher->name);
    EXPECT_STREQ("hmac-sha1", s_->write.pending_mac->name);
    EXPECT_STREQ("hmac-sha1-96", s_->read.pending_mac->name);
    EXPECT_STREQ("none", s_->write.pending_comp->name);
    EXPECT_STREQ("none", s_->read.pending_comp->name);
}

TEST_F(KexTest, NegotiationFailuresGiveTheirCodes) {
    const struct {
        int index;
        std::string list;
        uint32_t code;
    } cases[] = {
        {0, "curve25519-sha256,ecdh-sha2-nistp256", TAVU_SSH_ERR_KEX_NO_ALGO},
        {1, "", TAVU_SSH_ERR_KEX_NO_HOSTKEY},
        {1, "ssh-ed25519", TAVU_SSH_ERR_KEX_NO_HOSTKEY},
        {2, "aes128-ctr,chacha20-poly1305@openssh.com", TAVU_SSH_ERR_KEX_NO_CIPHER_C2S},
        {3, "aes256-gcm@openssh.com", TAVU_SSH_ERR_KEX_NO_CIPHER_S2C},
        {4, "hmac-sha2-256", TAVU_SSH_ERR_KEX_NO_MAC_C2S},
        {5, "umac-64@openssh.com", TAVU_SSH_ERR_KEX_NO_MAC_S2C},
        {6, "zlib@openssh.com", TAVU_SSH_ERR_KEX_NO_COMP_C2S},
        {7, "zlib@openssh.com", TAVU_SSH_ERR_KEX_NO_COMP_S2C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::string> lists = kServerDefault;
        lists[c.index] = c.list;
        Bytes p = kexinit(lists);
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, tavu_ssh_kex_negotiate(p.data(), static_cast<uint32_t>(p.size()), s_));
        EXPECT_EQ(tavu_ssh_error_word(12, c.code), tavu_ssh_error_pop());
    }
    // A payload cut inside a name-list.
    Bytes p = kexinit(kServerDefault);
    for (uint32_t cut : {1u, 17u, 20u, 60u}) {
        EXPECT_EQ(-1, tavu_ssh_kex_negotiate(p.data(), cut, s_)) << cut;
    }
}

TEST_F(KexTest, KeyDerivationMatchesSha1Chains) {
    const Bytes kMpint = mpint(tavu_test::hex("00 00 81 22 33 44 55 66 77 88 99 aa bb cc dd ee ff"));
    const Bytes h = tavu_test::hex("0102030405060708090a0b0c0d0e0f1011121314");
    const Bytes sid = tavu_test::hex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4");
    s_->h = {20, nullptr};
    s_->session_id = {20, nullptr};
    ASSERT_EQ(0, tavu_sftp_malloc(&s_->h.data, 20));
    ASSERT_EQ(0, tavu_sftp_malloc(&s_->session_id.data, 20));
    std::memcpy(s_->h.data, h.data(), 20);
    std::memcpy(s_->session_id.data, sid.data(), 20);
    for (uint32_t needed : {8u, 16u, 20u, 24u, 32u, 41u}) {
        for (char letter : {'A', 'C', 'F'}) {
            Bytes x = tavu_test::opensslDigest("SHA1", cat({kMpint, h, Bytes{uint8_t(letter)}, sid}));
            while (x.size() < needed) {
                Bytes next = tavu_test::opensslDigest("SHA1", cat({kMpint, h, x}));
                x.insert(x.end(), next.begin(), next.end());
            }
            x.resize(needed);
            Bytes out(needed);
            ASSERT_EQ(0, tavu_generate_key(letter, s_, kMpint.data(), static_cast<uint32_t>(kMpint.size()), needed,
                                           out.data()));
            EXPECT_EQ(toHex(x), toHex(out)) << letter << " " << needed;
        }
    }
}

// K, H and the session id of a finished exchange, with aes128-cbc and
// hmac-sha1 pending in both directions; derived() makes the keys from them
// with OpenSSL's SHA-1 (RFC 4253 section 7.2).
struct Aes128Sha1Keys {
    const Bytes k = tavu_test::hex("7f112233445566778899aabbccddeeff0011223344556677");
    const Bytes h = tavu_test::hex("0102030405060708090a0b0c0d0e0f1011121314");
    const Bytes sid = tavu_test::hex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4");

    void install(tavu_ssh_session_ctx *s) const {
        auto own = [](tavu_ssh_bytes *b, const Bytes &v) {
            ASSERT_EQ(0, tavu_sftp_malloc(&b->data, v.size()));
            std::memcpy(b->data, v.data(), v.size());
            b->len = static_cast<uint32_t>(v.size());
        };
        own(&s->k, k);
        own(&s->h, h);
        own(&s->session_id, sid);
        for (tavu_ssh_direction_state *d : {&s->write, &s->read}) {
            d->pending_cipher = &tavu_ssh_cipher_aes128_cbc;
            d->pending_mac = &tavu_ssh_mac_hmac_sha1;
            d->pending_comp = &tavu_ssh_comp_none;
        }
    }
    Bytes derived(char letter, size_t n) const {
        Bytes x = tavu_test::opensslDigest("SHA1", cat({mpint(k), h, Bytes{uint8_t(letter)}, sid}));
        x.resize(n);
        return x;
    }
};

// The server's NEWKEYS, still in the clear: 4 + 1 + 1 + 10 bytes.
const Bytes kClearNewkeys = cat({u32(12), Bytes{10, 21}, Bytes(10, 0)});

TEST_F(KexTest, EachDirectionUsesItsOwnDerivedKeys) {
    // The client writes with IV "A", key "C" and MAC key "E", and reads with
    // "B", "D" and "F" (RFC 4253 section 7.2). Both directions use the same
    // algorithms here, so swapped letters would still make a working pair of
    // contexts: only their keys show the direction.
    const Aes128Sha1Keys keys;
    keys.install(s_);
    auto derived = [&](char letter, size_t n) { return keys.derived(letter, n); };

    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    s_->socket = fds[0];
    s_->response_timeout = 2000;
    const Bytes &newkeys = kClearNewkeys;
    ASSERT_EQ(static_cast<ssize_t>(newkeys.size()), ::send(fds[1], newkeys.data(), newkeys.size(), 0));
    s_->major = TAVU_SSH_STATE_KEY_EXCHANGE;
    s_->minor = TAVU_SSH_TRANS_GENERATE_KEYS;
    ASSERT_EQ(0, tavu_ssh_kex_run(s_));
    uint8_t drain[256];
    EXPECT_GT(::recv(fds[1], drain, sizeof drain, MSG_DONTWAIT), 0); // the client's NEWKEYS

    const Bytes block = tavu_test::hex("00112233445566778899aabbccddeeff");
    ASSERT_NE(nullptr, s_->write.cipher_ctx);
    Bytes written(16);
    ASSERT_EQ(16, s_->write.cipher->encrypt_update(s_->write.cipher_ctx, block.data(), 16, written.data()));
    tavu_test::EvpStream enc("AES-128-CBC", derived('C', 16), derived('A', 16), true);
    EXPECT_EQ(toHex(enc.update(block)), toHex(written)) << "the written stream is not keyed with C and A";

    tavu_test::EvpStream serverEnc("AES-128-CBC", derived('D', 16), derived('B', 16), true);
    const Bytes fromServer = serverEnc.update(block);
    ASSERT_NE(nullptr, s_->read.cipher_ctx);
    Bytes read(16);
    ASSERT_EQ(16, s_->read.cipher->decrypt_update(s_->read.cipher_ctx, fromServer.data(), 16, read.data()));
    EXPECT_EQ(toHex(block), toHex(read)) << "the read stream is not keyed with D and B";

    const Bytes data = {'p', 'a', 'c', 'k', 'e', 't'};
    for (auto [d, letter] : {std::pair{&s_->write, 'E'}, std::pair{&s_->read, 'F'}}) {
        uint8_t mac[64];
        ASSERT_EQ(20, d->mac->compute(&d->mac_key, mac, 7, data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(toHex(tavu_test::opensslHmac("SHA1", derived(letter, 20), cat({u32(7), data}))), toHex(mac, 20))
            << "MAC key " << letter;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// The server's first packets under the new keys come in the same write as
// its NEWKEYS, so the receive that takes NEWKEYS may hold them already,
// still encrypted: they are opened with the new keys, once NEWKEYS made
// them current, and every packet after them too.
TEST_F(KexTest, PacketsReadAheadWithNewkeysAreOpenedWithTheNewKeys) {
    const Aes128Sha1Keys keys;
    keys.install(s_);
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    s_->socket = fds[0];
    s_->response_timeout = 2000;
    tavu_test::PeerAlgo fromServer;
    fromServer.cipher = "AES-128-CBC";
    fromServer.key = keys.derived('D', 16);
    fromServer.iv = keys.derived('B', 16);
    fromServer.block = 16;
    fromServer.mac = "SHA1";
    fromServer.macKey = keys.derived('F', 20);
    fromServer.macLen = 20;
    tavu_test::PacketPeer server(fds[1], tavu_test::PeerAlgo(), fromServer);
    server.outgoing().seq = 1; // NEWKEYS was packet 0
    std::vector<Bytes> payloads;
    Bytes wire = kClearNewkeys;
    for (size_t size : {3u, 40u, 1000u, 5000u}) {
        Bytes p = tavu_test::TestRng(size).bytes(size);
        p[0] = 2; // IGNORE, the type the read below waits for
        payloads.push_back(p);
        const Bytes packet = server.encode(p);
        wire.insert(wire.end(), packet.begin(), packet.end());
    }
    ASSERT_EQ(static_cast<ssize_t>(wire.size()), ::send(fds[1], wire.data(), wire.size(), 0));
    s_->major = TAVU_SSH_STATE_KEY_EXCHANGE;
    s_->minor = TAVU_SSH_TRANS_GENERATE_KEYS;
    ASSERT_EQ(0, tavu_ssh_kex_run(s_));
    if (tavu_ssh_fast_paths()) {
        EXPECT_LT(s_->rd.ahead_pos, s_->rd.ahead_end) << "nothing was read ahead of NEWKEYS";
    }
    s_->major = TAVU_SSH_STATE_CONNECTED;
    s_->rekey_interval = s_->rekey_size = 0;
    for (const Bytes &p : payloads) {
        uint8_t *out = nullptr;
        uint32_t cap = 0, len = 0;
        ASSERT_EQ(0, tavu_ssh_packet_read(s_, &out, &cap, &len, 0, 2)) << tavu_ssh_error_pop();
        EXPECT_EQ(toHex(p), toHex(Bytes(out, out + len)));
        tavu_sftp_free(out);
    }
    EXPECT_EQ(wire.size(), s_->bytes_read);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A key differing from the configured or pinned one only in the last byte
// of its blob (the low byte of n for RSA, of y for DSA) is another key: a
// comparison of a prefix, or of part of a digest, would let it through.
TEST_F(KexTest, HostKeyDifferingInItsLastByteIsAnotherKey) {
    for (const std::string name : {"rsa", "dsa"}) {
        SCOPED_TRACE(name);
        const std::string keyFile = tavu_test::KeyDir::get().sshKey(name);
        const std::string pub = tavu_test::readText(keyFile + ".pub");
        std::istringstream fields(pub);
        std::string type, b64;
        fields >> type >> b64;
        Bytes blob = tavu_test::base64Decode(b64);
        ASSERT_FALSE(blob.empty());
        blob.back() ^= 0x02; // keeps n odd
        std::string other(4 * ((blob.size() + 2) / 3) + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<uint8_t *>(other.data()), blob.data(), static_cast<int>(blob.size()));
        other.resize(std::strlen(other.c_str()));
        const std::string otherFile = tavu_test::variant(name + "_last_byte.pub", type + " " + other + " test\n");

        SEC_PKEY_S *orig = tavu_load_pub_key((keyFile + ".pub").c_str());
        SEC_PKEY_S *same = tavu_load_pub_key((keyFile + ".pub").c_str());
        SEC_PKEY_S *changed = tavu_load_pub_key(otherFile.c_str());
        ASSERT_NE(nullptr, orig);
        ASSERT_NE(nullptr, same);
        ASSERT_NE(nullptr, changed);
        EXPECT_EQ(1, tavu_ssh_same_public_key(orig, same));
        EXPECT_EQ(0, tavu_ssh_same_public_key(orig, changed));
        uint32_t aLen = 0, bLen = 0;
        uint8_t *a = tavu_ssh_server_key_fingerprint(orig, &aLen);
        uint8_t *b = tavu_ssh_server_key_fingerprint(changed, &bLen);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        EXPECT_NE(toHex(a, aLen), toHex(b, bLen));
        tavu_sftp_free(a);
        tavu_sftp_free(b);

        // The configured key (no callback to fall back on): the changed key
        // is refused, the same key accepted and pinned; at a rekey the
        // changed key is refused against the pin.
        s_->server_key = orig;
        s_->server_host_key = changed;
        EXPECT_EQ(-1, tavu_ssh_verify_server_key(s_));
        EXPECT_EQ(nullptr, s_->host_key_pin.data);
        s_->server_host_key = same;
        EXPECT_EQ(0, tavu_ssh_verify_server_key(s_));
        EXPECT_NE(nullptr, s_->host_key_pin.data);
        s_->server_host_key = changed;
        EXPECT_EQ(-1, tavu_ssh_verify_server_key(s_));
        s_->server_host_key = nullptr;
        s_->server_key = nullptr;
        tavu_ssh_bytes_wipe_free(&s_->host_key_pin);
        CRYPT_PKEY_free(orig);
        CRYPT_PKEY_free(same);
        CRYPT_PKEY_free(changed);
    }
}

TEST(KexGroups, FixedGroupsAreTheRfcPrimes) {
    BIGNUM *p2 = BN_get_rfc2409_prime_1024(nullptr);
    BIGNUM *p14 = BN_get_rfc3526_prime_2048(nullptr);
    auto bytes = [](const BIGNUM *b) {
        Bytes out(static_cast<size_t>(BN_num_bytes(b)));
        BN_bn2bin(b, out.data());
        return out;
    };
    const SEC_DlPara_S *g2 = tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP1_SHA1);
    const SEC_DlPara_S *g14 = tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP14_SHA1);
    EXPECT_EQ(toHex(bytes(p2)), toHex(Bytes(g2->first.value, g2->first.value + g2->first.length)));
    EXPECT_EQ(toHex(bytes(p14)), toHex(Bytes(g14->first.value, g14->first.value + g14->first.length)));
    for (const SEC_DlPara_S *g : {g2, g14}) {
        EXPECT_EQ(1u, g->second.length);
        EXPECT_EQ(2, g->second.value[0]);
        EXPECT_EQ(0u, g->third.length);
    }
    BN_free(p2);
    BN_free(p14);
}

TEST(KexGroups, PeerValueRange) {
    const SEC_DlPara_S *g = tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP1_SHA1);
    Bytes p(g->first.value, g->first.value + g->first.length);
    Bytes pm1 = p, pm2 = p;
    pm1.back() -= 1; // p ends in 0xFF
    pm2.back() -= 2;
    Bytes longer = cat({{1}, p}); // above p by far
    const struct {
        Bytes x;
        bool ok;
    } cases[] = {
        {{}, false},           {{0}, false},         {{1}, false},          {{0, 0, 1}, false}, {{2}, true},
        {{0, 2}, true},        {pm2, true},          {pm1, false},          {p, false},         {longer, false},
        {cat({{0}, pm2}), true}, {cat({{0}, pm1}), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ok, tavu_ssh_dh_value_in_range(c.x.data(), static_cast<uint32_t>(c.x.size()), p.data(),
                                                   static_cast<uint32_t>(p.size())))
            << toHex(c.x).substr(0, 16) << " (" << c.x.size() << " bytes)";
}

// The server's group of a group exchange: taken when its prime is odd and
// of 1024 to 4096 bits and 1 < g < p - 1 (the exchange then waits for the
// reply), refused otherwise.
TEST_F(KexTest, GroupExchangeChecksTheServersGroup) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    s_->socket = fds[0];
    s_->response_timeout = 50;
    s_->major = TAVU_SSH_STATE_KEY_EXCHANGE;
    s_->kex_row = &tavu_ssh_kex_dh_gex_sha1;
    s_->hostkey_row = &tavu_ssh_hostkey_rsa;
    const SEC_DlPara_S *g14 = tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP14_SHA1);
    const SEC_DlPara_S *g2 = tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP1_SHA1);
    const Bytes p14(g14->first.value, g14->first.value + g14->first.length);
    const Bytes p2(g2->first.value, g2->first.value + g2->first.length);
    Bytes even = p14;
    even.back() ^= 1;
    Bytes pm1 = p14;
    pm1.back() -= 1;
    const Bytes small(p14.begin(), p14.begin() + 64);       // 512 bits
    const Bytes huge = cat({{1}, Bytes(512, 0xFF)});         // 4097 bits
    const struct {
        const char *what;
        Bytes msg;
        bool ok;
    } cases[] = {
        {"group 14", cat({{31}, mpint(p14), mpint({2})}), true},
        {"1024 bits", cat({{31}, mpint(p2), mpint({5})}), true},
        {"512 bits", cat({{31}, mpint(small), mpint({2})}), false},
        {"4097 bits", cat({{31}, mpint(huge), mpint({2})}), false},
        {"even prime", cat({{31}, mpint(even), mpint({2})}), false},
        {"g = 1", cat({{31}, mpint(p14), mpint({1})}), false},
        {"g = p - 1", cat({{31}, mpint(p14), mpint(pm1)}), false},
        {"no g", cat({{31}, mpint(p14)}), false},
        {"wrong type", cat({{33}, mpint(p14), mpint({2})}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tavu_ssh_error_clear();
        s_->kex_nb_state = 0;
        s_->dh_state = SSH_KEYX_GEX_KEYGEN;
        s_->gex_min = 128;
        s_->gex_preferred = 256;
        s_->gex_max = 512;
        ASSERT_LE(c.msg.size(), s_->rd_data.capacity);
        std::memcpy(s_->rd_data.data, c.msg.data(), c.msg.size());
        s_->rd_data.length = static_cast<uint32_t>(c.msg.size());
        int rc = tavu_ssh_kex_dh_gex(s_);
        if (c.ok) {
            EXPECT_EQ(static_cast<int>(TAVU_SSH_ERR_TIMEOUT_READ), rc);
            EXPECT_EQ(SSH_KEYX_GEX_REPLY, s_->dh_state);
            EXPECT_NE(nullptr, s_->client_dh_key);
            // GEX_INIT went out; the peer's side is drained.
            uint8_t drain[2048];
            EXPECT_GT(::recv(fds[1], drain, sizeof drain, MSG_DONTWAIT), 0);
        } else {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(tavu_ssh_error_word(3, TAVU_SSH_ERR_GEX_RECV_GROUP), tavu_ssh_error_pop());
            EXPECT_EQ(nullptr, s_->client_dh_key);
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// A KEXDH_REPLY whose hash and signature are made outside the library: f = 2
// makes K equal to the client's own public value e (g is 2).
class ReplyTest : public KexTest {
  protected:
    void SetUp() override {
        KexTest::SetUp();
        keyFile_ = tavu_test::KeyDir::get().sshKey("rsa");
        std::string pub = tavu_test::readText(keyFile_ + ".pub");
        std::string b64 = pub.substr(pub.find(' ') + 1);
        b64 = b64.substr(0, b64.find(' '));
        ks_ = tavu_test::base64Decode(b64);
        ASSERT_FALSE(ks_.empty());
        s_->hostkey_row = &tavu_ssh_hostkey_rsa;
        setBytes(&s_->v_c, "SSH-2.0-client");
        setBytes(&s_->v_s, "SSH-2.0-server");
        setBytes(&s_->i_c, "client kexinit");
        setBytes(&s_->i_s, "server kexinit");
        ASSERT_EQ(0, tavu_ssh_kex_new_dh_keys(s_, tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP1_SHA1)));
        const auto *body = static_cast<const SEC_DlKey_S *>(s_->client_dh_key->body);
        e_.assign(body->pub.value, body->pub.value + body->pub.length);
    }
    static void setBytes(tavu_ssh_bytes *b, const std::string &t) {
        ASSERT_EQ(0, tavu_sftp_malloc(&b->data, t.size()));
        std::memcpy(b->data, t.data(), t.size());
        b->len = static_cast<uint32_t>(t.size());
    }
    Bytes expectedHash(const Bytes &f) {
        return tavu_test::opensslDigest("SHA1", cat({str("SSH-2.0-client"), str("SSH-2.0-server"),
                                                     str("client kexinit"), str("server kexinit"), str(ks_),
                                                     mpint(e_), mpint(f), mpint(e_)}));
    }
    Bytes signatureBlob(const Bytes &h) {
        EVP_PKEY *k = tavu_test::opensslKey(keyFile_);
        Bytes sig = pk_sign(k, h);
        EVP_PKEY_free(k);
        return cat({str("ssh-rsa"), str(sig)});
    }
    static Bytes pk_sign(EVP_PKEY *k, const Bytes &msg) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t len = 0;
        Bytes sig;
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, k) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, msg.data(), msg.size()) == 1) {
            sig.resize(len);
            EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size());
            sig.resize(len);
        }
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    int process(const Bytes &payload) {
        return tavu_ssh_kex_process_reply(s_, payload.data(), static_cast<uint32_t>(payload.size()), false);
    }
    std::string keyFile_;
    Bytes ks_, e_;
};

TEST_F(ReplyTest, HashAndSignatureMadeByOpenSsl) {
    const Bytes f = {2};
    const Bytes h = expectedHash(f);
    ASSERT_EQ(0, process(cat({{31}, str(ks_), mpint(f), str(signatureBlob(h))})));
    EXPECT_EQ(toHex(h), toHex(Bytes(s_->h.data, s_->h.data + s_->h.len)));
    EXPECT_EQ(toHex(h), toHex(Bytes(s_->session_id.data, s_->session_id.data + s_->session_id.len)));
    // K keeps the shared secret as computed; its mpint form drops zeros.
    Bytes k(s_->k.data, s_->k.data + s_->k.len);
    EXPECT_EQ(toHex(mpint(e_)), toHex(mpint(k)));
    EXPECT_EQ(0u, s_->k.len % 4);
    ASSERT_NE(nullptr, s_->server_host_key);
    EXPECT_EQ(static_cast<uint32_t>(CID_RSA), CRYPT_PKEY_type(s_->server_host_key));
}

TEST_F(ReplyTest, RefusedReplies) {
    const SEC_DlPara_S *g = tavu_ssh_dh_fixed_group(TAVU_SSH_KEX_DH_GROUP1_SHA1);
    Bytes p(g->first.value, g->first.value + g->first.length);
    Bytes pm1 = p;
    pm1.back() -= 1;
    const Bytes goodSig = signatureBlob(expectedHash({2}));
    Bytes dss = tavu_test::base64Decode([] {
        std::string pub = tavu_test::readText(tavu_test::KeyDir::get().sshKey("dsa") + ".pub");
        std::string b = pub.substr(pub.find(' ') + 1);
        return b.substr(0, b.find(' '));
    }());
    Bytes badSig = goodSig;
    badSig.back() ^= 1;
    const struct {
        const char *what;
        Bytes payload;
        uint32_t code;
    } cases[] = {
        {"f = 0", cat({{31}, str(ks_), mpint({}), str(goodSig)}), TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC},
        {"f = 1", cat({{31}, str(ks_), mpint({1}), str(goodSig)}), TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC},
        {"f = p - 1", cat({{31}, str(ks_), mpint(pm1), str(goodSig)}), TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC},
        {"f = p", cat({{31}, str(ks_), mpint(p), str(goodSig)}), TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC},
        {"no signature", cat({{31}, str(ks_), mpint({2})}), TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC},
        {"cut key blob", cat({{31}, u32(static_cast<uint32_t>(ks_.size()) + 9), ks_}),
         TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC},
        {"DSA key for ssh-rsa", cat({{31}, str(dss), mpint({2}), str(goodSig)}), TAVU_SSH_ERR_KEX_BAD_SERVER_KEY},
        {"damaged signature", cat({{31}, str(ks_), mpint({2}), str(badSig)}),
         TAVU_SSH_ERR_AUTH_SERVER_KEY_VERIFY},
        {"signature over another hash", cat({{31}, str(ks_), mpint({3}), str(goodSig)}),
         TAVU_SSH_ERR_AUTH_SERVER_KEY_VERIFY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, process(c.payload));
        EXPECT_EQ(tavu_ssh_error_word(9, c.code), tavu_ssh_error_pop());
        EXPECT_EQ(nullptr, s_->h.data);
        EXPECT_EQ(nullptr, s_->session_id.data);
    }
}

} // namespace
