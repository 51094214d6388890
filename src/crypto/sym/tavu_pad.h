// Block paddings: ISO (one 0x80 byte, then zero bytes) and PKCS (n bytes of
// value n). Both always add 1 .. block size bytes.
#ifndef TAVU_CRYPTO_SYM_PAD_H
#define TAVU_CRYPTO_SYM_PAD_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

// Paddings have no fields of their own.
struct TavuPadObj {
    TavuObject obj;
};

extern const TavuPad TavuIsoPad_class;
extern const TavuPad TavuPkcsPad_class;

void TavuIsoPad_ctor(TavuPadObj *p);
void TavuPkcsPad_ctor(TavuPadObj *p);

void TavuIsoPad_pad(const void *self, uint8_t *block, uint32_t dataLen, uint32_t blockSize);
int TavuIsoPad_unpad(const void *self, uint32_t *outLen, const uint8_t *block, uint32_t blockSize);
void TavuPkcsPad_pad(const void *self, uint8_t *block, uint32_t dataLen, uint32_t blockSize);
int TavuPkcsPad_unpad(const void *self, uint32_t *outLen, const uint8_t *block, uint32_t blockSize);

#endif
