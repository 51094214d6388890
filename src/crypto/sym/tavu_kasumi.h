// The KASUMI block cipher (64-bit blocks, 128-bit keys), forward direction
// only.
#ifndef TAVU_CRYPTO_SYM_KASUMI_H
#define TAVU_CRYPTO_SYM_KASUMI_H

#include <cstdint>

#include "crypto/sym/tavu_des.h"
#include "crypto/sym/tavu_sym.h"

// Round subkeys in the order KL1, KL2, KO1, KO2, KO3, KI1, KI2, KI3.
enum { TAVU_KASUMI_KL1, TAVU_KASUMI_KL2, TAVU_KASUMI_KO1, TAVU_KASUMI_KO2,
       TAVU_KASUMI_KO3, TAVU_KASUMI_KI1, TAVU_KASUMI_KI2, TAVU_KASUMI_KI3 };

struct TavuKasumi {
    TavuBlk8 hdr; // key length 16, block size 8
    uint16_t sub[8][8];
};

extern const TavuBlkCiphEnc TavuKasumiEnc_class;

void TavuKasumiEnc_ctor(TavuKasumi *k);
void TavuKasumi_destroy(void *self);
// 1 for a 16-byte key, else 0.
int TavuKasumi_setKey(void *self, const uint8_t *key, uint32_t keyLen);
// count 8-byte blocks, out may equal in; returns 1.
int TavuKasumiEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);

// The single entry point of the block transform.
void TavuKasumi_encryptBlock(const uint8_t *in, uint8_t *out, const uint16_t (*sub)[8]);

#endif
