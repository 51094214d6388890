// Creators of the DSA sign and verify sets.
#include "crypto/dsa/tavu_dsa.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacedsa.h"

namespace {

// Both directions share the DSA codec and hand digestCid on unchanged. What differs is the
// operation constructor, the first boolean (true to sign, false to verify) and the log text, which
// names the public creator rather than this helper.
uint32_t buildDsaSigSet(TavuAsymOpSet **out, uint32_t digestCid, bool sign) {
    const char *allocText = sign ? "crDsaSigObject : Memory Allocation failed" : "crDsaVriObject : Memory Allocation failed";
    if (sign) return TavuAsymSigSet_build(out, TavuAsymDsaCodec_ctor, TavuDsaGen_ctor, true, true, digestCid, allocText);
    return TavuAsymSigSet_build(out, TavuAsymDsaCodec_ctor, TavuDsaVri_ctor, false, true, digestCid, allocText);
}

} // namespace

uint32_t crDsaSigObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return buildDsaSigSet(out, digestCid, true);
}

uint32_t crDsaVriObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return buildDsaSigSet(out, digestCid, false);
}
