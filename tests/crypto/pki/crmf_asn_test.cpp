// The certificate-request-message types behind the registration controls of
// the name-attribute table: a request built and encoded by libcrypto, read
// field by field, and archive options made by openssl's ASN.1 generator.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/crmf.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "crypto/pki/crmf_asn.h"
#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pki_test_objects.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;

// The cast is unchecked, so T must be the record type that desc describes. On success the caller
// owns the record and must release it with the same descriptor, which is why the callers wrap it
// in Owned. The count in used lets them verify that the whole input was consumed.
template <class T> T *decodeAs(const Bytes &der, const AsnTypeDesc *desc, uint32_t *used) {
    return static_cast<T *>(SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), used, desc, 0));
}

// Takes the record as an untyped pointer, so the descriptor alone decides how it is read and must
// be the one the record was decoded with.
Bytes encodeAs(void *record, const AsnTypeDesc *desc) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(record, &len, desc, 0);
    return take(der, len);
}

// The first element inside a DER SEQUENCE.
Bytes firstElement(const Bytes &der) {
    // Drops the outer header, leaving the elements of the sequence one after another; the first
    // starts at inner[0] with its tag, followed by its length at inner[1].
    Bytes inner = contentOf(der);
    size_t len = inner[1], hdr = 2;
    // A set high bit means the long form, where the low seven bits count the length bytes that
    // follow. For 82 01 2C, n is 2, len becomes 300 and the header grows from 2 to 4 bytes.
    if (len & 0x80) {
        size_t n = len & 0x7F;
        len = 0;
        for (size_t i = 0; i < n; i++) len = len << 8 | inner[2 + i];
        hdr += n;
    }
    // The element is returned with its own header, since the decoder expects a complete encoding.
    return Bytes(inner.begin(), inner.begin() + static_cast<long>(hdr + len));
}

