// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
//                                     subjectPublicKey BIT STRING }
#ifndef TAVU_CRYPTO_PKI_X509_SPKI_H
#define TAVU_CRYPTO_PKI_X509_SPKI_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"

// The key's algorithm with its parameters (NULL for RSA, the DSA or DH
// domain parameters, the EC parameters once their codec joins the parameter
// table) and the public key bits (RSAPublicKey, an INTEGER y, or an EC
// point).
struct SEC_PubKeyInfo_S {
    AsnAlgId *algorithm;
    AsnBits subjectPublicKey;
};

extern const AsnTypeDesc SEC_PubKeyInfoDesc;

// A new DER buffer of *length + 1 bytes (trailing zero), or null.
uint8_t *SEC_encodePubKeyInfo(const SEC_PubKeyInfo_S *info, uint32_t *length);
// A new record (release it with SEC_asnFree and free it), or null; *used
// receives the bytes it took.
SEC_PubKeyInfo_S *SEC_decodePubKeyInfo(const uint8_t *der, uint32_t length, uint32_t *used);

#endif
