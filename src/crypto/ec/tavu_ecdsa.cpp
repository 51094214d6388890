/*
 * Signs and verifies ECDSA over prime and binary curves, and holds the key handling that the SM2
 * classes share. An object is constructed, optionally flagged for point decompression, given a key
 * blob and then used; setting a key replaces key and curve together, and a failure leaves neither.
 * Signing turns the digest into a number and repeats a single-nonce routine until r and s are
 * usable, then encodes the pair. Verification checks the public key and the range of r and s
 * before it evaluates the curve equation. The field type read from the key blob selects the
 * arithmetic.
 */
#include "crypto/ec/tavu_ecdsa.h"

#include <cstring>

#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/ec/tavu_ecp_fast.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

namespace {

// Byte size of a full number. It bounds both the nonce draw buffer and the longest digest accepted
// for signing.
constexpr uint32_t kNumBytes = TAVU_NUM_WORDS * 4;
// A fresh k is drawn when k, r or s comes out unusable; a generator that
// keeps producing such values is broken, and the signature fails.
constexpr int kMaxDraws = 32;

void releasePara(TavuEcPara **para) {
    if (*para == nullptr) return;
    TavuEcPara_free(*para);
    tavu_sftp_free(*para);
    *para = nullptr;
}

void releasePoint(TavuEcpPoint **pt) {
    if (*pt == nullptr) return;
    TavuEcpPoint_free(*pt);
    tavu_sftp_free(*pt);
    *pt = nullptr;
}

// The field type (u32 little-endian) and the parameter blob after the key
// numbers: true when both are there.
bool readTail(const uint8_t *blob, uint32_t len, uint32_t *fieldType, TavuEcPara *para) {
    // Must come first, or len - 4 below would wrap around to a huge length.
    if (len < 4) return false;
    *fieldType = static_cast<uint32_t>(blob[0]) | static_cast<uint32_t>(blob[1]) << 8 |
                 static_cast<uint32_t>(blob[2]) << 16 | static_cast<uint32_t>(blob[3]) << 24;
    return TavuEcPara_decode(para, blob + 4, len - 4) != 0;
}

// Replaces a point whose y holds only the parity of y by the curve point:
// prime fields only.
bool decompress(const TavuEcPara *para, uint32_t fieldType, TavuEcpPoint *pt) {
    if (fieldType != TAVU_EC_FIELD_PRIME) return false;
    TavuNum one = {1};
    // Only a y of exactly 1 counts as odd parity; every other value is taken as even.
    const uint32_t parity = TavuNumCmp(pt->y, one, TAVU_NUM_WORDS) == 0 ? 1 : 0;
    TavuEcpPoint inf;
    TavuEcpPoint_init(&inf);
    return TavuEcpPointDecompress(&inf, para, pt, pt, parity) == 1;
}

// The leftmost nb bits of a digest, nb the bits of the order.
void leftmostBits(uint32_t *e, const uint8_t *digest, uint32_t len, const TavuEcPara *para) {
    TavuNumAssignZero(e, TAVU_NUM_WORDS);
    const uint32_t nb = TavuNumBits(para->order, TAVU_NUM_WORDS);
    uint32_t take = len, shift = 0;
    // Widened to 64 bits because len * 8 can overflow 32. With a 163-bit order and a 32-byte
    // digest, 256 > 163, so take = 21 bytes (168 bits) and shift = 5, which leaves the top 163
    // bits. A 20-byte digest has only 160 bits and is used whole.
    if (static_cast<uint64_t>(len) * 8 > nb) {
        take = (nb + 7) / 8;
        shift = take * 8 - nb;
    }
    if (take > kNumBytes) take = kNumBytes;
    TavuOctsToNum(e, TAVU_NUM_WORDS, digest, take);
    if (shift != 0) TavuNumRShift(e, e, shift, TAVU_NUM_WORDS);
}

bool binaryCurve(const TavuEcPara *para, TavuEc2PbPair *curve, TavuEc2PbPoint *g) {
    return TavuEc2PbPair_fromPara(curve, para) && TavuEc2PbPoint_fromEcp(g, &para->base);
}

// k = k^-1 mod n in constant time: by the 64-bit engine when it takes n, else
// by the big-number library.
bool orderInverse(const TavuEcPara *para, uint32_t *k) {
    // The fallback reads the same k, so the fast engine has to leave k unchanged whenever it does
    // not return 1.
    if (TavuEcpFastOrderInv(para, k, k) == 1) return true;
    return TavuNumModInvEx(k, k, para->order, TavuEcOrderDigits(para), TAVU_NUM_CONSTTIME) == 1;
}

// The ECDSA signature with one nonce: 1 with r and s set, 0 when r or s came
// out zero (draw again), -1 on failure (status set).
int ecdsaSignOnce(void *self, const uint32_t *e, TavuNumPair *pair, uint32_t *status) {
    TavuEcdsaGen *gen = static_cast<TavuEcdsaGen *>(self);
    const TavuEcPara *para = gen->para;
    const uint32_t nd = TavuEcOrderDigits(para);
    const uint32_t *n = para->order;
    TavuNum k, x, t;
    int ret = -1;
    if (TavuEcDrawNonce(gen->rng, para, gen->fieldType, k, status)) {
        *status = 1;
        // A negative result ends the signature with -1, while 0 gives no usable x and asks for
        // another nonce, just as r = 0 does.
        const int mul = TavuEcBaseMulX(para, gen->fieldType, k, x);
        if (mul >= 0 && TavuNumMod(pair->r, x, TAVU_NUM_WORDS, n, nd)) {
            if (mul == 0 || TavuNumIsZero(pair->r, nd)) {
                ret = 0;
            } else if (TavuNumModMultEx(t, gen->key->value, pair->r, n, nd, TAVU_NUM_CONSTTIME) &&
                       TavuNumModAdd(t, e, t, n, nd) && orderInverse(para, k) &&
                       TavuNumModMultEx(pair->s, t, k, n, nd, TAVU_NUM_CONSTTIME)) {
                // s = (e + d r) / k mod n
                ret = TavuNumIsZero(pair->s, nd) ? 0 : 1;
            }
        }
    }
    // k may already hold its inverse and t has carried d r. Either one, together with the finished
    // signature, is enough to compute the private key.
    SEC_cleanse(k, sizeof(k));
    SEC_cleanse(t, sizeof(t));
    SEC_cleanse(x, sizeof(x));
    return ret;
}

int ecdsaCheck(const TavuEcdsaVri *vri, const TavuNumPair *pair, const uint32_t *e) {
    const TavuEcPara *para = vri->para;
    const uint32_t nd = TavuEcOrderDigits(para);
    const uint32_t *n = para->order;
    TavuNum w, u1, u2, x;
    // With w = 1 / s, u1 = e w and u2 = r w. Since s = (e + d r) / k, the sum u1 G + u2 Q equals k
    // G for a genuine signature, so its x leads back to r.
    if (!TavuNumModInv(w, pair->s, n, nd) || !TavuNumModMult(u1, e, w, n, nd) || !TavuNumModMult(u2, pair->r, w, n, nd))
        return 0;
    // Compared with 1 and not just tested for nonzero, because a failed multiplication returns -1.
    if (TavuEcTwinMulX(para, vri->fieldType, vri->pub, u1, u2, x) != 1) return 0;
    // The x coordinate is a field element and may exceed n. Signing reduced it in the same way to
    // get r.
    if (!TavuNumMod(x, x, TAVU_NUM_WORDS, n, nd)) return 0;
    return TavuNumCmp(x, pair->r, nd) == 0 ? 1 : 0;
}

} // namespace

