// The RC2 block cipher with a settable effective key length.
#ifndef TAVU_CRYPTO_SYM_RC2_H
#define TAVU_CRYPTO_SYM_RC2_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

struct TavuRc2 {
    TavuObject obj;
    uint32_t blockSize;     // 8
    uint32_t K[64];         // expanded key, one 16-bit word each
    uint32_t effectiveBits; // T1
};

extern const TavuBlkCiphEnc TavuRc2Enc_class;
extern const TavuBlkCiphDec TavuRc2Dec_class;

void TavuRc2Base_ctor(TavuRc2 *rc2);
void TavuRc2Enc_ctor(TavuRc2 *rc2);
void TavuRc2Dec_ctor(TavuRc2 *rc2);
void TavuRc2_destroy(void *self);
uint32_t TavuRc2_blockSize(const void *self);
// Stores T1; call before the key is set. Returns 1.
int TavuRc2_setEffectiveBits(TavuRc2 *rc2, uint32_t bits);
// 1 for a key of 1 .. 128 bytes, else 0.
int TavuRc2_setKey(void *self, const uint8_t *key, uint32_t keyLen);
int TavuRc2Enc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuRc2Dec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);

// Cores: the key expansion and the transforms of four 16-bit words.
void TavuRc2_keyExpand(const uint8_t *key, uint32_t keyLen, uint32_t *K, uint32_t effectiveBits);
void TavuRc2_encryptWords(uint16_t *R, const uint32_t *K);
void TavuRc2_decryptWords(uint16_t *R, const uint32_t *K);

#endif
