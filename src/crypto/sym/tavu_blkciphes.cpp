// The encryption driver: whole units go to the mode as they fill; the final
// call pads (when there is a padding) and encrypts the rest.
#include "crypto/sym/tavu_blkciphstrm.h"

namespace {

// n bytes wait in A: with a padding they grow to the next whole block
// (1 .. B padding bytes); without, they must already be whole blocks.
int lastStep(TavuBlkCiphDrv *d, uint32_t b) {
    uint32_t n = d->ringA.used;
    if (d->padding != nullptr) {
        const uint32_t padded = (n / b + 1) * b;
        TavuClassOf<TavuPad>(d->padding)->pad(d->padding, d->bufA + padded - b, n - (padded - b), b);
        n = padded;
    }
    if (n > 0) {
        if (n % b != 0) {
            SEC_LOG(SEC_LOG_ERROR, "BlkCiphEs::process: Invalid data length");
            return TAVU_SYM_BAD_LENGTH;
        }
        TavuRingBuf_init(&d->ringA, d->bufA, d->sizeA, 0, n);
        TavuBlkCiphDrv_runMode(d, n / b);
        TavuBlkCiphDrv_keepTail(d, n);
    }
    return 0;
}

} // namespace

int TavuBlkCiphEs_process(void *self) {
    TavuBlkCiphDrv *d = static_cast<TavuBlkCiphDrv *>(self);
    const uint32_t b = TavuBlkCiphDrv_unit(d);
    TavuBlkCiphDrv_direct(d, false);
    while (!TavuRingBuf_isEmpty(d->input)) {
        if (TavuRingBuf_isFull(d->output)) break;
        TavuBlkCiphDrv_pump(d);
        if (!(TavuRingBuf_isFull(&d->ringA) && TavuRingBuf_isEmpty(&d->ringB))) break;
        TavuBlkCiphDrv_runMode(d, d->blockCount);
        TavuBlkCiphDrv_keepTail(d, d->ringA.used);
    }
    TavuBlkCiphDrv_pump(d);
    if (!TavuRingBuf_isFull(&d->ringA) && TavuRingBuf_isEmpty(&d->ringB) && !d->lastDone) {
        if (d->final) {
            // Once only: a later call that drains B must not pad again.
            if (lastStep(d, b) == TAVU_SYM_BAD_LENGTH) return TAVU_SYM_BAD_LENGTH;
            d->lastDone = 1;
        } else {
            const uint32_t whole = d->ringA.used / b;
            TavuBlkCiphDrv_runMode(d, whole);
            TavuBlkCiphDrv_keepTail(d, whole * b);
        }
        TavuBlkCiphDrv_pump(d);
    }
    return TavuBlkCiphDrv_status(d);
}
