// PKCS#7 descriptor trees, and the codec of the in-memory ContentInfo that
// goes through the wire record.
#include "crypto/pki/pkcs7_asn.h"

#include "crypto/common/sec_oid.h"
#include "crypto/pki/pkcs7_1.h"
#include "crypto/pki/pki_asn.h"
#include "crypto/pki/x509_attr.h"
#include "crypto/pki/x509_crl_1.h"

namespace {

using namespace pki_asn;

// Holds the descriptor trees of the PKCS#7 messages and a special codec for the in-memory
// ContentInfo. The generic codec walks the trees, in which member tables and descriptors point at
// one another. An in-memory ContentInfo is first converted to a wire record and encoded as that;
// decoding takes the same path backwards and moves the result into the caller's record. A
// ContentInfo nested in another message stays a wire record and skips the conversion.
const char kSrc[] = "pkcs7_asn";
constexpr SEC_ErrCode kConvertFailed = 0x73010007;

// Maps the CID of the content identifier to the descriptor of the value. The rows cover the same
// six types as knownType and the switches in pkcs7_1.cpp and have to change together with them.
// The signed and digested rows lead back to SEC_WireContentInfoDesc, so a SignedData can hold
// another SignedData.
const AsnOpenRow kContentRows[] = {
    row(CID_PKCS7_SIMPLEDATA, AsnOctsDesc),
    row(CID_PKCS7_SIGNEDDATA, SEC_SignedDataDesc),
    row(CID_PKCS7_ENVELOPEDDATA, SEC_EnvelopedDataDesc),
    row(CID_PKCS7_SIGNED_ENVELOPEDDATA, SEC_SignedEnvDataDesc),
    row(CID_PKCS7_DIGESTEDDATA, SEC_DigestedDataDesc),
    row(CID_PKCS7_ENCRYPTEDDATA, SEC_EncryptedDataDesc),
};
constinit const AsnTypeDesc kContentDesc = openType(kContentRows);

// contentType stands first because its identifier selects the row for content. EXPLICIT keeps the
// value's own tag inside the [0] wrapper: three bytes of data become A0 05 04 03 and then the
// bytes.
const AsnMemberDesc kWireContentInfoMembers[] = {
    PKI_INLINE(SEC_WireContentInfo_S, contentType, AsnOidDesc),
    PKI_OPEN(SEC_WireContentInfo_S, content, contentType, kContentDesc, ASN_TAG_EXPLICIT, 0,
             ASN_OPEN_OID | ASN_OPTIONAL),
};

const AsnMemberDesc kIssuerSerialMembers[] = {
    PKI_PTR(SEC_IssuerSerial_S, issuer, SEC_NameDesc),
    PKI_INLINE(SEC_IssuerSerial_S, serialNumber, AsnBigIntRawDesc),
};

// A list descriptor keeps a pointer to its one-entry element table, so the table is a named
// constant that lives as long as the descriptor.
const AsnMemberDesc kAlgIdElem[] = {element(AsnAlgIdDesc)};
constinit const AsnTypeDesc kAlgIdSetDesc = setOf(kAlgIdElem);

// Both alternatives store into the same cert field, so index alone tells which tag goes with it: 0
// for the plain SEQUENCE tag 30, 1 for A0 in its place. Swapping the entries would swap these
// meanings.
const AsnMemberDesc kCertChoiceMembers[] = {
    PKI_PTR(SEC_CertChoice_S, cert, SEC_CertDesc),
    PKI_TAGGED(SEC_CertChoice_S, cert, SEC_CertDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER),
};
constinit const AsnTypeDesc kCertChoiceDesc = choice(kCertChoiceMembers, sizeof(SEC_CertChoice_S));
const AsnMemberDesc kCertChoiceElem[] = {element(kCertChoiceDesc)};
constinit const AsnTypeDesc kCertSetDesc = setOf(kCertChoiceElem);

const AsnMemberDesc kCrlElem[] = {element(SEC_CrlDesc)};
constinit const AsnTypeDesc kCrlSetDesc = setOf(kCrlElem);

const AsnMemberDesc kSignerInfoElem[] = {element(SEC_SignerInfoDesc)};
constinit const AsnTypeDesc kSignerInfoSetDesc = setOf(kSignerInfoElem);

const AsnMemberDesc kRecipientInfoElem[] = {element(SEC_RecipientInfoDesc)};
constinit const AsnTypeDesc kRecipientInfoSetDesc = setOf(kRecipientInfoElem);

// The two attribute lists share one descriptor and are told apart by their tags: IMPLICIT replaces
// the SET tag 31 by A0 for the authenticated list and by A1 for the other.
const AsnMemberDesc kSignerInfoMembers[] = {
    PKI_INLINE(SEC_SignerInfo_S, version, AsnIntDesc),
    PKI_PTR(SEC_SignerInfo_S, issuerAndSerialNumber, SEC_IssuerSerialDesc),
    PKI_PTR(SEC_SignerInfo_S, digestAlgorithm, AsnAlgIdDesc),
    PKI_TAGGED(SEC_SignerInfo_S, authenticatedAttributes, SEC_AttributesDesc, ASN_TAG_IMPLICIT, 0,
               ASN_POINTER | ASN_OPTIONAL),
    PKI_PTR(SEC_SignerInfo_S, digestEncryptionAlgorithm, AsnAlgIdDesc),
    PKI_INLINE_OPT(SEC_SignerInfo_S, encryptedDigest, AsnOctsDesc),
    PKI_TAGGED(SEC_SignerInfo_S, unauthenticatedAttributes, SEC_AttributesDesc, ASN_TAG_IMPLICIT, 1,
               ASN_POINTER | ASN_OPTIONAL),
};

// contentInfo uses the wire descriptor, so code that reads this field gets identifier bytes and
// not a CID. The tags [0] and [1] keep the two neighbouring optional lists distinguishable when
// one is absent.
const AsnMemberDesc kSignedDataMembers[] = {
    PKI_INLINE(SEC_SignedData_S, version, AsnIntDesc),
    PKI_PTR(SEC_SignedData_S, digestAlgorithms, kAlgIdSetDesc),
    PKI_PTR(SEC_SignedData_S, contentInfo, SEC_WireContentInfoDesc),
    PKI_TAGGED(SEC_SignedData_S, certificates, kCertSetDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_SignedData_S, crls, kCrlSetDesc, ASN_TAG_IMPLICIT, 1, ASN_POINTER | ASN_OPTIONAL),
    PKI_PTR(SEC_SignedData_S, signerInfos, kSignerInfoSetDesc),
};

const AsnMemberDesc kRecipientInfoMembers[] = {
    PKI_INLINE(SEC_RecipientInfo_S, version, AsnIntDesc),
    PKI_PTR(SEC_RecipientInfo_S, issuerAndSerialNumber, SEC_IssuerSerialDesc),
    PKI_PTR(SEC_RecipientInfo_S, keyEncryptionAlgorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_RecipientInfo_S, encryptedKey, AsnOctsDesc),
};

// contentType selects no row here, since the content is ciphertext and stays an octet string. That
// string is held inline, hence no ASN_POINTER, and carries the tag 80 instead of 04.
const AsnMemberDesc kEncContentInfoMembers[] = {
    PKI_INLINE(SEC_EncContentInfo_S, contentType, AsnOidDesc),
    PKI_PTR(SEC_EncContentInfo_S, contentEncryptionAlgorithm, AsnAlgIdDesc),
    PKI_TAGGED(SEC_EncContentInfo_S, encryptedContent, AsnOctsDesc, ASN_TAG_IMPLICIT, 0, ASN_OPTIONAL),
};

const AsnMemberDesc kEnvelopedDataMembers[] = {
    PKI_INLINE(SEC_EnvelopedData_S, version, AsnIntDesc),
    PKI_PTR(SEC_EnvelopedData_S, recipientInfos, kRecipientInfoSetDesc),
    PKI_PTR(SEC_EnvelopedData_S, encryptedContentInfo, SEC_EncContentInfoDesc),
};

// Joins the recipient list of EnvelopedData with the digest, certificate, CRL and signer lists of
// SignedData, and reuses their set descriptors.
const AsnMemberDesc kSignedEnvDataMembers[] = {
    PKI_INLINE(SEC_SignedEnvData_S, version, AsnIntDesc),
    PKI_PTR(SEC_SignedEnvData_S, recipientInfos, kRecipientInfoSetDesc),
    PKI_PTR(SEC_SignedEnvData_S, digestAlgorithms, kAlgIdSetDesc),
    PKI_PTR(SEC_SignedEnvData_S, encryptedContentInfo, SEC_EncContentInfoDesc),
    PKI_TAGGED(SEC_SignedEnvData_S, certificates, kCertSetDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_SignedEnvData_S, crls, kCrlSetDesc, ASN_TAG_IMPLICIT, 1, ASN_POINTER | ASN_OPTIONAL),
    PKI_PTR(SEC_SignedEnvData_S, signerInfos, kSignerInfoSetDesc),
};

const AsnMemberDesc kDigestedDataMembers[] = {
    PKI_INLINE(SEC_DigestedData_S, version, AsnIntDesc),
    PKI_PTR(SEC_DigestedData_S, digestAlgorithm, AsnAlgIdDesc),
    PKI_PTR(SEC_DigestedData_S, contentInfo, SEC_WireContentInfoDesc),
    PKI_INLINE(SEC_DigestedData_S, digest, AsnOctsDesc),
};

// Unlike EnvelopedData it has no recipient list, so the decryption key has to be known from
// elsewhere.
const AsnMemberDesc kEncryptedDataMembers[] = {
    PKI_INLINE(SEC_EncryptedData_S, version, AsnIntDesc),
    PKI_PTR(SEC_EncryptedData_S, encryptedContentInfo, SEC_EncContentInfoDesc),
};

// ---- The in-memory ContentInfo: encoded and decoded as its wire record ----

AsnMemberDesc wireEntry(const AsnMemberDesc *entry) {
    // Works on a copy because the entry is a shared constant. Tag, tagging and flags carry over,
    // so a ContentInfo in a tagged member keeps its tag while its fields are read through the wire
    // layout.
    AsnMemberDesc m = *entry;
    m.type = &SEC_WireContentInfoDesc;
    return m;
}

// Returns the encoded length, and reports a failed conversion as ASN_ENCODE_FAIL in the same
// value, so a caller has to test for that before using it as a length.
uint32_t encContentInfo(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    SEC_WireContentInfo_S *wire = SEC_contentInfoToWire(static_cast<const SEC_ContentInfo_S *>(value));
    if (wire == nullptr) {
        SEC_logErrorCode(kSrc, __LINE__, kConvertFailed);
        return ASN_ENCODE_FAIL;
    }
    AsnMemberDesc m = wireEntry(entry);
    uint32_t n = DEncSequence(b, wire, &m);
    // The result is already held in n, so the temporary record is released whether or not the
    // encoding worked: first its members, then its own block.
    AsnSequenceFree(wire, &m);
    AsnWipeFree(wire, sizeof *wire);
    return n;
}

// Decodes into a temporary wire record and converts that. The counter moves on by the bytes used
// after every step has succeeded, so a failure leaves it unchanged.
SEC_ErrCode decContentInfo(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    if (value == nullptr) return ASN_DECODE_FAIL;
    auto *wire = static_cast<SEC_WireContentInfo_S *>(AsnAlloc(sizeof(SEC_WireContentInfo_S)));
    if (wire == nullptr) return ASN_DECODE_FAIL;
    AsnMemberDesc m = wireEntry(entry);
    uint32_t used = 0;
    if (DDecSequence(b, wire, &used, &m) != 0) {
        AsnWipeFree(wire, sizeof *wire);
        return ASN_DECODE_FAIL;
    }
    SEC_ContentInfo_S *info = SEC_contentInfoFromWire(wire);
    // info holds its own copies by now, so the wire record can go before the result is tested.
    AsnSequenceFree(wire, &m);
    AsnWipeFree(wire, sizeof *wire);
    if (info == nullptr) {
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return ASN_DECODE_FAIL;
    }
    *static_cast<SEC_ContentInfo_S *>(value) = *info;
    // Frees the outer block alone. The assignment above handed content over to value, and
    // SEC_freeContentInfo would release what value now points at.
    AsnFree(info);
    *counter += used;
    return 0;
}

// Releases the contents and leaves the record's block to whoever allocated it, as the caller may
// hold it inside another record.
void freeContentInfo(void *value, const AsnMemberDesc *) { SEC_releaseContentInfo(static_cast<SEC_ContentInfo_S *>(value)); }

const AsnTypeFuncs kContentInfoFuncs = {encContentInfo, decContentInfo, freeContentInfo};

} // namespace

