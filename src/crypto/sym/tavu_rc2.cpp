// RC2: key expansion with the effective key length, mixing and mashing
// rounds over four 16-bit words.
#include "crypto/sym/tavu_rc2.h"

#include <cstring>

namespace {

// The table of "random" bytes derived from the digits of pi.
const uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// x may be a sum wider than 16 bits, so it is masked before the right shift, or stray high bits
// would land in the result. For example, rol16(0x18001, 1) is 0x0003.
inline uint16_t rol16(uint32_t x, int s) { return static_cast<uint16_t>(((x << s) | ((x & 0xffff) >> (16 - s))) & 0xffff); }
inline uint16_t ror16(uint32_t x, int s) { return static_cast<uint16_t>((((x & 0xffff) >> s) | (x << (16 - s))) & 0xffff); }

constexpr int kShift[4] = {1, 2, 3, 5};

// One mixing round: each word absorbs one key word and the other three words, then rotates. Where
// a bit of a is 1 the bit of b is added, otherwise that of c. Later words already see the updated
// earlier ones, so the loop order is part of the cipher. The caller's j moves on by four per
// round.
inline void mix(uint16_t *R, const uint32_t *K, uint32_t &j) {
    for (int i = 0; i < 4; i++) {
        uint32_t a = R[(i + 3) & 3], b = R[(i + 2) & 3], c = R[(i + 1) & 3];
        uint32_t v = R[i] + K[j] + (a & b) + (~a & c);
        j++;
        R[i] = rol16(v, kShift[i]);
    }
}

// The low six bits of the preceding word pick one of the 64 key words. The preceding word of R[0]
// is R[3], and R[1] already uses the new R[0].
inline void mash(uint16_t *R, const uint32_t *K) {
    for (int i = 0; i < 4; i++) R[i] = static_cast<uint16_t>(R[i] + K[R[(i + 3) & 3] & 63]);
}

// Undoes mix by going from the last word to the first, so the other three words hold exactly the
// values mix saw when it changed R[i]. The rotation is undone before the subtraction, the reverse
// of mix.
inline void rmix(uint16_t *R, const uint32_t *K, int &j) {
    for (int i = 3; i >= 0; i--) {
        uint32_t a = R[(i + 3) & 3], b = R[(i + 2) & 3], c = R[(i + 1) & 3];
        uint32_t v = ror16(R[i], kShift[i]);
        R[i] = static_cast<uint16_t>(v - K[j] - (a & b) - (~a & c));
        j--;
    }
}

// Runs downwards for the same reason as rmix: R[i - 1] must still hold the value that chose the
// key word in mash. R[0] comes last, when R[3] has already been restored.
inline void rmash(uint16_t *R, const uint32_t *K) {
    for (int i = 3; i >= 0; i--) R[i] = static_cast<uint16_t>(R[i] - K[R[(i + 3) & 3] & 63]);
}

// Words are little-endian: bytes 34 12 load as 0x1234, and storeWords writes them back in the same
// order.
inline void loadWords(uint16_t *R, const uint8_t *in) {
    for (int i = 0; i < 4; i++) R[i] = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
}

inline void storeWords(uint8_t *out, const uint16_t *R) {
    for (int i = 0; i < 4; i++) {
        out[2 * i] = static_cast<uint8_t>(R[i]);
        out[2 * i + 1] = static_cast<uint8_t>(R[i] >> 8);
    }
}

} // namespace

// Stretches the key to 128 bytes, then cuts its strength down to T1 bits and rebuilds the lower
// bytes from what is left. The key must have 1 to 128 bytes: an empty one would read before L, a
// longer one would overrun it.
void TavuRc2_keyExpand(const uint8_t *key, uint32_t keyLen, uint32_t *K, uint32_t effectiveBits) {
    uint8_t L[128];
    const uint32_t T = keyLen;
    // A value outside 1 to 1024 selects 1024, so the 0 left by the constructor means no reduction.
    const uint32_t T1 = (effectiveBits < 1 || effectiveBits > 1024) ? 1024 : effectiveBits;
    const uint32_t T8 = (T1 + 7) / 8;
    // T8 is T1 rounded up to bytes, and TM keeps the valid bits of the partial byte. T1 = 63 gives
    // T8 = 8 and TM = 0x7f; T1 = 64 also gives T8 = 8, but TM = 0xff.
    const uint32_t TM = 255u >> (8 * T8 - T1);
    std::memcpy(L, key, T);
    for (uint32_t i = T; i < 128; i++) L[i] = kPiTable[(L[i - 1] + L[i - T]) & 0xff];
    L[128 - T8] = kPiTable[L[128 - T8] & TM];
    // Each lower byte depends only on the T8 bytes at the top, which is what limits the effective
    // key. With T8 = 8 the loop runs from 119 down to 0, first reading L[120] and L[127]. With T8
    // = 128 it starts at -1 and does not run.
    for (int i = 127 - static_cast<int>(T8); i >= 0; i--) L[i] = kPiTable[L[i + 1] ^ L[i + T8]];
    for (int i = 0; i < 64; i++) K[i] = L[2 * i] | static_cast<uint32_t>(L[2 * i + 1]) << 8;
    SEC_cleanse(L, sizeof L);
}

