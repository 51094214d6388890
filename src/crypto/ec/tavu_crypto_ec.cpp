/*
 * Converts points between octet strings, records and the prime and binary point types, validates
 * public points, and multiplies the base point. Both validations run the simple range tests first,
 * then the curve equation, then the order test by multiplication, and read the private scalar last
 * if a pair check is wanted. Binary-curve work first narrows the 129-word numbers to 64-word
 * elements through copyLow, which reports values that do not fit; TavuEcpPoint_fromEc2Pb widens
 * results again. TavuEcBaseMul chooses between the two arithmetics by field type.
 */
#include "crypto/ec/tavu_crypto_ec.h"

#include <cstring>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/ec/tavu_ecp_fast.h"
#include "tavu_sftposal.h"

namespace {

// The private scalar d of the key blob's private half (its first number
// element). 0 on success, else the accessor's status or 1.
uint32_t privateScalar(const TavuAsymKey *key, TavuNumKey *d, const char *failText) {
    // Starts as a failure, so success has to be reported by the accessor. The caller initialises d
    // beforehand and frees it afterwards, also when this fails.
    uint32_t status = 1;
    TavuByteBuf prv = TavuAsymKey_getPrvKeyIdx(key, &status);
    if (status != 0 || TavuNumKey_decode(d, prv.data, prv.length) == 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", failText);
        return status != 0 ? status : 1;
    }
    return 0;
}

// Copies the low words in either case; a false result means higher words were lost and dst must
// not be used.
bool copyLow(uint32_t *dst, const uint32_t *src) {
    std::memcpy(dst, src, sizeof(TavuGf2Elem));
    return TavuNumDigits(src, TAVU_NUM_WORDS) <= TAVU_GF2_WORDS;
}

} // namespace

// ---- Octet strings ------------------------------------------------------------------

uint8_t *CRYPT_ecPointToOcts(const SEC_EcPoint_S *point, uint32_t *outLen) {
    // The length limits are checked before the sizes are added up and the coordinates copied.
    if (point == nullptr || outLen == nullptr || point->x.length > SEC_BIGINT_MAX_BYTES ||
        point->y.length > SEC_BIGINT_MAX_BYTES) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_ecPointToOcts : Invalid Arguments");
        return nullptr;
    }
    const uint32_t lx = point->x.length, ly = point->y.length;
    const bool compressed = point->compressed == 1;
    const uint32_t m = lx > ly ? lx : ly;
    const uint32_t total = compressed ? 1 + lx : 1 + 2 * m;
    uint8_t *out = nullptr;
    if (tavu_sftp_calloc(&out, 1, total) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_ecPointToOcts : Memory Allocation failed");
        return nullptr;
    }
    if (compressed) {
        // For a compressed point y carries the parity, not the coordinate: a first byte of 1
        // selects 03, anything else 02. CRYPT_octsToECPoint stores it in the same way.
        out[0] = ly > 0 && point->y.value[0] == 1 ? 0x03 : 0x02;
        std::memcpy(out + 1, point->x.value, lx);
    } else {
        out[0] = 0x04;
        // Right-aligns both coordinates in m bytes. With lx = 31 and ly = 32 the total is 65, x
        // starts at offset 2 and y at 33; the byte at offset 1 is the zero left by calloc.
        std::memcpy(out + 1 + (m - lx), point->x.value, lx);
        std::memcpy(out + 1 + m + (m - ly), point->y.value, ly);
    }
    *outLen = total;
    return out;
}

SEC_EcPoint_S *CRYPT_octsToECPoint(const uint8_t *bytes, uint32_t len) {
    if (bytes == nullptr || len == 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_octsToECPoint : Invalid Arguments");
        return nullptr;
    }
    if (bytes[0] != 0x02 && bytes[0] != 0x03 && bytes[0] != 0x04) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_octsToECPoint : Invalid Input");
        return nullptr;
    }
    SEC_EcPoint_S *point = nullptr;
    if (tavu_sftp_calloc(&point, 1, sizeof(*point)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_octsToECPoint : Memory Allocation failed");
        return nullptr;
    }
    const bool compressed = bytes[0] != 0x04;
    // A 33-byte compressed string gives lx = 32. A 65-byte uncompressed one gives 32 as well, with
    // y starting at offset 33.
    const uint32_t lx = compressed ? len - 1 : (len - 1) / 2;
    // Must come before the copies, since lx follows from the caller's length and the record's
    // arrays are fixed.
    if (lx > SEC_BIGINT_MAX_BYTES) {
        tavu_sftp_free(point);
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_octsToECPoint : Length is more than maximum supported");
        return nullptr;
    }
    point->x.length = lx;
    std::memcpy(point->x.value, bytes + 1, lx);
    if (compressed) {
        point->compressed = 1;
        point->y.length = 1;
        point->y.value[0] = bytes[0] == 0x03 ? 1 : 0;
    } else {
        point->compressed = 0;
        point->y.length = lx;
        std::memcpy(point->y.value, bytes + 1 + lx, lx);
    }
    return point;
}

