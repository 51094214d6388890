#include "crypto/ec/tavu_ecp.h"

#include <cstring>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/ec/tavu_ec_local.h"
#include "crypto/ec/tavu_ecp_fast.h"
#include "crypto/iface/tavu_asymkey.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kParaElements = 7;

// Reads big-endian bytes into a number: false when it does not fit.
bool readNumber(uint32_t *num, const uint8_t *bytes, uint32_t len) {
    TavuNumKey k;
    TavuNumKey_init(&k);
    const bool ok = TavuNumKey_decodeExact(&k, bytes, len) == 1;
    if (ok) TavuNumAssign(num, k.value, TAVU_NUM_WORDS);
    TavuNumKey_free(&k);
    return ok;
}

uint32_t elementLen(const uint32_t *num) { return 2 + 4 * TavuNumDigits(num, TAVU_NUM_WORDS); }

uint8_t *putElement(uint8_t *dst, const uint32_t *num) {
    const uint32_t L = elementLen(num) - 2;
    TavuPutU16(dst, L);
    TavuNumToOcts(dst + 2, L, num, TAVU_NUM_WORDS);
    return dst + 2 + L;
}

// One number element at the start of the bytes: the bytes taken, or 0.
uint32_t getElement(uint32_t *num, const uint8_t *blob, uint32_t len) {
    TavuNumKey k;
    TavuNumKey_init(&k);
    const uint32_t took = TavuNumKey_decode(&k, blob, len);
    if (took != 0) TavuNumAssign(num, k.value, TAVU_NUM_WORDS);
    TavuNumKey_free(&k);
    return took;
}

// Builds the encoded form of a list of numbers as elements back to back.
TavuByteBuf encodeElements(uint8_t **encoded, uint32_t *encodedLen, const uint32_t *const *nums, uint32_t count,
                           uint32_t *status) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; i++) total += elementLen(nums[i]);
    TavuEcFreeEncoded(encoded, encodedLen);
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, total) != 0) {
        *status = SEC_ERR_MALLOC_FAIL;
        return TavuByteBuf{nullptr, 0};
    }
    uint8_t *pos = buf;
    for (uint32_t i = 0; i < count; i++) pos = putElement(pos, nums[i]);
    *encoded = buf;
    *encodedLen = total;
    *status = SEC_SUCCESS;
    return TavuByteBuf{buf, total};
}

// Sums and differences modulo the prime of the parameters, on numbers below
// p read over n words.
struct ModSum {
    const uint32_t *p;
    uint32_t n;

    void add(uint32_t *r, const uint32_t *a, const uint32_t *b) const {
        const uint32_t carry = TavuNumAdd(r, a, b, n);
        if (carry != 0 || TavuNumCmp(r, p, n) >= 0) TavuNumSub(r, r, p, n);
    }
    void sub(uint32_t *r, const uint32_t *a, const uint32_t *b) const {
        if (TavuNumSub(r, a, b, n) != 0) TavuNumAdd(r, r, p, n);
    }
};

// The field arithmetic of the affine operations: products and inverses
// from the big-number library, temporaries from the context in a frame per
// step.
struct Fp : ModSum {
    Tavu_XTAVU_XBN_CTX *ctx;

    Fp(const uint32_t *prime, uint32_t words, Tavu_XTAVU_XBN_CTX *c) : ModSum{prime, words}, ctx(c) {}
    void setOne(uint32_t *r) const {
        TavuNumAssignZero(r, n);
        r[0] = 1;
    }
    bool mul(uint32_t *r, const uint32_t *a, const uint32_t *b) const {
        Tavu_XTAVU_XBN_CTX_start(ctx);
        const int ok = TavuNumModMultCtx(r, a, b, p, n, ctx);
        Tavu_XTAVU_XBN_CTX_end(ctx);
        return ok == 1;
    }
    bool inv(uint32_t *r, const uint32_t *a) const {
        Tavu_XTAVU_XBN_CTX_start(ctx);
        const int ok = TavuNumModInvCtx(r, a, p, n, ctx);
        Tavu_XTAVU_XBN_CTX_end(ctx);
        return ok == 1;
    }
};

