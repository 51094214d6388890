/*
 * Checks the PKCS#7 decoder and encoder against libcrypto, which reads the same DER as an
 * independent reference. A test decodes a message into a SEC_ContentInfo_S, and the expect helpers
 * descend from the content type to signers, recipients and certificates, comparing records with
 * their libcrypto counterparts. Encoding the record again shows which bytes survive and where DER
 * rules change them. Hand-built messages and records cover refused input, ownership and release.
 * The helpers use ASSERT inside void functions, so a failed one leaves that helper while the
 * calling test runs on.
 */
#include <gtest/gtest.h>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "crypto/pki/pkcs7_1.h"
#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_attr.h"
#include "crypto/pki/x509_crl_1.h"

namespace {

using namespace pki_obj;
using tavu_test::hex;
using tavu_test::toHex;

// A decoded ContentInfo, released with SEC_freeContentInfo.
struct Info {
    SEC_ContentInfo_S *rec;
    explicit Info(SEC_ContentInfo_S *r) : rec(r) {}
    // Copying is off because two holders of one record would release it twice. The record is null
    // after a refused decode, so get() has to be checked before the arrow is used.
    Info(const Info &) = delete;
    Info &operator=(const Info &) = delete;
    ~Info() { SEC_freeContentInfo(rec); }
    SEC_ContentInfo_S *operator->() const { return rec; }
    SEC_ContentInfo_S *get() const { return rec; }
};

SEC_ContentInfo_S *decode(const Bytes &der, uint32_t *used) {
    return SEC_decodePkcs7(der.data(), static_cast<uint32_t>(der.size()), used);
}

using P7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;
P7 libcryptoP7(const Bytes &der) {
    // d2i_PKCS7 moves the pointer past what it read, so it gets a local one. Malformed input gives
    // an empty P7.
    const unsigned char *p = der.data();
    return P7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), PKCS7_free);
}

