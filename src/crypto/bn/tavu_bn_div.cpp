// Truncated division with remainder (Knuth's Algorithm D), with a variant for
// constant-time operands that takes no early exit on a small dividend.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"

namespace {

// u[0..n] -= q * v[0..n); returns 1 when the window went below zero.
uint32_t subMulWords(uint32_t *u, const uint32_t *v, int n, uint32_t q) {
    uint32_t carry = 0;
    uint32_t borrow = 0;
    for (int i = 0; i < n; i++) {
        uint64_t p = static_cast<uint64_t>(q) * v[i] + carry;
        carry = static_cast<uint32_t>(p >> 32);
        uint64_t t = static_cast<uint64_t>(u[i]) - static_cast<uint32_t>(p) - borrow;
        u[i] = static_cast<uint32_t>(t);
        borrow = static_cast<uint32_t>(t >> 63);
    }
    uint64_t t = static_cast<uint64_t>(u[n]) - carry - borrow;
    u[n] = static_cast<uint32_t>(t);
    return static_cast<uint32_t>(t >> 63);
}

// 1 when a < b, else 0, without a branch.
inline uint64_t lessThan(uint64_t a, uint64_t b) { return (a ^ ((a ^ b) | ((a - b) ^ b))) >> 63; }

// The quotient word of the constant-time division: the estimate of the
// variable-time loop below, with the same results, but the choice of
// 0xFFFFFFFF and the (at most two) corrections made by masks.
inline uint32_t estimateNoBranch(uint32_t u0, uint32_t u1, uint32_t u2, uint32_t d0, uint32_t d1) {
    uint64_t nn = (static_cast<uint64_t>(u0) << 32) | u1;
    uint64_t q = nn / d0; // u0 <= d0 and d0 >= 2^31: q <= 2^32 + 1
    uint64_t over = 0 - (q >> 32);
    q = (q & ~over) | (0xFFFFFFFFu & over);
    uint64_t rem = nn - q * d0;
    for (int i = 0; i < 2; i++) {
        uint64_t small = lessThan(rem, 1ull << 32);
        uint64_t tooBig = small & lessThan((rem << 32) | u2, q * d1);
        q -= tooBig;
        rem += d0 & (0 - tooBig);
    }
    return static_cast<uint32_t>(q);
}

int divide(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rm, const Tavu_XTAVU_XBIGNUM *num,
           const Tavu_XTAVU_XBIGNUM *divisor, Tavu_XTAVU_XBN_CTX *ctx, bool noBranch) {
    if (divisor->top == 0) return 0;
    if (!noBranch && Tavu_XTAVU_XBN_ucmp(num, divisor) < 0) {
        if (rm != nullptr && Tavu_XTAVU_XBN_copy(rm, num) == nullptr) return 0;
        if (dv != nullptr) Tavu_XTAVU_XBN_zero(dv);
        return 1;
    }
    // num and divisor may be dv or rm: everything needed from them is taken
    // before either result is written.
    int numNeg = num->neg;
    int quotNeg = num->neg ^ divisor->neg;
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *snum = frame.get();
    Tavu_XTAVU_XBIGNUM *sdiv = frame.get();
    Tavu_XTAVU_XBIGNUM *res = dv != nullptr ? dv : frame.get();
    if (snum == nullptr || sdiv == nullptr || res == nullptr) return 0;

    // Normalise: the divisor's top word gets its top bit set.
    int s = (32 - Tavu_XTAVU_XBN_num_bits(divisor) % 32) % 32;
    if (!Tavu_XTAVU_XBN_lshift(sdiv, divisor, s) || !Tavu_XTAVU_XBN_lshift(snum, num, s)) return 0;
    int n = sdiv->top;
    // One zero word above the dividend, and at least n + 1 words in all.
    int un = snum->top + 1;
    if (un < n + 1) un = n + 1;
    if (TavuBnWexpand(snum, un) == nullptr) return 0;
    for (int i = snum->top; i < un; i++) snum->d[i] = 0;
    int qn = un - n;
    if (TavuBnWexpand(res, qn) == nullptr) return 0;

    uint32_t *u = snum->d;
    const uint32_t *v = sdiv->d;
    uint32_t *q = res->d;
    uint32_t d0 = v[n - 1];
    uint32_t d1 = n > 1 ? v[n - 2] : 0;
    for (int j = qn - 1; j >= 0; j--) {
        uint32_t u0 = u[j + n];
        uint32_t u1 = u[j + n - 1];
        uint32_t u2 = j + n >= 2 ? u[j + n - 2] : 0;
        if (noBranch) {
            uint32_t qh = estimateNoBranch(u0, u1, u2, d0, d1);
            // Subtract, and add the divisor back under a mask when that
            // went below zero.
            uint32_t borrow = subMulWords(u + j, v, n, qh);
            uint32_t mask = 0u - borrow;
            uint64_t c = 0;
            for (int i = 0; i < n; i++) {
                c += static_cast<uint64_t>(u[j + i]) + (v[i] & mask);
                u[j + i] = static_cast<uint32_t>(c);
                c >>= 32;
            }
            u[j + n] += static_cast<uint32_t>(c);
            q[j] = qh - borrow;
            continue;
        }
        uint32_t qh;
        uint64_t rem;
        if (u0 == d0) {
            qh = 0xFFFFFFFFu;
            rem = static_cast<uint64_t>(u1) + d0;
        } else {
            uint64_t nn = (static_cast<uint64_t>(u0) << 32) | u1;
            qh = static_cast<uint32_t>(nn / d0);
            rem = nn % d0;
        }
        // Refine the estimate with the second divisor word.
        while (rem <= 0xFFFFFFFFu && static_cast<uint64_t>(qh) * d1 > ((rem << 32) | u2)) {
            qh--;
            rem += d0;
        }
        if (subMulWords(u + j, v, n, qh) != 0) {
            // At most one too large: add the divisor back once.
            qh--;
            u[j + n] += Tavu_XTAVU_Xbn_add_words(u + j, u + j, v, n);
        }
        q[j] = qh;
    }
    res->top = qn;
    res->neg = quotNeg;
    TavuBnCorrectTop(res);
    if (rm != nullptr) {
        snum->top = n;
        snum->neg = 0;
        TavuBnCorrectTop(snum);
        if (!Tavu_XTAVU_XBN_rshift(rm, snum, s)) return 0;
        rm->neg = rm->top != 0 ? numNeg : 0;
    }
    return 1;
}

} // namespace

int Tavu_XTAVU_Xbn_div_no_branch(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rm, const Tavu_XTAVU_XBIGNUM *num,
                                 const Tavu_XTAVU_XBIGNUM *divisor, Tavu_XTAVU_XBN_CTX *ctx) {
    return divide(dv, rm, num, divisor, ctx, true);
}

int Tavu_XTAVU_XBN_div(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rm, const Tavu_XTAVU_XBIGNUM *num,
                       const Tavu_XTAVU_XBIGNUM *divisor, Tavu_XTAVU_XBN_CTX *ctx) {
    // A dividend with a zero top word would mislead the normalisation.
    if (num->top > 0 && num->d[num->top - 1] == 0) return 0;
    if (TavuBnIsConstTime(num) || TavuBnIsConstTime(divisor))
        return Tavu_XTAVU_Xbn_div_no_branch(dv, rm, num, divisor, ctx);
    return divide(dv, rm, num, divisor, ctx, false);
}
