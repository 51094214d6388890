// EC keys in DER and PEM: ECPrivateKey files made by openssl (named and
// explicit curves, prime and binary fields) decoded and used both ways with
// OpenSSL, the ECParameters codec's forms, and its refusals.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../iface/pk_test_keys.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/pki/pem.h"
#include "crypto/pki/x509_pkey.h"
#include "pki_test_keys.h"

namespace {

using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// md and digest name the same hash for the two libraries; they must agree, or a signature made by
// one side would not verify on the other.
struct Case {
    const char *curve;
    bool explicitPara;
    const char *md;
    uint32_t digest;
};

// The prime curves run in both forms, the two binary ones in explicit form only. c2pnb163v1 has a
// pentanomial basis and c2tnb191v1 a trinomial one, so both polynomial kinds go through the field
// codec.
const Case kCases[] = {
    {"prime256v1", false, "SHA256", CID_SHA256}, {"prime256v1", true, "SHA256", CID_SHA256},
    {"secp384r1", false, "SHA384", CID_SHA384},  {"secp384r1", true, "SHA384", CID_SHA384},
    {"secp521r1", false, "SHA512", CID_SHA512},  {"secp521r1", true, "SHA512", CID_SHA512},
    {"c2pnb163v1", true, "SHA1", CID_SHA1},      {"c2tnb191v1", true, "SHA1", CID_SHA1},
};

class EcKeyFiles : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

// gtest wants unique names of letters, digits and underscores. The suffix keeps the two runs of a
// curve apart, as in prime256v1_named and prime256v1_explicit.
std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    return std::string(info.param.curve) + (info.param.explicitPara ? "_explicit" : "_named");
}

Bytes readBytes(const std::string &path) {
    std::string text;
    EXPECT_TRUE(tavu_test::readFile(path, &text)) << path;
    return Bytes(text.begin(), text.end());
}

// The BIO reads straight from pem without copying it, and is freed once the key is parsed. Text
// that does not parse gives a PkeyPtr holding null.
PkeyPtr opensslKeyOf(const std::string &pem) {
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return PkeyPtr(k);
}

// One key is loaded three times: by OpenSSL as the reference, from DER and from PEM. The PEM copy
// signs for OpenSSL, the DER copy verifies OpenSSL's signature, and the pair check ties the two
// copies together.
TEST_P(EcKeyFiles, DecodeAndUseBothWaysWithOpenSsl) {
    const Case &c = GetParam();
    const std::string enc = c.explicitPara ? " -param_enc explicit" : "";
    const std::string dir = pki_test::runInTempDir(
        "tavu_pkey_ec_", std::string("openssl ecparam -genkey -noout -name ") + c.curve + enc +
                             " -out key.pem\nopenssl ec -in key.pem -outform DER -out key.der" + enc + "\n");
    ASSERT_FALSE(dir.empty()) << "openssl could not make the key";
    std::string pem;
    ASSERT_TRUE(tavu_test::readFile(dir + "/key.pem", &pem));
    const Bytes der = readBytes(dir + "/key.der");
    PkeyPtr ossl = opensslKeyOf(pem);
    ASSERT_NE(nullptr, ossl.get());

    uint32_t used = 0;
    KeyPtr fromDer(SEC_decodePrivKey(CID_ECDSA, der.data(), static_cast<uint32_t>(der.size()), &used));
    ASSERT_NE(nullptr, fromDer.get());
    EXPECT_EQ(der.size(), used);
    KeyPtr fromPem(static_cast<SEC_PKEY_S *>(SEC_decodePem(pem.c_str(), SEC_PEM_EC_PRIVATE_KEY, nullptr, 0)));
    ASSERT_NE(nullptr, fromPem.get());
    EXPECT_EQ(static_cast<uint32_t>(CID_ECDSA), fromPem->type);
    const SEC_EcKey_S *body = pk_test::ecBody(fromDer.get());
    EXPECT_EQ(SEC_PKEY_KIND_PRIVATE, body->kind);
    ASSERT_NE(nullptr, body->para);
    ASSERT_NE(nullptr, body->pub);
    // curveId 0 marks a curve given by its numbers; a named one has its id filled in.
    EXPECT_EQ(c.explicitPara, body->para->curveId == 0);
    const Bytes d = pk_test::param(ossl.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    const Bytes ours = pk_test::bigBytes(*body->priv);
    // Ours may have more bytes than OpenSSL's, so the tails are compared: with 33 against 32 bytes
    // the first of ours is skipped.
    ASSERT_GE(ours.size(), d.size());
    EXPECT_EQ(toHex(d), toHex(Bytes(ours.end() - static_cast<long>(d.size()), ours.end())));
    uint32_t pubLen = 0;
    // The point was decoded, as pub is not null, yet the encoder goes by kind and refuses. Further
    // down the same call succeeds once kind is set to pair.
    uint8_t *pubDer = SEC_encodePubKey(fromDer.get(), &pubLen);
    EXPECT_EQ(nullptr, pubDer) << "a kind-2 key has no public part to encode";
    tavu_sftp_free(pubDer);

    const EVP_MD *md = EVP_get_digestbyname(c.md);
    const Bytes msg = {'e', 'c', ' ', 'f', 'i', 'l', 'e'};
    Bytes sig(TAVU_ASYM_MAX_DER_SIG);
    uint32_t sigLen = 0;
    // A DER signature varies in length with its two integers, so the buffer starts at the maximum
    // size and is cut to sigLen before OpenSSL sees it.
    ASSERT_EQ(0u, CRYPT_sign(c.digest, fromPem.get(), msg.data(), static_cast<uint32_t>(msg.size()), sig.data(),
                             &sigLen));
    sig.resize(sigLen);
    EXPECT_EQ(1, pk_test::openSslVerify(ossl.get(), md, msg, sig)) << "ours, checked by OpenSSL";
    // The decoded point makes the key a pair.
    static_cast<SEC_EcKey_S *>(fromDer->body)->kind = SEC_PKEY_KIND_PAIR;
    const Bytes theirs = pk_test::openSslSign(ossl.get(), md, msg);
    EXPECT_EQ(0u, CRYPT_verify(c.digest, fromDer.get(), msg.data(), static_cast<uint32_t>(msg.size()), theirs.data(),
                               static_cast<uint32_t>(theirs.size())));
    pubDer = SEC_encodePubKey(fromDer.get(), &pubLen);
    ASSERT_NE(nullptr, pubDer);
    EXPECT_EQ(toHex(pk_test::ecPublicOcts(ossl.get())), toHex(pubDer, pubLen));
    tavu_sftp_free(pubDer);
    EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(fromDer.get(), fromPem.get()));

    // A named-curve key encodes back to the same bytes; an explicit one
    // back to a key OpenSSL reads as the same key (the seed is not kept).
    uint32_t outLen = 0;
    uint8_t *out = SEC_encodePrivKey(fromDer.get(), &outLen);
    ASSERT_NE(nullptr, out);
    const Bytes again(out, out + outLen);
    tavu_sftp_free(out);
    if (!c.explicitPara) {
        EXPECT_EQ(toHex(der), toHex(again));
    }
    const unsigned char *p = again.data();
    PkeyPtr back(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(again.size())));
    ASSERT_NE(nullptr, back.get());
    // EVP_PKEY_eq looks at the curve and the public point, so this holds for the explicit form
    // too, where the bytes may differ.
    EXPECT_EQ(1, EVP_PKEY_eq(back.get(), ossl.get()));
}

