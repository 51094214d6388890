// DSA and Diffie-Hellman key codec: key bodies to key blobs and back.
//   public half:  y, then the three parameter numbers in record order
//   private half: x, then the three parameter numbers in record order
#ifndef TAVU_CRYPTO_TAVU_SECIFACEDSA_H
#define TAVU_CRYPTO_TAVU_SECIFACEDSA_H

#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asymkey.h"

struct TavuAsymDsaCodec {
    TavuObject obj;
};
extern const TavuAsymCodecClass TavuAsymDsaCodec_class;
void TavuAsymDsaCodec_ctor(TavuAsymDsaCodec *codec);
// 0, 1 for a null codec, 0x73020001 for an unusable key or blob, 0x73010048.
uint32_t TavuAsymDsaCodec_keyEncode(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key);
// Decodes a pair blob into a new kind-3 body with its parameters, set into
// key (type and count are the caller's).
uint32_t TavuAsymDsaCodec_keyDecode(void *codec, SEC_PKEY_S *key, const TavuAsymKey *blob);

#endif
