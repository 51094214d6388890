// RSA key helpers of the public-key interface.
#ifndef TAVU_CRYPTO_TAVU_SECIFACERSA_H
#define TAVU_CRYPTO_TAVU_SECIFACERSA_H

#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asymkey.h"

// Copies bits, kind and the numbers of src into dst (whose number array must
// be empty): two numbers for a public key, eight otherwise. 0, or
// SEC_ERR_MALLOC_FAIL with dst left without numbers.
uint32_t TavuRsa_copyKey(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst);
uint32_t rsa_copyPub(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst);
uint32_t rsa_copyPrivateCRT(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst);

// RSA key codec: RSA key bodies to key blobs and back.
//   public half:  u16 modulus bits, e, n
//   private half: u16 modulus bits, n, e, p, q, dP, dQ, qInv, d
struct TavuAsymRsaCodec {
    TavuObject obj;
};
extern const TavuAsymCodecClass TavuAsymRsaCodec_class;
void TavuAsymRsaCodec_ctor(TavuAsymRsaCodec *codec);
// 0, 1 for a null codec, 0x73020001 for an unusable key or blob, 0x73010048.
uint32_t TavuAsymRsaCodec_keyEncode(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key);
// Decodes a pair blob into a new kind-3 body set into key (type and count
// are the caller's).
uint32_t TavuAsymRsaCodec_keyDecode(void *codec, SEC_PKEY_S *key, const TavuAsymKey *blob);

#endif