// The 5 + 6 + 5 mixing rounds take four key words each and so use all 64 once, in order. The
// mashing rounds look words up by data and leave j alone.
void TavuRc2_encryptWords(uint16_t *R, const uint32_t *K) {
    uint32_t j = 0;
    for (int r = 0; r < 5; r++) mix(R, K, j);
    mash(R, K);
    for (int r = 0; r < 6; r++) mix(R, K, j);
    mash(R, K);
    for (int r = 0; r < 5; r++) mix(R, K, j);
}

void TavuRc2_decryptWords(uint16_t *R, const uint32_t *K) {
    // Signed, because the last of the 64 decrements takes it to -1.
    int j = 63;
    for (int r = 0; r < 5; r++) rmix(R, K, j);
    rmash(R, K);
    for (int r = 0; r < 6; r++) rmix(R, K, j);
    rmash(R, K);
    for (int r = 0; r < 5; r++) rmix(R, K, j);
}

// Both directions share the key setup and the expanded key; only slots 6 and 7 differ between the
// two descriptors.
const TavuBlkCiphEnc TavuRc2Enc_class = {
    {{&TavuBlkCiphEnc_class.base.base, TavuRc2_destroy}, TavuRc2_blockSize, TavuEmptyMethod, TavuRc2_setKey,
     TavuBlkCiph_process},
    TavuRc2Enc_encrypt, TavuBlkCiph_cbcEncrypt};

const TavuBlkCiphDec TavuRc2Dec_class = {
    {{&TavuBlkCiphDec_class.base.base, TavuRc2_destroy}, TavuRc2_blockSize, TavuEmptyMethod, TavuRc2_setKey,
     TavuBlkCiph_process},
    TavuRc2Dec_decrypt, TavuBlkCiph_cbcDecrypt};

// Leaves the descriptor to the constructor of each direction.
void TavuRc2Base_ctor(TavuRc2 *rc2) {
    rc2->blockSize = 8;
    std::memset(rc2->K, 0, sizeof rc2->K);
    rc2->effectiveBits = 0;
}

void TavuRc2Enc_ctor(TavuRc2 *rc2) {
    rc2->obj.cls = &TavuRc2Enc_class.base.base;
    TavuRc2Base_ctor(rc2);
}

void TavuRc2Dec_ctor(TavuRc2 *rc2) {
    rc2->obj.cls = &TavuRc2Dec_class.base.base;
    TavuRc2Base_ctor(rc2);
}

void TavuRc2_destroy(void *self) {
    TavuRc2 *rc2 = static_cast<TavuRc2 *>(self);
    SEC_cleanse(rc2->K, sizeof rc2->K);
}

uint32_t TavuRc2_blockSize(const void *self) { return static_cast<const TavuRc2 *>(self)->blockSize; }

// Does not touch an existing schedule: the new value takes effect at the next setKey.
int TavuRc2_setEffectiveBits(TavuRc2 *rc2, uint32_t bits) {
    rc2->effectiveBits = bits;
    return 1;
}

int TavuRc2_setKey(void *self, const uint8_t *key, uint32_t keyLen) {
    TavuRc2 *rc2 = static_cast<TavuRc2 *>(self);
    // A refused key returns before the expansion, so the previous schedule stays in place.
    if (rc2 == nullptr || key == nullptr || keyLen == 0 || keyLen > 128) return 0;
    TavuRc2_keyExpand(key, keyLen, rc2->K, rc2->effectiveBits);
    return 1;
}

namespace {
// Each block is read completely into R before anything is written, which is why out may equal in.
// The words callback selects the direction.
int rc2Blocks(const TavuRc2 *rc2, uint8_t *out, const uint8_t *in, uint32_t count,
              void (*words)(uint16_t *, const uint32_t *)) {
    uint16_t R[4];
    for (uint32_t i = 0; i < count; i++) {
        loadWords(R, in + 8 * i);
        words(R, rc2->K);
        storeWords(out + 8 * i, R);
    }
    return 1;
}
} // namespace

int TavuRc2Enc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    return rc2Blocks(static_cast<TavuRc2 *>(self), out, in, count, TavuRc2_encryptWords);
}

int TavuRc2Dec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    return rc2Blocks(static_cast<TavuRc2 *>(self), out, in, count, TavuRc2_decryptWords);
}
