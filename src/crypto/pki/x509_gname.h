// GeneralName with its alternatives: OtherName (of the one known type,
// permanentIdentifier), the X.400 address with its built-in and extension
// attributes, and EDIPartyName.
#ifndef TAVU_CRYPTO_PKI_X509_GNAME_H
#define TAVU_CRYPTO_PKI_X509_GNAME_H

#include <cstdint>

#include "crypto/asn1/asn_desc.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/pki/x509_name.h"

// PermanentIdentifier ::= SEQUENCE { identifierValue UTF8String,
// assigner OBJECT IDENTIFIER }, both mandatory here.
struct SEC_PermanentId_S {
    AsnOcts identifierValue;
    AsnOcts assigner;
};

// OtherName ::= SEQUENCE { type-id OBJECT IDENTIFIER,
// value [0] EXPLICIT ANY DEFINED BY type-id }; value is a
// SEC_PermanentId_S, the only type with a row.
struct SEC_OtherName_S {
    AsnOcts typeId;
    void *value;
};

// EDIPartyName ::= SEQUENCE { nameAssigner [0] DirectoryString OPTIONAL,
// partyName [1] DirectoryString }.
struct SEC_EdiPartyName_S {
    SEC_DirString_S *nameAssigner;
    SEC_DirString_S *partyName;
};

// The CHOICE of a NumericString and a PrintableString (CountryName,
// AdministrationDomainName, PrivateDomainName, PhysicalDeliveryCountryName,
// PostalCode): index 0 numeric, 1 printable.
typedef SEC_StrChoice_S SEC_NumOrPrint_S;

// PersonalName and TeletexPersonalName: a SET of [0] surname and the
// optional [1] given name, [2] initials, [3] generation qualifier.
struct SEC_PersonalName_S {
    AsnOcts surname;
    AsnOcts givenName;
    AsnOcts initials;
    AsnOcts generationQualifier;
};

struct SEC_BuiltInStdAttrs_S {
    SEC_NumOrPrint_S *countryName;              // [APPLICATION 1], optional
    SEC_NumOrPrint_S *administrationDomainName; // [APPLICATION 2], optional
    AsnOcts networkAddress;                     // [0] NumericString, optional
    AsnOcts terminalIdentifier;                 // [1] PrintableString, optional
    SEC_NumOrPrint_S *privateDomainName;        // [2] EXPLICIT, optional
    AsnOcts organizationName;                   // [3] PrintableString, optional
    AsnOcts numericUserIdentifier;              // [4] NumericString, optional
    SEC_PersonalName_S *personalName;           // [5], optional
    SEC_List_S *organizationalUnitNames;        // [6] SEQUENCE OF PrintableString, optional
};

// BuiltInDomainDefinedAttribute and TeletexDomainDefinedAttribute.
struct SEC_DomainAttr_S {
    AsnOcts type;
    AsnOcts value;
};

// ExtensionAttribute ::= SEQUENCE { extension-attribute-type [0] INTEGER,
// extension-attribute-value [1] ANY DEFINED BY extension-attribute-type };
// the types 1 to 23 but 6 have rows.
struct SEC_ExtAttr_S {
    AsnInt type;
    void *value;
};

// PDSParameter ::= SET { printable-string PrintableString OPTIONAL,
// teletex-string TeletexString OPTIONAL }.
struct SEC_PdsParameter_S {
    AsnOcts printableString;
    AsnOcts teletexString;
};

// UnformattedPostalAddress ::= SET { printable-address SEQUENCE OF
// PrintableString OPTIONAL, teletex-string TeletexString OPTIONAL }.
struct SEC_UnformattedPostal_S {
    SEC_List_S *printableAddress;
    AsnOcts teletexString;
};

struct SEC_E1634Address_S {
    AsnOcts number;     // [0] NumericString
    AsnOcts subAddress; // [1] NumericString, optional
};

// PresentationAddress ::= SEQUENCE { pSelector [0], sSelector [1],
// tSelector [2] EXPLICIT OCTET STRING OPTIONAL, nAddresses [3] EXPLICIT SET
// OF OCTET STRING }.
struct SEC_PresentationAddr_S {
    AsnOcts pSelector;
    AsnOcts sSelector;
    AsnOcts tSelector;
    SEC_List_S *nAddresses;
};

// ExtendedNetworkAddress ::= CHOICE { e163-4-address SEQUENCE,
// psap-address [0] PresentationAddress }.
struct SEC_ExtNetAddr_S {
    uint32_t index;
    union {
        SEC_E1634Address_S *e1634Address;
        SEC_PresentationAddr_S *psapAddress;
    };
};

// ORAddress ::= SEQUENCE { built-in-standard-attributes,
// built-in-domain-defined-attributes OPTIONAL, extension-attributes
// OPTIONAL }.
struct SEC_ORAddress_S {
    SEC_BuiltInStdAttrs_S *standardAttributes;
    SEC_List_S *domainDefinedAttributes; // SEQUENCE OF SEC_DomainAttr_S
    SEC_List_S *extensionAttributes;     // SET OF SEC_ExtAttr_S
};

// GeneralName ::= CHOICE { otherName [0], rfc822Name [1], dNSName [2],
// x400Address [3], directoryName [4], ediPartyName [5],
// uniformResourceIdentifier [6], iPAddress [7], registeredID [8] }.
enum : uint32_t {
    SEC_GN_OTHERNAME = 0,
    SEC_GN_RFC822 = 1,
    SEC_GN_DNS = 2,
    SEC_GN_X400 = 3,
    SEC_GN_DIRNAME = 4,
    SEC_GN_EDIPARTY = 5,
    SEC_GN_URI = 6,
    SEC_GN_IP = 7,
    SEC_GN_REGID = 8,
};
struct SEC_GeneralName_S {
    uint32_t index;
    union {
        AsnOcts octs; // rfc822Name, dNSName, URI, iPAddress, registeredID
        SEC_OtherName_S *otherName;
        SEC_ORAddress_S *x400Address;
        SEC_Name_S *directoryName;
        SEC_EdiPartyName_S *ediPartyName;
    };
};

extern const AsnTypeDesc SEC_GeneralNameDesc;
extern const AsnTypeDesc SEC_OtherNameDesc;
extern const AsnTypeDesc SEC_PermanentIdDesc;
extern const AsnTypeDesc SEC_EdiPartyNameDesc;
extern const AsnTypeDesc SEC_ORAddressDesc;
extern const AsnTypeDesc SEC_BuiltInStdAttrsDesc;
extern const AsnTypeDesc SEC_ExtAttrDesc;

#endif
