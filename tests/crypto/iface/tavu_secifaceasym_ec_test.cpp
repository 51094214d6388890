// ECDSA and SM2 through the public-key functions: signing and verifying
// (one-shot and step-wise) against OpenSSL on P-256, P-384 and P-521,
// key-pair generation and the key-pair check, and the EC creators (the
// Wycheproof vectors: tavu_secifaceasym_vectors_test.cpp).
#include <gtest/gtest.h>
#include <openssl/ec.h>


#include "crypto/ec/tavu_ecdsa.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifaceec.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "pk_test_keys.h"

namespace {

using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;

// Ties together the names that one curve has on both sides. The digest and md fields must name the
// same hash, or signatures could not be exchanged with OpenSSL.
struct Curve {
    const char *group; // OpenSSL's name
    uint32_t index;    // built-in curve
    uint32_t digest;
    const char *md;
};

const Curve kCurves[] = {
    {"prime256v1", 18, CID_SHA256, "SHA256"},
    {"secp384r1", 21, CID_SHA384, "SHA384"},
    {"secp521r1", 22, CID_SHA512, "SHA512"},
};

// Runs its tests once for each entry of kCurves, with the random generator ready before the first.
class EcPkey : public ::testing::TestWithParam<Curve> {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

// The pointer is null when OpenSSL cannot make the key, so callers check it before use.
PkeyPtr opensslEc(const char *group) {
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group));
}

Bytes privOf(const EVP_PKEY *k) { return pk_test::param(k, OSSL_PKEY_PARAM_PRIV_KEY); }

// Returns the signature cut to its real length, or an empty one on failure; the status goes out
// through rc, which must not be null.
Bytes sign(uint32_t digest, const SEC_PKEY_S *key, const Bytes &msg, uint32_t *rc) {
    Bytes sig(TAVU_ASYM_MAX_DER_SIG);
    uint32_t len = 0;
    *rc = CRYPT_sign(digest, key, msg.data(), static_cast<uint32_t>(msg.size()), sig.data(), &len);
    sig.resize(*rc == 0 ? len : 0);
    return sig;
}

// 0 means that the signature fits and 1 that it does not. Other values are errors, such as
// SEC_ERR_INVALID_PKEY for a key without its public half.
uint32_t verify(uint32_t digest, const SEC_PKEY_S *key, const Bytes &msg, const Bytes &sig) {
    return CRYPT_verify(digest, key, msg.data(), static_cast<uint32_t>(msg.size()), sig.data(),
                        static_cast<uint32_t>(sig.size()));
}

// A new pair on the built-in curve of the index, and its public point as
// uncompressed octets.
KeyPtr generated(uint32_t index, Bytes *pubOcts) {
    SEC_PKEY_S param{CID_ECDSA, CRYPT_createECParamsById_ex(index), 1};
    EXPECT_NE(nullptr, param.body);
    KeyPtr key(CRYPT_PKEY_new());
    EXPECT_EQ(0u, CRYPT_genKeyPair(&param, key.get()));
    auto *para = static_cast<SEC_EcPara_S *>(param.body);
    // The cofactor is a separate allocation and has to go before the structure that points to it.
    // The new key is used long after this, so it must not depend on these parameters.
    tavu_sftp_free(para->cofactor);
    tavu_sftp_free(para);
    uint32_t octLen = 0;
    // Without a body the generation has failed, and reading the point would dereference null.
    uint8_t *oct = key->body == nullptr ? nullptr : CRYPT_ecPointToOcts(pk_test::ecBody(key.get())->pub, &octLen);
    EXPECT_NE(nullptr, oct);
    pubOcts->assign(oct, oct + octLen);
    // The octets were allocated for the caller, who frees them after copying.
    tavu_sftp_free(oct);
    return key;
}

