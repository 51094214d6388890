// KASUMI: the key schedule and eight Feistel rounds of FL and FO, FO built
// from three FI steps over the S7 and S9 boxes.
#include "crypto/sym/tavu_kasumi.h"

#include <cstring>

#include "crypto/hash/tavu_hash_bytes.h"

namespace {

// Encrypts 8-byte blocks with KASUMI under a 16-byte key. The constructor sets the class pointer
// and sizes and zeroes the subkeys, setKey derives eight 16-bit subkeys for each of the eight
// rounds, and the encrypt method feeds each block with that table to the block function. There, fl
// and fo alternate in order from round to round, and fo calls fi, the only user of the two
// S-boxes. setKey must succeed before encrypting, and destroying the object wipes the subkeys. The
// class table borrows the block-size method and header layout of the DES family.
const uint16_t kS7[128] = {
    54, 50, 62, 56, 22, 34, 94, 96, 38, 6, 63, 93, 2, 18, 123, 33,
    55, 113, 39, 114, 21, 67, 65, 12, 47, 73, 46, 27, 25, 111, 124, 81,
    53, 9, 121, 79, 52, 60, 58, 48, 101, 127, 40, 120, 104, 70, 71, 43,
    20, 122, 72, 61, 23, 109, 13, 100, 77, 1, 16, 7, 82, 10, 105, 98,
    117, 116, 76, 11, 89, 106, 0, 125, 118, 99, 86, 69, 30, 57, 126, 87,
    112, 51, 17, 5, 95, 14, 90, 84, 91, 8, 35, 103, 32, 97, 28, 66,
    102, 31, 26, 45, 75, 4, 85, 92, 37, 74, 80, 49, 68, 29, 115, 44,
    64, 107, 108, 24, 110, 83, 36, 78, 42, 19, 15, 41, 88, 119, 59, 3,
};

// Indexed by nine bits with values below 512, so a result can index the table again without a
// mask.
const uint16_t kS9[512] = {
    167, 239, 161, 379, 391, 334, 9, 338, 38, 226, 48, 358, 452, 385, 90, 397,
    183, 253, 147, 331, 415, 340, 51, 362, 306, 500, 262, 82, 216, 159, 356, 177,
    175, 241, 489, 37, 206, 17, 0, 333, 44, 254, 378, 58, 143, 220, 81, 400,
    95, 3, 315, 245, 54, 235, 218, 405, 472, 264, 172, 494, 371, 290, 399, 76,
    165, 197, 395, 121, 257, 480, 423, 212, 240, 28, 462, 176, 406, 507, 288, 223,
    501, 407, 249, 265, 89, 186, 221, 428, 164, 74, 440, 196, 458, 421, 350, 163,
    232, 158, 134, 354, 13, 250, 491, 142, 191, 69, 193, 425, 152, 227, 366, 135,
    344, 300, 276, 242, 437, 320, 113, 278, 11, 243, 87, 317, 36, 93, 496, 27,
    487, 446, 482, 41, 68, 156, 457, 131, 326, 403, 339, 20, 39, 115, 442, 124,
    475, 384, 508, 53, 112, 170, 479, 151, 126, 169, 73, 268, 279, 321, 168, 364,
    363, 292, 46, 499, 393, 327, 324, 24, 456, 267, 157, 460, 488, 426, 309, 229,
    439, 506, 208, 271, 349, 401, 434, 236, 16, 209, 359, 52, 56, 120, 199, 277,
    465, 416, 252, 287, 246, 6, 83, 305, 420, 345, 153, 502, 65, 61, 244, 282,
    173, 222, 418, 67, 386, 368, 261, 101, 476, 291, 195, 430, 49, 79, 166, 330,
    280, 383, 373, 128, 382, 408, 155, 495, 367, 388, 274, 107, 459, 417, 62, 454,
    132, 225, 203, 316, 234, 14, 301, 91, 503, 286, 424, 211, 347, 307, 140, 374,
    35, 103, 125, 427, 19, 214, 453, 146, 498, 314, 444, 230, 256, 329, 198, 285,
    50, 116, 78, 410, 10, 205, 510, 171, 231, 45, 139, 467, 29, 86, 505, 32,
    72, 26, 342, 150, 313, 490, 431, 238, 411, 325, 149, 473, 40, 119, 174, 355,
    185, 233, 389, 71, 448, 273, 372, 55, 110, 178, 322, 12, 469, 392, 369, 190,
    1, 109, 375, 137, 181, 88, 75, 308, 260, 484, 98, 272, 370, 275, 412, 111,
    336, 318, 4, 504, 492, 259, 304, 77, 337, 435, 21, 357, 303, 332, 483, 18,
    47, 85, 25, 497, 474, 289, 100, 269, 296, 478, 270, 106, 31, 104, 433, 84,
    414, 486, 394, 96, 99, 154, 511, 148, 413, 361, 409, 255, 162, 215, 302, 201,
    266, 351, 343, 144, 441, 365, 108, 298, 251, 34, 182, 509, 138, 210, 335, 133,
    311, 352, 328, 141, 396, 346, 123, 319, 450, 281, 429, 228, 443, 481, 92, 404,
    485, 422, 248, 297, 23, 213, 130, 466, 22, 217, 283, 70, 294, 360, 419, 127,
    312, 377, 7, 468, 194, 2, 117, 295, 463, 258, 224, 447, 247, 187, 80, 398,
    284, 353, 105, 390, 299, 471, 470, 184, 57, 200, 348, 63, 204, 188, 33, 451,
    97, 30, 310, 219, 94, 160, 129, 493, 64, 179, 263, 102, 189, 207, 114, 402,
    438, 477, 387, 122, 192, 42, 381, 5, 145, 118, 180, 449, 293, 323, 136, 380,
    43, 66, 60, 455, 341, 445, 202, 432, 8, 237, 15, 376, 436, 464, 59, 461,
};

// Xored word by word into the key to form the second key array, Kp, in setKey.
constexpr uint16_t kC[8] = {0x0123, 0x4567, 0x89AB, 0xCDEF, 0xFEDC, 0xBA98, 0x7654, 0x3210};

// k must be 1 to 15 for a true rotation. The shift happens in int, and the cast drops the bits
// pushed past 16.
inline uint16_t rol16(uint16_t x, int k) { return static_cast<uint16_t>((x << k) | (x >> (16 - k))); }

// Splits the input into unequal parts, the top nine bits and the low seven, and passes each twice
// through its own box with ki mixed in between. For in = 0 and ki = 0, nine is 167 and seven 17
// after the first half, then 9 and 120, giving 0xF009.
inline uint16_t fi(uint16_t in, uint16_t ki) {
    uint16_t nine = static_cast<uint16_t>(in >> 7), seven = static_cast<uint16_t>(in & 0x7f);
    nine = static_cast<uint16_t>(kS9[nine] ^ seven);
    // Only the low seven bits of nine are mixed in, which keeps seven below 128 and within kS7.
    seven = static_cast<uint16_t>(kS7[seven] ^ (nine & 0x7f));
    // The top seven bits of ki go to seven and the low nine to nine, so neither part outgrows its
    // table.
    seven = static_cast<uint16_t>(seven ^ (ki >> 9));
    nine = static_cast<uint16_t>(nine ^ (ki & 0x1ff));
    nine = static_cast<uint16_t>(kS9[nine] ^ seven);
    seven = static_cast<uint16_t>(kS7[seven] ^ (nine & 0x7f));
    // The parts change places: seven, which entered at the bottom, leaves as the top seven bits.
    return static_cast<uint16_t>(seven << 9 | nine);
}

// Three Feistel steps on 16-bit halves, each with its own KO and KI subkey. Assigning to l and r
// in turn replaces the exchange of halves after each step.
inline uint32_t fo(uint32_t in, const uint16_t *k) {
    uint16_t l = static_cast<uint16_t>(in >> 16), r = static_cast<uint16_t>(in);
    l = static_cast<uint16_t>(fi(l ^ k[TAVU_KASUMI_KO1], k[TAVU_KASUMI_KI1]) ^ r);
    r = static_cast<uint16_t>(fi(r ^ k[TAVU_KASUMI_KO2], k[TAVU_KASUMI_KI2]) ^ l);
    l = static_cast<uint16_t>(fi(l ^ k[TAVU_KASUMI_KO3], k[TAVU_KASUMI_KI3]) ^ r);
    // After an odd number of steps the newest half is in l, so r must go on top to put the halves
    // in order.
    return static_cast<uint32_t>(r) << 16 | l;
}

inline uint32_t fl(uint32_t in, const uint16_t *k) {
    uint16_t l = static_cast<uint16_t>(in >> 16), r = static_cast<uint16_t>(in);
    // r changes first and the next line uses the new r, so swapping the two lines would give a
    // different function.
    r = static_cast<uint16_t>(r ^ rol16(static_cast<uint16_t>(l & k[TAVU_KASUMI_KL1]), 1));
    l = static_cast<uint16_t>(l ^ rol16(static_cast<uint16_t>(r | k[TAVU_KASUMI_KL2]), 1));
    return static_cast<uint32_t>(l) << 16 | r;
}

} // namespace

