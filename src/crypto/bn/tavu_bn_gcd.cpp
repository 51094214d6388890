// Greatest common divisor and modular inverse.
#include "crypto/bn/tavu_bn.h"

#include <utility>

#include "crypto/bn/tavu_bn_local.h"

namespace {

// Binary inverse for odd moduli up to this many bits; Euclid above.
constexpr int kBinaryInverseMaxBits = 2048;

// Strips the factors 2 of v, halving x (mod n) as often.
int halveAlong(Tavu_XTAVU_XBIGNUM *v, Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *n) {
    int shift = 0;
    while (!Tavu_XTAVU_XBN_is_bit_set(v, shift)) {
        shift++;
        if (Tavu_XTAVU_XBN_is_odd(x) && !Tavu_XTAVU_XBN_uadd(x, x, n)) return 0;
        if (!Tavu_XTAVU_XBN_rshift1(x, x)) return 0;
    }
    return shift == 0 || Tavu_XTAVU_XBN_rshift(v, v, shift);
}

// The temporaries of both inverses: A = abs(n), B = a reduced mod A
// (through a constant-time view when asked), X = 1, Y = 0.
struct InverseState {
    Tavu_XTAVU_XBIGNUM *A, *B, *X, *Y, *D, *M, *T;
    bool start(TavuBnFrame &frame, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *n, Tavu_XTAVU_XBN_CTX *ctx,
               bool constTime) {
        Tavu_XTAVU_XBIGNUM **all[] = {&A, &B, &X, &Y, &D, &M, &T};
        for (Tavu_XTAVU_XBIGNUM **v : all)
            if ((*v = frame.get()) == nullptr) return false;
        if (!Tavu_XTAVU_XBN_one(X) || Tavu_XTAVU_XBN_copy(B, a) == nullptr || Tavu_XTAVU_XBN_copy(A, n) == nullptr)
            return false;
        Tavu_XTAVU_XBN_zero(Y);
        A->neg = 0;
        if (!B->neg && Tavu_XTAVU_XBN_ucmp(B, A) < 0) return true;
        Tavu_XTAVU_XBIGNUM view = constTime ? TavuBnConstTimeView(B) : *B;
        return Tavu_XTAVU_XBN_nnmod(B, &view, A, ctx) != 0;
    }
};

// The common end: with Y * a = +/-A (mod n) (sign), A = 1 gives the inverse.
int finishInverse(Tavu_XTAVU_XBIGNUM *res, Tavu_XTAVU_XBIGNUM *Y, const Tavu_XTAVU_XBIGNUM *A, int sign,
                  const Tavu_XTAVU_XBIGNUM *n, Tavu_XTAVU_XBN_CTX *ctx) {
    if (sign < 0 && !Tavu_XTAVU_XBN_sub(Y, n, Y)) return 0;
    if (!Tavu_XTAVU_XBN_is_one(A)) return 0; // no inverse
    if (!Y->neg && Tavu_XTAVU_XBN_ucmp(Y, n) < 0) return Tavu_XTAVU_XBN_copy(res, Y) != nullptr;
    return Tavu_XTAVU_XBN_nnmod(res, Y, n, ctx);
}

// Euclid by full division each round on constant-time views, without the
// shortcuts of the variable-time path.
int inverseNoBranch(Tavu_XTAVU_XBIGNUM *res, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *n,
                    Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    InverseState st;
    if (!st.start(frame, a, n, ctx, true)) return 0;
    Tavu_XTAVU_XBIGNUM *A = st.A, *B = st.B, *X = st.X, *Y = st.Y, *D = st.D, *M = st.M, *T = st.T;
    int sign = -1;
    // Invariants: -sign * X * a = B (mod n), sign * Y * a = A (mod n).
    while (!Tavu_XTAVU_XBN_is_zero(B)) {
        Tavu_XTAVU_XBIGNUM view = TavuBnConstTimeView(A);
        if (!Tavu_XTAVU_XBN_div(D, M, &view, B, ctx)) return 0;
        // (A, B) = (B, A mod B); (X, Y) = (D * X + Y, X)
        std::swap(A, B);
        std::swap(B, M);
        if (!Tavu_XTAVU_XBN_mul(T, D, X, ctx) || !Tavu_XTAVU_XBN_add(T, T, Y)) return 0;
        std::swap(Y, X);
        std::swap(X, T);
        sign = -sign;
    }
    return finishInverse(res, Y, A, sign, n, ctx);
}

int inverse(Tavu_XTAVU_XBIGNUM *res, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *n,
            Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    InverseState st;
    if (!st.start(frame, a, n, ctx, false)) return 0;
    Tavu_XTAVU_XBIGNUM *A = st.A, *B = st.B, *X = st.X, *Y = st.Y, *D = st.D, *M = st.M, *T = st.T;
    int sign = -1;
    if (Tavu_XTAVU_XBN_is_odd(n) && Tavu_XTAVU_XBN_num_bits(n) <= kBinaryInverseMaxBits) {
        // Binary: X * a = B, Y * a = -A (mod n) throughout.
        while (!Tavu_XTAVU_XBN_is_zero(B)) {
            if (!halveAlong(B, X, n) || !halveAlong(A, Y, n)) return 0;
            if (Tavu_XTAVU_XBN_ucmp(B, A) >= 0) {
                if (!Tavu_XTAVU_XBN_uadd(X, X, Y) || !Tavu_XTAVU_XBN_usub(B, B, A)) return 0;
            } else {
                if (!Tavu_XTAVU_XBN_uadd(Y, Y, X) || !Tavu_XTAVU_XBN_usub(A, A, B)) return 0;
            }
        }
    } else {
        // Euclid: the quotient is usually 1, 2 or 3, found without a division.
        while (!Tavu_XTAVU_XBN_is_zero(B)) {
            int abits = Tavu_XTAVU_XBN_num_bits(A);
            int bbits = Tavu_XTAVU_XBN_num_bits(B);
            if (abits == bbits) {
                if (!Tavu_XTAVU_XBN_one(D) || !Tavu_XTAVU_XBN_sub(M, A, B)) return 0;
            } else if (abits == bbits + 1) {
                if (!Tavu_XTAVU_XBN_lshift1(T, B)) return 0;
                if (Tavu_XTAVU_XBN_ucmp(A, T) < 0) {
                    if (!Tavu_XTAVU_XBN_one(D) || !Tavu_XTAVU_XBN_sub(M, A, B)) return 0;
                } else {
                    if (!Tavu_XTAVU_XBN_sub(M, A, T)) return 0;
                    if (Tavu_XTAVU_XBN_ucmp(M, B) < 0) {
                        if (!Tavu_XTAVU_XBN_set_word(D, 2)) return 0;
                    } else {
                        if (!Tavu_XTAVU_XBN_set_word(D, 3) || !Tavu_XTAVU_XBN_sub(M, M, B)) return 0;
                    }
                }
            } else if (!Tavu_XTAVU_XBN_div(D, M, A, B, ctx)) {
                return 0;
            }
            // (A, B) = (B, M); X' = D * X + Y, Y' = X.
            std::swap(A, B);
            std::swap(B, M);
            int ok;
            if (Tavu_XTAVU_XBN_is_one(D)) {
                ok = Tavu_XTAVU_XBN_add(T, X, Y);
            } else {
                if (TavuBnAbsIsWord(D, 2)) ok = Tavu_XTAVU_XBN_lshift1(T, X);
                else if (TavuBnAbsIsWord(D, 4)) ok = Tavu_XTAVU_XBN_lshift(T, X, 2);
                else if (D->top == 1) ok = Tavu_XTAVU_XBN_copy(T, X) != nullptr && Tavu_XTAVU_XBN_mul_word(T, D->d[0]);
                else ok = Tavu_XTAVU_XBN_mul(T, D, X, ctx);
                ok = ok && Tavu_XTAVU_XBN_add(T, T, Y);
            }
            if (!ok) return 0;
            std::swap(Y, X);
            std::swap(X, T);
            sign = -sign;
        }
    }
    return finishInverse(res, Y, A, sign, n, ctx);
}

} // namespace

Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_mod_inverse(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                              const Tavu_XTAVU_XBIGNUM *n, Tavu_XTAVU_XBN_CTX *ctx) {
    Tavu_XTAVU_XBIGNUM *created = nullptr;
    if (r == nullptr) {
        r = created = Tavu_XTAVU_XBN_new();
        if (r == nullptr) return nullptr;
    }
    int ok;
    {
        // The result is formed apart: r may be a or n.
        TavuBnFrame frame(ctx);
        Tavu_XTAVU_XBIGNUM *res = frame.get();
        if (res == nullptr) ok = 0;
        else if (TavuBnIsConstTime(a) || TavuBnIsConstTime(n)) ok = inverseNoBranch(res, a, n, ctx);
        else ok = inverse(res, a, n, ctx);
        ok = ok && Tavu_XTAVU_XBN_copy(r, res) != nullptr;
    }
    if (!ok) {
        Tavu_XTAVU_XBN_free(created);
        return nullptr;
    }
    return r;
}