// Montgomery arithmetic for the scalar multiplication: numbers a R mod p with
// R = 2^(32n), products by word-wise reduction (p odd). The work words of
// the products are wiped with the field record.
struct MontField : ModSum {
    uint32_t pinv; // -p^-1 mod 2^32
    TavuNum one;   // R mod p
    TavuNum rr;    // R^2 mod p
    mutable uint32_t work[TAVU_NUM_WORDS + 2];

    MontField(const uint32_t *prime, uint32_t words) : ModSum{prime, words}, pinv(0), one(), rr(), work() {}
    ~MontField() { SEC_cleanse(work, sizeof(work)); }

    // false for an even p or one too long for R^2 to fit in a number.
    bool init() {
        if (n == 0 || 2 * 32 * n >= TAVU_NUM_WORDS * 32 || (p[0] & 1) == 0) return false;
        uint32_t inv = p[0]; // Newton: each step doubles the bits that are right
        for (int i = 0; i < 5; i++) inv *= 2 - p[0] * inv;
        pinv = 0 - inv;
        TavuNum t;
        TavuNumAssign2Exp(t, 32 * n, TAVU_NUM_WORDS);
        if (!TavuNumMod(one, t, TAVU_NUM_WORDS, p, n)) return false;
        TavuNumAssign2Exp(t, 64 * n, TAVU_NUM_WORDS);
        return TavuNumMod(rr, t, TAVU_NUM_WORDS, p, n) == 1;
    }
    void setOne(uint32_t *r) const { TavuNumAssign(r, one, n); }
    // r = a b / R mod p, for a and b below p.
    bool mul(uint32_t *r, const uint32_t *a, const uint32_t *b) const {
        uint32_t *t = work;
        for (uint32_t i = 0; i < n + 2; i++) t[i] = 0;
        for (uint32_t i = 0; i < n; i++) {
            const uint64_t bi = b[i];
            uint64_t c = 0;
            for (uint32_t j = 0; j < n; j++) {
                const uint64_t v = static_cast<uint64_t>(t[j]) + static_cast<uint64_t>(a[j]) * bi + c;
                t[j] = static_cast<uint32_t>(v);
                c = v >> 32;
            }
            uint64_t v = static_cast<uint64_t>(t[n]) + c;
            t[n] = static_cast<uint32_t>(v);
            t[n + 1] = static_cast<uint32_t>(v >> 32);
            // Add m p so that the lowest word becomes zero, and drop it.
            const uint64_t m = static_cast<uint32_t>(t[0] * pinv);
            c = (static_cast<uint64_t>(t[0]) + m * p[0]) >> 32;
            for (uint32_t j = 1; j < n; j++) {
                v = static_cast<uint64_t>(t[j]) + m * p[j] + c;
                t[j - 1] = static_cast<uint32_t>(v);
                c = v >> 32;
            }
            v = static_cast<uint64_t>(t[n]) + c;
            t[n - 1] = static_cast<uint32_t>(v);
            t[n] = t[n + 1] + static_cast<uint32_t>(v >> 32);
        }
        // t < 2p
        if (t[n] != 0 || TavuNumCmp(t, p, n) >= 0) TavuNumSub(t, t, p, n);
        TavuNumAssign(r, t, n);
        return true;
    }
    void to(uint32_t *r, const uint32_t *a) const { mul(r, a, rr); }
    void from(uint32_t *r, const uint32_t *a) const {
        TavuNum unit = {1};
        mul(r, a, unit);
    }
};

uint32_t fieldDigits(const TavuEcPara *para) { return TavuNumDigits(para->curve.first, TAVU_NUM_WORDS); }

// Temporaries of a point operation, wiped when it ends: the points may be
// multiples of a secret scalar.
template <int N> struct Scratch {
    TavuNum t[N];
    Scratch() { std::memset(t, 0, sizeof(t)); }
    ~Scratch() { SEC_cleanse(t, sizeof(t)); }
};

