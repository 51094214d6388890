/*
 * Packs public and private key halves into one owned buffer, hands them out again as views, and
 * supplies the big-endian field helpers that codecs use to write and parse those halves. A blob is
 * filled by TavuAsymKey_makePair from finished halves, or by TavuAsymKey_encodeHalves through a
 * writer callback, and its kind then decides how the getters interpret the bytes. Views point into
 * the blob's buffer, so they die with TavuAsymKey_free. On the parsing side, a TavuBlobReader
 * walks a view, and its first failed read makes all later ones fail, so callers can check ok once
 * at the end.
 */
#include "crypto/iface/tavu_asymkey.h"

#include "tavu_sftposal.h"

namespace {
// Defaults for the base class table: a codec that does not replace these entries refuses every
// key.
uint32_t codecEncodeNone(void *, TavuAsymKey *, const SEC_PKEY_S *) { return SEC_ERR_INVALID_PKEY; }
uint32_t codecDecodeNone(void *, SEC_PKEY_S *, const TavuAsymKey *) { return SEC_ERR_INVALID_PKEY; }

// Splits a pair blob into its halves; false when a length runs past the end.
bool splitPair(const TavuAsymKey *blob, TavuByteBuf *pub, TavuByteBuf *prv) {
    // Four bytes are the two length fields of a pair with empty halves, the smallest valid pair.
    if (blob->buffer == nullptr || blob->length < 4) return false;
    uint32_t pubLen = static_cast<uint32_t>(blob->buffer[0]) << 8 | blob->buffer[1];
    // pubLen comes from 16 bits, so the addition cannot wrap. With length 10 and pubLen 4, the
    // public half is bytes 2 to 5 and the private half the 2 bytes from offset 8.
    if (pubLen + 4 > blob->length) return false;
    *pub = TavuByteBuf{blob->buffer + 2, pubLen};
    *prv = TavuByteBuf{blob->buffer + 4 + pubLen, blob->length - pubLen - 4};
    return true;
}
} // namespace

const TavuAsymCodecClass TavuAsymCodec_class = {{&TavuObject_class, TavuEmptyMethod}, codecEncodeNone,
                                                codecDecodeNone};

void TavuAsymKey_ctor(TavuAsymKey *blob) {
    blob->buffer = nullptr;
    blob->length = 0;
    blob->kind = SEC_PKEY_KIND_PAIR;
}

void TavuAsymKey_free(TavuAsymKey *blob) {
    if (blob == nullptr || blob->buffer == nullptr) return;
    SEC_cleanse(blob->buffer, blob->length);
    tavu_sftp_free(blob->buffer);
    // Clearing the pointer makes a second call return early; kind is left as it was.
    blob->buffer = nullptr;
    blob->length = 0;
}

int TavuAsymKey_makePair(TavuAsymKey *blob, TavuByteBuf pub, TavuByteBuf prv) {
    // A filled blob is refused, because overwriting the pointer would leak the key it owns.
    if (blob->buffer != nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymKey_makePair : Key Already present");
        return 0;
    }
    // Both half lengths are 16-bit fields.
    if (pub.length > 0xFFFF || prv.length > 0xFFFF || pub.length + prv.length > 65531) return 0;
    // The limits above keep the total at 65535 or less; each half is tested first, so the sum
    // cannot wrap.
    uint32_t total = pub.length + prv.length + 4;
    if (tavu_sftp_malloc(&blob->buffer, total) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymKey_makePair : Memory Allocation failed");
        return 0;
    }
    uint8_t *p = blob->buffer;
    // The return value counts the length field too, so p lands where the private length belongs.
    p += TavuPutLenOcts(p, pub.data, pub.length);
    TavuPutLenOcts(p, prv.data, prv.length);
    blob->length = total;
    blob->kind = SEC_PKEY_KIND_PAIR;
    return 1;
}

