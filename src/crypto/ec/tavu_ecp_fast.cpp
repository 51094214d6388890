#include "crypto/ec/tavu_ecp_fast.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "crypto/bn/tavu_bn_wide.h"
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/iface/tavu_asymkey.h"
#include "tavu_sftposal.h"

namespace {

typedef TavuU128 u128;

constexpr int kMaxLimbs = 9;
constexpr int kW = 5;                      // window: signed odd digits of 5 bits
constexpr int kTable = 1 << (kW - 1);      // odd multiples 1P .. 31P
constexpr int kBaseW = 6;                  // the base-point tables: digits of 6 bits
constexpr int kBaseTable = 1 << (kBaseW - 1);
constexpr int kScalarLimbs = TAVU_NUM_WORDS / 2 + 2;

// Hides a value from the optimiser, so that selections by masks stay
// branch-free.
inline uint64_t barrier(uint64_t v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// All ones when v is zero, else zero.
inline uint64_t zeroMask(uint64_t v) { return barrier(0 - (((v | (0 - v)) >> 63) ^ 1)); }

void wordsToLimbs(uint64_t *out, int n, const uint32_t *w, uint32_t words) {
    for (int i = 0; i < n; i++) {
        const uint32_t lo = static_cast<uint32_t>(2 * i) < words ? w[2 * i] : 0;
        const uint32_t hi = static_cast<uint32_t>(2 * i + 1) < words ? w[2 * i + 1] : 0;
        out[i] = static_cast<uint64_t>(hi) << 32 | lo;
    }
}

void limbsToWords(uint32_t *w, const uint64_t *l, int n) {
    TavuNumAssignZero(w, TAVU_NUM_WORDS);
    for (int i = 0; i < n; i++) {
        w[2 * i] = static_cast<uint32_t>(l[i]);
        w[2 * i + 1] = static_cast<uint32_t>(l[i] >> 32);
    }
}

// ---- Inversion ---------------------------------------------------------------------
// The constant-time modular inverse of Bernstein and Yang ("safegcd"): batches
// of 59 division steps on the low words of f and g, each giving a 2x2 matrix
// that is applied to f, g and to the cofactors d, e (mod m) on signed 62-bit
// limbs. Every step is branch-free; the numbers of steps and limbs depend
// only on m.
namespace safegcd {
typedef TavuI128 i128;
constexpr int kMaxL = 11; // 62-bit limbs of a 9-limb modulus and its sign
constexpr uint64_t M62 = UINT64_MAX >> 2;

struct S62 { int64_t v[kMaxL]; };
struct Trans { int64_t u, v, q, r; };


inline int64_t divsteps59(int64_t zeta, uint64_t f0, uint64_t g0, Trans *t) {
    uint64_t u = 8, v = 0, q = 0, r = 8;
    uint64_t f = f0, g = g0;
    for (int i = 3; i < 62; ++i) {
        uint64_t mask1 = barrier(static_cast<uint64_t>(zeta >> 63));
        uint64_t mask2 = barrier(0 - (g & 1));
        const uint64_t x = (f ^ mask1) - mask1;
        const uint64_t y = (u ^ mask1) - mask1;
        const uint64_t z = (v ^ mask1) - mask1;
        g += x & mask2;
        q += y & mask2;
        r += z & mask2;
        mask1 &= mask2;
        zeta = static_cast<int64_t>((static_cast<uint64_t>(zeta) ^ mask1) - 1);
        f += g & mask1;
        u += q & mask1;
        v += r & mask1;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t->u = static_cast<int64_t>(u);
    t->v = static_cast<int64_t>(v);
    t->q = static_cast<int64_t>(q);
    t->r = static_cast<int64_t>(r);
    return zeta;
}

struct Mod {
    S62 m;
    uint64_t inv62; // m^-1 mod 2^62
    int L;
};

inline void updateDe(S62 *d, S62 *e, const Trans *t, const Mod *mod) {
    const int L = mod->L;
    const int64_t u = t->u, v = t->v, q = t->q, r = t->r;
    const int64_t sd = d->v[L - 1] >> 63, se = e->v[L - 1] >> 63;
    int64_t md = (u & sd) + (v & se);
    int64_t me = (q & sd) + (r & se);
    i128 cd = static_cast<i128>(u) * d->v[0] + static_cast<i128>(v) * e->v[0];
    i128 ce = static_cast<i128>(q) * d->v[0] + static_cast<i128>(r) * e->v[0];
    md -= static_cast<int64_t>((mod->inv62 * static_cast<uint64_t>(cd) + static_cast<uint64_t>(md)) & M62);
    me -= static_cast<int64_t>((mod->inv62 * static_cast<uint64_t>(ce) + static_cast<uint64_t>(me)) & M62);
    cd += static_cast<i128>(mod->m.v[0]) * md;
    ce += static_cast<i128>(mod->m.v[0]) * me;
    cd >>= 62;
    ce >>= 62;
    for (int i = 1; i < L; i++) {
        cd += static_cast<i128>(u) * d->v[i] + static_cast<i128>(v) * e->v[i];
        ce += static_cast<i128>(q) * d->v[i] + static_cast<i128>(r) * e->v[i];
        cd += static_cast<i128>(mod->m.v[i]) * md;
        ce += static_cast<i128>(mod->m.v[i]) * me;
        d->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cd) & M62);
        cd >>= 62;
        e->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(ce) & M62);
        ce >>= 62;
    }
    d->v[L - 1] = static_cast<int64_t>(cd);
    e->v[L - 1] = static_cast<int64_t>(ce);
}

inline void updateFg(S62 *f, S62 *g, const Trans *t, int L) {
    const int64_t u = t->u, v = t->v, q = t->q, r = t->r;
    i128 cf = static_cast<i128>(u) * f->v[0] + static_cast<i128>(v) * g->v[0];
    i128 cg = static_cast<i128>(q) * f->v[0] + static_cast<i128>(r) * g->v[0];
    cf >>= 62;
    cg >>= 62;
    for (int i = 1; i < L; i++) {
        cf += static_cast<i128>(u) * f->v[i] + static_cast<i128>(v) * g->v[i];
        cg += static_cast<i128>(q) * f->v[i] + static_cast<i128>(r) * g->v[i];
        f->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cf) & M62);
        cf >>= 62;
        g->v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cg) & M62);
        cg >>= 62;
    }
    f->v[L - 1] = static_cast<int64_t>(cf);
    g->v[L - 1] = static_cast<int64_t>(cg);
}

