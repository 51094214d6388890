/*
 * Does the group arithmetic for curves over GF(2^m), where addition is XOR and therefore its own
 * inverse. Scalar multiplication tries the constant-time ladder first and otherwise runs
 * double-and-add on a projective accumulator in the caller's work record, which costs a single
 * field inversion at the end. The work record must be initialised beforehand, because its zero
 * point stands for infinity both in comparisons and as a result. In their general case the point
 * operations build the result in temporaries and write the output last, which is what lets input
 * and output be the same record.
 */
#include "crypto/ec/tavu_ec2pb.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/ec/tavu_ec2pb_ladder.h"
#include "crypto/ec/tavu_ec_local.h"
#include "tavu_sftposal.h"

namespace {

void clearElem(uint32_t *a) { std::memset(a, 0, sizeof(TavuGf2Elem)); }
// memmove, because source and destination may be the same element, for instance when
// TavuEc2PbPointAdd gets one record for both q and r.
void copyElem(uint32_t *r, const uint32_t *a) { std::memmove(r, a, sizeof(TavuGf2Elem)); }
bool isZeroElem(const uint32_t *a) {
    for (uint32_t i = 0; i < TAVU_GF2_WORDS; i++)
        if (a[i] != 0) return false;
    return true;
}

// The temporaries of one point operation, wiped when it ends: the points
// may be multiples of a secret scalar. Field elements use only the words of
// the field width (the others stay zero), so only those are wiped.
template <int N> struct Scratch {
    TavuGf2Elem t[N];
    uint32_t words;
    explicit Scratch(const TavuEc2PbPair *c) : words(TavuGf2Words(c->field.w)) {
        // The cap keeps the destructor's wipe inside each element, whatever width the field
        // descriptor holds.
        if (words > TAVU_GF2_WORDS) words = TAVU_GF2_WORDS;
        // isZeroElem and copyElem look at whole elements, so the words above the field width have
        // to start out as zero.
        std::memset(t, 0, sizeof(t));
    }
    ~Scratch() {
        for (TavuGf2Elem &e : t) SEC_cleanse(e, words * 4);
    }
};

} // namespace

void TavuEc2PbPoint_init(TavuEc2PbPoint *p) {
    if (p == nullptr) return;
    std::memset(p, 0, sizeof(*p));
}

int TavuEc2PbPoint_copy(TavuEc2PbPoint *dst, const TavuEc2PbPoint *src) {
    if (dst == nullptr || src == nullptr) return 0;
    // Needed before the duplication below, which frees the destination's encoded form first and
    // would so destroy its own source.
    if (dst == src) return 1;
    copyElem(dst->x, src->x);
    copyElem(dst->y, src->y);
    // The coordinates are already copied here, so a result of 0 means that only the encoded form
    // is absent.
    return TavuEcDupEncoded(&dst->encoded, &dst->encodedLen, src->encoded, src->encodedLen);
}

void TavuEc2PbPoint_free(TavuEc2PbPoint *p) {
    if (p == nullptr) return;
    TavuEcFreeEncoded(&p->encoded, &p->encodedLen);
}

void TavuEc2PbPair_init(TavuEc2PbPair *c) {
    if (c == nullptr) return;
    clearElem(c->a);
    clearElem(c->b);
    c->encoded = nullptr;
    c->encodedLen = 0;
}

void TavuEc2PbPair_free(TavuEc2PbPair *c) {
    if (c == nullptr) return;
    TavuEcFreeEncoded(&c->encoded, &c->encodedLen);
}

void TavuEc2PbWork_init(TavuEc2PbWork *w) {
    if (w == nullptr) return;
    std::memset(w, 0, sizeof(*w));
}

void TavuEc2PbWork_free(TavuEc2PbWork *w) {
    if (w == nullptr) return;
    TavuEcFreeEncoded(&w->zero.encoded, &w->zero.encodedLen);
    SEC_cleanse(&w->acc, sizeof(w->acc));
}

int TavuEc2PbPointNonZero(const TavuGf2Field *d, const TavuEc2PbPoint *ref, const TavuEc2PbPoint *p) {
    return TavuGf2Cmp(d, ref->x, p->x) != 0 || TavuGf2Cmp(d, ref->y, p->y) != 0 ? 1 : 0;
}

int TavuEc2PbPointOnCurve(const TavuEc2PbPoint *ref, const TavuEc2PbPair *c, const TavuEc2PbPoint *p) {
    if (!TavuEc2PbPointNonZero(&c->field, ref, p)) return 1;
    const TavuGf2Field *d = &c->field;
    Scratch<2> s(c);
    uint32_t *t = s.t[0], *u = s.t[1];
    // ((x + a) x + y) x + b + y^2
    TavuGf2Add(d, p->x, c->a, t);
    TavuGf2MulMod(d, t, p->x, t);
    TavuGf2Add(d, t, p->y, t);
    TavuGf2MulMod(d, t, p->x, t);
    TavuGf2Add(d, t, c->b, t);
    TavuGf2MulMod(d, p->y, p->y, u);
    TavuGf2Add(d, t, u, t);
    return isZeroElem(t) ? 1 : 0;
}

