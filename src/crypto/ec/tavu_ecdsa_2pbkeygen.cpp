// Key pairs on binary-field curves: d in [1, n - 1], Q = dG.
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/ec/tavu_ecdsa_keygen.h"

namespace {

// Filled by position, so the order must match TavuEcKeyGenTexts: the third text is logged when the
// multiplication returns -1, the fourth when it returns 0.
const TavuEcKeyGenTexts kTexts = {
    "TavuEcdsa2PbKeyGen_newKeyPair : Random generation failed",
    "TavuEcdsa2PbKeyGen_newKeyPair : Mod Operation failed",
    "TavuEcdsa2PbKeyGen_newKeyPair : Curve parameters do not fit",
    "TavuEcdsa2PbKeyGen_newKeyPair : kG is at infinity",
    "TavuEcdsa2PbKeyGen_newKeyPair : Prv key decode failed",
    "TavuEcdsa2PbKeyGen_newKeyPair : Pub key decode failed",
    "TavuEcdsa2PbKeyGen_newKeyPair : Para decode failed",
    "TavuEcdsa2PbKeyGen_newKeyPair : Memory Allocation failed",
};

// Either binary field type gives the same curve arithmetic.
int baseMul(TavuEcdsaKeyGen *gen, const uint32_t *d, TavuEcpPoint *q) {
    // The constant only selects the arithmetic; the blobs still carry gen->fieldType, so a
    // pentanomial key keeps its own type.
    return TavuEcBaseMul(&gen->para, TAVU_EC_FIELD_TRINOMIAL, d, q);
}

} // namespace

uint32_t TavuEcdsa2PbKeyGen_newKeyPair(void *self) {
    TavuEcdsa2PbKeyGen *gen = static_cast<TavuEcdsa2PbKeyGen *>(self);
    if (gen == nullptr) return 1;
    // The reduction polynomial has m + 1 bits: m = 233 gives 234 bits and fb = 30.
    const uint32_t fb = (TavuNumBits(gen->para.curve.first, TAVU_NUM_WORDS) + 7) / 8;
    return TavuEcKeyGenMakePair(gen, &kTexts, baseMul, fb);
}
