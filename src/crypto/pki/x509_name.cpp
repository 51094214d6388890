// Time, DirectoryString, Name and Extensions, with the table that gives each
// name attribute its value type.
#include "crypto/pki/x509_name.h"

#include "crypto/common/sec_oid.h"
#include "crypto/pki/crmf_asn.h"
#include "crypto/pki/pki_asn.h"
#include "crypto/pki/x509_spki.h"

namespace {

using namespace pki_asn;

// Index 0 is UTCTime and 1 is GeneralizedTime, both in the same field. Nothing here derives the
// form from the date, so whoever fills in the record must set an index that suits the text.
const AsnMemberDesc kTimeMembers[] = {
    PKI_INLINE(SEC_Time_S, value, AsnUTCTimeDesc),
    PKI_INLINE(SEC_Time_S, value, AsnGeneralizedTimeDesc),
};

// Row order fixes the index: 0 teletex, 1 printable, 2 universal, 3 UTF-8, 4 BMP. Since the rows
// share one field, a wrong index would label the same bytes as another string type.
const AsnMemberDesc kDirStringMembers[] = {
    PKI_INLINE(SEC_DirString_S, value, AsnTeletexStringDesc),
    PKI_INLINE(SEC_DirString_S, value, AsnPrintableStringDesc),
    PKI_INLINE(SEC_DirString_S, value, AsnUniversalStringDesc),
    PKI_INLINE(SEC_DirString_S, value, AsnUTF8StringDesc),
    PKI_INLINE(SEC_DirString_S, value, AsnBMPStringDesc),
};

// First match wins; an identifier without a row fails the whole object.
const AsnOpenRow kNameAttrRows[] = {
    row(CID_AT_NAME, SEC_DirStringDesc),
    row(CID_AT_GIVENNAME, SEC_DirStringDesc),
    row(CID_AT_SURNAME, SEC_DirStringDesc),
    row(CID_AT_INITIALS, SEC_DirStringDesc),
    row(CID_AT_GENERATIONQUALIFIER, SEC_DirStringDesc),
    row(CID_AT_COMMONNAME, SEC_DirStringDesc),
    row(CID_AT_LOCALITYNAME, SEC_DirStringDesc),
    row(CID_AT_STATEORPROVINCENAME, SEC_DirStringDesc),
    row(CID_AT_ORGANIZATIONNAME, SEC_DirStringDesc),
    row(CID_AT_TITLE, SEC_DirStringDesc),
    row(CID_AT_SERIALNUMBER, AsnPrintableStringDesc),
    row(CID_AT_PSEUDONYM, SEC_DirStringDesc),
    row(CID_AT_ORGANIZATIONALUNITNAME, SEC_DirStringDesc),
    row(CID_AT_DNQUALIFIER, AsnPrintableStringDesc),
    row(CID_AT_COUNTRYNAME, AsnPrintableStringDesc),
    row(CID_DOMAINCOMPONENT, AsnIA5StringDesc),
    row(CID_EMAILADDRESS, AsnIA5StringDesc),
    row(CID_REGCTRL_REGTOKEN, AsnUTF8StringDesc),
    row(CID_REGCTRL_AUTHENTICATOR, AsnUTF8StringDesc),
    row(CID_REGCTRL_PKIPUBLICATIONINFO, SEC_PkiPubInfoDesc),
    row(CID_REGCTRL_PKIARCHIVEOPTIONS, SEC_ArchiveOptionsDesc),
    row(CID_REGCTRL_OLDCERTID, SEC_CertIdDesc),
    row(CID_REGCTRL_PROTOCOLENCRKEY, SEC_PubKeyInfoDesc),
    row(CID_REGINFO_UTF8PAIRS, AsnUTF8StringDesc),
    row(CID_REGINFO_CERTREQ, SEC_CertRequestDesc),
};

// The value has no extra tag, so its own type's tag follows the identifier directly. type comes
// first because it picks the row: a common name may use any of the five DirectoryString forms, a
// country name only PrintableString.
const AsnMemberDesc kAtvMembers[] = {
    PKI_INLINE(SEC_Atv_S, type, AsnOidDesc),
    PKI_OPEN(SEC_Atv_S, value, type, SEC_NameAttrValueDesc, ASN_TAG_NONE, 0, ASN_OPEN_OID),
};

const AsnMemberDesc kRdnElem[] = {element(SEC_AtvDesc)};
const AsnMemberDesc kRdnSequenceElem[] = {element(SEC_RdnDesc)};

// A CHOICE with one alternative adds no bytes of its own, but it still gives the record an index
// and makes members of this type take EXPLICIT tags.
const AsnMemberDesc kNameMembers[] = {
    PKI_INLINE(SEC_Name_S, rdnSequence, SEC_RdnSequenceDesc),
};

// The critical row keeps this address as its default, so it must outlive every use of the table.
const AsnBool kFalse = 0;

// critical works like the certificate's version: if absent, the record gets a copy of kFalse, and
// a false value is not written. extnValue stays an octet string; the DER inside it is not decoded
// here.
const AsnMemberDesc kExtensionMembers[] = {
    PKI_INLINE(SEC_Extension_S, extnID, AsnOidDesc),
    AsnMemberDesc{&AsnBoolDesc, 0, ASN_TAG_NONE, ASN_POINTER | ASN_DEFAULT,
                  static_cast<uint32_t>(offsetof(SEC_Extension_S, critical)), 0, &kFalse},
    PKI_INLINE(SEC_Extension_S, extnValue, AsnOctsDesc),
};

const AsnMemberDesc kExtensionsElem[] = {element(SEC_ExtensionDesc)};

} // namespace

constinit const AsnTypeDesc SEC_TimeDesc = choice(kTimeMembers, sizeof(SEC_Time_S));
constinit const AsnTypeDesc SEC_DirStringDesc = choice(kDirStringMembers, sizeof(SEC_DirString_S));
// One open type serves both name attributes and the certificate request controls, as the rows
// above mix the two.
constinit const AsnTypeDesc SEC_NameAttrValueDesc = openType(kNameAttrRows);
constinit const AsnTypeDesc SEC_AtvDesc = sequence(kAtvMembers, sizeof(SEC_Atv_S));
// An RDN is a SET OF, so it can hold several attributes at one level, while the sequence of RDNs
// below keeps its order.
constinit const AsnTypeDesc SEC_RdnDesc = setOf(kRdnElem);
constinit const AsnTypeDesc SEC_RdnSequenceDesc = sequenceOf(kRdnSequenceElem);
constinit const AsnTypeDesc SEC_NameDesc = choice(kNameMembers, sizeof(SEC_Name_S));
constinit const AsnTypeDesc SEC_ExtensionDesc = sequence(kExtensionMembers, sizeof(SEC_Extension_S));
// The certificate and CRL tables share this list type and add the [3] or [0] tag themselves; entry
// extensions use it untagged.
constinit const AsnTypeDesc SEC_ExtensionsDesc = sequenceOf(kExtensionsElem);
