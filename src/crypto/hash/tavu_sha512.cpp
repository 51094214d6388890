// SHA-512 and SHA-384 (FIPS 180) with an unrolled compression function.
#include "crypto/hash/tavu_sha512.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_hash_bytes.h"

using namespace tavu_hash;

namespace {

// Computes SHA-512 and SHA-384 digests over one shared state, TavuSha512, with 64-bit words,
// 128-byte blocks and 80 rounds. The constructors set class pointer and starting value through
// init, update counts the bytes and passes them to absorb with compress as the block callback, and
// the final calls pad and write 8 or 6 words through finish. The message length is a 128-bit byte
// count split over count and countHigh, and the low seven bits of count give the pending length.
// Final leaves the state changed, so a reset must come before the next message.
const uint64_t K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

const uint64_t kInit512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                              0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                              0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
// SHA-384 needs a starting value of its own; with the SHA-512 one its digest would be just the
// first 48 bytes of the SHA-512 digest.
const uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                              0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                              0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};

inline uint64_t bigS0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t bigS1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline uint64_t smallS0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t smallS1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
// Bitwise choice by e: a set bit takes f, a clear bit takes g.
inline uint64_t ch(uint64_t e, uint64_t f, uint64_t g) { return g ^ (e & (f ^ g)); }

// Message word i, worked out in a ring of 16: slot i & 15 still holds word i - 16, and offsets 14,
// 9 and 1 reach words i - 2, i - 7 and i - 15. It stores its result from 16 on, so each i must be
// expanded once and in ascending order.
#define SHA512_W(i)                                                                                \
    ((i) < 16 ? w[(i)&15]                                                                          \
              : (w[(i)&15] += smallS1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + smallS0(w[((i) + 1) & 15])))
// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, and this round's a ^ b is the
// next round's b ^ c: x and y trade places from round to round.
#define SHA512_R(a, b, c, d, e, f, g, h, i, x, y)                                                  \
    t1 = h + bigS1(e) + ch(e, f, g) + K[i] + SHA512_W(i);                                          \
    x = a ^ b;                                                                                     \
    d += t1;                                                                                       \
    h = t1 + bigS0(a) + ((x & y) ^ b);
// Eight rounds bring the variables back to their first roles, and as eight is even, x and y as
// well. So y holds b ^ c again when the next group starts.
#define SHA512_R8(i)                                                                               \
    SHA512_R(a, b, c, d, e, f, g, h, (i), x, y)                                                    \
    SHA512_R(h, a, b, c, d, e, f, g, (i) + 1, y, x)                                                \
    SHA512_R(g, h, a, b, c, d, e, f, (i) + 2, x, y)                                                \
    SHA512_R(f, g, h, a, b, c, d, e, (i) + 3, y, x)                                                \
    SHA512_R(e, f, g, h, a, b, c, d, (i) + 4, x, y)                                                \
    SHA512_R(d, e, f, g, h, a, b, c, (i) + 5, y, x)                                                \
    SHA512_R(c, d, e, f, g, h, a, b, (i) + 6, x, y)                                                \
    SHA512_R(b, c, d, e, f, g, h, a, (i) + 7, y, x)

// The rounds, compiled once for any processor and once for BMI2.
__attribute__((always_inline)) inline void compressBody(uint64_t hv[8], const uint8_t *p, uint32_t count) {
    // Being always inlined, this body is compiled with the target options of the function it lands
    // in, which is how one source serves both builds.
    uint64_t w[16];
    for (; count != 0; count--, p += 128) {
        for (int i = 0; i < 16; i++) w[i] = load64be(p + 8 * i);
        uint64_t a = hv[0], b = hv[1], c = hv[2], d = hv[3], e = hv[4], f = hv[5], g = hv[6], h = hv[7], t1;
        // The first round reads b ^ c from y, and no earlier round has left it there, so it is set
        // here for each block. x needs no value, since a round writes it before reading it.
        uint64_t x, y = b ^ c;
        SHA512_R8(0) SHA512_R8(8) SHA512_R8(16) SHA512_R8(24) SHA512_R8(32)
        SHA512_R8(40) SHA512_R8(48) SHA512_R8(56) SHA512_R8(64) SHA512_R8(72)
        hv[0] += a;
        // Adds the old chaining value to the result of the rounds, as the standard requires; the
        // sum is the input state for the next block.
        hv[1] += b;
        hv[2] += c;
        hv[3] += d;
        hv[4] += e;
        hv[5] += f;
        hv[6] += g;
        hv[7] += h;
    }
}

