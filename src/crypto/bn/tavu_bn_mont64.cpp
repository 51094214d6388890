// Montgomery products, squares and reductions on 64-bit limbs: a portable
// build (128-bit products) and, on x86-64, one whose rows run in assembly
// with mulx and adx, for processors that have them, chosen at run time.
#include "crypto/bn/tavu_bn_mont64.h"

#include <atomic>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_wide.h"
#include "tavu_sftposal.h"

namespace {

using u64 = uint64_t;
using u128 = TavuU128;

#define TAVU_INLINE inline __attribute__((always_inline))

// Additions and subtractions with a carry of 0 or 1: through the carry flag
// on x86-64, else through 128-bit sums.
TAVU_INLINE u64 addc(u64 a, u64 b, u64 &carry) {
#if defined(__x86_64__)
    unsigned long long s;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &s);
    return s;
#else
    u128 s = static_cast<u128>(a) + b + carry;
    carry = static_cast<u64>(s >> 64);
    return static_cast<u64>(s);
#endif
}

TAVU_INLINE u64 subb(u64 a, u64 b, u64 &borrow) {
#if defined(__x86_64__)
    unsigned long long d;
    borrow = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &d);
    return d;
#else
    u128 d = static_cast<u128>(a) - b - borrow;
    borrow = static_cast<u64>(d >> 64) & 1;
    return static_cast<u64>(d);
#endif
}

// r = t - N over n limbs; returns top - the borrow: 0 when t (of n limbs and
// a top limb of 0 or 1, below 2N) is at least N, all ones when not.
TAVU_INLINE u64 subtractPortable(u64 *r, const u64 *t, u64 top, const u64 *N, int n) {
    u64 borrow = 0;
    for (int j = 0; j < n; j++) r[j] = subb(t[j], N[j], borrow);
    return top - borrow;
}

// r = t - N when that is not negative, else t, chosen by the mask keep from
// the subtraction into r.
TAVU_INLINE void selectResult(u64 *r, const u64 *t, u64 keep, int n) {
    TavuBnValueBarrier(keep);
    for (int j = 0; j < n; j++) r[j] = (t[j] & keep) | (r[j] & ~keep);
}

// t[0 .. 2n) = 2 t + the squares of the limbs of a at limbs 2i and 2i + 1.
TAVU_INLINE void doubleAddSquaresPortable(u64 *t, const u64 *a, int n) {
    for (int j = 2 * n - 1; j > 0; j--) t[j] = (t[j] << 1) | (t[j - 1] >> 63);
    t[0] <<= 1;
    u64 c = 0;
    for (int i = 0; i < n; i++) {
        u128 sq = static_cast<u128>(a[i]) * a[i];
        t[2 * i] = addc(t[2 * i], static_cast<u64>(sq), c);
        t[2 * i + 1] = addc(t[2 * i + 1], static_cast<u64>(sq >> 64), c);
    }
}

// The rows every kernel is made of: t[0 .. n) += a[0 .. n) * b, returning
// the carry limb. The portable row lets the compiler form 128-bit products.
TAVU_INLINE u64 rowPortable(u64 *t, const u64 *a, int n, u64 b) {
    u64 c = 0;
#pragma GCC unroll 4
    for (int j = 0; j < n; j++) {
        u128 p = static_cast<u128>(a[j]) * b + t[j] + c;
        t[j] = static_cast<u64>(p);
        c = static_cast<u64>(p >> 64);
    }
    return c;
}

// The reduction rows of t[0 .. 2n) (its top limb 0): row i adds m * N at
// limb i, m chosen to clear that limb. Returns the top limb of the result
// t[n .. 2n), 0 or 1.
template <u64 (*Row)(u64 *, const u64 *, int, u64)>
TAVU_INLINE u64 reductionLoop(u64 *t, const u64 *N, int n, u64 n0) {
    u64 top = 0;
    for (int i = 0; i < n; i++) {
        u64 *ti = t + i;
        u64 c = Row(ti, N, n, ti[0] * n0);
        // ti[n] + c + top never exceeds two limbs' worth: top is the carry.
        u64 k = 0;
        ti[n] = addc(ti[n], c, k);
        u64 k2 = 0;
        ti[n] = addc(ti[n], top, k2);
        top = k + k2;
    }
    return top;
}

