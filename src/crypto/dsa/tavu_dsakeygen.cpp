/*
 * Makes DSA key pairs and stores them in the generator as two encoded halves.
 * TavuDsaKeyGen_newKeyPair allocates a zeroed scratch record, makePair computes x and y in it and
 * installs the halves, and the scratch is wiped whether or not that worked. The class table takes
 * destroy and both getters from the Diffie-Hellman generator, so the halves have to stay in
 * gen->pub and gen->prv. The constructor must run and the parameters must be set before a pair is
 * asked for.
 */
#include "crypto/dsa/tavu_dsakeygen.h"

#include <cstring>

#include "crypto/iface/tavu_asymkey.h"
#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

namespace {

// A generator that keeps giving x = 0 is broken.
constexpr int kMaxDraws = 32;

// Has to start zeroed: x = 0 is what lets the draw loop begin, and the null encoded pointers are
// what TavuNumKey_free expects.
struct PairWork {
    uint8_t draw[TAVU_NUM_WORDS * 4];
    TavuNumKey x, y;
};

// value element followed by the parameter elements, in a new buffer.
uint8_t *joinHalf(TavuByteBuf value, TavuByteBuf para, uint32_t *len) {
    uint8_t *out = nullptr;
    if (tavu_sftp_malloc(&out, value.length + para.length) != 0) return nullptr;
    std::memcpy(out, value.data, value.length);
    std::memcpy(out + value.length, para.data, para.length);
    *len = value.length + para.length;
    return out;
}

// Takes ownership of fresh. The old private half is wiped before its memory goes back to the
// allocator.
void replaceHalf(uint8_t **half, uint32_t *len, uint8_t *fresh, uint32_t freshLen, bool secret) {
    if (*half != nullptr) {
        if (secret && *len != 0) SEC_cleanse(*half, *len);
        tavu_sftp_free(*half);
    }
    *half = fresh;
    *len = freshLen;
}

uint32_t makePair(TavuDsaKeyGen *gen, PairWork *w) {
    const uint32_t *p = gen->para.first, *q = gen->para.second, *g = gen->para.third;
    const uint32_t n = TavuNumDigits(p, TAVU_NUM_WORDS);
    if (n == 0 || TavuNumIsZero(q, TAVU_NUM_WORDS)) return 1;
    // x = 0 would make y = 1: drawn again.
    for (int i = 0; i < kMaxDraws && TavuNumIsZero(w->x.value, TAVU_NUM_WORDS); i++) {
        if (TavuRng_generate(gen->rng, w->draw, n * 4) <= 0) {
            SEC_LOG(SEC_LOG_ERROR, "TavuDsaKeyGen_newKeyPair : Random generation failed");
            return 1;
        }
        TavuOctsToNum(w->x.value, TAVU_NUM_WORDS, w->draw, n * 4);
        // Leaves x in 0 .. q - 1. With q = 11 a draw of 22 gives 0 and is repeated, while 25 gives
        // x = 3.
        if (!TavuNumModEx(w->x.value, w->x.value, TAVU_NUM_WORDS, q, n, TAVU_NUM_CONSTTIME)) {
            SEC_LOG(SEC_LOG_ERROR, "TavuDsaKeyGen_newKeyPair : Modular operation failed");
            return 1;
        }
    }
    if (TavuNumIsZero(w->x.value, TAVU_NUM_WORDS)) return 1;
    if (!TavuNumModExpEx(w->y.value, g, w->x.value, n, p, n, TAVU_NUM_CONSTTIME)) return 1;
    uint32_t st = 0;
    TavuByteBuf xEl = TavuNumKey_encode(&w->x, &st);
    TavuByteBuf yEl{nullptr, 0};
    // Skipped after a failure, because a second call would overwrite st. Both views point into
    // buffers owned by w, hence the copies made by joinHalf.
    if (st == 0) yEl = TavuNumKey_encode(&w->y, &st);
    if (st != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDsaKeyGen_newKeyPair : Key Encode failed");
        return 1;
    }
    TavuByteBuf paraEl = TavuDlPara_encode(&gen->para, &st);
    if (st != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDsaKeyGen_newKeyPair : Para Encode failed");
        return 1;
    }
    uint32_t pubLen = 0, prvLen = 0;
    uint8_t *pub = joinHalf(yEl, paraEl, &pubLen);
    uint8_t *prv = pub == nullptr ? nullptr : joinHalf(xEl, paraEl, &prvLen);
    if (prv == nullptr) {
        tavu_sftp_free(pub);
        SEC_LOG(SEC_LOG_ERROR, "TavuDsaKeyGen_newKeyPair : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // Nothing can fail from here on, so the old halves are replaced together or not at all.
    replaceHalf(&gen->pub, &gen->pubLen, pub, pubLen, false);
    replaceHalf(&gen->prv, &gen->prvLen, prv, prvLen, true);
    return 0;
}

} // namespace

const TavuAsymKeyGenClass TavuDsaKeyGen_class = {{&TavuAsymKeyGen_class.hdr, TavuDhKeyGen_destroy},
                                                 TavuDsaKeyGen_newKeyPair, TavuDhKeyGen_getPubKey,
                                                 TavuDhKeyGen_getPrvKey};

void TavuDsaKeyGen_ctor(TavuDsaKeyGen *gen) {
    if (gen == nullptr) return;
    TavuDhKeyGen_ctor(gen);
    // Set after the base constructor, so that this class is the one that stays.
    gen->obj.cls = &TavuDsaKeyGen_class.hdr;
}

uint32_t TavuDsaKeyGen_newKeyPair(void *self) {
    TavuDsaKeyGen *gen = static_cast<TavuDsaKeyGen *>(self);
    if (gen == nullptr) return 1;
    PairWork *work = nullptr;
    if (tavu_sftp_malloc(&work, sizeof(*work)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDsaKeyGen_newKeyPair : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    std::memset(work, 0, sizeof(*work));
    const uint32_t rc = makePair(gen, work);
    // The keys go first: wiping the record before that would erase the pointers to their encoded
    // buffers.
    TavuNumKey_free(&work->x);
    TavuNumKey_free(&work->y);
    SEC_cleanse(work, sizeof(*work));
    tavu_sftp_free(work);
    return rc;
}
