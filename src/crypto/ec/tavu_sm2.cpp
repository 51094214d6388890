// SM2 signatures (GM/T 0003): r = (e + x1) mod n with (x1, y1) = kG,
// s = (1 + d)^-1 (k - r d) mod n; verified by t = r + s, (x, y) = sG + tQ,
// r = (e + x) mod n.
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/ec/tavu_ecdsa.h"

namespace {

// r + s, or 1 + d, reduced once by n.
void addOnce(uint32_t *r, const uint32_t *a, const uint32_t *b, const uint32_t *n, uint32_t nd) {
    const uint32_t carry = TavuNumAdd(r, a, b, nd);
    if (carry != 0 || TavuNumCmp(r, n, nd) >= 0) TavuNumSub(r, r, n, nd);
}

// One signature with a fresh k: 1 with r and s set, 0 to draw again, -1 on
// failure (status set).
int signOnce(void *self, const uint32_t *e, TavuNumPair *pair, uint32_t *status) {
    TavuSm2Gen *sm2 = static_cast<TavuSm2Gen *>(self);
    TavuEcdsaGen *gen = &sm2->gen;
    const TavuEcPara *para = gen->para;
    const uint32_t nd = TavuEcOrderDigits(para);
    const uint32_t *n = para->order, *d = gen->key->value;
    if (!TavuEcDrawNonce(gen->rng, para, gen->fieldType, sm2->k, status)) return -1;
    *status = 1;
    const int mul = TavuEcBaseMulX(para, gen->fieldType, sm2->k, sm2->x1);
    if (mul <= 0) return -1; // kG at infinity, or a failure
    TavuNum sum, s, t;
    int ret = -1;
    if (TavuNumModAdd(pair->r, e, sm2->x1, n, nd)) {
        // r = 0 or r + k = n: another k.
        TavuNumAssignZero(sum, TAVU_NUM_WORDS);
        TavuNumAdd(sum, pair->r, sm2->k, TAVU_NUM_WORDS);
        if (TavuNumIsZero(pair->r, TAVU_NUM_WORDS) || TavuNumCmp(sum, n, TAVU_NUM_WORDS) == 0) {
            ret = 0;
        } else if (TavuNumModMultEx(s, d, pair->r, n, nd, TAVU_NUM_CONSTTIME)) {
            TavuNumAssignZero(t, TAVU_NUM_WORDS);
            if (TavuNumSub(s, sm2->k, s, nd) != 0) TavuNumAdd(s, s, n, nd); // k - r d
            TavuNum one = {1};
            addOnce(t, one, d, n, nd);
            if (TavuNumModInvEx(t, t, n, nd, TAVU_NUM_CONSTTIME) &&
                TavuNumModMultEx(pair->s, t, s, n, nd, TAVU_NUM_CONSTTIME))
                ret = TavuNumIsZero(pair->s, nd) ? 0 : 1;
        }
    }
    SEC_cleanse(sm2->k, sizeof(sm2->k));
    SEC_cleanse(sum, sizeof(sum));
    SEC_cleanse(s, sizeof(s));
    SEC_cleanse(t, sizeof(t));
    return ret;
}

int check(const TavuSm2Vri *vri, const TavuNumPair *pair, const uint32_t *e) {
    const TavuEcPara *para = vri->para;
    const uint32_t nd = TavuEcOrderDigits(para);
    const uint32_t *n = para->order;
    TavuNum t, x, r;
    TavuNumAssignZero(t, TAVU_NUM_WORDS);
    addOnce(t, pair->r, pair->s, n, nd);
    if (TavuNumIsZero(t, TAVU_NUM_WORDS)) return 0;
    // The point at infinity has no x coordinate: refused.
    if (TavuEcTwinMulX(para, vri->fieldType, vri->pub, pair->s, t, x) != 1) return 0;
    if (!TavuNumModAdd(r, e, x, n, nd)) return 0;
    return TavuNumCmp(r, pair->r, nd) == 0 ? 1 : 0;
}

} // namespace

TavuByteBuf TavuSm2Gen_sigGen(void *self, TavuByteBuf hash, uint32_t *status) {
    TavuSm2Gen *sm2 = static_cast<TavuSm2Gen *>(self);
    return TavuEcSigGen(sm2 == nullptr ? nullptr : &sm2->gen, self, hash, status, signOnce);
}

int TavuSm2Vri_sigVri(void *self, TavuByteBuf sig, TavuByteBuf hash) {
    return TavuEcSigVri(static_cast<const TavuSm2Vri *>(self), sig, hash, check);
}
