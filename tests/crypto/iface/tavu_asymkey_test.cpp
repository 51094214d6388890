// Key blobs and the RSA and DSA/DH codecs, over keys made by the openssl
// tool.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacedsa.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;

namespace {

// The length becomes the minimal big-endian byte count, so leading zeros are not kept and a zero
// number gets length 0. ASSERT_LE needs a void function and returns only from this helper: a
// number that is too long leaves value unwritten while the caller carries on.
void fromBn(SEC_BigInt_S *n, const BIGNUM *bn) {
    n->length = static_cast<uint32_t>(BN_num_bytes(bn));
    ASSERT_LE(n->length, SEC_BIGINT_MAX_BYTES);
    BN_bn2bin(bn, n->value);
}

// Takes just the length bytes in use, so two numbers compare equal whatever lies in the rest of
// their value arrays.
Bytes numBytes(const SEC_BigInt_S &n) { return Bytes(n.value, n.value + n.length); }

// Keys made once per test program by the openssl tool.
class OpensslKeys : public ::testing::Test {
  protected:
    // Runs before the first test of the suite. Each && chain makes the parameters before the key
    // that reads them, and a command that fails is reported with its text.
    static void SetUpTestSuite() {
        dir_ = tavu_test::makeTempDir("tavu-keys-");
        const std::string cmds[] = {
            "openssl genrsa -traditional -out " + dir_ + "/rsa2048.pem 2048",
            "openssl genrsa -traditional -out " + dir_ + "/rsa1023.pem 1023",
            "openssl dsaparam -out " + dir_ + "/dsap.pem 1024 && openssl gendsa -out " + dir_ + "/dsa.pem " + dir_ +
                "/dsap.pem",
            "openssl genpkey -genparam -algorithm DH -pkeyopt dh_paramgen_prime_len:1024 -out " + dir_ +
                "/dhp.pem && openssl genpkey -paramfile " + dir_ + "/dhp.pem -out " + dir_ + "/dh.pem",
        };
        for (const std::string &c : cmds) ASSERT_EQ(0, tavu_test::runCommand(c + " 2>/dev/null")) << c;
    }

    // Returns a key the caller releases with EVP_PKEY_free. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    static EVP_PKEY *load(const std::string &name) {
        FILE *f = std::fopen((dir_ + "/" + name).c_str(), "r");
        EXPECT_NE(nullptr, f);
        EVP_PKEY *k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        EXPECT_NE(nullptr, k);
        return k;
    }

