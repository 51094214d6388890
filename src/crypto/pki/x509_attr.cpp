// Attributes and the table that gives each attribute type its SET OF.
#include "crypto/pki/x509_attr.h"

#include "crypto/common/sec_oid.h"
#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pki_asn.h"
#include "crypto/pki/x509_crl_1.h"
#include "crypto/pki/x509_name.h"

namespace {

using namespace pki_asn;

// Ties each supported attribute type to the descriptor of its set of values. The attribute's
// identifier is mapped to a CID, the CID picks a row, and the row's descriptor handles the values.
// The macro defines two constants for each value type, a one-entry element table and the set
// descriptor that points at it, so types with the same syntax can share one set.
#define SET_OF(name, type)                                     \
    const AsnMemberDesc name##Elem[] = {element(type)};        \
    constinit const AsnTypeDesc name = setOf(name##Elem)

SET_OF(kGeneralizedTimes, AsnGeneralizedTimeDesc);
SET_OF(kDirStrings, SEC_DirStringDesc);
SET_OF(kPrintableStrings, AsnPrintableStringDesc);
SET_OF(kCertLists, SEC_CrlDesc);
SET_OF(kBmpStrings, AsnBMPStringDesc);
SET_OF(kOctetStrings, AsnOctsDesc);
SET_OF(kOids, AsnOidDesc);
SET_OF(kTimes, SEC_TimeDesc);
SET_OF(kIntegers, AsnIntDesc);
// A countersignature is a whole SignerInfo with attribute lists of its own, so the descriptors
// here and in pkcs7_asn.cpp form a cycle.
SET_OF(kSignerInfos, SEC_SignerInfoDesc);
// Each element is a complete extension list, so values becomes a list of lists: three requested
// extensions in one list make one element, not three.
SET_OF(kExtensionLists, SEC_ExtensionsDesc);

// First match wins; an identifier without a row fails the whole object.
const AsnOpenRow kAttrRows[] = {
    row(CID_PDA_DATEOFBIRTH, kGeneralizedTimes),
    row(CID_PDA_PLACEOFBIRTH, kDirStrings),
    row(CID_PDA_GENDER, kPrintableStrings),
    row(CID_PDA_COUNTRYOFCITIZENSHIP, kPrintableStrings),
    row(CID_PDA_COUNTRYOFRESIDENCE, kPrintableStrings),
    row(CID_CERTIFICATEREVOCATIONLIST, kCertLists),
    row(CID_FRIENDLYNAME, kBmpStrings),
    row(CID_LOCALKEYID, kOctetStrings),
    row(CID_PKCS9_AT_CONTENTTYPE, kOids),
    row(CID_PKCS9_AT_MESSAGEDIGEST, kOctetStrings),
    row(CID_PKCS9_AT_SIGNINGTIME, kTimes),
    row(CID_PKCS9_AT_RANDOMNONCE, kOctetStrings),
    row(CID_PKCS9_AT_SEQUENCENUMBER, kIntegers),
    row(CID_PKCS9_AT_COUNTERSIGNATURE, kSignerInfos),
    row(CID_CHALLENGE_PWD_ATTR, kDirStrings),
    row(CID_EXTENSIONREQUEST, kExtensionLists),
    row(CID_MESSAGETYPE, kPrintableStrings),
    row(CID_TRANSID, kPrintableStrings),
    row(CID_PKISTATUS, kPrintableStrings),
    row(CID_FAILINFO, kPrintableStrings),
    row(CID_RECIPIENTNONCE, kOctetStrings),
    row(CID_SENDERNONCE, kOctetStrings),
};

// type stands before values because its identifier selects the row. ASN_TAG_NONE puts the SET tag
// 31 directly after the identifier, and without ASN_OPTIONAL the set has to be present. For a
// signing time, values ends up as a list of SEC_TimeDesc elements.
const AsnMemberDesc kAttributeMembers[] = {
    PKI_INLINE(SEC_Attribute_S, type, AsnOidDesc),
    PKI_OPEN(SEC_Attribute_S, values, type, SEC_AttrValuesDesc, ASN_TAG_NONE, 0, ASN_OPEN_OID),
};
const AsnMemberDesc kAttributesElem[] = {element(SEC_AttributeDesc)};

} // namespace

constinit const AsnTypeDesc SEC_AttrValuesDesc = openType(kAttrRows);
constinit const AsnTypeDesc SEC_AttributeDesc = sequence(kAttributeMembers, sizeof(SEC_Attribute_S));
constinit const AsnTypeDesc SEC_AttributesDesc = setOf(kAttributesElem);
