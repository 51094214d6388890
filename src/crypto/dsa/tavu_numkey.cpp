/*
 * Turns big numbers into length-prefixed key elements and DER signatures, and reads both back. An
 * encoder works out its size first, has newEncoded swap the record's old buffer for one of that
 * size, and returns a view into it; the view ends with the next encode or free of the same record.
 * The decoders check bounds as they go and return 0 on refusal, with readNumber rejecting values
 * too large to store. Records must be initialised before use, since encode and free both release
 * the pointer they find.
 */
#include "crypto/dsa/tavu_numkey.h"

#include <cstring>

#include "crypto/iface/tavu_asym.h"
#include "crypto/iface/tavu_asymkey.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kNumBytes = TAVU_NUM_WORDS * 4;

// Reads big-endian bytes into a number; false when a byte that does not fit
// in 129 words is not zero (the number would silently change otherwise).
bool readNumber(uint32_t *num, const uint8_t *bytes, uint32_t len) {
    // The input is big-endian, so the bytes left out are the leading ones. Of 520 bytes the first
    // 4 do not fit in 516: if they are zero they are padding and pass, otherwise the input is
    // refused. num has been written in both cases.
    uint32_t dropped = TavuOctsToNum(num, TAVU_NUM_WORDS, bytes, len);
    for (uint32_t i = 0; i < dropped; i++)
        if (bytes[i] != 0) return false;
    return true;
}

// Wipes before freeing, as the buffer may hold a private number. The reset pointer and length make
// a second call harmless.
void wipeEncoded(uint8_t **encoded, uint32_t *encodedLen) {
    if (*encoded != nullptr) {
        if (*encodedLen != 0) SEC_cleanse(*encoded, *encodedLen);
        tavu_sftp_free(*encoded);
    }
    *encoded = nullptr;
    *encodedLen = 0;
}

// Writes one number element of byteLen bytes at dst; returns 2 + byteLen.
uint32_t putElement(uint8_t *dst, const uint32_t *num, uint32_t byteLen) {
    // The length field has 16 bits; the lengths passed in come from a TavuNum and reach at most
    // 516.
    TavuPutU16(dst, byteLen);
    TavuNumToOcts(dst + 2, byteLen, num, TAVU_NUM_WORDS);
    return 2 + byteLen;
}

// Rounds up to whole words: 0x010203 takes 4 bytes and becomes 00 04 00 01 02 03. The exact
// encoder counts 17 bits, so 3 bytes, and gives 00 03 01 02 03.
uint32_t wordLen(const uint32_t *num) { return 4 * TavuNumDigits(num, TAVU_NUM_WORDS); }

// Replaces an encoded form with a new buffer of len bytes.
uint8_t *newEncoded(uint8_t **encoded, uint32_t *encodedLen, uint32_t len, uint32_t *status) {
    // The old buffer goes first, so a failed allocation leaves the record with no encoded form
    // instead of a stale one.
    wipeEncoded(encoded, encodedLen);
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, len) != 0) {
        *status = SEC_ERR_MALLOC_FAIL;
        return nullptr;
    }
    *encoded = buf;
    *encodedLen = len;
    *status = SEC_SUCCESS;
    return buf;
}

// Shared by both key encoders, which differ in byteLen alone. They pass 0 for a null k because the
// length is worked out before the null check here.
TavuByteBuf encodeElement(TavuNumKey *k, uint32_t byteLen, uint32_t *status) {
    if (k == nullptr) {
        *status = 1;
        return TavuByteBuf{nullptr, 0};
    }
    uint8_t *buf = newEncoded(&k->encoded, &k->encodedLen, 2 + byteLen, status);
    if (buf == nullptr) return TavuByteBuf{nullptr, 0};
    putElement(buf, k->value, byteLen);
    return TavuByteBuf{buf, k->encodedLen};
}

