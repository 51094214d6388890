// AlgorithmIdentifier and its parameter table against OpenSSL's X509_ALGOR
// encodings: NULL, absent, IV, PBES2 with PBKDF2, PBES1 and DSA parameters,
// each decoded and written back byte for byte.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_member.h"
#include "crypto/common/sec_oid.h"
#include "asn_test_util.h"

namespace {

using asn_test::encodeWith;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// Takes ownership of the structure and frees it after encoding, so a caller must not use it again.
// With a null output pointer i2d allocates the buffer itself; a failed encoding yields empty
// bytes.
Bytes algorDer(X509_ALGOR *a) {
    unsigned char *der = nullptr;
    int len = i2d_X509_ALGOR(a, &der);
    Bytes out;
    if (len > 0) out.assign(der, der + len);
    OPENSSL_free(der);
    X509_ALGOR_free(a);
    return out;
}

// X509_ALGOR_set0 takes over pval instead of copying it, so the value is freed along with the
// structure in algorDer and callers do not free it.
Bytes opensslAlg(int nid, int ptype, void *pval) {
    X509_ALGOR *a = X509_ALGOR_new();
    X509_ALGOR_set0(a, OBJ_nid2obj(nid), ptype, pval);
    return algorDer(a);
}

// Holds one decoded identifier for the length of a scope; alg stays null when the decoder refuses
// the input, which the tests use as the verdict. Copying is disabled because two holders would
// free the same record.
struct AlgDecoded {
    AsnAlgId *alg = nullptr;
    uint32_t used = 0;
    explicit AlgDecoded(const Bytes &in) {
        alg = static_cast<AsnAlgId *>(SEC_asnDecode(in.data(), static_cast<uint32_t>(in.size()), &used, &AsnAlgIdDesc, 0));
    }
    ~AlgDecoded() {
        if (alg != nullptr) {
            // SEC_asnFree releases what the record points to but not the record itself, so AsnFree
            // has to follow, in this order.
            SEC_asnFree(alg, &AsnAlgIdDesc, 0);
            AsnFree(alg);
        }
    }
    AlgDecoded(const AlgDecoded &) = delete;
    AlgDecoded &operator=(const AlgDecoded &) = delete;
};

// Copies the encoder's buffer and frees it. An empty optional marks a refusal, which keeps it
// apart from an encoding that merely has the wrong bytes.
std::optional<Bytes> encodeAlg(AsnAlgId *alg) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(alg, &len, &AsnAlgIdDesc, 0);
    if (der == nullptr) return std::nullopt;
    Bytes out(der, der + len);
    AsnFree(der);
    return out;
}

// The result points at the bytes of the identifier table and owns nothing, so it must not be
// handed to SEC_asnFree. The entry is used without a null check: the cid has to be one the table
// knows.
AsnOcts oidOf(uint32_t cid) {
    const SEC_OidEntry_S *e = SEC_getOidEntry(cid);
    return AsnOcts{e->oidLength, const_cast<uint8_t *>(e->oid)};
}

