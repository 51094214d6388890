// Elliptic-curve key codec (ECDSA and ECDH keys): key bodies to key blobs
// and back.
//   public half:  x, y (number elements of whole words), curve kind (u32
//                 little-endian), the parameter blob
//   private half: d (exact length), curve kind, the parameter blob
// Curve kind: 1 prime field, 2 binary trinomial, 3 binary pentanomial. The
// codec keeps a copy of the domain parameters, which the decoder gives to
// the keys it builds (key-pair generation sets them first).
#ifndef TAVU_CRYPTO_TAVU_SECIFACEEC_H
#define TAVU_CRYPTO_TAVU_SECIFACEEC_H

#include "crypto/ec/tavu_ecdsa_keygen.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asymkey.h"

struct TavuAsymEcCodec {
    TavuObject obj;
    SEC_EcPara_S para; // its cofactor record owned
};
extern const TavuAsymCodecClass TavuAsymEcCodec_class;
void TavuAsymEcCodec_ctor(TavuAsymEcCodec *codec);
// Slot 1: frees the cofactor copy.
void TavuAsymEcCodec_destroy(void *codec);
// Copies the parameters (and the cofactor) into the codec: 0 or 0x73010048.
uint32_t TavuAsymEcCodec_setPara(TavuAsymEcCodec *codec, const SEC_EcPara_S *para);
// 0, 1 (null codec, or parameters or values the curve layer refuses),
// 0x73020001, 0x73010048.
uint32_t TavuAsymEcCodec_keyEncode(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key);
// A pair blob into a new kind-3 body with a copy of the codec's parameters.
uint32_t TavuAsymEcCodec_keyDecode(void *codec, SEC_PKEY_S *key, const TavuAsymKey *blob);

// The curve kind of a parameter record (0 for an unknown field or basis),
// and a generator of that kind holding the numbers of the record. The
// generator is constructed into *gen; 1 when it took them, else 0.
uint32_t TavuEcParaCurveKind(const SEC_EcPara_S *para);
int TavuEcParaToKeyGen(TavuEcdsaKeyGen *gen, const SEC_EcPara_S *para, uint32_t curveKind);

#endif
