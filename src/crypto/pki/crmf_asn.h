// The certificate-request-message types that the registration controls and
// registration info of a name attribute carry: PKIPublicationInfo,
// SinglePubInfo, PKIArchiveOptions, EncryptedKey, EncryptedValue, CertId,
// CertRequest, CertTemplate and OptionalValidity.
#ifndef TAVU_CRYPTO_PKI_CRMF_ASN_H
#define TAVU_CRYPTO_PKI_CRMF_ASN_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_desc.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/pki/x509_gname.h"
#include "crypto/pki/x509_name.h"
#include "crypto/pki/x509_spki.h"

struct SEC_EnvelopedData_S;

// SinglePubInfo ::= SEQUENCE { pubMethod INTEGER, pubLocation GeneralName
// OPTIONAL }.
struct SEC_SinglePubInfo_S {
    AsnInt pubMethod;
    SEC_GeneralName_S *pubLocation;
};

// PKIPublicationInfo ::= SEQUENCE { action INTEGER, pubInfos SEQUENCE OF
// SinglePubInfo OPTIONAL }.
struct SEC_PkiPubInfo_S {
    AsnInt action;
    SEC_List_S *pubInfos;
};

// EncryptedValue ::= SEQUENCE { intendedAlg [0], symmAlg [1] OPTIONAL,
// encSymmKey [2] BIT STRING OPTIONAL, keyAlg [3] OPTIONAL, valueHint [4]
// OCTET STRING OPTIONAL, encValue BIT STRING }.
struct SEC_EncryptedValue_S {
    AsnAlgId *intendedAlg;
    AsnAlgId *symmAlg;
    AsnBits encSymmKey; // absent when it holds no bits
    AsnAlgId *keyAlg;
    AsnOcts valueHint;
    AsnBits encValue;
};

// EncryptedKey ::= CHOICE { encryptedValue EncryptedValue,
// envelopedData [0] EnvelopedData }.
enum : uint32_t { SEC_ENCKEY_VALUE = 0, SEC_ENCKEY_ENVELOPED = 1 };
struct SEC_EncryptedKey_S {
    uint32_t index;
    union {
        SEC_EncryptedValue_S *encryptedValue;
        SEC_EnvelopedData_S *envelopedData;
    };
};

// PKIArchiveOptions ::= CHOICE { encryptedPrivKey [0] EncryptedKey,
// keyGenParameters [1] OCTET STRING, archiveRemGenPrivKey [2] BOOLEAN }.
enum : uint32_t { SEC_ARCHIVE_ENCKEY = 0, SEC_ARCHIVE_KEYGEN = 1, SEC_ARCHIVE_REMGEN = 2 };
struct SEC_ArchiveOptions_S {
    uint32_t index;
    union {
        SEC_EncryptedKey_S *encryptedPrivKey;
        AsnOcts keyGenParameters;
        AsnBool archiveRemGenPrivKey;
    };
};

// CertId ::= SEQUENCE { issuer GeneralName, serialNumber INTEGER }.
struct SEC_CertId_S {
    SEC_GeneralName_S *issuer;
    SEC_BigInt_S serialNumber; // one sign byte kept, written as it is
};

// OptionalValidity ::= SEQUENCE { notBefore [0] Time OPTIONAL,
// notAfter [1] Time OPTIONAL }.
struct SEC_OptValidity_S {
    SEC_Time_S *notBefore;
    SEC_Time_S *notAfter;
};

// CertTemplate: every field optional, each under its context tag [0] to [9].
struct SEC_CertTemplate_S {
    AsnInt *version;
    SEC_BigInt_S *serialNumber;
    AsnAlgId *signingAlg;
    SEC_Name_S *issuer;
    SEC_OptValidity_S *validity;
    SEC_Name_S *subject;
    SEC_PubKeyInfo_S *publicKey;
    AsnBits issuerUID;  // absent when it holds no bits
    AsnBits subjectUID; // absent when it holds no bits
    SEC_List_S *extensions;
};

// CertRequest ::= SEQUENCE { certReqId INTEGER, certTemplate CertTemplate,
// controls SEQUENCE OF AttributeTypeAndValue OPTIONAL }.
struct SEC_CertRequest_S {
    AsnInt certReqId;
    SEC_CertTemplate_S *certTemplate;
    SEC_List_S *controls;
};

extern const AsnTypeDesc SEC_PkiPubInfoDesc;
extern const AsnTypeDesc SEC_SinglePubInfoDesc;
extern const AsnTypeDesc SEC_ArchiveOptionsDesc;
extern const AsnTypeDesc SEC_EncryptedKeyDesc;
extern const AsnTypeDesc SEC_EncryptedValueDesc;
extern const AsnTypeDesc SEC_CertIdDesc;
extern const AsnTypeDesc SEC_CertRequestDesc;
extern const AsnTypeDesc SEC_CertTemplateDesc;
extern const AsnTypeDesc SEC_OptValidityDesc;

#endif