void TavuEc2PbPointDouble(const TavuEc2PbPair *c, const TavuEc2PbProj *p, TavuEc2PbProj *r) {
    // Doubling infinity gives infinity. In place that needs no write, but a caller with a separate
    // r has to set it itself.
    if (isZeroElem(p->Z)) return;
    const TavuGf2Field *d = &c->field;
    Scratch<6> s(c);
    uint32_t *x2 = s.t[0], *z2 = s.t[1], *bz4 = s.t[2], *z3 = s.t[3], *x3 = s.t[4], *t = s.t[5];
    TavuGf2MulMod(d, p->X, p->X, x2);
    TavuGf2MulMod(d, p->Z, p->Z, z2);
    // A point with X = 0 is its own negative; Z3 then becomes zero, which is infinity as it should
    // be.
    TavuGf2MulMod(d, x2, z2, z3);   // Z3 = X1^2 Z1^2
    TavuGf2MulMod(d, z2, z2, bz4);
    TavuGf2MulMod(d, c->b, bz4, bz4); // b Z1^4
    TavuGf2MulMod(d, x2, x2, x3);
    TavuGf2Add(d, x3, bz4, x3);     // X3 = X1^4 + b Z1^4
    TavuGf2MulMod(d, c->a, z3, t);
    // x2 is reused from here on, which is possible only because Z3 and X3 have already taken X1^2
    // from it.
    TavuGf2MulMod(d, p->Y, p->Y, x2); // Y1^2
    TavuGf2Add(d, t, x2, t);
    TavuGf2Add(d, t, bz4, t);
    TavuGf2MulMod(d, x3, t, t);     // X3 (a Z3 + Y1^2 + b Z1^4)
    TavuGf2MulMod(d, bz4, z3, x2);
    TavuGf2Add(d, x2, t, t);        // Y3
    copyElem(r->Y, t);
    copyElem(r->X, x3);
    copyElem(r->Z, z3);
}

void TavuEc2PbPointAddMixed(const TavuEc2PbPair *c, const TavuEc2PbWork *w, const TavuEc2PbProj *p,
                            const TavuEc2PbPoint *q, TavuEc2PbProj *r) {
    const TavuGf2Field *d = &c->field;
    if (isZeroElem(p->Z)) {
        copyElem(r->X, q->x);
        copyElem(r->Y, q->y);
        clearElem(r->Z);
        r->Z[0] = 1;
        return;
    }
    if (!TavuEc2PbPointNonZero(d, &w->zero, q)) {
        if (r != p) std::memcpy(r, p, sizeof(*r));
        return;
    }
    Scratch<10> s(c);
    uint32_t *z2 = s.t[0], *A = s.t[1], *B = s.t[2], *C = s.t[3], *D = s.t[4], *z3 = s.t[5], *E = s.t[6],
             *x3 = s.t[7], *F = s.t[8], *G = s.t[9];
    TavuGf2MulMod(d, p->Z, p->Z, z2);
    // Scaling the affine coordinates up by Z1 and Z1^2 lets them be compared with and added to P
    // without an inversion.
    TavuGf2MulMod(d, q->y, z2, A);
    TavuGf2Add(d, A, p->Y, A); // A = y2 Z1^2 + Y1
    TavuGf2MulMod(d, q->x, p->Z, B);
    TavuGf2Add(d, B, p->X, B); // B = x2 Z1 + X1
    // B is zero when the x coordinates agree, A when the y coordinates do. B zero with A nonzero
    // means Q = -P and needs no branch: C, and with it Z3, becomes zero, which is infinity.
    if (isZeroElem(B) && isZeroElem(A)) {
        // P and Q are the same point, where the formula below would give
        // infinity.
        TavuEc2PbPointDouble(c, p, r);
        return;
    }
    TavuGf2MulMod(d, p->Z, B, C);
    TavuGf2MulMod(d, c->a, z2, D);
    TavuGf2Add(d, D, C, D);
    // B holds B^2 from here on, so C had to be formed first.
    TavuGf2MulMod(d, B, B, B);
    TavuGf2MulMod(d, B, D, D); // D = B^2 (C + a Z1^2)
    TavuGf2MulMod(d, C, C, z3);
    TavuGf2MulMod(d, A, C, E);
    TavuGf2MulMod(d, A, A, x3);
    TavuGf2Add(d, x3, D, x3);
    TavuGf2Add(d, x3, E, x3); // X3 = A^2 + D + E
    TavuGf2MulMod(d, q->x, z3, F);
    TavuGf2Add(d, F, x3, F);
    TavuGf2MulMod(d, q->y, z3, G);
    TavuGf2Add(d, G, x3, G);
    TavuGf2MulMod(d, E, F, F);
    TavuGf2MulMod(d, z3, G, G);
    TavuGf2Add(d, F, G, G); // Y3 = E F + Z3 G
    copyElem(r->Y, G);
    copyElem(r->X, x3);
    copyElem(r->Z, z3);
}