const TavuAsymSigClass TavuEcdsaGen_class = {
    {{&TavuAsymSig_class.base.hdr, TavuEcdsaGen_destroy}, TavuEcdsaGen_setKey}, TavuEcdsaGen_sigGen};
// SM2 reuses the ECDSA destroy and setKey, which read the object as a TavuEcdsaGen, so the
// embedded gen record has to stay at the start of TavuSm2Gen.
const TavuAsymSigClass TavuSm2Gen_class = {
    {{&TavuAsymSig_class.base.hdr, TavuEcdsaGen_destroy}, TavuEcdsaGen_setKey}, TavuSm2Gen_sigGen};
const TavuAsymVerClass TavuEcdsaVri_class = {
    {{&TavuAsymVer_class.base.hdr, TavuEcdsaVri_destroy}, TavuEcdsaVri_setKey}, TavuEcdsaVri_sigVri};
const TavuAsymVerClass TavuSm2Vri_class = {
    {{&TavuAsymVer_class.base.hdr, TavuEcdsaVri_destroy}, TavuEcdsaVri_setKey}, TavuSm2Vri_sigVri};

// ---- Shared pieces ----------------------------------------------------------------------

uint32_t TavuEcOrderDigits(const TavuEcPara *para) {
    // One word count serves all arithmetic mod n here. Taking the larger of the two means it never
    // falls below the length of the order itself.
    const uint32_t pd = TavuNumDigits(para->curve.first, TAVU_NUM_WORDS);
    const uint32_t nd = TavuNumDigits(para->order, TAVU_NUM_WORDS);
    return pd > nd ? pd : nd;
}

