/*
 * Compares decoded PKCS#8 private keys, plain and encrypted, with what libcrypto reads from the
 * same DER, then encodes them and expects the original bytes. The encrypted form is checked down
 * to its key derivation and cipher parameters, and nothing is decrypted. Records are held in Owned
 * together with the descriptor of their type, which their release needs. A key info generated from
 * a text template adds an attribute, and its proper prefixes check that short input is refused.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_attr.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;

TEST(PrivateKeyInfos, ToolKeysDecodeToWhatLibcryptoReadsAndEncodeBackByteForByte) {
    PKI_REQUIRE_OBJECTS();
    for (const char *file : {"leaf.p8.der", "dsa.p8.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = objDer(file);
        // The d2i function advances the pointer it is given, so p is a separate variable and der
        // stays usable from its start.
        const unsigned char *p = der.data();
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> ref(
            d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())), PKCS8_PRIV_KEY_INFO_free);
        ASSERT_NE(nullptr, ref.get());
        const ASN1_OBJECT *alg = nullptr;
        const unsigned char *pk = nullptr;
        int pkLen = 0;
        const X509_ALGOR *pa = nullptr;
        // The get0 call hands out pointers into ref, so alg and pk are valid only while ref lives
        // and must not be freed.
        ASSERT_EQ(1, PKCS8_pkey_get0(&alg, &pk, &pkLen, &pa, ref.get()));

        uint32_t used = 0;
        Owned<SEC_PrivKeyInfo_S> info(SEC_decodePrivKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                      &SEC_PrivKeyInfoDesc);
        ASSERT_NE(nullptr, info.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(0, info->version);
        EXPECT_EQ(oidOf(alg), octs(info->privateKeyAlgorithm->algorithm));
        EXPECT_EQ(Bytes(pk, pk + pkLen), octs(info->privateKey));
        EXPECT_EQ(nullptr, info->attributes);
        // This holds for the RSA key too, whose encoded parameters are just NULL: the record has a
        // pointer even then, which marks the field as present.
        ASSERT_NE(nullptr, info->privateKeyAlgorithm->parameters);

        EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePrivKeyInfo, info.get())));
    }
    // The RSA key inside is the traditional form openssl writes for it.
    uint32_t used = 0;
    const Bytes der = objDer("leaf.p8.der");
    Owned<SEC_PrivKeyInfo_S> info(SEC_decodePrivKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                  &SEC_PrivKeyInfoDesc);
    ASSERT_NE(nullptr, info.get());
    EXPECT_EQ(toHex(objDer("leaf.rsa.der")), toHex(octs(info->privateKey)));
}

TEST(PrivateKeyInfos, EncryptedKeysDecodeToLibcryptosAlgorithmParametersAndEncodeBack) {
    PKI_REQUIRE_OBJECTS();
    struct Case {
        const char *file;
        bool pbes2;
    };
    for (const Case &c : {Case{"leaf.p8e.der", true}, Case{"leaf.p8v1.der", false}}) {
        SCOPED_TRACE(c.file);
        const Bytes der = objDer(c.file);
        const unsigned char *p = der.data();
        std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> ref(d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                                X509_SIG_free);
        ASSERT_NE(nullptr, ref.get());
        const X509_ALGOR *alg = nullptr;
        const ASN1_OCTET_STRING *data = nullptr;
        // alg and data are borrowed from ref as well, and so is param below.
        X509_SIG_get0(ref.get(), &alg, &data);

        uint32_t used = 0;
        Owned<SEC_EncPrivKeyInfo_S> info(
            SEC_decodeEncPrivKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used), &SEC_EncPrivKeyInfoDesc);
        ASSERT_NE(nullptr, info.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(algOid(alg), octs(info->encryptionAlgorithm->algorithm));
        EXPECT_EQ(bytesOf(data), octs(info->encryptedData));
        const ASN1_TYPE *param = alg->parameter;
        ASSERT_NE(nullptr, info->encryptionAlgorithm->parameters);
        // The algorithm decides what parameters points to: a pair of algorithm identifiers for
        // PBES2, a salt with an iteration count for the older scheme. The flag in the case has to
        // match the file, since the casts are unchecked.
        if (c.pbes2) {
            std::unique_ptr<PBE2PARAM, decltype(&PBE2PARAM_free)> pbe2(
                static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), param)), PBE2PARAM_free);
            ASSERT_NE(nullptr, pbe2.get());
            std::unique_ptr<PBKDF2PARAM, decltype(&PBKDF2PARAM_free)> kdf(
                static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)),
                PBKDF2PARAM_free);
            ASSERT_NE(nullptr, kdf.get());
            // first is the key derivation and second the cipher, the order the two have in the
            // PBES2 parameters.
            const auto *ours = static_cast<const AsnAlgIdPair *>(info->encryptionAlgorithm->parameters);
            EXPECT_EQ(algOid(pbe2->keyfunc), octs(ours->first.algorithm));
            EXPECT_EQ(algOid(pbe2->encryption), octs(ours->second.algorithm));
            const auto *ourKdf = static_cast<const AsnPbkdf2Para *>(ours->first.parameters);
            ASSERT_NE(nullptr, ourKdf);
            // The salt is a choice of forms, and specified is the member to read only under this
            // index.
            EXPECT_EQ(ASN_PBKDF2_SALT_SPECIFIED, ourKdf->salt.index);
            EXPECT_EQ(bytesOf(kdf->salt->value.octet_string), octs(ourKdf->salt.specified));
            EXPECT_EQ(ASN1_INTEGER_get(kdf->iter), ourKdf->iterationCount);
            // The key length is optional in PBKDF2 parameters. Our record shows a missing one as
            // 0, so a null on libcrypto's side is mapped to 0 before comparing.
            EXPECT_EQ(kdf->keylength == nullptr ? 0 : ASN1_INTEGER_get(kdf->keylength), ourKdf->keyLength);
            ASSERT_NE(nullptr, ourKdf->prf);
            // A missing PRF means HMAC-SHA1, the default. Our record names it outright where
            // libcrypto leaves a null pointer, so the expected identifier is chosen here.
            EXPECT_EQ(kdf->prf == nullptr ? oidOf(CID_HMAC_SHA1) : algOid(kdf->prf), octs(ourKdf->prf->algorithm));
            const ASN1_TYPE *ivType = pbe2->encryption->parameter;
            const auto *iv = static_cast<const AsnOcts *>(ours->second.parameters);
            ASSERT_NE(nullptr, iv);
            EXPECT_EQ(bytesOf(ivType->value.octet_string), octs(*iv));
        } else {
            std::unique_ptr<PBEPARAM, decltype(&PBEPARAM_free)> pbe(
                static_cast<PBEPARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), param)), PBEPARAM_free);
            ASSERT_NE(nullptr, pbe.get());
            const auto *ours = static_cast<const AsnPbePara *>(info->encryptionAlgorithm->parameters);
            EXPECT_EQ(bytesOf(pbe->salt), octs(ours->salt));
            EXPECT_EQ(ASN1_INTEGER_get(pbe->iter), ours->iterationCount);
        }
        // Byte equality also means that a default the decoder filled in must be left out again if
        // the file omitted it.
        EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodeEncPrivKeyInfo, info.get())));
    }
}

TEST(PrivateKeyInfos, AttributesAreKeptAndDamagedInputIsRefused) {
    PKI_REQUIRE_OBJECTS();
    // A key info with a friendlyName attribute, as PKCS#12 tools attach it.
    const Bytes der = generated(R"(asn1 = SEQUENCE:pki
[pki]
version = INTEGER:0
alg = SEQUENCE:alg
key = FORMAT:HEX,OCTETSTRING:020105
attrs = IMPLICIT:0,SET:attrs
[alg]
oid = OID:rsaEncryption
null = NULL
[attrs]
a = SEQUENCE:friendly
[friendly]
type = OID:friendlyName
values = SET:names
[names]
n = BMPSTRING:key one
)");
    // The key octets 02 01 05 are a DER INTEGER 5 and no RSA key, although the algorithm says
    // rsaEncryption. Decoding still succeeds because the key info keeps these octets without
    // parsing them.
    ASSERT_FALSE(der.empty());
    uint32_t used = 0;
    Owned<SEC_PrivKeyInfo_S> info(SEC_decodePrivKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used),
                                  &SEC_PrivKeyInfoDesc);
    ASSERT_NE(nullptr, info.get());
    auto attrs = items<SEC_Attribute_S>(info->attributes);
    ASSERT_EQ(1u, attrs.size());
    EXPECT_EQ(oidOf(CID_FRIENDLYNAME), octs(attrs[0]->type));
    // A BMPString takes two bytes per character, high byte first, so the seven characters of the
    // name make 14 octets. There is no terminator.
    auto names = items<AsnOcts>(attrs[0]->values);
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(toHex(Bytes{0, 'k', 0, 'e', 0, 'y', 0, ' ', 0, 'o', 0, 'n', 0, 'e'}), toHex(octs(*names[0])));
    EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePrivKeyInfo, info.get())));

    // Every proper prefix, the empty one included, has to be refused. used is set to 9 each time
    // so that a zero left over from the round before cannot pass for one the decoder wrote.
    for (size_t n = 0; n < der.size(); n++) {
        used = 9;
        EXPECT_EQ(nullptr, SEC_decodePrivKeyInfo(der.data(), static_cast<uint32_t>(n), &used)) << n;
        EXPECT_EQ(0u, used);
    }
}

} // namespace
