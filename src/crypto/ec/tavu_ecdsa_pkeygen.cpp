// Key pairs on prime-field curves: d in [1, n - 1], Q = dG.
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/ec/tavu_ecdsa_keygen.h"

namespace {

// Positional like the struct TavuEcKeyGenTexts: a text moved to another place would be logged for
// the wrong failure.
const TavuEcKeyGenTexts kTexts = {
    "TavuEcdsaPKeyGen_newKeyPair : Random generation failed",
    "TavuEcdsaPKeyGen_newKeyPair : Mod operation failed",
    "TavuEcdsaPKeyGen_newKeyPair : TavuEcpNumMul failed",
    "TavuEcdsaPKeyGen_newKeyPair : kG is at infinity",
    "TavuEcdsaPKeyGen_newKeyPair : Private key decode failed",
    "TavuEcdsaPKeyGen_newKeyPair : Public key decode failed",
    "TavuEcdsaPKeyGen_newKeyPair : Para decode failed",
    "TavuEcdsaPKeyGen_newKeyPair : Memory Allocation failed",
};

// Adapts TavuEcBaseMul to the TavuEcKeyGenMul signature, fixing the prime-field arithmetic
// whatever gen->fieldType says.
int baseMul(TavuEcdsaKeyGen *gen, const uint32_t *d, TavuEcpPoint *q) {
    return TavuEcBaseMul(&gen->para, TAVU_EC_FIELD_PRIME, d, q);
}

} // namespace

uint32_t TavuEcdsaPKeyGen_newKeyPair(void *self) {
    TavuEcdsaPKeyGen *gen = static_cast<TavuEcdsaPKeyGen *>(self);
    if (gen == nullptr) return 1;
    // Rounds the bit length of p up to bytes: 256 bits give 32, 521 bits give 66. Parameters must
    // be set beforehand, as p is read here.
    const uint32_t fb = (TavuNumBits(gen->para.curve.first, TAVU_NUM_WORDS) + 7) / 8;
    return TavuEcKeyGenMakePair(gen, &kTexts, baseMul, fb);
}
