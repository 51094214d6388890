// SHA-256 and SHA-224 (FIPS 180): an unrolled portable core, and the x86
// SHA extensions when the processor has them.
#include "crypto/hash/tavu_sha256.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_hash_bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Computes SHA-256 and SHA-224 digests over one shared state, TavuSha256; the two differ in
// starting value, class table and number of words written. The constructors go through init and
// the final calls through finish, while update, copy and destroy are common to both. Whole 64-byte
// blocks reach TavuSha256_compress, which picks the SHA instructions or the portable rounds on
// each call, both keeping h in the same plain order. The byte count alone tells how much of data
// is pending. Final leaves the state changed, so a reset must come before the next message.
#define TAVU_SHA256_X86 1
#endif

using namespace tavu_hash;

namespace {

// The alignment is needed by compressShaNi, which reads the table four words at a time with the
// aligned load _mm_load_si128; an address off a 16-byte boundary would fault there.
alignas(16) const uint32_t K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

const uint32_t kInit256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
const uint32_t kInit224[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                              0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};

inline uint32_t bigS0(uint32_t x) { return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22); }
inline uint32_t bigS1(uint32_t x) { return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25); }
inline uint32_t smallS0(uint32_t x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
inline uint32_t smallS1(uint32_t x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }
// Takes the bit of f where e is set and of g where it is clear, with one operation fewer than (e &
// f) ^ (~e & g).
inline uint32_t ch(uint32_t e, uint32_t f, uint32_t g) { return g ^ (e & (f ^ g)); }
inline uint32_t maj(uint32_t a, uint32_t b, uint32_t c) { return (a & b) | (c & (a | b)); }

// Message word i; from 16 on the schedule runs in a ring of 16 words.
#define SHA256_W(i)                                                                                \
    ((i) < 16 ? w[(i)&15]                                                                          \
              : (w[(i)&15] += smallS1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + smallS0(w[((i) + 1) & 15])))
// Needs a local t1 in the caller. Only d and h change: d becomes the next round's e and h its a,
// which the next use expresses by shifting the arguments by one. SHA256_W(i) updates the ring from
// round 16 on, so it may appear just once here.
#define SHA256_R(a, b, c, d, e, f, g, h, i)                                                        \
    t1 = h + bigS1(e) + ch(e, f, g) + K[i] + SHA256_W(i);                                          \
    d += t1;                                                                                       \
    h = t1 + bigS0(a) + maj(a, b, c);
// After eight rounds every variable has its first role again. The rounds must run with i
// ascending, since each ring slot is overwritten by the word 16 places later: round 16 adds
// smallS1(w[14]) + w[9] + smallS0(w[1]) to w[0].
#define SHA256_R8(i)                                                                               \
    SHA256_R(a, b, c, d, e, f, g, h, (i)) SHA256_R(h, a, b, c, d, e, f, g, (i) + 1)                \
        SHA256_R(g, h, a, b, c, d, e, f, (i) + 2) SHA256_R(f, g, h, a, b, c, d, e, (i) + 3)        \
            SHA256_R(e, f, g, h, a, b, c, d, (i) + 4) SHA256_R(d, e, f, g, h, a, b, c, (i) + 5)    \
                SHA256_R(c, d, e, f, g, h, a, b, (i) + 6) SHA256_R(b, c, d, e, f, g, h, a, (i) + 7)

} // namespace

// The state parameter is called hv because h is one of the eight working variables that the round
// macros name.
void TavuSha256_compressPortable(uint32_t hv[8], const uint8_t *p, uint32_t count) {
    uint32_t w[16];
    for (; count != 0; count--, p += 64) {
        for (int i = 0; i < 16; i++) w[i] = load32be(p + 4 * i);
        uint32_t a = hv[0], b = hv[1], c = hv[2], d = hv[3], e = hv[4], f = hv[5], g = hv[6], h = hv[7], t1;
        SHA256_R8(0) SHA256_R8(8) SHA256_R8(16) SHA256_R8(24)
        SHA256_R8(32) SHA256_R8(40) SHA256_R8(48) SHA256_R8(56)
        hv[0] += a;
        hv[1] += b;
        hv[2] += c;
        hv[3] += d;
        hv[4] += e;
        hv[5] += f;
        hv[6] += g;
        hv[7] += h;
    }
}

