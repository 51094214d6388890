// Cipher contexts: the objects that own one cipher graph (cipher, mode,
// padding and driver, or RC4 state and driver) and forward the driver slots.
#ifndef TAVU_CRYPTO_SYM_SYMCIPHCTX_H
#define TAVU_CRYPTO_SYM_SYMCIPHCTX_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

struct TavuBlkCiphCtx {
    TavuObject obj;
    void *cipher;
    void *mode;
    void *padding; // null for none
    void *driver;
    uint32_t blockCount;
};

struct TavuStrmCiphCtx {
    TavuObject obj;
    void *state;
    void *driver;
};

extern const TavuSymCiph TavuBlkCiphCtx_class;
extern const TavuSymCiph TavuStrmCiphCtx_class;

void TavuBlkCiphCtx_ctor(TavuBlkCiphCtx *ctx, void *cipher, void *mode, void *padding, void *driver,
                         uint32_t blockCount);
void TavuStrmCiphCtx_ctor(TavuStrmCiphCtx *ctx, void *state, void *driver);

// Slot 1 of both: each owned object through its slot 1, then freed.
void TavuBlkCiphCtx_destroy(void *self);
void TavuStrmCiphCtx_destroy(void *self);

// Slot 1 of an object, then its block freed; a null object is ignored.
void TavuSym_releaseObject(void *obj);

#endif
