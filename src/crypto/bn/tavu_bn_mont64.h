// Montgomery arithmetic on 64-bit limbs for the exponentiation loops (not
// for callers outside bn/). The numbers stay 32-bit words; an exponentiation
// converts its operands to limbs once, runs every product here with
// R' = 2^(64 n), and converts the result back.
//
// Every kernel runs the same instructions and touches the same memory
// whatever the values: the loops depend only on the limb count, and the
// final subtraction is chosen by a mask.
#ifndef TAVU_CRYPTO_BN_MONT64_H
#define TAVU_CRYPTO_BN_MONT64_H

#include <cstddef>
#include <cstdint>

#include "crypto/bn/tavu_bn.h"

struct TavuBnMont64 {
    int n;             // limbs of the modulus
    uint64_t n0;       // -N^-1 mod 2^64
    const uint64_t *N; // the modulus, n limbs
    const uint64_t *RR; // R'^2 mod N, n limbs
    uint64_t *t;       // scratch of TavuBnMont64Scratch(n) limbs
};

// Hides a mask's value from the optimiser, so that a selection by the mask
// is not turned back into a branch.
inline void TavuBnValueBarrier(uint64_t &v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#else
    (void)v;
#endif
}

// Limbs of the scratch area of an engine of n limbs.
inline size_t TavuBnMont64Scratch(int n) { return 2 * static_cast<size_t>(n) + 2; }

// Limbs an engine for mont needs from its caller: the modulus, R'^2 and the
// scratch area, in that order.
inline size_t TavuBnMont64Space(const Tavu_XTAVU_XBN_MONT_CTX *mont) {
    int n = (mont->N.top + 1) / 2;
    return 2 * static_cast<size_t>(n) + TavuBnMont64Scratch(n);
}

// Prepares an engine for mont in space (TavuBnMont64Space limbs). R'^2 is
// mont->RR when R' = R, else worked out from it (by the constant-time
// division when constTime). Returns 1, or 0 on failure.
int TavuBnMont64Init(TavuBnMont64 *e, uint64_t *space, const Tavu_XTAVU_XBN_MONT_CTX *mont, bool constTime,
                     Tavu_XTAVU_XBN_CTX *ctx);

// r = a * b / R' mod N, for a, b < N; r may be a or b.
void TavuBnMont64Mul(const TavuBnMont64 *e, uint64_t *r, const uint64_t *a, const uint64_t *b);
// r = a^2 / R' mod N, for a < N; r may be a.
void TavuBnMont64Sqr(const TavuBnMont64 *e, uint64_t *r, const uint64_t *a);
// r = a / R' mod N (out of Montgomery form), for a < N; r may be a.
void TavuBnMont64Reduce(const TavuBnMont64 *e, uint64_t *r, const uint64_t *a);

// The limbs of a non-negative x < 2^(64 n) into r[0 .. n).
void TavuBnToLimbs(uint64_t *r, int n, const Tavu_XTAVU_XBIGNUM *x);
// r = the n limbs of a; returns 0 when r cannot grow.
int TavuBnFromLimbs(Tavu_XTAVU_XBIGNUM *r, const uint64_t *a, int n);

// The kernels in use: those for processors with mulx and adx when this one
// has them, else the portable ones. A test may force the portable ones (and
// with them the plain build of every processor-specific path of the
// exponentiation).
bool TavuBnMont64HasMulx(void);
void TavuBnMont64ForcePortable(bool force);
bool TavuBnMont64PortableForced(void);

#endif