bool isInfinity(const TavuEcpPoint *inf, const TavuEcPara *para, const TavuEcpPoint *p) {
    return TavuEcpPointCmp(inf, para, p, inf) == 1;
}

void setPoint(TavuEcpPoint *r, const uint32_t *x, const uint32_t *y) {
    TavuNumAssign(r->x, x, TAVU_NUM_WORDS);
    TavuNumAssign(r->y, y, TAVU_NUM_WORDS);
    TavuEcFreeEncoded(&r->encoded, &r->encodedLen);
}

// R = (x3, y3) with x3 = lambda^2 - x1 - x2, y3 = lambda (x1 - x3) - y1: the
// end of an addition or a doubling (x2 = x1).
int finishChord(const Fp &f, const uint32_t *lambda, const TavuEcpPoint *p, const uint32_t *x2, TavuEcpPoint *r) {
    Scratch<3> s;
    uint32_t *t = s.t[0], *x3 = s.t[1], *y3 = s.t[2];
    if (!f.mul(x3, lambda, lambda)) return -1;
    f.sub(x3, x3, p->x);
    f.sub(x3, x3, x2);
    f.sub(t, p->x, x3);
    if (!f.mul(y3, lambda, t)) return -1;
    f.sub(y3, y3, p->y);
    setPoint(r, x3, y3);
    return 0;
}

int doublePoint(const TavuEcpPoint *inf, const Fp &f, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p) {
    if (TavuNumIsZero(p->y, f.n)) {
        setPoint(r, inf->x, inf->y);
        return 0;
    }
    Scratch<3> s;
    uint32_t *t = s.t[0], *u = s.t[1], *lambda = s.t[2];
    if (!f.mul(u, p->x, p->x)) return -1;
    f.add(t, u, u);
    f.add(t, t, u);
    f.add(t, t, para->curve.second); // 3x^2 + a
    f.add(u, p->y, p->y);
    if (!f.inv(u, u) || !f.mul(lambda, t, u)) return -1;
    return finishChord(f, lambda, p, p->x, r);
}

int addPoints(const TavuEcpPoint *inf, const Fp &f, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
              const TavuEcpPoint *q) {
    if (isInfinity(inf, para, p)) {
        if (r != q) setPoint(r, q->x, q->y);
        return 0;
    }
    if (isInfinity(inf, para, q)) {
        if (r != p) setPoint(r, p->x, p->y);
        return 0;
    }
    if (TavuNumCmp(p->x, q->x, f.n) == 0) {
        if (TavuNumCmp(p->y, q->y, f.n) == 0) return doublePoint(inf, f, para, r, p);
        setPoint(r, inf->x, inf->y);
        return 0;
    }
    Scratch<2> s;
    uint32_t *t = s.t[0], *lambda = s.t[1];
    f.sub(t, q->x, p->x);
    if (!f.inv(t, t)) return -1;
    f.sub(lambda, q->y, p->y);
    if (!f.mul(lambda, lambda, t)) return -1;
    return finishChord(f, lambda, p, q->x, r);
}

// A point in Jacobian coordinates, (X / Z^2, Y / Z^3); Z = 0 is the point at
// infinity. Scalar multiplication runs in them so that it needs one
// inversion in all.
struct Jacobian {
    TavuNum X, Y, Z;
    Jacobian() { std::memset(this, 0, sizeof(*this)); }
    ~Jacobian() { SEC_cleanse(this, sizeof(*this)); }
};

// P = 2P.
// The temporaries of the Jacobian steps: one set for a whole
// multiplication, wiped when it ends.
typedef Scratch<6> JacobianWork;

