/*
 * Arithmetic on binary polynomials held in 32-bit words, from shifts and XOR up to multiplication
 * and inversion modulo f. Products grow from a table of 4-bit products through mul8, mul16 and
 * mulWord, and TavuGf2PolyMulW sums them by columns. TavuGf2MulMod then reduces the double-width
 * product, by folding when f has few terms and by long division otherwise. TavuGf2Inv runs the
 * extended Euclidean algorithm on the same division and multiplication. The W functions take a
 * width in bits, while their counterparts read it from the field descriptor.
 */
#include "crypto/ec/tavu_gf2.h"

#include <array>

#include "crypto/common/sec_common.h"

namespace {

// Room for the widest operand: a product before reduction, or the
// extended-Euclid values of width w + 1.
constexpr uint32_t kWideWords = TAVU_GF2_WIDE_WORDS;
constexpr uint32_t kWideBits = kWideWords * 32;

// Shift-and-XOR product without carries: 3 * 3 is 3 ^ 6 = 5, since (x + 1)^2 = x^2 + 1.
constexpr uint32_t clmul4(uint32_t x, uint32_t y) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; i++)
        if (y & (1u << i)) r ^= x << i;
    return r;
}

constexpr std::array<uint32_t, 256> makeMulTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) t[i] = clmul4(i >> 4, i & 15);
    return t;
}
constexpr std::array<uint32_t, 256> kMulTable = makeMulTable();

// Widths beyond what the work arrays hold are cut to them.
inline uint32_t clampWidth(uint32_t w, uint32_t limit) { return w > limit ? limit : w; }
inline uint32_t fieldWidth(const TavuGf2Field *d) { return clampWidth(d->w, TAVU_GF2_MAX_BITS); }

// Mask of the bits below w in the top word of a width-w value.
inline uint32_t topMask(uint32_t w) { return (w % 32) == 0 ? 0xFFFFFFFFu : (1u << (w % 32)) - 1; }

// Adds the four nibble products at shifts 8, 4, 4 and 0. Both arguments must be below 256, or the
// table index would run past its end.
__attribute__((always_inline)) inline uint32_t mul8(uint32_t a, uint32_t b) {
    const uint32_t ah = a >> 4, al = a & 15, bh = b >> 4, bl = b & 15;
    return (kMulTable[16 * ah + bh] << 8) ^
           ((kMulTable[16 * ah + bl] ^ kMulTable[16 * al + bh]) << 4) ^ kMulTable[16 * al + bl];
}

// Karatsuba over bytes: three byte products.
__attribute__((always_inline)) inline uint32_t mul16(uint32_t a, uint32_t b) {
    const uint32_t hi = mul8(a >> 8, b >> 8), lo = mul8(a & 0xFF, b & 0xFF);
    const uint32_t mid = mul8((a >> 8) ^ (a & 0xFF), (b >> 8) ^ (b & 0xFF)) ^ hi ^ lo;
    return (hi << 16) ^ (mid << 8) ^ lo;
}

// Karatsuba over 16-bit halves: three 16-bit products.
__attribute__((always_inline)) inline uint64_t mulWord(uint32_t a, uint32_t b) {
    const uint64_t hi = mul16(a >> 16, b >> 16), lo = mul16(a & 0xFFFF, b & 0xFFFF);
    const uint64_t mid = mul16((a >> 16) ^ (a & 0xFFFF), (b >> 16) ^ (b & 0xFFFF)) ^ hi ^ lo;
    return (hi << 32) ^ (mid << 16) ^ lo;
}

void assign(uint32_t *r, const uint32_t *a, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) r[i] = a[i];
}

bool isZero(uint32_t w, const uint32_t *a) { return TavuGf2DegreeW(w, a) < 0; }

