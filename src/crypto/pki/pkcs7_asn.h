// PKCS#7 messages: the ContentInfo in its wire form (content type as an
// OBJECT IDENTIFIER) and in memory (content type as a CID), the six content
// types, and the codec pair of the in-memory ContentInfo.
#ifndef TAVU_CRYPTO_PKI_PKCS7_ASN_H
#define TAVU_CRYPTO_PKI_PKCS7_ASN_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_name.h"

// The in-memory ContentInfo. content is an AsnOcts for data (263), else the
// record of the content type (SEC_SignedData_S for 264, ...). The two spare
// buffers are owned; nothing here fills them, the release wipes and frees
// them.
struct SEC_ContentInfo_S {
    uint32_t contentType; // CID 263 to 268
    void *content;
    uint8_t *spare1;
    uint32_t spare1Len;
    uint32_t spare2Len;
    uint8_t *spare2;
};

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER,
// content [0] EXPLICIT ANY DEFINED BY contentType OPTIONAL }.
struct SEC_WireContentInfo_S {
    AsnOcts contentType;
    void *content;
};

struct SEC_IssuerSerial_S {
    SEC_Name_S *issuer;
    SEC_BigInt_S serialNumber; // one sign byte kept, written as it is
};

// encryptedDigest is optional here: a SignerInfo without it decodes, and an
// empty one is not written.
struct SEC_SignerInfo_S {
    AsnInt version;
    SEC_IssuerSerial_S *issuerAndSerialNumber;
    AsnAlgId *digestAlgorithm;
    SEC_List_S *authenticatedAttributes; // [0] IMPLICIT, optional
    AsnAlgId *digestEncryptionAlgorithm;
    AsnOcts encryptedDigest;
    SEC_List_S *unauthenticatedAttributes; // [1] IMPLICIT, optional
};

// An element of certificates: index 0 a Certificate, 1 a Certificate under
// [0] IMPLICIT.
struct SEC_CertChoice_S {
    uint32_t index;
    SEC_Cert_S *cert;
};

struct SEC_SignedData_S {
    AsnInt version;
    SEC_List_S *digestAlgorithms; // SET OF AsnAlgId
    SEC_WireContentInfo_S *contentInfo;
    SEC_List_S *certificates; // [0] IMPLICIT SET OF SEC_CertChoice_S, optional
    SEC_List_S *crls;         // [1] IMPLICIT SET OF SEC_Crl_S, optional
    SEC_List_S *signerInfos;  // SET OF SEC_SignerInfo_S
};

struct SEC_RecipientInfo_S {
    AsnInt version;
    SEC_IssuerSerial_S *issuerAndSerialNumber;
    AsnAlgId *keyEncryptionAlgorithm;
    AsnOcts encryptedKey;
};

struct SEC_EncContentInfo_S {
    AsnOcts contentType;
    AsnAlgId *contentEncryptionAlgorithm;
    AsnOcts encryptedContent; // [0] IMPLICIT, optional
};

struct SEC_EnvelopedData_S {
    AsnInt version;
    SEC_List_S *recipientInfos; // SET OF SEC_RecipientInfo_S
    SEC_EncContentInfo_S *encryptedContentInfo;
};

struct SEC_SignedEnvData_S {
    AsnInt version;
    SEC_List_S *recipientInfos;
    SEC_List_S *digestAlgorithms;
    SEC_EncContentInfo_S *encryptedContentInfo;
    SEC_List_S *certificates; // [0] IMPLICIT, optional
    SEC_List_S *crls;         // [1] IMPLICIT, optional
    SEC_List_S *signerInfos;
};

struct SEC_DigestedData_S {
    AsnInt version;
    AsnAlgId *digestAlgorithm;
    SEC_WireContentInfo_S *contentInfo;
    AsnOcts digest;
};

struct SEC_EncryptedData_S {
    AsnInt version;
    SEC_EncContentInfo_S *encryptedContentInfo;
};

extern const AsnTypeDesc SEC_ContentInfoDesc; // the in-memory record, own codec
extern const AsnTypeDesc SEC_WireContentInfoDesc;
extern const AsnTypeDesc SEC_SignedDataDesc;
extern const AsnTypeDesc SEC_EnvelopedDataDesc;
extern const AsnTypeDesc SEC_SignedEnvDataDesc;
extern const AsnTypeDesc SEC_DigestedDataDesc;
extern const AsnTypeDesc SEC_EncryptedDataDesc;
extern const AsnTypeDesc SEC_SignerInfoDesc;
extern const AsnTypeDesc SEC_RecipientInfoDesc;
extern const AsnTypeDesc SEC_EncContentInfoDesc;
extern const AsnTypeDesc SEC_IssuerSerialDesc;

// A new DER buffer of *length + 1 bytes (trailing zero), or null.
uint8_t *SEC_encodePkcs7(const SEC_ContentInfo_S *info, uint32_t *length);
// A new ContentInfo record (release it with SEC_freeContentInfo), or null;
// *used receives the bytes it took.
SEC_ContentInfo_S *SEC_decodePkcs7(const uint8_t *der, uint32_t length, uint32_t *used);

#endif