int TavuEcDrawNonce(void *rng, const TavuEcPara *para, uint32_t fieldType, uint32_t *k, uint32_t *status) {
    const uint32_t nd = TavuEcOrderDigits(para);
    // nd is a word count within a number of TAVU_NUM_WORDS words, so 4 * nd bytes still fit the
    // draw buffer.
    const uint32_t drawLen = fieldType == TAVU_EC_FIELD_PRIME ? kNumBytes : 4 * nd;
    uint8_t draw[kNumBytes];
    int ok = 0;
    for (int i = 0; i < kMaxDraws && !ok; i++) {
        if (TavuRng_generate(rng, draw, drawLen) <= 0) {
            *status = SEC_ERR_RANDOM_FAILED;
            break;
        }
        TavuOctsToNum(k, TAVU_NUM_WORDS, draw, drawLen);
        // Reduction leaves k in 0 to n - 1. Zero has no inverse and is drawn again, so a
        // successful return means 1 to n - 1.
        if (!TavuNumModEx(k, k, TAVU_NUM_WORDS, para->order, nd, TAVU_NUM_CONSTTIME)) {
            *status = 1;
            break;
        }
        ok = !TavuNumIsZero(k, TAVU_NUM_WORDS);
        if (!ok) *status = 1;
    }
    SEC_cleanse(draw, sizeof(draw));
    // A failed call leaves no part of a draw behind in the caller's k.
    if (!ok) SEC_cleanse(k, kNumBytes);
    return ok;
}

int TavuEcTwinMulX(const TavuEcPara *para, uint32_t fieldType, const TavuEcpPoint *q, const uint32_t *u1,
                   const uint32_t *u2, uint32_t *x) {
    // The binary branch copies only the words of a TavuGf2Elem at its end, so the words above them
    // have to be zero already.
    TavuNumAssignZero(x, TAVU_NUM_WORDS);
    if (fieldType == TAVU_EC_FIELD_PRIME) {
        TavuEcpPoint inf, a, b;
        TavuEcpPoint_init(&inf);
        TavuEcpPoint_init(&a);
        TavuEcpPoint_init(&b);
        // The fast engine may decline the curve. Any result other than 1 falls through to two
        // separate multiplications and an addition.
        if (TavuEcpFastTwinMul(para, q, u1, u2, &a) == 1) {
            TavuNumAssign(x, a.x, TAVU_NUM_WORDS);
            return TavuEcpPointCmp(&inf, para, &a, &inf) ? 0 : 1;
        }
        if (TavuEcpNumMul(&inf, para, &a, &para->base, u1) != 0 || TavuEcpNumMul(&inf, para, &b, q, u2) != 0 ||
            TavuEcpPointAddCtx(&inf, para, &a, &a, &b) != 0)
            return -1;
        TavuNumAssign(x, a.x, TAVU_NUM_WORDS);
        return TavuEcpPointCmp(&inf, para, &a, &inf) ? 0 : 1;
    }
    if (fieldType != TAVU_EC_FIELD_TRINOMIAL && fieldType != TAVU_EC_FIELD_PENTANOMIAL) return -1;
    TavuEc2PbPair curve;
    TavuEc2PbPoint g, pq, a, b;
    TavuEc2PbWork work;
    TavuEc2PbWork_init(&work);
    TavuGf2Elem k1, k2;
    // The scalars are copied into the narrower TavuGf2Elem below, so one with more significant
    // words than that is refused instead of being cut short.
    if (!binaryCurve(para, &curve, &g) || !TavuEc2PbPoint_fromEcp(&pq, q) ||
        TavuNumDigits(u1, TAVU_NUM_WORDS) > TAVU_GF2_WORDS || TavuNumDigits(u2, TAVU_NUM_WORDS) > TAVU_GF2_WORDS)
        return -1;
    std::memcpy(k1, u1, sizeof(k1));
    std::memcpy(k2, u2, sizeof(k2));
    TavuEc2PbNumMul(&work, &curve, &g, k1, &a);
    TavuEc2PbNumMul(&work, &curve, &pq, k2, &b);
    TavuEc2PbPointAdd(&work.zero, &curve, &a, &b, &a);
    std::memcpy(x, a.x, sizeof(a.x));
    // Gives 0 when the sum is the point at infinity, which has no x coordinate to compare.
    return TavuEc2PbPointNonZero(&curve.field, &work.zero, &a);
}