// Long division of a by b at width w (w <= kWideBits): the quotient into q
// when q is not null, the remainder into rem when rem is not null.
void divide(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *q, uint32_t *rem) {
    // The work is done in local arrays and the outputs are written last, so q or rem may be the
    // same array as a or b. With b zero no branch runs and both outputs are zero.
    const uint32_t n = TavuGf2Words(w);
    const int da = TavuGf2DegreeW(w, a), db = TavuGf2DegreeW(w, b);
    uint32_t quot[kWideWords] = {0};
    uint32_t run[kWideWords] = {0};
    uint32_t div[kWideWords] = {0};
    if (db == 0) {
        // b = 1
        assign(quot, a, n);
    } else if (db > 0 && da >= db) {
        assign(run, a, n);
        // Aligns the top bit of b with that of a; each round then tests one bit of the remainder
        // and moves the divisor down by one. For a = 9 and b = 3 the divisor runs 12, 6, 3, the
        // remainder 9, 5, 3, 0 and the quotient 1, 3, 7.
        TavuGf2ShlN(w, b, static_cast<uint32_t>(da - db), div);
        for (int i = da; i >= db; i--) {
            TavuGf2Shl1(w, quot, quot);
            if (TavuGf2TestBit(w, run, static_cast<uint32_t>(i))) {
                TavuGf2AddW(w, run, div, run);
                quot[0] |= 1;
            }
            TavuGf2Shr1(w, div, div);
        }
    } else if (db > 0) {
        // deg a < deg b: the quotient is zero and the remainder a
        assign(run, a, n);
    }
    if (q != nullptr) assign(q, quot, n);
    if (rem != nullptr) assign(rem, run, n);
    SEC_cleanse(quot, n * 4);
    SEC_cleanse(run, n * 4);
    SEC_cleanse(div, n * 4);
}

// Reduction polynomials with at most this many terms below the top one are
// reduced word by word.
constexpr uint32_t kSparseTerms = 8;

// The exponents of f below its degree m, when there are few of them:
// their count, or 0 when f is dense.
uint32_t lowTerms(const uint32_t *f, uint32_t m, uint32_t *terms) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < TavuGf2Words(m); i++) {
        for (uint32_t v = f[i]; v != 0; v &= v - 1) {
            const uint32_t e = 32 * i + static_cast<uint32_t>(__builtin_ctz(v));
            if (e >= m) break;
            // A ninth term marks f as dense. The count is also zero when f is x^m alone; in both
            // cases TavuGf2MulMod takes the long division.
            if (count == kSparseTerms) return 0;
            terms[count++] = e;
        }
    }
    return count;
}

// z ^= v x^bit
inline void xorAt(uint32_t *z, uint32_t v, uint32_t bit) {
    z[bit / 32] ^= v << (bit % 32);
    // A 32-bit shift by 32 is undefined in C++, so an aligned bit position touches one word only.
    if (bit % 32 != 0) z[bit / 32 + 1] ^= v >> (32 - bit % 32);
}

// z (n words) mod f, where f = x^m + the low terms: each word above x^m is
// folded down with x^m = the sum of the low terms. Gives the remainder of
// the long division.
void reduceSparse(uint32_t *z, uint32_t n, uint32_t m, const uint32_t *terms, uint32_t count) {
    const uint32_t top = m / 32, shift = m % 32;
    // j moves on only once z[j] reads zero, because a fold can put bits back into the same word:
    // when m - terms[k] is below 32, the upper bits of v land in z[j] again, at lower positions.
    for (uint32_t j = n - 1; j > top;) {
        const uint32_t v = z[j];
        if (v == 0) {
            j--;
            continue;
        }
        z[j] = 0;
        // v x^(32j) = v x^(32j - m) x^m
        for (uint32_t k = 0; k < count; k++) xorAt(z, v, 32 * j - m + terms[k]);
    }
    // Handles the bits from m upward in word m / 32, repeating since a fold can reach past m
    // again. With f = x^4 + x + 1 and z = x^5, v is 2, the top bits are cleared and the folds add
    // 2 and 4, giving x^2 + x.
    for (;;) {
        const uint32_t v = z[top] >> shift;
        if (v == 0) break;
        z[top] ^= v << shift;
        for (uint32_t k = 0; k < count; k++) xorAt(z, v, terms[k]);
    }
}

} // namespace

const uint32_t *const TavuGf2MulTable = kMulTable.data();