// The product rows of a b into t[0 .. 2n) (t[0 .. n) zero on entry).
template <u64 (*Row)(u64 *, const u64 *, int, u64)>
TAVU_INLINE void productLoop(u64 *t, const u64 *a, const u64 *b, int n) {
    for (int i = 0; i < n; i++) t[i + n] = Row(t + i, a, n, b[i]);
}

// The rows of the portable build.
struct PortableRows {
    static TAVU_INLINE u64 row(u64 *t, const u64 *a, int n, u64 b) { return rowPortable(t, a, n, b); }
    static TAVU_INLINE u64 reduction(u64 *t, const u64 *N, int n, u64 n0) {
        return reductionLoop<rowPortable>(t, N, n, n0);
    }
    static TAVU_INLINE void product(u64 *t, const u64 *a, const u64 *b, int n) { productLoop<rowPortable>(t, a, b, n); }
    static TAVU_INLINE u64 subtract(u64 *r, const u64 *t, u64 top, const u64 *N, int n) {
        return subtractPortable(r, t, top, N, n);
    }
    static TAVU_INLINE void doubleAddSquares(u64 *t, const u64 *a, int n) { doubleAddSquaresPortable(t, a, n); }
    // Row i adds a[i] a[i + 1 ..] at limb 2i + 1 and ends at limb i + n.
    static TAVU_INLINE void crossProducts(u64 *t, const u64 *a, int n) {
        for (int i = 0; i + 1 < n; i++) t[i + n] = rowPortable(t + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
    }
};

// t[0 .. 2n) times R'^-1 into r.
template <class Rows> TAVU_INLINE void reduceRows(u64 *r, u64 *t, const u64 *N, int n, u64 n0) {
    u64 top = Rows::reduction(t, N, n, n0);
    selectResult(r, t + n, Rows::subtract(r, t + n, top, N, n), n);
}

// The product a b in t[0 .. 2n), one row per limb of b, then the reduction.
template <class Rows> TAVU_INLINE void mulKernel(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < n; j++) t[j] = 0;
    Rows::product(t, a, b, n);
    reduceRows<Rows>(r, t, e->N, n, e->n0);
}

// The square: each cross product once, doubled, plus the squares of the
// limbs; then the reduction.
template <class Rows> TAVU_INLINE void sqrKernel(const TavuBnMont64 *e, u64 *r, const u64 *a) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < 2 * n; j++) t[j] = 0;
    Rows::crossProducts(t, a, n);
    Rows::doubleAddSquares(t, a, n);
    reduceRows<Rows>(r, t, e->N, n, e->n0);
}

template <class Rows> TAVU_INLINE void reduceKernel(const TavuBnMont64 *e, u64 *r, const u64 *a) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < n; j++) t[j] = a[j];
    for (int j = n; j < 2 * n; j++) t[j] = 0;
    reduceRows<Rows>(r, t, e->N, n, e->n0);
}

void mulPortable(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) { mulKernel<PortableRows>(e, r, a, b); }
void sqrPortable(const TavuBnMont64 *e, u64 *r, const u64 *a) { sqrKernel<PortableRows>(e, r, a); }
void reducePortable(const TavuBnMont64 *e, u64 *r, const u64 *a) { reduceKernel<PortableRows>(e, r, a); }

struct Kernels {
    void (*mul)(const TavuBnMont64 *, u64 *, const u64 *, const u64 *);
    void (*sqr)(const TavuBnMont64 *, u64 *, const u64 *);
    void (*reduce)(const TavuBnMont64 *, u64 *, const u64 *);
};

const Kernels kPortable = {mulPortable, sqrPortable, reducePortable};

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVU_MULX __attribute__((target("bmi2,adx")))