// ---- Binary curves from the parameters ------------------------------------------------

int TavuEc2PbPair_fromPara(TavuEc2PbPair *curve, const TavuEcPara *para) {
    if (curve == nullptr || para == nullptr) return 0;
    // w is the degree plus one: x^4 + x + 1 is 0x13, so w = 5 and field elements have at most 4
    // bits.
    const uint32_t w = TavuNumBits(para->curve.first, TAVU_NUM_WORDS);
    if (w < 2 || w > TAVU_GF2_MAX_BITS) return 0;
    TavuEc2PbPair_init(curve);
    curve->field.w = w;
    std::memcpy(curve->field.f, para->curve.first, sizeof(TavuGf2Elem));
    std::memcpy(curve->a, para->curve.second, sizeof(TavuGf2Elem));
    std::memcpy(curve->b, para->curve.third, sizeof(TavuGf2Elem));
    return 1;
}

int TavuEc2PbPoint_fromEcp(TavuEc2PbPoint *dst, const TavuEcpPoint *src) {
    if (dst == nullptr || src == nullptr) return 0;
    TavuEc2PbPoint_init(dst);
    // y is not copied when x is too long, so dst is incomplete after a 0.
    return copyLow(dst->x, src->x) && copyLow(dst->y, src->y) ? 1 : 0;
}

void TavuEcpPoint_fromEc2Pb(TavuEcpPoint *dst, const TavuEc2PbPoint *src) {
    if (dst == nullptr || src == nullptr) return;
    TavuEcpPoint_free(dst);
    // The copies below cover the low 64 words, so the higher ones have to be cleared here.
    TavuNumAssignZero(dst->x, TAVU_NUM_WORDS);
    TavuNumAssignZero(dst->y, TAVU_NUM_WORDS);
    std::memcpy(dst->x, src->x, sizeof(TavuGf2Elem));
    std::memcpy(dst->y, src->y, sizeof(TavuGf2Elem));
}

// ---- Public-key validation --------------------------------------------------------------

uint32_t CRYPT_checkEcPrimePubKey(const TavuEcPara *para, const TavuEcpPoint *pub, uint32_t pairFlag,
                                  const TavuAsymKey *key) {
    if (para == nullptr || pub == nullptr) return 1;
    const uint32_t *p = para->curve.first;
    if (TavuNumIsZero(pub->x, TAVU_NUM_WORDS) && TavuNumIsZero(pub->y, TAVU_NUM_WORDS)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEcPrimePubKey : Public key co-ordinates are zero");
        return 1;
    }
    // Coordinates must be fully reduced; otherwise x and x + p would be two spellings of one
    // point. x equal to p is refused too.
    if (TavuNumCmp(pub->x, p, TAVU_NUM_WORDS) >= 0 || TavuNumCmp(pub->y, p, TAVU_NUM_WORDS) >= 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEcPrimePubKey : Public key is gretaer then prime");
        return 1;
    }
    TavuEcpPoint inf;
    TavuEcpPoint_init(&inf);
    if (!TavuEcpPointOnCurve(&inf, para, pub)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEcPrimePubKey : Public key point is not on the curve");
        return 1;
    }
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    // On a built-in curve of prime order every curve point has the order n.
    if (!TavuEcpKnownPrimeOrder(para) && TavuEcpNumMul(&inf, para, &r, pub, para->order) != 0) return 1;
    // When the multiplication was skipped, r is still as initialised, just like inf, and so passes
    // this test.
    if (!TavuEcpPointCmp(&inf, para, &r, &inf)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEcPrimePubKey : Public key * order is not infinity");
        return 1;
    }
    // key is not touched before this point, so it matters only with the pair flag set.
    if (pairFlag == 0) return 0;
    TavuNumKey d;
    TavuNumKey_init(&d);
    uint32_t status = privateScalar(key, &d, "CRYPT_checkEcPrimePubKey : Obtaining Private Key failed");
    if (status != 0) {
        TavuNumKey_free(&d);
        return status;
    }
    const int ret = TavuEcpNumMul(&inf, para, &r, &para->base, d.value);
    // d is wiped before ret is looked at, so a failed multiplication does not leave it behind.
    TavuNumKey_free(&d);
    if (ret != 0) return 1;
    const int same = TavuEcpPointCmp(&inf, para, &r, pub);
    SEC_cleanse(&r, sizeof(r));
    if (!same) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEcPrimePubKey : Public key and private key is not a key pair");
        return 1;
    }
    return 0;
}

