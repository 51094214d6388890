// Signed and unsigned addition and subtraction, and the one-word operations.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"

// Adds and subtracts numbers held as 32-bit words, lowest first, with a separate sign flag. The
// unsigned pair works on magnitudes alone; the signed pair chooses between them by sign and size,
// so that the larger magnitude comes first in a subtraction. The one-word operations change their
// number in place and hand over to each other when it is negative. Inputs are expected without a
// zero top word, because word counts stand in for size.
int Tavu_XTAVU_XBN_uadd(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b) {
    if (a->top < b->top) {
        const Tavu_XTAVU_XBIGNUM *t = a;
        a = b;
        b = t;
    }
    int max = a->top;
    int min = b->top;
    if (TavuBnWexpand(r, max + 1) == nullptr) return 0;
    // Word pointers are taken after the growth, which may move the words when r is also a or b.
    uint32_t *rp = r->d;
    const uint32_t *ap = a->d;
    uint32_t carry = Tavu_XTAVU_Xbn_add_words(rp, ap, b->d, min);
    int i = min;
    for (; i < max && carry != 0; i++) {
        // The sum wraps to zero only from 0xFFFFFFFF: {0xFFFFFFFF, 0xFFFFFFFF} + {1} gives {0, 0}
        // with carry 1, so top becomes 3.
        uint32_t t = ap[i] + 1;
        rp[i] = t;
        carry = t == 0 ? 1u : 0u;
    }
    for (; i < max; i++) rp[i] = ap[i];
    rp[max] = carry;
    r->top = max + static_cast<int>(carry);
    r->neg = 0;
    return 1;
}

int Tavu_XTAVU_XBN_usub(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b) {
    int max = a->top;
    int min = b->top;
    if (max < min) return 0;
    if (TavuBnWexpand(r, max) == nullptr) return 0;
    uint32_t *rp = r->d;
    const uint32_t *ap = a->d;
    uint32_t borrow = Tavu_XTAVU_Xbn_sub_words(rp, ap, b->d, min);
    int i = min;
    for (; i < max && borrow != 0; i++) {
        uint32_t t = ap[i];
        rp[i] = t - 1;
        borrow = t == 0 ? 1u : 0u;
    }
    if (borrow != 0) return 0; // abs(a) < abs(b)
    for (; i < max; i++) rp[i] = ap[i];
    r->top = max;
    r->neg = 0;
    TavuBnCorrectTop(r);
    return 1;
}

int Tavu_XTAVU_XBN_add(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b) {
    if (a->neg == b->neg) {
        int neg = a->neg;
        if (!Tavu_XTAVU_XBN_uadd(r, a, b)) return 0;
        r->neg = r->top != 0 ? neg : 0;
        return 1;
    }
    // Different signs: subtract the negative one's magnitude from the other.
    if (a->neg) {
        const Tavu_XTAVU_XBIGNUM *t = a;
        a = b;
        b = t;
    }
    // a is now the non-negative operand, so the sum is abs(a) - abs(b): 3 + (-5) computes 5 - 3
    // and sets the sign, giving -2.
    if (Tavu_XTAVU_XBN_ucmp(a, b) < 0) {
        if (!Tavu_XTAVU_XBN_usub(r, b, a)) return 0;
        r->neg = r->top != 0 ? 1 : 0;
        return 1;
    }
    return Tavu_XTAVU_XBN_usub(r, a, b);
}

int Tavu_XTAVU_XBN_sub(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b) {
    if (a->neg != b->neg) {
        int neg = a->neg;
        if (!Tavu_XTAVU_XBN_uadd(r, a, b)) return 0;
        r->neg = r->top != 0 ? neg : 0;
        return 1;
    }
    // When both are negative, a - b equals abs(b) - abs(a), hence the swap: -3 - (-5) becomes 5 -
    // 3.
    const Tavu_XTAVU_XBIGNUM *x = a->neg ? b : a;
    const Tavu_XTAVU_XBIGNUM *y = a->neg ? a : b;
    if (Tavu_XTAVU_XBN_ucmp(x, y) < 0) {
        if (!Tavu_XTAVU_XBN_usub(r, y, x)) return 0;
        r->neg = r->top != 0 ? 1 : 0;
        return 1;
    }
    return Tavu_XTAVU_XBN_usub(r, x, y);
}

