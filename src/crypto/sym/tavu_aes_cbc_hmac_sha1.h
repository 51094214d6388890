// AES-CBC and HMAC-SHA1 over the same plaintext in one pass, for SSH's
// encrypt-and-MAC packets: the cipher covers the plaintext, the MAC the
// sequence number and the plaintext. The SHA-1 blocks of the MAC run between
// the AES rounds, so that the AES and SHA units work side by side. Where the
// processor lacks the AES or SHA instructions (or a test turned AES's off),
// the same calls run the two passes one after the other.
#ifndef TAVU_CRYPTO_SYM_AES_CBC_HMAC_SHA1_H
#define TAVU_CRYPTO_SYM_AES_CBC_HMAC_SHA1_H

#include <cstdint>

#include "crypto/iface/tavu_crypt_sym.h"
#include "crypto/mac/tavu_hmac_keyed.h"

// The AES-CBC state inside a cipher context, used in place.
struct TavuAesCbcState {
    const uint32_t *rk; // the direction's round keys
    uint32_t rounds;
    uint8_t *chain;     // 16 bytes: the previous ciphertext block
};

// The state of a context of CRYPT_encryptInit (encrypt 1) or
// CRYPT_decryptInit (encrypt 0) for AES in CBC mode without padding, which
// holds no bytes back: 1 and *out, else 0. The calls below leave the context
// as its update call over the same bytes would.
int TavuAesCbc_stateOf(CRYPT_SYM_CTX *ctx, int encrypt, TavuAesCbcState *out);

// Encrypts len bytes (a multiple of 16) of data in place and writes
// HMAC-SHA1(k, seq || plaintext) into mac (20 bytes).
void TavuAesCbcHmacSha1_encrypt(const TavuAesCbcState *aes, const TavuHmacKeyed *k, const uint8_t seq[4],
                                uint8_t *data, uint32_t len, uint8_t *mac);
// Decrypts len bytes (a multiple of 16) of data in place and writes
// HMAC-SHA1(k, seq || head || plaintext) into mac (20 bytes): head is the
// start of the message, decrypted before (headLen bytes, a multiple of 16 for
// the one pass).
void TavuAesCbcHmacSha1_decrypt(const TavuAesCbcState *aes, const TavuHmacKeyed *k, const uint8_t seq[4],
                                const uint8_t *head, uint32_t headLen, uint8_t *data, uint32_t len, uint8_t *mac);

// CBC decryption alone of len bytes (a multiple of 16) in place, for the
// start of a packet that must be read before the rest arrives.
void TavuAesCbc_decrypt(const TavuAesCbcState *aes, uint8_t *data, uint32_t len);

// 1 when the calls above run in one pass, 0 when they run two.
int TavuAesCbcHmacSha1_onePass(void);

#endif