uint32_t TavuAsymKey_encodeHalves(TavuAsymKey *blob, uint32_t kind, uint32_t scratchSize, TavuAsymHalfWriter write,
                                  const void *body, const char *allocFailText) {
    // The three kinds are consecutive, so a range test finds the unknown ones.
    if (kind < SEC_PKEY_KIND_PUBLIC || kind > SEC_PKEY_KIND_PAIR) return SEC_ERR_INVALID_PKEY;
    uint8_t *scratch = nullptr;
    if (tavu_sftp_malloc(&scratch, scratchSize) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", allocFailText);
        return SEC_ERR_MALLOC_FAIL;
    }
    uint32_t len = 0;
    if (kind == SEC_PKEY_KIND_PUBLIC) {
        len = write(scratch, body, false);
    } else if (kind == SEC_PKEY_KIND_PRIVATE) {
        len = write(scratch, body, true);
    } else {
        // Each half is written before its length, which is known only afterwards. With pubLen 5,
        // the public half fills bytes 2 to 6, the private length goes to 7 and the private half
        // starts at 9. The writer gets no capacity, so scratchSize must cover the whole layout.
        uint32_t pubLen = write(scratch + 2, body, false);
        TavuPutU16(scratch, pubLen);
        uint32_t prvLen = write(scratch + 4 + pubLen, body, true);
        TavuPutU16(scratch + 2 + pubLen, prvLen);
        len = pubLen + prvLen + 4;
    }
    uint32_t rc = 0;
    // The final buffer is sized to the bytes actually written. The blob must arrive empty, since
    // its pointer is replaced.
    if (tavu_sftp_malloc(&blob->buffer, len) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", allocFailText);
        rc = SEC_ERR_MALLOC_FAIL;
    } else {
        tavu_sftp_memcpy(blob->buffer, scratch, len);
        blob->length = len;
        blob->kind = kind;
    }
    // Reached on success and on failure alike, as the scratch may hold a private half.
    SEC_cleanse(scratch, len);
    tavu_sftp_free(scratch);
    return rc;
}

TavuByteBuf TavuAsymKey_getPubKeyIdx(const TavuAsymKey *blob, uint32_t *status) {
    TavuByteBuf empty{nullptr, 0};
    if (blob == nullptr) {
        *status = 1;
        return empty;
    }
    TavuByteBuf pub, prv;
    // A lone public half has no length prefix, so the whole buffer is the view.
    if (blob->kind == SEC_PKEY_KIND_PUBLIC && blob->buffer != nullptr) {
        *status = 0;
        return TavuByteBuf{blob->buffer, blob->length};
    }
    if (blob->kind == SEC_PKEY_KIND_PAIR && splitPair(blob, &pub, &prv)) {
        *status = 0;
        return pub;
    }
    SEC_LOG(SEC_LOG_ERROR, "TavuAsymKey_getPubKeyIdx : Incorrect Key Type");
    *status = SEC_ERR_INVALID_PKEY;
    return empty;
}

TavuByteBuf TavuAsymKey_getPrvKeyIdx(const TavuAsymKey *blob, uint32_t *status) {
    TavuByteBuf empty{nullptr, 0};
    if (blob == nullptr) {
        *status = 1;
        return empty;
    }
    TavuByteBuf pub, prv;
    if (blob->kind == SEC_PKEY_KIND_PRIVATE && blob->buffer != nullptr) {
        *status = 0;
        return TavuByteBuf{blob->buffer, blob->length};
    }
    // splitPair checks both halves' bounds at once, so a damaged pair yields neither half.
    if (blob->kind == SEC_PKEY_KIND_PAIR && splitPair(blob, &pub, &prv)) {
        *status = 0;
        return prv;
    }
    SEC_LOG(SEC_LOG_ERROR, "TavuAsymKey_getPrvKeyIdx : Incorrect Key Type");
    *status = SEC_ERR_INVALID_PKEY;
    return empty;
}

// The shift happens in int, and the cast drops the surplus high byte: 0x1234 becomes 0x3412.
uint16_t TavuSwap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

// Keeps the low 16 bits only. The returned 2 lets callers advance a pointer.
uint32_t TavuPutU16(uint8_t *dst, uint32_t value) {
    dst[0] = static_cast<uint8_t>(value >> 8);
    dst[1] = static_cast<uint8_t>(value);
    return 2;
}

uint32_t TavuGetU16(uint32_t *value, const uint8_t *src) {
    *value = static_cast<uint32_t>(src[0]) << 8 | src[1];
    return 2;
}

