/*
 * Builds EC key pairs and keeps the latest one as two ready-made key blobs. The constructor comes
 * first, then the optional check flag, then the domain parameters, and only then newKeyPair, which
 * passes its curve's multiplication and log texts to TavuEcKeyGenMakePair. There a random scalar
 * is reduced mod n, multiplied by the base point, encoded, trimmed and joined with the field type
 * and parameters. The stored halves change only once both new ones exist, and the getters lend
 * views of them.
 */
#include "crypto/ec/tavu_ecdsa_keygen.h"

#include <cstring>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

namespace {

// A generator that keeps giving d = 0 is broken.
constexpr int kMaxDraws = 32;

// Fills the newKeyPair slot of the abstract class: with no curve arithmetic to call, it just
// reports failure.
uint32_t abstractPair(void *) { return 1; }

// Wiping has to precede the release and needs the length, so both fields are cleared last. Cleared
// fields make a second call harmless and let the getters return an empty view.
void freeHalf(uint8_t **half, uint32_t *len, bool secret) {
    if (*half != nullptr) {
        if (secret && *len != 0) SEC_cleanse(*half, *len);
        tavu_sftp_free(*half);
    }
    *half = nullptr;
    *len = 0;
}

// [value][field type, u32 little-endian][parameter blob] in a new buffer.
uint8_t *joinHalf(TavuByteBuf value, uint32_t fieldType, TavuByteBuf para, uint32_t *len) {
    const uint32_t total = value.length + 4 + para.length;
    uint8_t *out = nullptr;
    if (tavu_sftp_malloc(&out, total) != 0) return nullptr;
    std::memcpy(out, value.data, value.length);
    // Lowest byte first: field type 1 is stored as 01 00 00 00.
    for (uint32_t i = 0; i < 4; i++) out[value.length + i] = static_cast<uint8_t>(fieldType >> (8 * i));
    std::memcpy(out + value.length + 4, para.data, para.length);
    *len = total;
    return out;
}

} // namespace

const TavuAsymKeyGenClass TavuEcdsaKeyGen_class = {{&TavuAsymKeyGen_class.hdr, TavuEcdsaKeyGen_destroy},
                                                   abstractPair, TavuEcdsaKeyGen_getPubKey,
                                                   TavuEcdsaKeyGen_getPrvKey};
// The header links to TavuEcdsaKeyGen_class as parent; only the newKeyPair slot differs from it.
const TavuAsymKeyGenClass TavuEcdsaPKeyGen_class = {{&TavuEcdsaKeyGen_class.hdr, TavuEcdsaKeyGen_destroy},
                                                    TavuEcdsaPKeyGen_newKeyPair, TavuEcdsaKeyGen_getPubKey,
                                                    TavuEcdsaKeyGen_getPrvKey};
const TavuAsymKeyGenClass TavuEcdsa2PbKeyGen_class = {{&TavuEcdsaKeyGen_class.hdr, TavuEcdsaKeyGen_destroy},
                                                      TavuEcdsa2PbKeyGen_newKeyPair, TavuEcdsaKeyGen_getPubKey,
                                                      TavuEcdsaKeyGen_getPrvKey};

// Expects raw or already destroyed storage: the half pointers are overwritten without being freed.
void TavuEcdsaKeyGen_ctor(TavuEcdsaKeyGen *gen) {
    if (gen == nullptr) return;
    gen->obj.cls = &TavuEcdsaKeyGen_class.hdr;
    TavuEcPara_init(&gen->para);
    gen->prv = nullptr;
    gen->pub = nullptr;
    gen->prvLen = 0;
    gen->pubLen = 0;
    // Read once, so a later change of TavuDefaultRng does not reach this generator.
    gen->rng = TavuDefaultRng.load();
    gen->fieldType = TAVU_EC_FIELD_PRIME;
    gen->check = 0;
}

void TavuEcdsaPKeyGen_ctor(TavuEcdsaPKeyGen *gen) {
    if (gen == nullptr) return;
    TavuEcdsaKeyGen_ctor(gen);
    // Must follow the base constructor, which installs the abstract class whose newKeyPair always
    // fails.
    gen->obj.cls = &TavuEcdsaPKeyGen_class.hdr;
}

void TavuEcdsa2PbKeyGen_ctor(TavuEcdsa2PbKeyGen *gen) {
    if (gen == nullptr) return;
    TavuEcdsaKeyGen_ctor(gen);
    gen->obj.cls = &TavuEcdsa2PbKeyGen_class.hdr;
}

