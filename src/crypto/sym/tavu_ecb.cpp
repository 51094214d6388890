// ECB: the blocks through the cipher, independently of each other.
#include "crypto/sym/tavu_opmode.h"

const TavuOpMode TavuEcbEnc_class = {{&TavuOpMode_class.base, TavuEmptyMethod}, TavuOpMode_blockSize, TavuEcb_process};
const TavuOpMode TavuEcbDec_class = {{&TavuOpMode_class.base, TavuEmptyMethod}, TavuOpMode_blockSize, TavuEcb_process};

void TavuEcbEnc_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuEcbEnc_class); }
void TavuEcbDec_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuEcbDec_class); }

int TavuEcbEnc_ctor1(TavuMode *m, void *cipher) {
    TavuEcbEnc_ctor(m);
    m->cipher = cipher;
    return 1;
}

int TavuEcbDec_ctor1(TavuMode *m, void *cipher) {
    TavuEcbDec_ctor(m);
    m->cipher = cipher;
    return 1;
}

// The whole run in one cipher call: a cipher with a multi-block path uses it.
int TavuEcb_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    if (n == 0) return 0;
    TavuMode *m = static_cast<TavuMode *>(self);
    return TavuBlkCiph_processOf(m->cipher, out, in, n);
}
