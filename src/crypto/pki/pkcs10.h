// The PKCS#10 certification request and its codec pair.
#ifndef TAVU_CRYPTO_PKI_PKCS10_H
#define TAVU_CRYPTO_PKI_PKCS10_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/pki/x509_name.h"
#include "crypto/pki/x509_spki.h"

// CertificationRequestInfo; attributes is [0] IMPLICIT and mandatory (an
// empty set when the request has none), with SEC_Attribute_S elements.
struct SEC_CertReqInfo_S {
    AsnInt version;
    SEC_Name_S *subject;
    SEC_PubKeyInfo_S *subjectPKInfo;
    SEC_List_S *attributes;
};

struct SEC_CertReq_S {
    SEC_CertReqInfo_S *certificationRequestInfo;
    AsnAlgId *signatureAlgorithm;
    AsnBits signature;
};

extern const AsnTypeDesc SEC_CertReqDesc;
extern const AsnTypeDesc SEC_CertReqInfoDesc;

// A new DER buffer of *length + 1 bytes (trailing zero), or null; a null
// argument logs "Invalid argument", a failed encoding "Encode failed".
uint8_t *SEC_encodeCertReq(const SEC_CertReq_S *req, uint32_t *length);
// A new record (release it with SEC_asnFree and free it), or null; *used
// receives the bytes it took.
SEC_CertReq_S *SEC_decodeCertReq(const uint8_t *der, uint32_t length, uint32_t *used);

#endif