// Releases what the object owns but not the object itself; views handed out by the getters dangle
// afterwards.
void TavuEcdsaKeyGen_destroy(void *self) {
    TavuEcdsaKeyGen *gen = static_cast<TavuEcdsaKeyGen *>(self);
    if (gen == nullptr) return;
    TavuEcPara_free(&gen->para);
    freeHalf(&gen->pub, &gen->pubLen, false);
    freeHalf(&gen->prv, &gen->prvLen, true);
}

// The view points into the generator's own buffer and lasts until the next successful newKeyPair
// or the destroy.
TavuByteBuf TavuEcdsaKeyGen_getPubKey(void *self) {
    const TavuEcdsaKeyGen *gen = static_cast<const TavuEcdsaKeyGen *>(self);
    if (gen == nullptr) return TavuByteBuf{nullptr, 0};
    return TavuByteBuf{gen->pub, gen->pubLen};
}

TavuByteBuf TavuEcdsaKeyGen_getPrvKey(void *self) {
    const TavuEcdsaKeyGen *gen = static_cast<const TavuEcdsaKeyGen *>(self);
    if (gen == nullptr) return TavuByteBuf{nullptr, 0};
    return TavuByteBuf{gen->prv, gen->prvLen};
}

// Has to be called before setPara, which reads the flag while storing the parameters.
void TavuEcdsaKeyGen_setCheck(TavuEcdsaKeyGen *gen, uint32_t check) {
    if (gen != nullptr) gen->check = check;
}

int TavuEcdsaKeyGen_setPara(TavuEcdsaKeyGen *gen, uint32_t fieldType, const uint32_t *exps, TavuByteBuf p,
                            TavuByteBuf a, TavuByteBuf b, TavuByteBuf gx, TavuByteBuf gy, TavuByteBuf n,
                            TavuByteBuf h) {
    if (gen == nullptr) return 0;
    gen->fieldType = fieldType;
    // The numbers are written one after another, so a failure can leave a mix of new and old
    // parameters, with the new field type already stored. Set them again before making a pair.
    if (!TavuEcPara_set(&gen->para, fieldType, exps, p, a, b, gx, gy, n, h)) return 0;
    if (!gen->check) return 1;
    // Only a prime-field point can be recovered from x and the parity of y.
    TavuEcpPoint *g = &gen->para.base;
    if (fieldType != TAVU_EC_FIELD_PRIME || g->y[0] > 1) return 0;
    TavuEcpPoint inf;
    TavuEcpPoint_init(&inf);
    // g is both input and output: the parity is passed by value, and the point is written only
    // after the root has been found.
    return TavuEcpPointDecompress(&inf, &gen->para, g, g, g->y[0]) == 1 ? 1 : 0;
}

