// GeneralName and the types below it. The X.400 address comes from a module
// with EXPLICIT tags by default; its two [APPLICATION n] types wrap a CHOICE
// and have a small codec of their own, since the engine's constructed types
// carry universal or context tags only.
#include "crypto/pki/x509_gname.h"

#include "crypto/asn1/asn_member.h"
#include "crypto/common/sec_oid.h"
#include "crypto/pki/pki_asn.h"

namespace {

using namespace pki_asn;

// ---- [APPLICATION n] EXPLICIT around the type's one member -----------------

void appTag(const AsnMemberDesc *entry, uint8_t *cls, uint32_t *number) {
    // An IMPLICIT tag on the member replaces the type's own [APPLICATION n] tag with a context
    // tag. Otherwise the type's tag is used: countryName has no member tag, so it gets class
    // ASN_APPL and number 1.
    if (AsnTagKind(entry) == ASN_TAG_IMPLICIT) {
        *cls = ASN_CNTX;
        *number = entry->tagNum;
    } else {
        *cls = entry->type->cls;
        *number = entry->type->tag;
    }
}

// The buffer is filled from the back: first the wrapped member, then the length, then the tag,
// with n growing to the total. A printable country "US" gives 13 02 55 53 (n = 4), then 04 (n =
// 5), then 61 (n = 6), which reads 61 04 13 02 55 53.
uint32_t encApp(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    // An absent optional value takes no bytes; an absent mandatory one fails the encoding.
    if (value == nullptr) return (entry->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    uint32_t n = AsnEncMemberValue(b, value, &entry->type->members[0]);
    // With contents only, the caller supplies the outer tag and length, so n covers just the
    // wrapped member. A failure code in n is passed on before anything is added to it.
    if (AsnEncFailed(n) || AsnContentsOnly(entry)) return n;
    uint8_t cls = 0;
    uint32_t number = 0;
    appTag(entry, &cls, &number);
    n = AsnEncAdd(n, BEncDefLen(b, n));
    n = AsnEncAdd(n, BEncTag(b, cls, ASN_CONS, number));
    // The byte count alone does not show a failed write, so the buffer is asked once everything
    // has been put in.
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : n;
}

// Mirrors encApp: reads the tag and length into used, the wrapped member into body, then checks
// that the wrapper ends where the member does. The value is the inner record itself, as the
// wrapper has no record of its own.
SEC_ErrCode decApp(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    const AsnMemberDesc *inner = &entry->type->members[0];
    if (value == nullptr) return ASN_DECODE_FAIL;
    // The caller has already read the outer tag and length here, so the member adds straight to
    // the caller's counter.
    if (AsnContentsOnly(entry)) return AsnDecMemberValue(b, value, counter, inner);
    uint8_t cls = 0;
    uint32_t number = 0;
    appTag(entry, &cls, &number);
    uint32_t used = 0, len = 0;
    // The expected tag includes the constructed bit, so a primitive encoding with the right class
    // and number is refused too.
    if (BDecTag(b, &used) != AsnMakeTag(cls, ASN_CONS, number)) {
        AsnMessage("DDecApplication: ERROR - wrong tag\n");
        return ASN_DECODE_FAIL;
    }
    // After AsnEnter succeeds, each path must reach AsnLeave below. That is why the later errors
    // are gathered in rc instead of returning at once.
    if (BDecLen(b, &used, &len) != 0 || !AsnEnter(b)) return ASN_DECODE_FAIL;
    uint32_t body = 0;
    SEC_ErrCode rc = AsnDecMemberValue(b, value, &body, inner);
    if (rc == 0) {
        // With an indefinite length the end marker must follow, and its bytes count in body. With
        // a definite length the member must fill it exactly: 61 05 13 02 55 53 00 has len 5 but
        // body 4, and fails.
        if (len == ASN_INDEF_LEN) {
            rc = BDecEoc(b, &body);
        } else if (body != len) {
            AsnMessage("DDecApplication: ERROR - length mismatch\n");
            rc = ASN_DECODE_FAIL;
        }
        // Here the member was decoded but the wrapper's end was wrong, so what the member holds
        // has to be released. When the member's own decoding failed, this step is skipped.
        if (rc != 0) inner->type->funcs->free(value, inner);
    }
    AsnLeave(b);
    // All failures collapse into one code, and the caller's counter moves only on success. For 61
    // 04 13 02 55 53 it grows by used 2 plus body 4, so by 6.
    if (rc != 0) return ASN_DECODE_FAIL;
    *counter += used + body;
    return 0;
}

// The wrapper owns nothing itself, so the same pointer goes to the wrapped type's free function.
void freeApp(void *value, const AsnMemberDesc *entry) {
    if (value == nullptr) return;
    const AsnMemberDesc *inner = &entry->type->members[0];
    inner->type->funcs->free(value, inner);
}

// The order is encode, decode, free, as AsnTypeFuncs expects.
const AsnTypeFuncs kAppFuncs = {encApp, decApp, freeApp};

// Taking the array by reference with bound 1 makes the compiler reject a table with any other
// number of rows; the functions above read members[0] only. The size passed in must be that of the
// wrapped record, since both share one value pointer.
constexpr AsnTypeDesc application(uint8_t number, const AsnMemberDesc (&inner)[1], uint32_t size) {
    return AsnTypeDesc{inner, &kAppFuncs, ASN_APPL, ASN_CONS, number, 1, size, nullptr};
}

// ---- Strings and their lists ------------------------------------------------

const AsnMemberDesc kNumOrPrintMembers[] = {
    PKI_INLINE(SEC_NumOrPrint_S, value, AsnNumericStringDesc),
    PKI_INLINE(SEC_NumOrPrint_S, value, AsnPrintableStringDesc),
};
// Both alternatives use the same field, so only the record's index, which follows the row order,
// says which string type it holds.
constinit const AsnTypeDesc kNumOrPrintDesc = choice(kNumOrPrintMembers, sizeof(SEC_NumOrPrint_S));
const AsnMemberDesc kNumOrPrintInner[] = {element(kNumOrPrintDesc)};
// This type and the next wrap the same CHOICE and differ only in the application number, so the
// leading byte is 61 here and 62 there.
constinit const AsnTypeDesc kCountryNameDesc = application(1, kNumOrPrintInner, sizeof(SEC_NumOrPrint_S));
constinit const AsnTypeDesc kAdminDomainDesc = application(2, kNumOrPrintInner, sizeof(SEC_NumOrPrint_S));

const AsnMemberDesc kPrintableElem[] = {element(AsnPrintableStringDesc)};
constinit const AsnTypeDesc kPrintableSeqOfDesc = sequenceOf(kPrintableElem);
const AsnMemberDesc kTeletexElem[] = {element(AsnTeletexStringDesc)};
constinit const AsnTypeDesc kTeletexSeqOfDesc = sequenceOf(kTeletexElem);
const AsnMemberDesc kOctsElem[] = {element(AsnOctsDesc)};
// A SET OF, while the two string lists above are SEQUENCE OF; PresentationAddress uses it for its
// network addresses.
constinit const AsnTypeDesc kOctsSetOfDesc = setOf(kOctsElem);

// ---- Built-in attributes ------------------------------------------------------

#define PERSONAL_NAME_MEMBERS(str)                                                                                  \
    {                                                                                                               \
        PKI_TAGGED(SEC_PersonalName_S, surname, str, ASN_TAG_IMPLICIT, 0, 0),                                       \
            PKI_TAGGED(SEC_PersonalName_S, givenName, str, ASN_TAG_IMPLICIT, 1, ASN_OPTIONAL),                      \
            PKI_TAGGED(SEC_PersonalName_S, initials, str, ASN_TAG_IMPLICIT, 2, ASN_OPTIONAL),                       \
            PKI_TAGGED(SEC_PersonalName_S, generationQualifier, str, ASN_TAG_IMPLICIT, 3, ASN_OPTIONAL),            \
    }

// Both expansions of the macro describe the same record with the same tags. Only the string type
// differs, so a change to the macro affects the personalName member and extension attribute 4
// alike.
const AsnMemberDesc kPersonalNameMembers[] = PERSONAL_NAME_MEMBERS(AsnPrintableStringDesc);
constinit const AsnTypeDesc kPersonalNameDesc = set(kPersonalNameMembers, sizeof(SEC_PersonalName_S));
const AsnMemberDesc kTeletexPersonalNameMembers[] = PERSONAL_NAME_MEMBERS(AsnTeletexStringDesc);
constinit const AsnTypeDesc kTeletexPersonalNameDesc = set(kTeletexPersonalNameMembers, sizeof(SEC_PersonalName_S));

// The first two members are recognised by their application tags, the rest by context tags 0 to 6.
// privateDomainName must be EXPLICIT: its type is a CHOICE, and replacing the alternative's tag
// would lose whether the string is numeric or printable.
const AsnMemberDesc kBuiltInStdMembers[] = {
    PKI_PTR_OPT(SEC_BuiltInStdAttrs_S, countryName, kCountryNameDesc),
    PKI_PTR_OPT(SEC_BuiltInStdAttrs_S, administrationDomainName, kAdminDomainDesc),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, networkAddress, AsnNumericStringDesc, ASN_TAG_IMPLICIT, 0, ASN_OPTIONAL),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, terminalIdentifier, AsnPrintableStringDesc, ASN_TAG_IMPLICIT, 1, ASN_OPTIONAL),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, privateDomainName, kNumOrPrintDesc, ASN_TAG_EXPLICIT, 2, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, organizationName, AsnPrintableStringDesc, ASN_TAG_IMPLICIT, 3, ASN_OPTIONAL),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, numericUserIdentifier, AsnNumericStringDesc, ASN_TAG_IMPLICIT, 4, ASN_OPTIONAL),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, personalName, kPersonalNameDesc, ASN_TAG_IMPLICIT, 5, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_BuiltInStdAttrs_S, organizationalUnitNames, kPrintableSeqOfDesc, ASN_TAG_IMPLICIT, 6,
               ASN_POINTER | ASN_OPTIONAL),
};

