#include "crypto/rsa/tavu_rsa_pad.h"

#include <cstring>

#include "crypto/iface/tavu_asym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kMinPadBytes = 8;
constexpr uint32_t kPkcsOverhead = 11;
constexpr uint8_t kSslv23Marker = 0x03;

uint32_t checkSizes(uint32_t k, uint32_t m) {
    if (k < kPkcsOverhead) return SEC_ERR_INVALID_KEY_LEN;
    if (m > k - kPkcsOverhead) return SEC_ERR_LARGE_DATA;
    return SEC_SUCCESS;
}

// k from a work view: its length is k + 512 and k never exceeds 512.
bool workModulusLen(TavuByteBuf work, uint32_t *k) {
    if (work.data == nullptr || work.length <= TAVU_RSA_MAX_BYTES || work.length > TAVU_RSA_WORK_SIZE) return false;
    *k = work.length - TAVU_RSA_MAX_BYTES;
    return true;
}

typedef uint32_t (*BlockBuilder)(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m);
typedef int (*BlockCheck)(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L);

// The message lies where the block is built, so it is moved aside first.
uint32_t padThroughCopy(TavuByteBuf work, uint32_t m, BlockBuilder build) {
    uint32_t k = 0;
    if (!workModulusLen(work, &k)) return SEC_ERR_INVALID_KEY_LEN;
    if (m > TAVU_RSA_MAX_BYTES) return SEC_ERR_LARGE_DATA;
    uint8_t *copy = nullptr;
    if (tavu_sftp_malloc(&copy, m == 0 ? 1 : m) != 0) return 1;
    if (m != 0) std::memcpy(copy, work.data, m);
    uint32_t rc = build(work.data, k, copy, m);
    SEC_cleanse(copy, m);
    tavu_sftp_free(copy);
    return rc;
}

int unpadThroughCopy(uint32_t *msgLen, TavuByteBuf block, BlockCheck check) {
    *msgLen = 0;
    if (block.data == nullptr) return 0;
    uint8_t *copy = nullptr;
    if (tavu_sftp_malloc(&copy, block.length == 0 ? 1 : block.length) != 0) return 0;
    std::memcpy(copy, block.data, block.length);
    SEC_cleanse(block.data, block.length);
    int ok = check(block.data, msgLen, copy, block.length);
    SEC_cleanse(copy, block.length);
    tavu_sftp_free(copy);
    return ok;
}

uint32_t padType1(const void *, TavuByteBuf work, uint32_t m) { return padThroughCopy(work, m, TavuRsaAddPadType1); }
uint32_t padType2(const void *, TavuByteBuf work, uint32_t m) { return padThroughCopy(work, m, TavuRsaAddPadType2); }
uint32_t padSslv23(const void *, TavuByteBuf work, uint32_t m) {
    return padThroughCopy(work, m, TavuRsaAddPadSslv23);
}
int unpadType1(const void *, uint32_t *msgLen, TavuByteBuf block) {
    return unpadThroughCopy(msgLen, block, TavuRsaCheckPadType1);
}
int unpadType2(const void *, uint32_t *msgLen, TavuByteBuf block) {
    return unpadThroughCopy(msgLen, block, TavuRsaCheckPadType2);
}
int unpadSslv23(const void *, uint32_t *msgLen, TavuByteBuf block) {
    return unpadThroughCopy(msgLen, block, TavuRsaCheckPadSslv23);
}

// No padding: the message right-aligned in k bytes. A k-byte message whose
// first byte is above the modulus's first byte cannot be below the modulus.
uint32_t padNone(const void *, TavuByteBuf work, uint32_t m) {
    uint32_t k = 0;
    if (!workModulusLen(work, &k)) return SEC_ERR_INVALID_KEY_LEN;
    if (m > k) return SEC_ERR_LARGE_DATA;
    const uint8_t modulusTop = work.data[TAVU_RSA_WORK_SIZE - k];
    if (m == k && work.data[0] > modulusTop) return SEC_ERR_INVALID_KEY_LEN;
    std::memmove(work.data + (k - m), work.data, m);
    std::memset(work.data, 0, k - m);
    return SEC_SUCCESS;
}

int unpadNone(const void *, uint32_t *msgLen, TavuByteBuf block) {
    *msgLen = block.length;
    return 1;
}

uint32_t padRefuse(const void *, TavuByteBuf, uint32_t) { return SEC_ERR_UNDEFINED_PADDING; }
int unpadRefuse(const void *, uint32_t *msgLen, TavuByteBuf) {
    *msgLen = 0;
    return 0;
}

// Offset of the 00 that ends the FF run of a type 1 block, or 0 when the
// block is malformed. Signature blocks are public: early exits are fine.
uint32_t endOfType1Padding(const uint8_t *from, uint32_t L) {
    if (L < 3 || from[0] != 0x00 || from[1] != 0x01) return 0;
    uint32_t i = 2;
    while (i < L && from[i] == 0xFF) i++;
    if (i == L || from[i] != 0x00) return 0;
    if (i - 2 < kMinPadBytes) return 0;
    return i;
}

// All-ones when the condition holds, else 0, without a branch (values below
// 2^31).
uint32_t ctIsZero(uint32_t x) { return 0u - ((~x & (x - 1)) >> 31); }
uint32_t ctEq(uint32_t a, uint32_t b) { return ctIsZero(a ^ b); }
uint32_t ctLess(uint32_t a, uint32_t b) { return 0u - ((a - b) >> 31); }

