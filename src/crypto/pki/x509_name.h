// The building blocks that certificates, CRLs, requests and CMS-style
// messages share: Time, DirectoryString, Name with its attribute table, and
// Extensions.
#ifndef TAVU_CRYPTO_PKI_X509_NAME_H
#define TAVU_CRYPTO_PKI_X509_NAME_H

#include <cstdint>

#include "crypto/asn1/asn_desc.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"

// A CHOICE among string types: the index of the chosen one and its text.
struct SEC_StrChoice_S {
    uint32_t index;
    AsnOcts value;
};

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }; the
// text is kept as it is, unchecked.
typedef SEC_StrChoice_S SEC_Time_S;
enum : uint32_t { SEC_TIME_UTC = 0, SEC_TIME_GENERALIZED = 1 };

// DirectoryString ::= CHOICE { teletexString, printableString,
// universalString, utf8String, bmpString }.
typedef SEC_StrChoice_S SEC_DirString_S;
enum : uint32_t {
    SEC_DIRSTR_TELETEX = 0,
    SEC_DIRSTR_PRINTABLE = 1,
    SEC_DIRSTR_UNIVERSAL = 2,
    SEC_DIRSTR_UTF8 = 3,
    SEC_DIRSTR_BMP = 4,
};

// Name ::= CHOICE { rdnSequence RDNSequence }: index 0 and a list of
// RelativeDistinguishedName records, each a SEC_List_S of SEC_Atv_S (a SET
// OF, written in DER order).
struct SEC_Name_S {
    uint32_t index;
    SEC_List_S rdnSequence;
};

// AttributeTypeAndValue: the value record's type comes from the type
// identifier through the name-attribute table (a SEC_DirString_S for the
// directory attributes, an AsnOcts for the single string types, the record
// of the CRMF type for the registration controls); an identifier without a
// row fails the decoding.
struct SEC_Atv_S {
    AsnOcts type;
    void *value;
};

// Extension ::= SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE,
// extnValue OCTET STRING } with the value kept undecoded. A decoded
// extension always has critical set (a copy of FALSE when it was left out).
struct SEC_Extension_S {
    AsnOcts extnID;
    AsnBool *critical;
    AsnOcts extnValue;
};

extern const AsnTypeDesc SEC_TimeDesc;
extern const AsnTypeDesc SEC_DirStringDesc;
extern const AsnTypeDesc SEC_NameDesc;
extern const AsnTypeDesc SEC_RdnSequenceDesc; // SEQUENCE OF RelativeDistinguishedName
extern const AsnTypeDesc SEC_RdnDesc;         // SET OF AttributeTypeAndValue
extern const AsnTypeDesc SEC_AtvDesc;
extern const AsnTypeDesc SEC_NameAttrValueDesc; // the open type of the values
extern const AsnTypeDesc SEC_ExtensionDesc;
extern const AsnTypeDesc SEC_ExtensionsDesc; // SEQUENCE OF Extension

#endif
