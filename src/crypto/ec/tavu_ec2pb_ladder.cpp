#include "crypto/ec/tavu_ec2pb_ladder.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVU_HAVE_CLMUL_KERNEL 1
#endif

namespace {

constexpr int kMaxLimbs = 9;
constexpr int kMaxTerms = 4; // below the degree: k (trinomial) or k1, k2, k3, and 1

std::atomic<bool> g_forcePortable{false};

inline uint64_t barrier(uint64_t v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// The 128-bit carry-less product of a and b, each bit of b selecting by a
// mask.
void clmulPortable(uint64_t a, uint64_t b, uint64_t *lo, uint64_t *hi) {
    uint64_t l = 0, h = 0;
    for (int i = 0; i < 64; i++) {
        const uint64_t m = barrier(0 - ((b >> i) & 1));
        l ^= (a << i) & m;
        h ^= (i == 0 ? 0 : a >> (64 - i)) & m;
    }
    *lo = l;
    *hi = h;
}

#ifdef TAVU_HAVE_CLMUL_KERNEL
__attribute__((target("pclmul,sse2"))) void clmulHw(uint64_t a, uint64_t b, uint64_t *lo, uint64_t *hi) {
    const __m128i x = _mm_set_epi64x(0, static_cast<long long>(a));
    const __m128i y = _mm_set_epi64x(0, static_cast<long long>(b));
    const __m128i p = _mm_clmulepi64_si128(x, y, 0x00);
    *lo = static_cast<uint64_t>(_mm_cvtsi128_si64(p));
    *hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p)));
}
#endif

typedef void (*Clmul)(uint64_t, uint64_t, uint64_t *, uint64_t *);

Clmul pickClmul() {
#ifdef TAVU_HAVE_CLMUL_KERNEL
    if (!g_forcePortable.load() && tavu_sftp_cpu_has(TAVU_CPU_PCLMUL)) return clmulHw;
#endif
    return clmulPortable;
}

// GF(2^m) with f = x^m + the low terms, elements in N limbs.
template <int N> struct Gf {
    int m = 0;
    int terms[kMaxTerms] = {};
    int count = 0;
    Clmul clmul = clmulPortable;

    // v x^pos into t (pos is public).
    static void xorAt(uint64_t *t, uint64_t v, int pos) {
        t[pos / 64] ^= v << (pos % 64);
        if (pos % 64 != 0) t[pos / 64 + 1] ^= v >> (64 - pos % 64);
    }
    // t (2N limbs) mod f into r: every word above x^m folded once.
    void reduce(uint64_t *t, uint64_t *r) const {
        const int full = (m + 63) / 64;
        for (int j = 2 * N - 1; j >= full; j--) {
            const uint64_t v = t[j];
            t[j] = 0;
            for (int i = 0; i < count; i++) xorAt(t, v, 64 * j - m + terms[i]);
        }
        if (m % 64 != 0) {
            const int j = m / 64;
            const uint64_t v = t[j] >> (m % 64);
            t[j] &= (uint64_t{1} << (m % 64)) - 1;
            for (int i = 0; i < count; i++) xorAt(t, v, terms[i]);
        }
        std::memcpy(r, t, sizeof(uint64_t) * N);
    }
    void mul(uint64_t *r, const uint64_t *a, const uint64_t *b) const {
        uint64_t t[2 * N + 1] = {};
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                uint64_t lo, hi;
                clmul(a[i], b[j], &lo, &hi);
                t[i + j] ^= lo;
                t[i + j + 1] ^= hi;
            }
        reduce(t, r);
    }
    void sqr(uint64_t *r, const uint64_t *a) const {
        uint64_t t[2 * N + 1] = {};
        for (int i = 0; i < N; i++) clmul(a[i], a[i], &t[2 * i], &t[2 * i + 1]);
        reduce(t, r);
    }
    static void add(uint64_t *r, const uint64_t *a, const uint64_t *b) {
        for (int i = 0; i < N; i++) r[i] = a[i] ^ b[i];
    }
    // a^(2^m - 2) by the Itoh-Tsujii chain on m - 1 (public): 0 for 0.
    void inv(uint64_t *r, const uint64_t *a) const {
        uint64_t beta[N], t[N];
        std::memcpy(beta, a, sizeof(beta));
        const int e = m - 1;
        int top = 31;
        while (top > 0 && ((e >> top) & 1) == 0) top--;
        int k = 1; // beta = a^(2^k - 1)
        for (int i = top - 1; i >= 0; i--) {
            std::memcpy(t, beta, sizeof(t));
            for (int s = 0; s < k; s++) sqr(t, t);
            mul(beta, t, beta);
            k *= 2;
            if ((e >> i) & 1) {
                sqr(beta, beta);
                mul(beta, beta, a);
                k++;
            }
        }
        sqr(r, beta);
        SEC_cleanse(beta, sizeof(beta));
        SEC_cleanse(t, sizeof(t));
    }
};