// Signs on each side and verifies on the other, so an error that both of our own functions share
// cannot go unnoticed. The same key is loaded with a named curve and with explicit parameters.
TEST_P(EcPkey, SignaturesBothWaysWithOpenSsl) {
    const Curve &c = GetParam();
    PkeyPtr ossl = opensslEc(c.group);
    ASSERT_NE(nullptr, ossl.get());
    const Bytes pubOcts = pk_test::ecPublicOcts(ossl.get());
    const EVP_MD *md = EVP_get_digestbyname(c.md);
    const Bytes msg = {'t', 'a', 'v', 'u', ' ', 'e', 'c'};
    for (bool explicitPara : {false, true}) {
        SCOPED_TRACE(explicitPara ? "explicit parameters" : "named curve");
        // One object gets only the private scalar and the other only the public point, which the
        // refusals at the end of the loop rely on.
        KeyPtr prv = pk_test::ecKey(c.index, Bytes(), privOf(ossl.get()), explicitPara);
        KeyPtr pub = pk_test::ecKey(c.index, pubOcts, Bytes(), explicitPara);
        // Starts as an error, so the 0 checked below must have come from the signing call.
        uint32_t rc = 1;
        const Bytes ours = sign(c.digest, prv.get(), msg, &rc);
        ASSERT_EQ(0u, rc);
        EXPECT_EQ(1, pk_test::openSslVerify(ossl.get(), md, msg, ours)) << "ours, checked by OpenSSL";
        EXPECT_EQ(0u, verify(c.digest, pub.get(), msg, ours));
        const Bytes theirs = pk_test::openSslSign(ossl.get(), md, msg);
        EXPECT_EQ(0u, verify(c.digest, pub.get(), msg, theirs)) << "OpenSSL's, checked by us";
        Bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(1u, verify(c.digest, pub.get(), other, theirs));
        // The choice makes sure that the digest differs from the one signed with: SHA-1 for P-256,
        // SHA-256 for the two larger curves.
        EXPECT_EQ(1u, verify(c.digest == CID_SHA256 ? CID_SHA1 : CID_SHA256, pub.get(), msg, theirs));
        // A private-only key cannot verify, a public-only key cannot sign.
        EXPECT_EQ(SEC_ERR_INVALID_PKEY, verify(c.digest, prv.get(), msg, theirs));
        sign(c.digest, pub.get(), msg, &rc);
        EXPECT_EQ(SEC_ERR_INVALID_PKEY, rc);
    }
}

// Splits the same 7 bytes as 3 + 4 for signing and 5 + 2 for verifying; where the parts end must
// not change the hash.
TEST_P(EcPkey, StepWiseMatchesOneShot) {
    const Curve &c = GetParam();
    PkeyPtr ossl = opensslEc(c.group);
    ASSERT_NE(nullptr, ossl.get());
    KeyPtr pair = pk_test::ecKey(c.index, pk_test::ecPublicOcts(ossl.get()), privOf(ossl.get()));
    const Bytes part1 = {1, 2, 3}, part2 = {4, 5, 6, 7}, whole = {1, 2, 3, 4, 5, 6, 7};
    CRYPT_PKEY_CTX *ctx = nullptr;
    ASSERT_EQ(0u, CRYPT_signInit(&ctx, pair.get(), c.digest));
    ASSERT_EQ(0u, CRYPT_signUpdate(ctx, part1.data(), 3));
    ASSERT_EQ(0u, CRYPT_signUpdate(ctx, part2.data(), 4));
    Bytes sig(TAVU_ASYM_MAX_DER_SIG);
    uint32_t len = 0;
    ASSERT_EQ(0u, CRYPT_signFinal(&ctx, sig.data(), &len));
    sig.resize(len);
    EXPECT_EQ(1, pk_test::openSslVerify(ossl.get(), EVP_get_digestbyname(c.md), whole, sig));
    // The context variable is reused for verifying once signing has finished with it.
    ASSERT_EQ(0u, CRYPT_verifyInit(&ctx, pair.get(), c.digest));
    ASSERT_EQ(0u, CRYPT_verifyUpdate(ctx, whole.data(), 5));
    ASSERT_EQ(0u, CRYPT_verifyUpdate(ctx, whole.data() + 5, 2));
    EXPECT_EQ(0u, CRYPT_verifyFinal(&ctx, sig.data(), len));
    EXPECT_EQ(nullptr, ctx);
}

