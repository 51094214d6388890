// DES and triple DES. Bits are numbered as in the standard: bit 1 is the most
// significant bit of the first byte. The permutations and the combined
// S-box/P tables are built at compile time from the standard's tables.
#include "crypto/sym/tavu_des.h"

#include <array>
#include <cstring>

#include "crypto/hash/tavu_hash_bytes.h"

namespace {

// Encrypts and decrypts 8-byte blocks with DES, and with triple DES under two or three keys. The
// permutation and S-box lookup tables are worked out by the compiler, so a block at run time is
// table lookups, shifts and xors. A constructor sets the class pointer and the key length and
// zeroes the schedules; setKey then expands each 8 key bytes into one schedule, which the encrypt
// and decrypt methods read for every block. setKey must succeed before blocks are processed,
// because until then the schedules are all zero. Destroying an object wipes the schedules its key
// length fills.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Entry i names the bit of the joined S-box outputs that becomes bit i + 1 of the round result.
// makeSP folds this in, so the rounds have no separate P step.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill C and the last 28 fill D. No multiple of 8 appears, so the lowest bit
// of each key byte has no effect.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Positions count from 1 to 56 over C followed by D. The first 24 entries stay within C and the
// last 24 within D, so the first word of a round key depends on C alone and the second on D alone.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The entries add up to 28, the width of each register, so C and D are back at their starting
// values after the sixteenth round.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box is stored row after row, four rows of 16 entries, so an entry sits at row * 16 +
// column.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9, 7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3, 13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0, 9,  3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2, 12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15, 13, 8, 11, 5,  6, 15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2, 14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8, 15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3, 7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0, 8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5, 10, 6, 1,  13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6, 1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7, 1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5, 6,  11},
};

using PermTable = std::array<std::array<uint64_t, 256>, 8>;

// Byte-wise lookup form of a 64-bit permutation: perm[i] is the input bit
// (1-based) of output bit i + 1.
constexpr PermTable makePerm(const uint8_t *perm) {
    PermTable t{};
    for (int j = 0; j < 64; j++) {
        int src = perm[j] - 1;
        // For the first entry of kIP, 58, src is 57, so byte is 7 and bit is 6: every value of the
        // last input byte with bit 6 set gets the top output bit.
        int byte = src / 8, bit = 7 - src % 8;
        for (int v = 0; v < 256; v++)
            if (v >> bit & 1) t[byte][v] |= 1ull << (63 - j);
    }
    return t;
}

// If output bit j + 1 comes from input bit perm[j], the inverse sends it back. With kIP[0] = 58,
// inv[57] becomes 1. This needs perm to hold each of 1 to 64 once, or entries would stay 0.
constexpr std::array<uint8_t, 64> invertPerm(const uint8_t *perm) {
    std::array<uint8_t, 64> inv{};
    for (int j = 0; j < 64; j++) inv[perm[j] - 1] = static_cast<uint8_t>(j + 1);
    return inv;
}

constexpr std::array<uint8_t, 64> kFP = invertPerm(kIP);
constexpr PermTable kIPTab = makePerm(kIP);
constexpr PermTable kFPTab = makePerm(kFP.data());

// SP[j][x]: S-box j on the six bits x, placed at its nibble and sent through P.
constexpr std::array<std::array<uint32_t, 64>, 8> makeSP() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int j = 0; j < 8; j++)
        for (int x = 0; x < 64; x++) {
            // The outer two of the six bits pick the row and the middle four the column. For x =
            // 27 (011011) the row is 1 and the column 13, so box 0 yields entry 29, which is 5.
            int row = (x >> 4 & 2) | (x & 1), col = x >> 1 & 15;
            // Box 0 lands in the top nibble and box 7 in the lowest, matching the bit numbering kP
            // uses. The 5 from box 0 becomes 0x50000000.
            uint32_t s = static_cast<uint32_t>(kS[j][row * 16 + col]) << (28 - 4 * j);
            uint32_t p = 0;
            for (int i = 0; i < 32; i++)
                if (s >> (32 - kP[i]) & 1) p |= 1u << (31 - i);
            sp[j][x] = p;
        }
    return sp;
}

constexpr std::array<std::array<uint32_t, 64>, 8> kSP = makeSP();

// Each input byte selects the output bits it contributes. The eight contributions never overlap
// for a one-to-one permutation, so OR joins them.
inline uint64_t permute(const PermTable &t, uint64_t v) {
    uint64_t r = 0;
    for (int b = 0; b < 8; b++) r |= t[b][v >> (56 - 8 * b) & 0xff];
    return r;
}

