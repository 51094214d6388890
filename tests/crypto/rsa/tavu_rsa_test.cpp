// The RSA engine below the CRYPT_ functions: key halves, the public and the
// blinded private operation against OpenSSL's raw RSA, and the checks on
// what the operations take.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_asymop.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "crypto/rsa/tavu_rsa.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using pk_test::KeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// OpenSSL makes one key for the whole suite, while SetUp encodes it into a fresh pair blob for
// each test. Only blob_ is freed in TearDown; pub_ and prv_, the two halves read out of it, are
// never freed on their own.
class RsaEngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        RNGinitOnce();
        // The tests rely on this size as literals: 1024 bits are k = 128 bytes, or 32 number words
        // of 4 bytes.
        key_ = EVP_RSA_gen(1024);
        ASSERT_NE(key_, nullptr);
    }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    // The key's pair blob from the RSA codec.
    void SetUp() override {
        KeyPtr key = pk_test::rsaFromOpenSsl(key_, true);
        TavuAsymKey_ctor(&blob_);
        TavuAsymRsaCodec codec;
        TavuAsymRsaCodec_ctor(&codec);
        ASSERT_EQ(TavuAsymRsaCodec_keyEncode(&codec, &blob_, key.get()), 0u);
        // Starts at 1 so that the first check passes only if the getter itself writes 0.
        uint32_t st = 1;
        pub_ = TavuAsymKey_getPubKeyIdx(&blob_, &st);
        ASSERT_EQ(st, 0u);
        prv_ = TavuAsymKey_getPrvKeyIdx(&blob_, &st);
        ASSERT_EQ(st, 0u);
    }
    void TearDown() override { TavuAsymKey_free(&blob_); }

    static EVP_PKEY *key_;
    TavuAsymKey blob_;
    TavuByteBuf pub_, prv_;
};
EVP_PKEY *RsaEngineTest::key_ = nullptr;

TEST_F(RsaEngineTest, OperationsMatchOpenSslRaw) {
    TavuRsaPubKey pub;
    TavuRsaPrvKey prv;
    TavuRsaPubKey_init(&pub);
    TavuRsaPrvKey_init(&prv);
    ASSERT_EQ(TavuRsaPubKey_decode(&pub, pub_), 1);
    ASSERT_EQ(TavuRsaPrvKey_decode(&prv, prv_), 1);
    ASSERT_EQ(TavuRsaPrvKey_completeCrt(&prv), 1);
    EXPECT_EQ(pub.bits, 1024u);
    tavu_test::TestRng rnd(17);
    for (int i = 0; i < 4; i++) {
        Bytes in = rnd.bytes(128);
        // Clearing the top bit keeps the input below n without a comparison: a 1024-bit modulus is
        // at least 2^1023, and the input is now less than that.
        in[0] &= 0x7F;
        TavuNum x, y;
        TavuOctsToNum(x, TAVU_NUM_WORDS, in.data(), 128);
        // 9 is neither success (0) nor refusal (-1), so the first assert also shows that the
        // operation sets the status.
        int32_t status = 9;
        // x is the input and y receives the result. The return value is the length of the modulus
        // in words, 1024 / 32 = 32, not the length of the particular result.
        EXPECT_EQ(TavuRsaPublic(x, y, &pub, &status), 32u);
        ASSERT_EQ(status, 0);
        Bytes out(128);
        TavuNumToOcts(out.data(), 128, y, TAVU_NUM_WORDS);
        EXPECT_EQ(toHex(out), toHex(pk_test::openSslRaw(key_, true, in)));
        EXPECT_EQ(TavuRsaPrivate(x, y, &prv, &status), 32u);
        ASSERT_EQ(status, 0);
        TavuNumToOcts(out.data(), 128, y, TAVU_NUM_WORDS);
        EXPECT_EQ(toHex(out), toHex(pk_test::openSslRaw(key_, false, in)));
    }
    // The whole number is compared with n, not its first byte.
    TavuNum x, y, one;
    TavuNumAssignZero(one, TAVU_NUM_WORDS);
    one[0] = 1;
    int32_t status = 0;
    // The accepted inputs are 0 to n - 1, so x = n is the first refused value for both halves. n +
    // 1 follows for the public half.
    TavuNumAssign(x, pub.n, TAVU_NUM_WORDS);
    TavuRsaPublic(x, y, &pub, &status);
    EXPECT_EQ(status, -1);
    TavuRsaPrivate(x, y, &prv, &status);
    EXPECT_EQ(status, -1);
    TavuNumAdd(x, x, one, TAVU_NUM_WORDS);
    TavuRsaPublic(x, y, &pub, &status);
    EXPECT_EQ(status, -1);
    // n is odd, so n - 1 differs from n in the lowest bit alone. It must still be accepted, which
    // a comparison of only the leading words could not get right along with the refusal of n.
    TavuNumSub(x, pub.n, one, TAVU_NUM_WORDS);
    TavuRsaPublic(x, y, &pub, &status);
    EXPECT_EQ(status, 0);
    TavuRsaPubKey_free(&pub);
    TavuRsaPrvKey_free(&prv);
}