uint64_t isZeroMask(const uint64_t *a, int n) {
    uint64_t acc = 0;
    for (int i = 0; i < n; i++) acc |= a[i];
    return barrier(0 - (((acc | (0 - acc)) >> 63) ^ 1));
}

template <int N> void cswap(uint64_t *a, uint64_t *b, uint64_t mask) {
    for (int i = 0; i < N; i++) {
        const uint64_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

void toLimbs(uint64_t *out, int n, const uint32_t *w) {
    for (int i = 0; i < n; i++) out[i] = static_cast<uint64_t>(w[2 * i + 1]) << 32 | w[2 * i];
}

void fromLimbs(uint32_t *w, const uint64_t *l, int n) {
    std::memset(w, 0, sizeof(TavuGf2Elem));
    for (int i = 0; i < n; i++) {
        w[2 * i] = static_cast<uint32_t>(l[i]);
        w[2 * i + 1] = static_cast<uint32_t>(l[i] >> 32);
    }
}

// The exponents of f below its degree, when f is a trinomial or a
// pentanomial whose terms lie at least a word below the degree.
bool sparseTerms(const TavuGf2Field *d, int *m, int *terms, int *count) {
    const uint32_t w = d->w;
    if (w < 2 || w > 64 * kMaxLimbs + 1) return false;
    *m = static_cast<int>(w) - 1;
    if (((d->f[*m / 32] >> (*m % 32)) & 1) == 0) return false;
    *count = 0;
    for (int e = *m - 1; e >= 0; e--) {
        if (((d->f[e / 32] >> (e % 32)) & 1) == 0) continue;
        if (*count == kMaxTerms || *m - e < 64) return false;
        terms[(*count)++] = e;
    }
    return *count >= 2 && terms[*count - 1] == 0;
}

// Bits at or above m must be clear in an element.
bool isElement(const uint32_t *a, int m) {
    for (int i = 0; i < static_cast<int>(TAVU_GF2_WORDS); i++) {
        const uint32_t lo = static_cast<uint32_t>(32 * i);
        if (static_cast<int>(lo) >= m) {
            if (a[i] != 0) return false;
        } else if (static_cast<int>(lo) + 32 > m && (a[i] >> (m - static_cast<int>(lo))) != 0) {
            return false;
        }
    }
    return true;
}

template <int N>
int ladder(const TavuEc2PbPair *c, const TavuEc2PbPoint *p, const uint32_t *k, TavuEc2PbPoint *r, int m,
           const int *terms, int count) {
    Gf<N> f;
    f.m = m;
    f.count = count;
    std::memcpy(f.terms, terms, sizeof(int) * static_cast<size_t>(count));
    f.clmul = pickClmul();
    uint64_t x[N], y[N], b[N];
    toLimbs(x, N, p->x);
    toLimbs(y, N, p->y);
    toLimbs(b, N, c->b);
    struct Work {
        uint64_t x1[N], z1[N], x2[N], z2[N], t1[N], t2[N], t3[N];
    } w;
    std::memset(&w, 0, sizeof(w));
    w.x1[0] = 1; // R0 = the point at infinity (1 : 0), R1 = P (x : 1)
    std::memcpy(w.x2, x, sizeof(x));
    w.z2[0] = 1;
    const int bits = c->field.w > 0 ? static_cast<int>(c->field.w) : 0;
    for (int i = bits - 1; i >= 0; i--) {
        const uint64_t bit = barrier(0 - static_cast<uint64_t>((k[i / 32] >> (i % 32)) & 1));
        cswap<N>(w.x1, w.x2, bit);
        cswap<N>(w.z1, w.z2, bit);
        // R1 = R0 + R1 (their difference is P), R0 = 2 R0.
        f.mul(w.t1, w.x1, w.z2);
        f.mul(w.t2, w.x2, w.z1);
        Gf<N>::add(w.t3, w.t1, w.t2);
        f.sqr(w.z2, w.t3);
        f.mul(w.t1, w.t1, w.t2);
        f.mul(w.x2, x, w.z2);
        Gf<N>::add(w.x2, w.x2, w.t1);
        f.sqr(w.t1, w.x1);  // X^2
        f.sqr(w.t2, w.z1);  // Z^2
        f.mul(w.z1, w.t1, w.t2);
        f.sqr(w.t1, w.t1);  // X^4
        f.sqr(w.t2, w.t2);  // Z^4
        f.mul(w.t2, w.t2, b);
        Gf<N>::add(w.x1, w.t1, w.t2);
        cswap<N>(w.x1, w.x2, bit);
        cswap<N>(w.z1, w.z2, bit);
    }
    int ret = 1;
    if (isZeroMask(w.z1, N)) {
        // kP is the point at infinity: the zero point. Only x and y are
        // written, as by the generic code.
        std::memset(r->x, 0, sizeof(r->x));
        std::memset(r->y, 0, sizeof(r->y));
    } else if (isZeroMask(w.z2, N)) {
        ret = 0; // (k + 1) P at infinity: left to the generic code
    } else {
        // x3 = X1 / Z1; y3 = (x + x3) [(X1 + x Z1)(X2 + x Z2) + (x^2 + y) Z1 Z2] / (x Z1 Z2) + y
        uint64_t inv[N], a[N], bb[N], d[N], x3[N], y3[N];
        f.mul(w.t1, w.z1, w.z2);
        f.mul(w.t2, x, w.t1);
        f.inv(inv, w.t2);
        f.mul(w.t3, x, w.z2);
        f.mul(x3, w.x1, w.t3);
        f.mul(x3, x3, inv);
        f.mul(a, x, w.z1);
        Gf<N>::add(a, a, w.x1);
        f.mul(bb, x, w.z2);
        Gf<N>::add(bb, bb, w.x2);
        f.mul(d, a, bb);
        f.sqr(w.t2, x);
        Gf<N>::add(w.t2, w.t2, y);
        f.mul(w.t2, w.t2, w.t1);
        Gf<N>::add(d, d, w.t2);
        f.mul(a, a, w.t3); // (x + x3) x Z1 Z2, as A x Z2
        f.mul(a, a, inv);
        f.mul(y3, a, d);
        f.mul(y3, y3, inv);
        Gf<N>::add(y3, y3, y);
        fromLimbs(r->x, x3, N);
        fromLimbs(r->y, y3, N);
        for (uint64_t *t : {inv, a, bb, d, x3, y3}) SEC_cleanse(t, sizeof(uint64_t) * N);
    }
    SEC_cleanse(&w, sizeof(w));
    return ret;
}

} // namespace

void TavuEc2PbLadderForcePortable(bool force) { g_forcePortable.store(force); }

int TavuEc2PbLadderMul(const TavuEc2PbPair *c, const TavuEc2PbPoint *p, const uint32_t *k, TavuEc2PbPoint *r) {
    if (c == nullptr || p == nullptr || k == nullptr || r == nullptr) return 0;
    int m = 0, count = 0;
    int terms[kMaxTerms];
    if (!sparseTerms(&c->field, &m, terms, &count)) return 0;
    if (!isElement(p->x, m) || !isElement(p->y, m) || !isElement(c->b, m)) return 0;
    bool xZero = true;
    for (uint32_t i = 0; i < TAVU_GF2_WORDS; i++) xZero = xZero && p->x[i] == 0;
    if (xZero) return 0;
    // Scalar bits at or above the field's width are not looked at by the
    // generic code either; the ladder's length is the width.
    switch ((m + 63) / 64) {
    case 1: return ladder<1>(c, p, k, r, m, terms, count);
    case 2: return ladder<2>(c, p, k, r, m, terms, count);
    case 3: return ladder<3>(c, p, k, r, m, terms, count);
    case 4: return ladder<4>(c, p, k, r, m, terms, count);
    case 5: return ladder<5>(c, p, k, r, m, terms, count);
    case 6: return ladder<6>(c, p, k, r, m, terms, count);
    case 7: return ladder<7>(c, p, k, r, m, terms, count);
    case 8: return ladder<8>(c, p, k, r, m, terms, count);
    case 9: return ladder<9>(c, p, k, r, m, terms, count);
    default: return 0;
    }
}