int TavuEcNewPair(TavuNumPair **pair) {
    // The old pair goes first, so the caller no longer holds an earlier signature even if the
    // allocation fails.
    TavuNumPair_release(pair);
    TavuNumPair *p = nullptr;
    if (tavu_sftp_malloc(&p, sizeof(*p)) != 0) return 0;
    TavuNumPair_init(p);
    *pair = p;
    return 1;
}

// ---- Signers -------------------------------------------------------------------------------

void TavuEcdsaGen_ctor(TavuEcdsaGen *gen) {
    if (gen == nullptr) return;
    gen->obj.cls = &TavuEcdsaGen_class.base.hdr;
    gen->sig = nullptr;
    // The default generator is read once, here. Changing the default later does not affect a
    // signer that already exists.
    gen->rng = TavuDefaultRng.load();
    gen->key = nullptr;
    gen->para = nullptr;
    gen->baseDecompress = 0;
    gen->keySet = 0;
    gen->fieldType = TAVU_EC_FIELD_PRIME;
}

void TavuSm2Gen_ctor(TavuSm2Gen *gen) {
    if (gen == nullptr) return;
    // The ECDSA constructor has to run first, because it installs its own class table, which the
    // next line replaces.
    TavuEcdsaGen_ctor(&gen->gen);
    gen->gen.obj.cls = &TavuSm2Gen_class.base.hdr;
    TavuNumAssignZero(gen->k, TAVU_NUM_WORDS);
    TavuNumAssignZero(gen->x1, TAVU_NUM_WORDS);
}

void TavuEcdsaGen_destroy(void *self) {
    TavuEcdsaGen *gen = static_cast<TavuEcdsaGen *>(self);
    if (gen == nullptr) return;
    TavuNumKey_release(&gen->key);
    releasePara(&gen->para);
    TavuNumPair_release(&gen->sig);
    gen->keySet = 0;
}

int TavuEcdsaGen_setKey(void *self, TavuByteBuf key) {
    TavuEcdsaGen *gen = static_cast<TavuEcdsaGen *>(self);
    if (gen == nullptr) return 0;
    // The old key is dropped before the new blob is looked at, so a failed call leaves the signer
    // without a key and not with the previous one.
    TavuNumKey_release(&gen->key);
    releasePara(&gen->para);
    gen->keySet = 0;
    TavuNumKey *d = nullptr;
    TavuEcPara *para = nullptr;
    if (tavu_sftp_malloc(&d, sizeof(*d)) != 0) return 0;
    TavuNumKey_init(d);
    if (tavu_sftp_malloc(&para, sizeof(*para)) != 0) {
        TavuNumKey_release(&d);
        return 0;
    }
    TavuEcPara_init(para);
    // The blob is the private number, four bytes of field type and then the curve parameters. took
    // is the length of the first part, and zero means that it could not be decoded.
    const uint32_t took = key.data == nullptr ? 0 : TavuNumKey_decode(d, key.data, key.length);
    uint32_t fieldType = 0;
    bool ok = took != 0 && readTail(key.data + took, key.length - took, &fieldType, para);
    // The flag is read only here, so it has to be set between construction and this call. It makes
    // a binary curve fail, since decompress takes prime fields only.
    if (ok && gen->baseDecompress) ok = decompress(para, fieldType, &para->base);
    if (!ok) {
        TavuNumKey_release(&d);
        releasePara(&para);
        return 0;
    }
    // The signer takes ownership only now that everything has decoded; until here the failure path
    // frees both objects.
    gen->key = d;
    gen->para = para;
    gen->fieldType = fieldType;
    gen->keySet = 1;
    return 1;
}

