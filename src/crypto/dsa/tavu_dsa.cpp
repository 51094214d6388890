#include "crypto/dsa/tavu_dsa.h"

#include <cstring>

#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kNumBytes = TAVU_NUM_WORDS * 4;
// A fresh k is drawn when r or s comes out zero; a generator that keeps
// producing such values is broken, and the signature fails.
constexpr int kMaxNonceDraws = 32;

struct NonceWork {
    uint8_t draw[kNumBytes];
    TavuNum k0, k, t, qAgain, kinv, s;
};

void wipeWork(NonceWork *w) { SEC_cleanse(w, sizeof(*w)); }

// One signature attempt with a fresh k: 1 with r and s set, 0 when r or s
// came out zero (draw again), -1 on failure (status set).
int signOnce(TavuDsaGen *gen, const uint32_t *h, TavuNumPair *pair, NonceWork *w, uint32_t *status) {
    const uint32_t *p = gen->para->first, *q = gen->para->second, *g = gen->para->third;
    const uint32_t qn = TavuNumDigits(q, TAVU_NUM_WORDS), pn = TavuNumDigits(p, TAVU_NUM_WORDS);
    if (TavuRng_generate(gen->rng, w->draw, kNumBytes) <= 0) {
        *status = SEC_ERR_RANDOM_FAILED;
        return -1;
    }
    TavuOctsToNum(w->k0, TAVU_NUM_WORDS, w->draw, kNumBytes);
    if (!TavuNumModEx(w->k, w->k0, TAVU_NUM_WORDS, q, qn, TAVU_NUM_CONSTTIME)) return -1;
    if (TavuNumIsZero(w->k, TAVU_NUM_WORDS)) return 0;
    // The exponent always has bits(q) + 1 bits, so its length says nothing
    // about k: t = k + q lies in [q, 2q), and when its bit bits(q) is clear
    // q is added once more. The second q is masked in rather than added on
    // a branch, so the time taken does not depend on k either.
    const uint32_t qBits = TavuNumBits(q, qn);
    TavuNumAssignZero(w->t, TAVU_NUM_WORDS);
    w->t[qn] = TavuNumAdd(w->t, w->k, q, qn);
    const uint32_t needAgain = ((w->t[qBits / 32] >> (qBits % 32)) & 1u) - 1u;
    TavuNumAssignZero(w->qAgain, TAVU_NUM_WORDS);
    for (uint32_t i = 0; i < qn; i++) w->qAgain[i] = q[i] & needAgain;
    TavuNumAdd(w->t, w->t, w->qAgain, qn + 1);
    if (!TavuNumModExpEx(pair->r, g, w->t, qn + 1, p, pn, TAVU_NUM_CONSTTIME)) return -1;
    if (!TavuNumModEx(pair->r, pair->r, pn, q, qn, TAVU_NUM_CONSTTIME)) return -1;
    if (TavuNumIsZero(pair->r, TAVU_NUM_WORDS)) return 0;
    // s = (h + x r) / k mod q, with h already below q.
    if (!TavuNumModMultEx(w->s, gen->key->value, pair->r, q, qn, TAVU_NUM_CONSTTIME)) return -1;
    uint32_t carry = TavuNumAdd(w->s, w->s, h, qn);
    if (carry != 0 || TavuNumCmp(w->s, q, qn) >= 0) TavuNumSub(w->s, w->s, q, qn);
    if (!TavuNumModInvEx(w->kinv, w->k, q, qn, TAVU_NUM_CONSTTIME)) return -1;
    if (!TavuNumModMultEx(pair->s, w->s, w->kinv, q, qn, TAVU_NUM_CONSTTIME)) return -1;
    if (TavuNumIsZero(pair->s, TAVU_NUM_WORDS)) return 0;
    return 1;
}

} // namespace

const TavuAsymSigClass TavuDsaGen_class = {
    {{&TavuAsymSig_class.base.hdr, TavuDsaGen_destroy}, TavuDsaGen_setKey}, TavuDsaGen_sigGen};
const TavuAsymVerClass TavuDsaVri_class = {
    {{&TavuAsymVer_class.base.hdr, TavuDsaVri_destroy}, TavuDsaVri_setKey}, TavuDsaVri_sigVri};

void TavuDsaGen_ctor(TavuDsaGen *gen) {
    if (gen == nullptr) return;
    gen->obj.cls = &TavuDsaGen_class.base.hdr;
    gen->key = nullptr;
    gen->para = nullptr;
    gen->sig = nullptr;
    gen->rng = TavuDefaultRng.load();
    gen->keySet = 0;
}

void TavuDsaVri_ctor(TavuDsaVri *vri) {
    if (vri == nullptr) return;
    vri->obj.cls = &TavuDsaVri_class.base.hdr;
    vri->key = nullptr;
    vri->para = nullptr;
}

void TavuDsaGen_destroy(void *self) {
    TavuDsaGen *gen = static_cast<TavuDsaGen *>(self);
    if (gen == nullptr) return;
    TavuNumKey_release(&gen->key);
    TavuDlPara_release(&gen->para);
    TavuNumPair_release(&gen->sig);
    gen->keySet = 0;
}

void TavuDsaVri_destroy(void *self) {
    TavuDsaVri *vri = static_cast<TavuDsaVri *>(self);
    if (vri == nullptr) return;
    TavuNumKey_release(&vri->key);
    TavuDlPara_release(&vri->para);
}

