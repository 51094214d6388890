// The X.509 certificate and its thin codec pair.
#ifndef TAVU_CRYPTO_PKI_X509_CERT_H
#define TAVU_CRYPTO_PKI_X509_CERT_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/x509_name.h"
#include "crypto/pki/x509_spki.h"

struct SEC_Validity_S {
    SEC_Time_S *notBefore;
    SEC_Time_S *notAfter;
};

// TBSCertificate. version is [0] EXPLICIT DEFAULT 0: a decoded certificate
// without it gets a copy of 0, and 0 is not written; a record without a
// version does not encode. The serial number keeps one sign byte and is
// written as it is.
struct SEC_TbsCert_S {
    AsnInt *version;
    SEC_BigInt_S serialNumber;
    AsnAlgId *signature;
    SEC_Name_S *issuer;
    SEC_Validity_S *validity;
    SEC_Name_S *subject;
    SEC_PubKeyInfo_S *subjectPublicKeyInfo;
    AsnBits issuerUniqueID;  // [1], absent when it holds no bits
    AsnBits subjectUniqueID; // [2], absent when it holds no bits
    SEC_List_S *extensions;  // [3] EXPLICIT, optional; SEC_Extension_S elements
};

struct SEC_Cert_S {
    SEC_TbsCert_S *tbsCertificate;
    AsnAlgId *signatureAlgorithm;
    AsnBits signature;
    uint32_t count; // 1 after SEC_decodeCert, read by nothing
};

extern const AsnTypeDesc SEC_CertDesc;
extern const AsnTypeDesc SEC_TbsCertDesc;
extern const AsnTypeDesc SEC_ValidityDesc;

// A new DER buffer of *length + 1 bytes (trailing zero), or null.
uint8_t *SEC_encodeCert(const SEC_Cert_S *cert, uint32_t *length);
// A new record (release it with SEC_asnFree and free it), or null; *used
// receives the bytes it took.
SEC_Cert_S *SEC_decodeCert(const uint8_t *der, uint32_t length, uint32_t *used);

#endif