INSTANTIATE_TEST_SUITE_P(Curves, EcKeyFiles, ::testing::ValuesIn(kCases), caseName);

Bytes encodePara(SEC_EcPara_S *para) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(para, &len, &SEC_EcParaDesc, 0);
    Bytes out = der == nullptr ? Bytes() : Bytes(der, der + len);
    tavu_sftp_free(der);
    return out;
}

// The descriptor-driven call releases what the structure points to; the structure itself goes
// second, as its pointers are needed until then.
struct ParaFree {
    void operator()(SEC_EcPara_S *p) const {
        if (p == nullptr) return;
        SEC_asnFree(p, &SEC_EcParaDesc, 0);
        tavu_sftp_free(p);
    }
};
using ParaPtr = std::unique_ptr<SEC_EcPara_S, ParaFree>;

ParaPtr decodePara(const Bytes &der, uint32_t *used) {
    return ParaPtr(static_cast<SEC_EcPara_S *>(
        SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), used, &SEC_EcParaDesc, 0)));
}

TEST(EcParameters, NamedImplicitAndExplicitForms) {
    // With its fields zero the structure stands for the implicit form, which is written as a NULL:
    // tag 05, length 00. Decoding 0500 below gives fieldKind 0 back.
    SEC_EcPara_S zero = {};
    EXPECT_EQ("0500", toHex(encodePara(&zero)));
    ParaPtr named(CRYPT_createECParamsById_ex(18));
    EXPECT_EQ("06082a8648ce3d030107", toHex(encodePara(named.get())));
    uint32_t used = 0;
    ParaPtr back = decodePara(hex("06082a8648ce3d030107"), &used);
    ASSERT_NE(nullptr, back.get());
    EXPECT_EQ(10u, used);
    EXPECT_EQ(static_cast<uint32_t>(CID_PRIME256V1), back->curveId);
    // The bytes hold just the identifier, so a cofactor that is present shows that the decoder
    // filled in curve numbers from the id.
    ASSERT_NE(nullptr, back->cofactor);
    // The explicit form of P-256 (no seed) is OpenSSL's without its seed,
    // and decodes back to the same numbers.
    named->curveId = 0;
    // With curveId cleared the encoder has no identifier to write and puts out the numbers, which
    // are still in the structure.
    const Bytes spec = encodePara(named.get());
    ASSERT_FALSE(spec.empty());
    const unsigned char *p = spec.data();
    EC_GROUP *g = d2i_ECPKParameters(nullptr, &p, static_cast<long>(spec.size()));
    ASSERT_NE(nullptr, g);
    EC_GROUP *ref = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EXPECT_EQ(0, EC_GROUP_cmp(g, ref, nullptr));
    EC_GROUP_free(ref);
    EC_GROUP_free(g);
    ParaPtr again = decodePara(spec, &used);
    ASSERT_NE(nullptr, again.get());
    EXPECT_EQ(spec.size(), used);
    // Explicit numbers are not matched back to a known curve, even for P-256, so the second
    // encoding is explicit again.
    EXPECT_EQ(0u, again->curveId);
    EXPECT_EQ(toHex(pk_test::bigBytes(named->order)), toHex(pk_test::bigBytes(again->order)));
    EXPECT_EQ(toHex(pk_test::bigBytes(named->field.prime)), toHex(pk_test::bigBytes(again->field.prime)));
    EXPECT_EQ(toHex(spec), toHex(encodePara(again.get())));
    ParaPtr implicit = decodePara(hex("0500"), &used);
    ASSERT_NE(nullptr, implicit.get());
    EXPECT_EQ(0u, implicit->fieldKind);
}

