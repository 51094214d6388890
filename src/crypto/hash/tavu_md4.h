// MD4 digest class.
#ifndef TAVU_CRYPTO_HASH_MD4_H
#define TAVU_CRYPTO_HASH_MD4_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuMd4 {
    TavuObject obj;
    uint64_t count;   // message bytes so far; the pending length is count mod 64
    uint32_t h[4];    // chaining value A, B, C, D
    uint8_t data[64]; // pending partial block
};

extern const TavuDigestClass TavuMd4_class;

void TavuMd4_ctor(TavuMd4 *self);
void TavuMd4_destroy(void *self);
uint32_t TavuMd4_size(const void *self);
int TavuMd4_update(void *self, const uint8_t *data, uint32_t len);
int TavuMd4_copy(void *self, const void *other);
int TavuMd4_final(void *self, uint8_t *out);
int TavuMd4_reset(void *self);

#endif
