/*
 * Tests host key signatures for RSA and DSA against OpenSSL, in both directions: what our code
 * signs OpenSSL must verify, and the reverse. The suite makes one key of each type with ssh-keygen
 * and loads it into both libraries. The tests build or take apart the SSH signature blob, which is
 * an algorithm name followed by a string with the signature. DSA needs more work, since SSH
 * carries r and s as two 20-byte halves while OpenSSL uses DER, so helpers convert between the two
 * forms. Damaged blobs and unsuitable keys must be refused.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cmath>
#include <cstring>
#include <string>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_dsa.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "ssh/ssh_oracle.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

Bytes random(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// Wraps the content as an SSH string with its length in front: "ssh-rsa" becomes 11 bytes. The
// blobs in the tests are built from such pieces with cat().
Bytes str(const std::string &s) {
    Bytes out(4 + s.size());
    tavu_ssh_put_uint32(out.data(), static_cast<uint32_t>(s.size()));
    std::memcpy(out.data() + 4, s.data(), s.size());
    return out;
}
// Built from the iterator range, so zero bytes inside a signature are kept.
Bytes str(const Bytes &b) { return str(std::string(b.begin(), b.end())); }
Bytes cat(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A key made by ssh-keygen in PEM form: ours from the key-file reader,
// OpenSSL's from the same file, and ours of the public blob of its .pub.
struct KeyPair {
    SEC_PKEY_S *ours = nullptr;
    SEC_PKEY_S *oursPublic = nullptr;
    EVP_PKEY *openssl = nullptr;
    ~KeyPair() {
        CRYPT_PKEY_free(ours);
        CRYPT_PKEY_free(oursPublic);
        EVP_PKEY_free(openssl);
    }
};


bool makeKey(const std::string &type, KeyPair *k) {
    std::string dir = tavu_test::makeTempDir("sshsig");
    std::string path = dir + "/key";
    std::string bits = type == "rsa" ? " -b 2048" : "";
    if (tavu_test::runCommand("ssh-keygen -q -m PEM -t " + type + bits + " -N '' -f " + path + " >/dev/null 2>&1") != 0)
        return false;
    // Both the private and the public file have to be read before the directory is removed further
    // down.
    k->ours = tavu_load_pvt_key(path.c_str(), nullptr, 0, 1);
    std::string pem, pub;
    tavu_test::readFile(path, &pem);
    tavu_test::readFile(path + ".pub", &pub);
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    k->openssl = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // The .pub line is the type, a space, the base64 blob, a space and a comment. The blob is what
    // stands between the first two spaces.
    size_t sp1 = pub.find(' '), sp2 = pub.find(' ', sp1 + 1);
    Bytes blob = tavu_test::base64Decode(pub.substr(sp1 + 1, sp2 - sp1 - 1));
    const tavu_ssh_hostkey_algo &row = type == "rsa" ? tavu_ssh_hostkey_rsa : tavu_ssh_hostkey_dss;
    row.decode_pub_blob(blob.data(), static_cast<uint32_t>(blob.size()), &k->oursPublic);
    tavu_test::runCommand("rm -rf " + dir);
    // The results of the single loading steps are not looked at on the way; a step that failed has
    // left its pointer null and is noticed here.
    return k->ours != nullptr && k->openssl != nullptr && k->oursPublic != nullptr;
}

bool opensslVerify(EVP_PKEY *key, const Bytes &data, const Bytes &sig) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Hashes the data with SHA-1 itself, so callers pass the message and not its digest.
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

Bytes opensslSign(EVP_PKEY *key, const Bytes &data) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t len = 0;
    Bytes sig;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size()) == 1) {
        // The first call gives only an upper bound for the length. A DSA signature in DER can turn
        // out shorter, hence the second resize to what was really written. An empty result means
        // failure.
        sig.resize(len);
        if (EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size()) == 1)
            sig.resize(len);
        else
            sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    return sig;
}

// OpenSSL's DER of (r, s).
Bytes derOf(const Bytes &r, const Bytes &s) {
    DSA_SIG *sig = DSA_SIG_new();
    // DSA_SIG_set0 takes over both numbers, so DSA_SIG_free below releases them too, and freeing
    // them here as well would be a double free.
    DSA_SIG_set0(sig, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
    uint8_t *der = nullptr;
    // Because der is null, OpenSSL allocates the output itself; it has to be released with
    // OPENSSL_free.
    int n = i2d_DSA_SIG(sig, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    DSA_SIG_free(sig);
    return out;
}

// r and s of a DER signature, each as 20 big-endian bytes.
Bytes rsOf(const Bytes &der) {
    const uint8_t *p = der.data();
    // d2i_DSA_SIG moves the pointer it is given past the parsed bytes, which is why it gets the
    // copy p.
    DSA_SIG *sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    const BIGNUM *r = nullptr, *s = nullptr;
    DSA_SIG_get0(sig, &r, &s);
    Bytes out(40);
    // The padding matters: DER drops leading zero bytes, but in the SSH form s must start exactly
    // at byte 20 even if r is short.
    BN_bn2binpad(r, out.data(), 20);
    BN_bn2binpad(s, out.data() + 20, 20);
    DSA_SIG_free(sig);
    return out;
}

class HostKeySigTest : public testing::Test {
  protected:
    // The keys are made once for the whole suite, as generating them is by far the slowest part.
    // The tests only use them and must not change or free them.
    static void SetUpTestSuite() {
        rsa_ = new KeyPair;
        dsa_ = new KeyPair;
        ready_ = makeKey("rsa", rsa_) && makeKey("dsa", dsa_);
    }
    static void TearDownTestSuite() {
        delete rsa_;
        delete dsa_;
    }
    void SetUp() override {
        // A failure here keeps the test body from running, so the tests may use both key pairs
        // without checking for null.
        if (!ready_) FAIL() << "ssh-keygen keys could not be made or read";
    }
    static KeyPair *rsa_, *dsa_;
    static bool ready_;
};
KeyPair *HostKeySigTest::rsa_ = nullptr;
KeyPair *HostKeySigTest::dsa_ = nullptr;
bool HostKeySigTest::ready_ = false;

TEST_F(HostKeySigTest, RsaSignaturesVerifyWithOpenSsl) {
    for (size_t size : {0u, 20u, 333u}) {
        Bytes data = random(size);
        uint8_t *blob = nullptr;
        uint8_t dummy = 0;
        // The data() of an empty vector may be null, and sign refuses a null data pointer, as
        // SignRefusesOtherKeys shows. The empty message is therefore passed with the address of a
        // dummy byte.
        int n = tavu_ssh_hostkey_rsa.sign(rsa_->ours, CID_SHA1, size != 0 ? data.data() : &dummy,
                                          static_cast<uint32_t>(size), &blob);
        // 15 bytes come before the signature: 4 + 7 for the name and 4 for the length. With a
        // 2048-bit key the signature has 256 bytes, so n is 271.
        ASSERT_EQ(static_cast<int>(15 + CRYPT_PKEY_bytes(rsa_->ours)), n);
        Bytes wire(blob, blob + n);
        tavu_sftp_free(blob);
        EXPECT_EQ(toHex(str("ssh-rsa")), toHex(Bytes(wire.begin(), wire.begin() + 11)));
        EXPECT_EQ(CRYPT_PKEY_bytes(rsa_->ours), tavu_ssh_get_uint32(wire.data() + 11));
        Bytes sig(wire.begin() + 15, wire.end());
        EXPECT_TRUE(opensslVerify(rsa_->openssl, data, sig)) << size;
    }
}

TEST_F(HostKeySigTest, RsaVerifiesOpenSslSignaturesOverTheExchangeHash) {
    Bytes h = random(20);
    // h is treated as the message: opensslSign applies SHA-1 to it once more, and verify does the
    // same through CID_SHA1. Signing h directly as a digest would give a signature that verify
    // rejects.
    Bytes sig = opensslSign(rsa_->openssl, h);
    ASSERT_FALSE(sig.empty());
    Bytes blob = cat(str("ssh-rsa"), str(sig));
    const tavu_ssh_hostkey_algo &row = tavu_ssh_hostkey_rsa;
    EXPECT_EQ(0, row.verify(rsa_->oursPublic, CID_SHA1, h.data(), blob.data(), static_cast<uint32_t>(blob.size())));

    Bytes otherH = h;
    otherH[0] ^= 1;
    EXPECT_EQ(-1, row.verify(rsa_->oursPublic, CID_SHA1, otherH.data(), blob.data(),
                             static_cast<uint32_t>(blob.size())));
    Bytes tampered = blob;
    tampered.back() ^= 1;
    Bytes wrongName = cat(str("ssh-dss"), str(sig));
    Bytes noSig = str("ssh-rsa");
    for (const Bytes *b : {&tampered, &wrongName, &noSig})
        EXPECT_EQ(-1, row.verify(rsa_->oursPublic, CID_SHA1, h.data(), b->data(), static_cast<uint32_t>(b->size())));
    // Cuts at 0, 37, 74 and so on fall into the name, the second length field and the signature;
    // no shortened blob may pass.
    for (size_t cut = 0; cut < blob.size(); cut += 37)
        EXPECT_EQ(-1, row.verify(rsa_->oursPublic, CID_SHA1, h.data(), blob.data(), static_cast<uint32_t>(cut)));
}

TEST_F(HostKeySigTest, DsaSignaturesVerifyWithOpenSsl) {
    // r and s are spread over [1, q): the share with the top bit of 20 bytes
    // set is 1 - 2^159 / q, which depends on the random key. Sign until one
    // such number appears, as long as that share makes it likely.
    BIGNUM *q = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(dsa_->openssl, "q", &q));
    ASSERT_EQ(160, BN_num_bits(q));
    uint8_t qBytes[20];
    ASSERT_EQ(20, BN_bn2binpad(q, qBytes, 20));
    BN_free(q);
    uint64_t top64 = 0;
    for (int i = 0; i < 8; i++) top64 = top64 << 8 | qBytes[i];
    // The first 8 bytes of q are precise enough for this estimate. If q is three quarters of
    // 2^160, the share is 1 - 2/3, about a third; if q lies just above 2^159 it is close to 0, and
    // waiting for such a number would be pointless.
    double share = 1.0 - std::ldexp(1.0, 63) / static_cast<double>(top64);
    int topBitSet = 0;
    // Runs at least 24 rounds, and goes on to at most 400 only while no half with the top bit set
    // has turned up and the key makes one likely.
    for (int i = 0; i < 24 || (topBitSet == 0 && share > 0.05 && i < 400); i++) {
        Bytes data = random(1 + static_cast<size_t>(i) * 10);
        uint8_t *blob = nullptr;
        int n = tavu_ssh_hostkey_dss.sign(dsa_->ours, CID_SHA1, data.data(), static_cast<uint32_t>(data.size()), &blob);
        // 4 + 7 for the name, 4 for the length and 40 for r and s. Unlike DER, this size is the
        // same for each signature, with r at byte 15 and s at byte 35.
        ASSERT_EQ(55, n);
        Bytes wire(blob, blob + n);
        tavu_sftp_free(blob);
        EXPECT_EQ(toHex(cat(str("ssh-dss"), hex("00000028"))), toHex(Bytes(wire.begin(), wire.begin() + 15)));
        Bytes r(wire.begin() + 15, wire.begin() + 35), s(wire.begin() + 35, wire.end());
        if ((r[0] & 0x80) != 0 || (s[0] & 0x80) != 0) topBitSet++;
        EXPECT_TRUE(opensslVerify(dsa_->openssl, data, derOf(r, s))) << i;
    }
    // Strict DER gives such numbers a sign byte: they must still fit.
    if (share > 0.05) {
        EXPECT_GT(topBitSet, 0);
    }
}

TEST_F(HostKeySigTest, DsaVerifiesOpenSslSignatures) {
    const tavu_ssh_hostkey_algo &row = tavu_ssh_hostkey_dss;
    // Until halves with the top bit set and with a leading zero byte have
    // both come by: the adapter turns each into DER of its own length.
    bool topBit = false, leadingZero = false;
    // A leading zero byte turns up in only about one half out of 128 to 256, depending on q, so
    // eight rounds would rarely show one. The limit of 4000 keeps the loop finite.
    for (int i = 0; i < 4000 && (i < 8 || !topBit || !leadingZero); i++) {
        Bytes h = random(20);
        Bytes der = opensslSign(dsa_->openssl, h);
        ASSERT_FALSE(der.empty());
        const Bytes rs = rsOf(der);
        for (size_t half : {size_t{0}, size_t{20}}) {
            topBit = topBit || (rs[half] & 0x80) != 0;
            leadingZero = leadingZero || rs[half] == 0;
        }
        Bytes blob = cat(str("ssh-dss"), str(rs));
        EXPECT_EQ(0, row.verify(dsa_->oursPublic, CID_SHA1, h.data(), blob.data(), static_cast<uint32_t>(blob.size())));
        Bytes tampered = blob;
        // The halves start at byte 15, so this flips a bit in the sixth byte of r and leaves the
        // name and the lengths intact. The refusal must come from the signature check itself.
        tampered[20] ^= 4;
        EXPECT_EQ(-1, row.verify(dsa_->oursPublic, CID_SHA1, h.data(), tampered.data(),
                                 static_cast<uint32_t>(tampered.size())));
    }
    EXPECT_TRUE(topBit);
    EXPECT_TRUE(leadingZero);
    // 39 and 41 bytes are one off the required 40 on either side. The third blob has the right
    // size but carries the wrong algorithm name.
    Bytes short39 = cat(str("ssh-dss"), str(random(39)));
    Bytes long41 = cat(str("ssh-dss"), str(random(41)));
    Bytes rsaName = cat(str("ssh-rsa"), str(random(40)));
    Bytes h = random(20);
    for (const Bytes *b : {&short39, &long41, &rsaName})
        EXPECT_EQ(-1, row.verify(dsa_->oursPublic, CID_SHA1, h.data(), b->data(), static_cast<uint32_t>(b->size())));
}

TEST(TavuSshDsaSignature, DerToTwentyByteHalves) {
    // Twenty bytes with the top bit set: DER stores this number in 21 bytes with a zero in front,
    // and the converter must bring it back to 20.
    Bytes big20 = hex("8000000000000000000000000000000000000001");
    struct Case {
        const char *what;
        Bytes der;
        int rc;
        Bytes rs;
    } cases[] = {
        {"short r gets zero bytes in front", derOf(hex("05"), big20), 0,
         cat(hex("0000000000000000000000000000000000000005"), big20)},
        {"sign bytes of strict DER are dropped", derOf(big20, big20), 0, cat(big20, big20)},
        {"21 significant bytes", derOf(cat(hex("01"), big20), hex("01")), -1, {}},
        {"trailing byte", cat(derOf(hex("01"), hex("02")), hex("00")), -1, {}},
        {"not a SEQUENCE", hex("31 06 02 01 01 02 01 02"), -1, {}},
        {"length past the end", hex("30 07 02 01 01 02 01 02"), -1, {}},
        {"INTEGER past the end", hex("30 06 02 05 01 02 01 02"), -1, {}},
        {"only r", hex("30 03 02 01 01"), -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[40];
        EXPECT_EQ(c.rc, tavu_ssh_dsa_sig_from_der(c.der.data(), static_cast<uint32_t>(c.der.size()), out));
        if (c.rc == 0) {
            EXPECT_EQ(toHex(c.rs), toHex(out, 40));
        }
    }
}

TEST_F(HostKeySigTest, SignRefusesOtherKeys) {
    // Empties the ring first, so that each pop below returns the word of the sign call right
    // before it.
    tavu_ssh_error_clear();
    uint8_t data[4] = {1, 2, 3, 4};
    uint8_t *blob = nullptr;
    EXPECT_EQ(-1, tavu_ssh_hostkey_rsa.sign(dsa_->ours, CID_SHA1, data, 4, &blob));
    EXPECT_EQ(tavu_ssh_error_word(172, 6010), tavu_ssh_error_pop());
    // Null data with a length of 4 is reported with the same word as a key of the wrong type, so
    // the word does not tell a caller which argument was refused.
    EXPECT_EQ(-1, tavu_ssh_hostkey_rsa.sign(rsa_->ours, CID_SHA1, nullptr, 4, &blob));
    EXPECT_EQ(tavu_ssh_error_word(172, 6010), tavu_ssh_error_pop());
    EXPECT_EQ(-1, tavu_ssh_hostkey_dss.sign(rsa_->ours, CID_SHA1, data, 4, &blob));
    EXPECT_EQ(tavu_ssh_error_word(174, 6010), tavu_ssh_error_pop());
    // No refused call may leave a buffer behind, since a caller that sees -1 has nothing to free.
    EXPECT_EQ(nullptr, blob);
    // A public key cannot sign.
    EXPECT_EQ(-1, tavu_ssh_hostkey_dss.sign(dsa_->oursPublic, CID_SHA1, data, 4, &blob));
    EXPECT_EQ(nullptr, blob);
}

} // namespace
