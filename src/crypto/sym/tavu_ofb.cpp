// OFB: one routine for both directions.
#include <cstring>

#include "crypto/sym/tavu_opmode.h"

// Turns a block cipher into a keystream generator and xors that stream over the data, so the two
// descriptors differ only in identity and share one process body. Construction allocates the
// register, the IV is loaded into it before the first unit, and each process call continues from
// where the previous one left it.
const TavuOpMode TavuOfbEnc_class = {{&TavuOpMode_class.base, TavuOpMode_destroy}, TavuOpMode_segSize,
                                     TavuOfb_process};
const TavuOpMode TavuOfbDec_class = {{&TavuOpMode_class.base, TavuOpMode_destroy}, TavuOpMode_segSize,
                                     TavuOfb_process};

void TavuOfbEnc_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuOfbEnc_class); }
void TavuOfbDec_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuOfbDec_class); }

int TavuOfbEnc_ctor1(TavuMode *m, void *cipher, uint32_t segSize) {
    return TavuOpMode_ctorChain(m, &TavuOfbEnc_class, cipher, segSize, "TavuOfbEnc_ctor1");
}

int TavuOfbDec_ctor1(TavuMode *m, void *cipher, uint32_t segSize) {
    return TavuOpMode_ctorChain(m, &TavuOfbDec_class, cipher, segSize, "TavuOfbDec_ctor1");
}

// Slot 1 comes first because the constructor overwrites the chain pointer, which would leak the
// old block. The previous cipher must still be alive here, since the wipe asks it for the block
// size.
int TavuOfbEnc_setUp(TavuMode *m, void *cipher, uint32_t segSize) {
    TavuObject_destroy(m);
    return TavuOfbEnc_ctor1(m, cipher, segSize);
}

int TavuOfbDec_setUp(TavuMode *m, void *cipher, uint32_t segSize) {
    TavuObject_destroy(m);
    return TavuOfbDec_ctor1(m, cipher, segSize);
}

// Per segment: t := E(register); out := in xor t; the register takes its last
// b - s bytes followed by the first s bytes of t.
int TavuOfb_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    void *c = m->cipher;
    auto block = TavuClassOf<TavuBlkCiph>(c)->process;
    const uint32_t b = TavuBlkCiph_blockSizeOf(c), s = m->segSize;
    uint8_t t[TAVU_MODE_MAX_BLOCK];
    for (uint32_t i = 0; i < n; i++) {
        block(c, t, m->chain, 1);
        TavuMode_xor(out + i * s, in + i * s, t, s);
        // With b = 8 and s = 1, c0..c7 becomes t0 c1..c7, and the rotation then gives c1..c7 t0.
        std::memcpy(m->chain, t, s);
        TavuRotateBytes(m->chain, b, s);
    }
    SEC_cleanse(t, sizeof t);
    return 1;
}