// Only called on processors with mulx and adx (the instructions are in the
// assembly, so the compiler needs no target for them).
// Two carry chains: adcx adds the limbs of t (CF), adox the high halves of
// the previous products (OF). The first n mod 4 limbs go one at a time, the
// rest four at a time; OF is folded into the pending high half at the end of
// each step, so that the loop counts (dec leaves CF and, never overflowing,
// clears OF) break no chain.
//
// One limb: t += lo(a_j b) with CF, + the pending high half with OF; then
// OF folded into the new high half.
#define TAVU_MULX_LIMB(A, T)                                                                                          \
    "mulxq (%[" A "]), %[lo], %[h1]\n\t"                                                                             \
    "adcxq (%[" T "]), %[lo]\n\t"                                                                                    \
    "adoxq %[hi], %[lo]\n\t"                                                                                         \
    "movq %[lo], (%[" T "])\n\t"                                                                                     \
    "adoxq %[zero], %[h1]\n\t"                                                                                       \
    "movq %[h1], %[hi]\n\t"                                                                                          \
    "leaq 8(%[" A "]), %[" A "]\n\t"                                                                                 \
    "leaq 8(%[" T "]), %[" T "]\n\t"

// Four limbs, the high halves alternating between two registers.
#define TAVU_MULX_GROUP(A, T)                                                                                         \
    "mulxq (%[" A "]), %[lo], %[h1]\n\t"                                                                             \
    "adcxq (%[" T "]), %[lo]\n\t"                                                                                    \
    "adoxq %[hi], %[lo]\n\t"                                                                                         \
    "movq %[lo], (%[" T "])\n\t"                                                                                     \
    "mulxq 8(%[" A "]), %[lo], %[hi]\n\t"                                                                            \
    "adcxq 8(%[" T "]), %[lo]\n\t"                                                                                   \
    "adoxq %[h1], %[lo]\n\t"                                                                                         \
    "movq %[lo], 8(%[" T "])\n\t"                                                                                    \
    "mulxq 16(%[" A "]), %[lo], %[h1]\n\t"                                                                           \
    "adcxq 16(%[" T "]), %[lo]\n\t"                                                                                  \
    "adoxq %[hi], %[lo]\n\t"                                                                                         \
    "movq %[lo], 16(%[" T "])\n\t"                                                                                   \
    "mulxq 24(%[" A "]), %[lo], %[hi]\n\t"                                                                           \
    "adcxq 24(%[" T "]), %[lo]\n\t"                                                                                  \
    "adoxq %[h1], %[lo]\n\t"                                                                                         \
    "movq %[lo], 24(%[" T "])\n\t"                                                                                   \
    "adoxq %[zero], %[hi]\n\t"                                                                                       \
    "leaq 32(%[" A "]), %[" A "]\n\t"                                                                                \
    "leaq 32(%[" T "]), %[" T "]\n\t"

TAVU_INLINE u64 rowMulx(u64 *t, const u64 *a, int n, u64 b) {
    u64 head = static_cast<u64>(n & 3);
    u64 groups = static_cast<u64>(n >> 2);
    u64 lo, h1, hi = 0;
    u64 zero; // an output: an input of value 0 could share a register with hi
    if (groups == 0) {
        if (head == 0) return 0;
        __asm__ volatile("xorl %k[zero], %k[zero]\n\t"
                     "xorl %k[lo], %k[lo]\n\t"
                         "1:\n\t" TAVU_MULX_LIMB("a", "t") "decq %[c]\n\t"
                         "jnz 1b\n\t"
                         "adcxq %[zero], %[hi]\n\t"
                         : [t] "+r"(t), [a] "+r"(a), [c] "+r"(head), [hi] "+r"(hi), [lo] "=&r"(lo), [h1] "=&r"(h1), [zero] "=&r"(zero)
                         : "d"(b)
                         : "cc", "memory");
        return hi;
    }
    __asm__ volatile("xorl %k[zero], %k[zero]\n\t"
                     "xorl %k[lo], %k[lo]\n\t"
                     "jrcxz 2f\n\t"
                     "1:\n\t" TAVU_MULX_LIMB("a", "t") "decq %[c]\n\t"
                     "jnz 1b\n\t"
                     "2:\n\t" TAVU_MULX_GROUP("a", "t") "decq %[g]\n\t"
                     "jnz 2b\n\t"
                     "adcxq %[zero], %[hi]\n\t"
                     : [t] "+r"(t), [a] "+r"(a), [c] "+c"(head), [g] "+r"(groups), [hi] "+r"(hi), [lo] "=&r"(lo),
                       [h1] "=&r"(h1), [zero] "=&r"(zero)
                     : "d"(b)
                     : "cc", "memory");
    return hi;
}