TEST_F(RsaEngineTest, FailedBlindingDrawFailsTheOperation) {
    TavuRsaPrivDec dec;
    TavuRsaPadNone none;
    TavuRsaPrivDec_ctor(&dec);
    TavuRsaPadNone_ctor(&none);
    // The private decryptor takes its padding through the public encryptor's setter. With
    // TavuRsaPadNone the output is the bare RSA result, which is what makes it comparable to
    // openSslRaw.
    TavuRsaPubEnc_setPadding(&dec, &none);
    ASSERT_EQ(TavuRsaPrivDec_setKey(&dec, prv_), 1);
    // The leading byte 0x11 is below the first byte of the modulus, which is at least 0x80, so
    // this ciphertext is in range for every key the suite may generate.
    Bytes c(128, 0x11);
    uint32_t status = 9;
    TavuByteBuf m = TavuRsaPrivDec_dec(&dec, TavuByteBuf{c.data(), 128}, TavuByteBuf{}, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(toHex(m.data, m.length), toHex(pk_test::openSslRaw(key_, false, c)));
    pk_test::ReplayRng failing;
    pk_test::initReplay(&failing, {}, true);
    // The generator is swapped only after a decryption has succeeded, so key, padding and
    // ciphertext are known to be good and the failed draw is the one thing that differs. The
    // replay object lives on this stack frame and is still in scope when dec is destroyed.
    dec.key->rng = &failing;
    m = TavuRsaPrivDec_dec(&dec, TavuByteBuf{c.data(), 128}, TavuByteBuf{}, &status);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(m.data, nullptr);
    // One draw in all: the operation gives up at the first failure and does not try again.
    EXPECT_EQ(failing.draws, 1);
    TavuObject_destroy(&dec);
}

TEST_F(RsaEngineTest, KeyHalvesAreRefusedWhenMalformed) {
    TavuRsaPubKey pub;
    TavuRsaPubKey_init(&pub);
    Bytes half(pub_.data, pub_.data + pub_.length);
    // Each case is the good half with one defect. The first two bytes hold the bit length, high
    // byte first: 0x1001 is 4097, one above 4096, and 0x03F8 is 1016, eight bits fewer than the
    // 1024-bit modulus that follows. The lambdas change a copy, so half stays intact for the later
    // decode.
    struct Case {
        const char *name;
        Bytes blob;
    } cases[] = {
        {"truncated", Bytes(half.begin(), half.end() - 1)},
        {"bit length 4097", [&] { Bytes b = half; b[0] = 0x10; b[1] = 0x01; return b; }()},
        {"bit length below the modulus", [&] { Bytes b = half; b[0] = 0x03; b[1] = 0xF8; return b; }()},
        {"bit length 0", [&] { Bytes b = half; b[0] = 0; b[1] = 0; return b; }()},
        {"empty", Bytes{}},
    };
    // The same pub goes through all the refusals and then decodes the good half, so a refused
    // decode must leave the object fit for another try.
    for (Case &c : cases)
        EXPECT_EQ(TavuRsaPubKey_decode(&pub, TavuByteBuf{c.blob.data(), static_cast<uint32_t>(c.blob.size())}), 0)
            << c.name;
    EXPECT_EQ(TavuRsaPubKey_decode(&pub, TavuByteBuf{half.data(), static_cast<uint32_t>(half.size())}), 1);

    // The key's own encoder writes whole words: e = 65537 takes 4 bytes.
    uint32_t status = 9;
    TavuByteBuf enc = TavuRsaPubKey_encode(&pub, &status);
    ASSERT_EQ(status, 0u);
    // 6 bytes are the bit length and two length fields of 2 bytes each; then come 4 bytes of e and
    // 128 of n, 138 in all. The first ten bytes read 0400 (1024 bits), 0004 (length of e),
    // 00010001 (65537), 0080 (128, the length of n).
    ASSERT_EQ(enc.length, 6u + 128 + 4);
    EXPECT_EQ(toHex(enc.data, 10), "0400000400010001" "0080");
    TavuRsaPubKey_free(&pub);
}

TEST_F(RsaEngineTest, SignerAndVerifierObjects) {
    TavuRsaPrivDec dec;
    TavuRsaPubEnc enc;
    TavuRsaPadNone none;
    TavuRsaGen gen;
    TavuRsaVri vri;
    TavuRsaPrivDec_ctor(&dec);
    TavuRsaPubEnc_ctor(&enc);
    TavuRsaPadNone_ctor(&none);
    TavuRsaGen_ctor(&gen);
    TavuRsaVri_ctor(&vri);
    EXPECT_EQ(TavuRsaGen_setKey(&gen, prv_), 0); // no decryptor yet
    EXPECT_EQ(TavuRsaGen_setDeCryptor(&gen, nullptr), 0);
    // The signer works through a private decryptor and the verifier through a public encryptor.
    // These must be attached before setKey, which returns 0 for a signer that has none.
    ASSERT_EQ(TavuRsaGen_setDeCryptor(&gen, &dec), 1);
    ASSERT_EQ(TavuRsaVri_setEncryptor(&vri, &enc), 1);
    // No padding on either raw object: the signer builds the whole block itself, and a second
    // padding layer would spoil it.
    TavuRsaPubEnc_setPadding(&dec, &none);
    TavuRsaPubEnc_setPadding(&enc, &none);
    const uint8_t sha1Id[2] = {0, TAVU_RSA_HASH_SHA1};
    TavuRsaGen_setHashId(&gen, TavuByteBuf{const_cast<uint8_t *>(sha1Id), 2});
    TavuRsaVri_setHashId(&vri, TavuByteBuf{const_cast<uint8_t *>(sha1Id), 2});
    ASSERT_EQ(TavuRsaGen_setKey(&gen, prv_), 1);
    ASSERT_EQ(TavuRsaVri_setKey(&vri, pub_), 1);

    Bytes hash(20, 0xAB);
    uint32_t status = 9;
    // The block fills the 128 bytes exactly: 3 fixed bytes, 15 of prefix and 20 of digest leave
    // 128 - 3 - 35 = 90 bytes of FF, written below as 180 hex digits.
    TavuByteBuf sig = TavuRsaGen_sigGen(&gen, TavuByteBuf{hash.data(), 20}, &status);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(sig.length, 128u);
    Bytes s(sig.data, sig.data + 128);
    // The block under the signature: 00 01 FF.. 00, the SHA-1 prefix, H.
    EXPECT_EQ(toHex(pk_test::openSslRaw(key_, true, s)),
              "0001" + std::string(2 * (128 - 3 - 35), 'f') + "00" + "3021300906052b0e03021a05000414" + toHex(hash));
    EXPECT_EQ(TavuRsaVri_sigVri(&vri, TavuByteBuf{s.data(), 128}, TavuByteBuf{hash.data(), 20}), 1);
    // A signature one byte shorter than the modulus is refused. The flipped bit further down keeps
    // the full length, so there the refusal has to come from the contents.
    EXPECT_EQ(TavuRsaVri_sigVri(&vri, TavuByteBuf{s.data() + 1, 127}, TavuByteBuf{hash.data(), 20}), 0);
    s[64] ^= 1;
    EXPECT_EQ(TavuRsaVri_sigVri(&vri, TavuByteBuf{s.data(), 128}, TavuByteBuf{hash.data(), 20}), 0);
    // A digest whose length does not match the prefix.
    sig = TavuRsaGen_sigGen(&gen, TavuByteBuf{hash.data(), 19}, &status);
    EXPECT_EQ(status, 1u);
    // The signer and verifier go before the raw objects they were given. Those are destroyed
    // separately, once each.
    TavuObject_destroy(&gen);
    TavuObject_destroy(&vri);
    TavuObject_destroy(&dec);
    TavuObject_destroy(&enc);
}

} // namespace

