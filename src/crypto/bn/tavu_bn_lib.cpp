// Number records: life cycle, growth, copies, bytes in, bits and comparison.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

// Bit length of each byte value.
const uint8_t kBitsOfByte[256] = {
    0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

// The shared constant one; never written.
uint32_t g_oneWord = 1;
// The static flag stops the free functions from releasing g_oneWord and makes
// Tavu_XTAVU_XBN_expand refuse to replace it.
const Tavu_XTAVU_XBIGNUM g_one = {&g_oneWord, 1, 1, 0, TAVU_XBN_FLG_STATIC_DATA};

} // namespace

Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_new(void) {
    Tavu_XTAVU_XBIGNUM *a = nullptr;
    if (tavu_sftp_malloc(&a, sizeof(*a)) != 0) return nullptr;
    Tavu_XTAVU_XBN_init(a);
    // Set after the init call, which zeroes the flags; without this bit the free functions would
    // leave the record itself allocated.
    a->flags = TAVU_XBN_FLG_MALLOCED;
    return a;
}

void Tavu_XTAVU_XBN_init(Tavu_XTAVU_XBIGNUM *a) {
    a->d = nullptr;
    a->top = 0;
    a->dmax = 0;
    a->neg = 0;
    a->flags = 0;
}

void Tavu_XTAVU_XBN_free(Tavu_XTAVU_XBIGNUM *a) {
    if (a == nullptr) return;
    // Static words belong to someone else, so the record only lets go of them.
    if (a->d != nullptr && (a->flags & TAVU_XBN_FLG_STATIC_DATA) == 0) tavu_sftp_free(a->d);
    if (a->flags & TAVU_XBN_FLG_MALLOCED) {
        tavu_sftp_free(a);
        return;
    }
    // A record that lives on: an empty number, so a later growth cannot
    // write through the released words.
    a->flags |= TAVU_XBN_FLG_FREE;
    a->d = nullptr;
    a->top = 0;
    a->dmax = 0;
    a->neg = 0;
}

void Tavu_XTAVU_XBN_clear_free(Tavu_XTAVU_XBIGNUM *a) {
    if (a == nullptr) return;
    // Kept aside because the record itself is cleansed before the malloc bit is tested.
    uint32_t flags = a->flags;
    if (a->d != nullptr) {
        // The whole capacity is wiped, not just top words: an earlier, longer value may have left
        // words above top.
        Tavu_XTAVU_XBN_cleanse(a->d, static_cast<uint32_t>(a->dmax) * 4u);
        if ((flags & TAVU_XBN_FLG_STATIC_DATA) == 0) tavu_sftp_free(a->d);
    }
    Tavu_XTAVU_XBN_cleanse(a, sizeof(*a));
    if (flags & TAVU_XBN_FLG_MALLOCED) {
        tavu_sftp_free(a);
    } else {
        // The record stays usable as an empty number.
        Tavu_XTAVU_XBN_init(a);
    }
}

void Tavu_XTAVU_XBN_clear(Tavu_XTAVU_XBIGNUM *a) {
    if (a->d != nullptr) tavu_sftp_memset(a->d, 0, static_cast<size_t>(a->dmax) * 4u);
    a->top = 0;
    a->neg = 0;
}

// Capacity only grows, to exactly the words asked for, and the value is kept. On failure the
// number is unchanged. The words above top are not set here, so a caller must write them before it
// raises top.
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_expand(Tavu_XTAVU_XBIGNUM *a, int32_t words) {
    if (words <= a->dmax) return a;
    if (words > TAVU_XBN_MAX_WORDS || (a->flags & TAVU_XBN_FLG_STATIC_DATA)) return nullptr;
    uint32_t *nd = nullptr;
    if (tavu_sftp_malloc(&nd, static_cast<size_t>(words) * 4u) != 0) return nullptr;
    const uint32_t *od = a->d;
    int32_t i = 0;
    // Four words a round, then the rest singly: with top = 6 this loop moves words 0 to 3 and the
    // next one words 4 and 5.
    for (; i + 4 <= a->top; i += 4) {
        nd[i] = od[i];
        nd[i + 1] = od[i + 1];
        nd[i + 2] = od[i + 2];
        nd[i + 3] = od[i + 3];
    }
    for (; i < a->top; i++) nd[i] = od[i];
    if (a->d != nullptr) {
        // The old words may have held a secret.
        Tavu_XTAVU_XBN_cleanse(a->d, static_cast<uint32_t>(a->dmax) * 4u);
        tavu_sftp_free(a->d);
    }
    a->d = nd;
    a->dmax = words;
    return a;
}

// Value and sign are copied but flags are not: a copy of a number marked constant-time is not
// marked itself, and dst keeps its own flags. A caller that needs the mark must apply it again.
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_copy(Tavu_XTAVU_XBIGNUM *dst, const Tavu_XTAVU_XBIGNUM *src) {
    if (dst == src) return dst;
    if (TavuBnWexpand(dst, src->top) == nullptr) return nullptr;
    if (src->top > 0) tavu_sftp_memcpy(dst->d, src->d, static_cast<size_t>(src->top) * 4u);
    dst->top = src->top;
    dst->neg = src->neg;
    return dst;
}

int Tavu_XTAVU_XBN_set_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w) {
    if (TavuBnWexpand(a, 1) == nullptr) return 0;
    a->neg = 0;
    a->d[0] = w;
    // Zero is held as top = 0, even though d[0] has been written.
    a->top = w != 0 ? 1 : 0;
    return 1;
}

