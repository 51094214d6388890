// RSA-OAEP and MGF1 against OpenSSL (both directions, several digests) and
// the Wycheproof OAEP vectors; malformed encodings all get one answer.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/hash/tavu_sha256.h"
#include "crypto/hash/tavu_sha512.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "crypto/rsa/tavu_mgfimpl.h"
#include "crypto/rsa/tavu_rsaoaep.h"
#include "support/test_support.h"

using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// Digest objects by OpenSSL name, made on the heap.
struct DigestObj {
    void *obj = nullptr;
    // An unknown name throws before anything is allocated, so nothing is left to release.
    explicit DigestObj(const std::string &name) {
        if (name == "SHA1") obj = make<TavuSha1>(TavuSha1_ctor);
        else if (name == "SHA256") obj = make<TavuSha256>(TavuSha256_ctor);
        else if (name == "SHA384") obj = make<TavuSha384>(TavuSha384_ctor);
        else if (name == "SHA512") obj = make<TavuSha512>(TavuSha512_ctor);
        else throw std::runtime_error("no digest " + name);
    }
    // Mirrors make(): the object is ended through its own destroy function, then the raw memory is
    // returned. A plain delete would not work on a void pointer.
    ~DigestObj() {
        TavuObject_destroy(obj);
        ::operator delete(obj);
    }
    // The object owns obj, so a copy would destroy and free the same digest twice.
    DigestObj(const DigestObj &) = delete;
    DigestObj &operator=(const DigestObj &) = delete;

  private:
    // Taking the constructor as a pointer to a function of T * lets the compiler refuse a
    // constructor that belongs to another digest type than the one whose size is allocated.
    template <class T> static void *make(void (*ctor)(T *)) {
        T *p = static_cast<T *>(::operator new(sizeof(T)));
        ctor(p);
        return p;
    }
};

// OpenSSL's OAEP with the given label and MGF1 digests; empty on failure
// (*rc then is OpenSSL's result).
Bytes openSslOaep(EVP_PKEY *key, bool encrypt, const std::string &labelMd, const std::string &mgfMd, const Bytes &in,
                  int *rc = nullptr) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EXPECT_EQ(encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_get_digestbyname(labelMd.c_str())), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_get_digestbyname(mgfMd.c_str())), 1);
    size_t len = 0;
    auto op = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    // The first call, without an output buffer, only asks for the size needed. The second one
    // takes len as the capacity and replaces it with the true length, which for a decryption is
    // usually shorter.
    op(ctx, nullptr, &len, in.data(), in.size());
    Bytes out(len);
    const int r = op(ctx, out.data(), &len, in.data(), in.size());
    if (rc != nullptr) *rc = r;
    // An empty result is ambiguous: it comes from a failure and also from decrypting an empty
    // message. A caller that must tell them apart has to pass rc.
    out.resize(r == 1 ? len : 0);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

Bytes openSslMgf1(const Bytes &seed, size_t len, const EVP_MD *md) {
    Bytes mask(len);
    // PKCS1_MGF1 returns 0 for success, unlike the EVP calls above, which return 1.
    EXPECT_EQ(PKCS1_MGF1(mask.data(), static_cast<long>(len), seed.data(), static_cast<long>(seed.size()), md), 0);
    return mask;
}

// The OAEP objects over one key pair, as the creators wire them, but with
// any label digest and MGF1 digest.
struct OaepObjects {
    TavuAsymKey blob;
    TavuRsaPadNone none;
    TavuRsaPubEnc rawEnc;
    TavuRsaPrivDec rawDec;
    TavuRsaOaepEnc enc;
    TavuRsaOaepDec dec;
    // Each direction has its own label digest and its own MGF1 digest, so encryption and
    // decryption share no hash state. Being members, they are released only after the destructor
    // body has ended enc and dec, which use them.
    DigestObj labelE, labelD, mgfHashE, mgfHashD;
    TavuMgfImpl mgfE, mgfD;

