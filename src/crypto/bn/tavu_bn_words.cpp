// Word-array primitives: the inner loops of all big-number arithmetic.
// Products of two words are formed in 64-bit double words; loops are unrolled
// by four, and the 4- and 8-word products and squares are fully unrolled
// column-wise (Comba) sums.
#include "crypto/bn/tavu_bn_words.h"

#include <cstring>

#if defined(__x86_64__)
#include <x86intrin.h>
// Supplies the word loops that the number-level code is built on: multiply by one word, add,
// subtract, compare, and fixed-size products and squares. Arrays hold the least significant word
// first, callers pass lengths and provide room for results, and carries or borrows come back as
// return values for the caller to place. Addition and subtraction have two builds, one on the
// x86-64 carry flag and one in portable 64-bit arithmetic, which give the same words and the same
// final carry.
#define TAVU_BN_CARRY_INTRINSICS 1
#endif

namespace {

inline uint32_t lo32(uint64_t t) { return static_cast<uint32_t>(t); }
inline uint32_t hi32(uint64_t t) { return static_cast<uint32_t>(t >> 32); }

} // namespace

// Computes r = a * w and returns the word that belongs at r[n]. For one word a = 0xFFFFFFFF and w
// = 2, the product 0x1FFFFFFFE stores 0xFFFFFFFE and returns 1. With n = 0 nothing is written and
// 0 is returned.
uint32_t Tavu_XTAVU_Xbn_mul_words(uint32_t *r, const uint32_t *a, int n, uint32_t w) {
    uint32_t c = 0;
    while (n >= 4) {
        uint64_t t0 = static_cast<uint64_t>(a[0]) * w + c;
        uint64_t t1 = static_cast<uint64_t>(a[1]) * w + hi32(t0);
        r[0] = lo32(t0);
        uint64_t t2 = static_cast<uint64_t>(a[2]) * w + hi32(t1);
        r[1] = lo32(t1);
        uint64_t t3 = static_cast<uint64_t>(a[3]) * w + hi32(t2);
        r[2] = lo32(t2);
        r[3] = lo32(t3);
        c = hi32(t3);
        a += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0) {
        uint64_t t = static_cast<uint64_t>(*a++) * w + c;
        *r++ = lo32(t);
        c = hi32(t);
    }
    return c;
}

// Adds a * w into r and returns the carry word instead of adding it to r[n]. The schoolbook
// product calls this once per word of b, one position higher each time, and stores the return
// value as the new top word.
uint32_t Tavu_XTAVU_Xbn_mul_add_words(uint32_t *r, const uint32_t *a, int n, uint32_t w) {
    // (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1: a product plus two words
    // never overflows the double word.
    uint32_t c = 0;
    while (n >= 4) {
        uint64_t t0 = static_cast<uint64_t>(a[0]) * w + r[0] + c;
        uint64_t t1 = static_cast<uint64_t>(a[1]) * w + r[1] + hi32(t0);
        r[0] = lo32(t0);
        uint64_t t2 = static_cast<uint64_t>(a[2]) * w + r[2] + hi32(t1);
        r[1] = lo32(t1);
        uint64_t t3 = static_cast<uint64_t>(a[3]) * w + r[3] + hi32(t2);
        r[2] = lo32(t2);
        r[3] = lo32(t3);
        c = hi32(t3);
        a += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0) {
        uint64_t t = static_cast<uint64_t>(*a++) * w + *r + c;
        *r++ = lo32(t);
        c = hi32(t);
    }
    return c;
}

// Writes 2n words, the square of a[i] going to words 2i and 2i + 1. No carry links the squares, as
// each fits its own double word. r must not overlap a, because r[1] is stored before a[1] is read.
// The schoolbook square adds this array to the doubled cross products.
void Tavu_XTAVU_Xbn_sqr_words(uint32_t *r, const uint32_t *a, int n) {
    while (n >= 4) {
        for (int i = 0; i < 4; i++) {
            uint64_t t = static_cast<uint64_t>(a[i]) * a[i];
            r[2 * i] = lo32(t);
            r[2 * i + 1] = hi32(t);
        }
        a += 4;
        r += 8;
        n -= 4;
    }
    while (n-- > 0) {
        uint64_t t = static_cast<uint64_t>(*a) * *a;
        a++;
        *r++ = lo32(t);
        *r++ = hi32(t);
    }
}