// Zero never takes a sign. Tavu_XTAVU_XBN_cmp looks at neg first and would otherwise rank a
// negative zero below a plain one.
void Tavu_XTAVU_XBN_set_negative(Tavu_XTAVU_XBIGNUM *a, int flag) { a->neg = (flag != 0 && a->top != 0) ? 1 : 0; }

// Reads a big-endian magnitude. With a null ret the number is created here and passes to the
// caller; on failure only such a created number is freed, never one the caller supplied.
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_bin2bn(const uint8_t *s, uint32_t len, Tavu_XTAVU_XBIGNUM *ret) {
    Tavu_XTAVU_XBIGNUM *created = nullptr;
    if (ret == nullptr) {
        ret = created = Tavu_XTAVU_XBN_new();
        if (ret == nullptr) return nullptr;
    }
    // Leading zero bytes are dropped first, so the word count covers significant bytes only and
    // padding cannot exceed the size limit.
    while (len > 0 && *s == 0) {
        s++;
        len--;
    }
    if (len == 0) {
        Tavu_XTAVU_XBN_zero(ret);
        return ret;
    }
    // Not (len + 3) / 4: that wraps for lengths near 2^32.
    uint32_t words = len / 4 + (len % 4 != 0 ? 1u : 0u);
    if (words > static_cast<uint32_t>(TAVU_XBN_MAX_WORDS) || TavuBnWexpand(ret, static_cast<int32_t>(words)) == nullptr) {
        Tavu_XTAVU_XBN_free(created);
        return nullptr;
    }
    // Bytes arrive most significant first; fill from the top word down.
    uint32_t w = 0;
    // m is the number of further bytes the current word still needs, so the top word may be short.
    // For len = 5 there are 2 words and m = 0: the first byte alone becomes d[1], then m = 3 lets
    // the other four fill d[0].
    uint32_t m = (len - 1) % 4;
    uint32_t i = words;
    for (uint32_t k = 0; k < len; k++) {
        w = (w << 8) | s[k];
        if (m-- == 0) {
            ret->d[--i] = w;
            w = 0;
            m = 3;
        }
    }
    ret->top = static_cast<int32_t>(words);
    ret->neg = 0;
    TavuBnCorrectTop(ret);
    return ret;
}

const Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_value_one(void) { return &g_one; }

// Narrows to the highest non-zero byte and adds the bits below it: 0x00012345 has 1 in its third
// byte, giving 1 + 16 = 17. Zero gives 0.
int Tavu_XTAVU_XBN_num_bits_word(uint32_t w) {
    if (w & 0xFFFF0000u) {
        if (w & 0xFF000000u) return kBitsOfByte[w >> 24] + 24;
        return kBitsOfByte[w >> 16] + 16;
    }
    if (w & 0xFF00u) return kBitsOfByte[w >> 8] + 8;
    return kBitsOfByte[w];
}

int Tavu_XTAVU_XBN_num_bits(const Tavu_XTAVU_XBIGNUM *a) {
    if (a->top == 0) return 0;
    // Relies on the top word being non-zero. With top = 2 and d[1] = 5 the length is 32 + 3 = 35.
    return (a->top - 1) * 32 + Tavu_XTAVU_XBN_num_bits_word(a->d[a->top - 1]);
}

int Tavu_XTAVU_XBN_is_bit_set(const Tavu_XTAVU_XBIGNUM *a, int n) {
    if (n < 0) return 0;
    int i = n / 32;
    if (a->top <= i) return 0;
    return static_cast<int>((a->d[i] >> (n % 32)) & 1u);
}

int Tavu_XTAVU_XBN_set_bit(Tavu_XTAVU_XBIGNUM *a, int n) {
    if (n < 0) return 0;
    int i = n / 32;
    if (a->top <= i) {
        if (TavuBnWexpand(a, i + 1) == nullptr) return 0;
        // Words above the old top may hold leftovers. Setting bit 40 of a zero clears words 0 and
        // 1, makes top 2 and then sets bit 8 of d[1].
        for (int k = a->top; k <= i; k++) a->d[k] = 0;
        a->top = i + 1;
    }
    a->d[i] |= 1u << (n % 32);
    return 1;
}

int Tavu_XTAVU_XBN_ucmp(const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b) {
    // More words means a larger magnitude only while neither number has zero top words. The result
    // can be any size, so callers may test only its sign.
    int i = a->top - b->top;
    if (i != 0) return i;
    for (int k = a->top - 1; k >= 0; k--) {
        if (a->d[k] != b->d[k]) return a->d[k] > b->d[k] ? 1 : -1;
    }
    return 0;
}

int Tavu_XTAVU_XBN_cmp(const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b) {
    if (a == nullptr || b == nullptr) {
        // A null sorts after every number, and two nulls are equal.
        if (a != nullptr) return -1;
        if (b != nullptr) return 1;
        return 0;
    }
    if (a->neg != b->neg) return a->neg ? -1 : 1;
    // For two negatives the order of magnitudes is reversed: -5 against -3 has the larger
    // magnitude, so gt = -1 is returned.
    int gt = a->neg ? -1 : 1;
    if (a->top != b->top) return a->top > b->top ? gt : -gt;
    for (int k = a->top - 1; k >= 0; k--) {
        if (a->d[k] != b->d[k]) return a->d[k] > b->d[k] ? gt : -gt;
    }
    return 0;
}
