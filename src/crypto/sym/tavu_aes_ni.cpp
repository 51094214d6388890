// AES rounds with the processor's AES instructions, over the same round-key
// schedule as the table code (big-endian words; the inverse schedule is the
// equivalent inverse cipher's, which is what the instructions expect).
#include "crypto/sym/tavu_aes_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define TAVU_AES_NI_TARGET __attribute__((target("aes,ssse3")))

namespace {

// Round-key words are big-endian: reverse the bytes of each 32-bit lane.
TAVU_AES_NI_TARGET inline __m128i roundKey(const uint32_t *rk) {
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rk)), swap);
}

} // namespace

int TavuAesNi_available(void) { return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3"); }

TAVU_AES_NI_TARGET void TavuAesNi_encryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), roundKey(rk));
    for (uint32_t r = 1; r < rounds; r++) s = _mm_aesenc_si128(s, roundKey(rk + 4 * r));
    s = _mm_aesenclast_si128(s, roundKey(rk + 4 * rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), s);
}

TAVU_AES_NI_TARGET void TavuAesNi_decryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), roundKey(rk));
    for (uint32_t r = 1; r < rounds; r++) s = _mm_aesdec_si128(s, roundKey(rk + 4 * r));
    s = _mm_aesdeclast_si128(s, roundKey(rk + 4 * rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), s);
}

#else

int TavuAesNi_available(void) { return 0; }
void TavuAesNi_encryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    TavuAes_encryptBlockTables(in, out, rk, rounds);
}
void TavuAesNi_decryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    TavuAes_decryptBlockTables(in, out, rk, rounds);
}

#endif