// k must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotl32(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// The round function: E(R) xor K through the S-boxes and P. Group j of E(R)
// is the top six bits of R rotated left by 4j - 1.
inline uint32_t feistel(uint32_t r, uint32_t k0, uint32_t k1) {
    // Rotating left by 31 is rotating right by 1, which puts bit 32 in front of bits 1 to 5 for
    // the first group. The next group rotates by 3 and so takes bits 4 to 9, sharing two bits with
    // its neighbour.
    uint32_t rr = rotl32(r, 31);
    return kSP[0][(rr >> 26 ^ k0 >> 24) & 63] ^ kSP[1][(rotl32(r, 3) >> 26 ^ k0 >> 16) & 63] ^
           kSP[2][(rotl32(r, 7) >> 26 ^ k0 >> 8) & 63] ^ kSP[3][(rotl32(r, 11) >> 26 ^ k0) & 63] ^
           kSP[4][(rotl32(r, 15) >> 26 ^ k1 >> 24) & 63] ^ kSP[5][(rotl32(r, 19) >> 26 ^ k1 >> 16) & 63] ^
           kSP[6][(rotl32(r, 23) >> 26 ^ k1 >> 8) & 63] ^ kSP[7][(rotl32(r, 27) >> 26 ^ k1) & 63];
}

// Sixteen rounds on the permuted halves, ending with the exchange of halves
// that precedes the final permutation.
inline void rounds(uint32_t &l, uint32_t &r, const uint32_t *ks, int encrypt) {
    if (encrypt) {
        // Two rounds per pass update l and r in turn, so the halves need no exchange between
        // rounds.
        for (int i = 0; i < 16; i += 2) {
            l ^= feistel(r, ks[2 * i], ks[2 * i + 1]);
            r ^= feistel(l, ks[2 * i + 2], ks[2 * i + 3]);
        }
    } else {
        // Decryption is the same network with the round keys taken backwards: words 30 and 31
        // first, then 28 and 29, down to 0 and 1.
        for (int i = 15; i > 0; i -= 2) {
            l ^= feistel(r, ks[2 * i], ks[2 * i + 1]);
            r ^= feistel(l, ks[2 * i - 2], ks[2 * i - 1]);
        }
    }
    // After an even number of rounds each half is back in its own variable, so this one exchange
    // gives the order the final permutation expects. It also lets a following call undo or
    // continue the work directly, as the triple DES passes need.
    uint32_t t = l;
    l = r;
    r = t;
}

} // namespace

// ---- Cores -------------------------------------------------------------------

void TavuDes_keySchedule(const uint8_t *key8, uint32_t *ks) {
    uint64_t key = tavu_hash::load64be(key8);
    // PC-1 into the two 28-bit registers C and D (parity bits dropped).
    uint32_t c = 0, d = 0;
    // Bit n of the key, counted from the top, sits at shift 64 - n. Each step appends one bit, so
    // the first table entry ends up as the top bit of the 28.
    for (int i = 0; i < 28; i++) {
        c = c << 1 | static_cast<uint32_t>(key >> (64 - kPC1[i]) & 1);
        d = d << 1 | static_cast<uint32_t>(key >> (64 - kPC1[i + 28]) & 1);
    }
    for (int round = 0; round < 16; round++) {
        for (int s = 0; s < kShifts[round]; s++) {
            // The bit leaving at position 27 returns at position 0. The mask clears its copy at
            // position 28, which would otherwise spill from d into c when the two are joined.
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        uint64_t cd = static_cast<uint64_t>(c) << 28 | d; // bits 1..56 of C D
        uint64_t k = 0;
        // Picks 48 of the 56 bits; position n sits at shift 56 - n.
        for (int i = 0; i < 48; i++) k = k << 1 | (cd >> (56 - kPC2[i]) & 1);
        // Eight six-bit groups, one byte each, four per word.
        uint32_t w0 = 0, w1 = 0;
        for (int j = 0; j < 4; j++) {
            // The shifts run 42, 36, 30, 24 here and 18, 12, 6, 0 for w1. Each group sits in the
            // low six bits of its byte, where feistel expects it after shifting by 24, 16, 8 or 0.
            w0 = w0 << 8 | static_cast<uint32_t>(k >> (42 - 6 * j) & 63);
            w1 = w1 << 8 | static_cast<uint32_t>(k >> (18 - 6 * j) & 63);
        }
        ks[2 * round] = w0;
        ks[2 * round + 1] = w1;
    }
}

// ks must hold one full schedule of 32 words. The block is loaded whole before out is written, so
// in and out may be the same buffer.
void TavuDes_cryptBlock(const uint8_t *in, uint8_t *out, const uint32_t *ks, int encrypt) {
    uint64_t v = permute(kIPTab, tavu_hash::load64be(in));
    uint32_t l = static_cast<uint32_t>(v >> 32), r = static_cast<uint32_t>(v);
    rounds(l, r, ks, encrypt);
    tavu_hash::store64be(out, permute(kFPTab, static_cast<uint64_t>(l) << 32 | r));
}

void TavuDes_ede3Block(const uint8_t *in, uint8_t *out, const uint32_t *ks1, const uint32_t *ks2,
                       const uint32_t *ks3, int encrypt) {
    // The final and initial permutations between the three passes cancel.
    uint64_t v = permute(kIPTab, tavu_hash::load64be(in));
    uint32_t l = static_cast<uint32_t>(v >> 32), r = static_cast<uint32_t>(v);
    if (encrypt) {
        // Encrypt, decrypt, encrypt. With equal schedules the first two passes cancel and the
        // result is single DES under that key.
        rounds(l, r, ks1, 1);
        rounds(l, r, ks2, 0);
        rounds(l, r, ks3, 1);
    } else {
        // Undoes the passes last to first, each in the opposite direction, so the third schedule
        // comes first.
        rounds(l, r, ks3, 0);
        rounds(l, r, ks2, 1);
        rounds(l, r, ks1, 0);
    }
    tavu_hash::store64be(out, permute(kFPTab, static_cast<uint64_t>(l) << 32 | r));
}

// ---- Classes -----------------------------------------------------------------

#define TAVU_DES_CLASS(name, dir, parent, destroy, setKey, ...)                                                  \
    const dir name##_class = {                                                                                 \
        {{&parent.base.base, destroy}, TavuDesFamily_blockSize, TavuEmptyMethod, setKey, TavuBlkCiph_process}, \
        __VA_ARGS__}