    OaepObjects(EVP_PKEY *key, const std::string &labelMd, const std::string &mgfMd)
        : labelE(labelMd), labelD(labelMd), mgfHashE(mgfMd), mgfHashD(mgfMd) {
        KeyPtr k = pk_test::rsaFromOpenSsl(key, true);
        TavuAsymKey_ctor(&blob);
        TavuAsymRsaCodec codec;
        TavuAsymRsaCodec_ctor(&codec);
        EXPECT_EQ(TavuAsymRsaCodec_keyEncode(&codec, &blob, k.get()), 0u);
        TavuRsaPadNone_ctor(&none);
        TavuRsaPubEnc_ctor(&rawEnc);
        TavuRsaPrivDec_ctor(&rawDec);
        // The OAEP objects build and check the full k-byte block themselves, so the raw engines
        // underneath must add nothing.
        TavuRsaPubEnc_setPadding(&rawEnc, &none);
        TavuRsaPubEnc_setPadding(&rawDec, &none);
        TavuRsaOaepEnc_ctor(&enc);
        TavuRsaOaepDec_ctor(&dec);
        // The raw engine and the digests go in before the keys: setKey on an OAEP object that has
        // received neither returns 0.
        TavuRsaOaep_setRaw(&enc, &rawEnc);
        TavuRsaOaep_setRaw(&dec, &rawDec);
        TavuMgfImpl_ctor(&mgfE, mgfHashE.obj);
        TavuMgfImpl_ctor(&mgfD, mgfHashD.obj);
        EXPECT_EQ(TavuRsaOaepEnc_setup(&enc, labelE.obj, &mgfE), 1);
        EXPECT_EQ(TavuRsaOaepDec_setup(&dec, labelD.obj, &mgfD), 1);
        uint32_t st = 1;
        EXPECT_EQ(TavuRsaOaepEnc_setKey(&enc, TavuAsymKey_getPubKeyIdx(&blob, &st)), 1);
        EXPECT_EQ(TavuRsaOaepDec_setKey(&dec, TavuAsymKey_getPrvKeyIdx(&blob, &st)), 1);
    }
    ~OaepObjects() {
        TavuObject_destroy(&enc);
        TavuObject_destroy(&dec);
        TavuObject_destroy(&rawEnc);
        TavuObject_destroy(&rawDec);
        TavuAsymKey_free(&blob);
    }
    Bytes encrypt(const Bytes &m, uint32_t *status) {
        TavuByteBuf out = TavuAsymEnc_enc(&enc, TavuByteBuf_of(m.data(), static_cast<uint32_t>(m.size())), status);
        // The result is copied out, so it stays valid whatever the next call on enc does. A
        // refused call comes back as an empty vector.
        return Bytes(out.data, out.data + out.length);
    }
    Bytes decrypt(const Bytes &c, uint32_t *status) {
        TavuByteBuf out = TavuAsymDec_dec(&dec, TavuByteBuf_of(c.data(), static_cast<uint32_t>(c.size())), status);
        return Bytes(out.data, out.data + out.length);
    }
};

// Key generation is the slow part, so both keys are made once and shared by the tests, which do
// not change them.
class OaepTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        RNGinitOnce();
        k1024_ = EVP_RSA_gen(1024);
        k2048_ = EVP_RSA_gen(2048);
        ASSERT_NE(k1024_, nullptr);
        ASSERT_NE(k2048_, nullptr);
    }
    static void TearDownTestSuite() {
        EVP_PKEY_free(k1024_);
        EVP_PKEY_free(k2048_);
    }
    // Any size other than 1024 gets the 2048-bit key.
    static EVP_PKEY *key(int bits) { return bits == 1024 ? k1024_ : k2048_; }

    static EVP_PKEY *k1024_;
    static EVP_PKEY *k2048_;
};
EVP_PKEY *OaepTest::k1024_ = nullptr;
EVP_PKEY *OaepTest::k2048_ = nullptr;