// DER length of a content of len bytes: the bytes it takes.
uint32_t derLenSize(uint32_t len) {
    if (len < 0x80) return 1;
    // n is the number of bytes len needs, and one more holds 0x80 | n: 200 takes 2 bytes (81 C8),
    // 1000 takes 3 (82 03 E8). Buffers are sized from this result, so putDerLen must write exactly
    // as many.
    uint32_t n = 1;
    while (len >> (8 * n) != 0) n++;
    return 1 + n;
}

uint8_t *putDerLen(uint8_t *p, uint32_t len) {
    uint32_t size = derLenSize(len);
    if (size == 1) {
        *p++ = static_cast<uint8_t>(len);
        return p;
    }
    *p++ = static_cast<uint8_t>(0x80 | (size - 1));
    for (uint32_t i = size - 1; i > 0; i--) *p++ = static_cast<uint8_t>(len >> (8 * (i - 1)));
    return p;
}

// The minimal INTEGER contents of a non-negative number: its magnitude
// without leading zero bytes (zero is one 00 byte), with a 00 byte in front
// when the top bit is set. buf holds kNumBytes + 1 bytes; returns the offset
// of the first content byte within it.
uint32_t integerContents(uint8_t *buf, const uint32_t *num, uint32_t *len) {
    // The spare front byte serves as the 00 when the number fills all the others. The scan stops
    // at the last byte, so zero keeps one 00. For 0x80 it stops at offset 516, steps back to 515,
    // and the length is 517 - 515 = 2: 00 80.
    buf[0] = 0;
    TavuNumToOcts(buf + 1, kNumBytes, num, TAVU_NUM_WORDS);
    uint32_t first = 1;
    while (first < kNumBytes && buf[first] == 0) first++;
    if (buf[first] & 0x80) first--;
    *len = kNumBytes + 1 - first;
    return first;
}

// Reads a DER or BER definite length at *pos (below end): one byte below
// 0x80, or 0x80 | n followed by n = 0..4 bytes. False when refused.
bool readLength(const uint8_t *&pos, const uint8_t *end, uint64_t *len) {
    if (pos >= end) return false;
    uint8_t b = *pos++;
    if (b < 0x80) {
        *len = b;
        return true;
    }
    // DER: the long form only for lengths of 128 or more, in the fewest
    // bytes (no leading zero byte); no indefinite length.
    uint32_t n = b & 0x7F;
    // *pos is read last, once n is at least 1 and n bytes are known to remain. The limit of 4
    // keeps v within 32 bits.
    if (n == 0 || n > 4 || static_cast<uint64_t>(end - pos) < n || *pos == 0) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; i++) v = v << 8 | *pos++;
    // 81 7F is refused because 127 fits in the short form; 81 80 is the smallest long form
    // accepted.
    if (v < 0x80) return false;
    *len = v;
    return true;
}

// One INTEGER at *pos: its contents read into num. False when refused: a
// signature value is a non-negative INTEGER in its shortest form.
bool readInteger(const uint8_t *&pos, const uint8_t *end, uint32_t *num) {
    if (pos >= end || *pos++ != 0x02) return false;
    uint64_t len = 0;
    // A nonzero length within the remaining input makes pos[0] readable below, and keeps the later
    // cast to 32 bits exact.
    if (!readLength(pos, end, &len) || len == 0 || len > static_cast<uint64_t>(end - pos)) return false;
    if ((pos[0] & 0x80) != 0) return false;                        // negative
    // 00 80 passes, as the zero keeps the value non-negative; 00 7F is refused, since 7F alone
    // says the same. A single 00 is the number zero and passes.
    if (len > 1 && pos[0] == 0 && (pos[1] & 0x80) == 0) return false; // a superfluous zero byte
    if (!readNumber(num, pos, static_cast<uint32_t>(len))) return false;
    pos += len;
    return true;
}

} // namespace

void TavuNumKey_init(TavuNumKey *k) {
    if (k == nullptr) return;
    std::memset(k, 0, sizeof(*k));
}

void TavuNumKey_free(TavuNumKey *k) {
    if (k == nullptr) return;
    wipeEncoded(&k->encoded, &k->encodedLen);
    SEC_cleanse(k->value, sizeof(k->value));
}

void TavuNumKey_clear(TavuNumKey *k) { TavuNumKey_free(k); }

