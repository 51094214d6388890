// The abstract symmetric interfaces and the block ciphers' default slot 5.
#include "crypto/sym/tavu_sym.h"

namespace {
uint32_t zeroSize(const void *) { return 0; }
int refuseKey(void *, const uint8_t *, uint32_t) { return 0; }
int noBlocks(void *, uint8_t *, const uint8_t *, uint32_t) { return 0; }
void noStream(void *, uint8_t *, const uint8_t *, uint32_t) {}
void noPad(const void *, uint8_t *, uint32_t, uint32_t) {}
int noUnpad(const void *, uint32_t *, const uint8_t *, uint32_t) { return 0; }
void noBuffers(void *, TavuRingBuf *, TavuRingBuf *) {}
int noStatus(void *) { return 0; }
} // namespace

const TavuBlkCiph TavuBlkCiph_class = {
    {&TavuObject_class, TavuEmptyMethod}, zeroSize, TavuEmptyMethod, refuseKey, noBlocks};

const TavuBlkCiphEnc TavuBlkCiphEnc_class = {
    {{&TavuBlkCiph_class.base, TavuEmptyMethod}, zeroSize, TavuEmptyMethod, refuseKey, TavuBlkCiph_process},
    noBlocks};

const TavuBlkCiphDec TavuBlkCiphDec_class = {
    {{&TavuBlkCiph_class.base, TavuEmptyMethod}, zeroSize, TavuEmptyMethod, refuseKey, TavuBlkCiph_process},
    noBlocks};

const TavuStrmCiph TavuStrmCiph_class = {{&TavuObject_class, TavuEmptyMethod}, refuseKey, noStream};

const TavuOpMode TavuOpMode_class = {{&TavuObject_class, TavuEmptyMethod}, zeroSize, noBlocks};

const TavuPad TavuPad_class = {{&TavuObject_class, TavuEmptyMethod}, noPad, noUnpad};

const TavuSymCiph TavuSymCiph_class = {{&TavuObject_class, TavuEmptyMethod}, noBuffers, noStatus, noStatus};

int TavuBlkCiph_process(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count) {
    // Slot 6 sits right after the five TavuBlkCiph slots in both directions.
    return TavuClassOf<TavuBlkCiphEnc>(cipher)->encrypt(cipher, out, in, count);
}
