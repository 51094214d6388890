// One pass of AES-CBC and HMAC-SHA1: per 64-byte SHA-1 block, the four AES
// blocks under it run their rounds between the SHA-1 steps.
//
// The MAC's message starts 4 bytes (the sequence number) before the cipher's
// data, so SHA-1 block i covers data bytes 64i - 4 to 64i + 60: its message
// registers are the AES blocks shifted by 4 bytes (alignr with the block
// before), and the last 4 bytes of a 64-byte run carry over to the next.
#include "crypto/sym/tavu_aes_cbc_hmac_sha1.h"

#include <cstring>

#include "crypto/hash/tavu_hash_bytes.h"
#include "crypto/hash/tavu_sha1_ni.h"
#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_aes_impl.h"
#include "crypto/sym/tavu_aes_ni_inline.h"
#include "crypto/sym/tavu_blkciphstrm.h"
#include "crypto/sym/tavu_opmode.h"
#include "crypto/sym/tavu_symciphctx.h"

namespace {

constexpr uint32_t kBlock = 16;
constexpr uint32_t kRun = 64; // one SHA-1 block, four AES blocks

// The two passes, and the parts of the one pass outside its whole runs.
void cbcEncrypt(const TavuAesCbcState *aes, uint8_t *data, uint32_t blocks) {
    if (TavuAes_hardwareInUse()) {
        TavuAesNi_cbcEncrypt(data, data, blocks, aes->chain, aes->rk, aes->rounds);
        return;
    }
    for (uint32_t i = 0; i < blocks; i++, data += kBlock) {
        TavuXorBytes(aes->chain, aes->chain, data, kBlock);
        TavuAes_encryptBlocksTables(aes->chain, aes->chain, 1, aes->rk, aes->rounds);
        std::memcpy(data, aes->chain, kBlock);
    }
}

void cbcDecrypt(const TavuAesCbcState *aes, uint8_t *data, uint32_t blocks) {
    if (TavuAes_hardwareInUse()) {
        TavuAesNi_cbcDecrypt(data, data, blocks, aes->chain, aes->rk, aes->rounds);
        return;
    }
    for (uint32_t i = 0; i < blocks; i++, data += kBlock) {
        uint8_t c[kBlock];
        std::memcpy(c, data, kBlock);
        TavuAes_decryptBlocksTables(data, data, 1, aes->rk, aes->rounds);
        TavuXorBytes(data, data, aes->chain, kBlock);
        std::memcpy(aes->chain, c, kBlock);
    }
}

} // namespace

#ifdef TAVU_SHA1_X86

namespace {

using namespace tavu_aes_ni;

#define TAVU_STITCH_TARGET __attribute__((target("aes,sha,sse4.1,ssse3")))

// Operation J of the 4 (R + 1) AES operations of four chained CBC blocks:
// block J / (R + 1), round J % (R + 1). c is the chaining value, s the block
// in flight.
template <uint32_t R, uint32_t J>
TAVU_STITCH_TARGET inline void encOp(__m128i &s, __m128i &c, const __m128i *p, const __m128i *k, uint8_t *out) {
    constexpr uint32_t b = J / (R + 1), r = J % (R + 1);
    if constexpr (r == 0) {
        s = _mm_xor_si128(_mm_xor_si128(p[b], c), k[0]);
    } else if constexpr (r < R) {
        s = _mm_aesenc_si128(s, k[r]);
    } else {
        c = _mm_aesenclast_si128(s, k[R]);
        store(out + kBlock * b, c);
    }
}

template <uint32_t R, uint32_t J, uint32_t End>
TAVU_STITCH_TARGET inline void encOps(__m128i &s, __m128i &c, const __m128i *p, const __m128i *k, uint8_t *out) {
    if constexpr (J < End) {
        encOp<R, J>(s, c, p, k, out);
        encOps<R, J + 1, End>(s, c, p, k, out);
    }
}

// Round J of the R + 1 rounds of four independent blocks.
template <uint32_t R, uint32_t J> TAVU_STITCH_TARGET inline void decOp(__m128i *s, const __m128i *k) {
    for (uint32_t b = 0; b < 4; b++) {
        if constexpr (J == 0) s[b] = _mm_xor_si128(s[b], k[0]);
        else if constexpr (J < R) s[b] = _mm_aesdec_si128(s[b], k[J]);
        else s[b] = _mm_aesdeclast_si128(s[b], k[R]);
    }
}

template <uint32_t R, uint32_t J, uint32_t End> TAVU_STITCH_TARGET inline void decOps(__m128i *s, const __m128i *k) {
    if constexpr (J < End) {
        decOp<R, J>(s, k);
        decOps<R, J + 1, End>(s, k);
    }
}

// Slice i of 20 (one per SHA-1 step) of the AES work of a run.
#define TAVU_ENC_SLICE(i) encOps<R, (i) * (4 * (R + 1)) / 20, ((i) + 1) * (4 * (R + 1)) / 20>(s, c, p, ks, data);
#define TAVU_DEC_SLICE(i) decOps<R, (i) * (R + 1) / 20, ((i) + 1) * (R + 1) / 20>(s, ks);

// The SHA-1 message of a run of four plaintext blocks p, the 4 bytes before
// them in the top of carry.
TAVU_STITCH_TARGET inline void message(__m128i *msg, const __m128i *p, __m128i carry) {
    const __m128i mask = TAVU_SHA1_NI_MASK;
    msg[0] = _mm_shuffle_epi8(_mm_alignr_epi8(p[0], carry, 12), mask);
    for (int j = 1; j < 4; j++) msg[j] = _mm_shuffle_epi8(_mm_alignr_epi8(p[j], p[j - 1], 12), mask);
}

// The SHA-1 chaining value in registers, as the instructions take it.
struct ShaRegs {
    __m128i abcd, e0;
};

TAVU_STITCH_TARGET inline ShaRegs loadSha(const uint32_t h[5]) {
    return {_mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1B),
            _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0)};
}