TEST_P(EcPkey, GeneratedPairsSignAndCheck) {
    const Curve &c = GetParam();
    Bytes pubOcts, other;
    KeyPtr a = generated(c.index, &pubOcts), b = generated(c.index, &other);
    ASSERT_EQ(static_cast<uint32_t>(CID_ECDSA), a->type);
    ASSERT_EQ(SEC_PKEY_KIND_PAIR, CRYPT_PKEY_privORpub(a.get()));
    // The pair's point is d G as OpenSSL computes it.
    const SEC_EcKey_S *body = pk_test::ecBody(a.get());
    PkeyPtr ossl = pk_test::openSslEcPublic(c.group, pubOcts);
    EC_GROUP *g = EC_GROUP_new_by_curve_name(OBJ_sn2nid(c.group));
    EC_POINT *q = EC_POINT_new(g);
    // The scalar is read as big-endian bytes, the order BN_bin2bn expects.
    BIGNUM *d = BN_bin2bn(body->priv->value, static_cast<int>(body->priv->length), nullptr);
    // With no other point given, EC_POINT_mul computes d times the generator of the group.
    ASSERT_EQ(1, EC_POINT_mul(g, q, d, nullptr, nullptr, nullptr));
    // The longest result is for P-521: 1 byte of format and two coordinates of 66 bytes, 133 in
    // all.
    uint8_t expect[160];
    const size_t expectLen = EC_POINT_point2oct(g, q, POINT_CONVERSION_UNCOMPRESSED, expect, sizeof expect, nullptr);
    EXPECT_EQ(tavu_test::toHex(expect, expectLen), tavu_test::toHex(pubOcts));
    BN_free(d);
    EC_POINT_free(q);
    EC_GROUP_free(g);

    const Bytes msg = {9, 8, 7};
    uint32_t rc = 1;
    const Bytes sig = sign(c.digest, a.get(), msg, &rc);
    ASSERT_EQ(0u, rc);
    EXPECT_EQ(1, pk_test::openSslVerify(ossl.get(), EVP_get_digestbyname(c.md), msg, sig));

    KeyPtr aPub = pk_test::ecKey(c.index, pubOcts, Bytes());
    // The check takes the public key first and the private key second. A full pair can stand on
    // either side, and halves of different pairs give 0.
    EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(aPub.get(), a.get()));
    EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(a.get(), a.get()));
    EXPECT_EQ(0u, CRYPT_PKEY_checkKeyPairEx(aPub.get(), b.get()));
    EXPECT_EQ(0u, CRYPT_PKEY_checkKeyPairEx(b.get(), a.get()));
}

// The group names become part of the test names, which works because they consist of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Curves, EcPkey, ::testing::ValuesIn(kCurves),
                         [](const auto &info) { return std::string(info.param.group); });

// A binary curve goes through the same functions, with OpenSSL's check.
TEST(EcPkeyBinary, GeneratedPairSignsOnC2tnb239v1) {
    // This test does not use the fixture, so it prepares the random generator itself.
    RNGinitOnce();
    Bytes pubOcts;
    KeyPtr a = generated(7, &pubOcts);
    ASSERT_NE(nullptr, a->body);
    const Bytes msg = {1, 2};
    uint32_t rc = 1;
    const Bytes sig = sign(CID_SHA1, a.get(), msg, &rc);
    ASSERT_EQ(0u, rc);
    KeyPtr pub = pk_test::ecKey(7, pubOcts, Bytes());
    EXPECT_EQ(0u, verify(CID_SHA1, pub.get(), msg, sig));
    EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(pub.get(), a.get()));
    PkeyPtr ossl = pk_test::openSslEcPublic("c2tnb239v1", pubOcts);
    EXPECT_EQ(1, pk_test::openSslVerify(ossl.get(), EVP_sha1(), msg, sig));
}