// An identifier of the table and no parameter record: NULL for most, nothing
// for the DSA and ECDSA signatures, as OpenSSL writes them.
TEST(AsnAlgPara, NoParameterRecord) {
    struct Case {
        uint32_t cid;
        int nid;
        bool nullParams;
    };
    const Case cases[] = {
        {CID_SHA1, NID_sha1, true},
        {CID_SHA256, NID_sha256, true},
        {CID_RSA, NID_rsaEncryption, true},
        {CID_SHA256WITHRSAENCRYPTION, NID_sha256WithRSAEncryption, true},
        {CID_HMAC_SHA1, NID_hmacWithSHA1, true},
        {CID_RC4, NID_rc4, true},
        {CID_ECDSAWITHSHA256, NID_ecdsa_with_SHA256, false},
        {CID_ECDSAWITHSHA1, NID_ecdsa_with_SHA1, false},
        {CID_DSAWITHSHA1, NID_dsaWithSHA1, false},
    };
    for (const Case &c : cases) {
        AsnAlgId alg{oidOf(c.cid), nullptr};
        Bytes expected = opensslAlg(c.nid, c.nullParams ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr);
        // The record has no parameters pointer in any case here, so whether 0500 is written
        // depends on the algorithm alone.
        EXPECT_EQ(encodeAlg(&alg), expected) << c.cid;
        AlgDecoded d(expected);
        ASSERT_NE(d.alg, nullptr) << c.cid;
        // On decoding, a NULL that is present gives a non-null pointer and an absent one a null
        // pointer, so the two forms stay distinguishable.
        EXPECT_EQ(d.alg->parameters != nullptr, c.nullParams) << c.cid;
        EXPECT_EQ(encodeAlg(d.alg), expected) << c.cid;
    }
    AsnAlgId sha1{oidOf(CID_SHA1), nullptr};
    // Spells out one encoding: 30 09 opens a sequence of nine bytes, 06 05 with five bytes is the
    // identifier, and 05 00 is the NULL the encoder added; 7 + 2 = 9.
    EXPECT_EQ(toHex(*encodeAlg(&sha1)), "300906052b0e03021a0500");
}

TEST(AsnAlgPara, CipherIvs) {
    const std::pair<uint32_t, int> cases[] = {{CID_DES_EDE3_CBC, NID_des_ede3_cbc},
                                              {CID_AES128_CBC, NID_aes_128_cbc},
                                              {CID_AES256_CFB, NID_aes_256_cfb128},
                                              {CID_DES_CBC, NID_des_cbc}};
    tavu_test::TestRng rng(17);
    for (auto [cid, nid] : cases) {
        // The IV is as long as the cipher's block, 8 bytes for DES and triple DES and 16 for AES.
        Bytes iv = rng.bytes(cid == CID_DES_EDE3_CBC || cid == CID_DES_CBC ? 8 : 16);
        ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(os, iv.data(), static_cast<int>(iv.size()));
        // The octet string now belongs to the structure built inside and is freed there.
        Bytes expected = opensslAlg(nid, V_ASN1_OCTET_STRING, os);
        AlgDecoded d(expected);
        ASSERT_NE(d.alg, nullptr) << cid;
        const AsnOcts *got = static_cast<const AsnOcts *>(d.alg->parameters);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Bytes(got->octs, got->octs + got->octetLen), iv);
        EXPECT_EQ(encodeAlg(d.alg), expected) << cid;
    }
}