// sub must point to eight rows of eight subkeys, one row per round. Both halves are read before
// out is written, so encrypting in place works.
void TavuKasumi_encryptBlock(const uint8_t *in, uint8_t *out, const uint16_t (*sub)[8]) {
    uint32_t left = tavu_hash::load32be(in), right = tavu_hash::load32be(in + 4);
    // Odd rounds (1, 3, 5, 7) run FL then FO, even rounds FO then FL.
    for (int n = 0; n < 8; n += 2) {
        // Each pass runs two rounds, with row n and then row n + 1, and the second reads the half
        // the first has just changed. The halves therefore need no exchange, even at the end.
        right ^= fo(fl(left, sub[n]), sub[n]);
        left ^= fl(fo(right, sub[n + 1]), sub[n + 1]);
    }
    tavu_hash::store32be(out, left);
    tavu_hash::store32be(out + 4, right);
}

const TavuBlkCiphEnc TavuKasumiEnc_class = {
    {{&TavuBlkCiphEnc_class.base.base, TavuKasumi_destroy}, TavuDesFamily_blockSize, TavuEmptyMethod,
     TavuKasumi_setKey, TavuBlkCiph_process},
    TavuKasumiEnc_encrypt, TavuBlkCiph_cbcEncrypt};

void TavuKasumiEnc_ctor(TavuKasumi *k) {
    k->hdr.obj.cls = &TavuKasumiEnc_class.base.base;
    // Fills only the key length, 16, and block size, 8, leaving the class pointer set above
    // intact.
    TavuBlk8Key16_ctor(&k->hdr);
    std::memset(k->sub, 0, sizeof k->sub);
}