template <class F> bool jacobianDouble(const F &f, const uint32_t *a, Jacobian *p, JacobianWork *w) {
    if (TavuNumIsZero(p->Z, f.n)) return true;
    uint32_t *yy = w->t[0], *S = w->t[1], *M = w->t[2], *t = w->t[3], *zz = w->t[4], *x3 = w->t[5];
    // S = 4 X Y^2; M = 3 X^2 + a Z^4; X3 = M^2 - 2S; Y3 = M (S - X3) - 8 Y^4;
    // Z3 = 2 Y Z
    if (!f.mul(yy, p->Y, p->Y) || !f.mul(S, p->X, yy)) return false;
    f.add(S, S, S);
    f.add(S, S, S);
    if (!f.mul(t, p->X, p->X) || !f.mul(zz, p->Z, p->Z) || !f.mul(zz, zz, zz) || !f.mul(zz, zz, a)) return false;
    f.add(M, t, t);
    f.add(M, M, t);
    f.add(M, M, zz);
    if (!f.mul(x3, M, M)) return false;
    f.sub(x3, x3, S);
    f.sub(x3, x3, S);
    if (!f.mul(t, p->Y, p->Z)) return false;
    f.add(p->Z, t, t);
    f.sub(S, S, x3);
    if (!f.mul(M, M, S) || !f.mul(yy, yy, yy)) return false;
    f.add(yy, yy, yy);
    f.add(yy, yy, yy);
    f.add(yy, yy, yy);
    f.sub(p->Y, M, yy);
    TavuNumAssign(p->X, x3, f.n);
    return true;
}

// P = P + Q, Q affine and not the point at infinity.
template <class F>
bool jacobianAddAffine(const F &f, const uint32_t *a, Jacobian *p, const TavuEcpPoint *q, JacobianWork *w) {
    if (TavuNumIsZero(p->Z, f.n)) {
        TavuNumAssign(p->X, q->x, f.n);
        TavuNumAssign(p->Y, q->y, f.n);
        TavuNumAssignZero(p->Z, TAVU_NUM_WORDS);
        f.setOne(p->Z);
        return true;
    }
    uint32_t *zz = w->t[0], *H = w->t[1], *R = w->t[2], *hh = w->t[3], *hhh = w->t[4], *v = w->t[5];
    // H = x2 Z^2 - X; R = y2 Z^3 - Y
    if (!f.mul(zz, p->Z, p->Z) || !f.mul(H, q->x, zz) || !f.mul(R, p->Z, zz) || !f.mul(R, q->y, R)) return false;
    f.sub(H, H, p->X);
    f.sub(R, R, p->Y);
    if (TavuNumIsZero(H, f.n)) {
        if (TavuNumIsZero(R, f.n)) return jacobianDouble(f, a, p, w);
        TavuNumAssignZero(p->Z, TAVU_NUM_WORDS); // Q = -P
        return true;
    }
    // X3 = R^2 - H^3 - 2 X H^2; Y3 = R (X H^2 - X3) - Y H^3; Z3 = Z H
    if (!f.mul(hh, H, H) || !f.mul(hhh, H, hh) || !f.mul(v, p->X, hh) || !f.mul(zz, R, R)) return false;
    f.sub(zz, zz, hhh);
    f.sub(zz, zz, v);
    f.sub(zz, zz, v);
    f.sub(v, v, zz);
    if (!f.mul(R, R, v) || !f.mul(hhh, p->Y, hhh) || !f.mul(p->Z, p->Z, H)) return false;
    f.sub(p->Y, R, hhh);
    TavuNumAssign(p->X, zz, f.n);
    return true;
}

} // namespace

// ---- Containers --------------------------------------------------------------------

void TavuEcpPoint_init(TavuEcpPoint *pt) {
    if (pt == nullptr) return;
    std::memset(pt, 0, sizeof(*pt));
}

void TavuEcpPoint_initZero(TavuEcpPoint *pt) { TavuEcpPoint_init(pt); }

int TavuEcpPoint_copy(TavuEcpPoint *dst, const TavuEcpPoint *src) {
    if (dst == nullptr || src == nullptr) return 0;
    if (dst == src) return 1;
    setPoint(dst, src->x, src->y);
    return TavuEcDupEncoded(&dst->encoded, &dst->encodedLen, src->encoded, src->encodedLen);
}

void TavuEcpPoint_free(TavuEcpPoint *pt) {
    if (pt == nullptr) return;
    TavuEcFreeEncoded(&pt->encoded, &pt->encodedLen);
}