TEST(EcPkeyCreators, KeyObjectRefusesUnknownFieldsAndBases) {
    SEC_EcPara_S *para = CRYPT_createECParamsById_ex(1);
    ASSERT_NE(nullptr, para);
    SEC_PKEY_S param{CID_ECDSA, para, 1};
    TavuKeyGenSet *set = nullptr;
    // The basis matters for a curve over a binary field. 3 is no basis the creator knows, and the
    // answer is the field error.
    para->field.binary.basis = 3;
    EXPECT_EQ(static_cast<uint32_t>(SEC_ERR_EC_FIELD), crEcKeyObject(&set, 0, &param, 0));
    // The bad basis is still in place, yet the error is now a different one: the kind of field is
    // judged before its details.
    para->fieldKind = 7;
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, crEcKeyObject(&set, 0, &param, 0));
    EXPECT_EQ(nullptr, set);
    KeyPtr dst(CRYPT_PKEY_new());
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_genKeyPair(&param, dst.get()));
    // A refused generation leaves the target key empty, with no half-built body to release.
    EXPECT_EQ(nullptr, dst->body);
    tavu_sftp_free(para->cofactor);
    tavu_sftp_free(para);
}

// Looks up the creators by key type and checks the classes of the objects they put into a set.
// Both types share the EC codec but differ in signer and verifier.
TEST(EcPkeyCreators, EcdsaAndSm2SetsHoldTheirObjects) {
    for (uint32_t cid : {static_cast<uint32_t>(CID_ECDSA), static_cast<uint32_t>(CID_SM2DSA)}) {
        TavuAsymOpCreator sig = CRYPT_findAsymCreator(0, TavuAsym_signProviders, cid);
        TavuAsymOpCreator vri = CRYPT_findAsymCreator(0, TavuAsym_verifyProviders, cid);
        ASSERT_NE(nullptr, sig);
        ASSERT_NE(nullptr, vri);
        TavuAsymOpSet *s = nullptr, *v = nullptr;
        ASSERT_EQ(0u, sig(&s, 0, 0, CID_SHA256));
        ASSERT_EQ(0u, vri(&v, 0, 0, CID_SHA256));
        EXPECT_EQ(&TavuAsymEcCodec_class.base, TavuClassOf<TavuClass>(s->obj[TAVU_OPSET_CODEC]));
        const bool sm2 = cid == CID_SM2DSA;
        EXPECT_EQ(sm2 ? &TavuSm2Gen_class.base.hdr : &TavuEcdsaGen_class.base.hdr,
                  TavuClassOf<TavuClass>(s->obj[TAVU_OPSET_SIGNER]));
        EXPECT_EQ(sm2 ? &TavuSm2Vri_class.base.hdr : &TavuEcdsaVri_class.base.hdr,
                  TavuClassOf<TavuClass>(v->obj[TAVU_OPSET_VERIFIER]));
        // The ECDSA sets come with a digest object and the SM2 sets without one, even though
        // SHA-256 was asked for in both cases.
        EXPECT_EQ(sm2, s->obj[TAVU_OPSET_DIGEST] == nullptr);
        EXPECT_EQ(sm2, v->obj[TAVU_OPSET_DIGEST] == nullptr);
        // Destroying a set releases what it holds, and the structure itself is a separate
        // allocation freed afterwards.
        TavuAsymOpSet_destroy(s);
        TavuAsymOpSet_destroy(v);
        tavu_sftp_free(s);
        tavu_sftp_free(v);
    }
}