// (The operands written are early clobbers: the memory inputs are read again
// after them, so no input may be addressed through their registers.)
// All n reduction rows in one piece, for n a multiple of four: m = t_i n0
// (imul, between the rows, where no chain is open), the row, then t[i + n]
// += the row's carry and the previous top.
TAVU_INLINE u64 reductionMulx4(u64 *t, const u64 *N, u64 n, u64 n0) {
    u64 groups = n >> 2;
    u64 rows = n;
    u64 top = 0, lo, h1, hi, cnt, tp, np, nt, nx;
    u64 zero; // an output: an input of value 0 could share a register with hi
    // Limb i + 1 is final once this row's second limb is formed: it is kept
    // in nx, so that the next row's multiplier does not wait for the store.
    __asm__ volatile("xorl %k[zero], %k[zero]\n\t"
                     "movq (%[t]), %%rdx\n\t"
                     "imulq %[n0], %%rdx\n\t"
                     "1:\n\t"
                     "movq %[t], %[tp]\n\t"
                     "movq %[N], %[np]\n\t"
                     "movq %[g], %[cnt]\n\t"
                     "decq %[cnt]\n\t"
                     "xorl %k[hi], %k[hi]\n\t"
                     "mulxq (%[np]), %[lo], %[h1]\n\t"
                     "adcxq (%[tp]), %[lo]\n\t"
                     "adoxq %[hi], %[lo]\n\t"
                     "movq %[lo], (%[tp])\n\t"
                     "mulxq 8(%[np]), %[lo], %[hi]\n\t"
                     "adcxq 8(%[tp]), %[lo]\n\t"
                     "adoxq %[h1], %[lo]\n\t"
                     "movq %[lo], 8(%[tp])\n\t"
                     "movq %[lo], %[nx]\n\t"
                     "mulxq 16(%[np]), %[lo], %[h1]\n\t"
                     "adcxq 16(%[tp]), %[lo]\n\t"
                     "adoxq %[hi], %[lo]\n\t"
                     "movq %[lo], 16(%[tp])\n\t"
                     "mulxq 24(%[np]), %[lo], %[hi]\n\t"
                     "adcxq 24(%[tp]), %[lo]\n\t"
                     "adoxq %[h1], %[lo]\n\t"
                     "movq %[lo], 24(%[tp])\n\t"
                     "adoxq %[zero], %[hi]\n\t"
                     "leaq 32(%[np]), %[np]\n\t"
                     "leaq 32(%[tp]), %[tp]\n\t"
                     "jrcxz 3f\n\t"
                     "2:\n\t" TAVU_MULX_GROUP("np", "tp") "decq %[cnt]\n\t"
                     "jnz 2b\n\t"
                     "3:\n\t"
                     "adcxq %[zero], %[hi]\n\t"
                     "xorl %k[nt], %k[nt]\n\t"
                     "addq %[top], (%[tp])\n\t"
                     "adcq $0, %[nt]\n\t"
                     "addq %[hi], (%[tp])\n\t"
                     "adcq $0, %[nt]\n\t"
                     "movq %[nt], %[top]\n\t"
                     "movq %[nx], %%rdx\n\t"
                     "imulq %[n0], %%rdx\n\t"
                     "leaq 8(%[t]), %[t]\n\t"
                     "decq %[rows]\n\t"
                     "jnz 1b\n\t"
                     : [t] "+&r"(t), [rows] "+&r"(rows), [top] "+&r"(top), [lo] "=&r"(lo), [h1] "=&r"(h1), [hi] "=&r"(hi),
                       [cnt] "=&c"(cnt), [tp] "=&r"(tp), [np] "=&r"(np), [nt] "=&r"(nt), [nx] "=&r"(nx),
                       [zero] "=&r"(zero)
                     : [N] "m"(N), [g] "m"(groups), [n0] "m"(n0)
                     : "rdx", "cc", "memory");
    return top;
}