// Does no bounds check: dst needs count + 2 bytes, and count must fit in 16 bits.
// TavuPutLenOctsBuf tests both first.
uint32_t TavuPutLenOcts(uint8_t *dst, const uint8_t *src, uint32_t count) {
    TavuPutU16(dst, count);
    if (count != 0) tavu_sftp_memcpy(dst + 2, src, count);
    return count + 2;
}

uint32_t TavuPutLenOctsBuf(const uint8_t *src, uint32_t count, TavuByteBuf dst) {
    // The 16-bit test comes first, so count + 2 cannot wrap in the second.
    if (count > 0xFFFF || dst.length < count + 2) return 0;
    return TavuPutLenOcts(dst.data, src, count);
}

void TavuBlobReader_init(TavuBlobReader *r, TavuByteBuf view) {
    r->pos = view.data;
    r->left = view.data == nullptr ? 0 : view.length;
    // A null view starts out failed, so a getter's empty result can be passed in directly.
    r->ok = view.data != nullptr;
}

// A failed read returns 0, just like a stored zero; only ok tells them apart.
uint32_t TavuBlobReader_u16(TavuBlobReader *r) {
    if (!r->ok || r->left < 2) {
        r->ok = false;
        return 0;
    }
    uint32_t v = 0;
    TavuGetU16(&v, r->pos);
    r->pos += 2;
    r->left -= 2;
    return v;
}

uint32_t TavuBlobReader_lenOcts(TavuBlobReader *r, uint8_t *dst, uint32_t cap) {
    if (!r->ok || r->left < 2) {
        r->ok = false;
        return 0;
    }
    uint32_t n = static_cast<uint32_t>(r->pos[0]) << 8 | r->pos[1];
    // With 5 bytes left, a field claiming 4 needs 6 and fails. Neither dst nor the position has
    // been touched by then.
    if (n > cap || n + 2 > r->left) {
        r->ok = false;
        return 0;
    }
    if (n != 0) tavu_sftp_memcpy(dst, r->pos + 2, n);
    r->pos += n + 2;
    r->left -= n + 2;
    return n;
}

void TavuBlobReader_bigInt(TavuBlobReader *r, SEC_BigInt_S *n) {
    uint32_t len = TavuBlobReader_lenOcts(r, n->value, SEC_BIGINT_MAX_BYTES);
    // After a failure the length is 0, so no stale count from earlier use survives.
    n->length = r->ok ? len : 0;
}

void TavuBlobReader_skipLenOcts(TavuBlobReader *r) {
    if (!r->ok || r->left < 2) {
        r->ok = false;
        return;
    }
    // No capacity applies, as nothing is copied; only the remaining bytes limit the field.
    uint32_t n = static_cast<uint32_t>(r->pos[0]) << 8 | r->pos[1];
    if (n + 2 > r->left) {
        r->ok = false;
        return;
    }
    r->pos += n + 2;
    r->left -= n + 2;
}

// Reads from the last byte backwards. Bytes 01 02 03 04 05 with two words give 0x02030405 and
// 0x00000001, and return 0; with one word, the leading 01 is left over and the result is 1. Words
// beyond the input become zero.
uint32_t TavuOctsToNum(uint32_t *words, uint32_t count, const uint8_t *bytes, uint32_t n) {
    uint32_t left = n;
    for (uint32_t w = 0; w < count; w++) {
        uint32_t v = 0;
        for (uint32_t shift = 0; shift < 32 && left > 0; shift += 8) v |= static_cast<uint32_t>(bytes[--left]) << shift;
        words[w] = v;
    }
    return left;
}

// Fills from the end towards the front: the word 0x01020304 gives 00 00 01 02 03 04 for len 6, and
// 03 04 for len 2.
void TavuNumToOcts(uint8_t *out, uint32_t len, const uint32_t *words, uint32_t count) {
    uint32_t pos = len;
    for (uint32_t w = 0; w < count && pos > 0; w++)
        for (uint32_t shift = 0; shift < 32 && pos > 0; shift += 8) out[--pos] = static_cast<uint8_t>(words[w] >> shift);
    while (pos > 0) out[--pos] = 0;
}
