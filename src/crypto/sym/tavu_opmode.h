// Modes of operation over a block-cipher object: ECB, CBC, OFB and CFB, one
// class per mode and direction. A mode drives the cipher it is given but does
// not own it.
#ifndef TAVU_CRYPTO_SYM_OPMODE_H
#define TAVU_CRYPTO_SYM_OPMODE_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

// The largest block any cipher here has, and the scratch block of OFB/CFB.
enum : uint32_t { TAVU_MODE_MAX_BLOCK = 32 };

// One layout for every mode: ECB uses only the cipher; CBC adds the chaining
// block; OFB and CFB use it as their register, in segments of segSize bytes.
struct TavuMode {
    TavuObject obj;
    void *cipher;     // a TavuBlkCiph object, not owned
    uint8_t *chain;   // owned, one block; null for ECB
    uint32_t segSize; // OFB and CFB: 1 .. block size
};

extern const TavuOpMode TavuEcbEnc_class;
extern const TavuOpMode TavuEcbDec_class;
extern const TavuOpMode TavuCbcEnc_class;
extern const TavuOpMode TavuCbcDec_class;
extern const TavuOpMode TavuOfbEnc_class;
extern const TavuOpMode TavuOfbDec_class;
extern const TavuOpMode TavuCfbEnc_class;
extern const TavuOpMode TavuCfbDec_class;

// Empty constructors: the descriptor, every field cleared.
void TavuEcbEnc_ctor(TavuMode *m);
void TavuEcbDec_ctor(TavuMode *m);
void TavuCbcEnc_ctor(TavuMode *m);
void TavuCbcDec_ctor(TavuMode *m);
void TavuOfbEnc_ctor(TavuMode *m);
void TavuOfbDec_ctor(TavuMode *m);
void TavuCfbEnc_ctor(TavuMode *m);
void TavuCfbDec_ctor(TavuMode *m);

// Constructors with arguments: 1, or -1 when the chaining block cannot be
// allocated (the object must still go through slot 1). A segment size of 0
// means the block size.
int TavuEcbEnc_ctor1(TavuMode *m, void *cipher);
int TavuEcbDec_ctor1(TavuMode *m, void *cipher);
int TavuCbcEnc_ctor1(TavuMode *m, void *cipher);
int TavuCbcDec_ctor1(TavuMode *m, void *cipher);
int TavuOfbEnc_ctor1(TavuMode *m, void *cipher, uint32_t segSize);
int TavuOfbDec_ctor1(TavuMode *m, void *cipher, uint32_t segSize);
int TavuCfbEnc_ctor1(TavuMode *m, void *cipher, uint32_t segSize);
int TavuCfbDec_ctor1(TavuMode *m, void *cipher, uint32_t segSize);

// Set-ups: slot 1, then the constructor with arguments on the same block.
int TavuCbcEnc_setUp(TavuMode *m, void *cipher);
int TavuCbcDec_setUp(TavuMode *m, void *cipher);
int TavuOfbEnc_setUp(TavuMode *m, void *cipher, uint32_t segSize);
int TavuOfbDec_setUp(TavuMode *m, void *cipher, uint32_t segSize);
int TavuCfbEnc_setUp(TavuMode *m, void *cipher, uint32_t segSize);
int TavuCfbDec_setUp(TavuMode *m, void *cipher, uint32_t segSize);

// Copies the IV into the chaining block: 1 when the length is the cipher's
// block size, else 0.
int TavuOpMode_setIv(TavuMode *m, const uint8_t *iv, uint32_t ivLen);
// Slot 1 of the chaining modes: wipes and frees the chaining block.
void TavuOpMode_destroy(void *self);
// Slot 2: the cipher's block size (ECB, CBC) or the segment size (OFB, CFB).
uint32_t TavuOpMode_blockSize(const void *self);
uint32_t TavuOpMode_segSize(const void *self);

// Slot 3 bodies: process(out, in, units). CBC decryption and CFB keep a copy
// of each input block, so out may equal in for every mode.
int TavuEcb_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n);
int TavuCbcEnc_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n);
int TavuCbcDec_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n);
int TavuOfb_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n);
int TavuCfbEnc_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n);
int TavuCfbDec_process(void *self, uint8_t *out, const uint8_t *in, uint32_t n);

// out := a xor b over n bytes, eight at a time (the block-sized hot path of
// every chaining mode); out may equal a or b.
inline void TavuMode_xor(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, a + i, 8);
        __builtin_memcpy(&y, b + i, 8);
        x ^= y;
        __builtin_memcpy(out + i, &x, 8);
    }
    for (; i < n; i++) out[i] = a[i] ^ b[i];
}

// Shared by the mode files: builds a chaining mode in place.
int TavuOpMode_ctorChain(TavuMode *m, const TavuOpMode *cls, void *cipher, uint32_t segSize, const char *who);
void TavuOpMode_ctorEmpty(TavuMode *m, const TavuOpMode *cls);

#endif