inline void carry(S62 *r, int L) {
    for (int i = 0; i + 1 < L; i++) {
        r->v[i + 1] += r->v[i] >> 62;
        r->v[i] &= static_cast<int64_t>(M62);
    }
}

inline void normalize(S62 *r, int64_t sign, const Mod *mod) {
    const int L = mod->L;
    int64_t cond = r->v[L - 1] >> 63;
    for (int i = 0; i < L; i++) r->v[i] += mod->m.v[i] & cond;
    const int64_t neg = sign >> 63;
    for (int i = 0; i < L; i++) r->v[i] = (r->v[i] ^ neg) - neg;
    carry(r, L);
    cond = r->v[L - 1] >> 63;
    for (int i = 0; i < L; i++) r->v[i] += mod->m.v[i] & cond;
    carry(r, L);
}

// 64-bit limbs (n of them) to signed 62 and back.
inline void to62(S62 *out, const uint64_t *a, int n, int L) {
    std::memset(out, 0, sizeof(*out));
    for (int i = 0; i < L; i++) {
        const int bit = 62 * i;
        uint64_t w = 0;
        const int limb = bit / 64, sh = bit % 64;
        if (limb < n) w = a[limb] >> sh;
        if (sh > 2 && limb + 1 < n) w |= a[limb + 1] << (64 - sh);
        out->v[i] = static_cast<int64_t>(w & M62);
    }
}
inline void from62(uint64_t *a, int n, const S62 *in, int L) {
    std::memset(a, 0, sizeof(uint64_t) * n);
    for (int i = 0; i < L; i++) {
        const uint64_t w = static_cast<uint64_t>(in->v[i]) & M62;
        const int bit = 62 * i, limb = bit / 64, sh = bit % 64;
        if (limb < n) a[limb] |= w << sh;
        if (sh > 2 && limb + 1 < n) a[limb + 1] |= w >> (64 - sh);
    }
}

// r = x^-1 mod m (m odd, x below m and prime to it; 0 for x = 0), x, r and m
// in n 64-bit limbs, bits the bit length of m. The batch count depends on
// bits only: (49 bits + 57) / 17 divsteps always reach g = 0.
inline void modInverse(uint64_t *r, const uint64_t *x, const uint64_t *m, int n, int bits) {
    Mod mod;
    mod.L = (bits + 2 + 61) / 62;
    if (mod.L < 2) mod.L = 2;
    to62(&mod.m, m, n, mod.L);
    uint64_t inv = m[0];
    for (int i = 0; i < 6; i++) inv *= 2 - m[0] * inv;
    mod.inv62 = inv & M62;
    S62 d = {}, e = {}, f = mod.m, g;
    e.v[0] = 1;
    to62(&g, x, n, mod.L);
    int64_t zeta = -1;
    const int steps = (49 * bits + 57) / 17 + 1;
    const int batches = (steps + 58) / 59;
    for (int i = 0; i < batches; i++) {
        Trans t;
        zeta = divsteps59(zeta, static_cast<uint64_t>(f.v[0]), static_cast<uint64_t>(g.v[0]), &t);
        updateDe(&d, &e, &t, &mod);
        updateFg(&f, &g, &t, mod.L);
    }
    normalize(&d, f.v[mod.L - 1], &mod);
    from62(r, n, &d, mod.L);
}
} // namespace safegcd