// Starting from a null pointer makes libcrypto allocate the output buffer, which has to go back
// through OPENSSL_free once its bytes are copied. A negative length, meaning failure, gives an
// empty result.
Bytes i2dMsg(OSSL_CRMF_MSG *msg) {
    unsigned char *out = nullptr;
    int len = i2d_OSSL_CRMF_MSG(msg, &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    OPENSSL_free(out);
    return b;
}

// Finds a control by comparing the object identifier's content bytes and returns the first match,
// or null if there is none. The result points into the request, so it is valid only while the
// request lives.
const SEC_Atv_S *control(const SEC_CertRequest_S *req, uint32_t cid) {
    for (auto *atv : items<SEC_Atv_S>(req->controls))
        if (octs(atv->type) == oidOf(cid)) return atv;
    return nullptr;
}

// Fills a request through libcrypto, decodes it with our descriptors, compares the fields with the
// libcrypto objects they came from and finally encodes the record again. Those source objects
// therefore have to stay alive until the comparisons are done.
TEST(CrmfTypes, RequestMadeByLibcryptoDecodesFieldByFieldAndEncodesBack) {
    PKI_REQUIRE_OBJECTS();
    BIO *in = BIO_new_file((objDir() + "/leaf.key").c_str(), "r");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    // Released before the assertion, because a failed ASSERT returns from the test at once.
    BIO_free(in);
    ASSERT_NE(nullptr, pkey.get());

    std::unique_ptr<OSSL_CRMF_MSG, decltype(&OSSL_CRMF_MSG_free)> msg(OSSL_CRMF_MSG_new(), OSSL_CRMF_MSG_free);
    X509_NAME *subject = X509_NAME_new(), *issuer = X509_NAME_new();
    // The two -1 arguments take the length from the string and append at the end; the final 0
    // starts a new RDN. Each name here thus has two RDNs of one attribute, in the order added.
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("req subject"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Org"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(issuer, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("FI"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Issuer"), -1, -1, 0);
    ASN1_INTEGER *serial = ASN1_INTEGER_new(), *oldSerial = ASN1_INTEGER_new();
    // The top bit of 0x8001 is set, so DER needs a leading zero byte to keep the number positive:
    // the content is 00 80 01. This catches a decoder or encoder that drops it.
    ASN1_INTEGER_set(serial, 0x8001);
    ASN1_INTEGER_set(oldSerial, 42);
    ASSERT_EQ(1, OSSL_CRMF_MSG_set_certReqId(msg.get(), 7));
    // The template takes copies of the names and the serial, so the originals stay ours to compare
    // with and to free at the end.
    ASSERT_EQ(1, OSSL_CRMF_CERTTEMPLATE_fill(OSSL_CRMF_MSG_get0_tmpl(msg.get()), pkey.get(), subject, issuer, serial));
    // The two ends use different time types on purpose. UTCTime has a two-digit year and reaches
    // 2049, so the end in 2051 needs GeneralizedTime, and both alternatives of the time choice get
    // decoded.
    ASN1_TIME *from = ASN1_UTCTIME_new();
    ASN1_TIME_set_string(from, "260101000000Z");
    ASN1_GENERALIZEDTIME *to = ASN1_GENERALIZEDTIME_new();
    ASN1_GENERALIZEDTIME_set_string(to, "20510101000000Z");
    // A set0 call takes ownership, so from and to are not freed below; they stay readable because
    // the message that holds them outlives the checks.
    ASSERT_EQ(1, OSSL_CRMF_MSG_set0_validity(msg.get(), from, to));
    X509_EXTENSION *bc = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    ASSERT_NE(nullptr, bc);
    ASSERT_EQ(1, OSSL_CRMF_MSG_push0_extension(msg.get(), bc));
    ASN1_UTF8STRING *token = ASN1_UTF8STRING_new(), *auth = ASN1_UTF8STRING_new();
    ASN1_STRING_set(token, "token", -1);
    ASN1_STRING_set(auth, "authenticator", -1);
    // The set1 calls for the controls copy their argument, so token, auth, certId, pi and encKey
    // are still freed by this test.
    ASSERT_EQ(1, OSSL_CRMF_MSG_set1_regCtrl_regToken(msg.get(), token));
    ASSERT_EQ(1, OSSL_CRMF_MSG_set1_regCtrl_authenticator(msg.get(), auth));
    OSSL_CRMF_CERTID *certId = OSSL_CRMF_CERTID_gen(issuer, oldSerial);
    ASSERT_NE(nullptr, certId);
    ASSERT_EQ(1, OSSL_CRMF_MSG_set1_regCtrl_oldCertID(msg.get(), certId));
    OSSL_CRMF_PKIPUBLICATIONINFO *pi = OSSL_CRMF_PKIPUBLICATIONINFO_new();
    OSSL_CRMF_SINGLEPUBINFO *spi = OSSL_CRMF_SINGLEPUBINFO_new();
    GENERAL_NAME *uri = GENERAL_NAME_new();
    ASN1_IA5STRING *uriText = ASN1_IA5STRING_new();
    ASN1_STRING_set(uriText, "https://publish.example/", -1);
    // Ownership passes up a chain: uriText into uri, uri into spi, and spi into pi. Freeing pi at
    // the end therefore releases all four, and freeing any of the others separately would be a
    // double free.
    GENERAL_NAME_set0_value(uri, GEN_URI, uriText);
    ASSERT_EQ(1, OSSL_CRMF_MSG_set0_SinglePubInfo(spi, OSSL_CRMF_PUB_METHOD_WEB, uri));
    ASSERT_EQ(1, OSSL_CRMF_MSG_PKIPublicationInfo_push0_SinglePubInfo(pi, spi));
    ASSERT_EQ(1, OSSL_CRMF_MSG_set_PKIPublicationInfo_action(pi, OSSL_CRMF_PUB_ACTION_PLEASEPUBLISH));
    ASSERT_EQ(1, OSSL_CRMF_MSG_set1_regCtrl_pkiPublicationInfo(msg.get(), pi));
    // Has to start as null, since X509_PUBKEY_set replaces what the pointer holds. It is made from
    // the same key pair as the template's public key, so one set of expected bytes serves both
    // comparisons.
    X509_PUBKEY *encKey = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&encKey, pkey.get()));
    ASSERT_EQ(1, OSSL_CRMF_MSG_set1_regCtrl_protocolEncrKey(msg.get(), encKey));

    // CertReqMsg ::= SEQUENCE { certReq CertRequest, ... }
    const Bytes der = firstElement(i2dMsg(msg.get()));
    uint32_t used = 0;
    Owned<SEC_CertRequest_S> req(decodeAs<SEC_CertRequest_S>(der, &SEC_CertRequestDesc, &used), &SEC_CertRequestDesc);
    ASSERT_NE(nullptr, req.get());
    // The decoder must stop exactly at the end of the request, with no bytes left over.
    EXPECT_EQ(der.size(), used);
    EXPECT_EQ(7, req->certReqId);
    const SEC_CertTemplate_S *tmpl = req->certTemplate;
    ASSERT_NE(nullptr, tmpl);
    // Optional fields that the request leaves out decode to null pointers, as here and for
    // signingAlg below.
    EXPECT_EQ(nullptr, tmpl->version);
    ASSERT_NE(nullptr, tmpl->serialNumber);
    EXPECT_EQ(integerContent(serial), number(*tmpl->serialNumber));
    EXPECT_EQ(nullptr, tmpl->signingAlg);
    expectNameEq(tmpl->subject, subject);
    expectNameEq(tmpl->issuer, issuer);
    ASSERT_NE(nullptr, tmpl->validity);
    expectTimeEq(tmpl->validity->notBefore, from);
    expectTimeEq(tmpl->validity->notAfter, to);
    ASSERT_NE(nullptr, tmpl->publicKey);
    const unsigned char *pk = nullptr;
    int pkLen = 0;
    // pk points into encKey and is not a copy, so encKey cannot be freed before the last
    // comparison that uses pk.
    ASSERT_EQ(1, X509_PUBKEY_get0_param(nullptr, &pk, &pkLen, nullptr, encKey));
    EXPECT_EQ(Bytes(pk, pk + pkLen), bits(tmpl->publicKey->subjectPublicKey));
    // This field is stored in the template itself rather than behind a pointer, so its absence
    // shows as a bit length of zero.
    EXPECT_EQ(0u, tmpl->issuerUID.bitLen);
    expectExtensionsEq(tmpl->extensions, OSSL_CRMF_CERTTEMPLATE_get0_extensions(OSSL_CRMF_MSG_get0_tmpl(msg.get())));

    ASSERT_NE(nullptr, req->controls);
    // One for each regCtrl call above: registration token, authenticator, old certificate ID,
    // publication information and protocol encryption key.
    EXPECT_EQ(5u, req->controls->count);
    const SEC_Atv_S *c = control(req.get(), CID_REGCTRL_REGTOKEN);
    ASSERT_NE(nullptr, c);
    // The value is an untyped pointer whose record type follows from the control's identifier.
    // Looking the control up by that identifier first is what makes the cast correct, here and for
    // the controls below.
    EXPECT_EQ("token", text(*static_cast<const AsnOcts *>(c->value)));
    c = control(req.get(), CID_REGCTRL_AUTHENTICATOR);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ("authenticator", text(*static_cast<const AsnOcts *>(c->value)));
    c = control(req.get(), CID_REGCTRL_OLDCERTID);
    ASSERT_NE(nullptr, c);
    const auto *id = static_cast<const SEC_CertId_S *>(c->value);
    // The index says which alternative of the general name was decoded, so it is asserted before
    // directoryName is read.
    ASSERT_EQ(SEC_GN_DIRNAME, id->issuer->index);
    expectNameEq(id->issuer->directoryName, OSSL_CRMF_CERTID_get0_issuer(certId));
    EXPECT_EQ(integerContent(OSSL_CRMF_CERTID_get0_serialNumber(certId)), number(id->serialNumber));
    c = control(req.get(), CID_REGCTRL_PKIPUBLICATIONINFO);
    ASSERT_NE(nullptr, c);
    const auto *pub = static_cast<const SEC_PkiPubInfo_S *>(c->value);
    EXPECT_EQ(OSSL_CRMF_PUB_ACTION_PLEASEPUBLISH, pub->action);
    auto infos = items<SEC_SinglePubInfo_S>(pub->pubInfos);
    ASSERT_EQ(1u, infos.size());
    EXPECT_EQ(OSSL_CRMF_PUB_METHOD_WEB, infos[0]->pubMethod);
    ASSERT_NE(nullptr, infos[0]->pubLocation);
    EXPECT_EQ(SEC_GN_URI, infos[0]->pubLocation->index);
    EXPECT_EQ("https://publish.example/", text(infos[0]->pubLocation->octs));
    c = control(req.get(), CID_REGCTRL_PROTOCOLENCRKEY);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(Bytes(pk, pk + pkLen), bits(static_cast<const SEC_PubKeyInfo_S *>(c->value)->subjectPublicKey));

    // DER allows a single encoding of a given value, so the record must encode back to the very
    // bytes it came from. This also covers fields that have no check of their own above.
    EXPECT_EQ(toHex(der), toHex(encodeAs(req.get(), &SEC_CertRequestDesc)));

    X509_PUBKEY_free(encKey);
    OSSL_CRMF_PKIPUBLICATIONINFO_free(pi);
    OSSL_CRMF_CERTID_free(certId);
    ASN1_UTF8STRING_free(token);
    ASN1_UTF8STRING_free(auth);
    ASN1_INTEGER_free(serial);
    ASN1_INTEGER_free(oldSerial);
    X509_NAME_free(subject);
    X509_NAME_free(issuer);
}