// The SM2 set's signer, fed by its codec, against OpenSSL's SM2 (which
// signs and verifies the e it is given).
TEST(EcPkeyCreators, Sm2SetSignsForOpenSsl) {
    RNGinitOnce();
    PkeyPtr ossl(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    if (ossl == nullptr) GTEST_SKIP() << "OpenSSL has no SM2";
    KeyPtr key = pk_test::ecKey(20, pk_test::ecPublicOcts(ossl.get()), privOf(ossl.get()));
    TavuAsymOpSet *set = nullptr;
    ASSERT_EQ(0u, crSm2dsaSigObject(&set, 0, 0, 0));
    TavuAsymKey blob;
    TavuAsymKey_ctor(&blob);
    ASSERT_EQ(0u, TavuAsymEcCodec_keyEncode(set->obj[TAVU_OPSET_CODEC], &blob, key.get()));
    uint32_t status = 1;
    TavuAsymSigWr *wr = static_cast<TavuAsymSigWr *>(set->obj[TAVU_OPSET_SIGWR]);
    // Here 1 means success, while the codec and creator calls around it return 0 for that.
    ASSERT_EQ(1, TavuAsymSigWr_setKey(wr, &blob, &status));
    // These 32 bytes are signed as they stand, without hashing, so OpenSSL has to be given the
    // same value and not a message.
    const Bytes e(32, 0x5A);
    TavuByteBuf sig = TavuAsymSig_sigGen(set->obj[TAVU_OPSET_SIGNER], TavuByteBuf_of(e.data(), 32), &status);
    ASSERT_EQ(0u, status);
    const Bytes sigBytes(sig.data, sig.data + sig.length);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(ossl.get(), nullptr);
    ASSERT_EQ(1, EVP_PKEY_verify_init(ctx));
    EXPECT_EQ(1, EVP_PKEY_verify(ctx, sigBytes.data(), sigBytes.size(), e.data(), e.size()));
    EVP_PKEY_CTX_free(ctx);
    // Without a digest the set cannot run through the wrappers.
    EXPECT_EQ(0, TavuAsymSigWr_update(wr, e.data(), 32));
    TavuAsymKey_free(&blob);
    TavuAsymOpSet_destroy(set);
    tavu_sftp_free(set);
}

// The codec's blob halves: point elements of whole words, the exact scalar,
// the curve kind and the parameter blob; the decoder takes the codec's
// parameters.
TEST(EcPkeyCodec, PairBlobRoundTrip) {
    RNGinitOnce();
    PkeyPtr ossl = opensslEc("prime256v1");
    KeyPtr pair = pk_test::ecKey(18, pk_test::ecPublicOcts(ossl.get()), privOf(ossl.get()));
    TavuAsymEcCodec codec;
    TavuAsymEcCodec_ctor(&codec);
    TavuAsymKey blob;
    TavuAsymKey_ctor(&blob);
    ASSERT_EQ(0u, TavuAsymEcCodec_keyEncode(&codec, &blob, pair.get()));
    EXPECT_EQ(SEC_PKEY_KIND_PAIR, blob.kind);
    uint32_t status = 1;
    TavuByteBuf pub = TavuAsymKey_getPubKeyIdx(&blob, &status);
    ASSERT_EQ(0u, status);
    // The least size is two elements of 2 length bytes and 32 data bytes, then 4 bytes for the
    // curve kind. The parameter blob follows, so the total must be larger.
    ASSERT_GT(pub.length, 2u + 32 + 2 + 32 + 4);
    // The length is stored with the high byte first: 0x00 0x20 is 32, the size of a P-256
    // coordinate.
    EXPECT_EQ(0x00, pub.data[0]);
    EXPECT_EQ(0x20, pub.data[1]);
    EXPECT_EQ(1u, pub.data[2 + 32 + 2 + 32]); // prime field
    ASSERT_EQ(0u, TavuAsymEcCodec_setPara(&codec, pk_test::ecBody(pair.get())->para));
    KeyPtr back(CRYPT_PKEY_new());
    ASSERT_EQ(0u, TavuAsymEcCodec_keyDecode(&codec, back.get(), &blob));
    // The type is filled in by hand before the key-pair check compares the decoded key with the
    // original.
    back->type = CID_ECDSA;
    const SEC_EcKey_S *a = pk_test::ecBody(pair.get()), *b = pk_test::ecBody(back.get());
    EXPECT_EQ(SEC_PKEY_KIND_PAIR, b->kind);
    EXPECT_EQ(tavu_test::toHex(pk_test::bigBytes(*a->priv)), tavu_test::toHex(pk_test::bigBytes(*b->priv)));
    EXPECT_EQ(tavu_test::toHex(pk_test::bigBytes(a->pub->x)), tavu_test::toHex(pk_test::bigBytes(b->pub->x)));
    EXPECT_EQ(static_cast<uint32_t>(CID_PRIME256V1), b->para->curveId);
    EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(pair.get(), back.get()));
    // A parameter number of 516 bytes stops the encoding.
    auto *para = pk_test::ecBody(pair.get())->para;
    // Only the recorded length changes, not the memory behind it, so the encoder has to refuse
    // before it copies that many bytes.
    para->order.length = 516;
    TavuAsymKey none;
    TavuAsymKey_ctor(&none);
    EXPECT_EQ(1u, TavuAsymEcCodec_keyEncode(&codec, &none, pair.get()));
    // The refused encoding allocated nothing, which leaves this blob with no buffer to free.
    EXPECT_EQ(nullptr, none.buffer);
    TavuAsymKey_free(&blob);
    TavuAsymEcCodec_destroy(&codec);
}