    // Starting from a null bn makes OpenSSL allocate the number, so the caller owns the result and
    // must BN_free it.
    static BIGNUM *param(EVP_PKEY *k, const char *name) {
        BIGNUM *bn = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(k, name, &bn)) << name;
        return bn;
    }

    // Builds the library's key from the OpenSSL one. The order of names is the order of the
    // numbers array, with n and e in front, so a smaller count for a public key takes a prefix of
    // the same list.
    static SEC_PKEY_S *rsaKey(EVP_PKEY *k, uint32_t kind) {
        const char *names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        SEC_PKEY_S *key = CRYPT_PKEY_new();
        SEC_RsaKey_S *body = nullptr;
        EXPECT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof *body));
        body->kind = kind;
        body->bits = static_cast<uint32_t>(EVP_PKEY_get_bits(k));
        uint32_t count = SEC_rsaNumberCount(kind);
        // SEC_rsaNumberCount sizes the array and bounds the loop below, so both follow the kind.
        // For a pair the tests index all eight numbers.
        EXPECT_EQ(0, tavu_sftp_calloc(&body->numbers, count, sizeof(SEC_BigInt_S)));
        for (uint32_t i = 0; i < count; i++) {
            BIGNUM *bn = param(k, names[i]);
            fromBn(&body->numbers[i], bn);
            BN_free(bn);
        }
        // From here the key holds body and its numbers, and the tests release them through
        // CRYPT_PKEY_free alone.
        key->type = CID_RSA;
        key->body = body;
        return key;
    }

    // DSA records p, q, g; DH records p, g, q.
    static SEC_PKEY_S *dlKey(EVP_PKEY *k, uint32_t type, uint32_t kind) {
        SEC_PKEY_S *key = CRYPT_PKEY_new();
        SEC_DlKey_S *body = nullptr;
        EXPECT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof *body));
        EXPECT_EQ(0, tavu_sftp_calloc(&body->para, 1, sizeof(SEC_DlPara_S)));
        // Unlike rsaKey, no bit count is stored in the body, so the size CRYPT_PKEY_bits reports
        // has to come from the numbers themselves.
        body->kind = kind;
        // order and dst are walked in step, so swapping the last two names by type is all it takes
        // to put q in second for DSA and in third for DH.
        const char *order[3] = {OSSL_PKEY_PARAM_FFC_P, type == CID_DSA ? OSSL_PKEY_PARAM_FFC_Q : OSSL_PKEY_PARAM_FFC_G,
                                type == CID_DSA ? OSSL_PKEY_PARAM_FFC_G : OSSL_PKEY_PARAM_FFC_Q};
        SEC_BigInt_S *dst[3] = {&body->para->first, &body->para->second, &body->para->third};
        for (int i = 0; i < 3; i++) {
            BIGNUM *bn = nullptr;
            // A missing parameter is tolerated here, unlike in param: DH parameters may come
            // without q. The slot then stays as calloc left it, with length 0.
            if (EVP_PKEY_get_bn_param(k, order[i], &bn) == 1) {
                fromBn(dst[i], bn);
                BN_free(bn);
            }
        }
        BIGNUM *y = param(k, OSSL_PKEY_PARAM_PUB_KEY), *x = param(k, OSSL_PKEY_PARAM_PRIV_KEY);
        fromBn(&body->pub, y);
        fromBn(&body->priv, x);
        BN_free(y);
        BN_free(x);
        key->type = type;
        key->body = body;
        return key;
    }

    // Shared by the whole suite: SetUpTestSuite sets it and load reads it.
    static std::string dir_;
};
std::string OpensslKeys::dir_;

TEST_F(OpensslKeys, BitsMatchOpenssl) {
    for (const char *name : {"rsa2048.pem", "rsa1023.pem", "dsa.pem", "dh.pem"}) {
        EVP_PKEY *k = load(name);
        // Whatever is neither RSA nor DSA is built as DH, which among these four files is dh.pem.
        SEC_PKEY_S *key = EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA ? rsaKey(k, SEC_PKEY_KIND_PAIR)
                          : EVP_PKEY_get_base_id(k) == EVP_PKEY_DSA ? dlKey(k, CID_DSA, SEC_PKEY_KIND_PAIR)
                                                                    : dlKey(k, CID_DH, SEC_PKEY_KIND_PAIR);
        EXPECT_EQ(static_cast<uint32_t>(EVP_PKEY_get_bits(k)), CRYPT_PKEY_bits(key)) << name;
        // The 1023-bit key is the one that tests the rounding: (1023 + 7) / 8 gives 128 bytes,
        // where a plain division would give 127.
        EXPECT_EQ(static_cast<uint32_t>((EVP_PKEY_get_bits(k) + 7) / 8), CRYPT_PKEY_bytes(key)) << name;
        CRYPT_PKEY_free(key);
        EVP_PKEY_free(k);
    }
}