// Encodes a libcrypto object with its i2d function. A null output pointer makes libcrypto allocate
// the buffer, hence the OPENSSL_free. A negative length, the error result, becomes empty bytes.
// The const_cast lets f be a function that takes a non-const object.
template <class T, class F> Bytes i2d(const T *v, F f) {
    unsigned char *out = nullptr;
    int len = f(const_cast<T *>(v), &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    OPENSSL_free(out);
    return b;
}

// A block of the library's allocator.
uint8_t *block(size_t n) {
    // Blocks handed to a record have to come from this allocator, since the record's release gives
    // them back to it. EXPECT only records a failed allocation and does not stop the test.
    void *p = nullptr;
    EXPECT_EQ(0, tavu_sftp_malloc(&p, n));
    return static_cast<uint8_t *>(p);
}

// The lookup structure borrows the identifier's bytes for the length of the call, so there is
// nothing to release here.
uint32_t cidOf(const AsnOcts &oid) {
    SEC_OidOcts_S o{oid.octetLen, oid.octs};
    return SEC_oidToCid(&o);
}

void expectAlgSetEq(const SEC_List_S *ours, const STACK_OF(X509_ALGOR) *ref) {
    // Compared by position, so both sides must keep the order of the message. Only the algorithm
    // identifiers are looked at; parameters are left to the byte comparisons in the tests.
    auto algs = items<AsnAlgId>(ours);
    ASSERT_EQ(static_cast<size_t>(sk_X509_ALGOR_num(ref)), algs.size());
    for (size_t i = 0; i < algs.size(); i++)
        EXPECT_EQ(algOid(sk_X509_ALGOR_value(ref, static_cast<int>(i))), octs(algs[i]->algorithm));
}

// Certificates and CRLs: each one as libcrypto writes it again. They are
// SET OF elements and the record is a copy made through the DER encoding,
// so they are compared as sets.
void expectCertsAndCrlsEq(const SEC_List_S *certs, const SEC_List_S *crls, STACK_OF(X509) *refCerts,
                          STACK_OF(X509_CRL) *refCrls) {
    std::vector<std::string> ours, theirs;
    for (auto *c : items<SEC_CertChoice_S>(certs)) {
        // Index 0 is the choice that holds an X.509 certificate, which is what makes the cast to
        // SEC_Cert_S valid.
        EXPECT_EQ(0u, c->index);
        ours.push_back(toHex(encoded(SEC_encodeCert, static_cast<const SEC_Cert_S *>(c->cert))));
    }
    // libcrypto leaves the stack null when the optional field is absent. The loop then adds
    // nothing, so our list must not add anything either.
    for (int i = 0; refCerts != nullptr && i < sk_X509_num(refCerts); i++)
        theirs.push_back(toHex(i2d(sk_X509_value(refCerts, i), i2d_X509)));
    for (auto *c : items<SEC_Crl_S>(crls)) ours.push_back(toHex(encoded(SEC_encodeCrl, static_cast<const SEC_Crl_S *>(c))));
    for (int i = 0; refCrls != nullptr && i < sk_X509_CRL_num(refCrls); i++)
        theirs.push_back(toHex(i2d(sk_X509_CRL_value(refCrls, i), i2d_X509_CRL)));
    // Certificates and CRLs share one list per side. Sorting the hex text removes differences of
    // order, while a missing, extra or doubled element still fails the comparison.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(theirs, ours);
}

void expectIssuerSerialEq(const SEC_IssuerSerial_S *ours, const PKCS7_ISSUER_AND_SERIAL *ref) {
    ASSERT_NE(nullptr, ours);
    expectNameEq(ours->issuer, ref->issuer);
    // The serial does not go through ASN1_INTEGER_get, as the versions do, because a serial number
    // can be wider than a long.
    EXPECT_EQ(integerContent(ref->serial), number(ours->serialNumber));
}

void expectWireDataEq(const SEC_WireContentInfo_S *ours, const PKCS7 *ref) {
    ASSERT_NE(nullptr, ours);
    EXPECT_EQ(oidOf(ref->type), octs(ours->contentType));
    // d is a union, so reading d.data is right only while the inner type is data. A null pointer
    // means the content field is absent, which is not the same as present but empty.
    if (ref->d.data == nullptr) {
        EXPECT_EQ(nullptr, ours->content);
    } else {
        ASSERT_NE(nullptr, ours->content);
        EXPECT_EQ(bytesOf(ref->d.data), octs(*static_cast<const AsnOcts *>(ours->content)));
    }
}

void expectSignedEq(const SEC_SignedData_S *ours, const PKCS7_SIGNED *ref) {
    EXPECT_EQ(ASN1_INTEGER_get(ref->version), ours->version);
    expectAlgSetEq(ours->digestAlgorithms, ref->md_algs);
    expectWireDataEq(ours->contentInfo, ref->contents);
    expectCertsAndCrlsEq(ours->certificates, ours->crls, ref->cert, ref->crl);
    auto signers = items<SEC_SignerInfo_S>(ours->signerInfos);
    // Signers are matched by position. This has to be an ASSERT because the loop indexes both
    // sides up to our count.
    ASSERT_EQ(static_cast<size_t>(sk_PKCS7_SIGNER_INFO_num(ref->signer_info)), signers.size());
    for (size_t i = 0; i < signers.size(); i++) {
        const PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(ref->signer_info, static_cast<int>(i));
        const SEC_SignerInfo_S *s = signers[i];
        EXPECT_EQ(ASN1_INTEGER_get(si->version), s->version);
        expectIssuerSerialEq(s->issuerAndSerialNumber, si->issuer_and_serial);
        EXPECT_EQ(algOid(si->digest_alg), octs(s->digestAlgorithm->algorithm));
        EXPECT_EQ(algOid(si->digest_enc_alg), octs(s->digestEncryptionAlgorithm->algorithm));
        EXPECT_EQ(bytesOf(si->enc_digest), octs(s->encryptedDigest));
        auto attrs = items<SEC_Attribute_S>(s->authenticatedAttributes);
        // sk_X509_ATTRIBUTE_num gives -1 for a null stack, so this comparison expects signers that
        // carry authenticated attributes.
        ASSERT_EQ(static_cast<size_t>(sk_X509_ATTRIBUTE_num(si->auth_attr)), attrs.size());
        for (size_t k = 0; k < attrs.size(); k++) {
            X509_ATTRIBUTE *a = sk_X509_ATTRIBUTE_value(si->auth_attr, static_cast<int>(k));
            EXPECT_EQ(oidOf(X509_ATTRIBUTE_get0_object(a)), octs(attrs[k]->type));
            // The count is asserted before first->data is read, since an empty value list has no
            // first element.
            ASSERT_EQ(1u, attrs[k]->values->count);
            const ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(a, 0);
            void *value = attrs[k]->values->first->data;
            // The value is an untyped pointer whose real type follows from the attribute's
            // identifier, so a wrong pairing here would misread memory. The default branch fails,
            // so that a new attribute in a test message cannot pass uncompared.
            switch (cidOf(attrs[k]->type)) {
            case CID_PKCS9_AT_CONTENTTYPE:
                EXPECT_EQ(oidOf(t->value.object), octs(*static_cast<AsnOcts *>(value)));
                break;
            case CID_PKCS9_AT_MESSAGEDIGEST:
                EXPECT_EQ(bytesOf(t->value.octet_string), octs(*static_cast<AsnOcts *>(value)));
                break;
            case CID_PKCS9_AT_SIGNINGTIME:
                // This reads the UTCTime member of libcrypto's union, so the signing time in the
                // message has to be a UTCTime.
                expectTimeEq(static_cast<SEC_Time_S *>(value), t->value.utctime);
                break;
            default:
                ADD_FAILURE() << "attribute " << k << " not compared";
            }
        }
        EXPECT_EQ(nullptr, s->unauthenticatedAttributes);
    }
}

void expectEncContentEq(const SEC_EncContentInfo_S *ours, const PKCS7_ENC_CONTENT *ref) {
    ASSERT_NE(nullptr, ours);
    EXPECT_EQ(oidOf(ref->content_type), octs(ours->contentType));
    EXPECT_EQ(algOid(ref->algorithm), octs(ours->contentEncryptionAlgorithm->algorithm));
    // The parameters are taken to be a bare OCTET STRING holding the IV, the form CBC ciphers use.
    // An algorithm with structured parameters would need its own comparison.
    const auto *iv = static_cast<const AsnOcts *>(ours->contentEncryptionAlgorithm->parameters);
    ASSERT_NE(nullptr, iv);
    EXPECT_EQ(bytesOf(ref->algorithm->parameter->value.octet_string), octs(*iv));
    EXPECT_EQ(bytesOf(ref->enc_data), octs(ours->encryptedContent));
}

// The message holds what libcrypto reads from the same bytes.
void expectContentEq(const SEC_ContentInfo_S *ours, const PKCS7 *ref) {
    // contentType selects the type behind the untyped content pointer, so it is compared before
    // any cast. Plain data has no branch here; the tests for it compare the octets directly.
    EXPECT_EQ(oidOf(ours->contentType), oidOf(ref->type));
    ASSERT_NE(nullptr, ours->content);
    switch (ours->contentType) {
    case CID_PKCS7_SIGNEDDATA:
        expectSignedEq(static_cast<const SEC_SignedData_S *>(ours->content), ref->d.sign);
        break;
    case CID_PKCS7_ENVELOPEDDATA: {
        const auto *env = static_cast<const SEC_EnvelopedData_S *>(ours->content);
        EXPECT_EQ(ASN1_INTEGER_get(ref->d.enveloped->version), env->version);
        auto recips = items<SEC_RecipientInfo_S>(env->recipientInfos);
        // Recipients are paired by index, so the counts must agree first. The encrypted key is
        // compared as octets and nothing is decrypted.
        ASSERT_EQ(static_cast<size_t>(sk_PKCS7_RECIP_INFO_num(ref->d.enveloped->recipientinfo)), recips.size());
        for (size_t i = 0; i < recips.size(); i++) {
            const PKCS7_RECIP_INFO *ri = sk_PKCS7_RECIP_INFO_value(ref->d.enveloped->recipientinfo, static_cast<int>(i));
            EXPECT_EQ(ASN1_INTEGER_get(ri->version), recips[i]->version);
            expectIssuerSerialEq(recips[i]->issuerAndSerialNumber, ri->issuer_and_serial);
            EXPECT_EQ(algOid(ri->key_enc_algor), octs(recips[i]->keyEncryptionAlgorithm->algorithm));
            EXPECT_EQ(bytesOf(ri->enc_key), octs(recips[i]->encryptedKey));
        }
        expectEncContentEq(env->encryptedContentInfo, ref->d.enveloped->enc_data);
        break;
    }
    case CID_PKCS7_DIGESTEDDATA: {
        const auto *dig = static_cast<const SEC_DigestedData_S *>(ours->content);
        EXPECT_EQ(ASN1_INTEGER_get(ref->d.digest->version), dig->version);
        EXPECT_EQ(algOid(ref->d.digest->md), octs(dig->digestAlgorithm->algorithm));
        // Digested data wraps its content in the same wire record as signed data, so one helper
        // serves both.
        expectWireDataEq(dig->contentInfo, ref->d.digest->contents);
        EXPECT_EQ(bytesOf(ref->d.digest->digest), octs(dig->digest));
        break;
    }
    case CID_PKCS7_ENCRYPTEDDATA: {
        const auto *enc = static_cast<const SEC_EncryptedData_S *>(ours->content);
        EXPECT_EQ(ASN1_INTEGER_get(ref->d.encrypted->version), enc->version);
        expectEncContentEq(enc->encryptedContentInfo, ref->d.encrypted->enc_data);
        break;
    }
    default:
        ADD_FAILURE() << "content type " << ours->contentType << " not compared";
    }
}

TEST(Pkcs7, ToolMessagesDecodeToWhatLibcryptoReadsAndEncodeBackByteForByte) {
    PKI_REQUIRE_OBJECTS();
    struct Case {
        const char *file;
        uint32_t type;
    };
    const Case cases[] = {
        {"crls.p7.der", CID_PKCS7_SIGNEDDATA},  // a certificate and a CRL, nothing signed
        {"signed.p7.der", CID_PKCS7_SIGNEDDATA}, // one signer with three attributes
        {"env.p7.der", CID_PKCS7_ENVELOPEDDATA},
        {"encdata.p7.der", CID_PKCS7_ENCRYPTEDDATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes der = objDer(c.file);
        P7 ref = libcryptoP7(der);
        ASSERT_NE(nullptr, ref.get());
        Bytes padded = der;
        // Two bytes after the message must be neither consumed nor a reason to refuse it: used has
        // to equal the length of the message, not of the buffer.
        padded.insert(padded.end(), {0x00, 0x00});
        uint32_t used = 0;
        Info info(decode(padded, &used));
        ASSERT_NE(nullptr, info.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(c.type, info->contentType);
        expectContentEq(info.get(), ref.get());
        // These messages already have the element order and parameters that the encoder writes, so
        // the whole output can be compared. The next two tests cover messages where it differs.
        EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(info.get()))));
    }
}

