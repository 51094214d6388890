// The X.509 certificate.
#include "crypto/pki/x509_cert.h"

#include "crypto/pki/pki_asn.h"

namespace {

using namespace pki_asn;

// Needs static storage, because the version row of kTbsCertMembers keeps its address as the
// default value.
const AsnInt kVersion1 = 0;

const AsnMemberDesc kValidityMembers[] = {
    PKI_PTR(SEC_Validity_S, notBefore, SEC_TimeDesc),
    PKI_PTR(SEC_Validity_S, notAfter, SEC_TimeDesc),
};

// Rows stand in the order the fields take on the wire, so reordering them changes the encoding.
// The version row is written out by hand because it also carries a default, &kVersion1, as its
// last value.
const AsnMemberDesc kTbsCertMembers[] = {
    AsnMemberDesc{&AsnIntDesc, 0, ASN_TAG_EXPLICIT, ASN_POINTER | ASN_DEFAULT,
                  static_cast<uint32_t>(offsetof(SEC_TbsCert_S, version)), 0, &kVersion1},
    PKI_INLINE(SEC_TbsCert_S, serialNumber, AsnBigIntRawDesc),
    PKI_PTR(SEC_TbsCert_S, signature, AsnAlgIdDesc),
    PKI_PTR(SEC_TbsCert_S, issuer, SEC_NameDesc),
    PKI_PTR(SEC_TbsCert_S, validity, SEC_ValidityDesc),
    PKI_PTR(SEC_TbsCert_S, subject, SEC_NameDesc),
    PKI_PTR(SEC_TbsCert_S, subjectPublicKeyInfo, SEC_PubKeyInfoDesc),
    PKI_TAGGED(SEC_TbsCert_S, issuerUniqueID, AsnBitsDesc, ASN_TAG_IMPLICIT, 1, ASN_OPTIONAL | ASN_ZERO_ABSENT),
    PKI_TAGGED(SEC_TbsCert_S, subjectUniqueID, AsnBitsDesc, ASN_TAG_IMPLICIT, 2, ASN_OPTIONAL | ASN_ZERO_ABSENT),
    PKI_TAGGED(SEC_TbsCert_S, extensions, SEC_ExtensionsDesc, ASN_TAG_EXPLICIT, 3, ASN_POINTER | ASN_OPTIONAL),
};

const AsnMemberDesc kCertMembers[] = {
    PKI_PTR(SEC_Cert_S, tbsCertificate, SEC_TbsCertDesc),
    PKI_PTR(SEC_Cert_S, signatureAlgorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_Cert_S, signature, AsnBitsDesc),
};

} // namespace

// constinit makes the compiler refuse any run-time initialisation, so tables in other files can
// point here whatever the start-up order.
constinit const AsnTypeDesc SEC_ValidityDesc = sequence(kValidityMembers, sizeof(SEC_Validity_S));
constinit const AsnTypeDesc SEC_TbsCertDesc = sequence(kTbsCertMembers, sizeof(SEC_TbsCert_S));
constinit const AsnTypeDesc SEC_CertDesc = sequence(kCertMembers, sizeof(SEC_Cert_S));

// The engine takes a non-const record, hence the cast.
uint8_t *SEC_encodeCert(const SEC_Cert_S *cert, uint32_t *length) {
    return SEC_asnEncode(const_cast<SEC_Cert_S *>(cert), length, &SEC_CertDesc, 0);
}

SEC_Cert_S *SEC_decodeCert(const uint8_t *der, uint32_t length, uint32_t *used) {
    auto *cert = static_cast<SEC_Cert_S *>(SEC_asnDecode(der, length, used, &SEC_CertDesc, 0));
    // count has no row in kCertMembers, so the decoder does not fill it; it is set by hand, and
    // only on success.
    if (cert != nullptr) cert->count = 1;
    return cert;
}
