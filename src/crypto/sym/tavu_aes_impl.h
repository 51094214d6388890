// The implementations behind the AES block entry points, chosen once at run
// time: the portable table rounds, and the processor's AES instructions
// where present. Both take the same round-key schedules.
#ifndef TAVU_CRYPTO_SYM_AES_IMPL_H
#define TAVU_CRYPTO_SYM_AES_IMPL_H

#include <cstdint>

void TavuAes_encryptBlockTables(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds);
void TavuAes_decryptBlockTables(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds);

// 1 when the processor has the AES instructions.
int TavuAesNi_available(void);
void TavuAesNi_encryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds);
void TavuAesNi_decryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds);

#endif
