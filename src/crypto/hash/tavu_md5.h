// MD5 digest class.
#ifndef TAVU_CRYPTO_HASH_MD5_H
#define TAVU_CRYPTO_HASH_MD5_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuMd5 {
    TavuObject obj;
    uint32_t h[4];    // chaining value A, B, C, D
    uint64_t bits;    // message bits so far
    uint8_t data[64]; // pending partial block
    uint32_t num;     // pending bytes, 0..63
};

extern const TavuDigestClass TavuMd5_class;

void TavuMd5_ctor(TavuMd5 *self);
void TavuMd5_destroy(void *self);
uint32_t TavuMd5_size(const void *self);
int TavuMd5_update(void *self, const uint8_t *data, uint32_t len);
int TavuMd5_copy(void *self, const void *other);
int TavuMd5_final(void *self, uint8_t *out);
int TavuMd5_reset(void *self);

#endif
