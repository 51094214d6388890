// Division by a fixed divisor through its reciprocal floor(2^shift / N):
// two products and at most three corrections instead of a long division.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "tavu_sftposal.h"

// Divides by one fixed divisor many times, replacing each long division by a multiplication with a
// cached reciprocal. Init comes first, then set stores the divisor and zeroes shift, so that the
// next division of a value not below the divisor computes the reciprocal. Division rewrites Nr and
// shift whenever the needed shift changes, so a context is modified by use and must not be shared
// between concurrent callers.
void Tavu_XTAVU_XBN_RECP_CTX_init(Tavu_XTAVU_XBN_RECP_CTX *recp) {
    Tavu_XTAVU_XBN_init(&recp->N);
    Tavu_XTAVU_XBN_init(&recp->Nr);
    recp->num_bits = 0;
    recp->shift = 0;
    recp->flags = 0;
}

// The struct itself is released only when flags marks it as heap-allocated; init clears flags, so
// a caller's own struct survives.
void Tavu_XTAVU_XBN_RECP_CTX_free(Tavu_XTAVU_XBN_RECP_CTX *recp) {
    if (recp == nullptr) return;
    Tavu_XTAVU_XBN_clear_free(&recp->N);
    Tavu_XTAVU_XBN_clear_free(&recp->Nr);
    if (recp->flags & TAVU_XBN_FLG_MALLOCED) tavu_sftp_free(recp);
}

int Tavu_XTAVU_XBN_RECP_CTX_set(Tavu_XTAVU_XBN_RECP_CTX *recp, const Tavu_XTAVU_XBIGNUM *d,
                                Tavu_XTAVU_XBN_CTX *) {
    if (Tavu_XTAVU_XBN_copy(&recp->N, d) == nullptr) return 0;
    Tavu_XTAVU_XBN_zero(&recp->Nr);
    recp->num_bits = Tavu_XTAVU_XBN_num_bits(d);
    recp->shift = 0;
    return 1;
}

// Returns len, which the caller stores as its shift, or -1 on failure. For m = 7 and len = 6, r =
// 64 / 7 = 9.
int Tavu_XTAVU_XBN_reciprocal(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *m, int len,
                              Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr) return -1;
    Tavu_XTAVU_XBN_zero(t);
    if (!Tavu_XTAVU_XBN_set_bit(t, len)) return -1;
    if (!Tavu_XTAVU_XBN_div(r, nullptr, t, m, ctx)) return -1;
    return len;
}

int Tavu_XTAVU_XBN_div_recp(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rem, const Tavu_XTAVU_XBIGNUM *m,
                            Tavu_XTAVU_XBN_RECP_CTX *recp, Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *a = frame.get();
    Tavu_XTAVU_XBIGNUM *b = frame.get();
    // Worked out in temporaries: either result may be m.
    Tavu_XTAVU_XBIGNUM *d = frame.get();
    Tavu_XTAVU_XBIGNUM *r = frame.get();
    if (a == nullptr || b == nullptr || d == nullptr || r == nullptr) return 0;
    // The remainder is copied before dv is zeroed, since dv may be m.
    if (Tavu_XTAVU_XBN_ucmp(m, &recp->N) < 0) {
        if (rem != nullptr && Tavu_XTAVU_XBN_copy(rem, m) == nullptr) return 0;
        if (dv != nullptr) Tavu_XTAVU_XBN_zero(dv);
        return 1;
    }
    int mNeg = m->neg;
    int i = Tavu_XTAVU_XBN_num_bits(m);
    int j = recp->num_bits * 2;
    // Dividends of up to twice the divisor's length share one shift, and so one reciprocal.
    if (j > i) i = j;
    if (i != recp->shift) recp->shift = Tavu_XTAVU_XBN_reciprocal(&recp->Nr, &recp->N, i, ctx);
    if (recp->shift == -1) return 0;
    // d = ((m >> num_bits) * Nr) >> (i - num_bits) is at most three short.
    if (!Tavu_XTAVU_XBN_rshift(a, m, recp->num_bits)) return 0;
    if (!Tavu_XTAVU_XBN_mul(b, a, &recp->Nr, ctx)) return 0;
    if (!Tavu_XTAVU_XBN_rshift(d, b, i - recp->num_bits)) return 0;
    d->neg = 0;
    if (!Tavu_XTAVU_XBN_mul(b, &recp->N, d, ctx)) return 0;
    if (!Tavu_XTAVU_XBN_usub(r, m, b)) return 0;
    r->neg = 0;
    int corrections = 0;
    while (Tavu_XTAVU_XBN_ucmp(r, &recp->N) >= 0) {
        // Three passes are allowed, a fourth fails. With N = 7 and m = 63, Nr = 9 gives d = 7 and
        // r = 14, so two passes reach d = 9 and r = 0.
        if (corrections++ > 2) return 0;
        if (!Tavu_XTAVU_XBN_usub(r, r, &recp->N)) return 0;
        if (!Tavu_XTAVU_XBN_add_word(d, 1)) return 0;
    }
    // The remainder takes the dividend's sign, and zero is never negative.
    r->neg = r->top != 0 ? mNeg : 0;
    d->neg = d->top != 0 ? (mNeg ^ recp->N.neg) : 0;
    if (rem != nullptr && Tavu_XTAVU_XBN_copy(rem, r) == nullptr) return 0;
    if (dv != nullptr && Tavu_XTAVU_XBN_copy(dv, d) == nullptr) return 0;
    return 1;
}

// A null y just reduces x. The result keeps the product's sign, so it can be negative.
int Tavu_XTAVU_XBN_mod_mul_reciprocal(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x,
                                      const Tavu_XTAVU_XBIGNUM *y, Tavu_XTAVU_XBN_RECP_CTX *recp,
                                      Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    const Tavu_XTAVU_XBIGNUM *ca = x;
    if (y != nullptr) {
        Tavu_XTAVU_XBIGNUM *a = frame.get();
        if (a == nullptr) return 0;
        if (!(x == y ? Tavu_XTAVU_XBN_sqr(a, x, ctx) : Tavu_XTAVU_XBN_mul(a, x, y, ctx))) return 0;
        ca = a;
    }
    return Tavu_XTAVU_XBN_div_recp(nullptr, r, ca, recp, ctx);
}
