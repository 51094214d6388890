#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "crypto/pki/pkcs10.h"
#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_attr.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;
using Req = Owned<SEC_CertReq_S>;

SEC_CertReq_S *decode(const Bytes &der, uint32_t *used) {
    return SEC_decodeCertReq(der.data(), static_cast<uint32_t>(der.size()), used);
}

Bytes encode(const SEC_CertReq_S *req) {
    uint32_t len = 0;
    uint8_t *der = SEC_encodeCertReq(req, &len);
    return take(der, len);
}

// The values of one attribute against libcrypto's.
void expectAttributeEq(const SEC_Attribute_S *ours, X509_ATTRIBUTE *ref) {
    EXPECT_EQ(oidOf(X509_ATTRIBUTE_get0_object(ref)), octs(ours->type));
    ASSERT_NE(nullptr, ours->values);
    ASSERT_EQ(static_cast<uint32_t>(X509_ATTRIBUTE_count(ref)), ours->values->count);
    SEC_OidOcts_S oid{ours->type.octetLen, ours->type.octs};
    uint32_t cid = SEC_oidToCid(&oid);
    int i = 0;
    for (void *value : items<void>(ours->values)) {
        ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(ref, i++);
        if (cid == CID_CHALLENGE_PWD_ATTR) {
            // A DirectoryString: the chosen string type and its text.
            static const int kTags[] = {V_ASN1_T61STRING, V_ASN1_PRINTABLESTRING, V_ASN1_UNIVERSALSTRING,
                                        V_ASN1_UTF8STRING, V_ASN1_BMPSTRING};
            const auto *dir = static_cast<const SEC_DirString_S *>(value);
            ASSERT_LT(dir->index, 5u);
            EXPECT_EQ(ASN1_TYPE_get(t), kTags[dir->index]);
            EXPECT_EQ(bytesOf(t->value.asn1_string), octs(dir->value));
        } else {
            ADD_FAILURE() << "no comparison for this attribute";
        }
    }
}

TEST(CertificationRequests, ToolRequestsDecodeToWhatLibcryptoReadsAndEncodeBackByteForByte) {
    PKI_REQUIRE_OBJECTS();
    // leaf.csr.der has an empty attribute set; attrs.csr.der a challenge
    // password and an extension request.
    for (const char *file : {"leaf.csr.der", "attrs.csr.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = objDer(file);
        const unsigned char *p = der.data();
        std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> owner(
            d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())), X509_REQ_free);
        X509_REQ *ref = owner.get();
        ASSERT_NE(nullptr, ref);
        uint32_t used = 0;
        Req req(decode(der, &used), &SEC_CertReqDesc);
        ASSERT_NE(nullptr, req.get());
        EXPECT_EQ(der.size(), used);
        const SEC_CertReqInfo_S *info = req->certificationRequestInfo;
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(X509_REQ_get_version(ref), info->version);
        expectNameEq(info->subject, X509_REQ_get_subject_name(ref));

        ASN1_OBJECT *alg = nullptr;
        const unsigned char *pk = nullptr;
        int pkLen = 0;
        ASSERT_EQ(1, X509_PUBKEY_get0_param(&alg, &pk, &pkLen, nullptr, X509_REQ_get_X509_PUBKEY(ref)));
        EXPECT_EQ(oidOf(alg), octs(info->subjectPKInfo->algorithm->algorithm));
        EXPECT_EQ(Bytes(pk, pk + pkLen), bits(info->subjectPKInfo->subjectPublicKey));

        ASSERT_NE(nullptr, info->attributes) << "the attribute set is mandatory";
        auto attrs = items<SEC_Attribute_S>(info->attributes);
        ASSERT_EQ(static_cast<size_t>(X509_REQ_get_attr_count(ref)), attrs.size());
        for (size_t i = 0; i < attrs.size(); i++) {
            SEC_OidOcts_S oid{attrs[i]->type.octetLen, attrs[i]->type.octs};
            if (SEC_oidToCid(&oid) == CID_EXTENSIONREQUEST) {
                // One value: the requested extensions.
                STACK_OF(X509_EXTENSION) *exts = X509_REQ_get_extensions(ref);
                auto values = items<SEC_List_S>(attrs[i]->values);
                ASSERT_EQ(1u, values.size());
                expectExtensionsEq(values[0], exts);
                sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
            } else {
                expectAttributeEq(attrs[i], X509_REQ_get_attr(ref, static_cast<int>(i)));
            }
        }

        const ASN1_BIT_STRING *sig = nullptr;
        const X509_ALGOR *sigAlg = nullptr;
        X509_REQ_get0_signature(ref, &sig, &sigAlg);
        EXPECT_EQ(algOid(sigAlg), octs(req->signatureAlgorithm->algorithm));
        EXPECT_EQ(bytesOf(sig), bits(req->signature));

        EXPECT_EQ(toHex(der), toHex(encode(req.get())));
    }
}

TEST(CertificationRequests, EncoderRefusesMissingArgumentsAndAMissingAttributeSet) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("leaf.csr.der");
    uint32_t used = 0;
    Req req(decode(der, &used), &SEC_CertReqDesc);
    ASSERT_NE(nullptr, req.get());
    uint32_t len = 5;
    EXPECT_EQ(nullptr, SEC_encodeCertReq(nullptr, &len));
    EXPECT_EQ(nullptr, SEC_encodeCertReq(req.get(), nullptr));

    SEC_List_S *attrs = req->certificationRequestInfo->attributes;
    req->certificationRequestInfo->attributes = nullptr;
    len = 5;
    EXPECT_EQ(nullptr, SEC_encodeCertReq(req.get(), &len));
    EXPECT_EQ(0u, len);
    req->certificationRequestInfo->attributes = attrs;

    // Without its [0] the request does not decode either; with an empty
    // one it does.
    const std::string withoutAttrs = R"(asn1 = SEQUENCE:req
[req]
info = SEQUENCE:info
alg = SEQUENCE:alg
sig = FORMAT:HEX,BITSTRING:5A
[name]
[spki]
alg = SEQUENCE:alg
key = FORMAT:HEX,BITSTRING:5A
[alg]
oid = OID:rsaEncryption
null = NULL
[empty]
[info]
version = INTEGER:0
subject = SEQUENCE:name
spki = SEQUENCE:spki
)";
    Bytes noAttrs = generated(withoutAttrs);
    ASSERT_FALSE(noAttrs.empty());
    EXPECT_EQ(nullptr, decode(noAttrs, &used));
    Bytes info = generated(withoutAttrs + "attrs = IMPLICIT:0,SET:empty\n");
    ASSERT_FALSE(info.empty());
    Req ok(decode(info, &used), &SEC_CertReqDesc);
    ASSERT_NE(nullptr, ok.get());
    EXPECT_EQ(0u, ok->certificationRequestInfo->attributes->count);
    EXPECT_EQ(0u, ok->certificationRequestInfo->subject->rdnSequence.count);
    EXPECT_EQ(toHex(info), toHex(encode(ok.get())));
}

} // namespace
