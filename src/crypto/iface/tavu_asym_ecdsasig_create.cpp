// Creators of the ECDSA sign and verify sets.
#include "crypto/ec/tavu_ecdsa.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifaceec.h"

// The unnamed numbers exist for the common creator signature and are ignored. The second boolean
// goes with digestCid: it is true here, whereas the SM2 creators pass false and a zero id.
uint32_t crEcdsaSigObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return TavuAsymSigSet_build(out, TavuAsymEcCodec_ctor, TavuEcdsaGen_ctor, true, true, digestCid,
                                "crEcdsaSigObject : Memory Allocation failed");
}

uint32_t crEcdsaVriObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return TavuAsymSigSet_build(out, TavuAsymEcCodec_ctor, TavuEcdsaVri_ctor, false, true, digestCid,
                                "crEcdsaVriObject : Memory Allocation failed");
}
