// CBC in both directions.
#include <cstring>

#include "crypto/sym/tavu_opmode.h"

const TavuOpMode TavuCbcEnc_class = {{&TavuOpMode_class.base, TavuOpMode_destroy}, TavuOpMode_blockSize,
                                     TavuCbcEnc_process};
const TavuOpMode TavuCbcDec_class = {{&TavuOpMode_class.base, TavuOpMode_destroy}, TavuOpMode_blockSize,
                                     TavuCbcDec_process};

void TavuCbcEnc_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuCbcEnc_class); }
void TavuCbcDec_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuCbcDec_class); }

int TavuCbcEnc_ctor1(TavuMode *m, void *cipher) {
    return TavuOpMode_ctorChain(m, &TavuCbcEnc_class, cipher, 0, "TavuCbcEnc_ctor1");
}

int TavuCbcDec_ctor1(TavuMode *m, void *cipher) {
    return TavuOpMode_ctorChain(m, &TavuCbcDec_class, cipher, 0, "TavuCbcDec_ctor1");
}

int TavuCbcEnc_setUp(TavuMode *m, void *cipher) {
    TavuObject_destroy(m);
    return TavuCbcEnc_ctor1(m, cipher);
}

int TavuCbcDec_setUp(TavuMode *m, void *cipher) {
    TavuObject_destroy(m);
    return TavuCbcDec_ctor1(m, cipher);
}

// out_i := E(in_i xor prev), the cipher working in place on out_i.
int TavuCbcEnc_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    void *c = m->cipher;
    auto block = TavuClassOf<TavuBlkCiph>(c)->process;
    const uint32_t b = TavuBlkCiph_blockSizeOf(c);
    const uint8_t *prev = m->chain;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *o = out + i * b;
        TavuMode_xor(o, in + i * b, prev, b);
        block(c, o, o, 1);
        prev = o;
    }
    if (n > 0) std::memcpy(m->chain, prev, b);
    return 1;
}

// out_i := D(in_i) xor prev. The drivers never overlap input and output;
// for a caller that works in place the input block is kept aside first.
int TavuCbcDec_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    void *c = m->cipher;
    auto block = TavuClassOf<TavuBlkCiph>(c)->process;
    const uint32_t b = TavuBlkCiph_blockSizeOf(c);
    if (n == 0) return 1;
    const uintptr_t o0 = reinterpret_cast<uintptr_t>(out), i0 = reinterpret_cast<uintptr_t>(in);
    if (o0 + n * b <= i0 || i0 + n * b <= o0) {
        const uint8_t *prev = m->chain;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t *o = out + i * b;
            block(c, o, in + i * b, 1);
            TavuMode_xor(o, o, prev, b);
            prev = in + i * b;
        }
        std::memcpy(m->chain, prev, b);
        return 1;
    }
    uint8_t saved[TAVU_MODE_MAX_BLOCK];
    for (uint32_t i = 0; i < n; i++) {
        std::memcpy(saved, in + i * b, b);
        uint8_t *o = out + i * b;
        block(c, o, saved, 1);
        TavuMode_xor(o, o, m->chain, b);
        std::memcpy(m->chain, saved, b);
    }
    SEC_cleanse(saved, sizeof saved);
    return 1;
}
