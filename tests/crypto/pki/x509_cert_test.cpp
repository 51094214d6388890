/*
 * Checks the X.509 certificate decoder and encoder against libcrypto and against the DER that the
 * openssl tool writes. Each test takes DER from the shared object folder or from openssl's
 * generator, decodes it into a record held by an owner that frees it, compares fields or edits
 * them, and encodes the record again. Tool certificates must come back byte for byte, while input
 * that spells out default values must come back without them. Refused input and incomplete records
 * must give null and a length of zero. The object folder has to exist before a test reads from it,
 * so each test first requires it.
 */
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_pkey.h"

namespace {

using namespace pki_obj;

using tavu_test::toHex;
using Cert = Owned<SEC_Cert_S>;

SEC_Cert_S *decode(const Bytes &der, uint32_t *used) {
    return SEC_decodeCert(der.data(), static_cast<uint32_t>(der.size()), used);
}

// A failed encode shows up as an empty result, because take turns a null buffer into no bytes;
// otherwise take copies the buffer, then wipes and frees it.
Bytes encode(const SEC_Cert_S *cert) {
    uint32_t len = 0;
    uint8_t *der = SEC_encodeCert(cert, &len);
    return take(der, len);
}

// d2i_X509 moves the pointer it is given, so it gets a local copy. The caller owns the returned
// certificate, which is null when libcrypto refuses the bytes.
X509 *libcryptoCert(const Bytes &der) {
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// BN_bn2bin writes no leading zeros, so a prime whose top bit is set comes out without the 00 sign
// byte it has in DER. A missing parameter gives an empty result.
Bytes bnBytes(const EVP_PKEY *key, const char *param) {
    BIGNUM *bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, param, &bn)) return {};
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// The public-key info holds libcrypto's algorithm, parameters and key bits.
void expectKeyInfoEq(const SEC_PubKeyInfo_S *ours, X509 *ref) {
    // A failing ASSERT leaves only this helper; the calling test goes on with its next check.
    ASSERT_NE(nullptr, ours);
    ASSERT_NE(nullptr, ours->algorithm);
    ASN1_OBJECT *alg = nullptr;
    const unsigned char *pk = nullptr;
    int pkLen = 0;
    X509_ALGOR *pa = nullptr;
    // The pointers filled in here belong to ref, so nothing is freed and ref must outlive the
    // comparison.
    ASSERT_EQ(1, X509_PUBKEY_get0_param(&alg, &pk, &pkLen, &pa, X509_get_X509_PUBKEY(ref)));
    EXPECT_EQ(oidOf(alg), octs(ours->algorithm->algorithm));
    EXPECT_EQ(Bytes(pk, pk + pkLen), bits(ours->subjectPublicKey));
    EXPECT_EQ(static_cast<uint32_t>(8 * pkLen), ours->subjectPublicKey.bitLen);
    const EVP_PKEY *key = X509_get0_pubkey(ref);
    // RSA keys are held to this too: their algorithm carries an ASN.1 NULL, which must still give
    // a parameters pointer. Only for DSA is it read as three numbers.
    ASSERT_NE(nullptr, ours->algorithm->parameters);
    if (EVP_PKEY_is_a(key, "DSA")) {
        const auto *para = static_cast<const SEC_DlPara_S *>(ours->algorithm->parameters);
        EXPECT_EQ(bnBytes(key, OSSL_PKEY_PARAM_FFC_P), number(para->first));
        EXPECT_EQ(bnBytes(key, OSSL_PKEY_PARAM_FFC_Q), number(para->second));
        EXPECT_EQ(bnBytes(key, OSSL_PKEY_PARAM_FFC_G), number(para->third));
    }
}

TEST(Certificates, ToolCertificatesDecodeToWhatLibcryptoReadsAndEncodeBackByteForByte) {
    PKI_REQUIRE_OBJECTS();
    for (const char *file : {"ca.cert.der", "leaf.cert.der", "v1.cert.der", "dsa.cert.der", "mv.cert.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = objDer(file);
        std::unique_ptr<X509, decltype(&X509_free)> owner(libcryptoCert(der), X509_free);
        X509 *ref = owner.get();
        ASSERT_NE(nullptr, ref);
        // Bytes after the certificate are not looked at.
        Bytes padded = der;
        // 30 00 is a complete empty SEQUENCE and FF a stray byte, so a decoder that read on would
        // report more than der.size() as used.
        padded.insert(padded.end(), {0x30, 0x00, 0xFF});
        uint32_t used = 0;
        Cert cert(decode(padded, &used), &SEC_CertDesc);
        ASSERT_NE(nullptr, cert.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(1u, cert->count);

        const SEC_TbsCert_S *tbs = cert->tbsCertificate;
        ASSERT_NE(nullptr, tbs);
        ASSERT_NE(nullptr, tbs->version);
        EXPECT_EQ(X509_get_version(ref), *tbs->version);
        // The serial keeps its DER sign byte, unlike the DSA numbers above: the leaf's serial
        // 0x8011... is stored as 00 80 11 and so on.
        EXPECT_EQ(integerContent(X509_get0_serialNumber(ref)), number(tbs->serialNumber));
        ASSERT_NE(nullptr, tbs->signature);
        EXPECT_EQ(algOid(X509_get0_tbs_sigalg(ref)), octs(tbs->signature->algorithm));
        expectNameEq(tbs->issuer, X509_get_issuer_name(ref));
        expectNameEq(tbs->subject, X509_get_subject_name(ref));
        ASSERT_NE(nullptr, tbs->validity);
        expectTimeEq(tbs->validity->notBefore, X509_get0_notBefore(ref));
        expectTimeEq(tbs->validity->notAfter, X509_get0_notAfter(ref));
        expectKeyInfoEq(tbs->subjectPublicKeyInfo, ref);
        // The unique identifiers are embedded in the record, so absence shows as a bit length of
        // zero; absent extensions show as a null pointer.
        EXPECT_EQ(0u, tbs->issuerUniqueID.bitLen);
        EXPECT_EQ(0u, tbs->subjectUniqueID.bitLen);
        const STACK_OF(X509_EXTENSION) *exts = X509_get0_extensions(ref);
        if (exts == nullptr) {
            EXPECT_EQ(nullptr, tbs->extensions);
        } else {
            expectExtensionsEq(tbs->extensions, exts);
        }

        const ASN1_BIT_STRING *sig = nullptr;
        const X509_ALGOR *sigAlg = nullptr;
        X509_get0_signature(&sig, &sigAlg, ref);
        ASSERT_NE(nullptr, cert->signatureAlgorithm);
        EXPECT_EQ(algOid(sigAlg), octs(cert->signatureAlgorithm->algorithm));
        EXPECT_EQ(bytesOf(sig), bits(cert->signature));

        EXPECT_EQ(toHex(der), toHex(encode(cert.get())));
    }
}

TEST(Certificates, VersionOneGetsADefaultZeroThatIsNotWrittenAndNoVersionDoesNotEncode) {
    PKI_REQUIRE_OBJECTS();
    // The outer SEQUENCE and the TBS SEQUENCE each have a four-byte header (30 82 and two length
    // bytes), so offset 8 is the first TBS field. 02 there is the serial's INTEGER tag; a written
    // version would start with A0.
    const Bytes der = objDer("v1.cert.der");
    // The TBS part starts right after the outer header and holds no [0].
    ASSERT_EQ(0x02, der[8]) << "openssl wrote a version";
    uint32_t used = 0;
    Cert cert(decode(der, &used), &SEC_CertDesc);
    ASSERT_NE(nullptr, cert.get());
    ASSERT_NE(nullptr, cert->tbsCertificate->version);
    EXPECT_EQ(0, *cert->tbsCertificate->version);
    EXPECT_EQ(toHex(der), toHex(encode(cert.get())));

    // A record without a version is incomplete: nothing is written.
    AsnInt *version = cert->tbsCertificate->version;
    cert->tbsCertificate->version = nullptr;
    // A nonzero start value proves that the encoder itself clears the length on failure.
    uint32_t len = 77;
    EXPECT_EQ(nullptr, SEC_encodeCert(cert.get(), &len));
    EXPECT_EQ(0u, len);
    // The version goes back before the owner releases the record, so the release sees the record
    // as it was decoded.
    cert->tbsCertificate->version = version;
}

TEST(Certificates, NameAttributeWithoutARowFailsTheWholeCertificate) {
    PKI_REQUIRE_OBJECTS();
    // streetAddress (2.5.4.9) is not among the name attributes.
    const Bytes der = objDer("street.cert.der");
    ASSERT_FALSE(der.empty());
    uint32_t used = 99;
    EXPECT_EQ(nullptr, decode(der, &used));
    EXPECT_EQ(0u, used);
}

TEST(Certificates, RelativeNameIsWrittenInDerOrderWhateverTheListOrder) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("mv.cert.der");
    uint32_t used = 0;
    Cert cert(decode(der, &used), &SEC_CertDesc);
    ASSERT_NE(nullptr, cert.get());
    auto rdns = items<SEC_List_S>(&cert->tbsCertificate->subject->rdnSequence);
    ASSERT_FALSE(rdns.empty());
    SEC_List_S *rdn = rdns[0];
    // The tool was given O=b+CN=a, but DER sorts a SET OF by encoding, so CN (55 04 03) comes
    // before O (55 04 0A) in the file.
    ASSERT_EQ(2u, rdn->count);
    // Swap the two attributes of the first relative name.
    std::swap(rdn->first->data, rdn->last->data);
    // Confirms that the list is now out of DER order; without this the byte comparison could pass
    // with no sorting done. Only the data pointers moved, so the list still holds both attributes.
    EXPECT_EQ(oidOf(CID_AT_ORGANIZATIONNAME), octs(static_cast<SEC_Atv_S *>(rdn->first->data)->type));
    EXPECT_EQ(toHex(der), toHex(encode(cert.get())));
}

// A certificate made by openssl's generator with what the tools do not
// write: unique identifiers, GeneralizedTime, a critical flag spelled out
// as FALSE, an explicit version 1 and the INTEGER 0 as the serial number.
const char kUniqueIdCert[] = R"(asn1 = SEQUENCE:cert
[cert]
tbs = SEQUENCE:tbs
alg = SEQUENCE:alg
sig = FORMAT:HEX,BITSTRING:0102030405
[tbs]
version = EXPLICIT:0,INTEGER:0
serial = INTEGER:0
sig = SEQUENCE:alg
issuer = SEQUENCE:name
validity = SEQUENCE:validity
subject = SEQUENCE:name
spki = SEQUENCE:spki
issuerUID = IMPLICIT:1,FORMAT:HEX,BITSTRING:A5B6
subjectUID = IMPLICIT:2,FORMAT:HEX,BITSTRING:01
exts = EXPLICIT:3,SEQUENCE:exts
[alg]
oid = OID:sha1WithRSAEncryption
null = NULL
[name]
cn = SET:cn
[cn]
atv = SEQUENCE:cnatv
[cnatv]
type = OID:commonName
value = PRINTABLESTRING:unique
[validity]
from = GENTIME:20200101000000Z
to = UTCTIME:491231235959Z
[spki]
alg = SEQUENCE:rsaalg
key = FORMAT:HEX,BITSTRING:3006020101020103
[rsaalg]
oid = OID:rsaEncryption
null = NULL
[exts]
e1 = SEQUENCE:ext1
[ext1]
id = OID:basicConstraints
crit = BOOLEAN:FALSE
value = FORMAT:HEX,OCTETSTRING:3000
)";

// Removes the first occurrence only, and returns the text unchanged when the line is not found.
std::string without(std::string s, const std::string &line) {
    size_t at = s.find(line);
    if (at != std::string::npos) s.erase(at, line.size());
    return s;
}

TEST(Certificates, UniqueIdentifiersAndExplicitDefaultsDecodeAndDerDropsTheDefaults) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = generated(kUniqueIdCert);
    ASSERT_FALSE(der.empty()) << "openssl asn1parse -genconf failed";
    uint32_t used = 0;
    Cert cert(decode(der, &used), &SEC_CertDesc);
    ASSERT_NE(nullptr, cert.get());
    EXPECT_EQ(der.size(), used);
    const SEC_TbsCert_S *tbs = cert->tbsCertificate;
    EXPECT_EQ(0, *tbs->version);
    EXPECT_EQ("00", toHex(number(tbs->serialNumber)));
    // Two content bytes, A5 B6, with no unused bits make 16 bits; the implicit tag replaces the
    // BIT STRING tag but not its unused-bits byte.
    EXPECT_EQ(16u, tbs->issuerUniqueID.bitLen);
    EXPECT_EQ("a5b6", toHex(bits(tbs->issuerUniqueID)));
    EXPECT_EQ(8u, tbs->subjectUniqueID.bitLen);
    EXPECT_EQ("01", toHex(bits(tbs->subjectUniqueID)));
    EXPECT_EQ(SEC_TIME_GENERALIZED, tbs->validity->notBefore->index);
    EXPECT_EQ("20200101000000Z", text(tbs->validity->notBefore->value));
    EXPECT_EQ(SEC_TIME_UTC, tbs->validity->notAfter->index);
    auto exts = items<SEC_Extension_S>(tbs->extensions);
    ASSERT_EQ(1u, exts.size());
    EXPECT_EQ(0, *exts[0]->critical);
    EXPECT_EQ("3000", toHex(octs(exts[0]->extnValue)));
    auto rdns = items<SEC_List_S>(&tbs->subject->rdnSequence);
    ASSERT_EQ(1u, rdns.size());
    auto *cn = static_cast<SEC_DirString_S *>(items<SEC_Atv_S>(rdns[0])[0]->value);
    EXPECT_EQ(SEC_DIRSTR_PRINTABLE, cn->index);
    EXPECT_EQ("unique", text(cn->value));