uint32_t TavuEcpPoint_decode(TavuEcpPoint *pt, const uint8_t *blob, uint32_t len) {
    if (pt == nullptr) return 0;
    const uint32_t tx = getElement(pt->x, blob, len);
    if (tx == 0) return 0;
    const uint32_t ty = getElement(pt->y, blob + tx, len - tx);
    return ty == 0 ? 0 : tx + ty;
}

TavuByteBuf TavuEcpPoint_encode(TavuEcpPoint *pt, uint32_t *status) {
    if (pt == nullptr) {
        *status = 1;
        return TavuByteBuf{nullptr, 0};
    }
    const uint32_t *nums[2] = {pt->x, pt->y};
    return encodeElements(&pt->encoded, &pt->encodedLen, nums, 2, status);
}

int TavuEcpPoint_set(TavuEcpPoint *pt, TavuByteBuf x, TavuByteBuf y) {
    if (pt == nullptr) return 0;
    return readNumber(pt->x, x.data, x.length) && readNumber(pt->y, y.data, y.length) ? 1 : 0;
}

void TavuEcPara_init(TavuEcPara *para) {
    if (para == nullptr) return;
    std::memset(para, 0, sizeof(*para));
}

void TavuEcPara_free(TavuEcPara *para) {
    if (para == nullptr) return;
    TavuNumTriple_free(&para->curve);
    para->curve.encodedLen = 0;
    TavuEcpPoint_free(&para->base);
    TavuEcFreeEncoded(&para->encoded, &para->encodedLen);
}

uint32_t TavuEcPara_decode(TavuEcPara *para, const uint8_t *blob, uint32_t len) {
    if (para == nullptr || blob == nullptr) return 0;
    uint32_t *nums[kParaElements] = {para->curve.first, para->curve.second, para->curve.third, para->base.x,
                                     para->base.y,      para->order,        para->cofactor};
    uint32_t used = 0;
    for (uint32_t *num : nums) {
        const uint32_t took = getElement(num, blob + used, len - used);
        if (took == 0) return 0;
        used += took;
    }
    return used;
}

TavuByteBuf TavuEcPara_encode(TavuEcPara *para, uint32_t *status) {
    if (para == nullptr) {
        *status = 1;
        return TavuByteBuf{nullptr, 0};
    }
    const uint32_t *nums[kParaElements] = {para->curve.first, para->curve.second, para->curve.third, para->base.x,
                                           para->base.y,      para->order,        para->cofactor};
    return encodeElements(&para->encoded, &para->encodedLen, nums, kParaElements, status);
}

int TavuEcPara_set(TavuEcPara *para, uint32_t fieldType, const uint32_t *exps, TavuByteBuf p, TavuByteBuf a,
                   TavuByteBuf b, TavuByteBuf gx, TavuByteBuf gy, TavuByteBuf n, TavuByteBuf h) {
    if (para == nullptr) return 0;
    if (!readNumber(para->curve.first, p.data, p.length) || !readNumber(para->curve.second, a.data, a.length) ||
        !readNumber(para->curve.third, b.data, b.length) || !readNumber(para->base.x, gx.data, gx.length) ||
        !readNumber(para->base.y, gy.data, gy.length) || !readNumber(para->order, n.data, n.length) ||
        !readNumber(para->cofactor, h.data, h.length))
        return 0;
    if (fieldType != TAVU_EC_FIELD_TRINOMIAL && fieldType != TAVU_EC_FIELD_PENTANOMIAL) return 1;
    if (exps == nullptr) return 0;
    const uint32_t count = fieldType == TAVU_EC_FIELD_TRINOMIAL ? 2 : 4;
    const uint32_t idx[4] = {0, fieldType == TAVU_EC_FIELD_TRINOMIAL ? 1u : 2u, 3, 4};
    uint32_t *f = para->curve.first;
    TavuNumAssign2Exp(f, 0, TAVU_NUM_WORDS);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = exps[idx[i]];
        if (e >= TAVU_NUM_WORDS * 32) return 0;
        f[e / 32] |= 1u << (e % 32);
    }
    return 1;
}

