// Montgomery products, squares and reductions on 64-bit limbs: a portable
// build (128-bit products by the compiler) and, on x86-64, the same code for
// processors with mulx and adx, chosen at run time.
#include "crypto/bn/tavu_bn_mont64.h"

#include <atomic>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "crypto/bn/tavu_bn_local.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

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

// r = t - N when that is not negative (t of n limbs and a top limb of 0 or
// 1, below 2N), else t; chosen by a mask.
TAVU_INLINE void finalSubtract(u64 *r, const u64 *t, u64 top, const u64 *N, int n) {
    u64 borrow = 0;
    for (int j = 0; j < n; j++) r[j] = subb(t[j], N[j], borrow);
    // top - borrow: 0 when t >= N (take the difference), all ones when not.
    u64 keep = top - borrow;
    TavuBnValueBarrier(keep);
    for (int j = 0; j < n; j++) r[j] = (t[j] & keep) | (r[j] & ~keep);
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

// t[0 .. 2n) (and a top limb of 0) times R'^-1 into r: n rows, each adding
// m * N with m chosen to clear the lowest limb.
template <u64 (*Row)(u64 *, const u64 *, int, u64)>
TAVU_INLINE void reduceRows(u64 *r, u64 *t, const u64 *N, int n, u64 n0) {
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
    finalSubtract(r, t + n, top, N, n);
}

// The product a b in t[0 .. 2n), one row per limb of b, then the reduction.
template <u64 (*Row)(u64 *, const u64 *, int, u64)>
TAVU_INLINE void mulKernel(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < n; j++) t[j] = 0;
    for (int i = 0; i < n; i++) t[i + n] = Row(t + i, a, n, b[i]);
    reduceRows<Row>(r, t, e->N, n, e->n0);
}

// The square: each cross product once, doubled, plus the squares of the
// limbs; then the reduction.
template <u64 (*Row)(u64 *, const u64 *, int, u64)>
TAVU_INLINE void sqrKernel(const TavuBnMont64 *e, u64 *r, const u64 *a) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < 2 * n; j++) t[j] = 0;
    // Row i adds a[i] a[i + 1 ..] at word 2i + 1 and ends at word i + n.
    for (int i = 0; i + 1 < n; i++) t[i + n] = Row(t + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
    // Doubled (a shift by one bit across t), then the squares of the limbs
    // added at words 2i and 2i + 1.
    for (int j = 2 * n - 1; j > 0; j--) t[j] = (t[j] << 1) | (t[j - 1] >> 63);
    t[0] <<= 1;
    u64 c = 0;
    for (int i = 0; i < n; i++) {
        u128 sq = static_cast<u128>(a[i]) * a[i];
        t[2 * i] = addc(t[2 * i], static_cast<u64>(sq), c);
        t[2 * i + 1] = addc(t[2 * i + 1], static_cast<u64>(sq >> 64), c);
    }
    reduceRows<Row>(r, t, e->N, n, e->n0);
}

template <u64 (*Row)(u64 *, const u64 *, int, u64)>
TAVU_INLINE void reduceKernel(const TavuBnMont64 *e, u64 *r, const u64 *a) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < n; j++) t[j] = a[j];
    for (int j = n; j < 2 * n; j++) t[j] = 0;
    reduceRows<Row>(r, t, e->N, n, e->n0);
}

