// The RC4 stream cipher (no keystream bytes discarded).
#ifndef TAVU_CRYPTO_SYM_RC4_H
#define TAVU_CRYPTO_SYM_RC4_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

struct TavuRc4 {
    TavuObject obj;
    uint32_t i, j;   // keystream indices
    uint32_t S[256]; // one state byte per word
};

extern const TavuStrmCiph TavuRc4_class;

void TavuRc4_ctor(TavuRc4 *rc4);
void TavuRc4_destroy(void *self);
// 1 for a key of 1 .. 256 bytes, else 0.
int TavuRc4_setKey(void *self, const uint8_t *key, uint32_t keyLen);
// Xors n bytes with the next n keystream bytes; out may equal in. The state
// carries over between calls.
void TavuRc4_crypt(void *self, uint8_t *out, const uint8_t *in, uint32_t n);

#endif