// All n product rows in one piece, for n a multiple of four.
TAVU_INLINE void productMulx4(u64 *t, const u64 *a, const u64 *b, u64 n) {
    u64 groups = n >> 2;
    u64 rows = n;
    u64 lo, h1, hi, cnt, tp, ap;
    u64 zero; // an output: an input of value 0 could share a register with hi
    __asm__ volatile("xorl %k[zero], %k[zero]\n\t"
                     "1:\n\t"
                     "movq (%[b]), %%rdx\n\t"
                     "movq %[t], %[tp]\n\t"
                     "movq %[a], %[ap]\n\t"
                     "movq %[g], %[cnt]\n\t"
                     "xorl %k[hi], %k[hi]\n\t"
                     "2:\n\t" TAVU_MULX_GROUP("ap", "tp") "decq %[cnt]\n\t"
                     "jnz 2b\n\t"
                     "adcxq %[zero], %[hi]\n\t"
                     "movq %[hi], (%[tp])\n\t"
                     "leaq 8(%[b]), %[b]\n\t"
                     "leaq 8(%[t]), %[t]\n\t"
                     "decq %[rows]\n\t"
                     "jnz 1b\n\t"
                     : [t] "+&r"(t), [b] "+&r"(b), [rows] "+&r"(rows), [lo] "=&r"(lo), [h1] "=&r"(h1), [hi] "=&r"(hi),
                       [cnt] "=&r"(cnt), [tp] "=&r"(tp), [ap] "=&r"(ap), [zero] "=&r"(zero)
                     : [a] "m"(a), [g] "m"(groups)
                     : "rdx", "cc", "memory");
}

// r = t - N; returns top - the borrow (see subtractPortable). dec and lea
// leave the borrow alone.
TAVU_INLINE u64 subtractMulx(u64 *r, const u64 *t, u64 top, const u64 *N, int n) {
    u64 cnt = static_cast<u64>(n), x;
    __asm__ volatile("clc\n\t"
                     "1:\n\t"
                     "movq (%[t]), %[x]\n\t"
                     "sbbq (%[N]), %[x]\n\t"
                     "movq %[x], (%[r])\n\t"
                     "leaq 8(%[t]), %[t]\n\t"
                     "leaq 8(%[N]), %[N]\n\t"
                     "leaq 8(%[r]), %[r]\n\t"
                     "decq %[cnt]\n\t"
                     "jnz 1b\n\t"
                     "sbbq $0, %[top]\n\t"
                     : [r] "+r"(r), [t] "+r"(t), [N] "+r"(N), [cnt] "+r"(cnt), [top] "+r"(top), [x] "=&r"(x)
                     :
                     : "cc", "memory");
    return top;
}

// t = 2 t + the squares of the limbs: the doubling by adcx of each limb to
// itself (CF), the squares by adox (OF); the loop counts down rcx with lea
// and jrcxz, which touch no flag.
TAVU_INLINE void doubleAddSquaresMulx(u64 *t, const u64 *a, int n) {
    u64 cnt = static_cast<u64>(n), x0, x1, lo, hi;
    __asm__ volatile("xorl %k[x0], %k[x0]\n\t"
                     "1:\n\t"
                     "movq (%[a]), %%rdx\n\t"
                     "mulxq %%rdx, %[lo], %[hi]\n\t"
                     "movq (%[t]), %[x0]\n\t"
                     "movq 8(%[t]), %[x1]\n\t"
                     "adcxq %[x0], %[x0]\n\t"
                     "adcxq %[x1], %[x1]\n\t"
                     "adoxq %[lo], %[x0]\n\t"
                     "adoxq %[hi], %[x1]\n\t"
                     "movq %[x0], (%[t])\n\t"
                     "movq %[x1], 8(%[t])\n\t"
                     "leaq 8(%[a]), %[a]\n\t"
                     "leaq 16(%[t]), %[t]\n\t"
                     "leaq -1(%[cnt]), %[cnt]\n\t"
                     "jrcxz 2f\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     : [t] "+r"(t), [a] "+r"(a), [cnt] "+c"(cnt), [x0] "=&r"(x0), [x1] "=&r"(x1), [lo] "=&r"(lo),
                       [hi] "=&r"(hi)
                     :
                     : "rdx", "cc", "memory");
}

