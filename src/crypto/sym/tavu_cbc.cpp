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

// out_i := E(in_i xor prev): the cipher's own CBC slot, which may keep its
// key schedule in registers along the chain.
int TavuCbcEnc_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    TavuBlkCiph_cbcEncryptOf(m->cipher, out, in, n, m->chain);
    return 1;
}

// out_i := D(in_i) xor prev: the cipher's own CBC slot, which may run the
// independent block decryptions side by side.
int TavuCbcDec_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuMode *m = static_cast<TavuMode *>(self);
    TavuBlkCiph_cbcDecryptOf(m->cipher, out, in, n, m->chain);
    return 1;
}