void TavuEc2PbPointAdd(const TavuEc2PbPoint *ref, const TavuEc2PbPair *c, const TavuEc2PbPoint *p,
                       const TavuEc2PbPoint *q, TavuEc2PbPoint *r) {
    const TavuGf2Field *d = &c->field;
    if (!TavuEc2PbPointNonZero(d, ref, p)) {
        copyElem(r->x, q->x);
        copyElem(r->y, q->y);
        return;
    }
    if (!TavuEc2PbPointNonZero(d, ref, q)) {
        copyElem(r->x, p->x);
        copyElem(r->y, p->y);
        return;
    }
    Scratch<4> s(c);
    uint32_t *lambda = s.t[0], *t = s.t[1], *x3 = s.t[2], *y3 = s.t[3];
    // Different x: the slope of the chord is (y1 + y2) / (x1 + x2), and the divisor cannot be
    // zero.
    if (TavuGf2Cmp(d, p->x, q->x) != 0) {
        TavuGf2Add(d, p->x, q->x, t);
        TavuGf2Inv(d, t, t);
        TavuGf2Add(d, p->y, q->y, lambda);
        TavuGf2MulMod(d, lambda, t, lambda);
    } else if (TavuGf2Cmp(d, p->y, q->y) != 0 || TavuGf2Degree(d, p->x) < 0) {
        copyElem(r->x, ref->x);
        copyElem(r->y, ref->y);
        return;
    } else {
        // P = Q, so the tangent slope is used. The branch above has already taken x = 0, which has
        // no inverse.
        TavuGf2Inv(d, p->x, t);
        TavuGf2MulMod(d, p->y, t, lambda);
        TavuGf2Add(d, lambda, p->x, lambda); // x1 + y1 / x1
    }
    // x3 = lambda^2 + lambda + a + x1 + x2 and y3 = lambda (x2 + x3) + x3 + y2. Both hold for the
    // tangent as well, where x1 and x2 cancel.
    TavuGf2MulMod(d, lambda, lambda, x3);
    TavuGf2Add(d, x3, lambda, x3);
    TavuGf2Add(d, x3, c->a, x3);
    TavuGf2Add(d, x3, p->x, x3);
    TavuGf2Add(d, x3, q->x, x3);
    TavuGf2Add(d, x3, q->x, y3);
    TavuGf2MulMod(d, lambda, y3, y3);
    TavuGf2Add(d, y3, x3, y3);
    TavuGf2Add(d, y3, q->y, y3);
    copyElem(r->x, x3);
    copyElem(r->y, y3);
}

void TavuEc2PbNumMul(TavuEc2PbWork *w, const TavuEc2PbPair *c, const TavuEc2PbPoint *p, const uint32_t *k,
                     TavuEc2PbPoint *r) {
    // The constant-time ladder takes the usual fields; what it leaves is done
    // by double-and-add below.
    if (TavuEc2PbLadderMul(c, p, k, r) == 1) {
        // The ladder does not use the accumulator; it is wiped so that both paths leave the work
        // record in the same state.
        SEC_cleanse(&w->acc, sizeof(w->acc));
        return;
    }
    const TavuGf2Field *d = &c->field;
    TavuEc2PbPoint base;
    std::memcpy(base.x, p->x, sizeof(base.x));
    std::memcpy(base.y, p->y, sizeof(base.y));
    std::memset(&w->acc, 0, sizeof(w->acc));
    // Runs from the highest set bit down, starting at infinity. For k = 5 (binary 101) the
    // accumulator becomes P, then 2P, then 4P + P = 5P. With k = 0 the loop does not run and the
    // zero point is returned.
    for (int i = TavuGf2Degree(d, k); i >= 0; i--) {
        TavuEc2PbPointDouble(c, &w->acc, &w->acc);
        if (TavuGf2TestBit(d->w, k, static_cast<uint32_t>(i))) TavuEc2PbPointAddMixed(c, w, &w->acc, &base, &w->acc);
    }
    if (isZeroElem(w->acc.Z)) {
        copyElem(r->x, w->zero.x);
        copyElem(r->y, w->zero.y);
    } else {
        Scratch<2> s(c);
        uint32_t *zi = s.t[0], *t = s.t[1];
        TavuGf2Inv(d, w->acc.Z, zi);
        TavuGf2MulMod(d, w->acc.X, zi, t);
        // Squared only after X / Z has been taken, since y needs Y / Z^2.
        TavuGf2MulMod(d, zi, zi, zi);
        TavuGf2MulMod(d, w->acc.Y, zi, r->y);
        copyElem(r->x, t);
    }
    SEC_cleanse(&w->acc, sizeof(w->acc));
    SEC_cleanse(base.x, sizeof(base.x));
    SEC_cleanse(base.y, sizeof(base.y));
}