// Provides the compress that update and finish call, made from compressBody.
TAVU_HASH_BMI2_COMPRESS(compress, compressBody, uint64_t)

#undef SHA512_R8
#undef SHA512_R
#undef SHA512_W

void init(TavuSha512 *s, const TavuDigestClass *cls, const uint64_t iv[8]) {
    s->obj.cls = &cls->base.hdr;
    s->count = 0;
    // Both halves of the length must be cleared, or a reset object would carry the high part of
    // the previous message into its padding.
    s->countHigh = 0;
    std::memcpy(s->h, iv, sizeof s->h);
    std::memset(s->data, 0, sizeof s->data);
}

void finish(TavuSha512 *s, uint8_t *out, uint32_t words) {
    uint8_t length[16];
    // Turns the 128-bit byte count into bits: the three bits shifted out of count move into the
    // high word. A count of 2^61 bytes gives a high word of 1 and a low word of 0.
    store64be(length, s->countHigh << 3 | s->count >> 61);
    store64be(length + 8, s->count << 3);
    // Padding takes at least 17 bytes, a marker and the 16-byte length, so up to 111 pending bytes
    // finish in one block and 112 to 127 need a second.
    pad<128, 16>(s->data, static_cast<uint32_t>(s->count & 127), length,
                 [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    // Words go out high byte first, and out must have room for 8 * words bytes.
    for (uint32_t i = 0; i < words; i++) store64be(out + 8 * i, s->h[i]);
}

} // namespace

const TavuDigestClass TavuSha512_class =
    TavuDigest_makeClass(TavuSha512_destroy, TavuSha512_size, TavuSha512_update, TavuSha512_copy,
                         TavuSha512_final, TavuSha512_reset);

// Update, copy and destroy are shared, as both kinds have the same layout and block function;
// size, final and reset carry what differs.
const TavuDigestClass TavuSha384_class =
    TavuDigest_makeClass(TavuSha512_destroy, TavuSha384_size, TavuSha512_update, TavuSha512_copy,
                         TavuSha384_final, TavuSha384_reset);

void TavuSha512_ctor(TavuSha512 *s) { init(s, &TavuSha512_class, kInit512); }
void TavuSha384_ctor(TavuSha384 *s) { init(s, &TavuSha384_class, kInit384); }

void TavuSha512_destroy(void *self) { wipeState<TavuSha512>(self); }

uint32_t TavuSha512_size(const void *) { return 64; }
uint32_t TavuSha384_size(const void *) { return 48; }

int TavuSha512_update(void *self, const uint8_t *data, uint32_t len) {
    if (len == 0) return 1;
    TavuSha512 *s = static_cast<TavuSha512 *>(self);
    // Taken before the count moves, since absorb needs to know how many bytes data holds now.
    uint32_t num = static_cast<uint32_t>(s->count & 127);
    s->count += len;
    // An unsigned sum smaller than what was added has wrapped. From 2^64 - 1, adding 2 leaves 1,
    // which is below 2, so the carry goes to the high half.
    if (s->count < len) s->countHigh++;
    absorb<128>(s->data, num, data, len, [s](const uint8_t *p, uint32_t n) { compress(s->h, p, n); });
    return 1;
}

int TavuSha512_copy(void *self, const void *other) { return copyState<TavuSha512>(self, other); }

int TavuSha512_final(void *self, uint8_t *out) {
    finish(static_cast<TavuSha512 *>(self), out, 8);
    return 1;
}

int TavuSha384_final(void *self, uint8_t *out) {
    // Six words make the 48 bytes of SHA-384; h[6] and h[7] still take part in the rounds but
    // aren't written.
    finish(static_cast<TavuSha384 *>(self), out, 6);
    return 1;
}

int TavuSha512_reset(void *self) {
    TavuSha512_ctor(static_cast<TavuSha512 *>(self));
    return 1;
}

int TavuSha384_reset(void *self) {
    // Goes through the SHA-384 constructor, because the SHA-512 one would change both the starting
    // value and the class pointer.
    TavuSha384_ctor(static_cast<TavuSha384 *>(self));
    return 1;
}
