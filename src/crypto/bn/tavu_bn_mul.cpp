// Products and squares: schoolbook, Comba and Karatsuba on word arrays, and
// the number-level multiplication and squaring that choose between them.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"
#include "tavu_sftposal.h"

namespace {

// Karatsuba starts at this many words.
constexpr int kRecursiveMin = 16;

void zeroWords(uint32_t *r, int n) {
    if (n > 0) tavu_sftp_memset(r, 0, static_cast<size_t>(n) * 4u);
}

// Forms |a0 - a1| in t[0..n) and |b1 - b0| in t[n..2n) for operands split
// at n words (high parts tna and tnb words). Returns false when either
// difference is zero (the middle product vanishes); *neg tells whether
// (a0 - a1)(b1 - b0) is negative.
bool karatsubaDiffs(uint32_t *t, const uint32_t *a, const uint32_t *b, int n, int tna, int tnb, bool *neg) {
    int c1 = Tavu_XTAVU_Xbn_cmp_part_words(a, a + n, tna, n - tna);
    int c2 = Tavu_XTAVU_Xbn_cmp_part_words(b + n, b, tnb, tnb - n);
    if (c1 == 0 || c2 == 0) return false;
    if (c1 > 0) Tavu_XTAVU_Xbn_sub_part_words(t, a, a + n, tna, n - tna);
    else Tavu_XTAVU_Xbn_sub_part_words(t, a + n, a, tna, tna - n);
    if (c2 > 0) Tavu_XTAVU_Xbn_sub_part_words(t + n, b + n, b, tnb, tnb - n);
    else Tavu_XTAVU_Xbn_sub_part_words(t + n, b, b + n, tnb, n - tnb);
    *neg = (c1 > 0) != (c2 > 0);
    return true;
}

// r[0..2n) holds the low product, r[2n..4n) the high one and t[2n..4n) the
// middle product |x0 - x1| |y1 - y0| (subtracted when neg); adds
// low + high +/- middle at word n of r. t[0..2n) is scratch.
void karatsubaCombine(uint32_t *r, uint32_t *t, int n, bool neg) {
    int n2 = 2 * n;
    int c = static_cast<int>(Tavu_XTAVU_Xbn_add_words(t, r, r + n2, n2));
    if (neg) c -= static_cast<int>(Tavu_XTAVU_Xbn_sub_words(t + n2, t, t + n2, n2));
    else c += static_cast<int>(Tavu_XTAVU_Xbn_add_words(t + n2, t + n2, t, n2));
    c += static_cast<int>(Tavu_XTAVU_Xbn_add_words(r + n, r + n, t + n2, n2));
    // The middle term is never negative, so c is a carry of 0 to 2; it runs
    // up through the top quarter, and the true product always absorbs it.
    uint32_t carry = static_cast<uint32_t>(c);
    for (int i = n + n2; carry != 0 && i < 2 * n2; i++) {
        uint32_t s = r[i] + carry;
        carry = s < carry ? 1u : 0u;
        r[i] = s;
    }
}

} // namespace

void Tavu_XTAVU_Xbn_mul_normal(uint32_t *r, const uint32_t *a, int na, const uint32_t *b, int nb) {
    if (na < nb) {
        const uint32_t *tp = a;
        a = b;
        b = tp;
        int tn = na;
        na = nb;
        nb = tn;
    }
    if (nb <= 0) {
        zeroWords(r, na);
        return;
    }
    r[na] = Tavu_XTAVU_Xbn_mul_words(r, a, na, b[0]);
    for (int i = 1; i < nb; i++) r[na + i] = Tavu_XTAVU_Xbn_mul_add_words(r + i, a, na, b[i]);
}

void Tavu_XTAVU_Xbn_sqr_normal(uint32_t *r, const uint32_t *a, int n, uint32_t *tmp) {
    int max = 2 * n;
    if (n <= 0) return;
    // Each cross product a[i] a[j] (i < j) once, at word i + j.
    r[0] = 0;
    r[max - 1] = 0;
    uint32_t *rp = r + 1;
    int j = n - 1;
    if (j > 0) {
        rp[j] = Tavu_XTAVU_Xbn_mul_words(rp, a + 1, j, a[0]);
        rp += 2;
    }
    for (int i = 2; i < n; i++) {
        j--;
        rp[j] = Tavu_XTAVU_Xbn_mul_add_words(rp, a + i, j, a[i - 1]);
        rp += 2;
    }
    // Doubled, plus the squares of the words.
    Tavu_XTAVU_Xbn_add_words(r, r, r, max);
    Tavu_XTAVU_Xbn_sqr_words(tmp, a, n);
    Tavu_XTAVU_Xbn_add_words(r, r, tmp, max);
}