// A name whose attributes are registration controls: archive options of
// every alternative, with an encrypted value and an enveloped key.
const char kControlsName[] = R"(asn1 = SEQUENCE:name
[name]
r1 = SET:r1
r2 = SET:r2
r3 = SET:r3
r4 = SET:r4
r5 = SET:r5
[r1]
a = SEQUENCE:archiveValue
[r2]
a = SEQUENCE:archiveKeyGen
[r3]
a = SEQUENCE:archiveRemGen
[r4]
a = SEQUENCE:archiveEnveloped
[r5]
a = SEQUENCE:pairs
[archiveValue]
type = OID:1.3.6.1.5.5.7.5.1.4
value = EXPLICIT:0,SEQUENCE:encValue
[encValue]
intended = IMPLICIT:0,SEQUENCE:rsaAlg
symm = IMPLICIT:1,SEQUENCE:aesAlg
symmKey = IMPLICIT:2,FORMAT:HEX,BITSTRING:A1A2A3A4
hint = IMPLICIT:4,FORMAT:HEX,OCTETSTRING:0102
value = FORMAT:HEX,BITSTRING:C0FFEE
[rsaAlg]
oid = OID:rsaEncryption
null = NULL
[aesAlg]
oid = OID:aes-128-cbc
iv = FORMAT:HEX,OCTETSTRING:000102030405060708090A0B0C0D0E0F
[archiveKeyGen]
type = OID:1.3.6.1.5.5.7.5.1.4
value = IMPLICIT:1,FORMAT:HEX,OCTETSTRING:BEEF
[archiveRemGen]
type = OID:1.3.6.1.5.5.7.5.1.4
value = IMPLICIT:2,BOOLEAN:TRUE
[archiveEnveloped]
type = OID:1.3.6.1.5.5.7.5.1.4
value = EXPLICIT:0,IMPLICIT:0,SEQUENCE:env
[env]
version = INTEGER:0
recipients = SET:recipients
content = SEQUENCE:encContent
[recipients]
r = SEQUENCE:recipient
[recipient]
version = INTEGER:0
ias = SEQUENCE:ias
alg = SEQUENCE:rsaAlg
key = FORMAT:HEX,OCTETSTRING:55AA
[ias]
issuer = SEQUENCE:issuer
serial = INTEGER:0x80
[issuer]
rdn = SET:cnRdn
[cnRdn]
cn = SEQUENCE:cn
[cn]
type = OID:commonName
value = UTF8:Recipient CA
[encContent]
type = OID:pkcs7-data
alg = SEQUENCE:aesAlg
data = IMPLICIT:0,FORMAT:HEX,OCTETSTRING:DDEEFF
[pairs]
type = OID:1.3.6.1.5.5.7.5.2.1
value = UTF8:key?value%
)";

