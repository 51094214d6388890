// SM3 digest class.
#ifndef TAVU_CRYPTO_HASH_SM3_H
#define TAVU_CRYPTO_HASH_SM3_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuSm3 {
    TavuObject obj;
    uint64_t count;   // message bytes so far; the pending length is count mod 64
    uint32_t h[8];    // chaining value
    uint8_t data[64]; // pending partial block
};

extern const TavuDigestClass TavuSm3_class;

void TavuSm3_ctor(TavuSm3 *self);
void TavuSm3_destroy(void *self);
uint32_t TavuSm3_size(const void *self);
int TavuSm3_update(void *self, const uint8_t *data, uint32_t len);
int TavuSm3_copy(void *self, const void *other);
int TavuSm3_final(void *self, uint8_t *out);
int TavuSm3_reset(void *self);

#endif