TEST_F(OpensslKeys, RsaPublicHalfHasThePinnedLayout) {
    EVP_PKEY *k = load("rsa2048.pem");
    SEC_PKEY_S *key = rsaKey(k, SEC_PKEY_KIND_PUBLIC);
    TavuAsymRsaCodec codec;
    TavuAsymRsaCodec_ctor(&codec);
    TavuAsymKey blob;
    TavuAsymKey_ctor(&blob);
    ASSERT_EQ(0u, TavuAsymRsaCodec_keyEncode(&codec, &blob, key));
    // Two bytes of bit count, 2 + 3 for e and 2 + 256 for n make 265.
    ASSERT_EQ(265u, blob.length);
    EXPECT_EQ(SEC_PKEY_KIND_PUBLIC, blob.kind);
    // 0800 is 2048 bits, 0003 010001 is e behind its length, and 0100 is the length of the
    // 256-byte n that starts at offset 9. So e is written before n, the reverse of their order in
    // the numbers array.
    EXPECT_EQ("0800000301000101" "00", tavu_test::toHex(blob.buffer, 9));
    const SEC_BigInt_S &n = static_cast<SEC_RsaKey_S *>(key->body)->numbers[0];
    EXPECT_EQ(0, std::memcmp(blob.buffer + 9, n.value, 256));
    // Seeded with a value that is not success, so the check for 0 passes only if the getter writes
    // the status.
    uint32_t status = 7;
    TavuByteBuf pub = TavuAsymKey_getPubKeyIdx(&blob, &status);
    EXPECT_EQ(0u, status);
    // A public blob is its own public half: the view starts at the buffer, with no outer length in
    // front. It points into the blob and ends with it.
    EXPECT_EQ(blob.buffer, pub.data);
    // A blob of the public kind has no private half to give, which is reported through status.
    TavuAsymKey_getPrvKeyIdx(&blob, &status);
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, status);
    TavuAsymKey_free(&blob);
    CRYPT_PKEY_free(key);
    EVP_PKEY_free(k);
}

TEST_F(OpensslKeys, RsaPairRoundTrips) {
    EVP_PKEY *k = load("rsa2048.pem");
    SEC_PKEY_S *key = rsaKey(k, SEC_PKEY_KIND_PAIR);
    TavuAsymRsaCodec codec;
    TavuAsymRsaCodec_ctor(&codec);
    TavuAsymKey blob;
    TavuAsymKey_ctor(&blob);
    ASSERT_EQ(0u, TavuAsymRsaCodec_keyEncode(&codec, &blob, key));
    EXPECT_EQ(SEC_PKEY_KIND_PAIR, blob.kind);
    uint32_t status = 1;
    TavuByteBuf pub = TavuAsymKey_getPubKeyIdx(&blob, &status);
    ASSERT_EQ(0u, status);
    // The public half inside a pair has the same 265 bytes as the stand-alone public blob.
    EXPECT_EQ(265u, pub.length);
    TavuByteBuf prv = TavuAsymKey_getPrvKeyIdx(&blob, &status);
    ASSERT_EQ(0u, status);
    // A pair is a two-byte length, the public half, a second two-byte length and the private half.
    // With 265 public bytes the private half starts at 4 + 265 = 269.
    EXPECT_EQ(blob.buffer + 4 + pub.length, prv.data);
    // The private half lists d last.
    const SEC_RsaKey_S *body = static_cast<SEC_RsaKey_S *>(key->body);
    const SEC_BigInt_S &d = body->numbers[2];
    // Measured back from the end, so the check holds without knowing the sizes of the fields
    // before d, and also when d is shorter than n.
    EXPECT_EQ(0, std::memcmp(prv.data + prv.length - d.length, d.value, d.length));

    SEC_PKEY_S *back = CRYPT_PKEY_new();
    ASSERT_EQ(0u, TavuAsymRsaCodec_keyDecode(&codec, back, &blob));
    // The type is set by the test and not expected from the decoder, which fills in the body.
    back->type = CID_RSA;
    const SEC_RsaKey_S *got = static_cast<SEC_RsaKey_S *>(back->body);
    EXPECT_EQ(SEC_PKEY_KIND_PAIR, got->kind);
    EXPECT_EQ(2048u, got->bits);
    // body and got point into key and back, so the comparison has to come before the frees.
    for (int i = 0; i < 8; i++) EXPECT_EQ(numBytes(body->numbers[i]), numBytes(got->numbers[i])) << i;
    TavuAsymKey_free(&blob);
    CRYPT_PKEY_free(back);
    CRYPT_PKEY_free(key);
    EVP_PKEY_free(k);
}