// The six tables differ in parent, key handling and direction. The last two arguments fill the
// slots that the encryption or decryption type adds after the shared base: the block transform and
// the CBC run.
TAVU_DES_CLASS(TavuDesEnc, TavuBlkCiphEnc, TavuBlkCiphEnc_class, TavuDes_destroy, TavuDes_setKey,
               TavuDesEnc_encrypt, TavuBlkCiph_cbcEncrypt);
TAVU_DES_CLASS(TavuDesDec, TavuBlkCiphDec, TavuBlkCiphDec_class, TavuDes_destroy, TavuDes_setKey,
               TavuDesDec_decrypt, TavuBlkCiph_cbcDecrypt);
TAVU_DES_CLASS(TavuDoubleDesEnc, TavuBlkCiphEnc, TavuBlkCiphEnc_class, TavuDoubleDes_destroy, TavuDoubleDes_setKey,
               TavuDoubleDesEnc_encrypt, TavuBlkCiph_cbcEncrypt);
TAVU_DES_CLASS(TavuDoubleDesDec, TavuBlkCiphDec, TavuBlkCiphDec_class, TavuDoubleDes_destroy, TavuDoubleDes_setKey,
               TavuDoubleDesDec_decrypt, TavuBlkCiph_cbcDecrypt);
TAVU_DES_CLASS(TavuTripleDesEnc, TavuBlkCiphEnc, TavuBlkCiphEnc_class, TavuTripleDes_destroy, TavuTripleDes_setKey,
               TavuTripleDesEnc_encrypt, TavuBlkCiph_cbcEncrypt);
TAVU_DES_CLASS(TavuTripleDesDec, TavuBlkCiphDec, TavuBlkCiphDec_class, TavuTripleDes_destroy, TavuTripleDes_setKey,
               TavuTripleDesDec_decrypt, TavuBlkCiph_cbcDecrypt);

#undef TAVU_DES_CLASS

namespace {
void setSizes(TavuBlk8 *obj, uint32_t keyLen) {
    obj->keyLen = keyLen;
    obj->blockSize = TAVU_DES_BLOCK;
}

// The class pointer goes in first and survives the base constructor, which writes only the two
// size fields. All three schedules are zeroed, including those a shorter key never fills.
void desCtor(TavuDes *des, const TavuClass *cls, void (*base)(TavuBlk8 *)) {
    des->hdr.obj.cls = cls;
    base(&des->hdr);
    std::memset(des->ks, 0, sizeof des->ks);
}

// Builds one schedule per 8 key bytes when the length is the object's.
int setKeyOfLength(void *self, const uint8_t *key, uint32_t keyLen) {
    TavuDes *des = static_cast<TavuDes *>(self);
    // The length is checked before any schedule is written, so a refused call leaves the previous
    // key in place.
    if (des == nullptr || key == nullptr || keyLen != des->hdr.keyLen) return 0;
    // A 16-byte key fills ks[0] and ks[1] from bytes 0 to 7 and 8 to 15; a 24-byte key fills ks[2]
    // as well.
    for (uint32_t i = 0; i < keyLen / 8; i++) TavuDes_keySchedule(key + 8 * i, des->ks[i]);
    return 1;
}

// Each schedule is 32 words of 4 bytes, so count 3 clears 384 bytes. The size fields and class
// pointer stay.
void wipeSchedules(void *self, uint32_t count) {
    SEC_cleanse(static_cast<TavuDes *>(self)->ks, count * TAVU_DES_SCHEDULE_WORDS * 4);
}
} // namespace