TEST(EcParameters, RefusedForms) {
    uint32_t used = 0;
    // secp224r1 is known by name but not built in.
    EXPECT_EQ(nullptr, decodePara(hex("06052b81040021"), &used));
    EXPECT_EQ(nullptr, decodePara(hex("0201"), &used));
    SEC_EcPara_S *bin = CRYPT_createECParamsById_ex(1);
    ASSERT_NE(nullptr, bin);
    bin->curveId = 0;
    Bytes der = encodePara(bin);
    tavu_sftp_free(bin->cofactor);
    tavu_sftp_free(bin);
    ASSERT_FALSE(der.empty());
    ParaPtr ok = decodePara(der, &used);
    ASSERT_NE(nullptr, ok.get());
    EXPECT_EQ(static_cast<uint32_t>(SEC_EC_FIELD_BINARY), ok->fieldKind);
    EXPECT_EQ(static_cast<uint32_t>(SEC_EC_BASIS_PENTANOMIAL), ok->field.binary.basis);
    EXPECT_EQ(163u, ok->field.binary.degree);
    EXPECT_EQ(toHex(der), toHex(encodePara(ok.get())));
    // The ppBasis OID (1.2.840.10045.1.2.3.3) turned into gnBasis (.1).
    const Bytes pp = hex("06092a8648ce3d01020303");
    // The search covers tag, length and content, so the last matched byte is the final arc.
    // Changing 03 to 01 keeps the lengths right, which leaves the basis as the reason for the
    // refusal.
    auto at = std::search(der.begin(), der.end(), pp.begin(), pp.end());
    ASSERT_NE(der.end(), at);
    *(at + static_cast<long>(pp.size()) - 1) = 0x01;
    EXPECT_EQ(nullptr, decodePara(der, &used));
}

// ECPrivateKey { 1, OCTET STRING of n bytes }.
Bytes ecPrivateKeyOf(uint32_t n) {
    // 3 bytes for the version, 4 for the OCTET STRING header, then n. For 517 that is 524 =
    // 0x020C, and the outer header adds 4 for 528 in all. The two-byte length form is proper DER
    // from 256 up, which both callers keep to.
    const uint32_t content = 3 + 4 + n;
    Bytes der = {0x30, 0x82, static_cast<uint8_t>(content >> 8), static_cast<uint8_t>(content), 0x02, 0x01, 0x01,
                 0x04, 0x82, static_cast<uint8_t>(n >> 8),      static_cast<uint8_t>(n)};
    der.resize(der.size() + n, 0x11);
    return der;
}

TEST(EcParameters, PrivateKeyOfMoreThan516BytesIsRefused) {
    uint32_t used = 0;
    // One byte over the limit, then exactly at it, with the same layout both times, so the size
    // alone decides.
    Bytes der = ecPrivateKeyOf(517);
    EXPECT_EQ(nullptr, SEC_decodePrivKey(CID_ECDSA, der.data(), static_cast<uint32_t>(der.size()), &used));
    EXPECT_EQ(0u, used);
    der = ecPrivateKeyOf(516);
    KeyPtr key(SEC_decodePrivKey(CID_ECDSA, der.data(), static_cast<uint32_t>(der.size()), &used));
    ASSERT_NE(nullptr, key.get());
    EXPECT_EQ(516u, pk_test::ecBody(key.get())->priv->length);
    // Parameters and public key are optional in ECPrivateKey; left out, they stay null.
    EXPECT_EQ(nullptr, pk_test::ecBody(key.get())->para);
    EXPECT_EQ(nullptr, pk_test::ecBody(key.get())->pub);
}

} // namespace