void TavuGf2AddW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    const uint32_t n = TavuGf2Words(w);
    for (uint32_t i = 0; i < n; i++) r[i] = a[i] ^ b[i];
}

void TavuGf2Add(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    TavuGf2AddW(fieldWidth(d), a, b, r);
}

void TavuGf2Shl1(uint32_t w, const uint32_t *a, uint32_t *r) {
    const uint32_t n = TavuGf2Words(w);
    if (n == 0) return;
    // Runs from the top word down, so each a[i - 1] is still unshifted when read and r may be a.
    for (uint32_t i = n - 1; i > 0; i--) r[i] = (a[i] << 1) | (a[i - 1] >> 31);
    r[0] = a[0] << 1;
    r[n - 1] &= topMask(w);
}

void TavuGf2Shr1(uint32_t w, const uint32_t *a, uint32_t *r) {
    const uint32_t n = TavuGf2Words(w);
    if (n == 0) return;
    for (uint32_t i = 0; i + 1 < n; i++) r[i] = (a[i] >> 1) | (a[i + 1] << 31);
    // Masked before the shift, or a stray bit at position w would slide into w - 1 and count as
    // part of the value.
    r[n - 1] = (a[n - 1] & topMask(w)) >> 1;
}

void TavuGf2ShlN(uint32_t w, const uint32_t *a, uint32_t shift, uint32_t *r) {
    const uint32_t n = TavuGf2Words(w);
    if (n == 0) return;
    // A shift of 37 becomes one whole word and 5 bits. Words are filled from the top down, reading
    // at or below the one written, so r may be a.
    const uint32_t ws = shift / 32, bs = shift % 32;
    for (uint32_t i = n; i-- > 0;) {
        if (i < ws) {
            r[i] = 0;
            continue;
        }
        uint32_t v = a[i - ws] << bs;
        if (bs != 0 && i > ws) v |= a[i - ws - 1] >> (32 - bs);
        r[i] = v;
    }
    r[n - 1] &= topMask(w);
}

void TavuGf2SetBit(uint32_t w, uint32_t *a, uint32_t i) {
    if (i < w) a[i / 32] |= 1u << (i % 32);
}

int TavuGf2TestBit(uint32_t w, const uint32_t *a, uint32_t i) {
    if (i >= w) return 0;
    return (a[i / 32] >> (i % 32)) & 1;
}

int TavuGf2CmpW(uint32_t w, const uint32_t *a, const uint32_t *b) {
    const uint32_t n = TavuGf2Words(w);
    if (n == 0) return 0;
    for (uint32_t i = 0; i + 1 < n; i++)
        if (a[i] != b[i]) return -1;
    return ((a[n - 1] ^ b[n - 1]) & topMask(w)) == 0 ? 0 : -1;
}

int TavuGf2Cmp(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b) { return TavuGf2CmpW(fieldWidth(d), a, b); }

int TavuGf2DegreeW(uint32_t w, const uint32_t *a) {
    const uint32_t n = TavuGf2Words(w);
    for (uint32_t i = n; i-- > 0;) {
        const uint32_t v = i == n - 1 ? a[i] & topMask(w) : a[i];
        if (v != 0) return static_cast<int>(32 * i + TavuGf2Log2(v));
    }
    return -1;
}

int TavuGf2Degree(const TavuGf2Field *d, const uint32_t *a) { return TavuGf2DegreeW(fieldWidth(d), a); }

uint32_t TavuGf2Log2(uint32_t v) {
    uint32_t r = 0;
    while (v > 1) {
        v >>= 1;
        r++;
    }
    return r;
}

void TavuGf2PolyMulW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    w = clampWidth(w, kWideBits);
    const uint32_t n = TavuGf2Words(w);
    uint32_t t[kWideWords] = {0};
    for (uint32_t i = 0; i < n; i++) {
        if (a[i] == 0) continue;
        // Stops at column n, which drops the higher product words. The sum is built in t because r
        // may be a or b.
        for (uint32_t j = 0; i + j < n; j++) {
            if (b[j] == 0) continue;
            const uint64_t p = mulWord(a[i], b[j]);
            t[i + j] ^= static_cast<uint32_t>(p);
            if (i + j + 1 < n) t[i + j + 1] ^= static_cast<uint32_t>(p >> 32);
        }
    }
    assign(r, t, n);
    SEC_cleanse(t, n * 4);
}

