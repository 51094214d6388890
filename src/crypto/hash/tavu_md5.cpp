// MD5 (RFC 1321) with an unrolled compression function.
#include "crypto/hash/tavu_md5.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_hash_bytes.h"

using namespace tavu_hash;

namespace {

// Computes the 16-byte MD5 digest of a message that arrives in pieces. The constructor or reset
// sets the starting state, update adds to the bit count and passes the bytes to absorb with
// compress as the block callback, and final pads the pending bytes and writes out h. The functions
// are also gathered in TavuMd5_class, to whose header the constructor points the object. All state
// lives in the caller's TavuMd5, and final leaves h and bits as they stand, so a reset must come
// before the next message.
inline uint32_t fF(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Bitwise choice by z: a set bit takes x, a clear bit takes y. With x = 1, y = 0, z = 1 it gives 0
// ^ (1 & 1) = 1, the bit of x.
inline uint32_t fG(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t fH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t fI(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Reads the local array x of the function that uses it. It expands to two bare statements, so it
// can't be the body of an unbraced if or loop.
#define MD5_STEP(f, a, b, c, d, k, t, s)                                                           \
    a += f(b, c, d) + x[k] + (t);                                                                  \
    a = rotl32(a, s) + b;

// Folds count consecutive 64-byte blocks at p into h; a count of 0 leaves h alone.
void compress(uint32_t h[4], const uint8_t *p, uint32_t count) {
    uint32_t x[16];
    for (; count != 0; count--, p += 64) {
        for (int i = 0; i < 16; i++) x[i] = load32le(p + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // The variables aren't shuffled after a step; the argument order turns instead (a, d, c,
        // b) and is back in place after four. The word index starts at 0, 1, 5 and 0 in the four
        // groups of 16 and moves on by 1, 5, 3 and 7 modulo 16, so each group uses every word
        // once.
        MD5_STEP(fF, a, b, c, d, 0, 0xd76aa478u, 7)
        MD5_STEP(fF, d, a, b, c, 1, 0xe8c7b756u, 12)
        MD5_STEP(fF, c, d, a, b, 2, 0x242070dbu, 17)
        MD5_STEP(fF, b, c, d, a, 3, 0xc1bdceeeu, 22)
        MD5_STEP(fF, a, b, c, d, 4, 0xf57c0fafu, 7)
        MD5_STEP(fF, d, a, b, c, 5, 0x4787c62au, 12)
        MD5_STEP(fF, c, d, a, b, 6, 0xa8304613u, 17)
        MD5_STEP(fF, b, c, d, a, 7, 0xfd469501u, 22)
        MD5_STEP(fF, a, b, c, d, 8, 0x698098d8u, 7)
        MD5_STEP(fF, d, a, b, c, 9, 0x8b44f7afu, 12)
        MD5_STEP(fF, c, d, a, b, 10, 0xffff5bb1u, 17)
        MD5_STEP(fF, b, c, d, a, 11, 0x895cd7beu, 22)
        MD5_STEP(fF, a, b, c, d, 12, 0x6b901122u, 7)
        MD5_STEP(fF, d, a, b, c, 13, 0xfd987193u, 12)
        MD5_STEP(fF, c, d, a, b, 14, 0xa679438eu, 17)
        MD5_STEP(fF, b, c, d, a, 15, 0x49b40821u, 22)

        MD5_STEP(fG, a, b, c, d, 1, 0xf61e2562u, 5)
        MD5_STEP(fG, d, a, b, c, 6, 0xc040b340u, 9)
        MD5_STEP(fG, c, d, a, b, 11, 0x265e5a51u, 14)
        MD5_STEP(fG, b, c, d, a, 0, 0xe9b6c7aau, 20)
        MD5_STEP(fG, a, b, c, d, 5, 0xd62f105du, 5)
        MD5_STEP(fG, d, a, b, c, 10, 0x02441453u, 9)
        MD5_STEP(fG, c, d, a, b, 15, 0xd8a1e681u, 14)
        MD5_STEP(fG, b, c, d, a, 4, 0xe7d3fbc8u, 20)
        MD5_STEP(fG, a, b, c, d, 9, 0x21e1cde6u, 5)
        MD5_STEP(fG, d, a, b, c, 14, 0xc33707d6u, 9)
        MD5_STEP(fG, c, d, a, b, 3, 0xf4d50d87u, 14)
        MD5_STEP(fG, b, c, d, a, 8, 0x455a14edu, 20)
        MD5_STEP(fG, a, b, c, d, 13, 0xa9e3e905u, 5)
        MD5_STEP(fG, d, a, b, c, 2, 0xfcefa3f8u, 9)
        MD5_STEP(fG, c, d, a, b, 7, 0x676f02d9u, 14)
        MD5_STEP(fG, b, c, d, a, 12, 0x8d2a4c8au, 20)

        MD5_STEP(fH, a, b, c, d, 5, 0xfffa3942u, 4)
        MD5_STEP(fH, d, a, b, c, 8, 0x8771f681u, 11)
        MD5_STEP(fH, c, d, a, b, 11, 0x6d9d6122u, 16)
        MD5_STEP(fH, b, c, d, a, 14, 0xfde5380cu, 23)
        MD5_STEP(fH, a, b, c, d, 1, 0xa4beea44u, 4)
        MD5_STEP(fH, d, a, b, c, 4, 0x4bdecfa9u, 11)
        MD5_STEP(fH, c, d, a, b, 7, 0xf6bb4b60u, 16)
        MD5_STEP(fH, b, c, d, a, 10, 0xbebfbc70u, 23)
        MD5_STEP(fH, a, b, c, d, 13, 0x289b7ec6u, 4)
        MD5_STEP(fH, d, a, b, c, 0, 0xeaa127fau, 11)
        MD5_STEP(fH, c, d, a, b, 3, 0xd4ef3085u, 16)
        MD5_STEP(fH, b, c, d, a, 6, 0x04881d05u, 23)
        MD5_STEP(fH, a, b, c, d, 9, 0xd9d4d039u, 4)
        MD5_STEP(fH, d, a, b, c, 12, 0xe6db99e5u, 11)
        MD5_STEP(fH, c, d, a, b, 15, 0x1fa27cf8u, 16)
        MD5_STEP(fH, b, c, d, a, 2, 0xc4ac5665u, 23)

        MD5_STEP(fI, a, b, c, d, 0, 0xf4292244u, 6)
        MD5_STEP(fI, d, a, b, c, 7, 0x432aff97u, 10)
        MD5_STEP(fI, c, d, a, b, 14, 0xab9423a7u, 15)
        MD5_STEP(fI, b, c, d, a, 5, 0xfc93a039u, 21)
        MD5_STEP(fI, a, b, c, d, 12, 0x655b59c3u, 6)
        MD5_STEP(fI, d, a, b, c, 3, 0x8f0ccc92u, 10)
        MD5_STEP(fI, c, d, a, b, 10, 0xffeff47du, 15)
        MD5_STEP(fI, b, c, d, a, 1, 0x85845dd1u, 21)
        MD5_STEP(fI, a, b, c, d, 8, 0x6fa87e4fu, 6)
        MD5_STEP(fI, d, a, b, c, 15, 0xfe2ce6e0u, 10)
        MD5_STEP(fI, c, d, a, b, 6, 0xa3014314u, 15)
        MD5_STEP(fI, b, c, d, a, 13, 0x4e0811a1u, 21)
        MD5_STEP(fI, a, b, c, d, 4, 0xf7537e82u, 6)
        MD5_STEP(fI, d, a, b, c, 11, 0xbd3af235u, 10)
        MD5_STEP(fI, c, d, a, b, 2, 0x2ad7d2bbu, 15)
        MD5_STEP(fI, b, c, d, a, 9, 0xeb86d391u, 21)
        h[0] += a;
        // The block's result is added to the old chaining value, not stored over it; without this
        // the rounds could be run backwards.
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
}

#undef MD5_STEP

const uint32_t kInit[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

} // namespace

const TavuDigestClass TavuMd5_class =
    TavuDigest_makeClass(TavuMd5_destroy, TavuMd5_size, TavuMd5_update, TavuMd5_copy, TavuMd5_final,
                         TavuMd5_reset);

void TavuMd5_ctor(TavuMd5 *s) {
    s->obj.cls = &TavuMd5_class.base.hdr;
    std::memcpy(s->h, kInit, sizeof kInit);
    s->bits = 0;
    std::memset(s->data, 0, sizeof s->data);
    s->num = 0;
}

void TavuMd5_destroy(void *self) { wipeState<TavuMd5>(self); }

uint32_t TavuMd5_size(const void *) { return 16; }

int TavuMd5_update(void *self, const uint8_t *data, uint32_t len) {
    if (len == 0) return 1;
    TavuMd5 *s = static_cast<TavuMd5 *>(self);
    // The cast comes before the shift because len << 3 in 32 bits would lose the top: 0x20000000
    // bytes would count as 0 bits.
    s->bits += static_cast<uint64_t>(len) << 3;
    absorb<64>(s->data, s->num, data, len, [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    return 1;
}

int TavuMd5_copy(void *self, const void *other) { return copyState<TavuMd5>(self, other); }

int TavuMd5_final(void *self, uint8_t *out) {
    TavuMd5 *s = static_cast<TavuMd5 *>(self);
    uint8_t length[8];
    // MD5 stores the length low byte first, unlike the SHA digests. It must be taken from bits,
    // which covers the whole message, while num covers just the tail.
    store64le(length, s->bits);
    pad<64, 8>(s->data, s->num, length, [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    s->num = 0;
    // The words go out low byte first too, so 0x67452301 would be written as 01 23 45 67.
    for (int i = 0; i < 4; i++) store32le(out + 4 * i, s->h[i]);
    return 1;
}

int TavuMd5_reset(void *self) {
    TavuMd5_ctor(static_cast<TavuMd5 *>(self));
    return 1;
}
