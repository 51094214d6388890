// Montgomery multiplication: values held as x * R mod N, R = 2^ri, so that a
// product is reduced by word multiplications instead of a division.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"
#include "tavu_sftposal.h"

namespace {

// The columns of the reduction of tp[0 .. max) by N (nl words), in place.
// Word i of t is cleared by adding m_i * N at word i, m_i = t_i * n0 mod
// 2^32; U = (t + sum m_i N 2^(32 i)) / R. Each column adds its products into
// two double words, one for their low and one for their high halves, so no
// carry chain runs through the products (and the compiler can use vector
// multiplies). m_i is kept where word i of t was, and each word of U is
// written where an m that is no longer needed was: U ends at tp[0 .. max - nl].
inline __attribute__((always_inline)) void montColumns(uint32_t *tp, const uint32_t *np, int nl, int max,
                                                        uint32_t n0) {
    uint64_t carry = 0;
    for (int i = 0; i < nl; i++) {
        uint64_t lo = carry + tp[i];
        uint64_t hi = 0;
        for (int j = 0; j < i; j++) {
            uint64_t p = static_cast<uint64_t>(tp[j]) * np[i - j];
            lo += static_cast<uint32_t>(p);
            hi += p >> 32;
        }
        uint32_t mi = static_cast<uint32_t>(lo) * n0;
        uint64_t p = static_cast<uint64_t>(mi) * np[0];
        lo += static_cast<uint32_t>(p);
        hi += p >> 32;
        tp[i] = mi;
        carry = (lo >> 32) + hi; // the column's low word is now 0
    }
    for (int i = nl; i < max; i++) {
        uint64_t lo = carry + tp[i];
        uint64_t hi = 0;
        for (int j = i - nl + 1; j < nl; j++) {
            uint64_t p = static_cast<uint64_t>(tp[j]) * np[i - j];
            lo += static_cast<uint32_t>(p);
            hi += p >> 32;
        }
        tp[i - nl] = static_cast<uint32_t>(lo);
        carry = (lo >> 32) + hi;
    }
    tp[max - nl] = static_cast<uint32_t>(carry);
}

} // namespace