// Neither member is optional, and both have the same string type, so only their order separates
// them.
const AsnMemberDesc kDomainAttrMembers[] = {
    PKI_INLINE(SEC_DomainAttr_S, type, AsnPrintableStringDesc),
    PKI_INLINE(SEC_DomainAttr_S, value, AsnPrintableStringDesc),
};
constinit const AsnTypeDesc kDomainAttrDesc = sequence(kDomainAttrMembers, sizeof(SEC_DomainAttr_S));
const AsnMemberDesc kDomainAttrElem[] = {element(kDomainAttrDesc)};
constinit const AsnTypeDesc kDomainAttrsDesc = sequenceOf(kDomainAttrElem);

// ---- Extension attributes -------------------------------------------------------

const AsnMemberDesc kPdsParameterMembers[] = {
    PKI_INLINE_OPT(SEC_PdsParameter_S, printableString, AsnPrintableStringDesc),
    PKI_INLINE_OPT(SEC_PdsParameter_S, teletexString, AsnTeletexStringDesc),
};
// The members carry no context tags; the universal tags of the two string types tell them apart.
// As both are optional, an empty SET fits the table.
constinit const AsnTypeDesc kPdsParameterDesc = set(kPdsParameterMembers, sizeof(SEC_PdsParameter_S));

