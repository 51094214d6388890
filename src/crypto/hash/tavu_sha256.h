// SHA-256 and SHA-224 digest classes (SHA-224 is the SHA-256 computation
// with its own initial value, cut to 28 bytes).
#ifndef TAVU_CRYPTO_HASH_SHA256_H
#define TAVU_CRYPTO_HASH_SHA256_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuSha256 {
    TavuObject obj;
    uint64_t count;   // message bytes so far; the pending length is count mod 64
    uint32_t h[8];    // chaining value
    uint8_t data[64]; // pending partial block
};
typedef TavuSha256 TavuSha224;

extern const TavuDigestClass TavuSha256_class;
extern const TavuDigestClass TavuSha224_class;

void TavuSha256_ctor(TavuSha256 *self);
void TavuSha224_ctor(TavuSha224 *self);
void TavuSha256_destroy(void *self);
uint32_t TavuSha256_size(const void *self);
uint32_t TavuSha224_size(const void *self);
int TavuSha256_update(void *self, const uint8_t *data, uint32_t len);
int TavuSha256_copy(void *self, const void *other);
int TavuSha256_final(void *self, uint8_t *out);
int TavuSha224_final(void *self, uint8_t *out);
int TavuSha256_transformBlock(void *self, const uint8_t *block);
int TavuSha256_getState(void *self, uint8_t *out);
int TavuSha256_reset(void *self);
int TavuSha224_reset(void *self);

// The compression function over a run of whole 64-byte blocks.
void TavuSha256_compress(uint32_t h[8], const uint8_t *blocks, uint32_t count);
// The portable core that the compression function falls back to when the
// processor lacks the SHA instructions.
void TavuSha256_compressPortable(uint32_t h[8], const uint8_t *blocks, uint32_t count);

#endif