TEST_F(OpensslKeys, DlKeysRoundTrip) {
    for (const char *name : {"dsa.pem", "dh.pem"}) {
        EVP_PKEY *k = load(name);
        uint32_t type = EVP_PKEY_get_base_id(k) == EVP_PKEY_DSA ? CID_DSA : CID_DH;
        SEC_PKEY_S *key = dlKey(k, type, SEC_PKEY_KIND_PAIR);
        // One codec serves both DSA and DH. It copies the three parameters by position, so the
        // different meaning of second and third does not matter to the round trip.
        TavuAsymDsaCodec codec;
        TavuAsymDsaCodec_ctor(&codec);
        TavuAsymKey blob;
        TavuAsymKey_ctor(&blob);
        ASSERT_EQ(0u, TavuAsymDsaCodec_keyEncode(&codec, &blob, key)) << name;
        SEC_PKEY_S *back = CRYPT_PKEY_new();
        ASSERT_EQ(0u, TavuAsymDsaCodec_keyDecode(&codec, back, &blob)) << name;
        back->type = type;
        const auto *s = static_cast<SEC_DlKey_S *>(key->body);
        const auto *g = static_cast<SEC_DlKey_S *>(back->body);
        EXPECT_EQ(numBytes(s->pub), numBytes(g->pub));
        EXPECT_EQ(numBytes(s->priv), numBytes(g->priv));
        EXPECT_EQ(numBytes(s->para->first), numBytes(g->para->first));
        EXPECT_EQ(numBytes(s->para->second), numBytes(g->para->second));
        // For a DH key without q both sides are empty here, which shows that a zero-length number
        // survives the round trip too.
        EXPECT_EQ(numBytes(s->para->third), numBytes(g->para->third));
        EXPECT_EQ(CRYPT_PKEY_bits(key), CRYPT_PKEY_bits(back));
        TavuAsymKey_free(&blob);
        CRYPT_PKEY_free(back);
        CRYPT_PKEY_free(key);
        EVP_PKEY_free(k);
    }
}

TEST(RsaCodec, NumberSizeLimits) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    SEC_RsaKey_S *body = nullptr;
    ASSERT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof *body));
    ASSERT_EQ(0, tavu_sftp_calloc(&body->numbers, 8, sizeof(SEC_BigInt_S)));
    body->kind = SEC_PKEY_KIND_PAIR;
    body->bits = 4096;
    for (int i = 0; i < 8; i++) body->numbers[i].length = 64;
    // d gets 513 bytes, one more than a 4096-bit number needs, while the other seven stay at 64.
    // The refusal can therefore only come from this length.
    body->numbers[2].length = 513;
    key->type = CID_RSA;
    key->body = body;
    TavuAsymRsaCodec codec;
    TavuAsymRsaCodec_ctor(&codec);
    TavuAsymKey blob;
    TavuAsymKey_ctor(&blob);
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, TavuAsymRsaCodec_keyEncode(&codec, &blob, key));
    // A refused encode leaves the blob empty, so there is nothing to free before the next call.
    EXPECT_EQ(nullptr, blob.buffer);
    // The same key as a public key encodes with a 516-byte n.
    body->kind = SEC_PKEY_KIND_PUBLIC;
    // As a public key the 513-byte d is no longer encoded, and n may be longer than d was allowed
    // to be.
    body->numbers[0].length = 516;
    ASSERT_EQ(0u, TavuAsymRsaCodec_keyEncode(&codec, &blob, key));
    // Bit count 2, e with its length 2 + 64, n with its length 2 + 516: 586 bytes.
    EXPECT_EQ(2u + 66u + 518u, blob.length);
    // Freed here so that the next encode starts from an empty blob and its refusal is due to the
    // number alone.
    TavuAsymKey_free(&blob);
    // A body length beyond the record is refused, never read.
    body->numbers[1].length = 517;
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, TavuAsymRsaCodec_keyEncode(&codec, &blob, key));
    // A null codec gives 1, a code distinct from the one for a bad key.
    EXPECT_EQ(1u, TavuAsymRsaCodec_keyEncode(nullptr, &blob, key));
    // Kind and length are put back before the free, so the body again describes the eight records
    // that were allocated.
    body->kind = SEC_PKEY_KIND_PAIR;
    body->numbers[1].length = 3;
    CRYPT_PKEY_free(key);
}

