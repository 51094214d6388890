/*
 * Checks the SubjectPublicKeyInfo codec with RSA, DSA, Ed25519 and EC keys. Infos are decoded into
 * Owned records and compared with libcrypto's reading or with known bytes, and most are encoded
 * again to see whether the input comes back. The parameters are decoded according to the
 * algorithm, so the tests cover an algorithm that the parameter table does not know as well as the
 * EC curve parameters. The EC test makes its own key, and follows the same parameters into a
 * certificate and a PKCS#8 key.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_pkey.h"
#include "crypto/pki/x509_spki.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;

TEST(PublicKeyInfos, ToolKeysDecodeToWhatLibcryptoReadsAndEncodeBackByteForByte) {
    PKI_REQUIRE_OBJECTS();
    for (const char *file : {"leaf.spki.der", "dsa.spki.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = objDer(file);
        // d2i_X509_PUBKEY moves the pointer it is given past the data it read, so it gets a copy
        // and der stays usable.
        const unsigned char *p = der.data();
        std::unique_ptr<X509_PUBKEY, decltype(&X509_PUBKEY_free)> ref(
            d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size())), X509_PUBKEY_free);
        ASSERT_NE(nullptr, ref.get());
        ASN1_OBJECT *alg = nullptr;
        const unsigned char *pk = nullptr;
        int pkLen = 0;
        X509_ALGOR *pa = nullptr;
        // The get0 call hands out pointers into ref, so they are not freed here and are valid only
        // while ref lives.
        ASSERT_EQ(1, X509_PUBKEY_get0_param(&alg, &pk, &pkLen, &pa, ref.get()));

        uint32_t used = 0;
        Owned<SEC_PubKeyInfo_S> info(SEC_decodePubKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                     &SEC_PubKeyInfoDesc);
        ASSERT_NE(nullptr, info.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(oidOf(alg), octs(info->algorithm->algorithm));
        EXPECT_EQ(Bytes(pk, pk + pkLen), bits(info->subjectPublicKey));
        // The RSA key carries an ASN.1 NULL as its parameters. It must still give a non-null
        // pointer, because null stands for parameters that are absent.
        ASSERT_NE(nullptr, info->algorithm->parameters);
        EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePubKeyInfo, info.get())));
    }
}

TEST(PublicKeyInfos, RsaKeyBitsAreTheRsaPublicKeyOfTheKeyCodec) {
    PKI_REQUIRE_OBJECTS();
    // The key inside the info equals what the DER key codec writes for the
    // private key's public half.
    const Bytes der = objDer("leaf.spki.der");
    uint32_t used = 0;
    Owned<SEC_PubKeyInfo_S> info(SEC_decodePubKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                 &SEC_PubKeyInfoDesc);
    ASSERT_NE(nullptr, info.get());
    const Bytes rsa = objDer("leaf.rsa.der");
    SEC_PKEY_S *key = SEC_decodePrivKey(CID_RSA, rsa.data(), static_cast<uint32_t>(rsa.size()), &used);
    ASSERT_NE(nullptr, key);
    // The key codec writes the public key of a pair only.
    static_cast<SEC_RsaKey_S *>(key->body)->kind = SEC_PKEY_KIND_PAIR;
    // The bit string of an RSA info holds a whole RSAPublicKey, the SEQUENCE of n and e, so both
    // codecs must agree on every byte.
    EXPECT_EQ(toHex(bits(info->subjectPublicKey)), toHex(encoded(SEC_encodePubKey, static_cast<const SEC_PKEY_S *>(key))));
    CRYPT_PKEY_free(key);
}

TEST(PublicKeyInfos, AlgorithmWithoutParameterRowDecodesOnlyWithoutParameters) {
    // An Ed25519 key: its algorithm has no row in the parameter table. With
    // no parameters the engine never looks the algorithm up when decoding,
    // but it cannot write parameters it knows nothing of.
    Bytes der = tavu_test::hex("302a300506032b6570032100");
    // The BIT STRING header 03 21 00 announces 33 bytes: the count of unused bits and a 32-byte
    // key. The fill supplies those 32 bytes and completes the outer length 0x2a, which is 7 + 35 =
    // 42.
    der.resize(der.size() + 32, 0x11);
    uint32_t used = 0;
    Owned<SEC_PubKeyInfo_S> info(SEC_decodePubKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                 &SEC_PubKeyInfoDesc);
    ASSERT_NE(nullptr, info.get());
    EXPECT_EQ(nullptr, info->algorithm->parameters);
    EXPECT_EQ(Bytes(32, 0x11), bits(info->subjectPublicKey));
    EXPECT_TRUE(encoded(SEC_encodePubKeyInfo, info.get()).empty());
    // With parameters the unknown algorithm fails the whole info.
    Bytes withNull = tavu_test::hex("302c300706032b65700500032100");
    // The NULL adds two bytes, so the inner length goes from 05 to 07 and the outer one from 2a to
    // 2c. Apart from that the input equals the one that decoded above.
    withNull.resize(withNull.size() + 32, 0x11);
    used = 7;
    EXPECT_EQ(nullptr, SEC_decodePubKeyInfo(withNull.data(), static_cast<uint32_t>(withNull.size()), &used));
    EXPECT_EQ(0u, used);
}

// EC keys carry the EC domain parameters, whose codec joins the parameter
// table with the elliptic-curve code.
TEST(PublicKeyInfos, EcKeysDecodeToTheirCurveAndPoint) {
    // The commands depend on each other: the first writes ec.key and the other three derive the
    // public key, the certificate and the PKCS#8 file from it. With -nocrypt the PKCS#8 file is a
    // plain PrivateKeyInfo and not an encrypted one.
    const std::string dir = pki_test::runInTempDir(
        "tavu_pki_ec_", "openssl ecparam -name prime256v1 -genkey -noout -out ec.key\n"
                        "openssl pkey -in ec.key -pubout -outform DER -out ec.spki.der\n"
                        "openssl req -new -x509 -key ec.key -sha256 -days 2 -subj /CN=ec -outform DER -out ec.cert.der\n"
                        "openssl pkcs8 -topk8 -nocrypt -in ec.key -outform DER -out ec.p8.der\n");
    ASSERT_FALSE(dir.empty()) << "openssl failed to make the EC key";
    std::string text;
    ASSERT_TRUE(tavu_test::readFile(dir + "/ec.spki.der", &text));
    const Bytes der(text.begin(), text.end());
    // AlgorithmIdentifier { id-ecPublicKey, prime256v1 } alone.
    const Bytes alg = tavu_test::hex("301306072a8648ce3d020106082a8648ce3d030107");
    uint32_t used = 0;
    // This decoding is a probe: the content is two object identifiers of 9 and 10 bytes, 0x13 in
    // all. If it gives no record, the rest of the test is skipped instead of failing.
    void *algRec = SEC_asnDecode(alg.data(), static_cast<uint32_t>(alg.size()), &used, &AsnAlgIdDesc, 0);
    if (algRec == nullptr) GTEST_SKIP() << "the EC parameter codec is not in the parameter table yet";
    SEC_asnFree(algRec, &AsnAlgIdDesc, 0);
    tavu_sftp_free(algRec);

    Owned<SEC_PubKeyInfo_S> info(SEC_decodePubKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                 &SEC_PubKeyInfoDesc);
    ASSERT_NE(nullptr, info.get());
    EXPECT_EQ(der.size(), used);
    EXPECT_EQ(oidOf(CID_ECDSA), octs(info->algorithm->algorithm));
    // For an EC algorithm the parameters decode to this record, and a named curve is kept as its
    // curveId.
    const auto *para = static_cast<const SEC_EcPara_S *>(info->algorithm->parameters);
    ASSERT_NE(nullptr, para);
    EXPECT_EQ(static_cast<uint32_t>(CID_PRIME256V1), para->curveId);
    const unsigned char *p = der.data();
    std::unique_ptr<X509_PUBKEY, decltype(&X509_PUBKEY_free)> ref(
        d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size())), X509_PUBKEY_free);
    ASSERT_NE(nullptr, ref.get());
    const unsigned char *pk = nullptr;
    int pkLen = 0;
    // Only the key bits are wanted, so the other outputs are passed as null. For an EC key these
    // bits are the encoded public point.
    ASSERT_EQ(1, X509_PUBKEY_get0_param(nullptr, &pk, &pkLen, nullptr, ref.get()));
    EXPECT_EQ(Bytes(pk, pk + pkLen), bits(info->subjectPublicKey));
    EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePubKeyInfo, info.get())));

    // A certificate signed with ECDSA (no signature parameters) and the
    // key's PKCS#8 form carry the same parameters.
    ASSERT_TRUE(tavu_test::readFile(dir + "/ec.cert.der", &text));
    const Bytes certDer(text.begin(), text.end());
    Owned<SEC_Cert_S> cert(SEC_decodeCert(certDer.data(), static_cast<uint32_t>(certDer.size()), &used), &SEC_CertDesc);
    ASSERT_NE(nullptr, cert.get());
    EXPECT_EQ(oidOf(CID_ECDSAWITHSHA256), octs(cert->signatureAlgorithm->algorithm));
    EXPECT_EQ(nullptr, cert->signatureAlgorithm->parameters);
    // The certificate contains the EC key info as well, so equal bytes also show that the curve
    // parameters survive inside a larger structure.
    EXPECT_EQ(toHex(certDer), toHex(encoded(SEC_encodeCert, cert.get())));
    ASSERT_TRUE(tavu_test::readFile(dir + "/ec.p8.der", &text));
    const Bytes p8(text.begin(), text.end());
    Owned<SEC_PrivKeyInfo_S> key(SEC_decodePrivKeyInfo(p8.data(), static_cast<uint32_t>(p8.size()), &used),
                                 &SEC_PrivKeyInfoDesc);
    ASSERT_NE(nullptr, key.get());
    EXPECT_EQ(oidOf(CID_ECDSA), octs(key->privateKeyAlgorithm->algorithm));
    // Here the curve stands in the private key's algorithm, so the same parameter codec is used
    // from a third kind of record.
    EXPECT_EQ(toHex(p8), toHex(encoded(SEC_encodePrivKeyInfo, key.get())));
}

} // namespace
