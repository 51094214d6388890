// The PKCS#10 certification request.
#include "crypto/pki/pkcs10.h"

#include "crypto/pki/pki_asn.h"
#include "crypto/pki/x509_attr.h"
#include "tavu_sftposal.h"

namespace {

using namespace pki_asn;

// Describes the certification request as two member tables and hands them to the generic DER
// encoder and decoder. The outer record reaches the inner one through a pointer entry, and the
// inner descriptor is exported as well, so the part that gets signed can be encoded alone. The
// signature is carried as a bit string and is neither computed nor checked here.
const char kSrc[] = "pkcs10";

// Entries stand in encoding order. The attributes entry has no ASN_OPTIONAL, so an empty list is
// still written, as A0 00.
const AsnMemberDesc kCertReqInfoMembers[] = {
    PKI_INLINE(SEC_CertReqInfo_S, version, AsnIntDesc),
    PKI_PTR(SEC_CertReqInfo_S, subject, SEC_NameDesc),
    PKI_PTR(SEC_CertReqInfo_S, subjectPKInfo, SEC_PubKeyInfoDesc),
    PKI_TAGGED(SEC_CertReqInfo_S, attributes, SEC_AttributesDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER),
};

const AsnMemberDesc kCertReqMembers[] = {
    PKI_PTR(SEC_CertReq_S, certificationRequestInfo, SEC_CertReqInfoDesc),
    PKI_PTR(SEC_CertReq_S, signatureAlgorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_CertReq_S, signature, AsnBitsDesc),
};

} // namespace

constinit const AsnTypeDesc SEC_CertReqInfoDesc = sequence(kCertReqInfoMembers, sizeof(SEC_CertReqInfo_S));
constinit const AsnTypeDesc SEC_CertReqDesc = sequence(kCertReqMembers, sizeof(SEC_CertReq_S));

uint8_t *SEC_encodeCertReq(const SEC_CertReq_S *req, uint32_t *length) {
    if (req == nullptr || length == nullptr) {
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_INVALID_ARG);
        return nullptr;
    }
    uint8_t *der = SEC_asnEncode(const_cast<SEC_CertReq_S *>(req), length, &SEC_CertReqDesc, 0);
    // A zero length counts as a failure even when a buffer came back, so the caller sees null
    // together with length 0.
    if (der == nullptr || *length == 0) {
        tavu_sftp_free(der);
        *length = 0;
        SEC_logErrorCode(kSrc, __LINE__, ASN_ENCODE_FAIL);
        return nullptr;
    }
    return der;
}

SEC_CertReq_S *SEC_decodeCertReq(const uint8_t *der, uint32_t length, uint32_t *used) {
    return static_cast<SEC_CertReq_S *>(SEC_asnDecode(der, length, used, &SEC_CertReqDesc, 0));
}