void TavuDesBase_ctor(TavuBlk8 *obj) { setSizes(obj, 8); }
void TavuTripleDesBase_ctor(TavuBlk8 *obj) { setSizes(obj, 24); }
// Gives the 16-byte key length to two-key triple DES, and to KASUMI, which shares the header.
void TavuBlk8Key16_ctor(TavuBlk8 *obj) { setSizes(obj, 16); }

void TavuDesEnc_ctor(TavuDes *des) { desCtor(des, &TavuDesEnc_class.base.base, TavuDesBase_ctor); }
void TavuDesDec_ctor(TavuDes *des) { desCtor(des, &TavuDesDec_class.base.base, TavuDesBase_ctor); }
void TavuDoubleDesEnc_ctor(TavuDes *des) { desCtor(des, &TavuDoubleDesEnc_class.base.base, TavuBlk8Key16_ctor); }
void TavuDoubleDesDec_ctor(TavuDes *des) { desCtor(des, &TavuDoubleDesDec_class.base.base, TavuBlk8Key16_ctor); }
void TavuTripleDesEnc_ctor(TavuDes *des) { desCtor(des, &TavuTripleDesEnc_class.base.base, TavuTripleDesBase_ctor); }
void TavuTripleDesDec_ctor(TavuDes *des) { desCtor(des, &TavuTripleDesDec_class.base.base, TavuTripleDesBase_ctor); }

// Works for any object that starts with a TavuBlk8, which is why KASUMI can use it in its own
// class table.
uint32_t TavuDesFamily_blockSize(const void *self) { return static_cast<const TavuBlk8 *>(self)->blockSize; }

void TavuDes_destroy(void *self) { wipeSchedules(self, 1); }
// Two are enough: the third schedule is never filled for a 16-byte key and still holds the
// constructor's zeros.
void TavuDoubleDes_destroy(void *self) { wipeSchedules(self, 2); }
void TavuTripleDes_destroy(void *self) { wipeSchedules(self, 3); }

// The three setKey methods share one body; the key length stored by the constructor decides which
// length is accepted.
int TavuDes_setKey(void *self, const uint8_t *key, uint32_t keyLen) { return setKeyOfLength(self, key, keyLen); }
int TavuDoubleDes_setKey(void *self, const uint8_t *key, uint32_t keyLen) { return setKeyOfLength(self, key, keyLen); }
int TavuTripleDes_setKey(void *self, const uint8_t *key, uint32_t keyLen) { return setKeyOfLength(self, key, keyLen); }

// Uses the first schedule only. A count of 0 writes nothing and still returns 1.
int TavuDesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuDes *d = static_cast<TavuDes *>(self);
    for (uint32_t i = 0; i < count; i++) TavuDes_cryptBlock(in + 8 * i, out + 8 * i, d->ks[0], 1);
    return 1;
}

int TavuDesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuDes *d = static_cast<TavuDes *>(self);
    for (uint32_t i = 0; i < count; i++) TavuDes_cryptBlock(in + 8 * i, out + 8 * i, d->ks[0], 0);
    return 1;
}

namespace {
// count blocks of triple DES under the three schedules.
int ede3Blocks(const TavuDes *d, uint8_t *out, const uint8_t *in, uint32_t count, const uint32_t *k3, int encrypt) {
    // k3 is passed in because the key form decides it: ks[0] for two keys, ks[2] for three. The
    // first two schedules are the same in both forms.
    for (uint32_t i = 0; i < count; i++) TavuDes_ede3Block(in + 8 * i, out + 8 * i, d->ks[0], d->ks[1], k3, encrypt);
    return 1;
}
} // namespace

// Two keys: K1 serves as the third schedule.
int TavuDoubleDesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuDes *d = static_cast<TavuDes *>(self);
    return ede3Blocks(d, out, in, count, d->ks[0], 1);
}

// Passes the same schedules in the same order as encryption; TavuDes_ede3Block reverses the passes
// itself.
int TavuDoubleDesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuDes *d = static_cast<TavuDes *>(self);
    return ede3Blocks(d, out, in, count, d->ks[0], 0);
}

// Needs a 24-byte key set, as ks[2] is zero until then.
int TavuTripleDesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuDes *d = static_cast<TavuDes *>(self);
    return ede3Blocks(d, out, in, count, d->ks[2], 1);
}

int TavuTripleDesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuDes *d = static_cast<TavuDes *>(self);
    return ede3Blocks(d, out, in, count, d->ks[2], 0);
}