TAVU_STITCH_TARGET inline void storeSha(uint32_t h[5], const ShaRegs &r) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_shuffle_epi32(r.abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(r.e0, 3));
}

// runs whole runs of data encrypted in place, their SHA-1 blocks into h.
template <uint32_t R>
TAVU_STITCH_TARGET void encryptRuns(const __m128i *ks, __m128i &chain, uint32_t h[5], __m128i &carryIo, uint8_t *data,
                                    uint32_t runs) {
    // Locals, so that the chain stays in a register (no store and reload
    // between the blocks of the serial chain).
    __m128i c = chain, carry = carryIo;
    ShaRegs sha = loadSha(h);
    __m128i abcd = sha.abcd, e0 = sha.e0;
    for (; runs != 0; runs--, data += kRun) {
        __m128i p[4], msg[4], e1, s;
        for (int j = 0; j < 4; j++) p[j] = load(data + kBlock * j);
        message(msg, p, carry);
        carry = p[3];
        const __m128i abcdSave = abcd, e0Save = e0;
        TAVU_SHA1_NI_BLOCK(TAVU_ENC_SLICE)
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    storeSha(h, {abcd, e0});
    chain = c;
    carryIo = carry;
}

// runs whole runs of data decrypted in place, their SHA-1 blocks into h:
// each run's rounds go between the SHA-1 steps of the run before.
template <uint32_t R>
TAVU_STITCH_TARGET void decryptRuns(const __m128i *ks, __m128i &chain, uint32_t h[5], __m128i &carryIo, uint8_t *data,
                                    uint32_t runs) {
    __m128i prev = chain, carry = carryIo;
    ShaRegs sha = loadSha(h);
    __m128i abcd = sha.abcd, e0 = sha.e0;
    __m128i p[4], s[4], cin[4];
    // The first run alone; then each one beside the hash of the one before.
    for (int j = 0; j < 4; j++) s[j] = cin[j] = load(data + kBlock * j);
    decOps<R, 0, R + 1>(s, ks);
    for (uint32_t left = runs;; left--) {
        p[0] = _mm_xor_si128(s[0], prev);
        for (int j = 1; j < 4; j++) p[j] = _mm_xor_si128(s[j], cin[j - 1]);
        for (int j = 0; j < 4; j++) store(data + kBlock * j, p[j]);
        prev = cin[3];
        __m128i msg[4], e1;
        message(msg, p, carry);
        carry = p[3];
        const __m128i abcdSave = abcd, e0Save = e0;
        if (left > 1) {
            data += kRun;
            for (int j = 0; j < 4; j++) s[j] = cin[j] = load(data + kBlock * j);
            TAVU_SHA1_NI_BLOCK(TAVU_DEC_SLICE)
        } else {
            TAVU_SHA1_NI_BLOCK(TAVU_SHA1_NI_NO_HOOK)
        }
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
        if (left == 1) break;
    }
    storeSha(h, {abcd, e0});
    chain = prev;
    carryIo = carry;
}

#undef TAVU_ENC_SLICE
#undef TAVU_DEC_SLICE

// The whole runs at data through the one pass, the inner hash s (4 bytes
// pending: the carry) kept up. 0 runs do nothing.
TAVU_STITCH_TARGET void stitchRuns(const TavuAesCbcState *aes, TavuSha1 *sha, uint8_t *data, uint32_t runs,
                                   bool encrypt) {
    if (runs == 0) return;
    Keys keys;
    loadKeys(keys, aes->rk, aes->rounds);
    uint8_t edge[kBlock] = {0};
    std::memcpy(edge + 12, sha->data, 4);
    __m128i carry = load(edge);
    __m128i c = load(aes->chain);
    using Kernel = void (*)(const __m128i *, __m128i &, uint32_t *, __m128i &, uint8_t *, uint32_t);
    Kernel kernel;
    if (keys.rounds == 10) kernel = encrypt ? encryptRuns<10> : decryptRuns<10>;
    else if (keys.rounds == 12) kernel = encrypt ? encryptRuns<12> : decryptRuns<12>;
    else kernel = encrypt ? encryptRuns<14> : decryptRuns<14>;
    kernel(keys.k, c, sha->h, carry, data, runs);
    store(aes->chain, c);
    store(edge, carry);
    std::memcpy(sha->data, edge + 12, 4);
    sha->bits += static_cast<uint64_t>(runs) * kRun * 8;
    clearKeys(keys);
}

bool onePass() {
    return TavuAes_hardwareInUse() != 0 && tavu_hash::cpuHasShaExtensions();
}

} // namespace