TEST(Pkcs7, CertificatesAreWrittenInDerSetOrderWhereTheToolKeepsFileOrder) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("certs.p7.der");
    P7 ref = libcryptoP7(der);
    ASSERT_NE(nullptr, ref.get());
    uint32_t used = 0;
    Info info(decode(der, &used));
    ASSERT_NE(nullptr, info.get());
    // This passes in spite of the different order, because the helper sorts the certificates of
    // both sides.
    expectContentEq(info.get(), ref.get());
    // openssl wrote the CA first, as given; the CA's encoding is the longer
    // one (both have a two-byte length), so DER puts the leaf first.
    const Bytes ca = objDer("ca.cert.der"), leaf = objDer("leaf.cert.der");
    // SET OF elements are ordered by comparing their encodings byte by byte. When both open with
    // 30 82, the length bytes come next, so 30 82 03 10 would go before 30 82 03 40. The rest of
    // the test relies on the leaf being the smaller one.
    ASSERT_TRUE(leaf < ca);
    STACK_OF(X509) *certs = ref->d.sign->cert;
    ASSERT_EQ(2, sk_X509_num(certs));
    EXPECT_EQ(toHex(ca), toHex(i2d(sk_X509_value(certs, 0), i2d_X509)));

    // The record is a copy made through the encoding: it lists them in DER
    // order already, and writes them so.
    auto ours = items<SEC_CertChoice_S>(static_cast<SEC_SignedData_S *>(info->content)->certificates);
    ASSERT_EQ(2u, ours.size());
    EXPECT_EQ(toHex(leaf), toHex(encoded(SEC_encodeCert, static_cast<const SEC_Cert_S *>(ours[0]->cert))));
    const Bytes again = encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(info.get()));
    // Only the order of the elements changes, so the size stays equal while the bytes differ.
    ASSERT_EQ(der.size(), again.size());
    EXPECT_NE(toHex(der), toHex(again));
    P7 back = libcryptoP7(again);
    ASSERT_NE(nullptr, back.get());
    ASSERT_EQ(2, sk_X509_num(back->d.sign->cert));
    EXPECT_EQ(toHex(leaf), toHex(i2d(sk_X509_value(back->d.sign->cert, 0), i2d_X509)));
    EXPECT_EQ(toHex(ca), toHex(i2d(sk_X509_value(back->d.sign->cert, 1), i2d_X509)));
}