// Every blob that stops early or carries a length beyond what it holds is
// refused with 0x73020001, and the key stays without a body.
TEST(BlobDecoders, RefuseMalformedBlobs) {
    // A small valid DSA pair blob: public half {y=01, p=02, q=03, g=04},
    // private half {x=05, ...}.
    Bytes half = tavu_test::hex("0001aa 000102 000103 000104");
    // Each field is a two-byte length and one byte of value, so four fields make a half of 12
    // bytes.
    Bytes prvHalf = tavu_test::hex("000105 000102 000103 000104");
    Bytes valid;
    // The outer length is big-endian with a high byte of 0, which is enough because a half is only
    // 12 bytes. The whole blob is 2 + 12 + 2 + 12 = 28 bytes.
    valid.push_back(0);
    valid.push_back(static_cast<uint8_t>(half.size()));
    valid.insert(valid.end(), half.begin(), half.end());
    valid.push_back(0);
    valid.push_back(static_cast<uint8_t>(prvHalf.size()));
    valid.insert(valid.end(), prvHalf.begin(), prvHalf.end());

    TavuAsymDsaCodec dsa;
    TavuAsymDsaCodec_ctor(&dsa);
    TavuAsymRsaCodec rsa;
    TavuAsymRsaCodec_ctor(&rsa);
    {
        // The blob borrows the vector's memory, so it must not go to TavuAsymKey_free.
        TavuAsymKey blob{valid.data(), static_cast<uint32_t>(valid.size()), SEC_PKEY_KIND_PAIR};
        SEC_PKEY_S *key = CRYPT_PKEY_new();
        ASSERT_EQ(0u, TavuAsymDsaCodec_keyDecode(&dsa, key, &blob));
        key->type = CID_DSA;
        EXPECT_EQ(5, static_cast<SEC_DlKey_S *>(key->body)->priv.value[0]);
        CRYPT_PKEY_free(key);
    }
    // Tries each proper prefix, 0 to 27 bytes. A cut at 13 leaves the public half one byte short,
    // and a cut at 14 leaves it whole with no private length after it.
    for (size_t cut = 0; cut < valid.size(); cut++) {
        TavuAsymKey blob{valid.data(), static_cast<uint32_t>(cut), SEC_PKEY_KIND_PAIR};
        for (int codec = 0; codec < 2; codec++) {
            SEC_PKEY_S *key = CRYPT_PKEY_new();
            uint32_t rc = codec == 0 ? TavuAsymDsaCodec_keyDecode(&dsa, key, &blob)
                                     : TavuAsymRsaCodec_keyDecode(&rsa, key, &blob);
            EXPECT_EQ(SEC_ERR_INVALID_PKEY, rc) << "cut " << cut << " codec " << codec;
            EXPECT_EQ(nullptr, key->body);
            CRYPT_PKEY_free(key);
        }
    }
    // A field that claims more than the record holds.
    Bytes huge = tavu_test::hex("0004 0000 0000 ffff 0208");
    // Read as a pair, 0004 gives a public half of four zero bytes, then ffff claims a private half
    // of 65535 bytes where only 2 + 600 follow.
    huge.resize(huge.size() + 600, 0x11);
    TavuAsymKey blob{huge.data(), static_cast<uint32_t>(huge.size()), SEC_PKEY_KIND_PAIR};
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, TavuAsymRsaCodec_keyDecode(&rsa, key, &blob));
    EXPECT_EQ(nullptr, key->body);
    CRYPT_PKEY_free(key);
}