#else

namespace {

bool onePass() { return false; }
void stitchRuns(const TavuAesCbcState *, TavuSha1 *, uint8_t *, uint32_t, bool) {}

} // namespace

#endif

int TavuAesCbcHmacSha1_onePass(void) { return onePass() ? 1 : 0; }

int TavuAesCbc_stateOf(CRYPT_SYM_CTX *ctx, int encrypt, TavuAesCbcState *out) {
    if (ctx == nullptr || !TavuObject_isA(ctx, TavuClassHdr(TavuBlkCiphCtx_class))) return 0;
    const TavuBlkCiphCtx *c = static_cast<const TavuBlkCiphCtx *>(ctx);
    if (c->padding != nullptr || c->cipher == nullptr || c->mode == nullptr || c->driver == nullptr) return 0;
    const TavuClass *cipherCls = encrypt ? TavuClassHdr(TavuAesEnc_class) : TavuClassHdr(TavuAesDec_class);
    const TavuClass *modeCls = encrypt ? TavuClassHdr(TavuCbcEnc_class) : TavuClassHdr(TavuCbcDec_class);
    const TavuClass *driverCls = encrypt ? TavuClassHdr(TavuBlkCiphEs_class) : TavuClassHdr(TavuBlkCiphDs_class);
    if (static_cast<const TavuObject *>(c->cipher)->cls != cipherCls ||
        static_cast<const TavuObject *>(c->mode)->cls != modeCls ||
        static_cast<const TavuObject *>(c->driver)->cls != driverCls)
        return 0;
    const TavuBlkCiphDrv *d = static_cast<const TavuBlkCiphDrv *>(c->driver);
    if (d->ringA.used != 0 || d->ringB.used != 0 || d->final != 0) return 0;
    TavuAes *aes = static_cast<TavuAes *>(c->cipher);
    const TavuMode *mode = static_cast<const TavuMode *>(c->mode);
    if (mode->chain == nullptr || aes->rounds == 0) return 0;
    out->rk = aes->rk;
    out->rounds = aes->rounds;
    out->chain = mode->chain;
    return 1;
}

void TavuAesCbc_decrypt(const TavuAesCbcState *aes, uint8_t *data, uint32_t len) {
    cbcDecrypt(aes, data, len / kBlock);
}

void TavuAesCbcHmacSha1_encrypt(const TavuAesCbcState *aes, const TavuHmacKeyed *k, const uint8_t seq[4],
                                uint8_t *data, uint32_t len, uint8_t *mac) {
    TavuSha1 sha;
    TavuHmacSha1_begin(k, &sha);
    TavuSha1_update(&sha, seq, 4);
    uint32_t done = 0;
    if (onePass()) {
        // Whole SHA-1 blocks of seq || data end 4 bytes short of whole runs.
        const uint32_t runs = (len + 4) / kRun;
        stitchRuns(aes, &sha, data, runs, true);
        done = runs * kRun;
    }
    // The rest is hashed before it is encrypted over.
    TavuSha1_update(&sha, data + done, len - done);
    cbcEncrypt(aes, data + done, (len - done) / kBlock);
    TavuHmacSha1_end(k, &sha, mac);
}

void TavuAesCbcHmacSha1_decrypt(const TavuAesCbcState *aes, const TavuHmacKeyed *k, const uint8_t seq[4],
                                const uint8_t *head, uint32_t headLen, uint8_t *data, uint32_t len, uint8_t *mac) {
    TavuSha1 sha;
    TavuHmacSha1_begin(k, &sha);
    TavuSha1_update(&sha, seq, 4);
    TavuSha1_update(&sha, head, headLen);
    uint32_t done = 0;
    if (onePass() && headLen % kBlock == 0) {
        // Block by block up to where the hash has 4 bytes pending, as the
        // runs expect.
        uint32_t lead = ((kRun + 4 - sha.num) % kRun) / kBlock * kBlock;
        lead = lead < len ? lead : len;
        cbcDecrypt(aes, data, lead / kBlock);
        TavuSha1_update(&sha, data, lead);
        done = lead;
        if (sha.num == 4) {
            const uint32_t runs = (len - done) / kRun;
            stitchRuns(aes, &sha, data + done, runs, false);
            done += runs * kRun;
        }
    }
    cbcDecrypt(aes, data + done, (len - done) / kBlock);
    TavuSha1_update(&sha, data + done, len - done);
    TavuHmacSha1_end(k, &sha, mac);
}
