// Inline pieces of the AES rounds with the processor's AES instructions,
// shared by the block and CBC cores and the one-pass AES-CBC and HMAC-SHA1.
#ifndef TAVU_CRYPTO_SYM_AES_NI_INLINE_H
#define TAVU_CRYPTO_SYM_AES_NI_INLINE_H

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#define TAVU_AES_NI_TARGET __attribute__((target("aes,ssse3")))

namespace tavu_aes_ni {

// The schedule as the instructions take it: one register per round key,
// converted once per call.
struct Keys {
    __m128i k[15];
    uint32_t rounds;
};

// Round-key words are big-endian: reverse the bytes of each 32-bit lane.
TAVU_AES_NI_TARGET inline void loadKeys(Keys &ks, const uint32_t *rk, uint32_t rounds) {
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    ks.rounds = rounds < 14 ? rounds : 14;
    for (uint32_t r = 0; r <= ks.rounds; r++)
        ks.k[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rk + 4 * r)), swap);
}

// The copy of the schedule on the stack is cleared before the call returns;
// the empty asm keeps the compiler from dropping the stores.
TAVU_AES_NI_TARGET inline void clearKeys(Keys &ks) {
    for (__m128i &k : ks.k) k = _mm_setzero_si128();
    __asm__ __volatile__("" : : "r"(&ks) : "memory");
}

TAVU_AES_NI_TARGET inline __m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

TAVU_AES_NI_TARGET inline void store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

TAVU_AES_NI_TARGET inline __m128i encryptOne(__m128i s, const Keys &ks) {
    s = _mm_xor_si128(s, ks.k[0]);
    for (uint32_t r = 1; r < ks.rounds; r++) s = _mm_aesenc_si128(s, ks.k[r]);
    return _mm_aesenclast_si128(s, ks.k[ks.rounds]);
}

TAVU_AES_NI_TARGET inline __m128i decryptOne(__m128i s, const Keys &ks) {
    s = _mm_xor_si128(s, ks.k[0]);
    for (uint32_t r = 1; r < ks.rounds; r++) s = _mm_aesdec_si128(s, ks.k[r]);
    return _mm_aesdeclast_si128(s, ks.k[ks.rounds]);
}

} // namespace tavu_aes_ni

#endif

#endif