// The prime field in Montgomery form, R = 2^(64 N).
template <int N> struct Field {
    uint64_t p[N];
    uint64_t pinv; // -p^-1 mod 2^64
    uint64_t one[N];
    uint64_t rr[N];
    // p = 2^256 - 2^224 + 2^192 + 2^96 - 1: -p^-1 = 1, a zero limb and two
    // limbs of all ones, which the reduction steps take without products.
    bool p256 = false;
    uint64_t rrr[N]; // R^3 mod p: takes a plain inverse of a R back into the Montgomery form
    int bits = 0;

    bool init(const uint32_t *prime) {
        const uint32_t pd = TavuNumDigits(prime, TAVU_NUM_WORDS);
        if (pd == 0 || (prime[0] & 1) == 0 || pd > 2 * N || 4 * N >= TAVU_NUM_WORDS) return false;
        wordsToLimbs(p, N, prime, pd);
        uint64_t inv = p[0];
        for (int i = 0; i < 6; i++) inv *= 2 - p[0] * inv;
        pinv = 0 - inv;
        TavuNum t, r;
        TavuNumAssign2Exp(t, 64 * N, TAVU_NUM_WORDS);
        if (!TavuNumMod(r, t, TAVU_NUM_WORDS, prime, pd)) return false;
        wordsToLimbs(one, N, r, TAVU_NUM_WORDS);
        TavuNumAssign2Exp(t, 128 * N, TAVU_NUM_WORDS);
        if (!TavuNumMod(r, t, TAVU_NUM_WORDS, prime, pd)) return false;
        wordsToLimbs(rr, N, r, TAVU_NUM_WORDS);
        bits = static_cast<int>(TavuNumBits(prime, TAVU_NUM_WORDS));
        mul(rrr, rr, rr);
        p256 = N == 4 && p[0] == ~uint64_t{0} && p[1] == 0xffffffffu && p[2] == 0 && p[N - 1] == 0xffffffff00000001u;
        return true;
    }

    // t[0..4] += m p for P-256's prime, with m = t[0] (so that t[0] becomes
    // 0): returns the carry out of t[3] (to be added at t[4]); t[0] is left
    // for the caller to drop.
    static uint64_t addMulP256(uint64_t *t, uint64_t m) {
        // t0 + m (2^64 - 1) = m 2^64
        u128 x = static_cast<u128>(m) * 0xffffffffu + t[1] + m;
        t[1] = static_cast<uint64_t>(x);
        x = static_cast<u128>(t[2]) + static_cast<uint64_t>(x >> 64);
        t[2] = static_cast<uint64_t>(x);
        x = static_cast<u128>(m) * 0xffffffff00000001u + t[3] + static_cast<uint64_t>(x >> 64);
        t[3] = static_cast<uint64_t>(x);
        return static_cast<uint64_t>(x >> 64);
    }

    // CIOS: a row of a b_i, then one reduction step, per limb of b. The
    // carries stay in 64-bit words (a product plus two words fits 128 bits).
    void mul(uint64_t *r, const uint64_t *a, const uint64_t *b) const {
        uint64_t t[N + 2] = {};
        for (int i = 0; i < N; i++) {
            uint64_t c = 0;
            for (int j = 0; j < N; j++) {
                const u128 x = static_cast<u128>(a[j]) * b[i] + t[j] + c;
                t[j] = static_cast<uint64_t>(x);
                c = static_cast<uint64_t>(x >> 64);
            }
            uint64_t s = t[N] + c;
            t[N + 1] = s < c ? 1 : 0;
            t[N] = s;
            const uint64_t m = t[0] * pinv;
            if (p256) {
                c = addMulP256(t, m);
                for (int j = 1; j < N; j++) t[j - 1] = t[j];
            } else {
                u128 x = static_cast<u128>(m) * p[0] + t[0];
                c = static_cast<uint64_t>(x >> 64);
                for (int j = 1; j < N; j++) {
                    x = static_cast<u128>(m) * p[j] + t[j] + c;
                    t[j - 1] = static_cast<uint64_t>(x);
                    c = static_cast<uint64_t>(x >> 64);
                }
            }
            s = t[N] + c;
            t[N - 1] = s;
            t[N] = t[N + 1] + (s < c ? 1 : 0);
        }
        reduceOnce(r, t, t[N]);
    }

    // The square: each cross product once, doubled, then the diagonal, then
    // N word-wise reduction steps.
    void sqr(uint64_t *r, const uint64_t *a) const {
        uint64_t t[2 * N + 1] = {};
        for (int i = 0; i < N; i++) {
            uint64_t c = 0;
            for (int j = i + 1; j < N; j++) {
                const u128 x = static_cast<u128>(a[i]) * a[j] + t[i + j] + c;
                t[i + j] = static_cast<uint64_t>(x);
                c = static_cast<uint64_t>(x >> 64);
            }
            t[i + N] = c;
        }
        uint64_t carry = 0;
        for (int i = 0; i < 2 * N; i++) {
            const uint64_t v = t[i];
            t[i] = (v << 1) | carry;
            carry = v >> 63;
        }
        uint64_t c = 0;
        for (int i = 0; i < N; i++) {
            const u128 sq = static_cast<u128>(a[i]) * a[i];
            u128 x = static_cast<u128>(t[2 * i]) + static_cast<uint64_t>(sq) + c;
            t[2 * i] = static_cast<uint64_t>(x);
            x = static_cast<u128>(t[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(x >> 64);
            t[2 * i + 1] = static_cast<uint64_t>(x);
            c = static_cast<uint64_t>(x >> 64);
        }
        // t = a^2 < p^2 in 2N words; reduce: t + m p with m chosen limb by
        // limb so that the low N limbs vanish.
        uint64_t top = 0;
        for (int i = 0; i < N; i++) {
            const uint64_t m = t[i] * pinv;
            uint64_t cc = 0;
            if (p256) {
                cc = addMulP256(t + i, m);
                t[i] = 0;
            } else {
                for (int j = 0; j < N; j++) {
                    const u128 x = static_cast<u128>(m) * p[j] + t[i + j] + cc;
                    t[i + j] = static_cast<uint64_t>(x);
                    cc = static_cast<uint64_t>(x >> 64);
                }
            }
            // The carry into t[i + N], and on into the next step's top word.
            const u128 x = static_cast<u128>(t[i + N]) + cc + top;
            t[i + N] = static_cast<uint64_t>(x);
            top = static_cast<uint64_t>(x >> 64);
        }
        reduceOnce(r, t + N, top);
    }

    // r = t - p when t (with the carry word) is at least p, else t.
    void reduceOnce(uint64_t *r, const uint64_t *t, uint64_t carry) const {
        uint64_t d[N];
        uint64_t borrow = 0;
        for (int j = 0; j < N; j++) {
            const u128 x = static_cast<u128>(t[j]) - p[j] - borrow;
            d[j] = static_cast<uint64_t>(x);
            borrow = static_cast<uint64_t>(x >> 64) & 1;
        }
        // t >= p exactly when the subtraction did not borrow past the carry.
        const uint64_t keep = barrier(0 - static_cast<uint64_t>(carry < borrow));
        for (int j = 0; j < N; j++) r[j] = (t[j] & keep) | (d[j] & ~keep);
    }
    void add(uint64_t *r, const uint64_t *a, const uint64_t *b) const {
        uint64_t s[N];
        uint64_t carry = 0;
        for (int j = 0; j < N; j++) {
            const u128 x = static_cast<u128>(a[j]) + b[j] + carry;
            s[j] = static_cast<uint64_t>(x);
            carry = static_cast<uint64_t>(x >> 64);
        }
        reduceOnce(r, s, carry);
    }
    void sub(uint64_t *r, const uint64_t *a, const uint64_t *b) const {
        uint64_t borrow = 0;
        uint64_t d[N];
        for (int j = 0; j < N; j++) {
            const u128 x = static_cast<u128>(a[j]) - b[j] - borrow;
            d[j] = static_cast<uint64_t>(x);
            borrow = static_cast<uint64_t>(x >> 64) & 1;
        }
        const uint64_t mask = barrier(0 - borrow);
        uint64_t carry = 0;
        for (int j = 0; j < N; j++) {
            const u128 x = static_cast<u128>(d[j]) + (p[j] & mask) + carry;
            r[j] = static_cast<uint64_t>(x);
            carry = static_cast<uint64_t>(x >> 64);
        }
    }
    void neg(uint64_t *r, const uint64_t *a) const {
        const uint64_t zero[N] = {};
        sub(r, zero, a);
    }
    uint64_t isZero(const uint64_t *a) const {
        uint64_t acc = 0;
        for (int j = 0; j < N; j++) acc |= a[j];
        return zeroMask(acc);
    }
    static void select(uint64_t *r, const uint64_t *a, uint64_t mask) {
        for (int j = 0; j < N; j++) r[j] = (a[j] & mask) | (r[j] & ~mask);
    }
    void to(uint64_t *r, const uint64_t *a) const { mul(r, a, rr); }
    void from(uint64_t *r, const uint64_t *a) const {
        const uint64_t unit[N] = {1};
        mul(r, a, unit);
    }
    // (a R)^-1 R^2 = a^-1 R: the plain inverse of the Montgomery form, times
    // R^3 in Montgomery form. 0 for 0.
    void inv(uint64_t *r, const uint64_t *a) const {
        uint64_t t[N];
        safegcd::modInverse(t, a, p, N, bits);
        mul(r, t, rrr);
        SEC_cleanse(t, sizeof(t));
    }
};

template <int N> struct Jac {
    uint64_t X[N], Y[N], Z[N];
};
template <int N> struct Aff {
    uint64_t x[N], y[N];
};

// Temporaries of the point operations, lent by the multiplication that runs
// them and wiped once when it ends.
template <int N> struct Scratch {
    uint64_t t[11][N];
    Scratch() { std::memset(t, 0, sizeof(t)); }
    ~Scratch() { SEC_cleanse(t, sizeof(t)); }
};

template <int N> struct Curve {
    Field<N> f;
    uint64_t a[N];
    bool aMinus3;

    bool init(const TavuEcPara *para) {
        prime = para->curve.first;
        if (!f.init(para->curve.first)) return false;
        TavuNum t;
        const uint32_t pd = TavuNumDigits(para->curve.first, TAVU_NUM_WORDS);
        if (!TavuNumMod(t, para->curve.second, TAVU_NUM_WORDS, para->curve.first, pd)) return false;
        uint64_t al[N];
        wordsToLimbs(al, N, t, TAVU_NUM_WORDS);
        f.to(a, al);
        uint64_t three[N] = {3}, m3[N];
        f.to(three, three);
        f.neg(m3, three);
        aMinus3 = std::memcmp(m3, a, sizeof(a)) == 0;
        return true;
    }

    // Affine plain coordinates (below p) into Montgomery form; false when
    // they are not below p.
    bool toAff(Aff<N> *out, const TavuEcpPoint *pt) const {
        if (TavuNumCmp(pt->x, prime, TAVU_NUM_WORDS) >= 0 || TavuNumCmp(pt->y, prime, TAVU_NUM_WORDS) >= 0)
            return false;
        uint64_t t[N];
        wordsToLimbs(t, N, pt->x, TAVU_NUM_WORDS);
        f.to(out->x, t);
        wordsToLimbs(t, N, pt->y, TAVU_NUM_WORDS);
        f.to(out->y, t);
        return true;
    }
    const uint32_t *prime = nullptr;

    void dbl(Jac<N> *r, const Jac<N> *q, Scratch<N> &w) const {
        uint64_t *t0 = w.t[0], *t1 = w.t[1], *t2 = w.t[2], *t3 = w.t[3], *t4 = w.t[4];
        if (aMinus3) {
            // delta = Z^2, gamma = Y^2, beta = X gamma, alpha = 3 (X - delta)(X + delta)
            f.sqr(t0, q->Z);          // delta
            f.sqr(t1, q->Y);          // gamma
            f.mul(t2, q->X, t1);      // beta
            f.sub(t3, q->X, t0);
            f.add(t4, q->X, t0);
            f.mul(t3, t3, t4);
            f.add(t4, t3, t3);
            f.add(t3, t4, t3);        // alpha
            f.add(t4, q->Y, q->Z);
            f.sqr(t4, t4);
            f.sub(t4, t4, t1);
            f.sub(r->Z, t4, t0);      // Z3 = (Y + Z)^2 - gamma - delta
            f.add(t2, t2, t2);
            f.add(t2, t2, t2);        // 4 beta
            f.sqr(t0, t3);
            f.sub(t0, t0, t2);
            f.sub(r->X, t0, t2);      // X3 = alpha^2 - 8 beta
            f.sub(t2, t2, r->X);
            f.mul(t2, t3, t2);
            f.sqr(t1, t1);
            f.add(t1, t1, t1);
            f.add(t1, t1, t1);
            f.add(t1, t1, t1);        // 8 gamma^2
            f.sub(r->Y, t2, t1);
        } else {
            uint64_t *t5 = w.t[5];
            f.sqr(t0, q->X);          // XX
            f.sqr(t1, q->Y);          // YY
            f.sqr(t2, t1);            // YYYY
            f.sqr(t3, q->Z);          // ZZ
            f.add(t4, q->X, t1);
            f.sqr(t4, t4);
            f.sub(t4, t4, t0);
            f.sub(t4, t4, t2);
            f.add(t4, t4, t4);        // S
            f.sqr(t5, t3);
            f.mul(t5, t5, a);
            f.add(t5, t5, t0);
            f.add(t5, t5, t0);
            f.add(t5, t5, t0);        // M = 3 XX + a ZZ^2
            f.add(t1, q->Y, q->Z);
            f.sqr(t1, t1);
            f.sqr(t0, q->Y);
            f.sub(t1, t1, t0);
            f.sub(r->Z, t1, t3);      // Z3 = (Y + Z)^2 - YY - ZZ
            f.sqr(t0, t5);
            f.sub(t0, t0, t4);
            f.sub(t0, t0, t4);        // T
            f.sub(t4, t4, t0);
            f.mul(t4, t5, t4);
            f.add(t2, t2, t2);
            f.add(t2, t2, t2);
            f.add(t2, t2, t2);
            f.sub(r->Y, t4, t2);
            std::memcpy(r->X, t0, sizeof(uint64_t) * N);
        }
    }

    // r = p + q; returns the mask of the exceptional cases (equal x, or
    // either point at infinity), in which r is not the sum.
    uint64_t add(Jac<N> *r, const Jac<N> *p, const Jac<N> *q, Scratch<N> &w) const {
        uint64_t *z1z1 = w.t[0], *z2z2 = w.t[1], *u1 = w.t[2], *u2 = w.t[3], *s1 = w.t[4], *s2 = w.t[5],
                 *h = w.t[6], *i = w.t[7], *j = w.t[8], *rr = w.t[9], *v = w.t[10];
        f.sqr(z1z1, p->Z);
        f.sqr(z2z2, q->Z);
        f.mul(u1, p->X, z2z2);
        f.mul(u2, q->X, z1z1);
        f.mul(s1, p->Y, q->Z);
        f.mul(s1, s1, z2z2);
        f.mul(s2, q->Y, p->Z);
        f.mul(s2, s2, z1z1);
        f.sub(h, u2, u1);
        const uint64_t bad = f.isZero(h) | f.isZero(p->Z) | f.isZero(q->Z);
        f.add(i, h, h);
        f.sqr(i, i);
        f.mul(j, h, i);
        f.sub(rr, s2, s1);
        f.add(rr, rr, rr);
        f.mul(v, u1, i);
        f.add(u2, p->Z, q->Z);
        f.sqr(u2, u2);
        f.sub(u2, u2, z1z1);
        f.sub(u2, u2, z2z2);
        f.mul(r->Z, u2, h);
        chordTail(r, rr, j, v, s1, u2);
        return bad;
    }

    // r = p + q with q affine; the same exceptional mask.
    uint64_t madd(Jac<N> *r, const Jac<N> *p, const Aff<N> *q, Scratch<N> &w) const {
        uint64_t *z1z1 = w.t[0], *u2 = w.t[1], *s2 = w.t[2], *h = w.t[3], *hh = w.t[4], *i = w.t[5], *j = w.t[6],
                 *rr = w.t[7], *v = w.t[8], *y1 = w.t[9];
        f.sqr(z1z1, p->Z);
        f.mul(u2, q->x, z1z1);
        f.mul(s2, q->y, p->Z);
        f.mul(s2, s2, z1z1);
        f.sub(h, u2, p->X);
        const uint64_t bad = f.isZero(h) | f.isZero(p->Z);
        f.sqr(hh, h);
        f.add(i, hh, hh);
        f.add(i, i, i);
        f.mul(j, h, i);
        f.sub(rr, s2, p->Y);
        f.add(rr, rr, rr);
        f.mul(v, p->X, i);
        f.add(u2, p->Z, h);
        f.sqr(u2, u2);
        f.sub(u2, u2, z1z1);
        std::memcpy(y1, p->Y, sizeof(uint64_t) * N);
        f.sub(r->Z, u2, hh);
        chordTail(r, rr, j, v, y1, u2);
        return bad;
    }

    // X3 = r^2 - J - 2V, Y3 = r (V - X3) - 2 Y1 J (y1 and v are used up).
    void chordTail(Jac<N> *r, const uint64_t *rr, const uint64_t *j, uint64_t *v, uint64_t *y1, uint64_t *x3) const {
        f.sqr(x3, rr);
        f.sub(x3, x3, j);
        f.sub(x3, x3, v);
        f.sub(x3, x3, v);
        f.sub(v, v, x3);
        f.mul(v, rr, v);
        f.mul(y1, y1, j);
        f.add(y1, y1, y1);
        f.sub(r->Y, v, y1);
        std::memcpy(r->X, x3, sizeof(uint64_t) * N);
    }

    void fromAff(Jac<N> *r, const Aff<N> *a) const {
        std::memcpy(r->X, a->x, sizeof(a->x));
        std::memcpy(r->Y, a->y, sizeof(a->y));
        std::memcpy(r->Z, f.one, sizeof(f.one));
    }

    // Plain affine coordinates of r (infinity: 0, 0).
    void toPoint(TavuEcpPoint *out, const Jac<N> *r) const {
        uint64_t zi[N], z2[N], x[N], y[N];
        f.inv(zi, r->Z); // 0 for Z = 0
        f.sqr(z2, zi);
        f.mul(x, r->X, z2);
        f.mul(z2, z2, zi);
        f.mul(y, r->Y, z2);
        f.from(x, x);
        f.from(y, y);
        limbsToWords(out->x, x, N);
        limbsToWords(out->y, y, N);
        TavuEcpPoint_free(out);
        SEC_cleanse(zi, sizeof(zi));
        SEC_cleanse(x, sizeof(x));
        SEC_cleanse(y, sizeof(y));
    }
};

// ---- Scalars ------------------------------------------------------------------------

// The signed odd digits of k | 1 over a fixed count, least significant
// first, and whether k was even (the caller then subtracts P once). The
// length is that of the order in whole words unless k has bits above it
// (a public scalar, then its own length).
struct Recoded {
    int8_t d[kScalarLimbs * 64 / kW + 2];
    int count;
    uint64_t evenMask;
};

void recode(Recoded *out, const uint32_t *k, const uint32_t *order, int w) {
    const uint32_t od = TavuNumDigits(order, TAVU_NUM_WORDS);
    bool above = false;
    for (uint32_t i = od; i < TAVU_NUM_WORDS; i++) above = above || k[i] != 0;
    const uint32_t bits = above ? TavuNumBits(k, TAVU_NUM_WORDS) : 32 * od;
    uint64_t s[kScalarLimbs] = {};
    wordsToLimbs(s, kScalarLimbs, k, TAVU_NUM_WORDS);
    out->evenMask = barrier(0 - ((s[0] & 1) ^ 1));
    s[0] |= 1;
    out->count = static_cast<int>((bits + 1 + w - 1) / w);
    const int limbs = static_cast<int>((bits + 1) / 64 + 2);
    const uint64_t low = (uint64_t{1} << (w + 1)) - 1;
    for (int i = 0; i < out->count - 1; i++) {
        const uint64_t u = s[0] & low;
        out->d[i] = static_cast<int8_t>(static_cast<int>(u) - (1 << w));
        s[0] = (s[0] & ~low) | (uint64_t{1} << w);
        for (int j = 0; j < limbs; j++) s[j] = (s[j] >> w) | (j + 1 < kScalarLimbs ? s[j + 1] << (64 - w) : 0);
    }
    out->d[out->count - 1] = static_cast<int8_t>(s[0]);
    SEC_cleanse(s, sizeof(s));
}

// The table entry of |d| (all entries read) with the sign of d applied.
template <int N, class E>
void lookup(const Field<N> &f, E *out, const E *table, int entries, int d, uint64_t *y, uint64_t *(*yOf)(E *)) {
    const uint64_t sign = barrier(0 - (static_cast<uint64_t>(static_cast<int64_t>(d)) >> 63));
    const uint64_t mag = (static_cast<uint64_t>(static_cast<int64_t>(d)) ^ sign) - sign;
    const uint64_t idx = mag >> 1;
    std::memset(out, 0, sizeof(E));
    for (int i = 0; i < entries; i++) {
        const uint64_t m = zeroMask(static_cast<uint64_t>(i) ^ idx);
        const uint64_t *src = reinterpret_cast<const uint64_t *>(&table[i]);
        uint64_t *dst = reinterpret_cast<uint64_t *>(out);
        for (size_t j = 0; j < sizeof(E) / 8; j++) dst[j] |= src[j] & m;
    }
    uint64_t *oy = yOf(out);
    f.neg(y, oy);
    Field<N>::select(oy, y, sign);
}

template <int N> uint64_t *jacY(Jac<N> *p) { return p->Y; }
template <int N> uint64_t *affY(Aff<N> *p) { return p->y; }

// kP on the curve with P affine: the mask of an exceptional case.
template <int N> uint64_t mulPoint(const Curve<N> &c, const Aff<N> *p, const Recoded &k, Jac<N> *acc) {
    Jac<N> table[kTable], twice, t;
    uint64_t y[N];
    Scratch<N> w;
    c.fromAff(&table[0], p);
    c.dbl(&twice, &table[0], w);
    uint64_t bad = 0;
    for (int i = 1; i < kTable; i++) bad |= c.add(&table[i], &table[i - 1], &twice, w);
    lookup(c.f, acc, table, kTable, k.d[k.count - 1], y, jacY<N>);
    for (int i = k.count - 2; i >= 0; i--) {
        for (int s = 0; s < kW; s++) c.dbl(acc, acc, w);
        lookup(c.f, &t, table, kTable, k.d[i], y, jacY<N>);
        bad |= c.add(acc, acc, &t, w);
    }
    // An even k was taken as k + 1: subtract P.
    Jac<N> minusP = table[0];
    c.f.neg(minusP.Y, minusP.Y);
    bad |= c.add(&t, acc, &minusP, w) & k.evenMask;
    for (int i = 0; i < 3 * N; i++) {
        uint64_t *dst = reinterpret_cast<uint64_t *>(acc);
        const uint64_t *src = reinterpret_cast<const uint64_t *>(&t);
        dst[i] = (src[i] & k.evenMask) | (dst[i] & ~k.evenMask);
    }
    SEC_cleanse(table, sizeof(table));
    SEC_cleanse(&t, sizeof(t));
    SEC_cleanse(&twice, sizeof(twice));
    SEC_cleanse(y, sizeof(y));
    return bad;
}

// ---- Tables of the base points of the built-in curves --------------------------------

// Odd multiples (2i + 1) 2^(6j) G, affine in Montgomery form, for every
// window j of a scalar of the order's length.
struct BaseTable {
    int limbs = 0;
    int windows = 0;
    std::vector<uint64_t> entries; // windows x kTable x (x, y)
    std::vector<uint8_t> curve;    // the Curve<limbs>, set up once
    std::vector<uint8_t> order;    // Field<order's limbs> of the order n
    int orderLimbs = 0;
    bool ok = false;
};

// Affine form of the Jacobian points, one inversion for all.
template <int N> void normalize(const Curve<N> &c, const Jac<N> *in, Aff<N> *out, int count) {
    std::vector<uint64_t> prefix(static_cast<size_t>(count) * N);
    uint64_t acc[N], inv[N], t[N];
    std::memcpy(acc, c.f.one, sizeof(acc));
    for (int i = 0; i < count; i++) {
        std::memcpy(&prefix[static_cast<size_t>(i) * N], acc, sizeof(acc));
        c.f.mul(acc, acc, in[i].Z);
    }
    c.f.inv(inv, acc);
    for (int i = count - 1; i >= 0; i--) {
        uint64_t zi[N];
        c.f.mul(zi, inv, &prefix[static_cast<size_t>(i) * N]);
        c.f.mul(inv, inv, in[i].Z);
        c.f.sqr(t, zi);
        c.f.mul(out[i].x, in[i].X, t);
        c.f.mul(t, t, zi);
        c.f.mul(out[i].y, in[i].Y, t);
    }
}

template <int N> void keepOrder(BaseTable *bt, const uint32_t *order) {
    Field<N> f;
    if (!f.init(order)) return;
    bt->order.assign(reinterpret_cast<const uint8_t *>(&f), reinterpret_cast<const uint8_t *>(&f) + sizeof(f));
    bt->orderLimbs = N;
}

int limbsOfNum(const uint32_t *a) { return static_cast<int>((TavuNumBits(a, TAVU_NUM_WORDS) + 63) / 64); }

template <int N> void buildTable(BaseTable *bt, const TavuEcPara *para) {
    Curve<N> c;
    Aff<N> g;
    if (!c.init(para) || !c.toAff(&g, &para->base)) return;
    bt->curve.assign(reinterpret_cast<const uint8_t *>(&c), reinterpret_cast<const uint8_t *>(&c) + sizeof(c));
    if (limbsOfNum(para->order) == N) keepOrder<N>(bt, para->order);
    const uint32_t od = TavuNumDigits(para->order, TAVU_NUM_WORDS);
    bt->limbs = N;
    bt->windows = static_cast<int>((32 * od + 1 + kBaseW - 1) / kBaseW);
    bt->entries.assign(static_cast<size_t>(bt->windows) * kBaseTable * 2 * N, 0);
    Jac<N> base, row[kBaseTable], twice;
    Scratch<N> sw;
    c.fromAff(&base, &g);
    for (int w = 0; w < bt->windows; w++) {
        row[0] = base;
        c.dbl(&twice, &base, sw);
        for (int i = 1; i < kBaseTable; i++)
            if (c.add(&row[i], &row[i - 1], &twice, sw)) return;
        normalize(c, row, reinterpret_cast<Aff<N> *>(&bt->entries[static_cast<size_t>(w) * kBaseTable * 2 * N]),
                  kBaseTable);
        for (int s = 0; s < kBaseW; s++) c.dbl(&base, &base, sw);
    }
    bt->ok = true;
}

// The built-in prime curves with their limb counts.
struct NamedPrime {
    uint32_t index;
    int limbs;
};
const NamedPrime kNamedPrimes[] = {{12, 3}, {13, 3}, {14, 3}, {15, 4}, {16, 4}, {17, 4},
                                   {18, 4}, {19, 3}, {20, 4}, {21, 6}, {22, 9}};
constexpr int kNamedCount = sizeof(kNamedPrimes) / sizeof(kNamedPrimes[0]);

// The numbers of the built-in prime curves, by which parameters are
// recognised (cheap: no table is built for it).
struct Identities {
    TavuEcPara para[kNamedCount];
    bool ok[kNamedCount];
};

const Identities &identities() {
    static const Identities ids = [] {
        Identities out;
        for (int i = 0; i < kNamedCount; i++) {
            TavuEcPara &p = out.para[i];
            TavuEcPara_init(&p);
            out.ok[i] = false;
            SEC_EcPara_S *named = CRYPT_createECParamsById(kNamedPrimes[i].index);
            if (named == nullptr) continue;
            const SEC_BigInt_S *nums[6] = {&named->field.prime, &named->a, &named->b, &named->base.x,
                                           &named->base.y, &named->order};
            uint32_t *dst[6] = {p.curve.first, p.curve.second, p.curve.third, p.base.x, p.base.y, p.order};
            for (int j = 0; j < 6; j++) TavuOctsToNum(dst[j], TAVU_NUM_WORDS, nums[j]->value, nums[j]->length);
            tavu_sftp_free(named);
            out.ok[i] = true;
        }
        return out;
    }();
    return ids;
}

template <int I> const BaseTable &tableAt() {
    static const BaseTable t = [] {
        BaseTable bt;
        const TavuEcPara *para = &identities().para[I];
        switch (kNamedPrimes[I].limbs) {
        case 3: buildTable<3>(&bt, para); break;
        case 4: buildTable<4>(&bt, para); break;
        case 6: buildTable<6>(&bt, para); break;
        case 9: buildTable<9>(&bt, para); break;
        default: break;
        }
        return bt;
    }();
    return t;
}

const BaseTable &tableOf(int i) {
    switch (i) {
    case 0: return tableAt<0>();
    case 1: return tableAt<1>();
    case 2: return tableAt<2>();
    case 3: return tableAt<3>();
    case 4: return tableAt<4>();
    case 5: return tableAt<5>();
    case 6: return tableAt<6>();
    case 7: return tableAt<7>();
    case 8: return tableAt<8>();
    case 9: return tableAt<9>();
    default: return tableAt<10>();
    }
}

bool sameNum(const uint32_t *a, const uint32_t *b) { return std::memcmp(a, b, sizeof(TavuNum)) == 0; }

bool sameCurve(const TavuEcPara *a, const TavuEcPara *b) {
    return sameNum(a->curve.first, b->curve.first) && sameNum(a->curve.second, b->curve.second) &&
           sameNum(a->curve.third, b->curve.third) && sameNum(a->base.x, b->base.x) &&
           sameNum(a->base.y, b->base.y) && sameNum(a->order, b->order);
}

// The built-in curve the parameters are, or -1.
int namedIndexOf(const TavuEcPara *para) {
    const Identities &ids = identities();
    for (int i = 0; i < kNamedCount; i++)
        if (ids.ok[i] && sameCurve(&ids.para[i], para)) return i;
    return -1;
}

const BaseTable *baseTableFor(const TavuEcPara *para) {
    const int i = namedIndexOf(para);
    if (i < 0) return nullptr;
    const BaseTable &t = tableOf(i);
    return t.ok ? &t : nullptr;
}

// kG from the table: one addition per digit, no doubling.
template <int N> uint64_t mulBase(const Curve<N> &c, const BaseTable &bt, const Recoded &k, Jac<N> *acc) {
    const Aff<N> *rows = reinterpret_cast<const Aff<N> *>(bt.entries.data());
    Aff<N> e;
    uint64_t y[N];
    Scratch<N> w;
    uint64_t bad = 0;
    // A scalar longer than the table (public, above the order) is not taken.
    if (k.count > bt.windows) return ~uint64_t{0};
    lookup(c.f, &e, rows, kBaseTable, k.d[0], y, affY<N>);
    c.fromAff(acc, &e);
    for (int win = 1; win < k.count; win++) {
        lookup(c.f, &e, rows + static_cast<size_t>(win) * kBaseTable, kBaseTable, k.d[win], y, affY<N>);
        bad |= c.madd(acc, acc, &e, w);
    }
    Aff<N> minusG = rows[0];
    c.f.neg(minusG.y, minusG.y);
    Jac<N> t;
    bad |= c.madd(&t, acc, &minusG, w) & k.evenMask;
    for (int i = 0; i < 3 * N; i++) {
        uint64_t *dst = reinterpret_cast<uint64_t *>(acc);
        const uint64_t *src = reinterpret_cast<const uint64_t *>(&t);
        dst[i] = (src[i] & k.evenMask) | (dst[i] & ~k.evenMask);
    }
    SEC_cleanse(&e, sizeof(e));
    SEC_cleanse(&t, sizeof(t));
    SEC_cleanse(y, sizeof(y));
    return bad;
}

bool isBase(const TavuEcPara *para, const TavuEcpPoint *p) {
    return sameNum(para->base.x, p->x) && sameNum(para->base.y, p->y);
}

// kP, by the base table when P is the base point of a built-in curve.
// The curve of the parameters (from the table of a built-in curve when it
// is one), and that table; false when the field is not taken.
template <int N> bool curveOf(const TavuEcPara *para, Curve<N> *c, const BaseTable **bt) {
    *bt = baseTableFor(para);
    if (*bt != nullptr && (*bt)->limbs == N && (*bt)->curve.size() == sizeof(Curve<N>)) {
        std::memcpy(static_cast<void *>(c), (*bt)->curve.data(), sizeof(Curve<N>));
        return true;
    }
    *bt = nullptr;
    return c->init(para);
}

template <int N>
int mulAny(const Curve<N> &c, const BaseTable *bt, const TavuEcPara *para, const TavuEcpPoint *p, const uint32_t *k,
           Jac<N> *acc) {
    Aff<N> pa;
    if (!c.toAff(&pa, p)) return 0;
    const bool byTable = bt != nullptr && isBase(para, p);
    Recoded rk;
    recode(&rk, k, para->order, byTable ? kBaseW : kW);
    const uint64_t bad = byTable ? mulBase(c, *bt, rk, acc) : mulPoint(c, &pa, rk, acc);
    SEC_cleanse(rk.d, static_cast<uint32_t>(rk.count)); // the digits written
    SEC_cleanse(&rk.evenMask, sizeof(rk.evenMask));
    return bad == 0 ? 1 : 0;
}

template <int N> int fastMul(const TavuEcPara *para, const TavuEcpPoint *p, const uint32_t *k, TavuEcpPoint *r) {
    Curve<N> c;
    const BaseTable *bt = nullptr;
    if (!curveOf(para, &c, &bt)) return 0;
    Jac<N> acc;
    const int ok = mulAny<N>(c, bt, para, p, k, &acc);
    if (ok) c.toPoint(r, &acc);
    SEC_cleanse(&acc, sizeof(acc));
    return ok;
}

template <int N>
int fastTwin(const TavuEcPara *para, const TavuEcpPoint *q, const uint32_t *u1, const uint32_t *u2, TavuEcpPoint *r) {
    Curve<N> c;
    const BaseTable *bt = nullptr;
    if (!curveOf(para, &c, &bt)) return 0;
    Jac<N> a, b, s;
    Scratch<N> w;
    if (!mulAny<N>(c, bt, para, &para->base, u1, &a) || !mulAny<N>(c, bt, para, q, u2, &b)) return 0;
    if (c.add(&s, &a, &b, w) != 0) {
        // Equal x: the sum is 2A, or the point at infinity.
        uint64_t ya[N], yb[N], za3[N], zb3[N];
        c.f.sqr(za3, a.Z);
        c.f.mul(za3, za3, a.Z);
        c.f.sqr(zb3, b.Z);
        c.f.mul(zb3, zb3, b.Z);
        c.f.mul(ya, a.Y, zb3);
        c.f.mul(yb, b.Y, za3);
        if (c.f.isZero(a.Z) || c.f.isZero(b.Z)) return 0;
        if (std::memcmp(ya, yb, sizeof(ya)) == 0)
            c.dbl(&s, &a, w);
        else
            std::memset(&s, 0, sizeof(s));
    }
    c.toPoint(r, &s);
    return 1;
}

int limbsOf(const TavuEcPara *para) {
    const uint32_t bits = TavuNumBits(para->curve.first, TAVU_NUM_WORDS);
    return static_cast<int>((bits + 63) / 64);
}

template <class F> int dispatch(const TavuEcPara *para, F &&f) {
    switch (limbsOf(para)) {
    case 2: return f(std::integral_constant<int, 2>());
    case 3: return f(std::integral_constant<int, 3>());
    case 4: return f(std::integral_constant<int, 4>());
    case 5: return f(std::integral_constant<int, 5>());
    case 6: return f(std::integral_constant<int, 6>());
    case 7: return f(std::integral_constant<int, 7>());
    case 8: return f(std::integral_constant<int, 8>());
    case 9: return f(std::integral_constant<int, kMaxLimbs>());
    default: return 0;
    }
}

template <int N> int orderInv(const TavuEcPara *para, const BaseTable *bt, uint32_t *r, const uint32_t *a) {
    Field<N> f;
    if (bt != nullptr && bt->orderLimbs == N && bt->order.size() == sizeof(f))
        std::memcpy(static_cast<void *>(&f), bt->order.data(), sizeof(f));
    else if (!f.init(para->order))
        return 0;
    if (TavuNumCmp(a, para->order, TAVU_NUM_WORDS) >= 0) return 0;
    uint64_t x[N], y[N];
    wordsToLimbs(x, N, a, TAVU_NUM_WORDS);
    f.to(x, x);
    f.inv(y, x);
    // Checked: an a that is not prime to n has no inverse, and the generic
    // code then reports it.
    uint64_t z[N];
    f.mul(z, x, y);
    const bool inverse = std::memcmp(z, f.one, sizeof(z)) == 0;
    f.from(y, y);
    if (inverse) limbsToWords(r, y, N);
    SEC_cleanse(x, sizeof(x));
    SEC_cleanse(y, sizeof(y));
    return inverse ? 1 : 0;
}

} // namespace

int TavuEcpFastOrderInv(const TavuEcPara *para, uint32_t *r, const uint32_t *a) {
    if (para == nullptr || r == nullptr || a == nullptr) return 0;
    const BaseTable *bt = baseTableFor(para);
    switch (limbsOfNum(para->order)) {
    case 2: return orderInv<2>(para, bt, r, a);
    case 3: return orderInv<3>(para, bt, r, a);
    case 4: return orderInv<4>(para, bt, r, a);
    case 5: return orderInv<5>(para, bt, r, a);
    case 6: return orderInv<6>(para, bt, r, a);
    case 7: return orderInv<7>(para, bt, r, a);
    case 8: return orderInv<8>(para, bt, r, a);
    case 9: return orderInv<9>(para, bt, r, a);
    default: return 0;
    }
}

int TavuEcpFastMul(const TavuEcPara *para, const TavuEcpPoint *p, const uint32_t *k, TavuEcpPoint *r) {
    if (para == nullptr || p == nullptr || k == nullptr || r == nullptr) return 0;
    if (TavuNumIsZero(p->x, TAVU_NUM_WORDS) && TavuNumIsZero(p->y, TAVU_NUM_WORDS)) return 0;
    return dispatch(para, [&](auto n) { return fastMul<decltype(n)::value>(para, p, k, r); });
}

int TavuEcpFastTwinMul(const TavuEcPara *para, const TavuEcpPoint *q, const uint32_t *u1, const uint32_t *u2,
                       TavuEcpPoint *r) {
    if (para == nullptr || q == nullptr || u1 == nullptr || u2 == nullptr || r == nullptr) return 0;
    if (TavuNumIsZero(q->x, TAVU_NUM_WORDS) && TavuNumIsZero(q->y, TAVU_NUM_WORDS)) return 0;
    return dispatch(para, [&](auto n) { return fastTwin<decltype(n)::value>(para, q, u1, u2, r); });
}

int TavuEcpKnownPrimeOrder(const TavuEcPara *para) {
    if (para == nullptr) return 0;
    TavuNum one = {1};
    if (TavuNumCmp(para->cofactor, one, TAVU_NUM_WORDS) != 0) return 0;
    return namedIndexOf(para) >= 0 ? 1 : 0;
}