const AsnMemberDesc kUnformattedPostalMembers[] = {
    PKI_PTR_OPT(SEC_UnformattedPostal_S, printableAddress, kPrintableSeqOfDesc),
    PKI_INLINE_OPT(SEC_UnformattedPostal_S, teletexString, AsnTeletexStringDesc),
};
// The address lines are a list behind a pointer, while the teletex string lies inline in the
// record.
constinit const AsnTypeDesc kUnformattedPostalDesc = set(kUnformattedPostalMembers, sizeof(SEC_UnformattedPostal_S));

// Both members are NumericStrings, so the context tags tell the number from the sub-address.
const AsnMemberDesc kE1634Members[] = {
    PKI_TAGGED(SEC_E1634Address_S, number, AsnNumericStringDesc, ASN_TAG_IMPLICIT, 0, 0),
    PKI_TAGGED(SEC_E1634Address_S, subAddress, AsnNumericStringDesc, ASN_TAG_IMPLICIT, 1, ASN_OPTIONAL),
};
constinit const AsnTypeDesc kE1634Desc = sequence(kE1634Members, sizeof(SEC_E1634Address_S));

// EXPLICIT tags wrap the whole OCTET STRING: a pSelector holding the one byte 01 is written A0 03
// 04 01 01. The three selectors may be left out, but nAddresses may not.
const AsnMemberDesc kPresentationMembers[] = {
    PKI_TAGGED(SEC_PresentationAddr_S, pSelector, AsnOctsDesc, ASN_TAG_EXPLICIT, 0, ASN_OPTIONAL),
    PKI_TAGGED(SEC_PresentationAddr_S, sSelector, AsnOctsDesc, ASN_TAG_EXPLICIT, 1, ASN_OPTIONAL),
    PKI_TAGGED(SEC_PresentationAddr_S, tSelector, AsnOctsDesc, ASN_TAG_EXPLICIT, 2, ASN_OPTIONAL),
    PKI_TAGGED(SEC_PresentationAddr_S, nAddresses, kOctsSetOfDesc, ASN_TAG_EXPLICIT, 3, ASN_POINTER),
};
constinit const AsnTypeDesc kPresentationDesc = sequence(kPresentationMembers, sizeof(SEC_PresentationAddr_S));

