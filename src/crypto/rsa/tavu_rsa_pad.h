// RSA paddings: PKCS#1 v1.5 block type 1 (signatures), block type 2
// (encryption), the SSLv23 variant of type 2 and no padding, as block
// builders and checks and as padding objects for the RSA operation classes.
#ifndef TAVU_CRYPTO_TAVU_RSA_PAD_H
#define TAVU_CRYPTO_TAVU_RSA_PAD_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/tavu_object.h"

// The operations' work area: the message at its start, the modulus
// right-aligned in the 512 bytes from offset 512. A padding object gets a
// view of length k + 512 (k the modulus length) and builds the k-byte block
// at the start.
enum : uint32_t { TAVU_RSA_MAX_BYTES = 512, TAVU_RSA_WORK_SIZE = 1024 };

// Padding interface: 2 pad(work view, message length) -> 0 or a code;
// 3 unpad(out message length, k-byte block) -> 1 when well formed (the
// message then lies at the block's start), else 0.
struct TavuRsaPadClass {
    TavuClass hdr;
    uint32_t (*pad)(const void *self, TavuByteBuf work, uint32_t msgLen);
    int (*unpad)(const void *self, uint32_t *msgLen, TavuByteBuf block);
};
extern const TavuRsaPadClass TavuRsaPad_class;

struct TavuRsaPadType1 {
    TavuObject obj;
};
struct TavuRsaPadType2 {
    TavuObject obj;
};
struct TavuRsaPadSslv23 {
    TavuObject obj;
};
struct TavuRsaPadNone {
    TavuObject obj;
};
extern const TavuRsaPadClass TavuRsaPadType1_class;
extern const TavuRsaPadClass TavuRsaPadType2_class;
extern const TavuRsaPadClass TavuRsaPadSslv23_class;
extern const TavuRsaPadClass TavuRsaPadNone_class;
void TavuRsaPadType1_ctor(TavuRsaPadType1 *pad);
void TavuRsaPadType2_ctor(TavuRsaPadType2 *pad);
void TavuRsaPadSslv23_ctor(TavuRsaPadSslv23 *pad);
void TavuRsaPadNone_ctor(TavuRsaPadNone *pad);

inline uint32_t TavuRsaPad_pad(const void *pad, TavuByteBuf work, uint32_t msgLen) {
    return TavuClassOf<TavuRsaPadClass>(pad)->pad(pad, work, msgLen);
}
inline int TavuRsaPad_unpad(const void *pad, uint32_t *msgLen, TavuByteBuf block) {
    return TavuClassOf<TavuRsaPadClass>(pad)->unpad(pad, msgLen, block);
}

// Block builders: the k-byte block of the m-byte message into to (to may
// not overlap from). 0, 0x7301002C when k < 11, 0x73020006 when m > k - 11,
// 0x73010043 when the random generator fails (types 2 and SSLv23).
uint32_t TavuRsaAddPadType1(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m);
uint32_t TavuRsaAddPadType2(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m);
uint32_t TavuRsaAddPadSslv23(uint8_t *to, uint32_t k, const uint8_t *from, uint32_t m);

// Block checks over an L-byte block: 1 with the message in to and its
// length in *toLen, or 0 with *toLen = 0. to may equal nothing in from.
int TavuRsaCheckPadType1(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L);
int TavuRsaCheckPadType2(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L);
int TavuRsaCheckPadSslv23(uint8_t *to, uint32_t *toLen, const uint8_t *from, uint32_t L);

// Fills n bytes with non-zero random bytes from the generator rng (a
// TavuRng): the whole run is drawn, then from the first zero byte on the
// rest is drawn again until no zero byte is left. 1, or 0 when a draw fails.
int TavuRsaNonZeroRandom(void *rng, uint8_t *buf, uint32_t n);

#endif