// A const at namespace scope would normally be local to its file; the extern declarations in the
// header make these visible elsewhere. constinit demands initialisation at compile time, so the
// trees can refer to each other without depending on start-up order.
constinit const AsnTypeDesc SEC_WireContentInfoDesc = sequence(kWireContentInfoMembers, sizeof(SEC_WireContentInfo_S));
// Joins the member table of the wire record with the size of the in-memory one. The offsets in
// that table do not fit SEC_ContentInfo_S, so the generic AsnSequenceFuncs would touch the wrong
// fields; the functions given here swap in the wire descriptor first.
constinit const AsnTypeDesc SEC_ContentInfoDesc = constructed(kWireContentInfoMembers, &kContentInfoFuncs, ASN_SEQ_TAG,
                                                              sizeof(SEC_ContentInfo_S));
constinit const AsnTypeDesc SEC_IssuerSerialDesc = sequence(kIssuerSerialMembers, sizeof(SEC_IssuerSerial_S));
constinit const AsnTypeDesc SEC_SignerInfoDesc = sequence(kSignerInfoMembers, sizeof(SEC_SignerInfo_S));
constinit const AsnTypeDesc SEC_SignedDataDesc = sequence(kSignedDataMembers, sizeof(SEC_SignedData_S));
constinit const AsnTypeDesc SEC_RecipientInfoDesc = sequence(kRecipientInfoMembers, sizeof(SEC_RecipientInfo_S));
constinit const AsnTypeDesc SEC_EncContentInfoDesc = sequence(kEncContentInfoMembers, sizeof(SEC_EncContentInfo_S));
constinit const AsnTypeDesc SEC_EnvelopedDataDesc = sequence(kEnvelopedDataMembers, sizeof(SEC_EnvelopedData_S));
constinit const AsnTypeDesc SEC_SignedEnvDataDesc = sequence(kSignedEnvDataMembers, sizeof(SEC_SignedEnvData_S));
constinit const AsnTypeDesc SEC_DigestedDataDesc = sequence(kDigestedDataMembers, sizeof(SEC_DigestedData_S));
constinit const AsnTypeDesc SEC_EncryptedDataDesc = sequence(kEncryptedDataMembers, sizeof(SEC_EncryptedData_S));

uint8_t *SEC_encodePkcs7(const SEC_ContentInfo_S *info, uint32_t *length) {
    return SEC_asnEncode(const_cast<SEC_ContentInfo_S *>(info), length, &SEC_ContentInfoDesc, 0);
}

// The spare buffers of the new record come back empty, since the conversion fills in just the type
// and the content.
SEC_ContentInfo_S *SEC_decodePkcs7(const uint8_t *der, uint32_t length, uint32_t *used) {
    return static_cast<SEC_ContentInfo_S *>(SEC_asnDecode(der, length, used, &SEC_ContentInfoDesc, 0));
}
