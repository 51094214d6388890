// RSA key generation through CRYPT_genKeyPair: the keys pass OpenSSL's key
// checks, have the specified shape, and sign, verify and encrypt both ways
// with OpenSSL; the size and exponent rules and allocation failures.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <string>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_primeimpl.h"
#include "crypto/rsa/tavu_rsakeygen.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;

namespace {

// A parameter key of the given size and exponent (on the stack: the caller
// owns it).
struct RsaParams {
    SEC_RsaPara_S para{};
    SEC_PKEY_S key{CID_RSA, &para, 1};
    RsaParams(uint32_t bits, const Bytes &e) {
        para.bits = bits;
        para.expLen = static_cast<uint32_t>(e.size());
        std::copy(e.begin(), e.end(), para.exp);
    }
};

const Bytes kF4 = {0x01, 0x00, 0x01};

const SEC_RsaKey_S *rsaBody(const SEC_PKEY_S *k) { return static_cast<const SEC_RsaKey_S *>(k->body); }
// Numbers of a generated key in body order: n, e, d, p, q, dP, dQ, qInv.
Bytes number(const SEC_PKEY_S *k, int i) { return pk_test::bigBytes(rsaBody(k)->numbers[i]); }
BnPtr bn(const SEC_PKEY_S *k, int i) { return pk_test::bnOf(number(k, i)); }

PkeyPtr toOpenSsl(const SEC_PKEY_S *k) {
    const char *names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                            OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                            OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                            OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    std::vector<std::pair<const char *, Bytes>> nums;
    for (int i = 0; i < 8; i++) nums.emplace_back(names[i], number(k, i));
    return pk_test::openSslKey("RSA", nums, true);
}

KeyPtr publicOf(const SEC_PKEY_S *k) {
    return pk_test::rsaKey(rsaBody(k)->bits, {number(k, 0), number(k, 1)});
}

int bits(const BIGNUM *b) { return BN_num_bits(b); }
bool twoTopBits(const BIGNUM *b) { return BN_is_bit_set(b, bits(b) - 1) && BN_is_bit_set(b, bits(b) - 2); }

class RsaKeyGenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }

    // The checks every generated key must pass.
    static void checkKey(const SEC_PKEY_S *k, uint32_t modBits, const Bytes &e) {
        ASSERT_EQ(k->type, CID_RSA);
        ASSERT_EQ(rsaBody(k)->kind, SEC_PKEY_KIND_PAIR);
        EXPECT_EQ(rsaBody(k)->bits, modBits);
        BnPtr n = bn(k, 0), ee = bn(k, 1), d = bn(k, 2), p = bn(k, 3), q = bn(k, 4);
        EXPECT_EQ(bits(n.get()), static_cast<int>(modBits));
        EXPECT_EQ(bits(p.get()), static_cast<int>((modBits + 1) / 2));
        EXPECT_EQ(bits(q.get()), static_cast<int>(modBits - (modBits + 1) / 2));
        EXPECT_TRUE(twoTopBits(p.get()));
        EXPECT_TRUE(twoTopBits(q.get()));
        EXPECT_GT(BN_cmp(p.get(), q.get()), 0);
        EXPECT_EQ(pk_test::bnBytes(ee.get()), e);
        BN_CTX *ctx = BN_CTX_new();
        EXPECT_EQ(BN_check_prime(p.get(), ctx, nullptr), 1);
        EXPECT_EQ(BN_check_prime(q.get(), ctx, nullptr), 1);
        // e d = 1 mod (p - 1)(q - 1), and e is coprime to p - 1 and q - 1.
        BnPtr pm1(BN_dup(p.get())), qm1(BN_dup(q.get())), phi(BN_new()), ed(BN_new()), g(BN_new());
        BN_sub_word(pm1.get(), 1);
        BN_sub_word(qm1.get(), 1);
        BN_mul(phi.get(), pm1.get(), qm1.get(), ctx);
        BN_mod_mul(ed.get(), ee.get(), d.get(), phi.get(), ctx);
        EXPECT_TRUE(BN_is_one(ed.get()));
        BN_gcd(g.get(), pm1.get(), ee.get(), ctx);
        EXPECT_TRUE(BN_is_one(g.get()));
        BN_gcd(g.get(), qm1.get(), ee.get(), ctx);
        EXPECT_TRUE(BN_is_one(g.get()));
        BN_CTX_free(ctx);

        PkeyPtr ossl = toOpenSsl(k);
        EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ossl.get(), nullptr);
        EXPECT_EQ(EVP_PKEY_check(pctx), 1);
        EXPECT_EQ(EVP_PKEY_pairwise_check(pctx), 1);
        EVP_PKEY_CTX_free(pctx);
        const RSA *rsa = EVP_PKEY_get0_RSA(ossl.get());
        EXPECT_EQ(RSA_check_key(rsa), 1);
        KeyPtr pub = publicOf(k);
        EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(pub.get(), k), 1u);
    }

    // Signatures and encryption both ways with OpenSSL.
    static void useBothWays(const SEC_PKEY_S *k) {
        PkeyPtr ossl = toOpenSsl(k);
        KeyPtr pub = publicOf(k);
        const uint32_t len = CRYPT_PKEY_bytes(k);
        const Bytes msg(100, 0x3C);
        Bytes sig(len);
        uint32_t sigLen = 0;
        ASSERT_EQ(CRYPT_sign(CID_SHA256, k, msg.data(), 100, sig.data(), &sigLen), 0u);
        EXPECT_EQ(pk_test::openSslVerify(ossl.get(), EVP_sha256(), msg, sig), 1);
        const Bytes theirs = pk_test::openSslSign(ossl.get(), EVP_sha1(), msg);
        EXPECT_EQ(CRYPT_verify(CID_SHA1, pub.get(), msg.data(), 100, theirs.data(), len), 0u);
        EXPECT_EQ(theirs, [&] {
            Bytes s(len);
            uint32_t sl = 0;
            EXPECT_EQ(CRYPT_sign(CID_SHA1, k, msg.data(), 100, s.data(), &sl), 0u);
            return s;
        }());
        Bytes ct(len), pt(len);
        uint32_t ctLen = 0, ptLen = 0;
        ASSERT_EQ(CRYPT_pubKeyEncrypt(pub.get(), msg.data(), 40, TAVU_RSA_PADDING_OAEP, ct.data(), &ctLen), 0u);
        EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ossl.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_decrypt_init(pctx), 1);
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING);
        size_t outLen = len;
        Bytes out(len);
        ASSERT_EQ(EVP_PKEY_decrypt(pctx, out.data(), &outLen, ct.data(), ctLen), 1);
        EVP_PKEY_CTX_free(pctx);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outLen), Bytes(msg.begin(), msg.begin() + 40));
        ASSERT_EQ(CRYPT_privKeyDecrypt(k, ct.data(), ctLen, TAVU_RSA_PADDING_OAEP, pt.data(), &ptLen), 0u);
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), Bytes(msg.begin(), msg.begin() + 40));
    }
};

