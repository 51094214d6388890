// RSA key-pair generation: two primes of half the modulus size each with
// their two top bits set and p - 1, q - 1 coprime to the public exponent,
// the CRT key, a pair check, and the key as the public and private blob
// halves of the RSA engine.
#ifndef TAVU_CRYPTO_TAVU_RSAKEYGEN_H
#define TAVU_CRYPTO_TAVU_RSAKEYGEN_H

#include <cstdint>

#include "crypto/iface/tavu_asym.h"

enum : uint32_t { TAVU_RSA_MAX_EXPONENT_BYTES = 516 };

struct TavuRsaKeyGen {
    TavuObject obj;
    uint32_t bits;   // modulus size
    uint32_t expLen; // bytes of the public exponent
    uint8_t exponent[TAVU_RSA_MAX_EXPONENT_BYTES];
    uint32_t reserved;
    uint8_t *pubBlob; // owned
    uint8_t *prvBlob; // owned, wiped before release
    uint32_t pubLen;
    uint32_t prvLen;
    void *primeGen; // TavuPrime
    uint32_t ownsPrimeGen; // 1: destroyed and freed with the generator
};

extern const TavuAsymKeyGenClass TavuRsaKeyGen_class;

// Clears the fields (ownership 0).
void TavuRsaKeyGen_ctor(TavuRsaKeyGen *gen);
// The modulus size and the public exponent (big-endian, at most 516 bytes).
void TavuRsaKeyGen_setPara(TavuRsaKeyGen *gen, uint32_t bits, TavuByteBuf exponent);
void TavuRsaKeyGen_setPrimeGen(TavuRsaKeyGen *gen, void *primeGen, uint32_t owns);
// Slot 2: 0; 1 for a null generator, a failed core or encoding;
// 0x7301003A without a size, for an exponent that is even or below 3, or
// when memory runs out; 0x7301002C for a size below 10 or above 4,096 bits.
uint32_t TavuRsaKeyGen_newKeyPair(void *self);
// Slots 3 and 4: views of the last pair's public and private halves.
TavuByteBuf TavuRsaKeyGen_getPubKey(void *self);
TavuByteBuf TavuRsaKeyGen_getPrvKey(void *self);
void TavuRsaKeyGen_destroy(void *self);

#endif