// Decodes a name of five RDNs with one attribute each. The first four carry archive options and
// the last a UTF-8 string, so the decoder has to pick the value's type from the attribute's
// identifier, even inside an ordinary name.
TEST(CrmfTypes, ArchiveOptionsOfEveryAlternativeDecodeInsideANameAndEncodeBack) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = generated(kControlsName);
    ASSERT_FALSE(der.empty());
    // libcrypto's name reader takes no context-tagged values: the fields
    // are checked against the generator's input.
    uint32_t used = 0;
    Owned<SEC_Name_S> name(decodeAs<SEC_Name_S>(der, &SEC_NameDesc, &used), &SEC_NameDesc);
    ASSERT_NE(nullptr, name.get());
    EXPECT_EQ(der.size(), used);
    auto rdns = items<SEC_List_S>(&name->rdnSequence);
    ASSERT_EQ(5u, rdns.size());
    std::vector<const SEC_Atv_S *> atvs;
    for (size_t i = 0; i < rdns.size(); i++) {
        auto in = items<SEC_Atv_S>(rdns[i]);
        ASSERT_EQ(1u, in.size());
        // Indexes 0 to 3 are the archive options of r1 to r4, and index 4 is the pairs string of
        // r5.
        EXPECT_EQ(oidOf(i < 4 ? CID_REGCTRL_PKIARCHIVEOPTIONS : CID_REGINFO_UTF8PAIRS), octs(in[0]->type));
        atvs.push_back(in[0]);
    }

    const auto *byValue = static_cast<const SEC_ArchiveOptions_S *>(atvs[0]->value);
    // Two choices are nested here: the outer index selects the encrypted key among the archive
    // options, the inner one selects its form. Both are asserted before the record behind them is
    // followed.
    ASSERT_EQ(SEC_ARCHIVE_ENCKEY, byValue->index);
    ASSERT_EQ(SEC_ENCKEY_VALUE, byValue->encryptedPrivKey->index);
    const SEC_EncryptedValue_S *ev = byValue->encryptedPrivKey->encryptedValue;
    EXPECT_EQ(oidOf(CID_RSA), octs(ev->intendedAlg->algorithm));
    EXPECT_EQ(oidOf(CID_AES128_CBC), octs(ev->symmAlg->algorithm));
    EXPECT_EQ("a1a2a3a4", toHex(bits(ev->encSymmKey)));
    // The input has tags 0, 1, 2 and 4 but no tag 3, so this optional field must be null and the
    // hint after it must still land in its own place.
    EXPECT_EQ(nullptr, ev->keyAlg);
    EXPECT_EQ("0102", toHex(octs(ev->valueHint)));
    EXPECT_EQ("c0ffee", toHex(bits(ev->encValue)));

    const auto *keyGen = static_cast<const SEC_ArchiveOptions_S *>(atvs[1]->value);
    ASSERT_EQ(SEC_ARCHIVE_KEYGEN, keyGen->index);
    EXPECT_EQ("beef", toHex(octs(keyGen->keyGenParameters)));
    const auto *remGen = static_cast<const SEC_ArchiveOptions_S *>(atvs[2]->value);
    ASSERT_EQ(SEC_ARCHIVE_REMGEN, remGen->index);
    // Tested for nonzero rather than for 1, because DER encodes TRUE as the byte FF.
    EXPECT_NE(0, remGen->archiveRemGenPrivKey);

    const auto *enveloped = static_cast<const SEC_ArchiveOptions_S *>(atvs[3]->value);
    ASSERT_EQ(SEC_ARCHIVE_ENCKEY, enveloped->index);
    // Same outer alternative as the first attribute, but the input puts an implicit tag 0 inside
    // the explicit one. That inner tag is what separates the enveloped form from the plain
    // sequence of an encrypted value.
    ASSERT_EQ(SEC_ENCKEY_ENVELOPED, enveloped->encryptedPrivKey->index);
    const SEC_EnvelopedData_S *env = enveloped->encryptedPrivKey->envelopedData;
    auto recipients = items<SEC_RecipientInfo_S>(env->recipientInfos);
    ASSERT_EQ(1u, recipients.size());
    // The serial 0x80 gains a leading zero byte, since 80 alone would encode a negative number.
    EXPECT_EQ("0080", toHex(number(recipients[0]->issuerAndSerialNumber->serialNumber)));
    EXPECT_EQ("55aa", toHex(octs(recipients[0]->encryptedKey)));
    EXPECT_EQ("ddeeff", toHex(octs(env->encryptedContentInfo->encryptedContent)));

    EXPECT_EQ("key?value%", text(*static_cast<const AsnOcts *>(atvs[4]->value)));

    EXPECT_EQ(toHex(der), toHex(encodeAs(name.get(), &SEC_NameDesc)));
}