TEST_F(RsaKeyGenTest, KeysOf1024And2048BitsAcceptedByOpenSsl) {
    for (uint32_t size : {1024u, 2048u}) {
        RsaParams params(size, kF4);
        KeyPtr key(CRYPT_PKEY_new());
        ASSERT_EQ(CRYPT_genKeyPair(&params.key, key.get()), 0u) << size;
        checkKey(key.get(), size, kF4);
        useBothWays(key.get());
    }
}

TEST_F(RsaKeyGenTest, OddSizesAndOtherExponents) {
    struct Case {
        uint32_t bits;
        Bytes e;
    };
    // An odd size gives p one bit more than q; exponents with leading zero
    // bytes and long ones are read as numbers.
    const Case cases[] = {{1025, {0x03}},
                          {768, {0x00, 0x00, 0x01, 0x00, 0x01}},
                          {523, {0x11}},
                          {640, tavu_test::hex("f0000000000000000000000000000001")}};
    for (const Case &c : cases) {
        RsaParams params(c.bits, c.e);
        KeyPtr key(CRYPT_PKEY_new());
        ASSERT_EQ(CRYPT_genKeyPair(&params.key, key.get()), 0u) << c.bits;
        Bytes e = c.e;
        while (!e.empty() && e[0] == 0) e.erase(e.begin());
        checkKey(key.get(), c.bits, e);
    }
}

