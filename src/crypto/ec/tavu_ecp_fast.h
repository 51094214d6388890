// Scalar multiplication on prime curves over 64-bit limbs: Montgomery field
// arithmetic for primes of 2 to 9 limbs, Jacobian points, a fixed window of
// signed odd digits over a scalar recoded to a fixed length, tables of
// multiples of the base point of the built-in curves, and the constant-time
// inversion of Bernstein and Yang.
//
// The multiplications run the same field operations and touch the same
// memory whatever the scalar's bits: the digit count depends only on the
// order's length, every table entry is read for each digit, and the sign
// and the parity fix-up are applied by masks. A sum that meets one of the
// exceptional cases of the addition formulas (a multiple of the point
// equal to the one being added, or the point at infinity) cannot be told
// apart in constant time; it is flagged and the caller then computes the
// result with the generic code. For a scalar below the order this happens
// only with negligible probability, or for a point of small order.
#ifndef TAVU_CRYPTO_TAVU_ECP_FAST_H
#define TAVU_CRYPTO_TAVU_ECP_FAST_H

#include <cstdint>

#include "crypto/ec/tavu_ecp.h"

// R = kP: 1 with R set (the point at infinity as x = y = 0), 0 when these
// parameters are not taken (p even, fewer than 2 or more than 9 limbs) or an
// exceptional case was met; R is then untouched.
int TavuEcpFastMul(const TavuEcPara *para, const TavuEcpPoint *p, const uint32_t *k, TavuEcpPoint *r);
// R = u1 G + u2 Q with the same results (not constant-time: the scalars of
// a verification are public).
int TavuEcpFastTwinMul(const TavuEcPara *para, const TavuEcpPoint *q, const uint32_t *u1, const uint32_t *u2,
                       TavuEcpPoint *r);
// r = a^-1 mod n for an odd order n of 2 to 9 limbs and a below n, in
// constant time: 1, or 0 when not taken or when a has no inverse (a = 0, or
// not prime to n); r is then untouched.
int TavuEcpFastOrderInv(const TavuEcPara *para, uint32_t *r, const uint32_t *a);
// 1 when the parameters are those of a built-in prime curve of cofactor 1:
// every point on such a curve has the order n.
int TavuEcpKnownPrimeOrder(const TavuEcPara *para);

#endif
