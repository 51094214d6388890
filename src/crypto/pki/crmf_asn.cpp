// Certificate-request-message types, in their DER form with the module's
// IMPLICIT tags (tags on a CHOICE are explicit).
#include "crypto/pki/crmf_asn.h"

#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pki_asn.h"

namespace {

using namespace pki_asn;

const AsnMemberDesc kSinglePubInfoMembers[] = {
    PKI_INLINE(SEC_SinglePubInfo_S, pubMethod, AsnIntDesc),
    PKI_PTR_OPT(SEC_SinglePubInfo_S, pubLocation, SEC_GeneralNameDesc),
};
// The one row gives the type of every list element. It takes only the address of a descriptor
// defined further down, so the order of the definitions does not matter.
const AsnMemberDesc kSinglePubInfoElem[] = {element(SEC_SinglePubInfoDesc)};
constinit const AsnTypeDesc kSinglePubInfosDesc = sequenceOf(kSinglePubInfoElem);

const AsnMemberDesc kPkiPubInfoMembers[] = {
    PKI_INLINE(SEC_PkiPubInfo_S, action, AsnIntDesc),
    PKI_PTR_OPT(SEC_PkiPubInfo_S, pubInfos, kSinglePubInfosDesc),
};

// The tags tell apart optional fields of the same type: a lone algorithm identifier under 0xA1 is
// symmAlg, under 0xA3 keyAlg. encSymmKey is held inline and has no null pointer to mark it absent,
// hence ASN_ZERO_ABSENT.
const AsnMemberDesc kEncryptedValueMembers[] = {
    PKI_TAGGED(SEC_EncryptedValue_S, intendedAlg, AsnAlgIdDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_EncryptedValue_S, symmAlg, AsnAlgIdDesc, ASN_TAG_IMPLICIT, 1, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_EncryptedValue_S, encSymmKey, AsnBitsDesc, ASN_TAG_IMPLICIT, 2, ASN_OPTIONAL | ASN_ZERO_ABSENT),
    PKI_TAGGED(SEC_EncryptedValue_S, keyAlg, AsnAlgIdDesc, ASN_TAG_IMPLICIT, 3, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_EncryptedValue_S, valueHint, AsnOctsDesc, ASN_TAG_IMPLICIT, 4, ASN_OPTIONAL),
    PKI_INLINE(SEC_EncryptedValue_S, encValue, AsnBitsDesc),
};

// Rows follow SEC_ENCKEY_VALUE (0) and SEC_ENCKEY_ENVELOPED (1), so reordering them means changing
// those constants too. Both alternatives are SEQUENCEs; the tag makes the second start with 0xA0
// instead of 0x30.
const AsnMemberDesc kEncryptedKeyMembers[] = {
    PKI_PTR(SEC_EncryptedKey_S, encryptedValue, SEC_EncryptedValueDesc),
    PKI_TAGGED(SEC_EncryptedKey_S, envelopedData, SEC_EnvelopedDataDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER),
};

// EncryptedKey is itself a CHOICE, so its tag must be explicit: an implicit one would overwrite
// the tag that names the inner alternative. An encryptedValue thus starts with 0xA0, a length,
// then 0x30. Rows follow the SEC_ARCHIVE_ constants.
const AsnMemberDesc kArchiveOptionsMembers[] = {
    PKI_TAGGED(SEC_ArchiveOptions_S, encryptedPrivKey, SEC_EncryptedKeyDesc, ASN_TAG_EXPLICIT, 0, ASN_POINTER),
    PKI_TAGGED(SEC_ArchiveOptions_S, keyGenParameters, AsnOctsDesc, ASN_TAG_IMPLICIT, 1, 0),
    PKI_TAGGED(SEC_ArchiveOptions_S, archiveRemGenPrivKey, AsnBoolDesc, ASN_TAG_IMPLICIT, 2, 0),
};

const AsnMemberDesc kCertIdMembers[] = {
    PKI_PTR(SEC_CertId_S, issuer, SEC_GeneralNameDesc),
    PKI_INLINE(SEC_CertId_S, serialNumber, AsnBigIntRawDesc),
};

// Time is a CHOICE of UTCTime (0x17) and GeneralizedTime (0x18); the explicit tag keeps that inner
// tag readable.
const AsnMemberDesc kOptValidityMembers[] = {
    PKI_TAGGED(SEC_OptValidity_S, notBefore, SEC_TimeDesc, ASN_TAG_EXPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_OptValidity_S, notAfter, SEC_TimeDesc, ASN_TAG_EXPLICIT, 1, ASN_POINTER | ASN_OPTIONAL),
};

// Any field may be missing, so the tag alone identifies what is present. Name is a CHOICE and
// keeps its own tag inside: a subject is 0xA5 around a 0x30 SEQUENCE, while for publicKey 0xA6
// replaces the 0x30. A null version pointer means no version, which differs from a version of 0.
const AsnMemberDesc kCertTemplateMembers[] = {
    PKI_TAGGED(SEC_CertTemplate_S, version, AsnIntDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, serialNumber, AsnBigIntRawDesc, ASN_TAG_IMPLICIT, 1, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, signingAlg, AsnAlgIdDesc, ASN_TAG_IMPLICIT, 2, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, issuer, SEC_NameDesc, ASN_TAG_EXPLICIT, 3, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, validity, SEC_OptValidityDesc, ASN_TAG_IMPLICIT, 4, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, subject, SEC_NameDesc, ASN_TAG_EXPLICIT, 5, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, publicKey, SEC_PubKeyInfoDesc, ASN_TAG_IMPLICIT, 6, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_CertTemplate_S, issuerUID, AsnBitsDesc, ASN_TAG_IMPLICIT, 7, ASN_OPTIONAL | ASN_ZERO_ABSENT),
    PKI_TAGGED(SEC_CertTemplate_S, subjectUID, AsnBitsDesc, ASN_TAG_IMPLICIT, 8, ASN_OPTIONAL | ASN_ZERO_ABSENT),
    PKI_TAGGED(SEC_CertTemplate_S, extensions, SEC_ExtensionsDesc, ASN_TAG_IMPLICIT, 9, ASN_POINTER | ASN_OPTIONAL),
};

const AsnMemberDesc kControlsElem[] = {element(SEC_AtvDesc)};
constinit const AsnTypeDesc kControlsDesc = sequenceOf(kControlsElem);

// The template is required even though its own fields are all optional: with none set it is still
// an empty SEQUENCE, 30 00.
const AsnMemberDesc kCertRequestMembers[] = {
    PKI_INLINE(SEC_CertRequest_S, certReqId, AsnIntDesc),
    PKI_PTR(SEC_CertRequest_S, certTemplate, SEC_CertTemplateDesc),
    PKI_PTR_OPT(SEC_CertRequest_S, controls, kControlsDesc),
};

} // namespace

