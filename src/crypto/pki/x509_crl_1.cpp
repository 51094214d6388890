// The certificate revocation list.
#include "crypto/pki/x509_crl_1.h"

#include "crypto/pki/pki_asn.h"

namespace {

using namespace pki_asn;

const char kSrc[] = "x509_crl-1";

// The entry extensions have no context tag, unlike crlExtensions below; their SEQUENCE tag follows
// the date directly.
const AsnMemberDesc kRevokedMembers[] = {
    PKI_INLINE(SEC_RevokedCert_S, userCertificate, AsnBigIntRawDesc),
    PKI_PTR(SEC_RevokedCert_S, revocationDate, SEC_TimeDesc),
    PKI_PTR_OPT(SEC_RevokedCert_S, crlEntryExtensions, SEC_ExtensionsDesc),
};
// Points to a descriptor defined further down; the extern declaration in the header makes that
// possible.
const AsnMemberDesc kRevokedElem[] = {element(SEC_RevokedCertDesc)};
constinit const AsnTypeDesc kRevokedListDesc = sequenceOf(kRevokedElem);

// Unlike the certificate's version, this one is a plain optional INTEGER without a default.
// nextUpdate has the same type as thisUpdate, so position tells them apart: with a single time in
// the list, it is thisUpdate.
const AsnMemberDesc kTbsCrlMembers[] = {
    PKI_PTR_OPT(SEC_TbsCrl_S, version, AsnIntDesc),
    PKI_PTR(SEC_TbsCrl_S, signature, AsnAlgIdDesc),
    PKI_PTR(SEC_TbsCrl_S, issuer, SEC_NameDesc),
    PKI_PTR(SEC_TbsCrl_S, thisUpdate, SEC_TimeDesc),
    PKI_PTR_OPT(SEC_TbsCrl_S, nextUpdate, SEC_TimeDesc),
    PKI_PTR_OPT(SEC_TbsCrl_S, revokedCertificates, kRevokedListDesc),
    PKI_TAGGED(SEC_TbsCrl_S, crlExtensions, SEC_ExtensionsDesc, ASN_TAG_EXPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
};

const AsnMemberDesc kCrlMembers[] = {
    PKI_PTR(SEC_Crl_S, tbsCertList, SEC_TbsCrlDesc),
    PKI_PTR(SEC_Crl_S, signatureAlgorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_Crl_S, signature, AsnBitsDesc),
};

// Tests the pointer to the identifier's octets, not their length.
bool hasOid(const AsnAlgId *alg) { return alg != nullptr && alg->algorithm.octs != nullptr; }

} // namespace

constinit const AsnTypeDesc SEC_RevokedCertDesc = sequence(kRevokedMembers, sizeof(SEC_RevokedCert_S));
constinit const AsnTypeDesc SEC_TbsCrlDesc = sequence(kTbsCrlMembers, sizeof(SEC_TbsCrl_S));
constinit const AsnTypeDesc SEC_CrlDesc = sequence(kCrlMembers, sizeof(SEC_Crl_S));

uint8_t *SEC_encodeCrl(const SEC_Crl_S *crl, uint32_t *length) {
    // tbsCertList is tested here because the next checks read through it. The two algorithm
    // identifiers, outer and inner, must both be present but are not compared.
    if (crl == nullptr || crl->tbsCertList == nullptr || length == nullptr || !hasOid(crl->signatureAlgorithm) ||
        crl->signature.bits == nullptr)
        return nullptr;
    const SEC_TbsCrl_S *tbs = crl->tbsCertList;
    // Up to here a refusal leaves *length as the caller had it; it is zeroed only once all checks
    // have passed.
    if (tbs->issuer == nullptr || tbs->thisUpdate == nullptr || !hasOid(tbs->signature)) return nullptr;
    *length = 0;
    uint8_t *der = SEC_asnEncode(const_cast<SEC_Crl_S *>(crl), length, &SEC_CrlDesc, 0);
    if (der == nullptr) SEC_logErrorCode(kSrc, __LINE__, ASN_ENCODE_FAIL);
    return der;
}

SEC_Crl_S *SEC_decodeCrl(const uint8_t *der, uint32_t length, uint32_t *used) {
    // Cleared first, so the caller has a defined value even if decoding stops early; a null
    // pointer is accepted here.
    if (used != nullptr) *used = 0;
    auto *crl = static_cast<SEC_Crl_S *>(SEC_asnDecode(der, length, used, &SEC_CrlDesc, 0));
    // Set by hand because count has no row in kCrlMembers.
    if (crl != nullptr) crl->count = 1;
    return crl;
}