uint32_t TavuEcDigestToNum(const TavuEcdsaGen *gen, TavuByteBuf digest, uint32_t *e) {
    // Signing refuses a digest longer than a full number, whereas verification passes any length
    // on to leftmostBits.
    if (digest.length > kNumBytes) return SEC_ERR_LARGE_DATA;
    if (gen == nullptr || !gen->keySet || gen->key == nullptr || gen->para == nullptr) return SEC_ERR_INVALID_PKEY;
    leftmostBits(e, digest.data, digest.length, gen->para);
    return 0;
}

// Runs the signing loop around one nonce routine. gen supplies key, curve and result pair, while
// signer is handed through to the routine untouched, so a larger object that contains gen can be
// passed there.
TavuByteBuf TavuEcSigGen(TavuEcdsaGen *gen, void *signer, TavuByteBuf hash, uint32_t *status, TavuEcSignOnce once) {
    const TavuByteBuf none{nullptr, 0};
    *status = 1;
    if (gen == nullptr) return none;
    TavuNum e;
    *status = TavuEcDigestToNum(gen, hash, e);
    if (*status != 0) return none;
    *status = 1;
    // The range test relies on the prime type having the lowest constant and the pentanomial type
    // the highest. A zero order is refused because everything that follows works mod n.
    if (gen->fieldType < TAVU_EC_FIELD_PRIME || gen->fieldType > TAVU_EC_FIELD_PENTANOMIAL ||
        TavuNumIsZero(gen->para->order, TAVU_NUM_WORDS))
        return none;
    if (!TavuEcNewPair(&gen->sig)) {
        *status = SEC_ERR_MALLOC_FAIL;
        return none;
    }
    int result = 0;
    // A result of 0 draws again, up to kMaxDraws times; 1 and -1 both end the loop at once.
    for (int draw = 0; draw < kMaxDraws && result == 0; draw++) result = once(signer, e, gen->sig, status);
    SEC_cleanse(e, sizeof(e));
    if (result != 1) {
        // Running out of draws need not have set an error, so the status is forced to nonzero
        // whenever no signature is returned.
        if (*status == 0) *status = 1;
        TavuNumPair_free(gen->sig);
        return none;
    }
    return TavuDerEncodeSig(gen->sig, status);
}

TavuByteBuf TavuEcdsaGen_sigGen(void *self, TavuByteBuf hash, uint32_t *status) {
    return TavuEcSigGen(static_cast<TavuEcdsaGen *>(self), self, hash, status, ecdsaSignOnce);
}

// ---- Verifiers ------------------------------------------------------------------------------

void TavuEcdsaVri_ctor(TavuEcdsaVri *vri) {
    if (vri == nullptr) return;
    vri->obj.cls = &TavuEcdsaVri_class.base.hdr;
    vri->pub = nullptr;
    vri->para = nullptr;
    vri->baseDecompress = 0;
    vri->pubDecompress = 0;
    vri->fieldType = TAVU_EC_FIELD_PRIME;
}

void TavuSm2Vri_ctor(TavuSm2Vri *vri) {
    if (vri == nullptr) return;
    // SM2 verification uses the same record as ECDSA; only the class table differs, and it has to
    // be set after this call.
    TavuEcdsaVri_ctor(vri);
    vri->obj.cls = &TavuSm2Vri_class.base.hdr;
}

void TavuEcdsaVri_destroy(void *self) {
    TavuEcdsaVri *vri = static_cast<TavuEcdsaVri *>(self);
    if (vri == nullptr) return;
    releasePoint(&vri->pub);
    releasePara(&vri->para);
}

