// HMAC classes, one per digest class. They are digests of the TavuDigest
// interface (update with data, final into a buffer) that serve one message:
// they cannot be copied or reset.
#ifndef TAVU_CRYPTO_MAC_HMAC_H
#define TAVU_CRYPTO_MAC_HMAC_H

#include <cstdint>

#include "crypto/hash/tavu_digest.h"

struct TavuHmac {
    TavuObject obj;
    void *inner; // hash object keyed with K xor ipad (owned)
    void *outer; // hash object keyed with K xor opad (owned)
};
typedef TavuHmac TavuHmacMd4;
typedef TavuHmac TavuHmacMd5;
typedef TavuHmac TavuHmacSha1;
typedef TavuHmac TavuHmacSha224;
typedef TavuHmac TavuHmacSha256;
typedef TavuHmac TavuHmacSha384;
typedef TavuHmac TavuHmacSha512;
typedef TavuHmac TavuHmacSm3;

// Slots shared by every member: destroy releases (and wipes) both hash
// objects; size is the hash's output length; update feeds the inner hash;
// final writes the MAC into out (at least size bytes).
void TavuHmac_destroy(void *self);
uint32_t TavuHmac_size(const void *self);
int TavuHmac_update(void *self, const uint8_t *data, uint32_t len);
int TavuHmac_final(void *self, uint8_t *out);

// Per member: the descriptor, the constructor (allocates the two hash
// objects: 1, or 0 when an allocation fails) and the key function (a key
// longer than the hash's block is hashed first; the result carries no
// meaning).
#define TAVU_HMAC_DECLARE(Name)                                                                    \
    extern const TavuDigestClass Name##_class;                                                     \
    int Name##_ctor(TavuHmac *self);                                                               \
    int Name##_setKey(TavuHmac *self, const uint8_t *key, uint32_t keyLen);
TAVU_HMAC_DECLARE(TavuHmacMd4)
TAVU_HMAC_DECLARE(TavuHmacMd5)
TAVU_HMAC_DECLARE(TavuHmacSha1)
TAVU_HMAC_DECLARE(TavuHmacSha224)
TAVU_HMAC_DECLARE(TavuHmacSha256)
TAVU_HMAC_DECLARE(TavuHmacSha384)
TAVU_HMAC_DECLARE(TavuHmacSha512)
TAVU_HMAC_DECLARE(TavuHmacSm3)
#undef TAVU_HMAC_DECLARE

#endif