// The first alternative keeps its SEQUENCE tag 30 and the second has it replaced by A0, which is
// how a decoder chooses. Row order gives the index, 0 or 1, and thereby the union member in use.
const AsnMemberDesc kExtNetAddrMembers[] = {
    PKI_PTR(SEC_ExtNetAddr_S, e1634Address, kE1634Desc),
    PKI_TAGGED(SEC_ExtNetAddr_S, psapAddress, kPresentationDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER),
};
constinit const AsnTypeDesc kExtNetAddrDesc = choice(kExtNetAddrMembers, sizeof(SEC_ExtNetAddr_S));

// By extension-attribute-type; 6 (teletex domain-defined attributes) has no
// row.
const AsnOpenRow kExtAttrRows[] = {
    row(1, AsnPrintableStringDesc),   // common-name
    row(2, AsnTeletexStringDesc),     // teletex-common-name
    row(3, AsnTeletexStringDesc),     // teletex-organization-name
    row(4, kTeletexPersonalNameDesc), // teletex-personal-name
    row(5, kTeletexSeqOfDesc),        // teletex-organizational-unit-names
    row(7, AsnPrintableStringDesc),   // pds-name
    row(8, kNumOrPrintDesc),          // physical-delivery-country-name
    row(9, kNumOrPrintDesc),          // postal-code
    row(10, kPdsParameterDesc),       // physical-delivery-office-name
    row(11, kPdsParameterDesc),       // physical-delivery-office-number
    row(12, kPdsParameterDesc),       // extension-OR-address-components
    row(13, kPdsParameterDesc),       // physical-delivery-personal-name
    row(14, kPdsParameterDesc),       // physical-delivery-organization-name
    row(15, kPdsParameterDesc),       // extension-physical-delivery-address-components
    row(16, kUnformattedPostalDesc),  // unformatted-postal-address
    row(17, kPdsParameterDesc),       // street-address
    row(18, kPdsParameterDesc),       // post-office-box-address
    row(19, kPdsParameterDesc),       // poste-restante-address
    row(20, kPdsParameterDesc),       // unique-postal-name
    row(21, kPdsParameterDesc),       // local-postal-attributes
    row(22, kExtNetAddrDesc),         // extended-network-address
    row(23, AsnIntDesc),              // terminal-type
};
// Rows are looked up by number, so the gap at 6 does not shift the later ones.
constinit const AsnTypeDesc kExtAttrValueDesc = openType(kExtAttrRows);

// type has to come before value, because the decoded number selects the row for the value: 22
// leads to kExtNetAddrDesc, 23 to a plain INTEGER. ASN_OPEN_CID marks a key that is an integer,
// not an encoded identifier. The [1] tag is EXPLICIT, so CHOICE values such as type 8 keep the tag
// of their alternative.
const AsnMemberDesc kExtAttrMembers[] = {
    PKI_TAGGED(SEC_ExtAttr_S, type, AsnIntDesc, ASN_TAG_IMPLICIT, 0, 0),
    PKI_OPEN(SEC_ExtAttr_S, value, type, kExtAttrValueDesc, ASN_TAG_EXPLICIT, 1, ASN_OPEN_CID),
};
// Refers to the public descriptor defined at the end of the file, which the header declares.
const AsnMemberDesc kExtAttrElem[] = {element(SEC_ExtAttrDesc)};
constinit const AsnTypeDesc kExtAttrsDesc = setOf(kExtAttrElem);

// The two optional lists need no context tags: the SEQUENCE OF starts with 30 and the SET OF with
// 31, so either can be missing without ambiguity. standardAttributes is mandatory, yet all of its
// own members are optional, so it may be the empty SEQUENCE 30 00.
const AsnMemberDesc kORAddressMembers[] = {
    PKI_PTR(SEC_ORAddress_S, standardAttributes, SEC_BuiltInStdAttrsDesc),
    PKI_PTR_OPT(SEC_ORAddress_S, domainDefinedAttributes, kDomainAttrsDesc),
    PKI_PTR_OPT(SEC_ORAddress_S, extensionAttributes, kExtAttrsDesc),
};

// ---- OtherName, EDIPartyName, GeneralName ----------------------------------------

const AsnMemberDesc kPermanentIdMembers[] = {
    PKI_INLINE(SEC_PermanentId_S, identifierValue, AsnUTF8StringDesc),
    PKI_INLINE(SEC_PermanentId_S, assigner, AsnOidDesc),
};