TEST(Pkcs7, DigestedDataDecodesAndGainsNullParameters) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("digested.p7.der");
    P7 ref = libcryptoP7(der);
    ASSERT_NE(nullptr, ref.get());
    uint32_t used = 0;
    Info info(decode(der, &used));
    ASSERT_NE(nullptr, info.get());
    expectContentEq(info.get(), ref.get());
    auto *dig = static_cast<SEC_DigestedData_S *>(info->content);
    // The tool left the SHA-1 parameters out; the record is a copy made
    // through the encoding, which writes SHA-1 identifiers with NULL
    // parameters: two bytes more, the rest as read.
    EXPECT_NE(nullptr, dig->digestAlgorithm->parameters);
    const Bytes again = encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(info.get()));
    // The added NULL is 05 00. A difference of exactly two also needs the enclosing lengths to
    // keep their width, so that no header grows along with the content.
    ASSERT_EQ(der.size() + 2, again.size());
    P7 back = libcryptoP7(again);
    ASSERT_NE(nullptr, back.get());
    EXPECT_EQ(V_ASN1_NULL, back->d.digest->md->parameter->type);
    EXPECT_EQ(bytesOf(ref->d.digest->digest), bytesOf(back->d.digest->digest));
    EXPECT_EQ(bytesOf(ref->d.digest->contents->d.data), bytesOf(back->d.digest->contents->d.data));
}