int Tavu_XTAVU_XBN_add_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w) {
    if (w == 0) return 1;
    if (a->top == 0) return Tavu_XTAVU_XBN_set_word(a, w);
    if (a->neg) {
        // -(abs(a) - w)
        a->neg = 0;
        int ok = Tavu_XTAVU_XBN_sub_word(a, w);
        // The sign is flipped, not set, since the subtraction may cross zero: for -2 + 5, 2 - 5
        // leaves -3, which becomes 3.
        if (a->top != 0) a->neg = !a->neg;
        return ok;
    }
    if (a->d[a->top - 1] == 0xFFFFFFFFu && TavuBnWexpand(a, a->top + 1) == nullptr) return 0;
    int i = 0;
    for (; i < a->top; i++) {
        uint32_t t = a->d[i] + w;
        a->d[i] = t;
        if (t >= w) return 1;
        w = 1;
    }
    // Reached when the carry leaves the top word, which a one-word number can do without being all
    // ones: 5 + 0xFFFFFFFF leaves 4 and carries 1.
    if (TavuBnWexpand(a, a->top + 1) == nullptr) return 0;
    a->d[i] = 1;
    a->top++;
    return 1;
}

int Tavu_XTAVU_XBN_sub_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w) {
    if (w == 0) return 1;
    if (a->top == 0) {
        if (!Tavu_XTAVU_XBN_set_word(a, w)) return 0;
        a->neg = 1;
        return 1;
    }
    if (a->neg) {
        a->neg = 0;
        int ok = Tavu_XTAVU_XBN_add_word(a, w);
        a->neg = 1;
        return ok;
    }
    if (a->top == 1 && a->d[0] < w) {
        a->d[0] = w - a->d[0];
        a->neg = 1;
        return 1;
    }
    int i = 0;
    // The borrow stops by the top word at the latest: a longer number has a non-zero top word, and
    // a smaller one-word number was handled above.
    for (;;) {
        if (a->d[i] >= w) {
            a->d[i] -= w;
            break;
        }
        a->d[i] -= w;
        i++;
        w = 1;
    }
    // At most one word is dropped, as a word that borrowed is never zero: {0, 1} - 1 gives
    // {0xFFFFFFFF, 0}, so top becomes 1.
    if (a->d[i] == 0 && i == a->top - 1) a->top--;
    return 1;
}

int Tavu_XTAVU_XBN_mul_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w) {
    if (a->top == 0) return 1;
    if (w == 0) {
        Tavu_XTAVU_XBN_zero(a);
        return 1;
    }
    uint32_t carry = Tavu_XTAVU_Xbn_mul_words(a->d, a->d, a->top, w);
    if (carry != 0) {
        if (TavuBnWexpand(a, a->top + 1) == nullptr) return 0;
        a->d[a->top++] = carry;
    }
    return 1;
}

uint32_t Tavu_XTAVU_XBN_mod_word(const Tavu_XTAVU_XBIGNUM *a, uint32_t w) {
    // No real remainder can equal this value, since a remainder is below w. The sign of a is
    // ignored.
    if (w == 0) return 0xFFFFFFFFu;
    uint64_t rem = 0;
    // rem stays below w, so the shifted value fits 64 bits: {5, 1} mod 7 goes from 1 to (2^32 + 5)
    // % 7 = 2.
    for (int i = a->top - 1; i >= 0; i--) rem = ((rem << 32) | a->d[i]) % w;
    return static_cast<uint32_t>(rem);
}
