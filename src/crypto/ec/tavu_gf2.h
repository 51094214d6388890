// Polynomials over GF(2) in fixed-size arrays: the field arithmetic of the
// binary elliptic curves.
//
// An element is 64 words (2,048 bits), bit i (bit i mod 32 of word i / 32)
// being the coefficient of x^i. Every primitive takes a bit count w, given
// directly or as the first word of a field descriptor, and works on
// ceil(w / 32) words: shifts clear the bits at and above w in the top word
// of their result and comparisons ignore them. Outputs may be inputs. There
// is no allocation and nothing can fail.
#ifndef TAVU_CRYPTO_TAVU_GF2_H
#define TAVU_CRYPTO_TAVU_GF2_H

#include <cstdint>

enum : uint32_t {
    TAVU_GF2_WORDS = 64,
    TAVU_GF2_MAX_BITS = TAVU_GF2_WORDS * 32,
    // Products of two elements before their reduction.
    TAVU_GF2_WIDE_WORDS = 2 * TAVU_GF2_WORDS,
};
typedef uint32_t TavuGf2Elem[TAVU_GF2_WORDS];

// A field: w is the bit length of the reduction polynomial f (m + 1 for a
// field of degree m, at most TAVU_GF2_MAX_BITS); its elements have at most m
// bits.
struct TavuGf2Field {
    uint32_t w;
    TavuGf2Elem f;
};

// T[16x + y]: the carry-less product of the 4-bit values x and y.
extern const uint32_t *const TavuGf2MulTable; // 256 entries

// Words that a width of w bits covers.
inline uint32_t TavuGf2Words(uint32_t w) { return (w + 31) / 32; }

void TavuGf2Add(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r);
void TavuGf2AddW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r);
void TavuGf2Shl1(uint32_t w, const uint32_t *a, uint32_t *r);
void TavuGf2Shr1(uint32_t w, const uint32_t *a, uint32_t *r);
// r = a << n; the lowest n / 32 words of r become zero.
void TavuGf2ShlN(uint32_t w, const uint32_t *a, uint32_t n, uint32_t *r);
// Bits at or above w are neither set nor reported.
void TavuGf2SetBit(uint32_t w, uint32_t *a, uint32_t i);
int TavuGf2TestBit(uint32_t w, const uint32_t *a, uint32_t i);
// 0 when equal below w, -1 when different.
int TavuGf2Cmp(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b);
int TavuGf2CmpW(uint32_t w, const uint32_t *a, const uint32_t *b);
// Index of the highest set bit below w, or -1 for zero.
int TavuGf2Degree(const TavuGf2Field *d, const uint32_t *a);
int TavuGf2DegreeW(uint32_t w, const uint32_t *a);
// floor(log2 v); 0 for v < 2.
uint32_t TavuGf2Log2(uint32_t v);

// r = the carry-less product a * b, truncated to ceil(w / 32) words.
void TavuGf2PolyMul(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r);
void TavuGf2PolyMulW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r);
// r = a * b mod f, for elements of the field (at most m bits each).
void TavuGf2MulMod(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r);
// Quotient and remainder of the polynomial division of a by b (b not zero;
// a zero b gives a quotient and a remainder of zero).
void TavuGf2Div(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r);
void TavuGf2Mod(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r);
void TavuGf2DivW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r);
void TavuGf2ModW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r);
// r = a^-1 mod f (zero for a zero a).
void TavuGf2Inv(const TavuGf2Field *d, const uint32_t *a, uint32_t *r);

#endif
