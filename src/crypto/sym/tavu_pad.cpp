// ISO and PKCS block paddings.
#include "crypto/sym/tavu_pad.h"

#include <cstring>

// Fills the tail of a final block and later finds where the data ended, using only the bytes of
// that block. The caller keeps dataLen below blockSize, so there is room for at least one padding
// byte.
const TavuPad TavuIsoPad_class = {{&TavuPad_class.base, TavuEmptyMethod}, TavuIsoPad_pad, TavuIsoPad_unpad};
const TavuPad TavuPkcsPad_class = {{&TavuPad_class.base, TavuEmptyMethod}, TavuPkcsPad_pad, TavuPkcsPad_unpad};

void TavuIsoPad_ctor(TavuPadObj *p) { p->obj.cls = &TavuIsoPad_class.base; }
void TavuPkcsPad_ctor(TavuPadObj *p) { p->obj.cls = &TavuPkcsPad_class.base; }

void TavuIsoPad_pad(const void *, uint8_t *block, uint32_t dataLen, uint32_t blockSize) {
    block[dataLen] = 0x80;
    std::memset(block + dataLen + 1, 0, blockSize - dataLen - 1);
}

int TavuIsoPad_unpad(const void *, uint32_t *outLen, const uint8_t *block, uint32_t blockSize) {
    // Only the last marker is removed, so data that itself ends in 0x80 or zeros survives. An
    // all-zero block leaves i at 0 and is refused.
    uint32_t i = blockSize;
    while (i > 0 && block[i - 1] == 0) i--;
    if (i > 0 && block[i - 1] == 0x80) {
        *outLen = i - 1;
        return 1;
    }
    *outLen = blockSize;
    return 0;
}

void TavuPkcsPad_pad(const void *, uint8_t *block, uint32_t dataLen, uint32_t blockSize) {
    std::memset(block + dataLen, static_cast<int>(blockSize - dataLen), blockSize - dataLen);
}

int TavuPkcsPad_unpad(const void *, uint32_t *outLen, const uint8_t *block, uint32_t blockSize) {
    const uint32_t p = block[blockSize - 1];
    bool valid = p >= 1 && p <= blockSize;
    // The range test on p short-circuits this loop, so it cannot read before the block. For 8
    // bytes ending 03 03 03, the data length is 5.
    for (uint32_t i = 0; valid && i < p; i++) valid = block[blockSize - 1 - i] == p;
    *outLen = valid ? blockSize - p : blockSize;
    return valid ? 1 : 0;
}
