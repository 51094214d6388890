// The implementations behind the AES block entry points, chosen once at run
// time: the portable table rounds, and the processor's AES instructions
// where present. Both take the same round-key schedules.
#ifndef TAVU_CRYPTO_SYM_AES_IMPL_H
#define TAVU_CRYPTO_SYM_AES_IMPL_H

#include <cstdint>

// count blocks each; out may equal in.
void TavuAes_encryptBlocksTables(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds);
void TavuAes_decryptBlocksTables(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds);

// 1 when the processor has the AES instructions.
int TavuAesNi_available(void);
// Eight blocks at a time in flight, the rest one by one.
void TavuAesNi_encryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds);
void TavuAesNi_decryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds);
// CBC with the round keys and the chaining value held in registers: along
// the chain for encryption, eight blocks at a time for decryption. chain is
// the previous ciphertext block before and after; out may equal in.
void TavuAesNi_cbcEncrypt(const uint8_t *in, uint8_t *out, uint32_t count, uint8_t *chain, const uint32_t *rk,
                          uint32_t rounds);
void TavuAesNi_cbcDecrypt(const uint8_t *in, uint8_t *out, uint32_t count, uint8_t *chain, const uint32_t *rk,
                          uint32_t rounds);

#endif