uint32_t TavuNumKey_decode(TavuNumKey *k, const uint8_t *blob, uint32_t len) {
    if (k == nullptr || blob == nullptr || len < 2) return 0;
    uint32_t L = 0;
    TavuGetU16(&L, blob);
    // len is at least 2 here, so the subtraction cannot wrap, whereas testing 2 + L against it
    // later would read first.
    if (L > len - 2) return 0;
    if (!readNumber(k->value, blob + 2, L)) return 0;
    return 2 + L;
}

int TavuNumKey_decodeExact(TavuNumKey *k, const uint8_t *bytes, uint32_t len) {
    if (k == nullptr || (bytes == nullptr && len != 0)) return 0;
    return readNumber(k->value, bytes, len) ? 1 : 0;
}

TavuByteBuf TavuNumKey_encode(TavuNumKey *k, uint32_t *status) {
    return encodeElement(k, k == nullptr ? 0 : wordLen(k->value), status);
}

TavuByteBuf TavuNumKey_encodeExact(TavuNumKey *k, uint32_t *status) {
    return encodeElement(k, k == nullptr ? 0 : (TavuNumBits(k->value, TAVU_NUM_WORDS) + 7) / 8, status);
}

void TavuDlPara_init(TavuDlPara *p) { TavuNumTriple_init(p); }

void TavuDlPara_free(TavuDlPara *p) {
    if (p == nullptr) return;
    wipeEncoded(&p->encoded, &p->encodedLen);
    SEC_cleanse(p->first, sizeof(p->first));
    SEC_cleanse(p->second, sizeof(p->second));
    SEC_cleanse(p->third, sizeof(p->third));
}

uint32_t TavuDlPara_decode(TavuDlPara *p, const uint8_t *blob, uint32_t len) {
    if (p == nullptr) return 0;
    uint32_t *nums[3] = {p->first, p->second, p->third};
    uint32_t used = 0;
    // Each element goes through a temporary that is wiped afterwards. When the second or third is
    // refused, the numbers before it have already been replaced, so p must not be used after a 0.
    for (uint32_t *num : nums) {
        TavuNumKey element;
        TavuNumKey_init(&element);
        uint32_t took = TavuNumKey_decode(&element, blob + used, len - used);
        if (took != 0) TavuNumAssign(num, element.value, TAVU_NUM_WORDS);
        TavuNumKey_free(&element);
        if (took == 0) return 0;
        used += took;
    }
    return used;
}

TavuByteBuf TavuDlPara_encode(TavuDlPara *p, uint32_t *status) {
    if (p == nullptr) {
        *status = 1;
        return TavuByteBuf{nullptr, 0};
    }
    const uint32_t *nums[3] = {p->first, p->second, p->third};
    uint32_t total = 0;
    // This sum must equal what the putElement calls below return together. They move buf along,
    // which is why the view is taken from p->encoded.
    for (const uint32_t *num : nums) total += 2 + wordLen(num);
    uint8_t *buf = newEncoded(&p->encoded, &p->encodedLen, total, status);
    if (buf == nullptr) return TavuByteBuf{nullptr, 0};
    for (const uint32_t *num : nums) buf += putElement(buf, num, wordLen(num));
    return TavuByteBuf{p->encoded, p->encodedLen};
}

void TavuNumPair_init(TavuNumPair *pair) {
    if (pair == nullptr) return;
    std::memset(pair, 0, sizeof(*pair));
}

void TavuNumPair_free(TavuNumPair *pair) {
    if (pair == nullptr) return;
    wipeEncoded(&pair->encoded, &pair->encodedLen);
    std::memset(pair->r, 0, sizeof(pair->r));
    std::memset(pair->s, 0, sizeof(pair->s));
}

namespace {
template <class T> void releaseOwned(T **p, void (*freeFn)(T *)) {
    if (p == nullptr || *p == nullptr) return;
    // Frees what the container owns while the container still exists, then the container itself,
    // which must come from the tavu_sftp allocator.
    freeFn(*p);
    tavu_sftp_free(*p);
    *p = nullptr;
}
} // namespace

