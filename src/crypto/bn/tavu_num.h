// Fixed-size numbers of the public-key engines: 129 words (4,128 bits),
// least significant word first, non-negative, with the count of words that
// an operation reads passed beside them. The modular operations lend the
// caller's arrays to the big-number library without copying them.
#ifndef TAVU_CRYPTO_TAVU_NUM_H
#define TAVU_CRYPTO_TAVU_NUM_H

#include <cstdint>

#include "crypto/bn/tavu_bn.h"

enum : uint32_t { TAVU_NUM_WORDS = 129 };
typedef uint32_t TavuNum[TAVU_NUM_WORDS];

// Bit 0 of the flag byte of the *Ex operations: take the constant-time paths.
enum : uint8_t { TAVU_NUM_CONSTTIME = 1 };

// ---- Digit-array primitives (n words each) ------------------------------------
int TavuNumIsZero(const uint32_t *a, uint32_t n);
void TavuNumAssignZero(uint32_t *a, uint32_t n);
void TavuNumAssign(uint32_t *a, const uint32_t *b, uint32_t n);
// Zeroes n words, then sets bit k when k < 32n.
void TavuNumAssign2Exp(uint32_t *a, uint32_t k, uint32_t n);
// a = b + c; returns the carry out.
uint32_t TavuNumAdd(uint32_t *a, const uint32_t *b, const uint32_t *c, uint32_t n);
// a = b - c; returns the borrow out.
uint32_t TavuNumSub(uint32_t *a, const uint32_t *b, const uint32_t *c, uint32_t n);
// a = b >> k for k < 32; returns the bits shifted out, in the top of a word.
uint32_t TavuNumRShift(uint32_t *a, const uint32_t *b, uint32_t k, uint32_t n);
// 1, -1 or 0.
int TavuNumCmp(const uint32_t *a, const uint32_t *b, uint32_t n);
// Words up to the highest non-zero one (0 for zero).
uint32_t TavuNumDigits(const uint32_t *a, uint32_t n);
uint32_t TavuNumDigitBits(uint32_t word);
uint32_t TavuNumBits(const uint32_t *a, uint32_t n);

// ---- Modular operations: 1 on success, 0 on failure (r untouched) -------------
// r may be the same array as an input.
int TavuNumModAdd(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n);
int TavuNumMod(uint32_t *r, const uint32_t *b, uint32_t bn, const uint32_t *m, uint32_t mn);
int TavuNumModEx(uint32_t *r, const uint32_t *b, uint32_t bn, const uint32_t *m, uint32_t mn, uint8_t flag);
int TavuNumModMult(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n);
int TavuNumModMultEx(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n, uint8_t flag);
int TavuNumModMultCtx(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n,
                      Tavu_XTAVU_XBN_CTX *ctx);
int TavuNumModExp(uint32_t *r, const uint32_t *b, const uint32_t *e, uint32_t en, const uint32_t *m, uint32_t n);
int TavuNumModExpEx(uint32_t *r, const uint32_t *b, const uint32_t *e, uint32_t en, const uint32_t *m, uint32_t n,
                    uint8_t flag);
int TavuNumModInv(uint32_t *r, const uint32_t *b, const uint32_t *m, uint32_t n);
int TavuNumModInvEx(uint32_t *r, const uint32_t *b, const uint32_t *m, uint32_t n, uint8_t flag);
int TavuNumModInvCtx(uint32_t *r, const uint32_t *b, const uint32_t *m, uint32_t n, Tavu_XTAVU_XBN_CTX *ctx);
int TavuNumModSqrt(uint32_t *r, const uint32_t *b, const uint32_t *p, uint32_t n);
int TavuNumGcd(uint32_t *r, const uint32_t *b, const uint32_t *c, uint32_t n);
// r = b * c without reduction; fails when the product needs more than 129
// words.
int TavuNumMult(uint32_t *r, const uint32_t *b, const uint32_t *c, uint32_t n);

// ---- Three numbers with an encoded form: DSA (p, q, g) and DH (p, g, q) domain
// parameters, the field and coefficients of a curve.
struct TavuNumTriple {
    TavuNum first;
    TavuNum second;
    TavuNum third;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};
void TavuNumTriple_init(TavuNumTriple *t);
// Frees the encoded form; the numbers stay.
void TavuNumTriple_free(TavuNumTriple *t);
// Reads three big-endian byte strings into the numbers (bytes that do not
// fit in 129 words are ignored).
void TavuNumTriple_set(TavuNumTriple *t, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                       const uint8_t *c, uint32_t cLen);

#endif
