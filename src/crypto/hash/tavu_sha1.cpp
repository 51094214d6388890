// SHA-1 (FIPS 180): an unrolled portable core, and the x86 SHA extensions
// when the processor has them.
#include "crypto/hash/tavu_sha1.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_hash_bytes.h"
#include "crypto/hash/tavu_sha1_ni.h"


using namespace tavu_hash;

namespace {

// Computes the 20-byte SHA-1 digest of a message that arrives in pieces, and offers its block
// compression to other code. Update and final feed whole 64-byte blocks to TavuSha1_compress,
// which picks the SHA instructions or the portable rounds on each call; both read and write the
// same five words in h, so they can be mixed freely within a message. The object's bits, num and
// data follow the message between calls. Final doesn't restore the starting value, so a reset must
// come before the next message.
inline uint32_t f1(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t f2(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t f3(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// Message word i; from 16 on the schedule runs in a ring of 16 words.
#define SHA1_W(i)                                                                                  \
    ((i) < 16 ? w[(i)&15]                                                                          \
              : (w[(i)&15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^  \
                                        w[(i)&15],                                                 \
                                    1)))
// SHA1_W(i) stores into the ring from round 16 on, so it must be expanded exactly once per round
// and with i ascending. The new value lands in e, which the next round takes as its a.
#define SHA1_R(f, k, a, b, c, d, e, i)                                                             \
    e += f(b, c, d) + SHA1_W(i) + (k) + rotl32(a, 5);                                              \
    b = rotl32(b, 30);
// Five rounds turn the argument order full circle, so each group can start again from a, b, c, d,
// e.
#define SHA1_R5(f, k, i)                                                                           \
    SHA1_R(f, k, a, b, c, d, e, (i)) SHA1_R(f, k, e, a, b, c, d, (i) + 1)                          \
        SHA1_R(f, k, d, e, a, b, c, (i) + 2) SHA1_R(f, k, c, d, e, a, b, (i) + 3)                  \
            SHA1_R(f, k, b, c, d, e, a, (i) + 4)

} // namespace

void TavuSha1_compressPortable(uint32_t h[5], const uint8_t *p, uint32_t count) {
    uint32_t w[16];
    for (; count != 0; count--, p += 64) {
        for (int i = 0; i < 16; i++) w[i] = load32be(p + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        // Sixteen groups of five make the 80 rounds, with function and constant changing every 20.
        // The group at 15 crosses into the schedule: round 16 replaces w[0] with rotl32(w[13] ^
        // w[8] ^ w[2] ^ w[0], 1).
        SHA1_R5(f1, 0x5A827999u, 0) SHA1_R5(f1, 0x5A827999u, 5)
        SHA1_R5(f1, 0x5A827999u, 10) SHA1_R5(f1, 0x5A827999u, 15)
        SHA1_R5(f2, 0x6ED9EBA1u, 20) SHA1_R5(f2, 0x6ED9EBA1u, 25)
        SHA1_R5(f2, 0x6ED9EBA1u, 30) SHA1_R5(f2, 0x6ED9EBA1u, 35)
        SHA1_R5(f3, 0x8F1BBCDCu, 40) SHA1_R5(f3, 0x8F1BBCDCu, 45)
        SHA1_R5(f3, 0x8F1BBCDCu, 50) SHA1_R5(f3, 0x8F1BBCDCu, 55)
        SHA1_R5(f2, 0xCA62C1D6u, 60) SHA1_R5(f2, 0xCA62C1D6u, 65)
        SHA1_R5(f2, 0xCA62C1D6u, 70) SHA1_R5(f2, 0xCA62C1D6u, 75)
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

#undef SHA1_R5
#undef SHA1_R
#undef SHA1_W

namespace {

#ifdef TAVU_SHA1_X86
// Four rounds per step (tavu_sha1_ni.h).
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaNi(uint32_t h[5], const uint8_t *p,
                                                              uint32_t count) {
    const __m128i mask = TAVU_SHA1_NI_MASK;
    // Shuffle 0x1B reverses the four lanes, as the SHA instructions want A in the top lane while
    // h[0] loads into the lowest. E goes into the top lane of its own register.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (; count != 0; count--, p += 64) {
        const __m128i abcdSave = abcd, e0Save = e0;
        __m128i msg[4], e1;
        for (int i = 0; i < 4; i++)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), mask);
        TAVU_SHA1_NI_BLOCK(TAVU_SHA1_NI_NO_HOOK)
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        // After the last step e0 holds the state from four rounds earlier, whose A, rotated by 30,
        // is the final E; sha1nexte does that rotation and adds the saved E in one go.
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

const uint32_t kInit[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

} // namespace

void TavuSha1_compress(uint32_t h[5], const uint8_t *blocks, uint32_t count) {
#ifdef TAVU_SHA1_X86
    // The check has to come first: compressShaNi is built for instructions that fault on a
    // processor without them.
    if (cpuHasShaExtensions()) {
        compressShaNi(h, blocks, count);
        return;
    }
#endif
    TavuSha1_compressPortable(h, blocks, count);
}

const TavuDigestClass TavuSha1_class =
    TavuDigest_makeClass(TavuSha1_destroy, TavuSha1_size, TavuSha1_update, TavuSha1_copy, TavuSha1_final,
                         TavuSha1_reset, TavuSha1_transformBlock, TavuSha1_getState);

void TavuSha1_ctor(TavuSha1 *s) {
    s->obj.cls = &TavuSha1_class.base.hdr;
    std::memcpy(s->h, kInit, sizeof kInit);
    s->bits = 0;
    std::memset(s->data, 0, sizeof s->data);
    s->num = 0;
}

void TavuSha1_destroy(void *self) { wipeState<TavuSha1>(self); }

uint32_t TavuSha1_size(const void *) { return 20; }

int TavuSha1_update(void *self, const uint8_t *data, uint32_t len) {
    if (len == 0) return 1;
    TavuSha1 *s = static_cast<TavuSha1 *>(self);
    // Widened before the shift, so that a len of 0x20000000 or more keeps its top bits.
    s->bits += static_cast<uint64_t>(len) << 3;
    absorb<64>(s->data, s->num, data, len,
               [s](const uint8_t *p, uint32_t n) { TavuSha1_compress(s->h, p, n); });
    return 1;
}

int TavuSha1_copy(void *self, const void *other) { return copyState<TavuSha1>(self, other); }

int TavuSha1_final(void *self, uint8_t *out) {
    TavuSha1 *s = static_cast<TavuSha1 *>(self);
    uint8_t length[8];
    // SHA-1 wants the bit count high byte first; the three bytes "abc" give 24, stored as seven
    // zero bytes and 0x18.
    store64be(length, s->bits);
    pad<64, 8>(s->data, s->num, length, [s](const uint8_t *p, uint32_t n) { TavuSha1_compress(s->h, p, n); });
    s->num = 0;
    for (int i = 0; i < 5; i++) store32be(out + 4 * i, s->h[i]);
    return 1;
}

int TavuSha1_transformBlock(void *self, const uint8_t *block) {
    // Works straight on h and leaves bits, num and data alone, so this block isn't part of the
    // length that final writes.
    TavuSha1_compress(static_cast<TavuSha1 *>(self)->h, block, 1);
    return 1;
}

int TavuSha1_getState(void *self, uint8_t *out) {
    const TavuSha1 *s = static_cast<const TavuSha1 *>(self);
    for (int i = 0; i < 5; i++) store32be(out + 4 * i, s->h[i]);
    // The return value is the number of bytes written, not the 1 the other calls return. The state
    // is exported without padding, so pending bytes don't show in it.
    return 20;
}

int TavuSha1_reset(void *self) {
    TavuSha1_ctor(static_cast<TavuSha1 *>(self));
    return 1;
}
