// The stream driver of RC4: moves bytes from the input ring through the
// keystream into the output ring.
#ifndef TAVU_CRYPTO_SYM_RC4STRM_H
#define TAVU_CRYPTO_SYM_RC4STRM_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

struct TavuRc4Strm {
    TavuObject obj;
    void *state; // the TavuRc4 object, not owned
    TavuRingBuf *input;
    TavuRingBuf *output;
    uint32_t final;
};

extern const TavuSymCiph TavuRc4Strm_class;

void TavuRc4Strm_ctor(TavuRc4Strm *s, void *state);
void TavuRc4Strm_setBuffers(void *self, TavuRingBuf *out, TavuRingBuf *in);
int TavuRc4Strm_process(void *self);
int TavuRc4Strm_setFinal(void *self);

#endif
