// HMAC-SHA1 and HMAC-MD5 keyed once: the chaining values after the key's
// inner and outer pad blocks are kept, so that each message costs only its
// own blocks (no allocation, no pad blocks per message).
#ifndef TAVU_CRYPTO_MAC_HMAC_KEYED_H
#define TAVU_CRYPTO_MAC_HMAC_KEYED_H

#include <cstdint>

#include "crypto/hash/tavu_sha1.h"

// The two chaining values of a key (MD5 uses four words of each). Secret:
// wipe it with SEC_cleanse when the key goes.
struct TavuHmacKeyed {
    uint32_t inner[5]; // after the block K xor ipad
    uint32_t outer[5]; // after the block K xor opad
};

// Keys the states; a key longer than the 64-byte block is hashed first, as
// HMAC does.
void TavuHmacSha1_keyOnce(TavuHmacKeyed *k, const uint8_t *key, uint32_t keyLen);
void TavuHmacMd5_keyOnce(TavuHmacKeyed *k, const uint8_t *key, uint32_t keyLen);

// The MAC of the message a || b (20 and 16 bytes into out).
void TavuHmacSha1_macKeyed(const TavuHmacKeyed *k, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                           uint8_t *out);
void TavuHmacMd5_macKeyed(const TavuHmacKeyed *k, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                          uint8_t *out);

// For a caller that runs the inner hash itself (the one-pass AES-CBC and
// HMAC-SHA1): begin resumes inner from the key's inner state, as a digest
// that has taken the pad block; end finishes it into the 20-byte MAC and
// wipes it.
void TavuHmacSha1_begin(const TavuHmacKeyed *k, TavuSha1 *inner);
void TavuHmacSha1_end(const TavuHmacKeyed *k, TavuSha1 *inner, uint8_t *out);

#endif