// Returns the carry out, 0 or 1. r may be the same array as a or b, since each step reads its
// words before storing; the squaring code doubles a number by passing r three times.
uint32_t Tavu_XTAVU_Xbn_add_words(uint32_t *r, const uint32_t *a, const uint32_t *b, int n) {
#if defined(TAVU_BN_CARRY_INTRINSICS)
    // Two little-endian words at a time through the carry flag.
    unsigned char c = 0;
    while (n >= 2) {
        unsigned long long x, y, s;
        // Copied through memcpy because the arrays are only guaranteed 4-byte alignment.
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        c = _addcarry_u64(c, x, y, &s);
        std::memcpy(r, &s, 8);
        a += 2;
        b += 2;
        r += 2;
        n -= 2;
    }
    // An odd last word takes the carry left by the 64-bit steps.
    if (n > 0) {
        unsigned int s;
        c = _addcarry_u32(c, *a, *b, &s);
        *r = s;
    }
    return c;
#else
    // Two words plus a carry stay below 2^33, so this sum cannot overflow, and the shift leaves a
    // carry of 0 or 1.
    uint64_t c = 0;
    while (n >= 4) {
        c += static_cast<uint64_t>(a[0]) + b[0];
        r[0] = lo32(c);
        c >>= 32;
        c += static_cast<uint64_t>(a[1]) + b[1];
        r[1] = lo32(c);
        c >>= 32;
        c += static_cast<uint64_t>(a[2]) + b[2];
        r[2] = lo32(c);
        c >>= 32;
        c += static_cast<uint64_t>(a[3]) + b[3];
        r[3] = lo32(c);
        c >>= 32;
        a += 4;
        b += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0) {
        c += static_cast<uint64_t>(*a++) + *b++;
        *r++ = lo32(c);
        c >>= 32;
    }
    return static_cast<uint32_t>(c);
#endif
}

// Returns the borrow, 1 when a < b, in which case r holds the difference modulo 2^(32n). For one
// word, 0 - 1 stores 0xFFFFFFFF and returns 1. Callers wanting an absolute difference compare
// first and pass the larger operand as a.
uint32_t Tavu_XTAVU_Xbn_sub_words(uint32_t *r, const uint32_t *a, const uint32_t *b, int n) {
#if defined(TAVU_BN_CARRY_INTRINSICS)
    unsigned char c = 0;
    while (n >= 2) {
        unsigned long long x, y, d;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        c = _subborrow_u64(c, x, y, &d);
        std::memcpy(r, &d, 8);
        a += 2;
        b += 2;
        r += 2;
        n -= 2;
    }
    if (n > 0) {
        unsigned int d;
        c = _subborrow_u32(c, *a, *b, &d);
        *r = d;
    }
    return c;
#else
    // The borrow is the top bit of the 64-bit difference.
    uint32_t c = 0;
    while (n >= 4) {
        // A negative difference is no lower than -2^32, so it wraps to a value with bit 63 set; a
        // non-negative one is below 2^32 and leaves that bit clear.
        uint64_t t0 = static_cast<uint64_t>(a[0]) - b[0] - c;
        uint64_t t1 = static_cast<uint64_t>(a[1]) - b[1] - (t0 >> 63);
        r[0] = lo32(t0);
        uint64_t t2 = static_cast<uint64_t>(a[2]) - b[2] - (t1 >> 63);
        r[1] = lo32(t1);
        uint64_t t3 = static_cast<uint64_t>(a[3]) - b[3] - (t2 >> 63);
        r[2] = lo32(t2);
        r[3] = lo32(t3);
        c = static_cast<uint32_t>(t3 >> 63);
        a += 4;
        b += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0) {
        uint64_t t = static_cast<uint64_t>(*a++) - *b++ - c;
        *r++ = lo32(t);
        c = static_cast<uint32_t>(t >> 63);
    }
    return c;
#endif
}

