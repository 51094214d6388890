// ECB: each block through the cipher on its own.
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

int TavuEcb_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    void *c = m->cipher;
    auto block = TavuClassOf<TavuBlkCiph>(c)->process;
    const uint32_t b = TavuBlkCiph_blockSizeOf(c);
    int result = 0;
    for (uint32_t i = 0; i < n; i++) result = block(c, out + i * b, in + i * b, 1);
    return result;
}