TEST(Mgf1Test, MatchesOpenSsl) {
    struct Case {
        const char *md;
        size_t seedLen, outLen;
    };
    // The output lengths sit around the digest size: for SHA-1, 20 is exactly one block and 21
    // needs one byte of a second. An output of 0 and an empty seed are the lower ends. 223 and 447
    // are k - hLen - 1 for SHA-256 with k = 256 and for SHA-512 with k = 512, the lengths OAEP
    // would ask for.
    const Case cases[] = {{"SHA1", 20, 0},     {"SHA1", 20, 1},     {"SHA1", 20, 20},  {"SHA1", 107, 21},
                          {"SHA1", 0, 45},     {"SHA256", 32, 223}, {"SHA384", 7, 97}, {"SHA512", 64, 447},
                          {"SHA512", 190, 128}};
    tavu_test::TestRng rnd(5);
    for (const Case &c : cases) {
        const std::string what = std::string(c.md) + " seed " + std::to_string(c.seedLen) + " out " +
                                 std::to_string(c.outLen);
        DigestObj digest(c.md);
        TavuMgfImpl mgf;
        TavuMgfImpl_ctor(&mgf, digest.obj);
        const Bytes seed = rnd.bytes(c.seedLen);
        const Bytes mask = openSslMgf1(seed, c.outLen, EVP_get_digestbyname(c.md));
        // Into zeros the mask itself; into other bytes their xor with it.
        Bytes zeros(c.outLen, 0), other = rnd.bytes(c.outLen), expect = other;
        for (size_t i = 0; i < c.outLen; i++) expect[i] ^= mask[i];
        // TavuByteBuf holds a pointer to non-const bytes, so the seed is passed as a copy, and
        // comparing the copy with the original at the end shows that masking does not write to it.
        Bytes s = seed;
        ASSERT_EQ(TavuMgf_mask(&mgf, TavuByteBuf{zeros.data(), static_cast<uint32_t>(c.outLen)},
                               TavuByteBuf{s.data(), static_cast<uint32_t>(c.seedLen)}),
                  0u)
            << what;
        EXPECT_EQ(toHex(zeros), toHex(mask)) << what;
        // The same mgf object is used again, so this also fails if the first call leaves hash
        // state behind.
        ASSERT_EQ(TavuMgf_mask(&mgf, TavuByteBuf{other.data(), static_cast<uint32_t>(c.outLen)},
                               TavuByteBuf{s.data(), static_cast<uint32_t>(c.seedLen)}),
                  0u);
        EXPECT_EQ(toHex(other), toHex(expect)) << what;
        EXPECT_EQ(s, seed);
    }
    // Without a digest, and without an object at all, the mask function reports 1 instead of
    // running.
    TavuMgfImpl bare;
    TavuMgfImpl_ctor(&bare, nullptr);
    uint8_t b[4] = {};
    EXPECT_EQ(TavuMgf_mask(&bare, TavuByteBuf{b, 4}, TavuByteBuf{b, 4}), 1u);
    EXPECT_EQ(TavuMgfImpl_mask(nullptr, TavuByteBuf{b, 4}, TavuByteBuf{b, 4}), 1u);
}