// All cross-product rows of the square in one piece: row i (n - 1 - i
// limbs, counted by rows) adds a[i] a[i + 1 ..] at limb 2i + 1 and stores its
// carry at limb i + n. Its first (n - 1 - i) mod 4 limbs go one at a time;
// rcx counts both loops, tested by jrcxz so that no flag is touched.
TAVU_INLINE void crossProductsMulx(u64 *t, const u64 *a, int n) {
    if (n < 2) return;
    u64 rows = static_cast<u64>(n - 1);
    const u64 *ai = a;
    u64 *ti = t + 1;
    u64 lo, h1, hi, zero, g, c;
    const u64 *ap;
    u64 *tp;
    __asm__ volatile("xorl %k[zero], %k[zero]\n\t"
                     "1:\n\t"
                     "movq (%[ai]), %%rdx\n\t"
                     "leaq 8(%[ai]), %[a]\n\t"
                     "movq %[ti], %[t]\n\t"
                     "movq %[rows], %[c]\n\t"
                     "andq $3, %[c]\n\t"
                     "movq %[rows], %[g]\n\t"
                     "shrq $2, %[g]\n\t"
                     "xorl %k[hi], %k[hi]\n\t"
                     "jrcxz 3f\n\t"
                     "2:\n\t" TAVU_MULX_LIMB("a", "t") "decq %[c]\n\t"
                     "jnz 2b\n\t"
                     "3:\n\t"
                     "movq %[g], %[c]\n\t"
                     "jrcxz 5f\n\t"
                     "4:\n\t" TAVU_MULX_GROUP("a", "t") "decq %[c]\n\t"
                     "jnz 4b\n\t"
                     "5:\n\t"
                     "adcxq %[zero], %[hi]\n\t"
                     "movq %[hi], (%[t])\n\t"
                     "leaq 8(%[ai]), %[ai]\n\t"
                     "leaq 16(%[ti]), %[ti]\n\t"
                     "decq %[rows]\n\t"
                     "jnz 1b\n\t"
                     : [ai] "+r"(ai), [ti] "+r"(ti), [rows] "+r"(rows), [a] "=&r"(ap), [t] "=&r"(tp), [c] "=&c"(c),
                       [g] "=&r"(g), [hi] "=&r"(hi), [lo] "=&r"(lo), [h1] "=&r"(h1), [zero] "=&r"(zero)
                     :
                     : "rdx", "cc", "memory");
}

// The rows of the mulx build: whole loops in assembly when the limb count is
// a multiple of four, else row by row.
struct MulxRows {
    static TAVU_INLINE u64 row(u64 *t, const u64 *a, int n, u64 b) { return rowMulx(t, a, n, b); }
    static TAVU_INLINE u64 reduction(u64 *t, const u64 *N, int n, u64 n0) {
        if (n % 4 == 0) return reductionMulx4(t, N, static_cast<u64>(n), n0);
        return reductionLoop<rowMulx>(t, N, n, n0);
    }
    static TAVU_INLINE void product(u64 *t, const u64 *a, const u64 *b, int n) {
        if (n % 4 == 0) productMulx4(t, a, b, static_cast<u64>(n));
        else productLoop<rowMulx>(t, a, b, n);
    }
    static TAVU_INLINE u64 subtract(u64 *r, const u64 *t, u64 top, const u64 *N, int n) {
        return subtractMulx(r, t, top, N, n);
    }
    static TAVU_INLINE void doubleAddSquares(u64 *t, const u64 *a, int n) { doubleAddSquaresMulx(t, a, n); }
    static TAVU_INLINE void crossProducts(u64 *t, const u64 *a, int n) { crossProductsMulx(t, a, n); }
};

TAVU_MULX void mulMulx(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) { mulKernel<MulxRows>(e, r, a, b); }
TAVU_MULX void sqrMulx(const TavuBnMont64 *e, u64 *r, const u64 *a) { sqrKernel<MulxRows>(e, r, a); }
TAVU_MULX void reduceMulx(const TavuBnMont64 *e, u64 *r, const u64 *a) { reduceKernel<MulxRows>(e, r, a); }
const Kernels kMulx = {mulMulx, sqrMulx, reduceMulx};

