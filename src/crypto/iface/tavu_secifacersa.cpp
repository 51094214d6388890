/*
 * Copies RSA key bodies and converts them to key blobs and back. A body keeps its numbers in one
 * array, in the order n, e, d, p, q, dP, dQ, qInv, while the blob puts d last, so writing and
 * reading the private half go through the same index table. Encoding checks the lengths and passes
 * writeHalf to TavuAsymKey_encodeHalves; decoding rebuilds a complete pair from the private half
 * alone.
 */
#include "crypto/iface/tavu_secifacersa.h"

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {
// The source array must hold at least count records. The target's pointer is overwritten, not
// freed, and the new array belongs to dst.
uint32_t copyNumbers(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst, uint32_t count, const char *failText) {
    dst->numbers = nullptr;
    if (tavu_sftp_calloc(&dst->numbers, count, sizeof(SEC_BigInt_S)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", failText);
        return SEC_ERR_MALLOC_FAIL;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t n = src->numbers[i].length;
        // A length above the record's capacity is cut to it, which keeps the copy inside both
        // value arrays.
        if (n > SEC_BIGINT_MAX_BYTES) n = SEC_BIGINT_MAX_BYTES;
        dst->numbers[i].length = n;
        tavu_sftp_memcpy(dst->numbers[i].value, src->numbers[i].value, n);
    }
    return 0;
}
} // namespace

uint32_t rsa_copyPub(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst) {
    return copyNumbers(src, dst, SEC_RSA_PUB_NUMBERS, "rsa_copyPub : Memory Allocation failed");
}

uint32_t rsa_copyPrivateCRT(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst) {
    return copyNumbers(src, dst, SEC_RSA_PRIV_NUMBERS, "rsa_copyPrivateCRT : Memory Allocation failed");
}

// Any kind other than public is copied as a full private key, so such a source needs all
// SEC_RSA_PRIV_NUMBERS records. Bits and kind are set even if the copy then fails.
uint32_t TavuRsa_copyKey(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst) {
    dst->bits = src->bits;
    dst->kind = src->kind;
    return src->kind == SEC_PKEY_KIND_PUBLIC ? rsa_copyPub(src, dst) : rsa_copyPrivateCRT(src, dst);
}

namespace {

constexpr uint32_t kRsaScratch = 5208;
// For a pair, eight private and two public numbers of at most 512 bytes take 5120 bytes, leaving
// 88 of the 5208 scratch bytes for length prefixes and the bit counts.
constexpr uint32_t kRsaPrivNumberMax = 512;
// Blob order of the private numbers: n, e, p, q, dP, dQ, qInv, d.
constexpr uint32_t kPrivOrder[SEC_RSA_PRIV_NUMBERS] = {0, 1, 3, 4, 5, 6, 7, 2};

uint32_t putNumber(uint8_t *dst, const SEC_BigInt_S &n) { return TavuPutLenOcts(dst, n.value, n.length); }

// The public half puts e before n, the reverse of the private half, so the two layouts cannot
// share one loop.
uint32_t writePub(uint8_t *dst, const SEC_RsaKey_S *rsa) {
    uint32_t at = TavuPutU16(dst, rsa->bits);
    at += putNumber(dst + at, rsa->numbers[1]);
    at += putNumber(dst + at, rsa->numbers[0]);
    return at;
}

uint32_t writePriv(uint8_t *dst, const SEC_RsaKey_S *rsa) {
    uint32_t at = TavuPutU16(dst, rsa->bits);
    for (uint32_t i : kPrivOrder) at += putNumber(dst + at, rsa->numbers[i]);
    return at;
}

// The callback for TavuAsymKey_encodeHalves; body must be the SEC_RsaKey_S that keyEncode passes
// along with it.
uint32_t writeHalf(uint8_t *dst, const void *body, bool privateHalf) {
    const auto *rsa = static_cast<const SEC_RsaKey_S *>(body);
    return privateHalf ? writePriv(dst, rsa) : writePub(dst, rsa);
}

bool numbersFit(const SEC_RsaKey_S *rsa, uint32_t count, uint32_t max) {
    for (uint32_t i = 0; i < count; i++)
        if (rsa->numbers[i].length > max) return false;
    return true;
}

} // namespace

const TavuAsymCodecClass TavuAsymRsaCodec_class = {{TavuClassHdr(TavuAsymCodec_class), TavuEmptyMethod},
                                                   TavuAsymRsaCodec_keyEncode, TavuAsymRsaCodec_keyDecode};

void TavuAsymRsaCodec_ctor(TavuAsymRsaCodec *codec) { codec->obj.cls = TavuClassHdr(TavuAsymRsaCodec_class); }

uint32_t TavuAsymRsaCodec_keyEncode(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key) {
    if (codec == nullptr) return 1;
    if (blob == nullptr || key == nullptr || key->body == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymRsaCodec_keyEncode : Invalid Arguments");
        return SEC_ERR_INVALID_PKEY;
    }
    const auto *rsa = static_cast<const SEC_RsaKey_S *>(key->body);
    // The range check matters because the length test below treats every kind but public as
    // holding the full private array.
    if (rsa->numbers == nullptr || rsa->kind < SEC_PKEY_KIND_PUBLIC || rsa->kind > SEC_PKEY_KIND_PAIR)
        return SEC_ERR_INVALID_PKEY;
    // The private numbers (and for a pair the public ones too) must fit the
    // scratch; a public key's two numbers fit at their full size.
    if (rsa->kind == SEC_PKEY_KIND_PUBLIC ? !numbersFit(rsa, SEC_RSA_PUB_NUMBERS, SEC_BIGINT_MAX_BYTES)
                                          : !numbersFit(rsa, SEC_RSA_PRIV_NUMBERS, kRsaPrivNumberMax))
        return SEC_ERR_INVALID_PKEY;
    return TavuAsymKey_encodeHalves(blob, rsa->kind, kRsaScratch, writeHalf, rsa,
                                    "TavuAsymRsaCodec_keyEncode : Memory Allocation failed");
}

uint32_t TavuAsymRsaCodec_keyDecode(void *codec, SEC_PKEY_S *key, const TavuAsymKey *blob) {
    if (codec == nullptr) return 1;
    if (key == nullptr || blob == nullptr || blob->buffer == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymRsaCodec_keyDecode : Invalid Arguments");
        return SEC_ERR_INVALID_PKEY;
    }
    SEC_RsaKey_S *rsa = nullptr;
    // The short circuit keeps the second allocation from going through rsa when the first has
    // failed.
    if (tavu_sftp_calloc(&rsa, 1, sizeof *rsa) != 0 ||
        tavu_sftp_calloc(&rsa->numbers, SEC_RSA_PRIV_NUMBERS, sizeof(SEC_BigInt_S)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymRsaCodec_keyDecode : Memory Allocation failed");
        tavu_sftp_free(rsa);
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuBlobReader r;
    TavuBlobReader_init(&r, TavuByteBuf{blob->buffer, blob->length});
    // Nothing is lost by stepping over it, because the private half repeats the bit count, n and
    // e.
    TavuBlobReader_skipLenOcts(&r); // the public half
    TavuBlobReader_u16(&r);         // the private half's length
    rsa->bits = TavuBlobReader_u16(&r);
    // Uses the writer's table, so the eighth number in the blob lands in slot 2 as d. Changing the
    // order in one place changes both directions.
    for (uint32_t i : kPrivOrder) TavuBlobReader_bigInt(&r, &rsa->numbers[i]);
    // One test after the loop covers all the reads, which relies on the reader keeping ok false
    // once a read has failed.
    if (!r.ok) {
        // The whole array is wiped because a blob that breaks off midway may already have
        // delivered some private numbers.
        SEC_cleanse(rsa->numbers, SEC_RSA_PRIV_NUMBERS * sizeof(SEC_BigInt_S));
        tavu_sftp_free(rsa->numbers);
        SEC_cleanse(rsa, sizeof *rsa);
        tavu_sftp_free(rsa);
        return SEC_ERR_INVALID_PKEY;
    }
    // The array now holds the public and private numbers alike, so the body is marked as a pair
    // and passes to the key.
    rsa->kind = SEC_PKEY_KIND_PAIR;
    key->body = rsa;
    return 0;
}
