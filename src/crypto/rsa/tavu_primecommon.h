// Probabilistic primality test: trial division by the first 2,048 primes,
// then Miller-Rabin rounds with random bases.
#ifndef TAVU_CRYPTO_TAVU_PRIMECOMMON_H
#define TAVU_CRYPTO_TAVU_PRIMECOMMON_H

#include <cstdint>

#include "crypto/bn/tavu_bn.h"

// The first 2,048 primes, 2 to 17,863.
enum : uint32_t { TAVU_SMALL_PRIME_COUNT = 2048 };
extern const uint16_t *const TavuSmallPrimes;

// Miller-Rabin rounds for a number of the given bit size: the classic
// table (2 rounds from 1,300 bits up to 27 below 150), raised for the sizes
// of RSA primes to the rounds of FIPS 186-4 table C.3 or more (7 below
// 1,024 bits, 5 below 1,536, then 4).
uint32_t TavuPrimeRounds(uint32_t bits);

// 1 probably prime, 0 composite, -1 error. rounds 0 takes TavuPrimeRounds of
// the number's size; ctx may be null; trial != 0 divides by the small primes
// first.
int Tavu_XTAVU_XBN_is_prime(const Tavu_XTAVU_XBIGNUM *a, uint32_t rounds, Tavu_XTAVU_XBN_CTX *ctx, uint32_t trial);

// One Miller-Rabin round with the base w (1 < w < a - 1; w is overwritten):
// a - 1 = m 2^k with m odd, mont set up for a. 1 composite, 0 probably
// prime, -1 error.
int Tavu_XTAVU_XBN_witness(Tavu_XTAVU_XBIGNUM *w, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *a1,
                           const Tavu_XTAVU_XBIGNUM *m, int k, Tavu_XTAVU_XBN_CTX *ctx,
                           Tavu_XTAVU_XBN_MONT_CTX *mont);

#endif
