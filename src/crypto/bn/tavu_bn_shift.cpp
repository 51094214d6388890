// Shifts of the magnitude; the sign is kept (a zero result has none).
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"

// Shifts big numbers left or right, by one bit or by n. A count n splits into n / 32 whole words
// and n % 32 bits, and each result word joins bits of two neighbouring source words. The result
// may be the operand itself, so the direction of each loop matters, and the variable shifts trim
// leading zero words at the end.
int Tavu_XTAVU_XBN_lshift1(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a) {
    if (TavuBnWexpand(r, a->top + 1) == nullptr) return 0;
    r->top = a->top;
    r->neg = a->neg;
    const uint32_t *ap = a->d;
    uint32_t *rp = r->d;
    uint32_t c = 0;
    for (int i = 0; i < a->top; i++) {
        uint32_t t = ap[i];
        rp[i] = (t << 1) | c;
        c = t >> 31;
    }
    if (c != 0) {
        rp[a->top] = 1;
        r->top++;
    }
    return 1;
}

int Tavu_XTAVU_XBN_rshift1(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a) {
    // The code below reads word top - 1, which zero does not have.
    if (a->top == 0) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    int top = a->top;
    if (r != a) {
        if (TavuBnWexpand(r, top) == nullptr) return 0;
    }
    int neg = a->neg;
    const uint32_t *ap = a->d;
    uint32_t *rp = r->d;
    for (int i = 0; i < top - 1; i++) rp[i] = (ap[i] >> 1) | (ap[i + 1] << 31);
    rp[top - 1] = ap[top - 1] >> 1;
    r->top = top;
    r->neg = neg;
    TavuBnCorrectTop(r);
    return 1;
}

int Tavu_XTAVU_XBN_lshift(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, int n) {
    if (n < 0) return 0;
    int nw = n / 32;
    int lb = n % 32;
    int top = a->top;
    if (TavuBnWexpand(r, top + nw + 1) == nullptr) return 0;
    // Read after the expansion, which may move the words when r is a.
    const uint32_t *f = a->d;
    uint32_t *t = r->d;
    int neg = a->neg;
    // From the top down, so that r may be a.
    t[top + nw] = 0;
    if (lb == 0) {
        for (int i = top - 1; i >= 0; i--) t[nw + i] = f[i];
    } else {
        // A zero lb has its own branch because shifting a word by 32 is undefined. For n = 37, nw
        // = 1, lb = 5 and rb = 27.
        int rb = 32 - lb;
        for (int i = top - 1; i >= 0; i--) {
            uint32_t l = f[i];
            t[nw + i + 1] |= l >> rb;
            t[nw + i] = l << lb;
        }
    }
    // Cleared last: when r is a, these words are still source words during the loop.
    for (int i = 0; i < nw; i++) t[i] = 0;
    r->top = top + nw + 1;
    r->neg = neg;
    TavuBnCorrectTop(r);
    return 1;
}

int Tavu_XTAVU_XBN_rshift(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, int n) {
    if (n < 0) return 0;
    int nw = n / 32;
    int rb = n % 32;
    // Every word is shifted out.
    if (nw >= a->top) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    int top = a->top - nw;
    if (r != a && TavuBnWexpand(r, top) == nullptr) return 0;
    int neg = a->neg;
    // Upwards, so that r may be a.
    const uint32_t *f = a->d + nw;
    uint32_t *t = r->d;
    if (rb == 0) {
        for (int i = 0; i < top; i++) t[i] = f[i];
    } else {
        int lb = 32 - rb;
        for (int i = 0; i < top - 1; i++) t[i] = (f[i] >> rb) | (f[i + 1] << lb);
        t[top - 1] = f[top - 1] >> rb;
    }
    r->top = top;
    r->neg = neg;
    TavuBnCorrectTop(r);
    return 1;
}
