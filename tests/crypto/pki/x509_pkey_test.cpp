/*
 * Checks the DER codecs for RSA, DSA and DH keys and for X9.42 DH parameters against files written
 * by the openssl tool and numbers read through libcrypto. A typical test decodes a file, compares
 * the numbers with libcrypto's, then encodes the record again and expects the same bytes. Small
 * helpers turn big numbers and encoder buffers into Bytes, so that an empty result stands for a
 * refusal. The kind field of a key body decides which half may be encoded, and several tests
 * change it in place between two encodings. Tests that read key files start with PKI_REQUIRE_KEYS.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/core_names.h>

#include <string>
#include <vector>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_oid.h"
#include "crypto/pki/pki_test_keys.h"
#include "crypto/pki/x509_pkey.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::Bytes;
using tavu_test::toHex;

// The value bytes are stored most significant first and without the DER sign byte, so they compare
// directly with a libcrypto magnitude.
Bytes numberBytes(const SEC_BigInt_S &n) { return Bytes(n.value, n.value + n.length); }

// On success used receives the number of bytes the key took and the caller frees the key with
// CRYPT_PKEY_free; on refusal the result is nullptr and used becomes 0.
SEC_PKEY_S *decode(uint32_t type, const Bytes &der, uint32_t *used) {
    return SEC_decodePrivKey(type, der.data(), static_cast<uint32_t>(der.size()), used);
}

// Takes an encoder's buffer, wiping and freeing it.
Bytes take(uint8_t *der, uint32_t len) {
    // A refused encoding turns into an empty vector, which is what the tests check with empty().
    if (der == nullptr) return {};
    // The copy has to come first, because the next call wipes the very bytes it reads.
    Bytes out(der, der + len);
    SEC_cleanse(der, len);
    tavu_sftp_free(der);
    return out;
}

// An encoder's result; a refusal must leave the length 0.
Bytes encodeWith(uint8_t *(*encoder)(const SEC_PKEY_S *, uint32_t *), const SEC_PKEY_S *key) {
    // Starting from a value other than 0 shows whether a refusing encoder really wrote the length.
    uint32_t len = 99;
    uint8_t *der = encoder(key, &len);
    if (der == nullptr) {
        EXPECT_EQ(0u, len);
    }
    return take(der, len);
}
Bytes encodePriv(const SEC_PKEY_S *key) { return encodeWith(SEC_encodePrivKey, key); }
Bytes encodePub(const SEC_PKEY_S *key) { return encodeWith(SEC_encodePubKey, key); }

// The DER INTEGER libcrypto writes for an unsigned number.
Bytes libcryptoInteger(const Bytes &magnitude) {
    // BN_bin2bn reads the bytes as an unsigned big-endian number, so a magnitude with its top bit
    // set becomes a positive INTEGER with a leading 00 byte.
    BIGNUM *bn = BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr);
    ASN1_INTEGER *ai = BN_to_ASN1_INTEGER(bn, nullptr);
    // With a null pointer passed in, i2d_ASN1_INTEGER allocates the buffer itself, which is why it
    // is released with OPENSSL_free.
    unsigned char *der = nullptr;
    int len = i2d_ASN1_INTEGER(ai, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    ASN1_INTEGER_free(ai);
    BN_free(bn);
    return out;
}

TEST(DerKeyCodecs, RsaKeysOfTheToolsDecodeToTheirNumbersAndEncodeBack) {
    PKI_REQUIRE_KEYS();
    // The order must match body->numbers, since the loop below pairs both by index: n, e, d, the
    // two primes, their two exponents and the coefficient.
    const char *params[SEC_RSA_PRIV_NUMBERS] = {
        OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
        OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
    };
    for (const char *file : {"rsa.pem", "ssh_rsa", "rsa_aes128.pem"}) {
        SCOPED_TRACE(file);
        const Bytes der = pki_test::keyDer(file);
        EVP_PKEY *ref = pki_test::libcryptoKey(file);
        ASSERT_NE(nullptr, ref);
        // Bytes after the key are not looked at.
        Bytes padded = der;
        // The appended bytes make the input three bytes longer than the key, so used can equal
        // der.size() only if the decoder stops at the end of the outer SEQUENCE.
        padded.insert(padded.end(), {0x05, 0x00, 0xFF});
        uint32_t used = 0;
        SEC_PKEY_S *key = decode(CID_RSA, padded, &used);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(der.size(), used);
        ASSERT_EQ(static_cast<uint32_t>(CID_RSA), key->type);
        auto *body = static_cast<SEC_RsaKey_S *>(key->body);
        EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PRIVATE), body->kind);
        EXPECT_EQ(static_cast<uint32_t>(EVP_PKEY_get_bits(ref)), body->bits);
        for (uint32_t i = 0; i < SEC_RSA_PRIV_NUMBERS; i++)
            EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, params[i])), toHex(numberBytes(body->numbers[i])))
                << params[i];
        // The re-encoding is compared with der, not padded: the trailing bytes must not find their
        // way into the key.
        EXPECT_EQ(toHex(der), toHex(encodePriv(key)));
        EVP_PKEY_free(ref);
        CRYPT_PKEY_free(key);
    }
}

// The host-key identity: PKCS#1 RSAPublicKey of a public key.
TEST(DerKeyCodecs, RsaPublicKeyEqualsTheToolsRsaPublicKeyDer) {
    PKI_REQUIRE_KEYS();
    for (const char *file : {"rsa.pem", "ssh_rsa"}) {
        SCOPED_TRACE(file);
        uint32_t used = 0;
        SEC_PKEY_S *priv = decode(CID_RSA, pki_test::keyDer(file), &used);
        ASSERT_NE(nullptr, priv);
        // A private-only key has no public part to encode.
        EXPECT_TRUE(encodePub(priv).empty());
        auto *pbody = static_cast<SEC_RsaKey_S *>(priv->body);

        // This public key is built on the stack around a copy of the numbers, so it must not be
        // passed to CRYPT_PKEY_free.
        SEC_RsaKey_S body = {SEC_PKEY_KIND_PUBLIC, pbody->bits, nullptr};
        // The first two private numbers are n and e, just the two that an RSAPublicKey holds.
        SEC_BigInt_S numbers[SEC_RSA_PUB_NUMBERS] = {pbody->numbers[0], pbody->numbers[1]};
        body.numbers = numbers;
        SEC_PKEY_S pub = {CID_RSA, &body, 1};
        EXPECT_EQ(toHex(pki_test::keyDer(std::string(file) + ".pub")), toHex(encodePub(&pub)));
        // Marked as a pair, the decoded key still carries all eight numbers, yet the public
        // encoder must write only n and e and so give the same bytes as the two-number key above.
        pbody->kind = SEC_PKEY_KIND_PAIR;
        EXPECT_EQ(toHex(pki_test::keyDer(std::string(file) + ".pub")), toHex(encodePub(priv)));
        CRYPT_PKEY_free(priv);
    }
}

TEST(DerKeyCodecs, DsaKeysOfTheToolsDecodeToTheirNumbersAndEncodeBack) {
    PKI_REQUIRE_KEYS();
    for (const char *file : {"dsa.pem", "ssh_dsa", "dsa_des3.pem"}) {
        SCOPED_TRACE(file);
        const Bytes der = pki_test::keyDer(file);
        EVP_PKEY *ref = pki_test::libcryptoKey(file);
        ASSERT_NE(nullptr, ref);
        uint32_t used = 0;
        SEC_PKEY_S *key = decode(CID_DSA, der, &used);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(der.size(), used);
        ASSERT_EQ(static_cast<uint32_t>(CID_DSA), key->type);
        auto *body = static_cast<SEC_DlKey_S *>(key->body);
        EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PRIVATE), body->kind);
        ASSERT_NE(nullptr, body->para);
        // For DSA the three parameter slots hold p, q and g in this order; the DH parameters
        // further down use the same record type as p, g and q.
        EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_P)), toHex(numberBytes(body->para->first)));
        EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_Q)), toHex(numberBytes(body->para->second)));
        EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_G)), toHex(numberBytes(body->para->third)));
        const Bytes y = pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_PUB_KEY);
        EXPECT_EQ(toHex(y), toHex(numberBytes(body->pub)));
        EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_PRIV_KEY)), toHex(numberBytes(body->priv)));
        EXPECT_EQ(toHex(der), toHex(encodePriv(key)));

        // The public form of DSA is the INTEGER y.
        EXPECT_TRUE(encodePub(key).empty());
        // Only the kind changes here; y was already filled in by the private decoding, so the
        // refusal above came from the kind and not from a missing number.
        body->kind = SEC_PKEY_KIND_PAIR;
        EXPECT_EQ(toHex(libcryptoInteger(y)), toHex(encodePub(key)));
        EVP_PKEY_free(ref);
        CRYPT_PKEY_free(key);
    }
}

// A multi-prime key (version 1) would be read as a two-prime key whose CRT
// numbers do not fit together; it is refused like any malformed key.
TEST(DerKeyCodecs, RefusedPrivateKeys) {
    PKI_REQUIRE_KEYS();
    const Bytes rsa = pki_test::keyDer("rsa.pem");
    const Bytes multiPrime = pki_test::keyDer("rsa3.pem");
    ASSERT_FALSE(multiPrime.empty());
    // The tool's three-prime key announces itself with version 1.
    ASSERT_EQ("020101", toHex(Bytes(multiPrime.begin() + 4, multiPrime.begin() + 7)));
    // The outer header takes four bytes (30 82 and a two-byte length), so the version INTEGER 02
    // 01 00 sits at offsets 4 to 6.
    Bytes version1 = rsa;
    ASSERT_EQ("020100", toHex(Bytes(version1.begin() + 4, version1.begin() + 7)));
    // Offset 6 is the version's value byte. Changing it alone leaves the DER well formed, so a
    // refusal can only come from the version check.
    version1[6] = 0x01;
    // The outer length still counts the removed byte, so the SEQUENCE claims more data than there
    // is.
    Bytes truncated(rsa.begin(), rsa.end() - 1);
    Bytes wrongTag = rsa;
    // 0x31 is the tag of a SET, where the key needs the SEQUENCE tag 0x30.
    wrongTag[0] = 0x31;
    const Bytes dsa = pki_test::keyDer("dsa.pem");
    Bytes dsaShort(dsa.begin(), dsa.end() - 3);

    struct Case {
        const char *name;
        uint32_t type;
        Bytes der;
    };
    // The last three entries pair an intact RSA key with a type that has no private key codec
    // here, so the type alone must cause the refusal. The DH entry is an INTEGER of length zero.
    const Case cases[] = {
        {"three-prime RSA key", CID_RSA, multiPrime},
        {"two-prime RSA key marked version 1", CID_RSA, version1},
        {"RSA key cut short", CID_RSA, truncated},
        {"RSA key in a SET", CID_RSA, wrongTag},
        {"DSA key read as RSA", CID_RSA, dsa},
        {"DSA key cut short", CID_DSA, dsaShort},
        {"RSA key read as DSA", CID_DSA, rsa},
        {"empty DH value", CID_DH, tavu_test::hex("0200")},
        {"type 37", CID_ECDSA192, rsa},
        {"type 33", 33, rsa},
        {"type 40", 40, rsa},
    };
    for (const Case &c : cases) {
        // The nonzero start value proves that a refusal resets used instead of leaving it alone.
        uint32_t used = 77;
        EXPECT_EQ(nullptr, decode(c.type, c.der, &used)) << c.name;
        EXPECT_EQ(0u, used) << c.name;
    }
    uint32_t used = 0;
    // Null data is refused even with a nonzero length, and a caller that passes no place for the
    // used count gets no key at all.
    EXPECT_EQ(nullptr, SEC_decodePrivKey(CID_RSA, nullptr, 10, &used));
    EXPECT_EQ(nullptr, SEC_decodePrivKey(CID_RSA, rsa.data(), static_cast<uint32_t>(rsa.size()), nullptr));
}

TEST(DerKeyCodecs, DhPrivateValueIsOneInteger) {
    uint32_t used = 0;
    // The input is tag 02, length 01 and value 05, so three bytes are used and the number is the
    // single byte 05.
    SEC_PKEY_S *key = decode(CID_DH, tavu_test::hex("020105"), &used);
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(3u, used);
    EXPECT_EQ(static_cast<uint32_t>(CID_DH), key->type);
    auto *body = static_cast<SEC_DlKey_S *>(key->body);
    EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PRIVATE), body->kind);
    // A DH private value is encoded without its group, so the decoded body has no parameters.
    EXPECT_EQ(nullptr, body->para);
    EXPECT_EQ("05", toHex(numberBytes(body->priv)));
    EXPECT_EQ("020105", toHex(encodePriv(key)));
    CRYPT_PKEY_free(key);

    // A value with its top bit set gets a sign byte, as libcrypto writes it.
    const Bytes x = tavu_test::hex("80112233445566778899");
    // The ten bytes of x start with 0x80, so the INTEGER is 02 0B 00 followed by x. Decoding must
    // drop the 00 and encoding must put it back.
    ASSERT_NE(nullptr, key = decode(CID_DH, libcryptoInteger(x), &used));
    body = static_cast<SEC_DlKey_S *>(key->body);
    EXPECT_EQ(toHex(x), toHex(numberBytes(body->priv)));
    EXPECT_EQ(toHex(libcryptoInteger(x)), toHex(encodePriv(key)));
    // Any number will do as the public value here. The encoder still refuses while the kind is
    // private and writes it once the kind is a pair.
    body->pub = body->priv;
    EXPECT_TRUE(encodePub(key).empty());
    body->kind = SEC_PKEY_KIND_PAIR;
    EXPECT_EQ(toHex(libcryptoInteger(x)), toHex(encodePub(key)));
    CRYPT_PKEY_free(key);
}

TEST(DerKeyCodecs, EncodersRefuseKeysWithoutTheirPart) {
    uint32_t len = 5;
    EXPECT_EQ(nullptr, SEC_encodePrivKey(nullptr, &len));
    EXPECT_EQ(0u, len);
    SEC_PKEY_S empty = {0, nullptr, 1};
    EXPECT_TRUE(encodePriv(&empty).empty());
    EXPECT_TRUE(encodePub(&empty).empty());

    // The modulus is 0xC5 and the exponent 3. Since 0xC5 has its top bit set it is written as 02
    // 02 00 C5, and with 02 01 03 the content comes to the 7 bytes in the expected header 30 07.
    SEC_BigInt_S two[SEC_RSA_PUB_NUMBERS] = {{1, {0xC5}}, {1, {3}}};
    SEC_RsaKey_S rsaPub = {SEC_PKEY_KIND_PUBLIC, 8, two};
    SEC_PKEY_S rsa = {CID_RSA, &rsaPub, 1};
    EXPECT_TRUE(encodePriv(&rsa).empty()) << "a public RSA key has no private numbers";
    EXPECT_EQ("3007020200c5020103", toHex(encodePub(&rsa)));
    rsaPub.numbers = nullptr;
    EXPECT_TRUE(encodePub(&rsa).empty());

    // Zero initialization leaves para null, so even a body marked as a pair cannot be encoded as a
    // DSA private key.
    SEC_DlKey_S dsaBody = {};
    dsaBody.kind = SEC_PKEY_KIND_PAIR;
    SEC_PKEY_S dsa = {CID_DSA, &dsaBody, 1};
    EXPECT_TRUE(encodePriv(&dsa).empty()) << "a DSA key without parameters";

    // The body is marked as a pair, so its kind does not stand in the way of either encoder.
    for (uint32_t type : {static_cast<uint32_t>(CID_ECDSA192), 33u, 40u}) {
        SEC_PKEY_S other = {type, &dsaBody, 1};
        EXPECT_TRUE(encodePriv(&other).empty()) << type;
        EXPECT_TRUE(encodePub(&other).empty()) << type;
    }
    EXPECT_EQ(nullptr, SEC_encodePubKey(&rsa, nullptr));
}

// X9.42 parameters as the tool writes them (with validationParms).
TEST(DhParameters, DecodeTheToolsParametersAndEncodePgq) {
    PKI_REQUIRE_KEYS();
    const Bytes der = pki_test::keyDer("dhx.pem");
    ASSERT_FALSE(der.empty());
    BIO *in = BIO_new_file((pki_test::keyDir() + "/dhx.pem").c_str(), "r");
    EVP_PKEY *ref = PEM_read_bio_Parameters(in, nullptr);
    BIO_free(in);
    ASSERT_NE(nullptr, ref);
    const Bytes p = pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_P);
    const Bytes g = pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_G);
    const Bytes q = pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_Q);
    EVP_PKEY_free(ref);

    // The same numbers with j before validationParms.
    const Bytes pgq = Bytes(der.begin() + 4, der.end());
    // Wraps content in a SEQUENCE whose length is always written in the two-byte form 82 hi lo;
    // 0x0123 bytes give 30 82 01 23. That is proper DER only for contents of 256 to 65535 bytes.
    auto sequence = [](const Bytes &content) {
        Bytes out = {0x30, 0x82, static_cast<uint8_t>(content.size() >> 8), static_cast<uint8_t>(content.size())};
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    // The encoded sizes of p, g and q add up to the offset at which the optional elements start,
    // which splits the content without parsing it.
    size_t pgqLen = libcryptoInteger(p).size() + libcryptoInteger(g).size() + libcryptoInteger(q).size();
    Bytes content(pgq.begin(), pgq.begin() + static_cast<long>(pgqLen));
    Bytes validation(pgq.begin() + static_cast<long>(pgqLen), pgq.end());
    ASSERT_EQ(0x30, validation.at(0)) << "the tool wrote validationParms";
    Bytes withJ = content;
    const Bytes j = libcryptoInteger(tavu_test::hex("0102030405"));
    withJ.insert(withJ.end(), j.begin(), j.end());
    withJ.insert(withJ.end(), validation.begin(), validation.end());

    // All three inputs, with validationParms, with j as well, and with neither, must give the same
    // record and the same encoding: only p, g and q are kept and written back.
    for (const Bytes &input : {der, sequence(withJ), sequence(content)}) {
        uint32_t used = 0;
        auto *para = static_cast<SEC_DlPara_S *>(
            SEC_asnDecode(input.data(), static_cast<uint32_t>(input.size()), &used, &SEC_DhParaDesc, 0));
        ASSERT_NE(nullptr, para);
        EXPECT_EQ(input.size(), used);
        EXPECT_EQ(toHex(p), toHex(numberBytes(para->first)));
        EXPECT_EQ(toHex(g), toHex(numberBytes(para->second)));
        EXPECT_EQ(toHex(q), toHex(numberBytes(para->third)));
        uint32_t len = 0;
        uint8_t *encoded = SEC_asnEncode(para, &len, &SEC_DhParaDesc, 0);
        EXPECT_EQ(toHex(sequence(content)), toHex(take(encoded, len)));
        // SEC_asnFree releases what the record holds and needs the record to do so; the record
        // itself is freed after it.
        SEC_asnFree(para, &SEC_DhParaDesc, 0);
        tavu_sftp_free(para);
    }

    // Anything after validationParms, or a length that does not match what
    // the elements use, fails.
    Bytes extra = content;
    // A NULL element follows validationParms, and the outer length counts it, so the SEQUENCE is
    // intact but has one element too many.
    extra.insert(extra.end(), validation.begin(), validation.end());
    extra.insert(extra.end(), {0x05, 0x00});
    // Cutting off the whole INTEGER of q leaves a well-formed SEQUENCE of p and g, which shows
    // that q is not optional.
    Bytes onlyPg(content.begin(), content.begin() + static_cast<long>(pgqLen - libcryptoInteger(q).size()));
    for (const Bytes &bad : {sequence(extra), sequence(onlyPg)}) {
        uint32_t used = 9;
        EXPECT_EQ(nullptr, SEC_asnDecode(bad.data(), static_cast<uint32_t>(bad.size()), &used, &SEC_DhParaDesc, 0));
        EXPECT_EQ(0u, used);
    }
}

// The parameters of dhpublicnumber inside an AlgorithmIdentifier, as the
// tool writes it in a DH public key.
TEST(DhParameters, AreTheParametersOfTheDhAlgorithmIdentifier) {
    PKI_REQUIRE_KEYS();
    const Bytes spki = pki_test::keyDer("dhx_key.pem.spki");
    ASSERT_GT(spki.size(), 8u);
    EVP_PKEY *ref = pki_test::libcryptoKey("dhx_key.pem");
    ASSERT_NE(nullptr, ref);
    // SubjectPublicKeyInfo: 30 82 xx xx, then the AlgorithmIdentifier.
    const Bytes algId(spki.begin() + 4, spki.end());
    // algId runs on into the key bits, so used is what tells where the AlgorithmIdentifier ends;
    // the encoding below is compared with just that many bytes.
    uint32_t used = 0;
    auto *alg = static_cast<AsnAlgId *>(
        SEC_asnDecode(algId.data(), static_cast<uint32_t>(algId.size()), &used, &AsnAlgIdDesc, 0));
    ASSERT_NE(nullptr, alg);
    // The parameters pointer has no type of its own. The cast is right because the identifier
    // names dhpublicnumber, whose parameters decode to this record.
    auto *para = static_cast<SEC_DlPara_S *>(alg->parameters);
    ASSERT_NE(nullptr, para);
    EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_P)), toHex(numberBytes(para->first)));
    EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_G)), toHex(numberBytes(para->second)));
    EXPECT_EQ(toHex(pki_test::libcryptoNumber(ref, OSSL_PKEY_PARAM_FFC_Q)), toHex(numberBytes(para->third)));
    uint32_t len = 0;
    uint8_t *encoded = SEC_asnEncode(alg, &len, &AsnAlgIdDesc, 0);
    EXPECT_EQ(toHex(Bytes(algId.begin(), algId.begin() + used)), toHex(take(encoded, len)));
    SEC_asnFree(alg, &AsnAlgIdDesc, 0);
    tavu_sftp_free(alg);
    EVP_PKEY_free(ref);
}

} // namespace
