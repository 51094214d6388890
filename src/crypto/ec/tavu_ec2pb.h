// Elliptic curves y^2 + xy = x^3 + ax^2 + b over GF(2^m) in polynomial
// basis: affine points, Lopez-Dahab projective points (X, Y, Z) standing
// for (X / Z, Y / Z^2), and the scalar multiplication of the binary-field
// signers, verifiers and key generators.
//
// The point at infinity is held as x = y = 0 in affine form (never a curve
// point, since b is not zero) and as Z = 0 in projective form.
#ifndef TAVU_CRYPTO_TAVU_EC2PB_H
#define TAVU_CRYPTO_TAVU_EC2PB_H

#include <cstdint>

#include "crypto/ec/tavu_gf2.h"

// The curve: its first two fields form the field descriptor.
struct TavuEc2PbPair {
    TavuGf2Field field;
    TavuGf2Elem a;
    TavuGf2Elem b;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};

struct TavuEc2PbPoint {
    TavuGf2Elem x;
    TavuGf2Elem y;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};

struct TavuEc2PbProj {
    TavuGf2Elem X;
    TavuGf2Elem Y;
    TavuGf2Elem Z;
};

// The zero point that the point operations compare against, and the
// projective accumulator of a scalar multiplication.
struct TavuEc2PbWork {
    TavuEc2PbPoint zero;
    TavuEc2PbProj acc;
};

void TavuEc2PbPoint_init(TavuEc2PbPoint *p);
// Deep copy (the encoded form duplicated): 1, or 0 when memory runs out (the
// destination then has no encoded form). A copy onto itself does nothing.
int TavuEc2PbPoint_copy(TavuEc2PbPoint *dst, const TavuEc2PbPoint *src);
void TavuEc2PbPoint_free(TavuEc2PbPoint *p);
// Zeroes a, b and the encoded form; w and f are the caller's.
void TavuEc2PbPair_init(TavuEc2PbPair *c);
void TavuEc2PbPair_free(TavuEc2PbPair *c);
void TavuEc2PbWork_init(TavuEc2PbWork *w);
// Frees the encoded form and wipes the accumulator.
void TavuEc2PbWork_free(TavuEc2PbWork *w);

// 1 when P differs from the reference point in x or y, else 0.
int TavuEc2PbPointNonZero(const TavuGf2Field *d, const TavuEc2PbPoint *ref, const TavuEc2PbPoint *p);
// 1 when P is the reference (zero) point or lies on the curve, else 0.
int TavuEc2PbPointOnCurve(const TavuEc2PbPoint *ref, const TavuEc2PbPair *c, const TavuEc2PbPoint *p);
// R = 2P; nothing is written when P has Z = 0. R may be P.
void TavuEc2PbPointDouble(const TavuEc2PbPair *c, const TavuEc2PbProj *p, TavuEc2PbProj *r);
// R = P + Q (Q affine, the work record's zero point standing for infinity).
// R may be P.
void TavuEc2PbPointAddMixed(const TavuEc2PbPair *c, const TavuEc2PbWork *w, const TavuEc2PbProj *p,
                            const TavuEc2PbPoint *q, TavuEc2PbProj *r);
// R = P + Q in affine form; R may be P or Q.
void TavuEc2PbPointAdd(const TavuEc2PbPoint *ref, const TavuEc2PbPair *c, const TavuEc2PbPoint *p,
                       const TavuEc2PbPoint *q, TavuEc2PbPoint *r);
// R = kP, with P affine and k an element (its bits below the field width).
// In constant time by the ladder of tavu_ec2pb_ladder.h where it applies,
// else (and when (k + 1)P is the point at infinity) by double-and-add,
// which is not. The work record's accumulator is left wiped. R may be P.
void TavuEc2PbNumMul(TavuEc2PbWork *w, const TavuEc2PbPair *c, const TavuEc2PbPoint *p, const uint32_t *k,
                     TavuEc2PbPoint *r);

#endif