void TavuNumKey_release(TavuNumKey **k) { releaseOwned(k, TavuNumKey_free); }
void TavuDlPara_release(TavuDlPara **p) { releaseOwned(p, TavuDlPara_free); }
void TavuNumPair_release(TavuNumPair **pair) { releaseOwned(pair, TavuNumPair_free); }

int TavuDlKey_decode(TavuNumKey **keyOut, TavuDlPara **paraOut, const uint8_t *blob, uint32_t len) {
    TavuNumKey_release(keyOut);
    TavuDlPara_release(paraOut);
    if (blob == nullptr) return 0;
    TavuNumKey *key = nullptr;
    TavuDlPara *para = nullptr;
    if (tavu_sftp_malloc(&key, sizeof(*key)) != 0) return 0;
    // Initialised before anything can fail, because TavuNumKey_release frees the encoded pointer
    // it finds.
    TavuNumKey_init(key);
    if (tavu_sftp_malloc(&para, sizeof(*para)) != 0) {
        tavu_sftp_free(key);
        return 0;
    }
    TavuDlPara_init(para);
    uint32_t took = TavuNumKey_decode(key, blob, len);
    // The parameters begin where the key element ended. The outputs are set after both parts have
    // been read, so the caller never receives a key without its parameters.
    if (took == 0 || TavuDlPara_decode(para, blob + took, len - took) == 0) {
        TavuNumKey_release(&key);
        TavuDlPara_release(&para);
        return 0;
    }
    *keyOut = key;
    *paraOut = para;
    return 1;
}

TavuByteBuf TavuDerEncodeSig(TavuNumPair *pair, uint32_t *status) {
    if (pair == nullptr) {
        *status = 1;
        return TavuByteBuf{nullptr, 0};
    }
    uint8_t rBuf[kNumBytes + 1];
    uint8_t sBuf[kNumBytes + 1];
    uint32_t rLen = 0, sLen = 0;
    const uint8_t *r = rBuf + integerContents(rBuf, pair->r, &rLen);
    const uint8_t *s = sBuf + integerContents(sBuf, pair->s, &sLen);
    // For r = 1 and s = 0x80 the contents take 1 and 2 bytes, content is 1 + 1 + 1 + 1 + 1 + 2 =
    // 7, and the 9 bytes written are 30 07 02 01 01 02 02 00 80.
    const uint32_t content = 1 + derLenSize(rLen) + rLen + 1 + derLenSize(sLen) + sLen;
    uint8_t *out = newEncoded(&pair->encoded, &pair->encodedLen, 1 + derLenSize(content) + content, status);
    if (out == nullptr) return TavuByteBuf{nullptr, 0};
    uint8_t *p = out;
    *p++ = 0x30;
    p = putDerLen(p, content);
    *p++ = 0x02;
    p = putDerLen(p, rLen);
    std::memcpy(p, r, rLen);
    p += rLen;
    *p++ = 0x02;
    p = putDerLen(p, sLen);
    std::memcpy(p, s, sLen);
    return TavuByteBuf{out, pair->encodedLen};
}

int TavuDerDecodeSig(TavuNumPair *pair, const uint8_t *der, uint32_t len) {
    if (pair == nullptr || der == nullptr || len == 0 || der[0] != 0x30) return 0;
    const uint8_t *pos = der + 1;
    const uint8_t *end = der + len;
    uint64_t seqLen = 0;
    // readLength moves pos past the length bytes before end - pos is evaluated, so the comparison
    // is with the contents alone.
    if (!readLength(pos, end, &seqLen) || seqLen != static_cast<uint64_t>(end - pos)) return 0;
    // Read into locals first, so a refused input leaves the pair as it was.
    TavuNum r, s;
    if (!readInteger(pos, end, r) || !readInteger(pos, end, s) || pos != end) return 0;
    TavuNumAssign(pair->r, r, TAVU_NUM_WORDS);
    TavuNumAssign(pair->s, s, TAVU_NUM_WORDS);
    return 1;
}
