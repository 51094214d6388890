// MD4 (RFC 1320) with an unrolled compression function.
#include "crypto/hash/tavu_md4.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_hash_bytes.h"

using namespace tavu_hash;

namespace {

// Picks the bit of y where x is 1 and the bit of z where x is 0, without needing the complement of
// x.
inline uint32_t fF(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Majority vote: a result bit is 1 when at least two of the three input bits are.
inline uint32_t fG(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t fH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

#define MD4_STEP(f, a, b, c, d, k, t, s) a = rotl32(a + f(b, c, d) + x[k] + (t), s);
// Four steps with the roles of the registers rotated, so no values are moved between steps and the
// next row starts with a in front again.
#define MD4_ROW(f, k0, k1, k2, k3, t, s0, s1, s2, s3)                                              \
    MD4_STEP(f, a, b, c, d, k0, t, s0)                                                             \
    MD4_STEP(f, d, a, b, c, k1, t, s1)                                                             \
    MD4_STEP(f, c, d, a, b, k2, t, s2)                                                             \
    MD4_STEP(f, b, c, d, a, k3, t, s3)

void compress(uint32_t h[4], const uint8_t *p, uint32_t count) {
    uint32_t x[16];
    for (; count != 0; count--, p += 64) {
        for (int i = 0; i < 16; i++) x[i] = load32le(p + 4 * i);
        // The steps work on copies because the old chaining value is added back to the result
        // after all 48 of them.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        MD4_ROW(fF, 0, 1, 2, 3, 0u, 3, 7, 11, 19)
        MD4_ROW(fF, 4, 5, 6, 7, 0u, 3, 7, 11, 19)
        MD4_ROW(fF, 8, 9, 10, 11, 0u, 3, 7, 11, 19)
        MD4_ROW(fF, 12, 13, 14, 15, 0u, 3, 7, 11, 19)
        MD4_ROW(fG, 0, 4, 8, 12, 0x5A827999u, 3, 5, 9, 13)
        MD4_ROW(fG, 1, 5, 9, 13, 0x5A827999u, 3, 5, 9, 13)
        MD4_ROW(fG, 2, 6, 10, 14, 0x5A827999u, 3, 5, 9, 13)
        MD4_ROW(fG, 3, 7, 11, 15, 0x5A827999u, 3, 5, 9, 13)
        MD4_ROW(fH, 0, 8, 4, 12, 0x6ED9EBA1u, 3, 9, 11, 15)
        MD4_ROW(fH, 2, 10, 6, 14, 0x6ED9EBA1u, 3, 9, 11, 15)
        MD4_ROW(fH, 1, 9, 5, 13, 0x6ED9EBA1u, 3, 9, 11, 15)
        MD4_ROW(fH, 3, 11, 7, 15, 0x6ED9EBA1u, 3, 9, 11, 15)
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
}

#undef MD4_ROW
#undef MD4_STEP

const uint32_t kInit[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
// Long enough for the widest padding, 64 bytes, needed when 56 bytes are pending.
const uint8_t kPadding[64] = {0x80};

} // namespace

const TavuDigestClass TavuMd4_class =
    TavuDigest_makeClass(TavuMd4_destroy, TavuMd4_size, TavuMd4_update, TavuMd4_copy, TavuMd4_final,
                         TavuMd4_reset);

void TavuMd4_ctor(TavuMd4 *s) {
    s->obj.cls = &TavuMd4_class.base.hdr;
    s->count = 0;
    std::memcpy(s->h, kInit, sizeof kInit);
    std::memset(s->data, 0, sizeof s->data);
}

void TavuMd4_destroy(void *self) { wipeState<TavuMd4>(self); }

uint32_t TavuMd4_size(const void *) { return 16; }

int TavuMd4_update(void *self, const uint8_t *data, uint32_t len) {
    if (len == 0) return 1;
    TavuMd4 *s = static_cast<TavuMd4 *>(self);
    // The number of pending bytes is not stored but derived from count, so it must be read before
    // len is added. The value that absorb leaves in num is discarded.
    uint32_t num = static_cast<uint32_t>(s->count & 63);
    s->count += len;
    absorb<64>(s->data, num, data, len, [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    return 1;
}

int TavuMd4_copy(void *self, const void *other) { return copyState<TavuMd4>(self, other); }

// The padding and the length go through update, so the count afterwards
// includes them; the object needs a reset before the next message.
int TavuMd4_final(void *self, uint8_t *out) {
    TavuMd4 *s = static_cast<TavuMd4 *>(self);
    uint8_t length[8];
    // The length in bits is captured here, before the padding goes through update and raises
    // count.
    store64le(length, s->count << 3);
    uint32_t rem = static_cast<uint32_t>(s->count & 63);
    // Pads to 56 bytes past a block boundary, so that the 8 length bytes complete a block: 55
    // pending bytes take 1 byte of padding, 56 take 64.
    TavuMd4_update(s, kPadding, (rem < 56 ? 56 : 120) - rem);
    TavuMd4_update(s, length, 8);
    for (int i = 0; i < 4; i++) store32le(out + 4 * i, s->h[i]);
    return 1;
}

int TavuMd4_reset(void *self) {
    // Rerunning the constructor restores the initial chaining value, sets count to zero and clears
    // the buffered bytes.
    TavuMd4_ctor(static_cast<TavuMd4 *>(self));
    return 1;
}