// ---- Arithmetic ------------------------------------------------------------------------

int TavuEcpPointCmp(const TavuEcpPoint *inf, const TavuEcPara *para, const TavuEcpPoint *p, const TavuEcpPoint *q) {
    if (inf == nullptr || para == nullptr || p == nullptr || q == nullptr) return 0;
    const uint32_t n = fieldDigits(para);
    return TavuNumCmp(p->x, q->x, n) == 0 && TavuNumCmp(p->y, q->y, n) == 0 ? 1 : 0;
}

int TavuEcpPointOnCurve(const TavuEcpPoint *inf, const TavuEcPara *para, const TavuEcpPoint *p) {
    if (inf == nullptr || para == nullptr || p == nullptr) return 0;
    const uint32_t *prime = para->curve.first;
    const uint32_t n = fieldDigits(para);
    if (n == 0) return 0;
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    if (ctx == nullptr) return 0;
    const Fp f(prime, n, ctx);
    Scratch<6> s;
    uint32_t *x = s.t[0], *y = s.t[1], *a = s.t[2], *b = s.t[3], *t = s.t[4], *u = s.t[5];
    // Every input is reduced first, so that a coordinate of more words than
    // p is read whole.
    bool ok = TavuNumMod(x, p->x, TAVU_NUM_WORDS, prime, n) && TavuNumMod(y, p->y, TAVU_NUM_WORDS, prime, n) &&
              TavuNumMod(a, para->curve.second, TAVU_NUM_WORDS, prime, n) &&
              TavuNumMod(b, para->curve.third, TAVU_NUM_WORDS, prime, n) && f.mul(t, x, x);
    if (ok) {
        f.add(t, t, a);
        ok = f.mul(t, t, x);
    }
    if (ok) {
        f.add(t, t, b);
        ok = f.mul(u, y, y);
    }
    Tavu_XTAVU_XBN_CTX_free(ctx);
    return ok && TavuNumCmp(t, u, n) == 0 ? 1 : 0;
}

int TavuEcpPointDouble(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                       Tavu_XTAVU_XBN_CTX *ctx) {
    if (inf == nullptr || para == nullptr || r == nullptr || p == nullptr || ctx == nullptr) return -1;
    const Fp f(para->curve.first, fieldDigits(para), ctx);
    if (f.n == 0) return -1;
    return doublePoint(inf, f, para, r, p);
}

int TavuEcpPointAdd(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                    const TavuEcpPoint *q, Tavu_XTAVU_XBN_CTX *ctx) {
    if (inf == nullptr || para == nullptr || r == nullptr || p == nullptr || q == nullptr || ctx == nullptr)
        return -1;
    const Fp f(para->curve.first, fieldDigits(para), ctx);
    if (f.n == 0) return -1;
    return addPoints(inf, f, para, r, p, q);
}

int TavuEcpPointAddCtx(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                       const TavuEcpPoint *q) {
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    if (ctx == nullptr) return -1;
    const int ret = TavuEcpPointAdd(inf, para, r, p, q, ctx);
    Tavu_XTAVU_XBN_CTX_free(ctx);
    return ret;
}