TEST_F(OaepTest, CryptFunctionsBothWaysWithOpenSsl) {
    tavu_test::TestRng rnd(21);
    for (int bits : {1024, 2048}) {
        EVP_PKEY *ossl = key(bits);
        KeyPtr prv = pk_test::rsaFromOpenSsl(ossl, true), pub = pk_test::rsaFromOpenSsl(ossl, false);
        // The longest message is k less two digests and two fixed bytes: 128 - 40 - 2 = 86 for the
        // smaller key and 256 - 40 - 2 = 214 for the larger.
        const uint32_t k = static_cast<uint32_t>(bits / 8), max = k - 2 * 20 - 2;
        for (uint32_t m : {0u, 1u, 33u, max}) {
            const std::string what = std::to_string(bits) + " m " + std::to_string(m);
            const Bytes msg = rnd.bytes(m);
            // data() of an empty vector may be null. Pointing at an empty string instead makes
            // this a test of length 0 alone, not of a null input.
            const uint8_t *in = m == 0 ? reinterpret_cast<const uint8_t *>("") : msg.data();
            Bytes ct(k), pt(k);
            uint32_t ctLen = 0, ptLen = 0;
            ASSERT_EQ(CRYPT_pubKeyEncrypt(pub.get(), in, m, TAVU_RSA_PADDING_OAEP, ct.data(), &ctLen), 0u) << what;
            ASSERT_EQ(ctLen, k);
            EXPECT_EQ(openSslOaep(ossl, false, "SHA1", "SHA1", ct), msg) << what;
            ASSERT_EQ(CRYPT_privKeyDecrypt(prv.get(), ct.data(), k, TAVU_RSA_PADDING_OAEP, pt.data(), &ptLen), 0u);
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg) << what;

            const Bytes theirs = openSslOaep(ossl, true, "SHA1", "SHA1", msg);
            ASSERT_EQ(theirs.size(), k);
            ASSERT_EQ(CRYPT_privKeyDecrypt(prv.get(), theirs.data(), k, TAVU_RSA_PADDING_OAEP, pt.data(), &ptLen),
                      0u)
                << what;
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg) << what;
        }
        // One byte over the limit, and a fresh seed for every encryption.
        const Bytes big(max + 1, 0x42);
        Bytes a(k), b(k);
        uint32_t len = 0;
        EXPECT_EQ(CRYPT_pubKeyEncrypt(pub.get(), big.data(), max + 1, TAVU_RSA_PADDING_OAEP, a.data(), &len),
                  SEC_ERR_LARGE_DATA);
        ASSERT_EQ(CRYPT_pubKeyEncrypt(pub.get(), big.data(), max, TAVU_RSA_PADDING_OAEP, a.data(), &len), 0u);
        ASSERT_EQ(CRYPT_pubKeyEncrypt(pub.get(), big.data(), max, TAVU_RSA_PADDING_OAEP, b.data(), &len), 0u);
        // RSA itself is deterministic, so two equal ciphertexts of one message would mean that the
        // seed was repeated.
        EXPECT_NE(a, b);
    }
}

TEST_F(OaepTest, OtherDigestsBothWaysWithOpenSsl) {
    struct Case {
        const char *label, *mgf;
    };
    // The mixed pairs matter most: with equal digests, an implementation that confused the label
    // digest with the MGF1 digest would still pass.
    const Case cases[] = {{"SHA256", "SHA256"}, {"SHA256", "SHA1"}, {"SHA1", "SHA512"},
                          {"SHA384", "SHA384"}, {"SHA512", "SHA512"}};
    tavu_test::TestRng rnd(8);
    for (const Case &c : cases) {
        OaepObjects o(key(2048), c.label, c.mgf);
        // The message limit depends on the label digest alone, whatever MGF1 uses. For k = 256 it
        // is 214 bytes with SHA-1, 190 with SHA-256, 158 with SHA-384 and 126 with SHA-512.
        const uint32_t hLen = TavuDigest_size(o.labelE.obj);
        for (uint32_t m : {0u, 17u, 256 - 2 * hLen - 2}) {
            const std::string what = std::string(c.label) + "/" + c.mgf + " m " + std::to_string(m);
            const Bytes msg = rnd.bytes(m);
            uint32_t st = 1;
            const Bytes ct = o.encrypt(msg, &st);
            ASSERT_EQ(st, 0u) << what;
            EXPECT_EQ(openSslOaep(key(2048), false, c.label, c.mgf, ct), msg) << what;
            const Bytes theirs = openSslOaep(key(2048), true, c.label, c.mgf, msg);
            EXPECT_EQ(o.decrypt(theirs, &st), msg) << what;
            EXPECT_EQ(st, 0u) << what;
        }
        uint32_t st = 0;
        // One byte over the limit, for example 191 with SHA-256.
        o.encrypt(Bytes(256 - 2 * hLen - 1, 1), &st);
        EXPECT_EQ(st, SEC_ERR_LARGE_DATA) << c.label;
    }
}

TEST_F(OaepTest, ModulusTooShortForTheDigest) {
    // k = 128 leaves no room for two SHA-512 digests and the two fixed bytes.
    OaepObjects o(key(1024), "SHA512", "SHA512");
    uint32_t st = 0;
    // Two digests and two bytes need 2 * 64 + 2 = 130, more than k = 128, so even one byte fails,
    // and with the key length code rather than the one for large data. Setting the keys in the
    // constructor still returned 1; it is the operation that refuses.
    EXPECT_TRUE(o.encrypt(Bytes(1, 1), &st).empty());
    EXPECT_EQ(st, SEC_ERR_INVALID_KEY_LEN);
    st = 0;
    EXPECT_TRUE(o.decrypt(Bytes(128, 1), &st).empty());
    EXPECT_EQ(st, SEC_ERR_INVALID_KEY_LEN);
}