void TavuKasumi_destroy(void *self) {
    TavuKasumi *k = static_cast<TavuKasumi *>(self);
    SEC_cleanse(k->sub, sizeof k->sub);
}

int TavuKasumi_setKey(void *self, const uint8_t *key, uint32_t keyLen) {
    TavuKasumi *k = static_cast<TavuKasumi *>(self);
    // Refused input returns 0 before any subkey is touched, so an earlier key stays usable.
    if (k == nullptr || key == nullptr || keyLen != 16) return 0;
    uint16_t K[8], Kp[8];
    for (int i = 0; i < 8; i++) {
        // Key bytes pair up with the high byte first: 0x12, 0x34 gives the word 0x1234.
        K[i] = static_cast<uint16_t>(key[2 * i] << 8 | key[2 * i + 1]);
        Kp[i] = static_cast<uint16_t>(K[i] ^ kC[i]);
    }
    for (int i = 0; i < 8; i++) {
        uint16_t *s = k->sub[i];
        s[TAVU_KASUMI_KL1] = rol16(K[i], 1);
        // Masking with 7 wraps the index around the eight key words: in the last round, i = 7,
        // this takes Kp[1].
        s[TAVU_KASUMI_KL2] = Kp[(i + 2) & 7];
        s[TAVU_KASUMI_KO1] = rol16(K[(i + 1) & 7], 5);
        s[TAVU_KASUMI_KO2] = rol16(K[(i + 5) & 7], 8);
        s[TAVU_KASUMI_KO3] = rol16(K[(i + 6) & 7], 13);
        s[TAVU_KASUMI_KI1] = Kp[(i + 4) & 7];
        s[TAVU_KASUMI_KI2] = Kp[(i + 3) & 7];
        s[TAVU_KASUMI_KI3] = Kp[(i + 7) & 7];
    }
    // Both arrays reveal the key, so they are cleared before the stack space is released.
    SEC_cleanse(K, sizeof K);
    SEC_cleanse(Kp, sizeof Kp);
    return 1;
}

// Handles blocks one after another and independently. A count of 0 writes nothing and returns 1.
int TavuKasumiEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuKasumi *k = static_cast<TavuKasumi *>(self);
    for (uint32_t i = 0; i < count; i++) TavuKasumi_encryptBlock(in + 8 * i, out + 8 * i, k->sub);
    return 1;
}
