// DES and triple DES (two keys K1 K2 K1, three keys K1 K2 K3), each in an
// encryption and a decryption class.
#ifndef TAVU_CRYPTO_SYM_DES_H
#define TAVU_CRYPTO_SYM_DES_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

enum : uint32_t {
    TAVU_DES_BLOCK = 8,
    TAVU_DES_SCHEDULE_WORDS = 32, // 16 round keys of two words
};

// Leading fields shared by the 8-byte-block ciphers with a fixed key length
// (DES family and KASUMI): the block-size slot reads them for all of them.
struct TavuBlk8 {
    TavuObject obj;
    uint32_t keyLen;
    uint32_t blockSize;
};

// One layout for all six classes: K1, K2 and K3 (as many as the key has).
struct TavuDes {
    TavuBlk8 hdr;
    uint32_t ks[3][TAVU_DES_SCHEDULE_WORDS];
};

extern const TavuBlkCiphEnc TavuDesEnc_class;
extern const TavuBlkCiphDec TavuDesDec_class;
extern const TavuBlkCiphEnc TavuDoubleDesEnc_class;
extern const TavuBlkCiphDec TavuDoubleDesDec_class;
extern const TavuBlkCiphEnc TavuTripleDesEnc_class;
extern const TavuBlkCiphDec TavuTripleDesDec_class;

// Base constructors: the size fields (key length, block size).
void TavuDesBase_ctor(TavuBlk8 *obj);       // 8, 8
void TavuTripleDesBase_ctor(TavuBlk8 *obj); // 24, 8
void TavuBlk8Key16_ctor(TavuBlk8 *obj);     // 16, 8

void TavuDesEnc_ctor(TavuDes *des);
void TavuDesDec_ctor(TavuDes *des);
void TavuDoubleDesEnc_ctor(TavuDes *des);
void TavuDoubleDesDec_ctor(TavuDes *des);
void TavuTripleDesEnc_ctor(TavuDes *des);
void TavuTripleDesDec_ctor(TavuDes *des);

uint32_t TavuDesFamily_blockSize(const void *self);
void TavuDes_destroy(void *self);
void TavuDoubleDes_destroy(void *self);
void TavuTripleDes_destroy(void *self);
// 1 when the length equals the object's key length, else 0. Parity bits are
// ignored; weak keys are accepted.
int TavuDes_setKey(void *self, const uint8_t *key, uint32_t keyLen);
int TavuDoubleDes_setKey(void *self, const uint8_t *key, uint32_t keyLen);
int TavuTripleDes_setKey(void *self, const uint8_t *key, uint32_t keyLen);
// count 8-byte blocks, out may equal in; returns 1.
int TavuDesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuDesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuDoubleDesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuDoubleDesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuTripleDesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
int TavuTripleDesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count);

// Cores. Direction 1 encrypts, 0 decrypts. These are the single entry points
// of the block transforms.
void TavuDes_keySchedule(const uint8_t *key8, uint32_t *ks);
void TavuDes_cryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *ks, int encrypt);
void TavuDes_ede3Block(const uint8_t *in, uint8_t *out, const uint32_t *ks1, const uint32_t *ks2,
                       const uint32_t *ks3, int encrypt);

#endif
