// AES with 128-, 192- and 256-bit keys: the forward cipher TavuAesEnc and
// the inverse cipher TavuAesDec.
#ifndef TAVU_CRYPTO_SYM_AES_H
#define TAVU_CRYPTO_SYM_AES_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

enum : uint32_t {
    TAVU_AES_BLOCK = 16,
    TAVU_AES_MAX_RK = 60, // 4 x (14 + 1) round-key words
};

// One object layout for both directions.
struct TavuAes {
    TavuObject obj;
    uint32_t blockSize;     // 16
    uint32_t keyLens[3];    // 16, 24, 32
    uint32_t rk[TAVU_AES_MAX_RK]; // round keys, big-endian words
    uint32_t rounds;        // 10, 12 or 14 once keyed
};

extern const TavuBlkCiphEnc TavuAesEnc_class;
extern const TavuBlkCiphDec TavuAesDec_class;

void TavuAesEnc_ctor(TavuAes *aes);
void TavuAesDec_ctor(TavuAes *aes);
void TavuAes_destroy(void *self);
uint32_t TavuAes_blockSize(const void *self);
int TavuAesEnc_setKey(void *self, const uint8_t *key, uint32_t keyLen);
int TavuAesDec_setKey(void *self, const uint8_t *key, uint32_t keyLen);
// count 16-byte blocks; out may equal in. Returns 1.
int TavuAesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuAesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
// Slots 7: CBC encryption and decryption of count blocks (out may equal in).
void TavuAesEnc_cbcEncrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);
void TavuAesDec_cbcDecrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);

// Cores behind the slots. The key setups return 1, or 0 (writing nothing)
// for a key length other than 16, 24 or 32 bytes.
int TavuAes_checkKeyBits(uint32_t keyBits, const uint8_t *key, const uint32_t *rk, const uint32_t *rounds);
int TavuAes_keySetupEnc(const uint8_t *key, uint32_t keyLen, uint32_t *rk, uint32_t *rounds);
int TavuAes_keySetupDec(const uint8_t *key, uint32_t keyLen, uint32_t *rk, uint32_t *rounds);
// The single entry points of the block transforms: every caller goes through
// these, and they pick the implementation at run time (the processor's AES
// instructions where present, else the portable tables). count blocks, out
// may equal in.
void TavuAes_encryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds);
void TavuAes_decryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds);
inline void TavuAes_encryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    TavuAes_encryptBlocks(in, out, 1, rk, rounds);
}
inline void TavuAes_decryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    TavuAes_decryptBlocks(in, out, 1, rk, rounds);
}

// Test switch: 0 keeps the entry points on the portable tables even where
// the processor has AES instructions, 1 (the default) lets them use those.
// Returns the previous setting.
int TavuAes_setHardware(int enable);
// 1 when the entry points use the processor's AES instructions now.
int TavuAes_hardwareInUse(void);

#endif
