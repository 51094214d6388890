// SM3 (GB/T 32905) with an unrolled compression function.
#include "crypto/hash/tavu_sm3.h"

#include <array>
#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_hash_bytes.h"

using namespace tavu_hash;

namespace {

// T_j rotated left by j mod 32.
constexpr std::array<uint32_t, 64> makeT() {
    std::array<uint32_t, 64> t{};
    for (unsigned j = 0; j < 64; j++) {
        // Rounds 0 to 15 use the first constant and rounds 16 to 63 the second, the same split at
        // which compressBody changes its boolean functions.
        uint32_t v = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
        unsigned r = j % 32;
        // A rotation of zero is handled apart because v >> 32 is undefined for a 32-bit value and
        // would not be allowed in a constant expression; this happens at j = 0 and j = 32. For j =
        // 33, r is 1 and 0x7A879D8A becomes 0xF50F3B14.
        t[j] = r == 0 ? v : (v << r) | (v >> (32 - r));
    }
    return t;
}
constexpr std::array<uint32_t, 64> T = makeT();

const uint32_t kInit[8] = {0x7380166Fu, 0x4914B2B9u, 0x172442D7u, 0xDA8A0600u,
                           0xA96F30BCu, 0x163138AAu, 0xE38DEE4Du, 0xB0FB0E4Eu};

// p0 mixes the word that becomes the new E in a round, while p1 is used only in the message
// expansion. Swapping them would give a different hash.
inline uint32_t p0(uint32_t x) { return x ^ rotl32(x, 9) ^ rotl32(x, 17); }
inline uint32_t p1(uint32_t x) { return x ^ rotl32(x, 15) ^ rotl32(x, 23); }
inline uint32_t ff0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// Bitwise majority: a result bit is 1 when at least two of the three input bits are 1.
inline uint32_t ff1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
// Bitwise choice without a NOT: where x has a 1 bit the two z terms cancel and y remains, where it
// has a 0 bit z remains.
inline uint32_t gg1(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }

// One round; instead of shifting the eight words, B and F are rotated in
// place, the new A lands in D and the new E in H, and the next round names
// the words in their new order. From round 12 on, each round also expands
// the message word four rounds ahead, in a ring of 16.
#define SM3_W(j) w[(j)&15]
// Slot (j+4)&15 still holds the word from 16 positions earlier, which is the first input, so it
// can be overwritten in place. At j = 12 slot 0 receives word 16, made from slots 0, 7, 13, 3 and
// 10. Rounds below 12 need no expansion, since word j+4 is then still one of the 16 loaded ones.
#define SM3_EXPAND(j)                                                                              \
    if ((j) >= 12 && (j) < 64)                                                                     \
        SM3_W((j) + 4) = p1(SM3_W((j) + 4) ^ SM3_W((j) + 11) ^ rotl32(SM3_W((j) + 17), 15)) ^        \
                         rotl32(SM3_W((j) + 7), 7) ^ SM3_W((j) + 14);
// The expansion must come first because tt1 reads word j+4. Both tt1 and tt2 are computed before
// b, d, f or h is written, since they need the old values. The term ss1 ^ a12 is the second
// intermediate word of the standard's round.
#define SM3_R(ff, gg, a, b, c, d, e, f, g, h, j)                                                   \
    {                                                                                              \
        SM3_EXPAND(j)                                                                              \
        const uint32_t a12 = rotl32(a, 12);                                                        \
        const uint32_t ss1 = rotl32(a12 + e + T[j], 7);                                            \
        const uint32_t tt1 = ff(a, b, c) + d + (ss1 ^ a12) + (SM3_W(j) ^ SM3_W((j) + 4));          \
        const uint32_t tt2 = gg(e, f, g) + h + ss1 + SM3_W(j);                                     \
        b = rotl32(b, 9);                                                                          \
        d = tt1;                                                                                   \
        f = rotl32(f, 19);                                                                         \
        h = p0(tt2);                                                                               \
    }
// Each round shifts the argument names by one place: the first leaves the new A in d, so the
// second is called with d, a, b, c. After four rounds the names are back where they began, so each
// group can start with a.
#define SM3_R4(ff, gg, j)                                                                          \
    SM3_R(ff, gg, a, b, c, d, e, f, g, h, (j)) SM3_R(ff, gg, d, a, b, c, h, e, f, g, (j) + 1)      \
        SM3_R(ff, gg, c, d, a, b, g, h, e, f, (j) + 2) SM3_R(ff, gg, b, c, d, a, f, g, h, e, (j) + 3)

// The rounds, compiled once for any processor and once for BMI2.
__attribute__((always_inline)) inline void compressBody(uint32_t hv[8], const uint8_t *p, uint32_t count) {
    uint32_t w[16];
    for (; count != 0; count--, p += 64) {
        for (int i = 0; i < 16; i++) w[i] = load32be(p + 4 * i);
        // These are working copies; hv keeps the value from before the block, which is XORed in
        // after the last round. As 64 is a multiple of four, each word then sits under its own
        // name again.
        uint32_t a = hv[0], b = hv[1], c = hv[2], d = hv[3], e = hv[4], f = hv[5], g = hv[6], h = hv[7];
        // ff0 is passed twice because both boolean functions are a plain XOR in the first 16
        // rounds.
        SM3_R4(ff0, ff0, 0) SM3_R4(ff0, ff0, 4) SM3_R4(ff0, ff0, 8) SM3_R4(ff0, ff0, 12)
        SM3_R4(ff1, gg1, 16) SM3_R4(ff1, gg1, 20) SM3_R4(ff1, gg1, 24) SM3_R4(ff1, gg1, 28)
        SM3_R4(ff1, gg1, 32) SM3_R4(ff1, gg1, 36) SM3_R4(ff1, gg1, 40) SM3_R4(ff1, gg1, 44)
        SM3_R4(ff1, gg1, 48) SM3_R4(ff1, gg1, 52) SM3_R4(ff1, gg1, 56) SM3_R4(ff1, gg1, 60)
        hv[0] ^= a;
        hv[1] ^= b;
        hv[2] ^= c;
        hv[3] ^= d;
        hv[4] ^= e;
        hv[5] ^= f;
        hv[6] ^= g;
        hv[7] ^= h;
    }
}

TAVU_HASH_BMI2_COMPRESS(compress, compressBody, uint32_t)

#undef SM3_R4
#undef SM3_R
#undef SM3_EXPAND
#undef SM3_W

} // namespace