// Another kind of OtherName needs a row here and a record type for its value; without a row, the
// identifier cannot be resolved.
const AsnOpenRow kOtherNameRows[] = {
    row(CID_ON_PERMANENTIDENTIFIER, SEC_PermanentIdDesc),
};
constinit const AsnTypeDesc kOtherNameValueDesc = openType(kOtherNameRows);

// typeId must be decoded first, as it selects the value's type. ASN_OPEN_OID makes the lookup go
// by object identifier, unlike the integer key of the extension attributes.
const AsnMemberDesc kOtherNameMembers[] = {
    PKI_INLINE(SEC_OtherName_S, typeId, AsnOidDesc),
    PKI_OPEN(SEC_OtherName_S, value, typeId, kOtherNameValueDesc, ASN_TAG_EXPLICIT, 0, ASN_OPEN_OID),
};

// DirectoryString is a CHOICE, so both tags are EXPLICIT and the string's own tag survives inside
// them. Only partyName is mandatory.
const AsnMemberDesc kEdiPartyNameMembers[] = {
    PKI_TAGGED(SEC_EdiPartyName_S, nameAssigner, SEC_DirStringDesc, ASN_TAG_EXPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    PKI_TAGGED(SEC_EdiPartyName_S, partyName, SEC_DirStringDesc, ASN_TAG_EXPLICIT, 1, ASN_POINTER),
};

// Row position, context tag and SEC_GN_ value agree for each alternative, so rows must not be
// moved. Five rows share octs, and index alone tells them apart: dNSName "a.b" is written 82 03 61
// 2E 62 and has index 2. directoryName is EXPLICIT because Name is a CHOICE; the other structured
// alternatives are SEQUENCEs, whose tag can simply be replaced.
const AsnMemberDesc kGeneralNameMembers[] = {
    PKI_TAGGED(SEC_GeneralName_S, otherName, SEC_OtherNameDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER),
    PKI_TAGGED(SEC_GeneralName_S, octs, AsnIA5StringDesc, ASN_TAG_IMPLICIT, 1, 0),
    PKI_TAGGED(SEC_GeneralName_S, octs, AsnIA5StringDesc, ASN_TAG_IMPLICIT, 2, 0),
    PKI_TAGGED(SEC_GeneralName_S, x400Address, SEC_ORAddressDesc, ASN_TAG_IMPLICIT, 3, ASN_POINTER),
    PKI_TAGGED(SEC_GeneralName_S, directoryName, SEC_NameDesc, ASN_TAG_EXPLICIT, 4, ASN_POINTER),
    PKI_TAGGED(SEC_GeneralName_S, ediPartyName, SEC_EdiPartyNameDesc, ASN_TAG_IMPLICIT, 5, ASN_POINTER),
    PKI_TAGGED(SEC_GeneralName_S, octs, AsnIA5StringDesc, ASN_TAG_IMPLICIT, 6, 0),
    PKI_TAGGED(SEC_GeneralName_S, octs, AsnOctsDesc, ASN_TAG_IMPLICIT, 7, 0),
    PKI_TAGGED(SEC_GeneralName_S, octs, AsnOidDesc, ASN_TAG_IMPLICIT, 8, 0),
};

} // namespace

// These descriptors have external linkage and so stand outside the namespace. The tables above
// point to them and they point back to the tables, which works because only addresses are involved
// and constinit rules out run-time initialisation.
constinit const AsnTypeDesc SEC_BuiltInStdAttrsDesc = sequence(kBuiltInStdMembers, sizeof(SEC_BuiltInStdAttrs_S));
constinit const AsnTypeDesc SEC_ExtAttrDesc = sequence(kExtAttrMembers, sizeof(SEC_ExtAttr_S));
constinit const AsnTypeDesc SEC_ORAddressDesc = sequence(kORAddressMembers, sizeof(SEC_ORAddress_S));
constinit const AsnTypeDesc SEC_PermanentIdDesc = sequence(kPermanentIdMembers, sizeof(SEC_PermanentId_S));
constinit const AsnTypeDesc SEC_OtherNameDesc = sequence(kOtherNameMembers, sizeof(SEC_OtherName_S));
constinit const AsnTypeDesc SEC_EdiPartyNameDesc = sequence(kEdiPartyNameMembers, sizeof(SEC_EdiPartyName_S));
// As a CHOICE it has no tag of its own; the first tag read selects the row.
constinit const AsnTypeDesc SEC_GeneralNameDesc = choice(kGeneralNameMembers, sizeof(SEC_GeneralName_S));