void Tavu_XTAVU_Xbn_mul_recursive(uint32_t *r, const uint32_t *a, const uint32_t *b, int n2, int dna, int dnb,
                                  uint32_t *t) {
    if (n2 == 8 && dna == 0 && dnb == 0) {
        Tavu_XTAVU_Xbn_mul_comba8(r, a, b);
        return;
    }
    if (n2 < kRecursiveMin) {
        Tavu_XTAVU_Xbn_mul_normal(r, a, n2 + dna, b, n2 + dnb);
        zeroWords(r + 2 * n2 + dna + dnb, -(dna + dnb));
        return;
    }
    int n = n2 / 2;
    bool neg = false;
    bool middle = karatsubaDiffs(t, a, b, n, n + dna, n + dnb, &neg);
    uint32_t *p = t + 2 * n2;
    if (n == 8 && dna == 0 && dnb == 0) {
        if (middle) Tavu_XTAVU_Xbn_mul_comba8(t + n2, t, t + n);
        else zeroWords(t + n2, n2);
        Tavu_XTAVU_Xbn_mul_comba8(r, a, b);
        Tavu_XTAVU_Xbn_mul_comba8(r + n2, a + n, b + n);
    } else {
        if (middle) Tavu_XTAVU_Xbn_mul_recursive(t + n2, t, t + n, n, 0, 0, p);
        else zeroWords(t + n2, n2);
        Tavu_XTAVU_Xbn_mul_recursive(r, a, b, n, 0, 0, p);
        Tavu_XTAVU_Xbn_mul_recursive(r + n2, a + n, b + n, n, dna, dnb, p);
    }
    karatsubaCombine(r, t, n, neg);
}

void Tavu_XTAVU_Xbn_mul_part_recursive(uint32_t *r, const uint32_t *a, const uint32_t *b, int n, int tna, int tnb,
                                       uint32_t *t) {
    int n2 = 2 * n;
    if (n < 8) {
        Tavu_XTAVU_Xbn_mul_normal(r, a, n + tna, b, n + tnb);
        zeroWords(r + n2 + tna + tnb, n2 - tna - tnb);
        return;
    }
    bool neg = false;
    bool middle = karatsubaDiffs(t, a, b, n, tna, tnb, &neg);
    uint32_t *p = t + 2 * n2;
    if (n == 8) {
        if (middle) Tavu_XTAVU_Xbn_mul_comba8(t + n2, t, t + n);
        else zeroWords(t + n2, n2);
        Tavu_XTAVU_Xbn_mul_comba8(r, a, b);
        Tavu_XTAVU_Xbn_mul_normal(r + n2, a + n, tna, b + n, tnb);
        zeroWords(r + n2 + tna + tnb, n2 - tna - tnb);
    } else {
        if (middle) Tavu_XTAVU_Xbn_mul_recursive(t + n2, t, t + n, n, 0, 0, p);
        else zeroWords(t + n2, n2);
        Tavu_XTAVU_Xbn_mul_recursive(r, a, b, n, 0, 0, p);
        // The high product of the two tails, into r[n2..2 n2).
        uint32_t *rh = r + n2;
        const uint32_t *ah = a + n;
        const uint32_t *bh = b + n;
        int i = n / 2;
        int j = (tna > tnb ? tna : tnb) - i;
        if (j == 0) {
            Tavu_XTAVU_Xbn_mul_recursive(rh, ah, bh, i, tna - i, tnb - i, p);
            zeroWords(rh + 2 * i, n2 - 2 * i);
        } else if (j > 0) {
            Tavu_XTAVU_Xbn_mul_part_recursive(rh, ah, bh, i, tna - i, tnb - i, p);
        } else {
            zeroWords(rh, n2);
            if (tna < kRecursiveMin && tnb < kRecursiveMin) {
                Tavu_XTAVU_Xbn_mul_normal(rh, ah, tna, bh, tnb);
            } else {
                // Both tails are shorter than i: halve i until it fits them.
                for (;;) {
                    i /= 2;
                    if (i < tna || i < tnb) {
                        Tavu_XTAVU_Xbn_mul_part_recursive(rh, ah, bh, i, tna - i, tnb - i, p);
                        break;
                    }
                    if (i == tna || i == tnb) {
                        Tavu_XTAVU_Xbn_mul_recursive(rh, ah, bh, i, tna - i, tnb - i, p);
                        break;
                    }
                }
            }
        }
    }
    karatsubaCombine(r, t, n, neg);
}