TEST(AsymKeyBlob, MakePairAndAccessors) {
    Bytes pub(10, 0xA1), prv(7, 0xB2);
    TavuAsymKey blob;
    TavuAsymKey_ctor(&blob);
    ASSERT_EQ(1, TavuAsymKey_makePair(&blob, TavuByteBuf{pub.data(), 10}, TavuByteBuf{prv.data(), 7}));
    // 2 + 10 + 2 + 7 = 21.
    EXPECT_EQ(21u, blob.length);
    // A blob that already has a buffer is refused and keeps its contents, as the getters below
    // confirm.
    EXPECT_EQ(0, TavuAsymKey_makePair(&blob, TavuByteBuf{pub.data(), 10}, TavuByteBuf{prv.data(), 7}));
    uint32_t status = 9;
    TavuByteBuf p = TavuAsymKey_getPubKeyIdx(&blob, &status);
    EXPECT_EQ(0u, status);
    EXPECT_EQ(blob.buffer + 2, p.data);
    EXPECT_EQ(10u, p.length);
    TavuByteBuf q = TavuAsymKey_getPrvKeyIdx(&blob, &status);
    // The private half starts after both lengths and the public half: 2 + 10 + 2 = 14.
    EXPECT_EQ(blob.buffer + 14, q.data);
    EXPECT_EQ(7u, q.length);
    EXPECT_EQ(Bytes(q.data, q.data + 7), prv);
    TavuAsymKey_getPubKeyIdx(nullptr, &status);
    EXPECT_EQ(1u, status);
    // A pair blob whose public length runs past the end has no halves.
    blob.buffer[0] = 0xFF;
    // The public length is now 0xFF0A, 65290 bytes in a 21-byte blob. The private getter fails as
    // well, because it must step over the public half to find its own.
    TavuAsymKey_getPubKeyIdx(&blob, &status);
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, status);
    TavuAsymKey_getPrvKeyIdx(&blob, &status);
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, status);
    TavuAsymKey_free(&blob);
    EXPECT_EQ(nullptr, blob.buffer);
    Bytes big(40000, 1);
    // The blob was emptied above, so size is the reason for this refusal: each half would fit a
    // two-byte length, but together they need 70004 bytes, more than 65535.
    EXPECT_EQ(0, TavuAsymKey_makePair(&blob, TavuByteBuf{big.data(), 40000}, TavuByteBuf{big.data(), 30000}));
}

TEST(ByteHelpers, OctetsAndWords) {
    uint32_t w[2] = {0xdead, 0xbeef};
    Bytes nine = tavu_test::hex("010203040506070809");
    // Words run from the least significant up: the last four octets fill w[0] and the four before
    // them w[1]. The leading 01 has no room, and the result is 1.
    EXPECT_EQ(1u, TavuOctsToNum(w, 2, nine.data(), 9));
    EXPECT_EQ(0x06070809u, w[0]);
    EXPECT_EQ(0x02030405u, w[1]);
    Bytes three = tavu_test::hex("0a0b0c");
    EXPECT_EQ(0u, TavuOctsToNum(w, 2, three.data(), 3));
    EXPECT_EQ(0x000a0b0cu, w[0]);
    // Words that get no octets are cleared, so the earlier 02030405 does not stay behind.
    EXPECT_EQ(0u, w[1]);
    uint32_t one = 0x01020304;
    uint8_t out[6];
    // Output is big-endian and aligned to the right: spare octets in front become zero, and a
    // short buffer keeps the low octets, so 01 is lost in the next call.
    TavuNumToOcts(out, 6, &one, 1);
    EXPECT_EQ("000001020304", tavu_test::toHex(out, 6));
    TavuNumToOcts(out, 3, &one, 1);
    EXPECT_EQ("020304", tavu_test::toHex(out, 3));
    EXPECT_EQ(0x3412, TavuSwap16(0x1234));
    uint8_t lo[8];
    EXPECT_EQ(5u, TavuPutLenOcts(lo, three.data(), 3));
    EXPECT_EQ("00030a0b0c", tavu_test::toHex(lo, 5));
    uint32_t v = 0;
    // Returns the number of octets read, so a parser can advance by it; the value goes to v.
    EXPECT_EQ(2u, TavuGetU16(&v, lo));
    EXPECT_EQ(3u, v);
    // Three octets need five with their length. A buffer of four gives 0, and one of exactly five
    // is enough.
    EXPECT_EQ(0u, TavuPutLenOctsBuf(three.data(), 3, TavuByteBuf{lo, 4}));
    EXPECT_EQ(5u, TavuPutLenOctsBuf(three.data(), 3, TavuByteBuf{lo, 5}));
}

} // namespace
