// Square roots modulo a prime: one exponentiation for p = 3 mod 4, Atkin's
// form for p = 5 mod 8, Tonelli-Shanks otherwise; every root is checked.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"

namespace {

// Non-residues are looked for among 2, 3, ..., 81.
constexpr uint32_t kLastCandidate = 81;

// ret = a square root of A (0 <= A < p) modulo the odd prime p; 0 when there
// is none or p is not prime.
int rootOf(Tavu_XTAVU_XBIGNUM *ret, const Tavu_XTAVU_XBIGNUM *A, const Tavu_XTAVU_XBIGNUM *p,
           Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *b = frame.get();
    Tavu_XTAVU_XBIGNUM *q = frame.get();
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    Tavu_XTAVU_XBIGNUM *x = frame.get();
    Tavu_XTAVU_XBIGNUM *y = frame.get();
    if (y == nullptr) return 0;

    // p - 1 = 2^e * odd
    int e = 1;
    while (!Tavu_XTAVU_XBN_is_bit_set(p, e)) e++;

    if (e == 1) {
        // x = A^((p + 1) / 4)
        if (Tavu_XTAVU_XBN_rshift(q, p, 2) == 0) return 0;
        q->neg = 0;
        return Tavu_XTAVU_XBN_add_word(q, 1) && Tavu_XTAVU_XBN_mod_exp(ret, A, q, p, ctx) == 1;
    }
    if (e == 2) {
        // t = 2A, b = t^((p - 5) / 8), i = t b^2 (a square root of -1),
        // x = A b (i - 1).
        if (!Tavu_XTAVU_XBN_mod_lshift1_quick(t, A, p)) return 0;
        if (!Tavu_XTAVU_XBN_rshift(q, p, 3)) return 0;
        q->neg = 0;
        if (Tavu_XTAVU_XBN_mod_exp(b, t, q, p, ctx) != 1) return 0;
        if (!Tavu_XTAVU_XBN_mod_sqr(y, b, p, ctx)) return 0;
        if (!Tavu_XTAVU_XBN_mod_mul(t, t, y, p, ctx)) return 0;
        if (!Tavu_XTAVU_XBN_sub_word(t, 1)) return 0;
        if (!Tavu_XTAVU_XBN_mod_mul(x, A, b, p, ctx)) return 0;
        return Tavu_XTAVU_XBN_mod_mul(ret, x, t, p, ctx);
    }

    // Tonelli-Shanks: a non-residue y first.
    if (Tavu_XTAVU_XBN_copy(q, p) == nullptr) return 0;
    q->neg = 0;
    int symbol;
    uint32_t cand = 2;
    do {
        if (!Tavu_XTAVU_XBN_set_word(y, cand)) return 0;
        symbol = Tavu_XTAVU_XBN_kronecker(y, q, ctx);
        if (symbol < -1 || symbol == 0) return 0; // failure, or p not prime
    } while (symbol == 1 && ++cand <= kLastCandidate);
    if (symbol != -1) return 0;

    if (!Tavu_XTAVU_XBN_rshift(q, q, e)) return 0;
    // y = y^q has order 2^e.
    if (Tavu_XTAVU_XBN_mod_exp(y, y, q, p, ctx) != 1) return 0;
    if (Tavu_XTAVU_XBN_is_one(y)) return 0; // p is not prime
    // x = A^((q - 1) / 2)
    if (!Tavu_XTAVU_XBN_rshift1(t, q)) return 0;
    if (Tavu_XTAVU_XBN_is_zero(t)) {
        if (!Tavu_XTAVU_XBN_nnmod(t, A, p, ctx)) return 0;
        if (Tavu_XTAVU_XBN_is_zero(t)) {
            Tavu_XTAVU_XBN_zero(ret);
            return 1;
        }
        if (!Tavu_XTAVU_XBN_one(x)) return 0;
    } else {
        if (Tavu_XTAVU_XBN_mod_exp(x, A, t, p, ctx) != 1) return 0;
        if (Tavu_XTAVU_XBN_is_zero(x)) {
            Tavu_XTAVU_XBN_zero(ret);
            return 1;
        }
    }
    // b = A x^2 = A^q, x = A x = A^((q + 1) / 2): then A b = x^2.
    if (!Tavu_XTAVU_XBN_mod_sqr(b, x, p, ctx) || !Tavu_XTAVU_XBN_mod_mul(b, b, A, p, ctx)) return 0;
    if (!Tavu_XTAVU_XBN_mod_mul(x, x, A, p, ctx)) return 0;
    for (;;) {
        if (Tavu_XTAVU_XBN_is_one(b)) return Tavu_XTAVU_XBN_copy(ret, x) != nullptr;
        // The least i with b^(2^i) = 1.
        int i = 1;
        if (!Tavu_XTAVU_XBN_mod_sqr(t, b, p, ctx)) return 0;
        while (!Tavu_XTAVU_XBN_is_one(t)) {
            if (++i == e) return 0; // not a square
            if (!Tavu_XTAVU_XBN_mod_mul(t, t, t, p, ctx)) return 0;
        }
        // t = y^(2^(e - i - 1)), y = t^2, x = x t, b = b y.
        if (Tavu_XTAVU_XBN_copy(t, y) == nullptr) return 0;
        for (int j = e - i - 1; j > 0; j--)
            if (!Tavu_XTAVU_XBN_mod_sqr(t, t, p, ctx)) return 0;
        if (!Tavu_XTAVU_XBN_mod_mul(y, t, t, p, ctx) || !Tavu_XTAVU_XBN_mod_mul(x, x, t, p, ctx) ||
            !Tavu_XTAVU_XBN_mod_mul(b, b, y, p, ctx))
            return 0;
        e = i;
    }
}

} // namespace

Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_mod_sqrt(Tavu_XTAVU_XBIGNUM *in, const Tavu_XTAVU_XBIGNUM *a,
                                           const Tavu_XTAVU_XBIGNUM *p, Tavu_XTAVU_XBN_CTX *ctx) {
    Tavu_XTAVU_XBIGNUM *created = nullptr;
    Tavu_XTAVU_XBIGNUM *ret = in;
    if (ret == nullptr) {
        ret = created = Tavu_XTAVU_XBN_new();
        if (ret == nullptr) return nullptr;
    }
    bool ok = false;
    if (!Tavu_XTAVU_XBN_is_odd(p) || TavuBnAbsIsWord(p, 1)) {
        // Only p = 2 has roots here: a mod 2.
        ok = TavuBnAbsIsWord(p, 2) && Tavu_XTAVU_XBN_set_word(ret, static_cast<uint32_t>(Tavu_XTAVU_XBN_is_bit_set(a, 0)));
    } else if (Tavu_XTAVU_XBN_is_zero(a) || Tavu_XTAVU_XBN_is_one(a)) {
        ok = Tavu_XTAVU_XBN_set_word(ret, Tavu_XTAVU_XBN_is_one(a) ? 1u : 0u);
    } else {
        TavuBnFrame frame(ctx);
        Tavu_XTAVU_XBIGNUM *A = frame.get();
        Tavu_XTAVU_XBIGNUM *root = frame.get();
        Tavu_XTAVU_XBIGNUM *check = frame.get();
        // The root is formed apart (ret may be a or p) and must square back to A.
        ok = check != nullptr && Tavu_XTAVU_XBN_nnmod(A, a, p, ctx) && rootOf(root, A, p, ctx) &&
             Tavu_XTAVU_XBN_mod_sqr(check, root, p, ctx) && Tavu_XTAVU_XBN_cmp(check, A) == 0 &&
             Tavu_XTAVU_XBN_copy(ret, root) != nullptr;
    }
    if (!ok) {
        Tavu_XTAVU_XBN_free(created);
        return nullptr;
    }
    return ret;
}
