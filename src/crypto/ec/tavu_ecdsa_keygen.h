// Elliptic-curve key-pair generators (TavuAsymKeyGen): the abstract
// TavuEcdsaKeyGen holds the domain parameters and the last pair's key-blob
// halves; TavuEcdsaPKeyGen makes pairs on prime-field curves and
// TavuEcdsa2PbKeyGen on binary-field curves.
//
// Halves (tavu_ecp.h):
//   private: [d element, exact length][field type, u32 little-endian][parameter blob]
//   public:  [x element][y element][field type][parameter blob]
// The point elements are padded to whole words, then trimmed of leading
// zero bytes where they are longer than the field (TavuEcKeyBlobTrim).
#ifndef TAVU_CRYPTO_TAVU_ECDSA_KEYGEN_H
#define TAVU_CRYPTO_TAVU_ECDSA_KEYGEN_H

#include <cstdint>

#include "crypto/ec/tavu_ecp.h"
#include "crypto/iface/tavu_asym.h"

struct TavuEcdsaKeyGen {
    TavuObject obj;
    TavuEcPara para;
    uint8_t *prv;       // owned, wiped before release
    uint8_t *pub;       // owned
    uint32_t prvLen;
    uint32_t pubLen;
    void *rng;          // TavuRng, not owned: the library generator at construction
    uint32_t fieldType; // TAVU_EC_FIELD_*, 1 at construction
    uint32_t check;     // 1: the base point comes as (Gx, parity of Gy)
};
typedef TavuEcdsaKeyGen TavuEcdsaPKeyGen;
typedef TavuEcdsaKeyGen TavuEcdsa2PbKeyGen;

extern const TavuAsymKeyGenClass TavuEcdsaKeyGen_class;
extern const TavuAsymKeyGenClass TavuEcdsaPKeyGen_class;
extern const TavuAsymKeyGenClass TavuEcdsa2PbKeyGen_class;

void TavuEcdsaKeyGen_ctor(TavuEcdsaKeyGen *gen);
void TavuEcdsaPKeyGen_ctor(TavuEcdsaPKeyGen *gen);
void TavuEcdsa2PbKeyGen_ctor(TavuEcdsa2PbKeyGen *gen);
// Slot 1: the parameters' encoded forms freed, the public half freed, the
// private half wiped and freed.
void TavuEcdsaKeyGen_destroy(void *gen);
// Slots 3 and 4: views of the last pair's halves; empty before the first
// pair and for a null object.
TavuByteBuf TavuEcdsaKeyGen_getPubKey(void *gen);
TavuByteBuf TavuEcdsaKeyGen_getPrvKey(void *gen);
void TavuEcdsaKeyGen_setCheck(TavuEcdsaKeyGen *gen, uint32_t check);
// Stores the field type and the parameters (TavuEcPara_set; exps = {m, k,
// k1, k2, k3}). With the check flag the lowest word of Gy must be 0 or 1 and
// G becomes the curve point with x = Gx and y of that parity (prime fields
// only). 1, or 0 for a null object, numbers that do not fit or a failed
// decompression.
int TavuEcdsaKeyGen_setPara(TavuEcdsaKeyGen *gen, uint32_t fieldType, const uint32_t *exps, TavuByteBuf p,
                            TavuByteBuf a, TavuByteBuf b, TavuByteBuf gx, TavuByteBuf gy, TavuByteBuf n,
                            TavuByteBuf h);
// Slot 2: a new pair replacing the last one: 0; 1 on failure (also a failed
// draw from the generator); 0x7301003a when a half cannot be allocated. A
// failure leaves the previous halves in place.
uint32_t TavuEcdsaPKeyGen_newKeyPair(void *gen);
uint32_t TavuEcdsa2PbKeyGen_newKeyPair(void *gen);

// ---- Shared by the two generators ------------------------------------------------------
// The log texts of one generator.
struct TavuEcKeyGenTexts {
    const char *randFail, *modFail, *mulFail, *infinity, *prvFail, *pubFail, *paraFail, *allocFail;
};
// Q = dG on the generator's curve: 1, 0 for the point at infinity, -1 on
// failure.
typedef int (*TavuEcKeyGenMul)(TavuEcdsaKeyGen *gen, const uint32_t *d, TavuEcpPoint *q);
// The steps of newKeyPair around the multiplication; fb is the field's
// byte length.
uint32_t TavuEcKeyGenMakePair(TavuEcdsaKeyGen *gen, const TavuEcKeyGenTexts *texts, TavuEcKeyGenMul mul,
                              uint32_t fb);

// Walks the number elements of the blob: one longer than fb bytes whose
// first byte is zero loses its leading zero bytes (the rest of the blob
// moves down, the element's length and the blob's length shrink). An element
// that is zero throughout stays; the walk stops at an element that runs
// past the blob.
void TavuEcKeyBlobTrim(TavuByteBuf *blob, uint32_t fb);

#endif