bool cpuHasMulx() {
    return tavu_sftp_cpu_has(TAVU_CPU_BMI2) && tavu_sftp_cpu_has(TAVU_CPU_ADX);
}
#endif

std::atomic<bool> g_forcePortable{false};

const Kernels &kernels() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool fast = cpuHasMulx();
    if (fast && !g_forcePortable.load(std::memory_order_relaxed)) return kMulx;
#endif
    return kPortable;
}

} // namespace

bool TavuBnMont64HasMulx(void) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool fast = cpuHasMulx();
    return fast;
#else
    return false;
#endif
}

void TavuBnMont64ForcePortable(bool force) { g_forcePortable.store(force, std::memory_order_relaxed); }

bool TavuBnMont64PortableForced(void) { return g_forcePortable.load(std::memory_order_relaxed); }

void TavuBnMont64Mul(const TavuBnMont64 *e, uint64_t *r, const uint64_t *a, const uint64_t *b) {
    kernels().mul(e, r, a, b);
}

void TavuBnMont64Sqr(const TavuBnMont64 *e, uint64_t *r, const uint64_t *a) { kernels().sqr(e, r, a); }

void TavuBnMont64Reduce(const TavuBnMont64 *e, uint64_t *r, const uint64_t *a) { kernels().reduce(e, r, a); }

void TavuBnToLimbs(uint64_t *r, int n, const Tavu_XTAVU_XBIGNUM *x) {
    for (int i = 0; i < n; i++) {
        u64 lo = 2 * i < x->top ? x->d[2 * i] : 0;
        u64 hi = 2 * i + 1 < x->top ? x->d[2 * i + 1] : 0;
        r[i] = lo | (hi << 32);
    }
}

int TavuBnFromLimbs(Tavu_XTAVU_XBIGNUM *r, const uint64_t *a, int n) {
    if (TavuBnWexpand(r, 2 * n) == nullptr) return 0;
    for (int i = 0; i < n; i++) {
        r->d[2 * i] = static_cast<uint32_t>(a[i]);
        r->d[2 * i + 1] = static_cast<uint32_t>(a[i] >> 32);
    }
    r->top = 2 * n;
    r->neg = 0;
    TavuBnCorrectTop(r);
    return 1;
}

int TavuBnMont64Init(TavuBnMont64 *e, uint64_t *space, const Tavu_XTAVU_XBN_MONT_CTX *mont, bool constTime,
                     Tavu_XTAVU_XBN_CTX *ctx) {
    int nl = mont->N.top;
    if (nl == 0) return 0;
    int n = (nl + 1) / 2;
    uint64_t *N = space;
    uint64_t *RR = space + n;
    TavuBnToLimbs(N, n, &mont->N);
    // -N^-1 mod 2^64 by Newton's iteration: each step doubles the bits of
    // the inverse, and an odd x is its own inverse modulo 8.
    u64 inv = N[0];
    for (int i = 0; i < 5; i++) inv *= 2 - N[0] * inv;
    e->n = n;
    e->n0 = 0 - inv;
    e->N = N;
    e->RR = RR;
    e->t = space + 2 * n;
    if (nl % 2 == 0) {
        // R' = R = 2^ri.
        TavuBnToLimbs(RR, n, &mont->RR);
        return 1;
    }
    // R' = R * 2^32: R'^2 = RR * 2^64 mod N.
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr || !Tavu_XTAVU_XBN_lshift(t, &mont->RR, 64)) return 0;
    Tavu_XTAVU_XBIGNUM modulus = constTime ? TavuBnConstTimeView(&mont->N) : mont->N;
    modulus.flags |= TAVU_XBN_FLG_STATIC_DATA;
    modulus.flags &= ~static_cast<uint32_t>(TAVU_XBN_FLG_MALLOCED);
    if (!Tavu_XTAVU_XBN_div(nullptr, t, t, &modulus, ctx)) return 0;
    TavuBnToLimbs(RR, n, t);
    return 1;
}