#undef SHA256_R8
#undef SHA256_R
#undef SHA256_W

namespace {

#ifdef TAVU_SHA256_X86
// Four rounds per step; the message ring msg[] is expanded in step with the
// rounds. The state is held as the lane pairs ABEF and CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaNi(uint32_t hv[8], const uint8_t *p,
                                                              uint32_t count) {
    // Reverses the bytes within each 32-bit lane but keeps the lane order, so the first message
    // word stays in the lowest lane, matching the order of K.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions want the state as ABEF and CDGH, highest lane first. The two shuffles give
    // CDAB and EFGH; the alignr then joins AB with EF, and the blend joins CD with GH. The alignr
    // must come first, because the blend overwrites the EFGH it reads.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(hv)), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(hv + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    for (; count != 0; count--, p += 64) {
        const __m128i abefSave = state0, cdghSave = state1;
        __m128i msg[4], m;
        for (int i = 0; i < 4; i++)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), mask);
// Each sha256rnds2 does two rounds with the low two lanes of m, so shuffle 0x0E brings the upper
// two down for the second. Its result is the new ABEF, while the old ABEF serves as CDGH, so the
// registers swap and swap back within a step. The words for step i + 1 are finished in step i: at
// i = 3, words 16 to 19 take words 9 to 12 through the alignr. The bounds 14 and 12 stop the
// expansion at word 63.
#define SHA256_NI_STEP(i)                                                                          \
    m = _mm_add_epi32(msg[(i) % 4], _mm_load_si128(reinterpret_cast<const __m128i *>(K + 4 * (i)))); \
    state1 = _mm_sha256rnds2_epu32(state1, state0, m);                                             \
    if ((i) >= 3 && (i) <= 14) {                                                                   \
        tmp = _mm_alignr_epi8(msg[(i) % 4], msg[((i) + 3) % 4], 4);                                \
        msg[((i) + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(msg[((i) + 1) % 4], tmp), msg[(i) % 4]); \
    }                                                                                              \
    state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(m, 0x0E));                   \
    if ((i) >= 1 && (i) <= 12) msg[((i) + 3) % 4] = _mm_sha256msg1_epu32(msg[((i) + 3) % 4], msg[(i) % 4]);
        SHA256_NI_STEP(0) SHA256_NI_STEP(1) SHA256_NI_STEP(2) SHA256_NI_STEP(3)
        SHA256_NI_STEP(4) SHA256_NI_STEP(5) SHA256_NI_STEP(6) SHA256_NI_STEP(7)
        SHA256_NI_STEP(8) SHA256_NI_STEP(9) SHA256_NI_STEP(10) SHA256_NI_STEP(11)
        SHA256_NI_STEP(12) SHA256_NI_STEP(13) SHA256_NI_STEP(14) SHA256_NI_STEP(15)
#undef SHA256_NI_STEP
        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
    }
    // Undoes the packing: the shuffles give FEBA and DCHG, highest lane first, from which the
    // blend takes DCBA and the alignr HGFE, so that A and E land in the lowest lanes and h is back
    // in memory order.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hv), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hv + 4), state1);
}
#endif

// Leaves an object of either kind ready for a new message; the class pointer and starting value
// passed in must belong together.
void init(TavuSha256 *s, const TavuDigestClass *cls, const uint32_t iv[8]) {
    s->obj.cls = &cls->base.hdr;
    s->count = 0;
    std::memcpy(s->h, iv, sizeof s->h);
    std::memset(s->data, 0, sizeof s->data);
}