// Scans from the most significant word, so the first difference decides. Equal arrays and n = 0
// give 0. The time taken depends on the values.
int Tavu_XTAVU_Xbn_cmp_words(const uint32_t *a, const uint32_t *b, int n) {
    for (int i = n - 1; i >= 0; i--) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// Compares operands of different lengths: cl words are common, and dl is the length of a minus
// that of b. A nonzero word in the longer tail settles the result at once; otherwise the common
// words decide. For cl = 3 and dl = -1, b has four words and b[3] is tested first.
int Tavu_XTAVU_Xbn_cmp_part_words(const uint32_t *a, const uint32_t *b, int cl, int dl) {
    for (int i = 0; i < -dl; i++) {
        if (b[cl + i] != 0) return -1;
    }
    for (int i = 0; i < dl; i++) {
        if (a[cl + i] != 0) return 1;
    }
    return Tavu_XTAVU_Xbn_cmp_words(a, b, cl);
}

// Subtracts with the same cl and dl convention, treating the shorter operand as padded with zeros.
// It writes cl + |dl| words, and at most one of the two tail loops runs.
uint32_t Tavu_XTAVU_Xbn_sub_part_words(uint32_t *r, const uint32_t *a, const uint32_t *b, int cl, int dl) {
    uint32_t c = Tavu_XTAVU_Xbn_sub_words(r, a, b, cl);
    r += cl;
    a += cl;
    b += cl;
    for (int i = 0; i < -dl; i++) {
        uint32_t t = b[i];
        // Here a has run out, so the word is 0 - t - c, which borrows unless both t and c are
        // zero.
        r[i] = 0u - t - c;
        c = (t != 0 || c != 0) ? 1u : 0u;
    }
    for (int i = 0; i < dl; i++) {
        uint32_t t = a[i];
        r[i] = t - c;
        // A borrow passes on only through a zero word: t = 0 becomes 0xFFFFFFFF and keeps c at 1,
        // while t = 5 becomes 4 and ends it.
        c = (t == 0 && c != 0) ? 1u : 0u;
    }
    return c;
}

// Column sums: acc holds the two low words of the running column total, c2
// the word above them. A column is finished by storing the low word and
// shifting the total down one word.
#define TAVU_COMBA_VARS \
    uint64_t acc = 0;   \
    uint32_t c2 = 0
// A wrapped 64-bit sum is smaller than the product just added, which is how the carry into c2 is
// detected.
#define TAVU_MUL_ADD_C(x, y)                                   \
    do {                                                       \
        uint64_t p_ = static_cast<uint64_t>(x) * (y);          \
        acc += p_;                                             \
        c2 += acc < p_ ? 1u : 0u;                              \
    } while (0)
// Adds the product twice instead of doubling it first, because twice a 64-bit product can need 65
// bits.
#define TAVU_MUL_ADD_C2(x, y)                                  \
    do {                                                       \
        uint64_t p_ = static_cast<uint64_t>(x) * (y);          \
        acc += p_;                                             \
        c2 += acc < p_ ? 1u : 0u;                              \
        acc += p_;                                             \
        c2 += acc < p_ ? 1u : 0u;                              \
    } while (0)
// With acc = 0x100000005 and c2 = 1, this stores 5 and leaves acc = 0x100000001, so the carry
// count becomes the high half of the next column's start.
#define TAVU_COL_OUT(k)                                        \
    do {                                                       \
        r[k] = static_cast<uint32_t>(acc);                     \
        acc = (acc >> 32) | (static_cast<uint64_t>(c2) << 32); \
        c2 = 0;                                                \
    } while (0)

// Column k sums the products a[i] * b[j] with i + j = k, so each result word is stored once, when
// its column is complete. r must not overlap a or b: low result words are written while the low
// operand words are still needed.
void Tavu_XTAVU_Xbn_mul_comba4(uint32_t *__restrict r, const uint32_t *a, const uint32_t *b) {
    TAVU_COMBA_VARS;
    TAVU_MUL_ADD_C(a[0], b[0]);
    TAVU_COL_OUT(0);
    TAVU_MUL_ADD_C(a[0], b[1]);
    TAVU_MUL_ADD_C(a[1], b[0]);
    TAVU_COL_OUT(1);
    TAVU_MUL_ADD_C(a[0], b[2]);
    TAVU_MUL_ADD_C(a[1], b[1]);
    TAVU_MUL_ADD_C(a[2], b[0]);
    TAVU_COL_OUT(2);
    TAVU_MUL_ADD_C(a[0], b[3]);
    TAVU_MUL_ADD_C(a[1], b[2]);
    TAVU_MUL_ADD_C(a[2], b[1]);
    TAVU_MUL_ADD_C(a[3], b[0]);
    TAVU_COL_OUT(3);
    TAVU_MUL_ADD_C(a[1], b[3]);
    TAVU_MUL_ADD_C(a[2], b[2]);
    TAVU_MUL_ADD_C(a[3], b[1]);
    TAVU_COL_OUT(4);
    TAVU_MUL_ADD_C(a[2], b[3]);
    TAVU_MUL_ADD_C(a[3], b[2]);
    TAVU_COL_OUT(5);
    TAVU_MUL_ADD_C(a[3], b[3]);
    TAVU_COL_OUT(6);
    // The whole product fits eight words, so what remains after column 6 is a single word and
    // needs no further column.
    r[7] = static_cast<uint32_t>(acc);
}

// The same column scheme for eight words, giving sixteen. Column 7 is the longest with eight
// products, so c2 stays far from overflowing.
void Tavu_XTAVU_Xbn_mul_comba8(uint32_t *__restrict r, const uint32_t *a, const uint32_t *b) {
    TAVU_COMBA_VARS;
    TAVU_MUL_ADD_C(a[0], b[0]);
    TAVU_COL_OUT(0);
    TAVU_MUL_ADD_C(a[0], b[1]);
    TAVU_MUL_ADD_C(a[1], b[0]);
    TAVU_COL_OUT(1);
    TAVU_MUL_ADD_C(a[0], b[2]);
    TAVU_MUL_ADD_C(a[1], b[1]);
    TAVU_MUL_ADD_C(a[2], b[0]);
    TAVU_COL_OUT(2);
    TAVU_MUL_ADD_C(a[0], b[3]);
    TAVU_MUL_ADD_C(a[1], b[2]);
    TAVU_MUL_ADD_C(a[2], b[1]);
    TAVU_MUL_ADD_C(a[3], b[0]);
    TAVU_COL_OUT(3);
    TAVU_MUL_ADD_C(a[0], b[4]);
    TAVU_MUL_ADD_C(a[1], b[3]);
    TAVU_MUL_ADD_C(a[2], b[2]);
    TAVU_MUL_ADD_C(a[3], b[1]);
    TAVU_MUL_ADD_C(a[4], b[0]);
    TAVU_COL_OUT(4);
    TAVU_MUL_ADD_C(a[0], b[5]);
    TAVU_MUL_ADD_C(a[1], b[4]);
    TAVU_MUL_ADD_C(a[2], b[3]);
    TAVU_MUL_ADD_C(a[3], b[2]);
    TAVU_MUL_ADD_C(a[4], b[1]);
    TAVU_MUL_ADD_C(a[5], b[0]);
    TAVU_COL_OUT(5);
    TAVU_MUL_ADD_C(a[0], b[6]);
    TAVU_MUL_ADD_C(a[1], b[5]);
    TAVU_MUL_ADD_C(a[2], b[4]);
    TAVU_MUL_ADD_C(a[3], b[3]);
    TAVU_MUL_ADD_C(a[4], b[2]);
    TAVU_MUL_ADD_C(a[5], b[1]);
    TAVU_MUL_ADD_C(a[6], b[0]);
    TAVU_COL_OUT(6);
    TAVU_MUL_ADD_C(a[0], b[7]);
    TAVU_MUL_ADD_C(a[1], b[6]);
    TAVU_MUL_ADD_C(a[2], b[5]);
    TAVU_MUL_ADD_C(a[3], b[4]);
    TAVU_MUL_ADD_C(a[4], b[3]);
    TAVU_MUL_ADD_C(a[5], b[2]);
    TAVU_MUL_ADD_C(a[6], b[1]);
    TAVU_MUL_ADD_C(a[7], b[0]);
    TAVU_COL_OUT(7);
    // From here the columns shrink: index 0 would need a partner with index 8, so each column
    // starts one word higher.
    TAVU_MUL_ADD_C(a[1], b[7]);
    TAVU_MUL_ADD_C(a[2], b[6]);
    TAVU_MUL_ADD_C(a[3], b[5]);
    TAVU_MUL_ADD_C(a[4], b[4]);
    TAVU_MUL_ADD_C(a[5], b[3]);
    TAVU_MUL_ADD_C(a[6], b[2]);
    TAVU_MUL_ADD_C(a[7], b[1]);
    TAVU_COL_OUT(8);
    TAVU_MUL_ADD_C(a[2], b[7]);
    TAVU_MUL_ADD_C(a[3], b[6]);
    TAVU_MUL_ADD_C(a[4], b[5]);
    TAVU_MUL_ADD_C(a[5], b[4]);
    TAVU_MUL_ADD_C(a[6], b[3]);
    TAVU_MUL_ADD_C(a[7], b[2]);
    TAVU_COL_OUT(9);
    TAVU_MUL_ADD_C(a[3], b[7]);
    TAVU_MUL_ADD_C(a[4], b[6]);
    TAVU_MUL_ADD_C(a[5], b[5]);
    TAVU_MUL_ADD_C(a[6], b[4]);
    TAVU_MUL_ADD_C(a[7], b[3]);
    TAVU_COL_OUT(10);
    TAVU_MUL_ADD_C(a[4], b[7]);
    TAVU_MUL_ADD_C(a[5], b[6]);
    TAVU_MUL_ADD_C(a[6], b[5]);
    TAVU_MUL_ADD_C(a[7], b[4]);
    TAVU_COL_OUT(11);
    TAVU_MUL_ADD_C(a[5], b[7]);
    TAVU_MUL_ADD_C(a[6], b[6]);
    TAVU_MUL_ADD_C(a[7], b[5]);
    TAVU_COL_OUT(12);
    TAVU_MUL_ADD_C(a[6], b[7]);
    TAVU_MUL_ADD_C(a[7], b[6]);
    TAVU_COL_OUT(13);
    TAVU_MUL_ADD_C(a[7], b[7]);
    TAVU_COL_OUT(14);
    r[15] = static_cast<uint32_t>(acc);
}

// A pair a[i], a[j] with i < j occurs twice in a square, so it is multiplied once and added twice.
// This takes 10 word multiplications instead of 16. r must not overlap a.
void Tavu_XTAVU_Xbn_sqr_comba4(uint32_t *__restrict r, const uint32_t *a) {
    TAVU_COMBA_VARS;
    TAVU_MUL_ADD_C(a[0], a[0]);
    TAVU_COL_OUT(0);
    TAVU_MUL_ADD_C2(a[0], a[1]);
    TAVU_COL_OUT(1);
    TAVU_MUL_ADD_C2(a[0], a[2]);
    TAVU_MUL_ADD_C(a[1], a[1]);
    TAVU_COL_OUT(2);
    TAVU_MUL_ADD_C2(a[0], a[3]);
    TAVU_MUL_ADD_C2(a[1], a[2]);
    TAVU_COL_OUT(3);
    TAVU_MUL_ADD_C2(a[1], a[3]);
    TAVU_MUL_ADD_C(a[2], a[2]);
    TAVU_COL_OUT(4);
    TAVU_MUL_ADD_C2(a[2], a[3]);
    TAVU_COL_OUT(5);
    TAVU_MUL_ADD_C(a[3], a[3]);
    TAVU_COL_OUT(6);
    r[7] = static_cast<uint32_t>(acc);
}

// Uses 36 word multiplications where the general eight-word product uses 64. Even columns also
// contain one square, a[k / 2] squared, which is added once.
void Tavu_XTAVU_Xbn_sqr_comba8(uint32_t *__restrict r, const uint32_t *a) {
    TAVU_COMBA_VARS;
    TAVU_MUL_ADD_C(a[0], a[0]);
    TAVU_COL_OUT(0);
    TAVU_MUL_ADD_C2(a[0], a[1]);
    TAVU_COL_OUT(1);
    TAVU_MUL_ADD_C2(a[0], a[2]);
    TAVU_MUL_ADD_C(a[1], a[1]);
    TAVU_COL_OUT(2);
    TAVU_MUL_ADD_C2(a[0], a[3]);
    TAVU_MUL_ADD_C2(a[1], a[2]);
    TAVU_COL_OUT(3);
    TAVU_MUL_ADD_C2(a[0], a[4]);
    TAVU_MUL_ADD_C2(a[1], a[3]);
    TAVU_MUL_ADD_C(a[2], a[2]);
    TAVU_COL_OUT(4);
    TAVU_MUL_ADD_C2(a[0], a[5]);
    TAVU_MUL_ADD_C2(a[1], a[4]);
    TAVU_MUL_ADD_C2(a[2], a[3]);
    TAVU_COL_OUT(5);
    TAVU_MUL_ADD_C2(a[0], a[6]);
    TAVU_MUL_ADD_C2(a[1], a[5]);
    TAVU_MUL_ADD_C2(a[2], a[4]);
    TAVU_MUL_ADD_C(a[3], a[3]);
    TAVU_COL_OUT(6);
    // An odd column has no square: these four doubled products stand for the eight of column 7.
    TAVU_MUL_ADD_C2(a[0], a[7]);
    TAVU_MUL_ADD_C2(a[1], a[6]);
    TAVU_MUL_ADD_C2(a[2], a[5]);
    TAVU_MUL_ADD_C2(a[3], a[4]);
    TAVU_COL_OUT(7);
    TAVU_MUL_ADD_C2(a[1], a[7]);
    TAVU_MUL_ADD_C2(a[2], a[6]);
    TAVU_MUL_ADD_C2(a[3], a[5]);
    TAVU_MUL_ADD_C(a[4], a[4]);
    TAVU_COL_OUT(8);
    TAVU_MUL_ADD_C2(a[2], a[7]);
    TAVU_MUL_ADD_C2(a[3], a[6]);
    TAVU_MUL_ADD_C2(a[4], a[5]);
    TAVU_COL_OUT(9);
    TAVU_MUL_ADD_C2(a[3], a[7]);
    TAVU_MUL_ADD_C2(a[4], a[6]);
    TAVU_MUL_ADD_C(a[5], a[5]);
    TAVU_COL_OUT(10);
    TAVU_MUL_ADD_C2(a[4], a[7]);
    TAVU_MUL_ADD_C2(a[5], a[6]);
    TAVU_COL_OUT(11);
    TAVU_MUL_ADD_C2(a[5], a[7]);
    TAVU_MUL_ADD_C(a[6], a[6]);
    TAVU_COL_OUT(12);
    TAVU_MUL_ADD_C2(a[6], a[7]);
    TAVU_COL_OUT(13);
    TAVU_MUL_ADD_C(a[7], a[7]);
    TAVU_COL_OUT(14);
    r[15] = static_cast<uint32_t>(acc);
}
#undef TAVU_COMBA_VARS
#undef TAVU_MUL_ADD_C
#undef TAVU_MUL_ADD_C2
#undef TAVU_COL_OUT