// Encoded messages built from their parts with OpenSSL's SHA-1 and MGF1,
// one part spoiled at a time, sent through OpenSSL's raw public operation:
// every spoiled encoding is refused with the same code.
TEST_F(OaepTest, MalformedEncodingsAllGiveOneAnswer) {
    EVP_PKEY *ossl = key(1024);
    KeyPtr prv = pk_test::rsaFromOpenSsl(ossl, true);
    // The encoded message is one leading 00, the masked seed of 20 bytes and the masked data block
    // of 128 - 20 - 1 = 107 bytes. The data block is lHash, zeros, 01 and the message, which
    // leaves 107 - 20 - 1 = 86 bytes for the longest message.
    const uint32_t k = 128, hLen = 20, dbLen = k - hLen - 1;
    const Bytes lHash = tavu_test::opensslDigest("SHA1", Bytes());
    struct Case {
        const char *what;
        uint32_t mLen;
        std::function<void(Bytes &em, Bytes &db)> spoil;
        bool valid;
    };
    // The indexes count within the unmasked data block. A 30-byte message has its separator at 107
    // - 31 = 76, and the stray byte at 23 lies in the zeros from 20 to 75. An empty message has
    // the separator at 106, so clearing that leaves no 01 at all. With 86 bytes the separator
    // follows lHash directly at 20.
    const Case cases[] = {
        {"well formed", 30, [](Bytes &, Bytes &) {}, true},
        {"longest message", dbLen - hLen - 1, [](Bytes &, Bytes &) {}, true},
        {"empty message", 0, [](Bytes &, Bytes &) {}, true},
        {"leading byte 01", 30, [](Bytes &em, Bytes &) { em[0] = 0x01; }, false},
        {"leading byte 80", 30, [](Bytes &em, Bytes &) { em[0] = 0x80; }, false},
        {"label hash changed", 30, [](Bytes &, Bytes &db) { db[7] ^= 0x10; }, false},
        {"no 01 separator", 0, [=](Bytes &, Bytes &db) { db[dbLen - 1] = 0x00; }, false},
        {"02 in place of 01", 30, [=](Bytes &, Bytes &db) { db[dbLen - 31] = 0x02; }, false},
        {"stray byte in the zeros", 30, [](Bytes &, Bytes &db) { db[hLen + 3] = 0x05; }, false},
        {"separator first, lHash spoiled", dbLen - hLen - 1, [](Bytes &, Bytes &db) { db[0] ^= 1; }, false},
    };
    tavu_test::TestRng rnd(3);
    for (const Case &c : cases) {
        const Bytes msg = rnd.bytes(c.mLen), seed = rnd.bytes(hLen);
        Bytes db(dbLen, 0);
        std::copy(lHash.begin(), lHash.end(), db.begin());
        db[dbLen - c.mLen - 1] = 0x01;
        std::copy(msg.begin(), msg.end(), db.end() - c.mLen);
        Bytes em(k, 0);
        // The damage is done before masking, so that it is what the decoder finds after unmasking.
        // In em only the leading byte can be spoiled here, as the rest is overwritten below.
        c.spoil(em, db);
        const Bytes dbMask = openSslMgf1(seed, dbLen, EVP_sha1());
        for (uint32_t i = 0; i < dbLen; i++) db[i] ^= dbMask[i];
        // The seed mask comes from the data block after masking. A decoder undoes the steps in
        // reverse: it recovers the seed from the masked block first and then uses it to unmask
        // that block.
        const Bytes seedMask = openSslMgf1(db, hLen, EVP_sha1());
        for (uint32_t i = 0; i < hLen; i++) em[1 + i] = seed[i] ^ seedMask[i];
        std::copy(db.begin(), db.end(), em.begin() + 1 + hLen);
        // The raw operation applies no padding checks of its own, so it carries malformed
        // encodings as readily as good ones.
        const Bytes ct = pk_test::openSslRaw(ossl, true, em);
        // The fill of 0xEE and the length 77 are marks: after a refusal the buffer must be
        // untouched and the length must be 0.
        Bytes pt(k, 0xEE);
        uint32_t ptLen = 77;
        const uint32_t rc = CRYPT_privKeyDecrypt(prv.get(), ct.data(), k, TAVU_RSA_PADDING_OAEP, pt.data(), &ptLen);
        if (c.valid) {
            ASSERT_EQ(rc, 0u) << c.what;
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg) << c.what;
        } else {
            // The code is 1 for each kind of damage, so the caller cannot tell from it which check
            // failed.
            EXPECT_EQ(rc, 1u) << c.what;
            EXPECT_EQ(ptLen, 0u) << c.what;
            EXPECT_EQ(pt, Bytes(k, 0xEE)) << c.what;
        }
    }
}