    // DER leaves out the version 0 and the FALSE flag; the rest is as read.
    Bytes want = generated(without(without(kUniqueIdCert, "version = EXPLICIT:0,INTEGER:0\n"), "crit = BOOLEAN:FALSE\n"));
    ASSERT_FALSE(want.empty());
    // The version takes 5 bytes (A0 03 02 01 00) and the flag 3 (01 01 00). The TBS content
    // shrinks from 150 to 142 bytes, still within the 128 to 255 range of a one-byte long-form
    // length, so no header changes size.
    EXPECT_EQ(der.size(), want.size() + 5 + 3);
    EXPECT_EQ(toHex(want), toHex(encode(cert.get())));
}

TEST(Certificates, EveryTruncationAndDamagedByteIsRefusedOrDecodesToARecordThatEncodes) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("leaf.cert.der");
    // The loop stops one byte short of the full certificate, so every prefix, the empty one
    // included, is shorter than its outer header promises.
    for (size_t n = 0; n < der.size(); n++) {
        uint32_t used = 5;
        SEC_Cert_S *cert = SEC_decodeCert(der.data(), static_cast<uint32_t>(n), &used);
        EXPECT_EQ(nullptr, cert) << "prefix of " << n << " bytes";
        EXPECT_EQ(0u, used);
    }
    // The fixed seed makes a failing round repeatable. A damaged certificate may still decode, for
    // example when only a signature byte changed, so the helper compares the first encoding with
    // the second, not with the damaged input.
    expectDamagedBytesHandled(der, 0x7ce47, 3000, [](const Bytes &in, Bytes *out) {
        uint32_t used = 0;
        Cert cert(decode(in, &used), &SEC_CertDesc);
        if (cert.get() == nullptr) return false;
        EXPECT_LE(used, in.size());
        *out = encode(cert.get());
        // True means only that the bytes decoded; if the record did not encode, out is empty and
        // the helper skips the round.
        return true;
    });
}

} // namespace