int TavuDsaGen_setKey(void *self, TavuByteBuf key) {
    TavuDsaGen *gen = static_cast<TavuDsaGen *>(self);
    if (gen == nullptr) return 0;
    gen->keySet = 0;
    if (!TavuDlKey_decode(&gen->key, &gen->para, key.data, key.length)) return 0;
    gen->keySet = 1;
    return 1;
}

int TavuDsaVri_setKey(void *self, TavuByteBuf key) {
    TavuDsaVri *vri = static_cast<TavuDsaVri *>(self);
    if (vri == nullptr) return 0;
    return TavuDlKey_decode(&vri->key, &vri->para, key.data, key.length);
}

int TavuDsaDigestToNum(uint32_t *h, const uint8_t *digest, uint32_t len, const uint32_t *q) {
    const uint32_t qn = TavuNumDigits(q, TAVU_NUM_WORDS);
    const uint32_t qBits = TavuNumBits(q, TAVU_NUM_WORDS);
    if (qn == 0 || len > kNumBytes || (digest == nullptr && len != 0)) return 0;
    // FIPS 186-4: a digest longer than q contributes its leftmost bits(q)
    // bits.
    uint32_t take = len;
    uint32_t shift = 0;
    if (static_cast<uint64_t>(len) * 8 > qBits) {
        take = (qBits + 7) / 8;
        shift = take * 8 - qBits;
    }
    TavuOctsToNum(h, TAVU_NUM_WORDS, digest, take);
    if (shift != 0) TavuNumRShift(h, h, shift, TAVU_NUM_WORDS);
    // Reduced below q, so that h + x r needs at most one subtraction of q.
    return TavuNumMod(h, h, TAVU_NUM_WORDS, q, qn);
}

TavuByteBuf TavuDsaGen_sigGen(void *self, TavuByteBuf hash, uint32_t *status) {
    TavuDsaGen *gen = static_cast<TavuDsaGen *>(self);
    const TavuByteBuf none{nullptr, 0};
    *status = 1;
    if (gen == nullptr) return none;
    if (hash.length > kNumBytes) {
        *status = SEC_ERR_LARGE_DATA;
        return none;
    }
    if (gen->key == nullptr || gen->para == nullptr) {
        *status = SEC_ERR_INVALID_PKEY;
        return none;
    }
    const uint32_t *p = gen->para->first, *q = gen->para->second;
    if (TavuNumIsZero(p, TAVU_NUM_WORDS) || TavuNumIsZero(q, TAVU_NUM_WORDS)) return none;
    TavuNum h;
    if (!TavuDsaDigestToNum(h, hash.data, hash.length, q)) return none;

    TavuNumPair_release(&gen->sig);
    TavuNumPair *pair = nullptr;
    if (tavu_sftp_malloc(&pair, sizeof(*pair)) != 0) {
        *status = SEC_ERR_MALLOC_FAIL;
        return none;
    }
    TavuNumPair_init(pair);
    gen->sig = pair;

    NonceWork *work = nullptr;
    if (tavu_sftp_malloc(&work, sizeof(*work)) != 0) {
        *status = SEC_ERR_MALLOC_FAIL;
        return none;
    }
    int result = 0;
    for (int draw = 0; draw < kMaxNonceDraws && result == 0; draw++) result = signOnce(gen, h, pair, work, status);
    wipeWork(work);
    tavu_sftp_free(work);
    SEC_cleanse(h, sizeof(h));
    if (result != 1) {
        if (*status == SEC_SUCCESS) *status = 1;
        TavuNumPair_free(pair);
        return none;
    }
    return TavuDerEncodeSig(pair, status);
}

int TavuDsaVri_sigVri(void *self, TavuByteBuf sig, TavuByteBuf hash) {
    TavuDsaVri *vri = static_cast<TavuDsaVri *>(self);
    if (vri == nullptr || vri->key == nullptr || vri->para == nullptr) return 0;
    const uint32_t *p = vri->para->first, *q = vri->para->second, *g = vri->para->third;
    const uint32_t qn = TavuNumDigits(q, TAVU_NUM_WORDS), pn = TavuNumDigits(p, TAVU_NUM_WORDS);
    if (qn == 0 || pn == 0) return 0;
    TavuNumPair pair;
    TavuNumPair_init(&pair);
    if (!TavuDerDecodeSig(&pair, sig.data, sig.length)) return 0;
    if (TavuNumIsZero(pair.r, TAVU_NUM_WORDS) || TavuNumIsZero(pair.s, TAVU_NUM_WORDS) ||
        TavuNumCmp(pair.r, q, TAVU_NUM_WORDS) >= 0 || TavuNumCmp(pair.s, q, TAVU_NUM_WORDS) >= 0)
        return 0;
    TavuNum h, w, u1, u2, v1, v2;
    if (!TavuDsaDigestToNum(h, hash.data, hash.length, q)) return 0;
    if (!TavuNumModInv(w, pair.s, q, qn)) return 0;
    if (!TavuNumModMult(u1, h, w, q, qn) || !TavuNumModMult(u2, pair.r, w, q, qn)) return 0;
    if (!TavuNumModExp(v1, g, u1, qn, p, pn) || !TavuNumModExp(v2, vri->key->value, u2, qn, p, pn)) return 0;
    if (!TavuNumModMult(v1, v1, v2, p, pn) || !TavuNumMod(v1, v1, pn, q, qn)) return 0;
    return TavuNumCmp(v1, pair.r, qn) == 0 ? 1 : 0;
}
