// Creators of the SM2 sign and verify sets (no digest).
#include "crypto/ec/tavu_ecdsa.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifaceec.h"

// The fourth number, which the other signature creators read as the digest CID, is ignored: the
// digest flag is false and the id 0.
uint32_t crSm2dsaSigObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t) {
    return TavuAsymSigSet_build(out, TavuAsymEcCodec_ctor, TavuSm2Gen_ctor, true, false, 0,
                                "crSm2dsaSigObject : Memory Allocation failed");
}

// Same codec and digest settings as for signing, with the verifier's constructor and a false first
// boolean.
uint32_t crSm2dsaVriObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t) {
    return TavuAsymSigSet_build(out, TavuAsymEcCodec_ctor, TavuSm2Vri_ctor, false, false, 0,
                                "crSm2dsaVriObject : Memory Allocation failed");
}