void Tavu_XTAVU_Xbn_sqr_recursive(uint32_t *r, const uint32_t *a, int n2, uint32_t *t) {
    if (n2 == 4) {
        Tavu_XTAVU_Xbn_sqr_comba4(r, a);
        return;
    }
    if (n2 == 8) {
        Tavu_XTAVU_Xbn_sqr_comba8(r, a);
        return;
    }
    if (n2 < kRecursiveMin) {
        Tavu_XTAVU_Xbn_sqr_normal(r, a, n2, t + 2 * n2);
        return;
    }
    int n = n2 / 2;
    // Middle term: a0^2 + a1^2 - (a0 - a1)^2 = 2 a0 a1.
    int c = Tavu_XTAVU_Xbn_cmp_words(a, a + n, n);
    if (c > 0) Tavu_XTAVU_Xbn_sub_words(t, a, a + n, n);
    else if (c < 0) Tavu_XTAVU_Xbn_sub_words(t, a + n, a, n);
    uint32_t *p = t + 2 * n2;
    if (c != 0) Tavu_XTAVU_Xbn_sqr_recursive(t + n2, t, n, p);
    else zeroWords(t + n2, n2);
    Tavu_XTAVU_Xbn_sqr_recursive(r, a, n, p);
    Tavu_XTAVU_Xbn_sqr_recursive(r + n2, a + n, n, p);
    karatsubaCombine(r, t, n, true);
}

int Tavu_XTAVU_XBN_mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                       Tavu_XTAVU_XBN_CTX *ctx) {
    int al = a->top;
    int bl = b->top;
    if (al == 0 || bl == 0) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    int top = al + bl;
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *rr = (r == a || r == b) ? frame.get() : r;
    if (rr == nullptr) return 0;
    int neg = a->neg ^ b->neg;
    int diff = al - bl;
    if (al == 8 && bl == 8) {
        if (TavuBnWexpand(rr, 16) == nullptr) return 0;
        Tavu_XTAVU_Xbn_mul_comba8(rr->d, a->d, b->d);
    } else if (al >= kRecursiveMin && bl >= kRecursiveMin && diff >= -1 && diff <= 1) {
        // j: the largest power of two not above the longer operand.
        int j = 1 << (Tavu_XTAVU_XBN_num_bits_word(static_cast<uint32_t>(al >= bl ? al : bl)) - 1);
        Tavu_XTAVU_XBIGNUM *t = frame.get();
        if (t == nullptr) return 0;
        if (al > j || bl > j) {
            if (TavuBnWexpand(t, 8 * j) == nullptr || TavuBnWexpand(rr, 4 * j) == nullptr) return 0;
            Tavu_XTAVU_Xbn_mul_part_recursive(rr->d, a->d, b->d, j, al - j, bl - j, t->d);
        } else {
            if (TavuBnWexpand(t, 4 * j) == nullptr || TavuBnWexpand(rr, 2 * j) == nullptr) return 0;
            Tavu_XTAVU_Xbn_mul_recursive(rr->d, a->d, b->d, j, al - j, bl - j, t->d);
        }
    } else {
        if (TavuBnWexpand(rr, top) == nullptr) return 0;
        Tavu_XTAVU_Xbn_mul_normal(rr->d, a->d, al, b->d, bl);
    }
    rr->top = top;
    rr->neg = neg;
    TavuBnCorrectTop(rr);
    if (rr != r && Tavu_XTAVU_XBN_copy(r, rr) == nullptr) return 0;
    return 1;
}

int Tavu_XTAVU_XBN_sqr(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, Tavu_XTAVU_XBN_CTX *ctx) {
    int al = a->top;
    if (al == 0) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *rr = (r == a) ? frame.get() : r;
    Tavu_XTAVU_XBIGNUM *tmp = frame.get();
    if (rr == nullptr || tmp == nullptr) return 0;
    int max = 2 * al;
    if (TavuBnWexpand(rr, max) == nullptr) return 0;
    if (al == 4) {
        Tavu_XTAVU_Xbn_sqr_comba4(rr->d, a->d);
    } else if (al == 8) {
        Tavu_XTAVU_Xbn_sqr_comba8(rr->d, a->d);
    } else if (al < kRecursiveMin) {
        uint32_t scratch[2 * kRecursiveMin];
        Tavu_XTAVU_Xbn_sqr_normal(rr->d, a->d, al, scratch);
    } else if ((al & (al - 1)) == 0) {
        if (TavuBnWexpand(tmp, 4 * al) == nullptr) return 0;
        Tavu_XTAVU_Xbn_sqr_recursive(rr->d, a->d, al, tmp->d);
    } else {
        if (TavuBnWexpand(tmp, max) == nullptr) return 0;
        Tavu_XTAVU_Xbn_sqr_normal(rr->d, a->d, al, tmp->d);
    }
    rr->neg = 0;
    rr->top = (a->d[al - 1] < 0x10000u) ? max - 1 : max;
    TavuBnCorrectTop(rr);
    if (rr != r && Tavu_XTAVU_XBN_copy(r, rr) == nullptr) return 0;
    return 1;
}