TEST_F(OaepTest, SeedIsTheGeneratorsDraw) {
    OaepObjects o(key(1024), "SHA1", "SHA1");
    pk_test::ReplayRng rng;
    // 20 bytes, the SHA-1 digest length and so the seed length. One encryption therefore takes
    // exactly one draw.
    const Bytes seed = hex("aafd12f659cae63489b479e5076ddec2f06cb58f");
    pk_test::initReplay(&rng, seed);
    o.enc.rng = &rng;
    const Bytes msg = hex("d436e99569fd32a7c8a05bbc90d32c49");
    uint32_t st = 1;
    const Bytes c1 = o.encrypt(msg, &st);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(rng.draws, 1);
    // OpenSSL's view of the encoded message: well formed, and its seed is
    // the one drawn.
    const Bytes em = pk_test::openSslRaw(key(1024), false, c1);
    // A leading 00 keeps the encoded message below the modulus. The OpenSSL check that follows
    // expects it to be removed already, hence em.data() + 1 with 127 bytes and the full 128 as the
    // modulus length.
    EXPECT_EQ(em[0], 0);
    Bytes out(128);
    const int n = RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), 128, em.data() + 1, 127, 128, nullptr, 0, EVP_sha1(),
                                                    EVP_sha1());
    ASSERT_EQ(n, static_cast<int>(msg.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), msg);
    // Bytes 1 to 20 are the masked seed and bytes 21 to 127 the masked data block. MGF1 over that
    // block gives the mask which, applied to the seed bytes, brings back the drawn seed.
    const Bytes maskedDb(em.begin() + 21, em.end());
    const Bytes seedMask = openSslMgf1(maskedDb, 20, EVP_sha1());
    Bytes got(20);
    for (int i = 0; i < 20; i++) got[i] = em[1 + i] ^ seedMask[i];
    EXPECT_EQ(toHex(got), toHex(seed));
    // The same seed gives the same ciphertext; a failed draw gives none.
    EXPECT_EQ(o.encrypt(msg, &st), c1);
    // Started again with the failure flag, the same generator now refuses its draw, and the
    // encryption must end with the error code for random numbers instead of going on with a fixed
    // or empty seed.
    pk_test::initReplay(&rng, seed, true);
    EXPECT_TRUE(o.encrypt(msg, &st).empty());
    EXPECT_EQ(st, SEC_ERR_RANDOM_FAILED);
}

// Each allocation of an OAEP encryption or decryption failing in turn ends
// it with an error and leaves nothing behind (LeakSanitizer watches).
TEST_F(OaepTest, AllocationFailures) {
    KeyPtr prv = pk_test::rsaFromOpenSsl(key(1024), true), pub = pk_test::rsaFromOpenSsl(key(1024), false);
    const Bytes msg(40, 0x61);
    Bytes ct(128), pt(128);
    uint32_t ctLen = 0, ptLen = 0;
    // This sweep must end in a successful encryption, because the decryption below works on the
    // ciphertext and length it leaves. The final comparison with msg covers both.
    EXPECT_GT(pk_test::failEachAllocation([&] {
                  return CRYPT_pubKeyEncrypt(pub.get(), msg.data(), 40, TAVU_RSA_PADDING_OAEP, ct.data(), &ctLen);
              }),
              1);
    EXPECT_GT(pk_test::failEachAllocation([&] {
                  return CRYPT_privKeyDecrypt(prv.get(), ct.data(), ctLen, TAVU_RSA_PADDING_OAEP, pt.data(), &ptLen);
              }),
              1);
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg);
}

