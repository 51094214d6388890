// Montgomery multiplication: values held as x * R mod N, R = 2^ri, so that a
// product is reduced by word multiplications instead of a division.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"
#include "tavu_sftposal.h"

namespace {

// ret = t * R^-1 mod N; t (a temporary) is destroyed. Expects t < N * R.
int montReduce(Tavu_XTAVU_XBIGNUM *ret, Tavu_XTAVU_XBIGNUM *t, const Tavu_XTAVU_XBN_MONT_CTX *mont) {
    const Tavu_XTAVU_XBIGNUM *n = &mont->N;
    int nl = n->top;
    if (nl == 0) {
        Tavu_XTAVU_XBN_zero(ret);
        return 1;
    }
    int max = 2 * nl + 1;
    if (t->top + 1 > max) max = t->top + 1;
    if (TavuBnWexpand(t, max) == nullptr) return 0;
    uint32_t *tp = t->d;
    for (int i = t->top; i < max; i++) tp[i] = 0;
    const uint32_t *np = n->d;
    uint32_t n0 = mont->nprime[0];
    // Each step clears word i by adding a multiple of N there.
    for (int i = 0; i < nl; i++) {
        uint32_t v = Tavu_XTAVU_Xbn_mul_add_words(tp + i, np, nl, tp[i] * n0);
        int j = i + nl;
        uint32_t s = tp[j] + v;
        tp[j] = s;
        if (s < v) {
            for (j++; j < max; j++) {
                if (++tp[j] != 0) break;
            }
        }
    }
    t->top = max;
    t->neg = 0;
    TavuBnCorrectTop(t);
    if (t->top <= nl) {
        Tavu_XTAVU_XBN_zero(ret);
        return 1;
    }
    int al = t->top - nl;
    if (TavuBnWexpand(ret, nl) == nullptr) return 0;
    uint32_t *u = t->d + nl;
    uint32_t *rp = ret->d;
    // U - N when U >= N, else U; chosen by a mask, not a branch.
    uint32_t borrow = Tavu_XTAVU_Xbn_sub_words(rp, u, np, nl);
    uint32_t eq = static_cast<uint32_t>(al == nl);
    uint32_t gt = static_cast<uint32_t>(al > nl);
    uint32_t takeDiff = gt | (eq & (borrow ^ 1u));
    uint32_t mask = 0u - takeDiff;
    for (int i = 0; i < nl; i++) {
        rp[i] = (rp[i] & mask) | (u[i] & ~mask);
        u[i] = 0;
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
    uint32_t tbuf[2] = {mont->N.d[0], 0};
    Tavu_XTAVU_XBIGNUM tmod = {tbuf, tbuf[0] != 0 ? 1 : 0, 2, 0, TAVU_XBN_FLG_STATIC_DATA};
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
    return Tavu_XTAVU_XBN_div(nullptr, &mont->RR, &mont->RR, &mont->N, ctx);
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