int TavuEcdsaVri_setKey(void *self, TavuByteBuf key) {
    TavuEcdsaVri *vri = static_cast<TavuEcdsaVri *>(self);
    if (vri == nullptr) return 0;
    // As with the signer, the old key is gone even if the new blob turns out to be unusable.
    releasePoint(&vri->pub);
    releasePara(&vri->para);
    TavuEcpPoint *q = nullptr;
    TavuEcPara *para = nullptr;
    if (tavu_sftp_malloc(&q, sizeof(*q)) != 0) return 0;
    TavuEcpPoint_init(q);
    if (tavu_sftp_malloc(&para, sizeof(*para)) != 0) {
        releasePoint(&q);
        return 0;
    }
    TavuEcPara_init(para);
    // Same layout as the signer's blob, with the public point in place of the private number.
    const uint32_t took = key.data == nullptr ? 0 : TavuEcpPoint_decode(q, key.data, key.length);
    uint32_t fieldType = 0;
    bool ok = took != 0 && readTail(key.data + took, key.length - took, &fieldType, para);
    if (ok && vri->baseDecompress) ok = decompress(para, fieldType, &para->base);
    // The point and the base have separate flags, because either may arrive compressed without the
    // other. Both need the curve parameters, so this follows readTail.
    if (ok && vri->pubDecompress) ok = decompress(para, fieldType, q);
    if (!ok) {
        releasePoint(&q);
        releasePara(&para);
        return 0;
    }
    vri->pub = q;
    vri->para = para;
    vri->fieldType = fieldType;
    return 1;
}

// Returns 1 when the key is valid and the signature either passes the range check or could not be
// decoded at all. The two cases differ only in decoded, so a caller has to test both.
int TavuEcVriPrepare(const TavuEcdsaVri *vri, TavuByteBuf sig, TavuByteBuf digest, TavuNumPair *pair, uint32_t *e,
                     int *decoded) {
    TavuNumAssignZero(e, TAVU_NUM_WORDS);
    *decoded = 0;
    if (vri == nullptr || vri->pub == nullptr || vri->para == nullptr) return 0;
    const TavuEcPara *para = vri->para;
    // The public key is checked again for each signature, and a nonzero result is an error code.
    const uint32_t check = vri->fieldType == TAVU_EC_FIELD_PRIME ? CRYPT_checkEcPrimePubKey(para, vri->pub, 0, nullptr)
                                                                 : CRYPT_checkEc2PbPubKey(para, vri->pub, 0, nullptr);
    if (check != 0) return 0;
    leftmostBits(e, digest.data, digest.length, para);
    *decoded = TavuDerDecodeSig(pair, sig.data, sig.length);
    // e is already set at this point, so a caller can tell a malformed signature from an unusable
    // key and still has the digest number.
    if (!*decoded) return 1;
    const uint32_t *n = para->order;
    // r and s must lie in 1 to n - 1. A zero s has no inverse, and a value of n or more would be a
    // second encoding of a smaller one.
    if (TavuNumIsZero(pair->r, TAVU_NUM_WORDS) || TavuNumIsZero(pair->s, TAVU_NUM_WORDS) ||
        TavuNumCmp(pair->r, n, TAVU_NUM_WORDS) >= 0 || TavuNumCmp(pair->s, n, TAVU_NUM_WORDS) >= 0)
        return 0;
    return 1;
}

int TavuEcSigVri(const TavuEcdsaVri *vri, TavuByteBuf sig, TavuByteBuf hash, TavuEcCheck check) {
    if (vri == nullptr) return 0;
    TavuNumPair pair;
    TavuNumPair_init(&pair);
    TavuNum e;
    int decoded = 0;
    if (TavuEcVriPrepare(vri, sig, hash, &pair, e, &decoded) != 1 || !decoded) return 0;
    if (vri->fieldType < TAVU_EC_FIELD_PRIME || vri->fieldType > TAVU_EC_FIELD_PENTANOMIAL) return 0;
    // The check routine can rely on a validated key and on r and s in range, so it does not test
    // them again.
    return check(vri, &pair, e);
}

int TavuEcdsaVri_sigVri(void *self, TavuByteBuf sig, TavuByteBuf hash) {
    return TavuEcSigVri(static_cast<const TavuEcdsaVri *>(self), sig, hash, ecdsaCheck);
}
