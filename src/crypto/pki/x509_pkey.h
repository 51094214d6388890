// DER codecs of keys: private keys in their traditional forms (PKCS#1
// RSAPrivateKey, the DSA private-key sequence, SEC1 ECPrivateKey, a bare DH
// private value), public keys (RSAPublicKey, the INTEGER y of DSA and DH,
// the octets of an EC point), and the X9.62 EC and X9.42 DH domain
// parameters, which the template engine cannot express.
#ifndef TAVU_CRYPTO_PKI_X509_PKEY_H
#define TAVU_CRYPTO_PKI_X509_PKEY_H

#include <cstdint>

#include "crypto/asn1/asn_desc.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"
#include "crypto/iface/sec_pkey.h"

// RSAPrivateKey. A version other than 0 announces other prime infos.
struct SEC_RsaPrivKey_S {
    AsnInt version;
    SEC_BigInt_S n, e, d, p, q, dP, dQ, qInv;
    SEC_List_S *otherPrimeInfos; // optional
};

// OtherPrimeInfo, the element of otherPrimeInfos.
struct SEC_RsaOtherPrime_S {
    SEC_BigInt_S prime, exponent, coefficient;
};

// RSAPublicKey.
struct SEC_RsaPubKey_S {
    SEC_BigInt_S n, e;
};

// The DSA private-key sequence.
struct SEC_DsaPrivKey_S {
    AsnInt version;
    SEC_BigInt_S p, q, g, y, x;
};

// ECPrivateKey (SEC1): the private scalar's octets, the curve and the public
// point's octets in a BIT STRING.
struct SEC_EcPrivKey_S {
    AsnInt version;
    AsnOcts *privateKey;
    SEC_EcPara_S *parameters; // [0] EXPLICIT, optional
    AsnBits *publicKey;       // [1] EXPLICIT, optional
};

extern const AsnTypeDesc SEC_RsaPrivKeyDesc;
extern const AsnTypeDesc SEC_RsaPubKeyDesc;
extern const AsnTypeDesc SEC_DsaPrivKeyDesc;
// DH parameters: SEQUENCE { p, g, q, j OPTIONAL, validationParms OPTIONAL }
// into a SEC_DlPara_S (p, g, q); j and validationParms are skipped when
// decoding and not written.
extern const AsnTypeDesc SEC_DhParaDesc;

extern const AsnTypeDesc SEC_EcPrivKeyDesc;
// ECParameters ::= CHOICE { implicitlyCA NULL, namedCurve OBJECT IDENTIFIER,
// specifiedCurve SpecifiedECDomain } into a SEC_EcPara_S. A zeroed record
// is implicitlyCA, one whose curve identifier has an OID the named curve;
// a named curve decodes to its built-in record. The free function releases
// the cofactor record.
extern const AsnTypeDesc SEC_EcParaDesc;

uint32_t SEC_encodeEcPara(AsnBuf *b, void *value, const AsnMemberDesc *entry);
SEC_ErrCode SEC_decodeEcPara(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);
void SEC_freeEcPara(void *value, const AsnMemberDesc *entry);

uint32_t SEC_encodeDhPara(AsnBuf *b, void *value, const AsnMemberDesc *entry);
SEC_ErrCode SEC_decodeDhPara(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);

// The private key of an RSA, DSA, EC or DH key in DER: a new buffer (free with
// tavu_sftp_free after wiping *length bytes), or null with *length 0.
uint8_t *SEC_encodePrivKey(const SEC_PKEY_S *key, uint32_t *length);
// The public key in DER: RSAPublicKey for RSA, the INTEGER y for DSA and DH,
// the point's octets (not DER-wrapped) for EC;
// null with *length 0 for a key without public part.
uint8_t *SEC_encodePubKey(const SEC_PKEY_S *key, uint32_t *length);
// A new key of the type holding the private key decoded from DER (kind 2),
// or null. *used receives the bytes the key took; bytes after it are
// ignored.
SEC_PKEY_S *SEC_decodePrivKey(uint32_t type, const uint8_t *der, uint32_t length, uint32_t *used);

#endif