namespace {

// The private-key encryption and public-key decryption sets, which no CRYPT_
// function reaches: block type 1 over raw data, as OpenSSL's raw signature
// and its recovery.
TEST_F(RsaEngineTest, PrivateEncryptionSetsMatchOpenSslRawSignatures) {
    const Bytes data(36, 0x3C);
    TavuAsymOpSet *enc = nullptr, *dec = nullptr;
    ASSERT_EQ(crRsaPrivEncObject(&enc, TAVU_RSA_PADDING_PKCS1, 0, 0), 0u);
    ASSERT_EQ(crRsaPubDecObject(&dec, TAVU_RSA_PADDING_PKCS1, 0, 0), 0u);
    // One wrapper type serves both directions; the functions called on it, TavuAsymEncWr_ or
    // TavuAsymDecWr_, make the difference. The last argument of setKey is 2 for the private
    // encryption and 1 for the public decryption, both on the same pair blob.
    TavuAsymEncWr ewr, dwr;
    TavuAsymEncWr_init(&ewr);
    TavuAsymEncWr_init(&dwr);
    TavuAsymWr_setObject(&ewr, enc->obj[TAVU_OPSET_ENCRYPTOR]);
    TavuAsymWr_setObject(&dwr, dec->obj[TAVU_OPSET_DECRYPTOR]);
    ASSERT_EQ(TavuAsymEncWr_setKey(&ewr, &blob_, 2), 0u);
    ASSERT_EQ(TavuAsymDecWr_setKey(&dwr, &blob_, 1), 0u);

    Bytes ours(128);
    uint32_t len = 0;
    ASSERT_EQ(TavuAsymEncWr_enc(&ewr, data.data(), 36, ours.data(), &len), 0u);
    ASSERT_EQ(len, 128u);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
    // No digest is set on the context, so OpenSSL pads and signs the 36 bytes as they are, without
    // a digest prefix. Type 1 padding has no random part, which is why the two outputs can be
    // compared byte for byte.
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    Bytes theirs(128);
    size_t tlen = theirs.size();
    ASSERT_EQ(EVP_PKEY_sign(ctx, theirs.data(), &tlen, data.data(), data.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(toHex(ours), toHex(theirs));

    Bytes back(128);
    ASSERT_EQ(TavuAsymDecWr_dec(&dwr, theirs.data(), 128, back.data(), &len), 0u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + len), data);
    // More than k bytes for the private encryption.
    Bytes big(129, 1);
    EXPECT_EQ(TavuAsymEncWr_enc(&ewr, big.data(), 129, ours.data(), &len), SEC_ERR_LARGE_DATA);
    // len held 36 from the decryption, so this shows that a refusal resets it.
    EXPECT_EQ(len, 0u);
    // Padding codes of these sets: 0 and 2 type 1, 1 none, nothing else.
    TavuAsymOpSet *other = nullptr;
    EXPECT_EQ(crRsaPrivEncObject(&other, TAVU_RSA_PADDING_SSLV23, 0, 0), SEC_ERR_UNDEFINED_PADDING);
    EXPECT_EQ(other, nullptr);
    // Freeing a set takes two steps: first what it holds, then the structure that the creator
    // function allocated.
    for (TavuAsymOpSet *set : {enc, dec}) {
        TavuAsymOpSet_free(set);
        tavu_sftp_free(set);
    }
}

} // namespace