// A compressed public point is recovered from x and the parity of y.
TEST(EcPkeyCodec, CompressedPointVerifies) {
    RNGinitOnce();
    PkeyPtr ossl = opensslEc("prime256v1");
    Bytes oct = pk_test::ecPublicOcts(ossl.get());
    // Keeps the format byte and the 32 bytes of x, dropping y.
    Bytes compressed(oct.begin(), oct.begin() + 33);
    // The lowest bit of the last byte is the parity of y: 0x03 stands for odd and 0x02 for even.
    compressed[0] = (oct.back() & 1) ? 0x03 : 0x02;
    KeyPtr pub = pk_test::ecKey(18, compressed, Bytes());
    const Bytes msg = {3, 3};
    const Bytes sig = pk_test::openSslSign(ossl.get(), EVP_sha256(), msg);
    EXPECT_EQ(0u, verify(CID_SHA256, pub.get(), msg, sig));
    // Flipping the bit swaps 0x02 and 0x03. The other y also lies on the curve, so the key loads
    // and the signature simply does not match.
    compressed[0] ^= 1; // the other y
    KeyPtr wrong = pk_test::ecKey(18, compressed, Bytes());
    EXPECT_EQ(1u, verify(CID_SHA256, wrong.get(), msg, sig));
}

// P-521 coordinates often have fewer significant bytes than the field: the
// decoded points keep the field's length, so their octets are 133 bytes and
// OpenSSL reads them.
TEST(EcPkeyCodec, GeneratedP521PointsKeepTheFieldLength) {
    RNGinitOnce();
    bool shortCoordinate = false;
    // 521 bits are 65 bytes and 1 bit, so the top byte of a 66-byte coordinate is 0 or 1, about
    // equally often. Around three keys in four have a zero in x or y, and 24 tries are almost
    // certain to find one.
    for (int i = 0; i < 24 && !shortCoordinate; i++) {
        Bytes pubOcts;
        KeyPtr key = generated(22, &pubOcts);
        ASSERT_NE(nullptr, key->body);
        EXPECT_EQ(133u, pubOcts.size());
        EXPECT_NO_THROW(pk_test::openSslEcPublic("secp521r1", pubOcts));
        // Offset 1 is the top byte of x, after the format byte, and offset 67 is the top byte of
        // y.
        shortCoordinate = pubOcts[1] == 0 || pubOcts[1 + 66] == 0;
    }
    EXPECT_TRUE(shortCoordinate) << "no coordinate with a leading zero byte in 24 keys";
}

} // namespace
