// The X.509 certificate revocation list and its codec pair.
#ifndef TAVU_CRYPTO_PKI_X509_CRL_1_H
#define TAVU_CRYPTO_PKI_X509_CRL_1_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/x509_name.h"

// One entry of revokedCertificates.
struct SEC_RevokedCert_S {
    SEC_BigInt_S userCertificate; // one sign byte kept, written as it is
    SEC_Time_S *revocationDate;
    SEC_List_S *crlEntryExtensions; // optional
};

struct SEC_TbsCrl_S {
    AsnInt *version; // optional
    AsnAlgId *signature;
    SEC_Name_S *issuer;
    SEC_Time_S *thisUpdate;
    SEC_Time_S *nextUpdate;          // optional
    SEC_List_S *revokedCertificates; // optional; SEC_RevokedCert_S elements
    SEC_List_S *crlExtensions;       // [0] EXPLICIT, optional
};

struct SEC_Crl_S {
    SEC_TbsCrl_S *tbsCertList;
    AsnAlgId *signatureAlgorithm;
    AsnBits signature;
    uint32_t count; // 1 after SEC_decodeCrl, read by nothing
};

extern const AsnTypeDesc SEC_CrlDesc;
extern const AsnTypeDesc SEC_TbsCrlDesc;
extern const AsnTypeDesc SEC_RevokedCertDesc;

// Null, logging nothing, unless the CRL has its TBS part, both signature
// algorithm identifiers, the signature bits, the issuer and thisUpdate;
// else a new DER buffer of *length + 1 bytes, or null ("Encode failed"
// logged).
uint8_t *SEC_encodeCrl(const SEC_Crl_S *crl, uint32_t *length);
// A new record (release it with SEC_asnFree and free it), or null; *used
// receives the bytes it took.
SEC_Crl_S *SEC_decodeCrl(const uint8_t *der, uint32_t length, uint32_t *used);

#endif
