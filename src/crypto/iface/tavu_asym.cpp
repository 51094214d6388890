// The abstract asymmetric interfaces: every slot refuses or does nothing.
#include "crypto/iface/tavu_asym.h"

namespace {
// Zero means the key was refused, following the setKey convention of 1 for accepted.
int refuseKey(void *, TavuByteBuf) { return 0; }
// Callers may pass a null status; otherwise it receives a non-zero code along with the empty view.
TavuByteBuf noSig(void *, TavuByteBuf, uint32_t *status) {
    if (status != nullptr) *status = 1;
    return TavuByteBuf{nullptr, 0};
}
int noVri(void *, TavuByteBuf, TavuByteBuf) { return 0; }
TavuByteBuf noCrypt(void *, TavuByteBuf, TavuByteBuf, uint32_t *status) {
    if (status != nullptr) *status = 1;
    return TavuByteBuf{nullptr, 0};
}
// Here 0 would mean success, so refusal is 1, the opposite sense to refuseKey.
uint32_t noPair(void *) { return 1; }
TavuByteBuf noView(void *) { return TavuByteBuf{nullptr, 0}; }
} // namespace

const TavuAsymBaseClass TavuAsymBase_class = {{&TavuObject_class, TavuEmptyMethod}, refuseKey};

const TavuAsymSigClass TavuAsymSig_class = {{{&TavuAsymBase_class.hdr, TavuEmptyMethod}, refuseKey}, noSig};

const TavuAsymVerClass TavuAsymVer_class = {{{&TavuAsymBase_class.hdr, TavuEmptyMethod}, refuseKey}, noVri};

const TavuAsymEncClass TavuAsymEnc_class = {
    {{&TavuAsymBase_class.hdr, TavuEmptyMethod}, refuseKey}, TavuZeroMethod, noCrypt};

const TavuAsymDecClass TavuAsymDec_class = {
    {{&TavuAsymBase_class.hdr, TavuEmptyMethod}, refuseKey}, TavuZeroMethod, noCrypt};

// Derives from the plain object class because slot 2 is newKeyPair here, not setKey.
const TavuAsymKeyGenClass TavuAsymKeyGen_class = {{&TavuObject_class, TavuEmptyMethod}, noPair, noView, noView};
