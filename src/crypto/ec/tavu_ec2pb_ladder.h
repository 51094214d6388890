// Constant-time scalar multiplication on binary curves: the Montgomery
// ladder of Lopez and Dahab over x-only projective coordinates, on fields
// of at most 9 64-bit limbs reduced by a trinomial or pentanomial whose
// middle terms lie at least 64 below the degree. Every bit of the scalar
// up to the field's width is processed with the same field operations, the
// points trading places by masks; products are carry-less multiplications
// (PCLMULQDQ where the processor has it, else a masked shift-and-add).
#ifndef TAVU_CRYPTO_TAVU_EC2PB_LADDER_H
#define TAVU_CRYPTO_TAVU_EC2PB_LADDER_H

#include <cstdint>

#include "crypto/ec/tavu_ec2pb.h"

// R = kP (k below 2^w): 1 with R set (the zero point for infinity), 0 when
// the field or P is not taken (P with x = 0, a dense or too wide
// polynomial) or when (k + 1)P is the point at infinity; R is then untouched.
int TavuEc2PbLadderMul(const TavuEc2PbPair *c, const TavuEc2PbPoint *p, const uint32_t *k, TavuEc2PbPoint *r);

// Tests: use the portable carry-less product even where PCLMULQDQ exists.
void TavuEc2PbLadderForcePortable(bool force);

#endif