// PBES2 with PBKDF2 as OpenSSL builds it for PKCS#8: the PRF is written only
// when it is not the default hmacWithSHA1, and decodes to a copy of the
// default when absent.
TEST(AsnAlgPara, Pbes2WithPbkdf2) {
    tavu_test::TestRng rng(23);
    struct Case {
        const EVP_CIPHER *cipher;
        int prfNid;
        uint32_t prfCid;
    };
    const Case cases[] = {{EVP_aes_256_cbc(), NID_hmacWithSHA256, CID_HMAC_SHA256},
                          {EVP_aes_128_cbc(), NID_hmacWithSHA1, CID_HMAC_SHA1},
                          {EVP_des_ede3_cbc(), NID_hmacWithSHA512, CID_HMAC_SHA512}};
    for (const Case &c : cases) {
        Bytes salt = rng.bytes(16);
        Bytes iv = rng.bytes(static_cast<size_t>(EVP_CIPHER_get_iv_length(c.cipher)));
        // OpenSSL builds the nested structure with a given salt and IV, so both are known and can
        // be looked for in the decoded records.
        X509_ALGOR *a = PKCS5_pbe2_set_iv(c.cipher, 2048, salt.data(), 16, iv.data(), c.prfNid);
        ASSERT_NE(a, nullptr);
        Bytes expected = algorDer(a);
        AlgDecoded d(expected);
        ASSERT_NE(d.alg, nullptr) << c.prfNid;
        // The pair holds the key derivation first and the cipher second. Each is an algorithm
        // identifier with its own parameters, here the PBKDF2 record and the IV.
        const auto *pbes2 = static_cast<const AsnAlgIdPair *>(d.alg->parameters);
        ASSERT_NE(pbes2, nullptr);
        const auto *kdf = static_cast<const AsnPbkdf2Para *>(pbes2->first.parameters);
        ASSERT_NE(kdf, nullptr);
        EXPECT_EQ(kdf->salt.index, ASN_PBKDF2_SALT_SPECIFIED);
        EXPECT_EQ(Bytes(kdf->salt.specified.octs, kdf->salt.specified.octs + kdf->salt.specified.octetLen), salt);
        EXPECT_EQ(kdf->iterationCount, 2048);
        // OpenSSL leaves the key length out for these ciphers, and the decoder reports the absent
        // field as 0.
        EXPECT_EQ(kdf->keyLength, 0);
        // Must hold for the SHA-1 case as well, where the encoding contains no PRF and the decoder
        // has to supply the default.
        ASSERT_NE(kdf->prf, nullptr);
        AsnOcts prfOid = oidOf(c.prfCid);
        EXPECT_EQ(AsnOidCmp(&kdf->prf->algorithm, &prfOid), 1);
        const auto *ivGot = static_cast<const AsnOcts *>(pbes2->second.parameters);
        ASSERT_NE(ivGot, nullptr);
        EXPECT_EQ(Bytes(ivGot->octs, ivGot->octs + ivGot->octetLen), iv);
        // For SHA-1 this also proves that the supplied default is recognised and left out again;
        // writing it would make the encoding longer than the original.
        EXPECT_EQ(encodeAlg(d.alg), expected) << c.prfNid;
    }
}

TEST(AsnAlgPara, Pbkdf2KeyLengthAndPbes1) {
    tavu_test::TestRng rng(29);
    Bytes salt = rng.bytes(8);
    // Asks for an explicit key length of 24, the optional field that the PBES2 cases leave out.
    X509_ALGOR *kdf = PKCS5_pbkdf2_set(1000, salt.data(), 8, NID_hmacWithSHA256, 24);
    ASSERT_NE(kdf, nullptr);
    Bytes expected = algorDer(kdf);
    {
        AlgDecoded d(expected);
        ASSERT_NE(d.alg, nullptr);
        const auto *p = static_cast<const AsnPbkdf2Para *>(d.alg->parameters);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->keyLength, 24);
        EXPECT_EQ(encodeAlg(d.alg), expected);
    }
    // The three identifiers share one parameter form, a salt and an iteration count, and so decode
    // to the same record type.
    for (int nid : {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbeWithMD5AndDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC}) {
        X509_ALGOR *pbe = PKCS5_pbe_set(nid, 2048, salt.data(), 8);
        ASSERT_NE(pbe, nullptr);
        Bytes der = algorDer(pbe);
        AlgDecoded d(der);
        ASSERT_NE(d.alg, nullptr) << nid;
        const auto *p = static_cast<const AsnPbePara *>(d.alg->parameters);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->iterationCount, 2048);
        EXPECT_EQ(encodeAlg(d.alg), der) << nid;
    }
}