TEST_F(RsaKeyGenTest, SizeAndExponentRules) {
    struct Case {
        uint32_t bits;
        Bytes e;
        uint32_t rc;
    };
    const Case cases[] = {
        {9, kF4, SEC_ERR_INVALID_KEY_LEN},
        {4097, kF4, SEC_ERR_INVALID_KEY_LEN},
        {0, kF4, SEC_ERR_KEYGEN_FAILED},
        {65537, kF4, SEC_ERR_INVALID_KEY_LEN},
        {1024, Bytes(517, 1), SEC_ERR_INVALID_KEY_LEN},
        {512, {0x01, 0x00, 0x00}, SEC_ERR_KEYGEN_FAILED},
        {512, {0x00, 0x01}, SEC_ERR_KEYGEN_FAILED},
        {512, {}, SEC_ERR_KEYGEN_FAILED},
    };
    for (const Case &c : cases) {
        SEC_RsaPara_S para{};
        para.bits = c.bits;
        para.expLen = static_cast<uint32_t>(c.e.size());
        std::copy(c.e.begin(), c.e.begin() + std::min<size_t>(c.e.size(), sizeof(para.exp)), para.exp);
        SEC_PKEY_S paramKey{CID_RSA, &para, 1};
        KeyPtr key(CRYPT_PKEY_new());
        EXPECT_EQ(CRYPT_genKeyPair(&paramKey, key.get()), c.rc) << c.bits << " e " << c.e.size();
        EXPECT_EQ(key->body, nullptr);
    }
}

TEST_F(RsaKeyGenTest, BlobHalvesAndEqualPrimes) {
    TavuPrimeImpl *pg = static_cast<TavuPrimeImpl *>(::operator new(sizeof(TavuPrimeImpl)));
    TavuPrimeImpl_ctor(pg);
    TavuRsaKeyGen gen;
    TavuRsaKeyGen_ctor(&gen);
    TavuRsaKeyGen_setPrimeGen(&gen, pg, 0);
    TavuRsaKeyGen_setPara(&gen, 1024, TavuByteBuf_of(kF4.data(), 3));
    ASSERT_EQ(TavuRsaKeyGen_newKeyPair(&gen), 0u);
    // Public half: bits, e and n each in whole words.
    const TavuByteBuf pub = TavuRsaKeyGen_getPubKey(&gen), prv = TavuRsaKeyGen_getPrvKey(&gen);
    ASSERT_EQ(pub.length, 6u + 4 * (32 + 1));
    EXPECT_EQ(tavu_test::toHex(pub.data, 8), "0400000400010001");
    EXPECT_EQ(prv.data[0], 0x04);
    EXPECT_EQ(prv.data[1], 0x00);
    EXPECT_GE(prv.length, 18u + 4 * (32 + 1 + 16 + 16));
    // A generator that draws the same bytes each time makes p = q, which
    // has no qInv: the generation fails and keeps the last pair.
    pk_test::ReplayRng rng;
    pk_test::initReplay(&rng, tavu_test::hex("0123456789abcdef0123456789abcdef0123456789abcdef"));
    pg->rng = &rng;
    const Bytes before(pub.data, pub.data + pub.length);
    EXPECT_EQ(TavuRsaKeyGen_newKeyPair(&gen), 1u);
    EXPECT_EQ(rng.draws, 2);
    EXPECT_EQ(Bytes(TavuRsaKeyGen_getPubKey(&gen).data, TavuRsaKeyGen_getPubKey(&gen).data + pub.length), before);
    TavuObject_destroy(&gen);
    TavuObject_destroy(pg);
    ::operator delete(pg);
}

// The k-th allocation fails: every k of the set-up, then a sample through
// the prime searches (whose allocation count depends on the draws), until a
// generation gets through. Each failure must be reported and leave nothing
// behind (LeakSanitizer watches).
TEST_F(RsaKeyGenTest, AllocationFailuresLeaveNothing) {
    RsaParams params(128, kF4);
    KeyPtr key(CRYPT_PKEY_new());
    uint64_t k = 1;
    for (;; k += k < 64 ? 1 : 7) {
        ASSERT_LT(k, 20000u) << "never succeeded";
        tavu_sftp_mem_fail_after(k);
        const uint32_t rc = CRYPT_genKeyPair(&params.key, key.get());
        tavu_sftp_mem_fail_after(0);
        if (rc == 0) break;
        ASSERT_EQ(key->body, nullptr) << k;
    }
    EXPECT_GT(k, 1u);
    checkKey(key.get(), 128, kF4);
}

} // namespace