TEST_F(OaepTest, ObjectsRefuseWithoutTheirParts) {
    TavuRsaOaepEnc enc;
    TavuRsaOaepDec dec;
    TavuRsaOaepEnc_ctor(&enc);
    TavuRsaOaepDec_ctor(&dec);
    uint8_t b[8] = {};
    const TavuByteBuf view{b, 8};
    EXPECT_EQ(TavuRsaOaepEnc_setKey(&enc, view), 0);
    EXPECT_EQ(TavuRsaOaepDec_setKey(&dec, view), 0);
    // One part is missing at a time. The object's own address only serves as a pointer that is not
    // null, so the refusal can be due to the null one alone.
    EXPECT_EQ(TavuRsaOaepEnc_setup(&enc, nullptr, &enc), 0);
    EXPECT_EQ(TavuRsaOaepDec_setup(&dec, &dec, nullptr), 0);
    uint32_t st = 0;
    EXPECT_EQ(TavuAsymEnc_enc(&enc, view, &st).data, nullptr);
    EXPECT_EQ(st, 1u);
    // Reset, so that the decryptor has to report the error itself and cannot pass on the
    // encryptor's 1.
    st = 0;
    EXPECT_EQ(TavuAsymDec_dec(&dec, view, &st).data, nullptr);
    EXPECT_EQ(st, 1u);
    // Destroying objects that never received an engine, digests or a key must work too.
    TavuObject_destroy(&enc);
    TavuObject_destroy(&dec);
}

TEST_F(OaepTest, Wycheproof2048Sha1) {
    const std::string dir = tavu_test::vectorsDir();
    // Absent vectors skip the test rather than fail it, so the suite still runs without them.
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    std::ifstream in(dir + "/wycheproof/rsa_oaep_2048_sha1_mgf1sha1_test.json");
    if (!in) GTEST_SKIP() << "rsa_oaep_2048_sha1_mgf1sha1_test.json not found";
    const nlohmann::json doc = nlohmann::json::parse(in);
    int decrypted = 0, refused = 0, labelled = 0;
    for (const auto &group : doc["testGroups"]) {
        const std::string pem = group["privateKeyPem"].get<std::string>();
        // The BIO reads straight from pem without a copy, so the string has to outlive it. The
        // parsed key is independent of both and belongs to ossl.
        BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        PkeyPtr ossl(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        ASSERT_NE(ossl, nullptr);
        KeyPtr prv = pk_test::rsaFromOpenSsl(ossl.get(), true);
        const uint32_t k = CRYPT_PKEY_bytes(prv.get());
        for (const auto &t : group["tests"]) {
            const std::string id = "tcId " + std::to_string(t["tcId"].get<int>());
            const Bytes ct = hex(t["ct"].get<std::string>()), msg = hex(t["msg"].get<std::string>());
            const bool valid = t["result"] == "valid";
            Bytes pt(k + 1);
            uint32_t len = 0;
            const uint32_t rc = CRYPT_privKeyDecrypt(prv.get(), ct.data(), static_cast<uint32_t>(ct.size()),
                                                     TAVU_RSA_PADDING_OAEP, pt.data(), &len);
            // CRYPT_privKeyDecrypt takes no label, so a valid vector decrypts only if its own
            // label is empty.
            if (valid && t["label"].get<std::string>().empty()) {
                ASSERT_EQ(rc, 0u) << id;
                EXPECT_EQ(toHex(Bytes(pt.begin(), pt.begin() + len)), toHex(msg)) << id;
                decrypted++;
            } else if (valid) {
                // Valid under a label; the label here is always empty, so its
                // hash differs and the decryption is refused.
                EXPECT_EQ(rc, 1u) << id;
                labelled++;
            } else {
                // Any error code will do for an invalid vector, whereas the labelled ones above
                // must give exactly 1.
                EXPECT_NE(rc, 0u) << id;
                refused++;
            }
        }
    }
    // Each branch must have been taken at least once; a file with no groups would otherwise pass
    // without testing anything.
    EXPECT_GT(decrypted, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(labelled, 0);
}

} // namespace