// A name whose one attribute is a request whose template's subject is such
// a name again, levels deep.
std::string nestedNameConf(int levels) {
    // Builds the generator's input as a chain of sections, one set per level, numbered so that
    // each level can refer to the next. With three levels, name0 leads to name1 and name2, and the
    // chain ends there.
    std::string conf = "asn1 = SEQUENCE:name0\n";
    for (int i = 0; i < levels; i++) {
        const std::string n = std::to_string(i), next = std::to_string(i + 1);
        conf += "[name" + n + "]\nrdn = SET:rdn" + n + "\n[rdn" + n + "]\natv = SEQUENCE:atv" + n + "\n[atv" + n +
                "]\ntype = OID:1.3.6.1.5.5.7.5.2.2\nvalue = SEQUENCE:req" + n + "\n[req" + n +
                "]\nid = INTEGER:" + n + "\ntmpl = SEQUENCE:tmpl" + n + "\n[tmpl" + n + "]\n";
        // The last level has no further name to refer to, so its template holds a version instead.
        // The subject is tagged explicitly, which keeps the name's own SEQUENCE header inside the
        // tag.
        conf += i + 1 < levels ? "subject = EXPLICIT:5,SEQUENCE:name" + next + "\n" : "version = IMPLICIT:0,INTEGER:2\n";
    }
    return conf;
}