void finish(TavuSha256 *s, uint8_t *out, uint32_t words) {
    uint8_t length[8];
    // The count is in bytes and the standard wants bits, high byte first. The shift drops the top
    // three bits, which gives the length modulo 2^64.
    store64be(length, s->count << 3);
    // Padding takes at least nine bytes, a marker and the length, so up to 55 pending bytes finish
    // in one block and 56 to 63 need a second.
    pad<64, 8>(s->data, static_cast<uint32_t>(s->count & 63), length,
               [s](const uint8_t *p, uint32_t n) { TavuSha256_compress(s->h, p, n); });
    // With words = 7, h[7] is left out, which is the cut to 28 bytes.
    for (uint32_t i = 0; i < words; i++) store32be(out + 4 * i, s->h[i]);
}

} // namespace

void TavuSha256_compress(uint32_t h[8], const uint8_t *blocks, uint32_t count) {
#ifdef TAVU_SHA256_X86
    // Tested before each run of blocks, as the other path would fault on a processor without the
    // instructions.
    if (cpuHasShaExtensions()) {
        compressShaNi(h, blocks, count);
        return;
    }
#endif
    TavuSha256_compressPortable(h, blocks, count);
}

const TavuDigestClass TavuSha256_class =
    TavuDigest_makeClass(TavuSha256_destroy, TavuSha256_size, TavuSha256_update, TavuSha256_copy,
                         TavuSha256_final, TavuSha256_reset, TavuSha256_transformBlock, TavuSha256_getState);

// Has its own size, final and reset but passes no transformBlock or getState, unlike the SHA-256
// table.
const TavuDigestClass TavuSha224_class =
    TavuDigest_makeClass(TavuSha256_destroy, TavuSha224_size, TavuSha256_update, TavuSha256_copy,
                         TavuSha224_final, TavuSha224_reset);

void TavuSha256_ctor(TavuSha256 *s) { init(s, &TavuSha256_class, kInit256); }
void TavuSha224_ctor(TavuSha224 *s) { init(s, &TavuSha224_class, kInit224); }

void TavuSha256_destroy(void *self) { wipeState<TavuSha256>(self); }

uint32_t TavuSha256_size(const void *) { return 32; }
uint32_t TavuSha224_size(const void *) { return 28; }

int TavuSha256_update(void *self, const uint8_t *data, uint32_t len) {
    if (len == 0) return 1;
    TavuSha256 *s = static_cast<TavuSha256 *>(self);
    // Must be read before len is added. With 70 bytes so far and 100 more, 6 are pending now; read
    // afterwards it would be 170 & 63 = 42, and the new bytes would be placed wrongly.
    uint32_t num = static_cast<uint32_t>(s->count & 63);
    s->count += len;
    absorb<64>(s->data, num, data, len, [s](const uint8_t *p, uint32_t n) { TavuSha256_compress(s->h, p, n); });
    return 1;
}

int TavuSha256_copy(void *self, const void *other) { return copyState<TavuSha256>(self, other); }

int TavuSha256_final(void *self, uint8_t *out) {
    finish(static_cast<TavuSha256 *>(self), out, 8);
    return 1;
}

int TavuSha224_final(void *self, uint8_t *out) {
    finish(static_cast<TavuSha224 *>(self), out, 7);
    return 1;
}

// One block into the chaining value through the pending block, whose bytes
// are lost; the count is untouched.
int TavuSha256_transformBlock(void *self, const uint8_t *block) {
    TavuSha256 *s = static_cast<TavuSha256 *>(self);
    // Meant for block boundaries: with a count of 70, the 6 pending bytes would be replaced while
    // the count still says they are there.
    std::memcpy(s->data, block, 64);
    TavuSha256_compress(s->h, s->data, 1);
    return 1;
}

int TavuSha256_getState(void *self, uint8_t *out) {
    const TavuSha256 *s = static_cast<const TavuSha256 *>(self);
    for (int i = 0; i < 8; i++) store32be(out + 4 * i, s->h[i]);
    // Returns the length written. All eight words go out as they stand, with no padding and no
    // change to the state.
    return 32;
}

int TavuSha256_reset(void *self) {
    TavuSha256_ctor(static_cast<TavuSha256 *>(self));
    return 1;
}

int TavuSha224_reset(void *self) {
    // Can't share the SHA-256 reset, which would give the object the other starting value and
    // class pointer.
    TavuSha224_ctor(static_cast<TavuSha224 *>(self));
    return 1;
}
