// Helpers shared by the big-number modules (not for callers outside bn/).
#ifndef TAVU_CRYPTO_BN_LOCAL_H
#define TAVU_CRYPTO_BN_LOCAL_H

#include "crypto/bn/tavu_bn.h"

// Drops zero top words; a zero never keeps a sign.
inline void TavuBnCorrectTop(Tavu_XTAVU_XBIGNUM *a) {
    int32_t top = a->top;
    while (top > 0 && a->d[top - 1] == 0) top--;
    a->top = top;
    if (top == 0) a->neg = 0;
}

// The number when it already holds words, else grown to them.
inline Tavu_XTAVU_XBIGNUM *TavuBnWexpand(Tavu_XTAVU_XBIGNUM *a, int32_t words) {
    return words <= a->dmax ? a : Tavu_XTAVU_XBN_expand(a, words);
}

inline bool TavuBnIsConstTime(const Tavu_XTAVU_XBIGNUM *a) { return (a->flags & TAVU_XBN_FLG_CONSTTIME) != 0; }

// A read-only view of a that takes the constant-time paths.
inline Tavu_XTAVU_XBIGNUM TavuBnConstTimeView(const Tavu_XTAVU_XBIGNUM *a) {
    Tavu_XTAVU_XBIGNUM v = *a;
    v.flags = (a->flags & ~TAVU_XBN_FLG_MALLOCED) | TAVU_XBN_FLG_STATIC_DATA | TAVU_XBN_FLG_CONSTTIME;
    return v;
}

// Lowest word of the magnitude (0 for zero).
inline uint32_t TavuBnLowWord(const Tavu_XTAVU_XBIGNUM *a) { return a->top > 0 ? a->d[0] : 0; }

inline bool TavuBnAbsIsWord(const Tavu_XTAVU_XBIGNUM *a, uint32_t w) {
    return (w == 0 && a->top == 0) || (a->top == 1 && a->d[0] == w);
}

// One frame of scratch temporaries, closed on every way out of the scope.
class TavuBnFrame {
  public:
    explicit TavuBnFrame(Tavu_XTAVU_XBN_CTX *ctx) : ctx_(ctx) { Tavu_XTAVU_XBN_CTX_start(ctx_); }
    ~TavuBnFrame() { Tavu_XTAVU_XBN_CTX_end(ctx_); }
    TavuBnFrame(const TavuBnFrame &) = delete;
    TavuBnFrame &operator=(const TavuBnFrame &) = delete;
    Tavu_XTAVU_XBIGNUM *get() { return Tavu_XTAVU_XBN_CTX_get(ctx_); }

  private:
    Tavu_XTAVU_XBN_CTX *ctx_;
};

// x^0 mod m: 1, or 0 when abs(m) is 1.
inline int TavuBnPowZero(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *m) {
    if (TavuBnAbsIsWord(m, 1)) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    return Tavu_XTAVU_XBN_one(r);
}

// The column sums of the Montgomery word reduction (tp[0 .. max) by the nl
// words of N): the portable build and, on x86-64, one for processors with
// 256-bit vector multiplies, chosen at run time.
void TavuBnMontColumnsPlain(uint32_t *tp, const uint32_t *np, int nl, int max, uint32_t n0);
#if defined(__x86_64__) && defined(__GNUC__)
void TavuBnMontColumnsAvx2(uint32_t *tp, const uint32_t *np, int nl, int max, uint32_t n0);
bool TavuBnHasAvx2(void);
#endif

// Constant-time division (no early exit for a small dividend).
int Tavu_XTAVU_Xbn_div_no_branch(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rm, const Tavu_XTAVU_XBIGNUM *num,
                                 const Tavu_XTAVU_XBIGNUM *divisor, Tavu_XTAVU_XBN_CTX *ctx);

#endif
