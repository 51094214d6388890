// CFB in both directions: the ciphertext segment is shifted into the
// register.
#include <cstring>

#include "crypto/sym/tavu_opmode.h"

const TavuOpMode TavuCfbEnc_class = {{&TavuOpMode_class.base, TavuOpMode_destroy}, TavuOpMode_segSize,
                                     TavuCfbEnc_process};
const TavuOpMode TavuCfbDec_class = {{&TavuOpMode_class.base, TavuOpMode_destroy}, TavuOpMode_segSize,
                                     TavuCfbDec_process};

void TavuCfbEnc_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuCfbEnc_class); }
void TavuCfbDec_ctor(TavuMode *m) { TavuOpMode_ctorEmpty(m, &TavuCfbDec_class); }

int TavuCfbEnc_ctor1(TavuMode *m, void *cipher, uint32_t segSize) {
    return TavuOpMode_ctorChain(m, &TavuCfbEnc_class, cipher, segSize, "TavuCfbEnc_ctor1");
}

int TavuCfbDec_ctor1(TavuMode *m, void *cipher, uint32_t segSize) {
    return TavuOpMode_ctorChain(m, &TavuCfbDec_class, cipher, segSize, "TavuCfbDec_ctor1");
}

int TavuCfbEnc_setUp(TavuMode *m, void *cipher, uint32_t segSize) {
    TavuObject_destroy(m);
    return TavuCfbEnc_ctor1(m, cipher, segSize);
}

int TavuCfbDec_setUp(TavuMode *m, void *cipher, uint32_t segSize) {
    TavuObject_destroy(m);
    return TavuCfbDec_ctor1(m, cipher, segSize);
}

namespace {
// t := E(register); out := in xor t over s bytes; the ciphertext segment
// (out when encrypting, in when decrypting) is shifted into the register.
int cfb(TavuMode *m, uint8_t *out, const uint8_t *in, uint32_t n, bool encrypt) {
    void *c = m->cipher;
    auto block = TavuClassOf<TavuBlkCiph>(c)->process;
    const uint32_t b = TavuBlkCiph_blockSizeOf(c), s = m->segSize;
    uint8_t t[TAVU_MODE_MAX_BLOCK], seg[TAVU_MODE_MAX_BLOCK];
    for (uint32_t i = 0; i < n; i++) {
        block(c, t, m->chain, 1);
        if (!encrypt) std::memcpy(seg, in + i * s, s);
        TavuMode_xor(out + i * s, in + i * s, t, s);
        std::memcpy(m->chain, encrypt ? out + i * s : seg, s);
        TavuRotateBytes(m->chain, b, s);
    }
    SEC_cleanse(t, sizeof t);
    SEC_cleanse(seg, sizeof seg);
    return 1;
}
} // namespace

int TavuCfbEnc_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    return cfb(static_cast<TavuMode *>(self), out, in, n, true);
}

// With whole-block segments each keystream block is E of the ciphertext
// block before it, so when input and output are apart the cipher gets the
// run in one call: E(register), then E(in_0 .. in_{n-2}) behind it.
int TavuCfbDec_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    const uint32_t b = TavuBlkCiph_blockSizeOf(m->cipher);
    const uintptr_t o0 = reinterpret_cast<uintptr_t>(out), i0 = reinterpret_cast<uintptr_t>(in);
    const uintptr_t bytes = static_cast<uintptr_t>(n) * b;
    if (m->segSize != b || n < 2 || !(o0 + bytes <= i0 || i0 + bytes <= o0)) return cfb(m, out, in, n, false);
    TavuBlkCiph_processOf(m->cipher, out, m->chain, 1);
    TavuBlkCiph_processOf(m->cipher, out + b, in, n - 1);
    TavuMode_xor(out, out, in, n * b);
    std::memcpy(m->chain, in + (n - 1) * b, b);
    return 1;
}