void TavuGf2PolyMul(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    TavuGf2PolyMulW(fieldWidth(d), a, b, r);
}

void TavuGf2MulMod(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    const uint32_t w = fieldWidth(d);
    if (w == 0) return;
    // Two values of w bits multiply to at most 2w - 1 bits: for m = 163, w is 164 and the product
    // takes 327 bits, or 11 words.
    const uint32_t wide = 2 * w - 1, n = TavuGf2Words(wide);
    uint32_t x[kWideWords] = {0}, y[kWideWords] = {0}, f[kWideWords] = {0};
    const uint32_t en = TavuGf2Words(w);
    assign(x, a, en);
    assign(y, b, en);
    assign(f, d->f, en);
    x[en - 1] &= topMask(w);
    y[en - 1] &= topMask(w);
    f[en - 1] &= topMask(w);
    TavuGf2PolyMulW(wide, x, y, x);
    uint32_t terms[kSparseTerms];
    const int deg = TavuGf2DegreeW(w, f);
    const uint32_t count = deg > 0 ? lowTerms(f, static_cast<uint32_t>(deg), terms) : 0;
    if (count != 0)
        reduceSparse(x, n, static_cast<uint32_t>(deg), terms, count);
    else
        divide(wide, x, f, nullptr, x);
    assign(r, x, TAVU_GF2_WORDS);
    SEC_cleanse(x, n * 4);
    SEC_cleanse(y, n * 4);
}

void TavuGf2DivW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    divide(clampWidth(w, kWideBits), a, b, r, nullptr);
}

void TavuGf2ModW(uint32_t w, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    divide(clampWidth(w, kWideBits), a, b, nullptr, r);
}

void TavuGf2Div(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    TavuGf2DivW(fieldWidth(d), a, b, r);
}

void TavuGf2Mod(const TavuGf2Field *d, const uint32_t *a, const uint32_t *b, uint32_t *r) {
    TavuGf2ModW(fieldWidth(d), a, b, r);
}

void TavuGf2Inv(const TavuGf2Field *d, const uint32_t *a, uint32_t *r) {
    const uint32_t fw = fieldWidth(d);
    const uint32_t w = fw + 1, n = TavuGf2Words(w), en = TavuGf2Words(fw);
    // Extended Euclid: r0 = s0 a and r1 = s1 a modulo f throughout.
    uint32_t r0[kWideWords] = {0}, r1[kWideWords] = {0}, s0[kWideWords] = {0}, s1[kWideWords] = {0};
    uint32_t q[kWideWords] = {0}, t[kWideWords] = {0};
    assign(r0, d->f, en);
    assign(r1, a, en);
    if (en > 0) {
        r0[en - 1] &= topMask(fw);
        r1[en - 1] &= topMask(fw);
    }
    s1[0] = 1;
    // Each round replaces (r0, r1) by (r1, r0 mod r1) and updates s0 and s1 with the same
    // quotient, so the degree of r1 falls until it is zero. r0 is then the gcd of a and f, and
    // when that is 1, s0 is the inverse. With f = x^4 + x + 1 and a = x, q is 9 and then 2, and s0
    // ends as 9, or x^3 + 1. A zero a skips the loop and leaves s0 zero.
    while (!isZero(w, r1)) {
        TavuGf2DivW(w, r0, r1, q);
        TavuGf2PolyMulW(w, q, r1, t);
        TavuGf2AddW(w, r0, t, t);
        assign(r0, r1, n);
        assign(r1, t, n);
        TavuGf2PolyMulW(w, q, s1, t);
        TavuGf2AddW(w, s0, t, t);
        assign(s0, s1, n);
        assign(s1, t, n);
    }
    assign(r, s0, TAVU_GF2_WORDS);
    for (uint32_t *v : {r0, r1, s0, s1, q, t}) SEC_cleanse(v, n * 4);
}