int Tavu_XTAVU_XBN_gcd(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *in_a, const Tavu_XTAVU_XBIGNUM *in_b,
                       Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *a = frame.get();
    Tavu_XTAVU_XBIGNUM *b = frame.get();
    if (b == nullptr || Tavu_XTAVU_XBN_copy(a, in_a) == nullptr || Tavu_XTAVU_XBN_copy(b, in_b) == nullptr) return 0;
    a->neg = 0;
    b->neg = 0;
    if (Tavu_XTAVU_XBN_cmp(a, b) < 0) std::swap(a, b);
    // Binary gcd, keeping a >= b.
    int shifts = 0;
    while (!Tavu_XTAVU_XBN_is_zero(b)) {
        bool aOdd = Tavu_XTAVU_XBN_is_odd(a);
        bool bOdd = Tavu_XTAVU_XBN_is_odd(b);
        if (aOdd && bOdd) {
            if (!Tavu_XTAVU_XBN_sub(a, a, b) || !Tavu_XTAVU_XBN_rshift1(a, a)) return 0;
        } else if (aOdd) {
            if (!Tavu_XTAVU_XBN_rshift1(b, b)) return 0;
        } else if (bOdd) {
            if (!Tavu_XTAVU_XBN_rshift1(a, a)) return 0;
        } else {
            if (!Tavu_XTAVU_XBN_rshift1(a, a) || !Tavu_XTAVU_XBN_rshift1(b, b)) return 0;
            shifts++;
            continue;
        }
        if (Tavu_XTAVU_XBN_cmp(a, b) < 0) std::swap(a, b);
    }
    if (shifts > 0 && !Tavu_XTAVU_XBN_lshift(a, a, shifts)) return 0;
    return Tavu_XTAVU_XBN_copy(r, a) != nullptr;
}