// The same nesting written directly: each element's identifier, a length
// and its contents.
Bytes tlv(uint8_t tag, const Bytes &content) {
    // DER wants the shortest length form, so the size picks the branch: 127 is written 7F, 200 is
    // 81 C8, 300 is 82 01 2C and 70000 is 83 01 11 70. The last branch has three length bytes and
    // so holds contents below 16 MiB.
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else if (n < 0x10000) {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes nestedName(int levels) {
    Bytes tmpl = tlv(0x30, tlv(0x80, {0x02})); // the innermost template: version [0] 2
    // Works from the innermost level outwards, because a header can be written only once the
    // length of its contents is known.
    for (int i = levels - 1; i >= 0; i--) {
        Bytes req = tlv(0x02, {static_cast<uint8_t>(i)});
        req.insert(req.end(), tmpl.begin(), tmpl.end());
        Bytes atv = tlv(0x06, oidOf(CID_REGINFO_CERTREQ));
        Bytes reqDer = tlv(0x30, req);
        atv.insert(atv.end(), reqDer.begin(), reqDer.end());
        // The usual nesting of a name: a SEQUENCE of RDNs, each a SET of attributes, each a
        // SEQUENCE of type and value.
        Bytes name = tlv(0x30, tlv(0x31, tlv(0x30, atv)));
        // The outermost name is returned bare; at deeper levels it is wrapped as the subject of
        // the next template out, where A5 is the constructed context tag 5.
        if (i == 0) return name;
        tmpl = tlv(0x30, tlv(0xA5, name));
    }
    return {};
}

TEST(CrmfTypes, RequestsNestedInNamesDecodeUntilTheNestingLimit) {
    PKI_REQUIRE_OBJECTS();
    const Bytes shallow = generated(nestedNameConf(3));
    ASSERT_FALSE(shallow.empty());
    // Two independent builders must agree byte for byte at three levels. This is what vouches for
    // nestedName, which then produces the deep input on its own.
    ASSERT_EQ(toHex(shallow), toHex(nestedName(3)));
    uint32_t used = 0;
    {
        // The inner scope releases the shallow record before the deep input is tried.
        Owned<SEC_Name_S> name(decodeAs<SEC_Name_S>(shallow, &SEC_NameDesc, &used), &SEC_NameDesc);
        ASSERT_NE(nullptr, name.get());
        EXPECT_EQ(toHex(shallow), toHex(encodeAs(name.get(), &SEC_NameDesc)));
    }
    // Far past the runtime's nesting limit (and the generator's): refused,
    // nothing left behind.
    const Bytes deep = nestedName(200);
    // A nonzero start value shows that the failing decode really writes 0 to used, rather than
    // leaving it untouched.
    used = 5;
    EXPECT_EQ(nullptr, decodeAs<SEC_Name_S>(deep, &SEC_NameDesc, &used));
    EXPECT_EQ(0u, used);
}

} // namespace
