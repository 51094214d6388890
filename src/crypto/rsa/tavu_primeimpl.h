// Random prime generation: a random odd start in [low, high], then upwards
// in steps until a number passes the primality test.
#ifndef TAVU_CRYPTO_TAVU_PRIMEIMPL_H
#define TAVU_CRYPTO_TAVU_PRIMEIMPL_H

#include <cstdint>

#include "crypto/bn/tavu_num.h"
#include "crypto/common/tavu_object.h"

// Prime generator interface: slot 1 destroy, slot 2 generate(out prime,
// low, high, step, word count) -> 1, or 0.
struct TavuPrimeClass {
    TavuClass hdr;
    int (*generate)(void *self, uint32_t *prime, const uint32_t *low, const uint32_t *high, const uint32_t *step,
                    uint32_t n);
};
extern const TavuPrimeClass TavuPrime_class;

inline int TavuPrime_generate(void *pg, uint32_t *prime, const uint32_t *low, const uint32_t *high,
                              const uint32_t *step, uint32_t n) {
    return TavuClassOf<TavuPrimeClass>(pg)->generate(pg, prime, low, high, step, n);
}

struct TavuPrimeImpl {
    TavuObject obj;
    uint32_t reserved;
    void *rng; // TavuRng, not owned
};
extern const TavuPrimeClass TavuPrimeImpl_class;

// Stores the descriptor and TavuDefaultRng.
void TavuPrimeImpl_ctor(TavuPrimeImpl *pg);

// All numbers are TavuNum arrays used over n words (n below 129; words from
// n on are zero). A prime of [low, high] congruent to 1 modulo step, found
// from a random start upwards: 1, or 0 when the draw or the arithmetic fails
// or the search passes high - step (the whole prime is then not written).
int TavuGeneratePrime(void *self, uint32_t *prime, const uint32_t *low, const uint32_t *high, const uint32_t *step,
                      uint32_t n);

// The random start: c = low + (r mod (high - low + 1)) for 4n random bytes
// r, moved to c - (c mod step) + 1 and back into [low, high] by one step;
// *bound = high - step. scratch receives r. 1, or 0.
int TavuNumForPrimeCheck(void *rng, uint32_t *c, const uint32_t *low, const uint32_t *high, const uint32_t *step,
                         uint32_t *bound, uint32_t *scratch, uint32_t n);

#endif
