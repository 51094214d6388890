// SHA-512 and SHA-384 digest classes (SHA-384 is the SHA-512 computation
// with its own initial value, cut to 48 bytes).
#ifndef TAVU_CRYPTO_HASH_SHA512_H
#define TAVU_CRYPTO_HASH_SHA512_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuSha512 {
    TavuObject obj;
    uint64_t count;     // message bytes so far, low half ...
    uint64_t countHigh; // ... and high half of a 128-bit count
    uint64_t h[8];      // chaining value
    uint8_t data[128];  // pending partial block; its length is count mod 128
};
typedef TavuSha512 TavuSha384;

extern const TavuDigestClass TavuSha512_class;
extern const TavuDigestClass TavuSha384_class;

void TavuSha512_ctor(TavuSha512 *self);
void TavuSha384_ctor(TavuSha384 *self);
void TavuSha512_destroy(void *self);
uint32_t TavuSha512_size(const void *self);
uint32_t TavuSha384_size(const void *self);
int TavuSha512_update(void *self, const uint8_t *data, uint32_t len);
int TavuSha512_copy(void *self, const void *other);
int TavuSha512_final(void *self, uint8_t *out);
int TavuSha384_final(void *self, uint8_t *out);
int TavuSha512_reset(void *self);
int TavuSha384_reset(void *self);

#endif