const TavuDigestClass TavuSm3_class =
    TavuDigest_makeClass(TavuSm3_destroy, TavuSm3_size, TavuSm3_update, TavuSm3_copy, TavuSm3_final,
                         TavuSm3_reset);

// Also serves as the reset, so it must set each field that a previous message could have changed.
void TavuSm3_ctor(TavuSm3 *s) {
    s->obj.cls = &TavuSm3_class.base.hdr;
    s->count = 0;
    std::memcpy(s->h, kInit, sizeof kInit);
    std::memset(s->data, 0, sizeof s->data);
}

void TavuSm3_destroy(void *self) { wipeState<TavuSm3>(self); }

uint32_t TavuSm3_size(const void *) { return 32; }

int TavuSm3_update(void *self, const uint8_t *data, uint32_t len) {
    // Returning early means data is not touched for an empty input and may be null.
    if (len == 0) return 1;
    TavuSm3 *s = static_cast<TavuSm3 *>(self);
    // The pending length has to be taken before count grows. With 60 bytes pending and 10 more
    // arriving, num is 60, whereas the new count of 70 would give 6.
    uint32_t num = static_cast<uint32_t>(s->count & 63);
    s->count += len;
    absorb<64>(s->data, num, data, len, [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    return 1;
}

int TavuSm3_copy(void *self, const void *other) { return copyState<TavuSm3>(self, other); }

int TavuSm3_final(void *self, uint8_t *out) {
    TavuSm3 *s = static_cast<TavuSm3 *>(self);
    uint8_t length[8];
    // The length field is in bits, modulo 2^64, as the shift drops the top three bits of count. A
    // 3-byte message stores 24, so the last byte is 0x18.
    store64be(length, s->count << 3);
    // The padding runs through compress and changes s->h, and count is not cleared here, so the
    // object needs a reset before it takes another message.
    pad<64, 8>(s->data, static_cast<uint32_t>(s->count & 63), length,
               [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    for (int i = 0; i < 8; i++) store32be(out + 4 * i, s->h[i]);
    return 1;
}

int TavuSm3_reset(void *self) {
    TavuSm3_ctor(static_cast<TavuSm3 *>(self));
    return 1;
}