TEST(AsnAlgPara, DsaParameters) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_PKEY_paramgen_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx, 1024), 1);
    EVP_PKEY *params = nullptr;
    ASSERT_EQ(EVP_PKEY_paramgen(ctx, &params), 1);
    unsigned char *der = nullptr;
    int len = i2d_KeyParams(params, &der);
    ASSERT_GT(len, 0);
    Bytes paraDer(der, der + len);
    OPENSSL_free(der);
    // Fetches a parameter as big-endian bytes without leading zeros. The decoded values must match
    // that form, so the zero byte that DER puts before an integer with its top bit set may not
    // remain in them. The BIGNUM is allocated by the call and freed here.
    auto number = [&](const char *name) {
        BIGNUM *bn = nullptr;
        EVP_PKEY_get_bn_param(params, name, &bn);
        Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
        BN_free(bn);
        return out;
    };
    Bytes pWant = number("p"), qWant = number("q"), gWant = number("g");
    // The three numbers have been copied out by now, so the OpenSSL key is no longer needed.
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(ctx);

    uint32_t used = 0;
    auto *p = static_cast<SEC_DlPara_S *>(SEC_asnDecode(paraDer.data(), static_cast<uint32_t>(paraDer.size()), &used, &AsnDsaParaDesc, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p->first.value, p->first.value + p->first.length), pWant);
    EXPECT_EQ(Bytes(p->second.value, p->second.value + p->second.length), qWant);
    EXPECT_EQ(Bytes(p->third.value, p->third.value + p->third.length), gWant);
    uint32_t outLen = 0;
    uint8_t *again = SEC_asnEncode(p, &outLen, &AsnDsaParaDesc, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Bytes(again, again + outLen), paraDer);
    AsnFree(again);

    // As the parameters of a dsaEncryption AlgorithmIdentifier.
    AsnAlgId alg{oidOf(CID_DSA), p};
    auto algDer = encodeAlg(&alg);
    ASSERT_TRUE(algDer.has_value());
    X509_ALGOR *back = nullptr;
    // d2i advances the pointer it is given, hence a separate variable. OpenSSL reads the result
    // back as an independent check of the encoding.
    const unsigned char *q = algDer->data();
    back = d2i_X509_ALGOR(nullptr, &q, static_cast<long>(algDer->size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(OBJ_obj2nid(back->algorithm), NID_dsa);
    EXPECT_EQ(back->parameter->type, V_ASN1_SEQUENCE);
    X509_ALGOR_free(back);
    AsnFree(p);
}

// Identifiers outside the table fail as soon as parameters come with them.
TEST(AsnAlgPara, UnknownIdentifiers) {
    AlgDecoded withParams(hex("3007 06032a0304 0500"));
    EXPECT_EQ(withParams.alg, nullptr);
    AlgDecoded bare(hex("3005 06032a0304"));
    ASSERT_NE(bare.alg, nullptr);
    EXPECT_EQ(bare.alg->parameters, nullptr);
    // Decoding an unknown identifier without parameters works, but writing it back does not: the
    // encoder needs the table to decide between NULL and nothing.
    EXPECT_FALSE(encodeAlg(bare.alg).has_value());
    // Parameters of the wrong type for the algorithm.
    AlgDecoded wrong(opensslAlg(NID_sha1, V_ASN1_OCTET_STRING, ASN1_OCTET_STRING_new()));
    EXPECT_EQ(wrong.alg, nullptr);
}

// An open type whose table lacks the HMAC rows still decodes the HMAC
// identifiers, with NULL parameters; other identifiers fail.
struct Tagged {
    // Selects the type of params. It must be decoded before params, which the member order below
    // ensures.
    AsnOcts oid;
    void *params;
};
// Only SHA-256 has a row, so none of the HMAC identifiers tried below can be found in the table.
const AsnOpenRow kShortRows[] = {{CID_SHA256, {&AsnNullDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}}};
const AsnTypeDesc kShortOpen = {nullptr, &AsnOpenTypeFuncs, ASN_UNIV, ASN_PRIM, 0, 1, sizeof(void *), kShortRows};
// The open member carries two offsets: the first says where its pointer is stored, the second
// where the identifier that selects its type is found.
const AsnMemberDesc kTaggedMembers[] = {
    {&AsnOidDesc, 0, ASN_TAG_NONE, 0, offsetof(Tagged, oid), 0, nullptr},
    {&kShortOpen, 0, ASN_TAG_NONE, ASN_OPEN_OID, offsetof(Tagged, params), offsetof(Tagged, oid), nullptr},
};
// The member count of 2 and the record size have to be kept in step with the table and struct
// above.
const AsnTypeDesc kTaggedDesc = {kTaggedMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2, sizeof(Tagged), nullptr};

TEST(AsnAlgPara, HmacIdentifiersFallBackToNull) {
    for (int nid : {NID_hmacWithSHA1, NID_hmacWithSHA256, NID_hmacWithSHA512, NID_hmac_md5}) {
        Bytes der = opensslAlg(nid, V_ASN1_NULL, nullptr);
        uint32_t used = 0;
        auto *t = static_cast<Tagged *>(SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), &used, &kTaggedDesc, 0));
        ASSERT_NE(t, nullptr) << nid;
        EXPECT_NE(t->params, nullptr);
        SEC_asnFree(t, &kTaggedDesc, 0);
        // SEC_asnFree clears the pointer in the record as well as releasing what it pointed to;
        // the record itself stays readable until AsnFree.
        EXPECT_EQ(t->params, nullptr);
        AsnFree(t);
    }
    // SHA-1 with a NULL has the same shape as the HMAC inputs, so its refusal shows that the
    // fallback depends on the identifier and not on the NULL.
    Bytes other = opensslAlg(NID_sha1, V_ASN1_NULL, nullptr);
    uint32_t used = 0;
    EXPECT_EQ(SEC_asnDecode(other.data(), static_cast<uint32_t>(other.size()), &used, &kTaggedDesc, 0), nullptr);
}

