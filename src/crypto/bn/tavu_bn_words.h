// Word-array primitives under the big numbers: arrays of 32-bit words, least
// significant first, lengths in words; the caller sizes the outputs.
#ifndef TAVU_CRYPTO_BN_WORDS_H
#define TAVU_CRYPTO_BN_WORDS_H

#include <cstdint>

// r[0..n) = a * w; returns the carry word.
uint32_t Tavu_XTAVU_Xbn_mul_words(uint32_t *r, const uint32_t *a, int n, uint32_t w);
// r[0..n) += a * w; returns the carry word.
uint32_t Tavu_XTAVU_Xbn_mul_add_words(uint32_t *r, const uint32_t *a, int n, uint32_t w);
// r[2i], r[2i + 1] = a[i]^2.
void Tavu_XTAVU_Xbn_sqr_words(uint32_t *r, const uint32_t *a, int n);
// r = a + b / a - b over n words; return the carry / borrow (0 or 1).
uint32_t Tavu_XTAVU_Xbn_add_words(uint32_t *r, const uint32_t *a, const uint32_t *b, int n);
uint32_t Tavu_XTAVU_Xbn_sub_words(uint32_t *r, const uint32_t *a, const uint32_t *b, int n);
// -1, 0, 1 comparing from the top word.
int Tavu_XTAVU_Xbn_cmp_words(const uint32_t *a, const uint32_t *b, int n);
// a of cl + max(dl, 0) words against b of cl + max(-dl, 0) words.
int Tavu_XTAVU_Xbn_cmp_part_words(const uint32_t *a, const uint32_t *b, int cl, int dl);
// r = a - b, one operand |dl| words longer (dl > 0: a; dl < 0: b); returns
// the final borrow.
uint32_t Tavu_XTAVU_Xbn_sub_part_words(uint32_t *r, const uint32_t *a, const uint32_t *b, int cl, int dl);

// Column-wise products and squares: 4x4 and 8x8 words into 8 and 16 words;
// r must not overlap the inputs.
void Tavu_XTAVU_Xbn_mul_comba4(uint32_t *r, const uint32_t *a, const uint32_t *b);
void Tavu_XTAVU_Xbn_mul_comba8(uint32_t *r, const uint32_t *a, const uint32_t *b);
void Tavu_XTAVU_Xbn_sqr_comba4(uint32_t *r, const uint32_t *a);
void Tavu_XTAVU_Xbn_sqr_comba8(uint32_t *r, const uint32_t *a);

// Schoolbook product into na + nb words (either length may be 0).
void Tavu_XTAVU_Xbn_mul_normal(uint32_t *r, const uint32_t *a, int na, const uint32_t *b, int nb);
// Schoolbook square into 2n words; tmp holds 2n words.
void Tavu_XTAVU_Xbn_sqr_normal(uint32_t *r, const uint32_t *a, int n, uint32_t *tmp);

// Karatsuba product of a (n2 + dna words) and b (n2 + dnb words), n2 a power
// of two, -n2/2 < dna, dnb <= 0; writes 2 * n2 words; t holds 4 * n2 words.
void Tavu_XTAVU_Xbn_mul_recursive(uint32_t *r, const uint32_t *a, const uint32_t *b, int n2, int dna, int dnb,
                                  uint32_t *t);
// Karatsuba product of a (n + tna words) and b (n + tnb words), n a power of
// two, 0 <= tna, tnb < n, |tna - tnb| <= 1; writes 4 * n words; t holds 8 * n.
void Tavu_XTAVU_Xbn_mul_part_recursive(uint32_t *r, const uint32_t *a, const uint32_t *b, int n, int tna, int tnb,
                                       uint32_t *t);
// Karatsuba square of n2 words (a power of two) into 2 * n2 words; t holds
// 4 * n2 words.
void Tavu_XTAVU_Xbn_sqr_recursive(uint32_t *r, const uint32_t *a, int n2, uint32_t *t);

#endif
