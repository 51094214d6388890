// PKCS#8 private-key infos, plain and encrypted, and their codec pairs.
#ifndef TAVU_CRYPTO_PKI_PKCS8_H
#define TAVU_CRYPTO_PKI_PKCS8_H

#include <cstdint>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_list.h"

// PrivateKeyInfo. privateKey holds the key's own DER (an RSAPrivateKey, the
// INTEGER x of DSA, ...): its release wipes the bytes, and so does the
// release of every record the decoder used.
struct SEC_PrivKeyInfo_S {
    AsnInt version;
    AsnAlgId *privateKeyAlgorithm;
    AsnOcts privateKey;
    SEC_List_S *attributes; // [0] IMPLICIT, optional; SEC_Attribute_S elements
};

// EncryptedPrivateKeyInfo: the algorithm (a PBES2 or PBE identifier with its
// parameters) and the encrypted PrivateKeyInfo.
struct SEC_EncPrivKeyInfo_S {
    AsnAlgId *encryptionAlgorithm;
    AsnOcts encryptedData;
};

extern const AsnTypeDesc SEC_PrivKeyInfoDesc;
extern const AsnTypeDesc SEC_EncPrivKeyInfoDesc;

// New DER buffers of *length + 1 bytes (trailing zero), or null. The plain
// encoding holds the private key: wipe it before freeing.
uint8_t *SEC_encodePrivKeyInfo(const SEC_PrivKeyInfo_S *info, uint32_t *length);
uint8_t *SEC_encodeEncPrivKeyInfo(const SEC_EncPrivKeyInfo_S *info, uint32_t *length);
// New records (release them with SEC_asnFree and free them), or null;
// *used receives the bytes they took.
SEC_PrivKeyInfo_S *SEC_decodePrivKeyInfo(const uint8_t *der, uint32_t length, uint32_t *used);
SEC_EncPrivKeyInfo_S *SEC_decodeEncPrivKeyInfo(const uint8_t *der, uint32_t length, uint32_t *used);

#endif
