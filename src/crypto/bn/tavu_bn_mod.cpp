// Reductions and modular addition, multiplication and squaring.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"

// Reduces numbers modulo m, alone or after a sum, product or square. Addition and multiplication
// form the full result in a scratch number from ctx, then pass it to Tavu_XTAVU_XBN_nnmod, which
// divides and lifts a negative remainder into 0 to abs(m) - 1. Squaring divides directly, while
// the quick doubling uses no division or scratch space. Keeping the raw result apart lets r be one
// of the factors or summands.
int Tavu_XTAVU_XBN_nnmod(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *m,
                         Tavu_XTAVU_XBN_CTX *ctx) {
    // m may be r: its sign is needed after the division writes r.
    int mNeg = m->neg;
    if (r == m) {
        TavuBnFrame frame(ctx);
        Tavu_XTAVU_XBIGNUM *mc = frame.get();
        if (mc == nullptr || Tavu_XTAVU_XBN_copy(mc, m) == nullptr) return 0;
        return Tavu_XTAVU_XBN_nnmod(r, a, mc, ctx);
    }
    if (!Tavu_XTAVU_XBN_div(nullptr, r, a, m, ctx)) return 0;
    // The remainder takes the sign of a: -7 mod 5 leaves -2, and adding 5 gives 3. For m = -5,
    // subtracting m gives the same 3.
    if (!r->neg) return 1;
    // r + abs(m)
    return mNeg ? Tavu_XTAVU_XBN_sub(r, r, m) : Tavu_XTAVU_XBN_add(r, r, m);
}

int Tavu_XTAVU_XBN_mod_add(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                           const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr || !Tavu_XTAVU_XBN_add(t, a, b)) return 0;
    return Tavu_XTAVU_XBN_nnmod(r, t, m, ctx);
}

int Tavu_XTAVU_XBN_mod_mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                           const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr) return 0;
    if (!(a == b ? Tavu_XTAVU_XBN_sqr(t, a, ctx) : Tavu_XTAVU_XBN_mul(t, a, b, ctx))) return 0;
    return Tavu_XTAVU_XBN_nnmod(r, t, m, ctx);
}

int Tavu_XTAVU_XBN_mod_sqr(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *m,
                           Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr || !Tavu_XTAVU_XBN_sqr(t, a, ctx)) return 0;
    // A square is never negative, so the remainder is not either.
    return Tavu_XTAVU_XBN_div(nullptr, r, t, m, ctx);
}

// Needs 0 <= a < m, so that 2a < 2m and one subtraction is enough: a = 6, m = 7 gives 12 - 7 = 5.
// r must not be m, because the shift writes r before m is read.
int Tavu_XTAVU_XBN_mod_lshift1_quick(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                     const Tavu_XTAVU_XBIGNUM *m) {
    if (!Tavu_XTAVU_XBN_lshift1(r, a)) return 0;
    if (Tavu_XTAVU_XBN_cmp(r, m) >= 0) return Tavu_XTAVU_XBN_sub(r, r, m);
    return 1;
}