namespace {

// d in [1, n - 1] from the generator: 0, or 1 after logging.
uint32_t drawScalar(TavuEcdsaKeyGen *gen, const TavuEcKeyGenTexts *texts, uint32_t *d, uint8_t *draw) {
    const TavuEcPara *para = &gen->para;
    const uint32_t pd = TavuNumDigits(para->curve.first, TAVU_NUM_WORDS);
    const uint32_t od = TavuNumDigits(para->order, TAVU_NUM_WORDS);
    // The order can have more words than the field number, so the longer of the two sets the draw:
    // 8 words each means 32 random bytes.
    const uint32_t nd = pd > od ? pd : od;
    // A zero order leaves no range to draw from and no modulus for the reduction.
    if (od == 0) return 1;
    for (int i = 0; i < kMaxDraws; i++) {
        if (TavuRng_generate(gen->rng, draw, 4 * nd) <= 0) {
            SEC_LOG(SEC_LOG_ERROR, "%s", texts->randFail);
            return 1;
        }
        TavuOctsToNum(d, TAVU_NUM_WORDS, draw, 4 * nd);
        // The flag asks for constant-time reduction because d is the private key. With n = 7, a
        // draw of 15 gives d = 1, while 14 gives 0 and is drawn again.
        if (!TavuNumModEx(d, d, TAVU_NUM_WORDS, para->order, od, TAVU_NUM_CONSTTIME)) {
            SEC_LOG(SEC_LOG_ERROR, "%s", texts->modFail);
            return 1;
        }
        if (!TavuNumIsZero(d, TAVU_NUM_WORDS)) return 0;
    }
    return 1;
}

// Every step that can fail runs before gen's halves are touched, which is what keeps the previous
// pair intact on failure.
uint32_t makePair(TavuEcdsaKeyGen *gen, const TavuEcKeyGenTexts *texts, TavuEcKeyGenMul mul, uint32_t fb,
                  TavuNumKey *d, TavuEcpPoint *q, uint8_t *draw) {
    if (drawScalar(gen, texts, d->value, draw) != 0) return 1;
    const int m = mul(gen, d->value, q);
    // Here 1 is success and 0 is infinity, unlike TavuEcpNumMul, where 0 is success.
    if (m <= 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", m < 0 ? texts->mulFail : texts->infinity);
        return 1;
    }
    uint32_t st = 0;
    TavuByteBuf dEl = TavuNumKey_encodeExact(d, &st);
    if (st != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", texts->prvFail);
        return 1;
    }
    TavuByteBuf qEl = TavuEcpPoint_encode(q, &st);
    if (st != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", texts->pubFail);
        return 1;
    }
    TavuByteBuf paraEl = TavuEcPara_encode(&gen->para, &st);
    if (st != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", texts->paraFail);
        return 1;
    }
    // Only the key elements are trimmed; the parameter blob keeps its whole-word padding. With a
    // 521-bit prime, a 17-word coordinate takes 68 bytes and fb is 66, so its leading zero bytes
    // go.
    TavuEcKeyBlobTrim(&dEl, fb);
    TavuEcKeyBlobTrim(&qEl, fb);
    uint32_t prvLen = 0, pubLen = 0;
    uint8_t *prv = joinHalf(dEl, gen->fieldType, paraEl, &prvLen);
    uint8_t *pub = prv == nullptr ? nullptr : joinHalf(qEl, gen->fieldType, paraEl, &pubLen);
    // pub is null when either allocation failed, so one test covers both; freeHalf accepts a null
    // prv.
    if (pub == nullptr) {
        freeHalf(&prv, &prvLen, true);
        SEC_LOG(SEC_LOG_ERROR, "%s", texts->allocFail);
        return SEC_ERR_KEYGEN_FAILED;
    }
    freeHalf(&gen->prv, &gen->prvLen, true);
    freeHalf(&gen->pub, &gen->pubLen, false);
    gen->prv = prv;
    gen->prvLen = prvLen;
    gen->pub = pub;
    gen->pubLen = pubLen;
    return 0;
}

} // namespace

uint32_t TavuEcKeyGenMakePair(TavuEcdsaKeyGen *gen, const TavuEcKeyGenTexts *texts, TavuEcKeyGenMul mul,
                              uint32_t fb) {
    TavuNumKey d;
    TavuNumKey_init(&d);
    TavuEcpPoint q;
    TavuEcpPoint_init(&q);
    uint8_t draw[TAVU_NUM_WORDS * 4];
    // makePair has many early returns; calling it from here lets the wipe and both releases run on
    // each of them.
    const uint32_t rc = makePair(gen, texts, mul, fb, &d, &q, draw);
    SEC_cleanse(draw, sizeof(draw));
    TavuNumKey_free(&d);
    TavuEcpPoint_free(&q);
    return rc;
}

void TavuEcKeyBlobTrim(TavuByteBuf *blob, uint32_t fb) {
    if (blob == nullptr || blob->data == nullptr) return;
    uint8_t *base = blob->data;
    uint32_t pos = 0;
    while (pos + 2 <= blob->length) {
        const uint32_t L = static_cast<uint32_t>(base[pos]) << 8 | base[pos + 1];
        // Compares with the bytes left, which cannot wrap because the loop condition guarantees
        // pos + 2 <= length.
        if (L > blob->length - pos - 2) return;
        uint8_t *content = base + pos + 2;
        // L > fb also means L is at least 1, so content[0] exists.
        if (L > fb && content[0] == 0) {
            uint32_t zeros = 0;
            while (zeros < L && content[zeros] == 0) zeros++;
            if (zeros < L) {
                // The ranges overlap, hence memmove, and the count takes in all later elements.
                // With fb = 2, 00 04 00 00 12 34 00 01 05 moves 5 bytes and becomes 00 02 12 34 00
                // 01 05.
                std::memmove(content, content + zeros, blob->length - (pos + 2 + zeros));
                const uint32_t newL = L - zeros;
                base[pos] = static_cast<uint8_t>(newL >> 8);
                base[pos + 1] = static_cast<uint8_t>(newL);
                blob->length -= zeros;
                // Steps by the new length, since the next element has moved down too.
                pos += 2 + newL;
                continue;
            }
        }
        pos += 2 + L;
    }
}
