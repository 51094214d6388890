// ANSI X9.31 generator and its date/time source.
#include "crypto/rng/tavu_ansix931.h"

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/sym/tavu_sym.h"

namespace {

// Fills slot 2 of the abstract class: a generator that overrides nothing reports failure, so its
// callers never take unwritten bytes for random ones.
int abstractGenerate(void *, uint8_t *, uint32_t) { return 0; }

// One block through the cipher's process slot.
void encryptBlock(const TavuAnsiX931 *g, uint8_t *out, const uint8_t *in) {
    TavuBlkCiph_processOf(g->cipher, out, in, 1);
}

// Runs with the lock already held, if there is one. Each pass yields one block: with 16-byte
// blocks a request for 20 bytes takes two passes, the second hands out 4 bytes, and the other 12
// are dropped rather than kept for the next call. A length of 0 succeeds without moving V or DT.
int generateLocked(TavuAnsiX931 *g, uint8_t *out, uint32_t len) {
    const uint32_t b = g->blockSize;
    // Besides guarding the stack arrays below, this keeps the loop finite: with a block size of 0
    // no pass would shorten len.
    if (b == 0 || b > TAVU_X931_MAX_BLOCK) {
        SEC_LOG(SEC_LOG_FATAL, "Invalid Block Cipher Size");
        return 0;
    }
    if (g->seeded == 0) {
        SEC_LOG(SEC_LOG_ERROR, "Generator has not been seeded");
        return 0;
    }
    uint8_t I[TAVU_X931_MAX_BLOCK];
    uint8_t R[TAVU_X931_MAX_BLOCK];
    uint8_t T[TAVU_X931_MAX_BLOCK];
    while (len > 0) {
        encryptBlock(g, I, g->DT);   // I = E(DT)
        TavuXorBytes(T, I, g->V, b); // R = E(I xor V)
        encryptBlock(g, R, T);
        TavuXorBytes(T, R, I, b); // V = E(R xor I)
        encryptBlock(g, g->V, T);
        // A failing source leaves DT as it was; V still moves on.
        TavuRng_generate(g->dtSource, g->DT, b);
        uint32_t n = len < b ? len : b;
        tavu_sftp_memcpy(out, R, n);
        out += n;
        len -= n;
    }
    // R may still hold bytes that were not handed out, and T is the cipher input that produced the
    // current V.
    SEC_cleanse(I, sizeof I);
    SEC_cleanse(R, sizeof R);
    SEC_cleanse(T, sizeof T);
    return 1;
}

} // namespace

const TavuRngClass TavuRng_class = {{&TavuObject_class, TavuEmptyMethod}, abstractGenerate};
const TavuRngClass TavuAnsiX931_class = {{TavuClassHdr(TavuRng_class), TavuEmptyMethod},
                                         TavuAnsiX931_generate};
const TavuRngClass TavuDtSource_class = {{TavuClassHdr(TavuRng_class), TavuEmptyMethod},
                                         TavuDtSource_generate};

int TavuAnsiX931_init(TavuAnsiX931 *gen, void *cipher, void *dtSource) {
    gen->dtSource = dtSource;
    gen->cipher = cipher;
    // Stays 0 until the cipher has reported a usable size, so seed and generate both refuse after
    // an init that found no cipher.
    gen->blockSize = 0;
    tavu_sftp_memset(gen->V, 0, sizeof gen->V);
    tavu_sftp_memset(gen->DT, 0, sizeof gen->DT);
    gen->lock = nullptr;
    gen->seeded = 0;
    gen->obj.cls = TavuClassHdr(TavuAnsiX931_class);
    if (cipher != nullptr) {
        uint32_t b = TavuBlkCiph_blockSizeOf(cipher);
        // A block over 32 bytes would not fit V and DT; it is recorded as 0, which seed and
        // generate treat as no cipher.
        gen->blockSize = b <= TAVU_X931_MAX_BLOCK ? b : 0;
    } else {
        SEC_LOG(SEC_LOG_ERROR, "Invalid Cipher has been set");
    }
    if (dtSource == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "Invalid DT has been set");
        return 0;
    }
    int rc = TavuRng_generate(dtSource, gen->DT, gen->blockSize);
    // Without a cipher the generator can produce nothing, however DT went.
    return gen->blockSize != 0 ? rc : 0;
}

void TavuAnsiX931_setLock(TavuAnsiX931 *gen, TAVU_RWLOCK *lock) { gen->lock = lock; }

int TavuAnsiX931_seed(TavuAnsiX931 *gen, const uint8_t *seed, uint32_t len) {
    if (seed == nullptr) {
        SEC_cleanse(gen->V, sizeof gen->V);
        gen->seeded = 0;
        return 1;
    }
    // Bytes past the first block are ignored: with 16-byte blocks a 40-byte seed sets V from its
    // first 16 bytes.
    if (gen->blockSize == 0 || len < gen->blockSize) return 0;
    tavu_sftp_memcpy(gen->V, seed, gen->blockSize);
    gen->seeded = 1;
    return 1;
}

int TavuAnsiX931_generate(void *self, uint8_t *out, uint32_t len) {
    auto *g = static_cast<TavuAnsiX931 *>(self);
    if (g == nullptr || out == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "INVALID POINTERS");
        return 0;
    }
    if (g->lock != nullptr && tavu_sftp_rwlock_wrlock(g->lock) != 0) return 0;
    // The result is kept in rc rather than returned at once, so that the lock is released on the
    // failing paths too.
    int rc = generateLocked(g, out, len);
    if (g->lock != nullptr) tavu_sftp_rwlock_unlock(g->lock);
    return rc;
}

void TavuDtSource_ctor(TavuDtSource *src) { src->obj.cls = TavuClassHdr(TavuDtSource_class); }

int TavuDtSource_generate(void *, uint8_t *out, uint32_t len) {
    uint32_t now = 0;
    if (tavu_sftp_get_utc_time(&now) != 0) return 0;
    // The time, then the thread id widened to 64 bits with its sign, both
    // least significant byte first.
    uint8_t seed[12];
    const uint32_t tid = tavu_sftp_get_thread_id();
    // The step through int32_t makes the widening copy the sign: a thread id of 0xFFFFFFFE is
    // hashed as FE followed by seven FF bytes.
    const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(tid)));
    for (int i = 0; i < 4; i++) seed[i] = static_cast<uint8_t>(now >> (8 * i));
    for (int i = 0; i < 8; i++) seed[4 + i] = static_cast<uint8_t>(wide >> (8 * i));

    uint8_t digest[20];
    TavuSha1 sha;
    TavuSha1_ctor(&sha);
    TavuSha1_update(&sha, seed, sizeof seed);
    TavuSha1_final(&sha, digest);
    // The continuation below hashes all len bytes, including those not filled yet, so they need a
    // defined value first. For len = 32 the first digest gives 20 bytes, and the digest of those
    // 20 plus 12 zeros gives the last 12.
    tavu_sftp_memset(out, 0, len);
    uint32_t filled = len < 20 ? len : 20;
    tavu_sftp_memcpy(out, digest, filled);
    // Longer outputs continue with the digest of the whole buffer so far.
    while (filled < len) {
        TavuSha1_ctor(&sha);
        TavuSha1_update(&sha, out, len);
        TavuSha1_final(&sha, digest);
        uint32_t n = len - filled < 20 ? len - filled : 20;
        tavu_sftp_memcpy(out + filled, digest, n);
        filled += n;
    }
    TavuObject_destroy(&sha);
    SEC_cleanse(digest, sizeof digest);
    return 1;
}