// An open type selected by a CID word: NULL parameters are written for every
// algorithm, also for the signatures that leave them out when selected by
// identifier.
struct ByCid {
    // Selects the type of params directly by number. No member describes it, so it is never
    // written to the encoding.
    uint32_t cid;
    void *params;
};
// The explicit tag 0 wraps the value in a0, and being optional lets the encoder drop the member
// entirely.
const AsnMemberDesc kByCidMembers[] = {
    {&AsnAlgParaDesc, 0, ASN_TAG_EXPLICIT, ASN_OPEN_CID | ASN_OPTIONAL, offsetof(ByCid, params), offsetof(ByCid, cid), nullptr},
};
const AsnTypeDesc kByCidDesc = {kByCidMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 1, sizeof(ByCid), nullptr};

TEST(AsnAlgPara, SelectedByCid) {
    struct Case {
        uint32_t cid;
        const char *der;
    };
    // In "3004 a0020500" the NULL 05 00 sits in a two-byte a0 wrapper, which makes four bytes of
    // content.
    const Case cases[] = {
        {CID_SHA1, "3004 a0020500"},
        {CID_ECDSAWITHSHA256, "3004 a0020500"},
        {CID_DSA, ""}, // no record and not NULL: absent, being OPTIONAL
        {CID_UNKNOWN, ""},
    };
    for (const Case &c : cases) {
        ByCid rec{c.cid, nullptr};
        uint32_t len = 0;
        uint8_t *der = SEC_asnEncode(&rec, &len, &kByCidDesc, 0);
        // An unknown number makes the whole encoding fail despite the member being optional, while
        // a known algorithm that needs a record, such as DSA, merely has it omitted.
        if (c.cid == CID_UNKNOWN) {
            EXPECT_EQ(der, nullptr);
            continue;
        }
        ASSERT_NE(der, nullptr) << c.cid;
        // An empty text in the table stands for a sequence without content, which encodes as 3000.
        std::string expected = std::string(c.der).empty() ? "3000" : toHex(hex(c.der));
        EXPECT_EQ(toHex(der, len), expected) << c.cid;
        AsnFree(der);
    }
}

TEST(AsnAlgPara, DefaultPrfIsHmacSha1) {
    AsnOcts expected = oidOf(CID_HMAC_SHA1);
    EXPECT_EQ(AsnOidCmp(&AsnHmacSha1AlgId.algorithm, &expected), 1);
    // The default carries no parameter record; the encoder adds the NULL for this algorithm by
    // itself, as the first test shows.
    EXPECT_EQ(AsnHmacSha1AlgId.parameters, nullptr);
}

} // namespace