TEST(Pkcs7, SignerAttributeWithoutARowFailsTheMessage) {
    PKI_REQUIRE_OBJECTS();
    // The same signature with the S/MIME capabilities attribute, which has
    // no row in the attribute table.
    const Bytes der = objDer("smimecap.p7.der");
    // libcrypto accepts the same bytes, so the refusal below does not come from a broken message.
    ASSERT_NE(nullptr, libcryptoP7(der).get());
    // The nonzero start value shows that the failing decoder itself writes the zero.
    uint32_t used = 4;
    EXPECT_EQ(nullptr, decode(der, &used));
    EXPECT_EQ(0u, used);
}

TEST(Pkcs7, SignerInfoWithoutEncryptedDigestDecodesAndAnEmptyOneIsLeftOut) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("signed.p7.der");
    uint32_t used = 0;
    Info info(decode(der, &used));
    ASSERT_NE(nullptr, info.get());
    auto *sd = static_cast<SEC_SignedData_S *>(info->content);
    auto *si = items<SEC_SignerInfo_S>(sd->signerInfos)[0];
    const uint32_t digestLen = si->encryptedDigest.octetLen;
    // 256 octets need the header 04 82 01 00, which is the 4 in the size check below: 256 + 4 =
    // 260 bytes disappear. A signature of another length could have a shorter header.
    ASSERT_EQ(256u, digestLen);
    // Empties one field in place. The signer info still belongs to info, whose destructor releases
    // the rest.
    AsnOctsFree(&si->encryptedDigest);
    const Bytes without = encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(info.get()));
    ASSERT_FALSE(without.empty());
    // The field has to go entirely. An empty OCTET STRING would leave 04 00 behind and make the
    // message two bytes longer than expected here.
    EXPECT_EQ(der.size() - digestLen - 4, without.size());
    Info back(decode(without, &used));
    ASSERT_NE(nullptr, back.get());
    auto *backSi = items<SEC_SignerInfo_S>(static_cast<SEC_SignedData_S *>(back->content)->signerInfos)[0];
    // An absent digest shows as null octets, while the algorithm identifier in front of it is
    // still read.
    EXPECT_EQ(nullptr, backSi->encryptedDigest.octs);
    EXPECT_NE(nullptr, backSi->digestEncryptionAlgorithm);
}

