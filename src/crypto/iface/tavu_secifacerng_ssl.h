// Random-number functions of the CRYPT_ interface and the library generator.
#ifndef TAVU_CRYPTO_SECIFACERNG_SSL_H
#define TAVU_CRYPTO_SECIFACERNG_SSL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "crypto/common/sec_common.h"

// "Random generation failed": the entropy source could not key or seed the
// generator.
constexpr SEC_ErrCode TAVU_RNG_ERR_GEN_FAIL = 0x73010043;

// The library generator (a TavuRng): null until RNGinitOnce has built it.
extern std::atomic<void *> TavuDefaultRng;

// Fills len bytes at out from the library generator, building it first when
// needed: 0, or SEC_ERR_INVALID_ARG for a null buffer, a zero length or a
// generator that cannot produce (its key or seed could not be drawn from the
// kernel's entropy source). It never returns predictable bytes.
SEC_ErrCode CRYPT_random(uint8_t *out, uint32_t len);

// Builds the library generator once per process; safe from several threads.
// 0, or TAVU_RNG_ERR_GEN_FAIL when the entropy source failed: then nothing
// is produced and the next call tries again.
SEC_ErrCode RNGinitOnce(void);
// Builds the generator: the AES-128 encryptor keyed (RNGsetKey) and V seeded
// from the kernel's entropy source, the DT source, and TavuDefaultRng.
// 0, or TAVU_RNG_ERR_GEN_FAIL. Callers use RNGinitOnce.
SEC_ErrCode RNGinit(void);
// Draws a fresh 16-byte key from the entropy source and installs it in the
// generator's AES encryptor: the set-key result (1), or 0 when the draw
// failed (the generator then refuses to produce) or no generator has been
// built yet (nothing is drawn).
int RNGsetKey(void);
// Points TavuDefaultRng at the library generator: 1.
int RNG_SW_creat(void);

// Rows of the random-generator creator table, ended by {0, null}.
struct TavuRngCreatorRow {
    uint32_t cid;
    int (*creator)(void);
};
extern const TavuRngCreatorRow TavuRngCreatorTable[];
// 1 and the row index when the table holds CID_RNG_SW, else 0.
int CRYPT_findRngCreator(const TavuRngCreatorRow *table, uint32_t *index);

// Test seams. The entropy source (null restores the kernel's) is read when
// the generator is keyed and seeded: 16 key bytes, then 16 bytes of V. The DT
// source (a TavuRng; null restores the clock-and-thread source) is used by
// the next build. RNG_resetForTest forgets the library generator so that the
// next RNGinitOnce builds it again.
typedef int (*TavuEntropySource)(void *buf, size_t len);
void RNG_setEntropySourceForTest(TavuEntropySource source);
void RNG_setDtSourceForTest(void *dtSource);
void RNG_resetForTest(void);

#endif
