// AES rounds with the processor's AES instructions, over the same round-key
// schedule as the table code (big-endian words; the inverse schedule is the
// equivalent inverse cipher's, which is what the instructions expect).
#include "crypto/sym/tavu_aes_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include "crypto/sym/tavu_aes_ni_inline.h"
#include "tavu_sftposal.h"

using namespace tavu_aes_ni;

namespace {

// Eight independent blocks keep the AES unit busy while each instruction's
// latency runs out.
constexpr uint32_t kLanes = 8;

// All rounds over kLanes blocks side by side, in place in s.
template <bool Encrypt> TAVU_AES_NI_TARGET inline void lanes(__m128i *s, const Keys &ks) {
    for (uint32_t j = 0; j < kLanes; j++) s[j] = _mm_xor_si128(s[j], ks.k[0]);
    for (uint32_t r = 1; r < ks.rounds; r++) {
        const __m128i k = ks.k[r];
        for (uint32_t j = 0; j < kLanes; j++) s[j] = Encrypt ? _mm_aesenc_si128(s[j], k) : _mm_aesdec_si128(s[j], k);
    }
    const __m128i last = ks.k[ks.rounds];
    for (uint32_t j = 0; j < kLanes; j++)
        s[j] = Encrypt ? _mm_aesenclast_si128(s[j], last) : _mm_aesdeclast_si128(s[j], last);
}

// count blocks, kLanes at a time: every lane is loaded before any is stored,
// so out may equal in.
template <bool Encrypt>
TAVU_AES_NI_TARGET inline void blocks(const uint8_t *in, uint8_t *out, uint32_t count, const Keys &ks) {
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        __m128i s[kLanes];
        for (uint32_t j = 0; j < kLanes; j++) s[j] = load(in + 16 * (i + j));
        lanes<Encrypt>(s, ks);
        for (uint32_t j = 0; j < kLanes; j++) store(out + 16 * (i + j), s[j]);
    }
    for (; i < count; i++) {
        const __m128i s = load(in + 16 * i);
        store(out + 16 * i, Encrypt ? encryptOne(s, ks) : decryptOne(s, ks));
    }
}

} // namespace

int TavuAesNi_available(void) { return tavu_sftp_cpu_has(TAVU_CPU_AES) && tavu_sftp_cpu_has(TAVU_CPU_SSSE3); }

TAVU_AES_NI_TARGET void TavuAesNi_encryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk,
                                                uint32_t rounds) {
    Keys ks;
    loadKeys(ks, rk, rounds);
    blocks<true>(in, out, count, ks);
    clearKeys(ks);
}

TAVU_AES_NI_TARGET void TavuAesNi_decryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk,
                                                uint32_t rounds) {
    Keys ks;
    loadKeys(ks, rk, rounds);
    blocks<false>(in, out, count, ks);
    clearKeys(ks);
}

TAVU_AES_NI_TARGET void TavuAesNi_cbcEncrypt(const uint8_t *in, uint8_t *out, uint32_t count, uint8_t *chain,
                                             const uint32_t *rk, uint32_t rounds) {
    if (count == 0) return;
    Keys ks;
    loadKeys(ks, rk, rounds);
    __m128i c = load(chain);
    for (uint32_t i = 0; i < count; i++) {
        c = encryptOne(_mm_xor_si128(load(in + 16 * i), c), ks);
        store(out + 16 * i, c);
    }
    store(chain, c);
    clearKeys(ks);
}

TAVU_AES_NI_TARGET void TavuAesNi_cbcDecrypt(const uint8_t *in, uint8_t *out, uint32_t count, uint8_t *chain,
                                             const uint32_t *rk, uint32_t rounds) {
    if (count == 0) return;
    Keys ks;
    loadKeys(ks, rk, rounds);
    __m128i prev = load(chain);
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        // The ciphertext stays in registers: in place, the stores below
        // overwrite it.
        __m128i c[kLanes], s[kLanes];
        for (uint32_t j = 0; j < kLanes; j++) s[j] = c[j] = load(in + 16 * (i + j));
        lanes<false>(s, ks);
        uint8_t *dst = out + 16 * i;
        store(dst, _mm_xor_si128(s[0], prev));
        for (uint32_t j = 1; j < kLanes; j++) store(dst + 16 * j, _mm_xor_si128(s[j], c[j - 1]));
        prev = c[kLanes - 1];
    }
    for (; i < count; i++) {
        const __m128i c = load(in + 16 * i);
        store(out + 16 * i, _mm_xor_si128(decryptOne(c, ks), prev));
        prev = c;
    }
    store(chain, prev);
    clearKeys(ks);
}

#else

int TavuAesNi_available(void) { return 0; }
void TavuAesNi_encryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds) {
    TavuAes_encryptBlocksTables(in, out, count, rk, rounds);
}
void TavuAesNi_decryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds) {
    TavuAes_decryptBlocksTables(in, out, count, rk, rounds);
}
// Never chosen here (TavuAesNi_available is 0); the table rounds keep them
// correct all the same.
void TavuAesNi_cbcEncrypt(const uint8_t *in, uint8_t *out, uint32_t count, uint8_t *chain, const uint32_t *rk,
                          uint32_t rounds) {
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t j = 0; j < 16; j++) chain[j] ^= in[16 * i + j];
        TavuAes_encryptBlocksTables(chain, chain, 1, rk, rounds);
        for (uint32_t j = 0; j < 16; j++) out[16 * i + j] = chain[j];
    }
}
void TavuAesNi_cbcDecrypt(const uint8_t *in, uint8_t *out, uint32_t count, uint8_t *chain, const uint32_t *rk,
                          uint32_t rounds) {
    for (uint32_t i = 0; i < count; i++) {
        uint8_t c[16], p[16];
        for (uint32_t j = 0; j < 16; j++) c[j] = in[16 * i + j];
        TavuAes_decryptBlocksTables(c, p, 1, rk, rounds);
        for (uint32_t j = 0; j < 16; j++) {
            out[16 * i + j] = p[j] ^ chain[j];
            chain[j] = c[j];
        }
    }
}

#endif