// The messages are a SEQUENCE of an identifier and, in all but one case, a tagged content. In the
// first, length 11 hex is 17: eleven bytes of identifier plus a0 04 04 02 01 02. An absent content
// is refused while an empty OCTET STRING is accepted, so the decoder must keep the two apart.
TEST(Pkcs7, DataContentInfosByTheirWireForm) {
    struct Case {
        const char *name;
        const char *der;
        bool decodes;
    };
    const Case cases[] = {
        {"data with two octets", "301106092a864886f70d010701a004040201 02", true},
        {"data without content", "300b06092a864886f70d010701", false},
        {"data with an empty content", "300f06092a864886f70d010701a0020400", true},
        {"identifier of no table row", "300a06032a0304a003040101", false},
        {"identifier of another row (sha1)", "300b06052b0e03021aa0020400", false},
        {"content under [1]", "301106092a864886f70d010701a104040201 02", false},
        {"signedData that is not one", "301106092a864886f70d010702a004040201 02", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = hex(c.der);
        uint32_t used = 0;
        Info info(decode(der, &used));
        if (!c.decodes) {
            EXPECT_EQ(nullptr, info.get());
            EXPECT_EQ(0u, used);
            continue;
        }
        ASSERT_NE(nullptr, info.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(static_cast<uint32_t>(CID_PKCS7_SIMPLEDATA), info->contentType);
        // The tagged content starts at offset 13, after two bytes of SEQUENCE header and eleven of
        // identifier. The two contentOf calls peel off a0 04 and then 04 02, leaving 01 02 in the
        // first case and nothing in the empty one.
        EXPECT_EQ(toHex(contentOf(contentOf(Bytes(der.begin() + 13, der.end())))),
                  toHex(octs(*static_cast<AsnOcts *>(info->content))));
        EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(info.get()))));
        P7 ref = libcryptoP7(der);
        ASSERT_NE(nullptr, ref.get());
        EXPECT_EQ(bytesOf(ref->d.data), octs(*static_cast<AsnOcts *>(info->content)));
    }
}

TEST(Pkcs7, ConversionsToTheWireForm) {
    // No record: data without content.
    SEC_WireContentInfo_S *wire = SEC_contentInfoToWire(nullptr);
    ASSERT_NE(nullptr, wire);
    EXPECT_EQ(oidOf(CID_PKCS7_SIMPLEDATA), octs(wire->contentType));
    EXPECT_EQ(nullptr, wire->content);
    EXPECT_EQ(nullptr, SEC_contentInfoFromWire(wire)) << "data needs its content";
    // The unary plus turns the lambda into a plain function pointer with the parameters of
    // SEC_encodePkcs7. The output is the identifier alone: 30 0b, then eleven bytes, with no a0
    // element.
    EXPECT_EQ("300b06092a864886f70d010701", toHex(encoded(+[](const SEC_WireContentInfo_S *w, uint32_t *len) {
                  return SEC_asnEncode(const_cast<SEC_WireContentInfo_S *>(w), len, &SEC_WireContentInfoDesc, 0);
              }, static_cast<const SEC_WireContentInfo_S *>(wire))));
    // SEC_asnFree releases what the record points to but not the record's own block, so the second
    // call is needed.
    SEC_asnFree(wire, &SEC_WireContentInfoDesc, 0);
    tavu_sftp_free(wire);
    EXPECT_EQ(nullptr, SEC_contentInfoFromWire(nullptr));

    uint8_t bytes[] = {0xAB, 0xCD};
    AsnOcts data{2, bytes};
    struct Case {
        const char *name;
        uint32_t type;
        void *content;
    };
    // The first three cases have usable octets and fail on the type alone; the last two have a
    // known type and fail on the null content.
    const Case refused[] = {
        {"type 269 (PKCS#9)", CID_PKCS9, &data},
        {"type 0 without identifier", 0, &data},
        {"type past the table", 5000, &data},
        {"data without content", CID_PKCS7_SIMPLEDATA, nullptr},
        {"signedData without content", CID_PKCS7_SIGNEDDATA, nullptr},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        // The record lives on the stack and borrows data, so it must not go to a release function.
        SEC_ContentInfo_S rec{c.type, c.content, nullptr, 0, 0, nullptr};
        EXPECT_EQ(nullptr, SEC_contentInfoToWire(&rec));
        uint32_t len = 3;
        EXPECT_EQ(nullptr, SEC_encodePkcs7(&rec, &len));
        EXPECT_EQ(0u, len);
    }
    // The wire record holds a copy: the caller's data stays its own.
    SEC_ContentInfo_S rec{CID_PKCS7_SIMPLEDATA, &data, nullptr, 0, 0, nullptr};
    wire = SEC_contentInfoToWire(&rec);
    ASSERT_NE(nullptr, wire);
    auto *copy = static_cast<AsnOcts *>(wire->content);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(bytes, copy->octs);
    EXPECT_EQ("abcd", toHex(octs(*copy)));
    SEC_asnFree(wire, &SEC_WireContentInfoDesc, 0);
    tavu_sftp_free(wire);
    // Encoding after the wire record is gone shows that its release left the caller's octets
    // alone: ab cd still ends the message.
    EXPECT_EQ("301106092a864886f70d010701a0040402abcd", toHex(encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(&rec))));
}

