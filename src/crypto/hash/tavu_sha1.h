// SHA-1 digest class.
#ifndef TAVU_CRYPTO_HASH_SHA1_H
#define TAVU_CRYPTO_HASH_SHA1_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuSha1 {
    TavuObject obj;
    uint32_t h[5];     // chaining value
    uint64_t bits;     // message bits so far
    uint8_t data[64];  // pending partial block
    uint32_t num;      // pending bytes, 0..63
};

extern const TavuDigestClass TavuSha1_class;

void TavuSha1_ctor(TavuSha1 *self);
void TavuSha1_destroy(void *self);
uint32_t TavuSha1_size(const void *self);
int TavuSha1_update(void *self, const uint8_t *data, uint32_t len);
int TavuSha1_copy(void *self, const void *other);
int TavuSha1_final(void *self, uint8_t *out);
int TavuSha1_transformBlock(void *self, const uint8_t *block);
int TavuSha1_getState(void *self, uint8_t *out);
int TavuSha1_reset(void *self);

// The compression function over a run of whole 64-byte blocks.
void TavuSha1_compress(uint32_t h[5], const uint8_t *blocks, uint32_t count);
// The portable core that the compression function falls back to when the
// processor lacks the SHA instructions.
void TavuSha1_compressPortable(uint32_t h[5], const uint8_t *blocks, uint32_t count);

#endif