void TavuBnMontColumnsPlain(uint32_t *tp, const uint32_t *np, int nl, int max, uint32_t n0) {
    montColumns(tp, np, nl, max, n0);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same code for processors with 256-bit vector multiplies, where the
// column sums run several products at once.
__attribute__((target("avx2"))) void TavuBnMontColumnsAvx2(uint32_t *tp, const uint32_t *np, int nl, int max,
                                                            uint32_t n0) {
    montColumns(tp, np, nl, max, n0);
}

bool TavuBnHasAvx2(void) {
    return tavu_sftp_cpu_has(TAVU_CPU_AVX2) != 0;
}

namespace {

using MontColumnsFn = void (*)(uint32_t *, const uint32_t *, int, int, uint32_t);

void runMontColumns(uint32_t *tp, const uint32_t *np, int nl, int max, uint32_t n0) {
    static const MontColumnsFn fn = TavuBnHasAvx2() ? TavuBnMontColumnsAvx2 : TavuBnMontColumnsPlain;
    fn(tp, np, nl, max, n0);
}
#else
namespace {
void runMontColumns(uint32_t *tp, const uint32_t *np, int nl, int max, uint32_t n0) {
    TavuBnMontColumnsPlain(tp, np, nl, max, n0);
}
#endif

// ret = t * R^-1 mod N; t (a temporary) is destroyed. Expects t < N * R.
int montReduce(Tavu_XTAVU_XBIGNUM *ret, Tavu_XTAVU_XBIGNUM *t, const Tavu_XTAVU_XBN_MONT_CTX *mont) {
    const Tavu_XTAVU_XBIGNUM *n = &mont->N;
    int nl = n->top;
    if (nl == 0) {
        Tavu_XTAVU_XBN_zero(ret);
        return 1;
    }
    int top = t->top;
    int max = top > 2 * nl ? top : 2 * nl;
    if (TavuBnWexpand(t, max + 1) == nullptr) return 0;
    uint32_t *tp = t->d;
    for (int i = top; i <= max; i++) tp[i] = 0;
    const uint32_t *np = n->d;
    runMontColumns(tp, np, nl, max, mont->nprime[0]);

    // U is tp[0 .. max - nl]; its words above nl are zero for reduced input.
    int al = max - nl + 1;
    while (al > 0 && tp[al - 1] == 0) al--;
    if (al == 0) {
        Tavu_XTAVU_XBN_zero(ret);
        return 1;
    }
    if (TavuBnWexpand(ret, nl) == nullptr) return 0;
    uint32_t *rp = ret->d;
    // U - N when U >= N, else U; chosen by a mask, not a branch.
    uint32_t borrow = Tavu_XTAVU_Xbn_sub_words(rp, tp, np, nl);
    uint32_t eq = static_cast<uint32_t>(al == nl);
    uint32_t gt = static_cast<uint32_t>(al > nl);
    uint32_t takeDiff = gt | (eq & (borrow ^ 1u));
    uint32_t mask = 0u - takeDiff;
    for (int i = 0; i < nl; i++) {
        rp[i] = (rp[i] & mask) | (tp[i] & ~mask);
        tp[i] = 0;
    }
    ret->top = al < nl ? al : nl;
    ret->neg = 0;
    TavuBnCorrectTop(ret);
    return 1;
}

} // namespace

Tavu_XTAVU_XBN_MONT_CTX *Tavu_XTAVU_XBN_MONT_CTX_new(void) {
    Tavu_XTAVU_XBN_MONT_CTX *mont = nullptr;
    if (tavu_sftp_malloc(&mont, sizeof(*mont)) != 0) return nullptr;
    Tavu_XTAVU_XBN_MONT_CTX_init(mont);
    mont->flags = TAVU_XBN_FLG_MALLOCED;
    return mont;
}

void Tavu_XTAVU_XBN_MONT_CTX_init(Tavu_XTAVU_XBN_MONT_CTX *mont) {
    mont->ri = 0;
    Tavu_XTAVU_XBN_init(&mont->RR);
    Tavu_XTAVU_XBN_init(&mont->N);
    Tavu_XTAVU_XBN_init(&mont->Ni);
    mont->nprime[0] = 0;
    mont->nprime[1] = 0;
    mont->flags = 0;
}

void Tavu_XTAVU_XBN_MONT_CTX_free(Tavu_XTAVU_XBN_MONT_CTX *mont) {
    if (mont == nullptr) return;
    // The modulus may be a secret prime.
    Tavu_XTAVU_XBN_clear_free(&mont->RR);
    Tavu_XTAVU_XBN_clear_free(&mont->N);
    Tavu_XTAVU_XBN_clear_free(&mont->Ni);
    if (mont->flags & TAVU_XBN_FLG_MALLOCED) tavu_sftp_free(mont);
}

int Tavu_XTAVU_XBN_MONT_CTX_set(Tavu_XTAVU_XBN_MONT_CTX *mont, const Tavu_XTAVU_XBIGNUM *mod,
                                Tavu_XTAVU_XBN_CTX *ctx) {
    if (!Tavu_XTAVU_XBN_is_odd(mod)) return 0;
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *Ri = frame.get();
    Tavu_XTAVU_XBIGNUM *R = frame.get();
    if (Ri == nullptr || R == nullptr) return 0;
    if (Tavu_XTAVU_XBN_copy(&mont->N, mod) == nullptr) return 0;
    mont->N.neg = 0;
    mont->ri = (Tavu_XTAVU_XBN_num_bits(&mont->N) + 31) / 32 * 32;

    // nprime[0] = -N^-1 mod 2^32 = ((2^32)^-1 mod t * 2^32 - 1) / t, with t
    // the lowest word of N.
    // A constant-time modulus (a secret prime) is worked on by the
    // constant-time inverse and divisions.
    bool constTime = TavuBnIsConstTime(mod);
    uint32_t tbuf[2] = {mont->N.d[0], 0};
    Tavu_XTAVU_XBIGNUM tmod = {tbuf, tbuf[0] != 0 ? 1 : 0, 2, 0,
                               TAVU_XBN_FLG_STATIC_DATA | (constTime ? static_cast<uint32_t>(TAVU_XBN_FLG_CONSTTIME) : 0u)};
    Tavu_XTAVU_XBN_zero(R);
    if (!Tavu_XTAVU_XBN_set_bit(R, 32)) return 0;
    if (Tavu_XTAVU_XBN_mod_inverse(Ri, R, &tmod, ctx) == nullptr) return 0;
    if (!Tavu_XTAVU_XBN_lshift(Ri, Ri, 32)) return 0;
    if (!Tavu_XTAVU_XBN_is_zero(Ri)) {
        if (!Tavu_XTAVU_XBN_sub_word(Ri, 1)) return 0;
    } else if (!Tavu_XTAVU_XBN_set_word(Ri, 0xFFFFFFFFu)) {
        return 0;
    }
    if (!Tavu_XTAVU_XBN_div(Ri, nullptr, Ri, &tmod, ctx)) return 0;
    mont->nprime[0] = Ri->top > 0 ? Ri->d[0] : 0;
    mont->nprime[1] = 0;
    Tavu_XTAVU_XBN_zero(&mont->Ni);

    // RR = R^2 mod N, to bring values into Montgomery form.
    Tavu_XTAVU_XBN_zero(&mont->RR);
    if (!Tavu_XTAVU_XBN_set_bit(&mont->RR, 2 * mont->ri)) return 0;
    Tavu_XTAVU_XBIGNUM modulus = constTime ? TavuBnConstTimeView(&mont->N) : mont->N;
    return Tavu_XTAVU_XBN_div(nullptr, &mont->RR, &mont->RR, &modulus, ctx);
}

int Tavu_XTAVU_XBN_mod_mul_montgomery(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                      const Tavu_XTAVU_XBIGNUM *b, Tavu_XTAVU_XBN_MONT_CTX *mont,
                                      Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr) return 0;
    if (!(a == b ? Tavu_XTAVU_XBN_sqr(t, a, ctx) : Tavu_XTAVU_XBN_mul(t, a, b, ctx))) return 0;
    return montReduce(r, t, mont);
}

int Tavu_XTAVU_XBN_from_montgomery(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                   Tavu_XTAVU_XBN_MONT_CTX *mont, Tavu_XTAVU_XBN_CTX *ctx) {
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (t == nullptr || Tavu_XTAVU_XBN_copy(t, a) == nullptr) return 0;
    return montReduce(r, t, mont);
}