TEST(Pkcs7, ReleaseWipesDataAndFreesTheSpareBuffersAndDuplicatesEncodeAlike) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("signed.p7.der");
    uint32_t used = 0;
    SEC_ContentInfo_S *info = decode(der, &used);
    ASSERT_NE(nullptr, info);
    // Spare buffers belong to the record; the release frees them (the
    // leak checker sees it otherwise).
    info->spare1 = block(8);
    info->spare1Len = 8;
    // A block with a recorded length of zero must be freed as well, so the release has to go by
    // the pointer and not by the length.
    info->spare2 = block(1);
    info->spare2Len = 0;
    ASSERT_NE(nullptr, info->spare1);
    ASSERT_NE(nullptr, info->spare2);

    auto *sd = static_cast<const SEC_SignedData_S *>(info->content);
    SEC_SignedData_S *dup = SEC_dupSignedData(sd);
    ASSERT_NE(nullptr, dup);
    EXPECT_NE(sd->signerInfos, dup->signerInfos);
    // second takes over dup. It is on the stack, so it is emptied with SEC_releaseContentInfo,
    // which leaves the record itself in place, unlike SEC_freeContentInfo.
    SEC_ContentInfo_S second{CID_PKCS7_SIGNEDDATA, dup, nullptr, 0, 0, nullptr};
    EXPECT_EQ(toHex(der), toHex(encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(&second))));
    SEC_releaseContentInfo(&second);
    EXPECT_EQ(nullptr, second.content);
    // The original goes after the duplicate has been released, so a list shared between the two
    // would be freed twice here.
    SEC_freeContentInfo(info);
    SEC_freeContentInfo(nullptr);
    EXPECT_EQ(nullptr, SEC_dupSignedData(nullptr));

    // A record of an unknown type keeps its content; the spares still go.
    auto *odd = reinterpret_cast<SEC_ContentInfo_S *>(block(sizeof(SEC_ContentInfo_S)));
    ASSERT_NE(nullptr, odd);
    uint8_t mine = 7;
    *odd = SEC_ContentInfo_S{CID_PKCS9, &mine, block(4), 4, 0, nullptr};
    SEC_freeContentInfo(odd);
    EXPECT_EQ(7, mine);
}

TEST(Pkcs7, EveryTruncationAndDamagedByteIsRefusedOrDecodesToARecordThatEncodes) {
    PKI_REQUIRE_OBJECTS();
    for (const char *file : {"signed.p7.der", "env.p7.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = objDer(file);
        // Lengths run from 0 to one less than the message, so every proper prefix is tried. The
        // outer length then promises more than the input holds.
        for (size_t n = 0; n < der.size(); n++) {
            uint32_t used = 1;
            EXPECT_EQ(nullptr, SEC_decodePkcs7(der.data(), static_cast<uint32_t>(n), &used)) << n;
            EXPECT_EQ(0u, used);
        }
        // The callback returns false for a refused message, and true with the encoding in out for
        // an accepted one. A changed byte may still leave a valid message, so acceptance is fine
        // as long as the record encodes.
        expectDamagedBytesHandled(der, 0x9c57, 400, [](const Bytes &in, Bytes *out) {
            uint32_t used = 0;
            Info info(decode(in, &used));
            if (info.get() == nullptr) return false;
            *out = encoded(SEC_encodePkcs7, static_cast<const SEC_ContentInfo_S *>(info.get()));
            EXPECT_FALSE(out->empty()) << "a decoded message encodes";
            return true;
        });
    }
}

} // namespace
