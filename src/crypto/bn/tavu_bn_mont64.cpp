// Montgomery products, squares and reductions on 64-bit limbs: a portable
// build (128-bit products by the compiler) and, on x86-64, the same code for
// processors with mulx and adx, chosen at run time.
#include "crypto/bn/tavu_bn_mont64.h"

#include <atomic>

#include "crypto/bn/tavu_bn_local.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

#define TAVU_INLINE inline __attribute__((always_inline))

// r = t - N when that is not negative (t of n limbs and a top limb of 0 or
// 1, below 2N), else t; chosen by a mask.
TAVU_INLINE void finalSubtract(u64 *r, const u64 *t, u64 top, const u64 *N, int n) {
    u64 borrow = 0;
    for (int j = 0; j < n; j++) {
        u128 d = static_cast<u128>(t[j]) - N[j] - borrow;
        r[j] = static_cast<u64>(d);
        borrow = static_cast<u64>(d >> 64) & 1;
    }
    // top - borrow: 0 when t >= N (take the difference), all ones when not.
    u64 keep = top - borrow;
    for (int j = 0; j < n; j++) r[j] = (t[j] & keep) | (r[j] & ~keep);
}

// t[0 .. 2n) (and a top limb of 0) times R'^-1 into r: n rows, each adding
// m * N with m chosen to clear the lowest limb.
TAVU_INLINE void reduceRows(u64 *r, u64 *t, const u64 *N, int n, u64 n0) {
    u64 top = 0;
    for (int i = 0; i < n; i++) {
        u64 m = t[i] * n0;
        u64 c = 0;
        u64 *ti = t + i;
#pragma GCC unroll 4
        for (int j = 0; j < n; j++) {
            u128 p = static_cast<u128>(m) * N[j] + ti[j] + c;
            ti[j] = static_cast<u64>(p);
            c = static_cast<u64>(p >> 64);
        }
        u128 s = static_cast<u128>(ti[n]) + c + top;
        ti[n] = static_cast<u64>(s);
        top = static_cast<u64>(s >> 64);
    }
    finalSubtract(r, t + n, top, N, n);
}

// Operand scanning with the reduction folded into each row: t = (t + a b_i
// + m N) / 2^64, t below 2N throughout (n limbs and a top limb).
TAVU_INLINE void mulKernel(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) {
    const int n = e->n;
    const u64 *N = e->N;
    const u64 n0 = e->n0;
    u64 *t = e->t;
    for (int j = 0; j <= n; j++) t[j] = 0;
    for (int i = 0; i < n; i++) {
        u64 bi = b[i];
        u128 p = static_cast<u128>(a[0]) * bi + t[0];
        u64 m = static_cast<u64>(p) * n0;
        u128 q = static_cast<u128>(m) * N[0] + static_cast<u64>(p);
        u64 c1 = static_cast<u64>(p >> 64);
        u64 c2 = static_cast<u64>(q >> 64);
#pragma GCC unroll 4
        for (int j = 1; j < n; j++) {
            p = static_cast<u128>(a[j]) * bi + t[j] + c1;
            c1 = static_cast<u64>(p >> 64);
            q = static_cast<u128>(m) * N[j] + static_cast<u64>(p) + c2;
            c2 = static_cast<u64>(q >> 64);
            t[j - 1] = static_cast<u64>(q);
        }
        u128 s = static_cast<u128>(t[n]) + c1 + c2;
        t[n - 1] = static_cast<u64>(s);
        t[n] = static_cast<u64>(s >> 64);
    }
    finalSubtract(r, t, t[n], N, n);
}

// The square: each cross product once, doubled, plus the squares of the
// limbs; then the row reduction.
TAVU_INLINE void sqrKernel(const TavuBnMont64 *e, u64 *r, const u64 *a) {
    const int n = e->n;
    u64 *t = e->t;
    t[0] = 0;
    t[2 * n - 1] = 0;
    for (int i = 0; i < n; i++) {
        u64 ai = a[i];
        u64 c = 0;
        u64 *ti = t + 2 * i + 1; // word i + j for j = i + 1 ..
        const u64 *aj = a + i + 1;
        int len = n - i - 1;
        if (i == 0) {
            for (int j = 0; j < len; j++) {
                u128 p = static_cast<u128>(ai) * aj[j] + c;
                ti[j] = static_cast<u64>(p);
                c = static_cast<u64>(p >> 64);
            }
        } else {
#pragma GCC unroll 4
            for (int j = 0; j < len; j++) {
                u128 p = static_cast<u128>(ai) * aj[j] + ti[j] + c;
                ti[j] = static_cast<u64>(p);
                c = static_cast<u64>(p >> 64);
            }
        }
        if (len > 0) ti[len] = c;
    }
    u64 hibit = 0;
    u64 c = 0;
    for (int i = 0; i < n; i++) {
        u128 sq = static_cast<u128>(a[i]) * a[i];
        u64 lo = t[2 * i];
        u64 hi = t[2 * i + 1];
        u64 dlo = (lo << 1) | hibit;
        u64 dhi = (hi << 1) | (lo >> 63);
        hibit = hi >> 63;
        u128 s = static_cast<u128>(dlo) + static_cast<u64>(sq) + c;
        t[2 * i] = static_cast<u64>(s);
        s = static_cast<u128>(dhi) + static_cast<u64>(sq >> 64) + static_cast<u64>(s >> 64);
        t[2 * i + 1] = static_cast<u64>(s);
        c = static_cast<u64>(s >> 64);
    }
    reduceRows(r, t, e->N, n, e->n0);
}

TAVU_INLINE void reduceKernel(const TavuBnMont64 *e, u64 *r, const u64 *a) {
    const int n = e->n;
    u64 *t = e->t;
    for (int j = 0; j < n; j++) t[j] = a[j];
    for (int j = n; j < 2 * n; j++) t[j] = 0;
    reduceRows(r, t, e->N, n, e->n0);
}

void mulPortable(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) { mulKernel(e, r, a, b); }
void sqrPortable(const TavuBnMont64 *e, u64 *r, const u64 *a) { sqrKernel(e, r, a); }
void reducePortable(const TavuBnMont64 *e, u64 *r, const u64 *a) { reduceKernel(e, r, a); }

struct Kernels {
    void (*mul)(const TavuBnMont64 *, u64 *, const u64 *, const u64 *);
    void (*sqr)(const TavuBnMont64 *, u64 *, const u64 *);
    void (*reduce)(const TavuBnMont64 *, u64 *, const u64 *);
};

const Kernels kPortable = {mulPortable, sqrPortable, reducePortable};

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVU_MULX __attribute__((target("bmi2,adx")))
TAVU_MULX void mulMulx(const TavuBnMont64 *e, u64 *r, const u64 *a, const u64 *b) { mulKernel(e, r, a, b); }
TAVU_MULX void sqrMulx(const TavuBnMont64 *e, u64 *r, const u64 *a) { sqrKernel(e, r, a); }
TAVU_MULX void reduceMulx(const TavuBnMont64 *e, u64 *r, const u64 *a) { reduceKernel(e, r, a); }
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
