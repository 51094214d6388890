// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF value },
// the attributes of requests, private-key infos and signer infos.
#ifndef TAVU_CRYPTO_PKI_X509_ATTR_H
#define TAVU_CRYPTO_PKI_X509_ATTR_H

#include "crypto/asn1/asn_desc.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"

// values is the SET OF that the attribute table gives the type (a list of
// SEC_Time_S for signingTime, of AsnOcts for messageDigest, of extension
// lists for extensionRequest, ...); it is mandatory, and an identifier
// without a row fails the decoding.
struct SEC_Attribute_S {
    AsnOcts type;
    SEC_List_S *values;
};

extern const AsnTypeDesc SEC_AttributeDesc;
extern const AsnTypeDesc SEC_AttributesDesc;  // SET OF Attribute
extern const AsnTypeDesc SEC_AttrValuesDesc;  // the open type of the values

#endif