// Each size must belong to the struct named in the member rows, since the rows describe members of
// that struct. constinit makes the compiler reject a descriptor that would need initialisation at
// run time.
constinit const AsnTypeDesc SEC_SinglePubInfoDesc = sequence(kSinglePubInfoMembers, sizeof(SEC_SinglePubInfo_S));
constinit const AsnTypeDesc SEC_PkiPubInfoDesc = sequence(kPkiPubInfoMembers, sizeof(SEC_PkiPubInfo_S));
constinit const AsnTypeDesc SEC_EncryptedValueDesc = sequence(kEncryptedValueMembers, sizeof(SEC_EncryptedValue_S));
// A CHOICE adds no SEQUENCE of its own around the chosen alternative, so the encoding starts
// directly with that alternative's tag.
constinit const AsnTypeDesc SEC_EncryptedKeyDesc = choice(kEncryptedKeyMembers, sizeof(SEC_EncryptedKey_S));
constinit const AsnTypeDesc SEC_ArchiveOptionsDesc = choice(kArchiveOptionsMembers, sizeof(SEC_ArchiveOptions_S));
constinit const AsnTypeDesc SEC_CertIdDesc = sequence(kCertIdMembers, sizeof(SEC_CertId_S));
constinit const AsnTypeDesc SEC_OptValidityDesc = sequence(kOptValidityMembers, sizeof(SEC_OptValidity_S));
constinit const AsnTypeDesc SEC_CertTemplateDesc = sequence(kCertTemplateMembers, sizeof(SEC_CertTemplate_S));
constinit const AsnTypeDesc SEC_CertRequestDesc = sequence(kCertRequestMembers, sizeof(SEC_CertRequest_S));
