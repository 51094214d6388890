// Cipher contexts and their forwarding slots.
#include "crypto/sym/tavu_symciphctx.h"

#include "tavu_sftposal.h"

namespace {

// Both context classes share one set of slot functions: each finds the context's driver, looks up
// the driver's own class table and calls the same slot there, passing the driver as self. The
// constructors only fill in fields, and the destroy functions release the owned objects, driver
// first. A context must be constructed before a slot is called, and no slot may follow destroy,
// which leaves the driver null.
void *driverOf(void *self) {
    // The two context classes keep their driver in different fields.
    if (TavuObject_isA(self, &TavuBlkCiphCtx_class.base)) return static_cast<TavuBlkCiphCtx *>(self)->driver;
    // Whatever is not a block context is read as a stream context, so these slots fit only the two
    // class tables below.
    return static_cast<TavuStrmCiphCtx *>(self)->driver;
}

void setBuffers(void *self, TavuRingBuf *out, TavuRingBuf *in) {
    void *d = driverOf(self);
    TavuClassOf<TavuSymCiph>(d)->setBuffers(d, out, in);
}

int process(void *self) {
    void *d = driverOf(self);
    return TavuClassOf<TavuSymCiph>(d)->process(d);
}

int setFinal(void *self) {
    void *d = driverOf(self);
    return TavuClassOf<TavuSymCiph>(d)->setFinal(d);
}

} // namespace

const TavuSymCiph TavuBlkCiphCtx_class = {{&TavuSymCiph_class.base, TavuBlkCiphCtx_destroy}, setBuffers, process,
                                          setFinal};
const TavuSymCiph TavuStrmCiphCtx_class = {{&TavuSymCiph_class.base, TavuStrmCiphCtx_destroy}, setBuffers, process,
                                           setFinal};

void TavuSym_releaseObject(void *obj) {
    if (obj == nullptr) return;
    // Must come before the free: the destroy slot still reads the object's fields.
    TavuObject_destroy(obj);
    tavu_sftp_free(obj);
}

void TavuBlkCiphCtx_ctor(TavuBlkCiphCtx *ctx, void *cipher, void *mode, void *padding, void *driver,
                         uint32_t blockCount) {
    // driverOf tells the two layouts apart by this class pointer.
    ctx->obj.cls = &TavuBlkCiphCtx_class.base;
    ctx->cipher = cipher;
    ctx->mode = mode;
    ctx->padding = padding;
    ctx->driver = driver;
    ctx->blockCount = blockCount;
}

void TavuStrmCiphCtx_ctor(TavuStrmCiphCtx *ctx, void *state, void *driver) {
    ctx->obj.cls = &TavuStrmCiphCtx_class.base;
    ctx->state = state;
    ctx->driver = driver;
}

// Releases the owned objects but not the context's own block. Nulling each field makes a second
// call harmless, since releasing null does nothing.
void TavuBlkCiphCtx_destroy(void *self) {
    TavuBlkCiphCtx *ctx = static_cast<TavuBlkCiphCtx *>(self);
    TavuSym_releaseObject(ctx->driver);
    ctx->driver = nullptr;
    TavuSym_releaseObject(ctx->padding);
    ctx->padding = nullptr;
    // The mode's slot 1 reads the cipher's block size: the cipher goes last.
    TavuSym_releaseObject(ctx->mode);
    ctx->mode = nullptr;
    TavuSym_releaseObject(ctx->cipher);
    ctx->cipher = nullptr;
}

void TavuStrmCiphCtx_destroy(void *self) {
    TavuStrmCiphCtx *ctx = static_cast<TavuStrmCiphCtx *>(self);
    TavuSym_releaseObject(ctx->driver);
    ctx->driver = nullptr;
    TavuSym_releaseObject(ctx->state);
    ctx->state = nullptr;
}