// Offset of the 00 that ends the random run of a type 2 block, or 0 when the
// block is malformed; with markerLen, the markerLen bytes before that 00 must
// be 03 (SSLv23). A decrypted block is secret: every byte is read and no
// branch depends on one, so the time taken does not tell a well-formed block
// from a malformed one, nor where its padding ends.
uint32_t endOfType2Padding(const uint8_t *from, uint32_t L, uint32_t markerLen) {
    if (L < 3) return 0;
    uint32_t good = ctIsZero(from[0]) & ctEq(from[1], 0x02);
    uint32_t zeroAt = 0, found = 0;
    for (uint32_t i = 2; i < L; i++) {
        const uint32_t isZero = ctIsZero(from[i]);
        zeroAt |= ~found & isZero & i;
        found |= isZero;
    }
    good &= found & ~ctLess(zeroAt, 2 + kMinPadBytes);
    // zeroAt >= 10 whenever good is still set, so the run start does not wrap
    // where it matters.
    const uint32_t runStart = (zeroAt - markerLen) & ~ctLess(zeroAt, markerLen);
    for (uint32_t i = 2; i < L; i++) {
        const uint32_t inRun = ~ctLess(i, runStart) & ctLess(i, zeroAt);
        good &= ~inRun | ctEq(from[i], kSslv23Marker);
    }
    return zeroAt & good;
}

// 00 02, non-zero random bytes, markerLen bytes 03 (SSLv23), 00, message.
uint32_t addRandomBlock(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m, uint32_t markerLen) {
    uint32_t rc = checkSizes(k, m);
    if (rc != SEC_SUCCESS) return rc;
    const uint32_t randomLen = k - m - 3 - markerLen;
    to[0] = 0x00;
    to[1] = 0x02;
    // A block without fresh padding would leak the message: no fallback.
    if (!TavuRsaNonZeroRandom(TavuDefaultRng.load(), to + 2, randomLen)) {
        SEC_cleanse(to, k);
        return SEC_ERR_RANDOM_FAILED;
    }
    std::memset(to + 2 + randomLen, kSslv23Marker, markerLen);
    to[k - m - 1] = 0x00;
    if (m != 0) std::memcpy(to + k - m, from, m);
    return SEC_SUCCESS;
}

int takeMessage(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L, uint32_t zeroAt) {
    uint32_t len = L - zeroAt - 1;
    std::memmove(to, from + zeroAt + 1, len);
    *toLen = len;
    return 1;
}

} // namespace

const TavuRsaPadClass TavuRsaPad_class = {{&TavuObject_class, TavuEmptyMethod}, padRefuse, unpadRefuse};
const TavuRsaPadClass TavuRsaPadType1_class = {{&TavuRsaPad_class.hdr, TavuEmptyMethod}, padType1, unpadType1};
const TavuRsaPadClass TavuRsaPadType2_class = {{&TavuRsaPad_class.hdr, TavuEmptyMethod}, padType2, unpadType2};
const TavuRsaPadClass TavuRsaPadSslv23_class = {{&TavuRsaPad_class.hdr, TavuEmptyMethod}, padSslv23, unpadSslv23};
const TavuRsaPadClass TavuRsaPadNone_class = {{&TavuRsaPad_class.hdr, TavuEmptyMethod}, padNone, unpadNone};

void TavuRsaPadType1_ctor(TavuRsaPadType1 *pad) {
    if (pad != nullptr) pad->obj.cls = &TavuRsaPadType1_class.hdr;
}
void TavuRsaPadType2_ctor(TavuRsaPadType2 *pad) {
    if (pad != nullptr) pad->obj.cls = &TavuRsaPadType2_class.hdr;
}
void TavuRsaPadSslv23_ctor(TavuRsaPadSslv23 *pad) {
    if (pad != nullptr) pad->obj.cls = &TavuRsaPadSslv23_class.hdr;
}
void TavuRsaPadNone_ctor(TavuRsaPadNone *pad) {
    if (pad != nullptr) pad->obj.cls = &TavuRsaPadNone_class.hdr;
}

int TavuRsaNonZeroRandom(void *rng, uint8_t *buf, uint32_t n) {
    uint32_t from = 0;
    while (from < n) {
        if (TavuRng_generate(rng, buf + from, n - from) <= 0) return 0;
        while (from < n && buf[from] != 0) from++;
    }
    return 1;
}

uint32_t TavuRsaAddPadType1(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m) {
    uint32_t rc = checkSizes(k, m);
    if (rc != SEC_SUCCESS) return rc;
    to[0] = 0x00;
    to[1] = 0x01;
    std::memset(to + 2, 0xFF, k - m - 3);
    to[k - m - 1] = 0x00;
    if (m != 0) std::memcpy(to + k - m, from, m);
    return SEC_SUCCESS;
}

uint32_t TavuRsaAddPadType2(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m) {
    return addRandomBlock(to, k, from, m, 0);
}

uint32_t TavuRsaAddPadSslv23(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m) {
    return addRandomBlock(to, k, from, m, kMinPadBytes);
}

int TavuRsaCheckPadType1(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L) {
    *toLen = 0;
    uint32_t zeroAt = endOfType1Padding(from, L);
    if (zeroAt == 0) return 0;
    return takeMessage(to, toLen, from, L, zeroAt);
}

int TavuRsaCheckPadType2(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L) {
    *toLen = 0;
    uint32_t zeroAt = endOfType2Padding(from, L, 0);
    if (zeroAt == 0) return 0;
    return takeMessage(to, toLen, from, L, zeroAt);
}

int TavuRsaCheckPadSslv23(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L) {
    *toLen = 0;
    uint32_t zeroAt = endOfType2Padding(from, L, kMinPadBytes);
    if (zeroAt == 0) return 0;
    return takeMessage(to, toLen, from, L, zeroAt);
}