uint32_t CRYPT_checkEc2PbPubKey(const TavuEcPara *para, const TavuEcpPoint *pub, uint32_t pairFlag,
                                const TavuAsymKey *key) {
    if (para == nullptr || pub == nullptr) return 1;
    const uint32_t w = TavuNumBits(para->curve.first, TAVU_NUM_WORDS);
    // w = 0 has to be tested first: w - 1 would wrap to the largest 32-bit value and let every
    // degree pass.
    if (w == 0 || TavuNumBits(pub->x, TAVU_NUM_WORDS) > w - 1 || TavuNumBits(pub->y, TAVU_NUM_WORDS) > w - 1) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEc2PbPubKey : Public key degree is greater than curve degree");
        return 1;
    }
    TavuEc2PbPair curve;
    TavuEc2PbPoint q, g, r;
    TavuGf2Elem k;
    TavuEc2PbWork work;
    TavuEc2PbWork_init(&work);
    // Narrows the curve, Q, G and the order n. k holds n for the order test and is reused for d in
    // the pair check.
    if (!TavuEc2PbPair_fromPara(&curve, para) || !TavuEc2PbPoint_fromEcp(&q, pub) ||
        !TavuEc2PbPoint_fromEcp(&g, &para->base) || !copyLow(k, para->order))
        return 1;
    // The zero point stands for infinity and is never a curve point.
    if (!TavuEc2PbPointNonZero(&curve.field, &work.zero, &q)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEc2PbPubKey : Public key co-ordinates are zero");
        return 1;
    }
    if (!TavuEc2PbPointOnCurve(&work.zero, &curve, &q)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEc2PbPubKey : Public key point is not on the curve");
        return 1;
    }
    TavuEc2PbNumMul(&work, &curve, &q, k, &r);
    if (TavuEc2PbPointNonZero(&curve.field, &work.zero, &r)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_checkEc2PbPubKey : Public key * order is not infinity");
        return 1;
    }
    if (pairFlag == 0) return 0;
    TavuNumKey d;
    TavuNumKey_init(&d);
    uint32_t status = privateScalar(key, &d, "CRYPT_checkEc2PbPubKey : Obtaining Private Key failed");
    bool pair = false;
    // If d does not fit in 64 words, pair stays false and the key is refused.
    if (status == 0 && copyLow(k, d.value)) {
        TavuEc2PbNumMul(&work, &curve, &g, k, &r);
        pair = !TavuEc2PbPointNonZero(&curve.field, &q, &r);
    }
    // The wiping comes before the status is returned, so a missing private key and a mismatch are
    // cleaned up like a match.
    TavuNumKey_free(&d);
    SEC_cleanse(k, sizeof(k));
    SEC_cleanse(&r, sizeof(r));
    TavuEc2PbWork_free(&work);
    if (status != 0) return status;
    return pair ? 0 : 1;
}

// ---- Multiples of the base point -------------------------------------------------------

int TavuEcBaseMul(const TavuEcPara *para, uint32_t fieldType, const uint32_t *k, TavuEcpPoint *r) {
    if (para == nullptr || k == nullptr || r == nullptr) return -1;
    if (fieldType == TAVU_EC_FIELD_PRIME) {
        TavuEcpPoint inf;
        TavuEcpPoint_init(&inf);
        if (TavuEcpNumMul(&inf, para, r, &para->base, k) != 0) return -1;
        // The comparison is true when kG is infinity, which maps to 0; an ordinary point gives 1.
        return TavuEcpPointCmp(&inf, para, r, &inf) ? 0 : 1;
    }
    if (fieldType != TAVU_EC_FIELD_TRINOMIAL && fieldType != TAVU_EC_FIELD_PENTANOMIAL) return -1;
    TavuEc2PbPair curve;
    TavuEc2PbPoint g, kg;
    TavuEc2PbWork work;
    TavuGf2Elem kk;
    TavuEc2PbWork_init(&work);
    // A scalar of more than 64 words is refused here instead of being cut short, and r is left as
    // it was.
    if (!TavuEc2PbPair_fromPara(&curve, para) || !TavuEc2PbPoint_fromEcp(&g, &para->base) || !copyLow(kk, k))
        return -1;
    TavuEc2PbNumMul(&work, &curve, &g, kk, &kg);
    // Evaluated before kg is wiped. r is filled in even when kG is infinity, so callers must go by
    // the result.
    const int ret = TavuEc2PbPointNonZero(&curve.field, &work.zero, &kg);
    TavuEcpPoint_fromEc2Pb(r, &kg);
    SEC_cleanse(kk, sizeof(kk));
    SEC_cleanse(&kg, sizeof(kg));
    TavuEc2PbWork_free(&work);
    return ret;
}

int TavuEcBaseMulX(const TavuEcPara *para, uint32_t fieldType, const uint32_t *k, uint32_t *x) {
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    const int ret = TavuEcBaseMul(para, fieldType, k, &r);
    // x is written whatever the result, so it means something only when 1 is returned. The copy
    // has to come before r is released and wiped.
    TavuNumAssign(x, r.x, TAVU_NUM_WORDS);
    TavuEcpPoint_free(&r);
    SEC_cleanse(&r, sizeof(r));
    return ret;
}
