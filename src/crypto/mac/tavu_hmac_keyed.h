// HMAC-SHA1 and HMAC-MD5 keyed once: the chaining values after the key's
// inner and outer pad blocks are kept, so that each message costs only its
// own blocks (no allocation, no pad blocks per message).
#ifndef TAVU_CRYPTO_MAC_HMAC_KEYED_H
#define TAVU_CRYPTO_MAC_HMAC_KEYED_H

#include <cstdint>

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

// For a caller that runs the inner compression over the message's leading
// whole blocks itself: h is the inner chaining value after those `done`
// bytes (a multiple of 64, the pad block not counted), rest the remaining
// restLen bytes of the message. Writes the 20-byte MAC.
void TavuHmacSha1_finishKeyed(const TavuHmacKeyed *k, const uint32_t h[5], uint64_t done, const uint8_t *rest,
                              uint32_t restLen, uint8_t *out);

#endif