namespace {

// acc = kP over every bit of k, left to right (an order may be longer than
// p). a and P are in the field's own representation.
template <class F> bool ladder(const F &f, const uint32_t *a, const TavuEcpPoint *p, const uint32_t *k, Jacobian *acc) {
    JacobianWork w;
    for (uint32_t i = TavuNumBits(k, TAVU_NUM_WORDS); i-- > 0;) {
        if (!jacobianDouble(f, a, acc, &w)) return false;
        if (((k[i / 32] >> (i % 32)) & 1) && !jacobianAddAffine(f, a, acc, p, &w)) return false;
    }
    return true;
}

// kP in Montgomery form: false when the field does not allow it.
bool montgomeryMul(const TavuEcPara *para, const TavuEcpPoint *p, const uint32_t *k, Jacobian *acc, bool *ok) {
    const uint32_t n = fieldDigits(para);
    MontField f(para->curve.first, n);
    if (!f.init()) return false;
    Scratch<1> s;
    uint32_t *a = s.t[0];
    TavuEcpPoint q;
    TavuEcpPoint_init(&q);
    *ok = TavuNumMod(a, para->curve.second, TAVU_NUM_WORDS, f.p, n) && TavuNumMod(q.x, p->x, TAVU_NUM_WORDS, f.p, n) &&
          TavuNumMod(q.y, p->y, TAVU_NUM_WORDS, f.p, n);
    if (*ok) {
        f.to(a, a);
        f.to(q.x, q.x);
        f.to(q.y, q.y);
        *ok = ladder(f, a, &q, k, acc);
        f.from(acc->X, acc->X);
        f.from(acc->Y, acc->Y);
        f.from(acc->Z, acc->Z);
    }
    SEC_cleanse(&q, sizeof(q));
    return true;
}

} // namespace

int TavuEcpNumMul(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                  const uint32_t *k) {
    if (inf == nullptr || para == nullptr || r == nullptr || p == nullptr || k == nullptr) return -1;
    const uint32_t n = fieldDigits(para);
    if (n == 0) return -1;
    // The constant-time engine takes every field of 2 to 9 limbs; what it
    // leaves (an exceptional sum, another field) is done below.
    if (!isInfinity(inf, para, p) && TavuEcpFastMul(para, p, k, r) == 1) return 0;
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    if (ctx == nullptr) return -1;
    const Fp f(para->curve.first, n, ctx);
    Jacobian acc;
    bool ok = true;
    if (!isInfinity(inf, para, p) && !montgomeryMul(para, p, k, &acc, &ok))
        ok = ladder(f, para->curve.second, p, k, &acc);
    int ret = ok ? 0 : -1;
    Scratch<3> s;
    uint32_t *zi = s.t[0], *x = s.t[1], *y = s.t[2];
    if (ret == 0 && TavuNumIsZero(acc.Z, n)) {
        setPoint(r, inf->x, inf->y);
    } else if (ret == 0) {
        // x = X / Z^2, y = Y / Z^3
        if (f.inv(zi, acc.Z) && f.mul(y, zi, zi) && f.mul(x, acc.X, y) && f.mul(y, y, zi) && f.mul(y, acc.Y, y))
            setPoint(r, x, y);
        else
            ret = -1;
    }
    Tavu_XTAVU_XBN_CTX_free(ctx);
    return ret;
}

int TavuEcpPointDecompress(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                           uint32_t parity) {
    if (inf == nullptr || para == nullptr || r == nullptr || p == nullptr) return 0;
    const uint32_t *prime = para->curve.first;
    const uint32_t n = fieldDigits(para);
    if (n == 0 || TavuNumDigits(p->x, TAVU_NUM_WORDS) > n || TavuNumCmp(p->x, prime, n) >= 0) return 0;
    Scratch<5> s;
    uint32_t *x = s.t[0], *t = s.t[1], *u = s.t[2], *root = s.t[3], *a = s.t[4];
    TavuNumAssign(x, p->x, TAVU_NUM_WORDS);
    const ModSum f{prime, n};
    // t = x^3 + ax + b = (x^2 + a) x + b
    if (!TavuNumMod(a, para->curve.second, TAVU_NUM_WORDS, prime, n) || !TavuNumModMult(t, x, x, prime, n)) return 0;
    f.add(t, t, a);
    if (!TavuNumModMult(t, t, x, prime, n) || !TavuNumMod(u, para->curve.third, TAVU_NUM_WORDS, prime, n)) return 0;
    f.add(t, t, u);
    if (!TavuNumModSqrt(root, t, prime, n)) return 0;
    if ((root[0] & 1) != (parity & 1)) {
        // The other root; zero has no odd partner.
        if (TavuNumIsZero(root, n)) return 0;
        TavuNumSub(root, prime, root, n);
    }
    setPoint(r, x, root);
    return 1;
}