void mulPortable(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) { mulKernel<rowPortable>(e, r, a, b); }
void sqrPortable(const TavuBnMont64 *e, u64 *r, const u64 *a) { sqrKernel<rowPortable>(e, r, a); }
void reducePortable(const TavuBnMont64 *e, u64 *r, const u64 *a) { reduceKernel<rowPortable>(e, r, a); }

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
// Four limbs at a time with two carry chains: adcx adds the limbs of t (CF),
// adox the high halves of the previous products (OF). Each group of four
// ends with OF folded into the pending high half, so that the loop count
// (dec leaves CF and, never overflowing, clears OF) breaks no chain.
TAVU_INLINE u64 rowMulx4(u64 *t, const u64 *a, u64 groups, u64 b, u64 carry) {
    u64 lo, h1;
    const u64 zero = 0;
    __asm__ volatile("xorl %k[lo], %k[lo]\n\t"
                     "1:\n\t"
                     "mulxq (%[a]), %[lo], %[h1]\n\t"
                     "adcxq (%[t]), %[lo]\n\t"
                     "adoxq %[hi], %[lo]\n\t"
                     "movq %[lo], (%[t])\n\t"
                     "mulxq 8(%[a]), %[lo], %[hi]\n\t"
                     "adcxq 8(%[t]), %[lo]\n\t"
                     "adoxq %[h1], %[lo]\n\t"
                     "movq %[lo], 8(%[t])\n\t"
                     "mulxq 16(%[a]), %[lo], %[h1]\n\t"
                     "adcxq 16(%[t]), %[lo]\n\t"
                     "adoxq %[hi], %[lo]\n\t"
                     "movq %[lo], 16(%[t])\n\t"
                     "mulxq 24(%[a]), %[lo], %[hi]\n\t"
                     "adcxq 24(%[t]), %[lo]\n\t"
                     "adoxq %[h1], %[lo]\n\t"
                     "movq %[lo], 24(%[t])\n\t"
                     "adoxq %[zero], %[hi]\n\t"
                     "leaq 32(%[a]), %[a]\n\t"
                     "leaq 32(%[t]), %[t]\n\t"
                     "decq %[g]\n\t"
                     "jnz 1b\n\t"
                     "adcxq %[zero], %[hi]\n\t"
                     : [t] "+r"(t), [a] "+r"(a), [g] "+r"(groups), [hi] "+r"(carry), [lo] "=&r"(lo), [h1] "=&r"(h1)
                     : "d"(b), [zero] "r"(zero)
                     : "cc", "memory");
    return carry;
}

// The same row one limb at a time, OF folded after every limb; for the
// limbs below a multiple of four.
TAVU_INLINE u64 rowMulx1(u64 *t, const u64 *a, u64 count, u64 b) {
    u64 lo, h1, carry = 0;
    const u64 zero = 0;
    __asm__ volatile("xorl %k[lo], %k[lo]\n\t"
                     "1:\n\t"
                     "mulxq (%[a]), %[lo], %[h1]\n\t"
                     "adcxq (%[t]), %[lo]\n\t"
                     "adoxq %[hi], %[lo]\n\t"
                     "movq %[lo], (%[t])\n\t"
                     "adoxq %[zero], %[h1]\n\t"
                     "movq %[h1], %[hi]\n\t"
                     "leaq 8(%[a]), %[a]\n\t"
                     "leaq 8(%[t]), %[t]\n\t"
                     "decq %[g]\n\t"
                     "jnz 1b\n\t"
                     "adcxq %[zero], %[hi]\n\t"
                     : [t] "+r"(t), [a] "+r"(a), [g] "+r"(count), [hi] "+r"(carry), [lo] "=&r"(lo), [h1] "=&r"(h1)
                     : "d"(b), [zero] "r"(zero)
                     : "cc", "memory");
    return carry;
}

TAVU_INLINE u64 rowMulx(u64 *t, const u64 *a, int n, u64 b) {
    int head = n & 3;
    u64 c = head != 0 ? rowMulx1(t, a, static_cast<u64>(head), b) : 0;
    if (n >= 4) c = rowMulx4(t + head, a + head, static_cast<u64>(n >> 2), b, c);
    return c;
}

TAVU_MULX void mulMulx(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) { mulKernel<rowMulx>(e, r, a, b); }
TAVU_MULX void sqrMulx(const TavuBnMont64 *e, u64 *r, const u64 *a) { sqrKernel<rowMulx>(e, r, a); }
TAVU_MULX void reduceMulx(const TavuBnMont64 *e, u64 *r, const u64 *a) { reduceKernel<rowMulx>(e, r, a); }
const Kernels kMulx = {mulMulx, sqrMulx, reduceMulx};

bool cpuHasMulx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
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
