// The decryption driver. With a padding it always keeps the last whole block
// back until the final call, where the padding is checked and stripped.
#include "crypto/sym/tavu_blkciphstrm.h"

namespace {

int lastStep(TavuBlkCiphDrv *d, uint32_t b) {
    uint32_t n = d->ringA.used;
    if (n % b != 0) {
        SEC_LOG(SEC_LOG_ERROR, "BlkCiphDs::process: Invalid data length");
        return TAVU_SYM_BAD_LENGTH;
    }
    TavuBlkCiphDrv_runMode(d, n / b);
    TavuBlkCiphDrv_keepTail(d, n);
    if (d->padding != nullptr) {
        uint32_t kept = 0;
        if (!TavuClassOf<TavuPad>(d->padding)->unpad(d->padding, &kept, d->bufB + n - b, b)) {
            SEC_LOG(SEC_LOG_ERROR, "BlkCiphDs::process: Invalid padding in data");
            return TAVU_SYM_BAD_PADDING;
        }
        n = n - b + kept;
        TavuRingBuf_init(&d->ringB, d->bufB, d->sizeB, 0, n);
    }
    return 0;
}

} // namespace

int TavuBlkCiphDs_process(void *self) {
    TavuBlkCiphDrv *d = static_cast<TavuBlkCiphDrv *>(self);
    const uint32_t b = TavuBlkCiphDrv_unit(d);
    const uint32_t m = d->blockCount * b;
    TavuBlkCiphDrv_direct(d, d->padding != nullptr);
    while (!TavuRingBuf_isEmpty(d->input)) {
        if (TavuRingBuf_isFull(d->output)) break;
        TavuBlkCiphDrv_pump(d);
        if (!(TavuRingBuf_isFull(&d->ringA) && TavuRingBuf_isEmpty(&d->ringB))) break;
        TavuBlkCiphDrv_runMode(d, d->blockCount);
        // With a padding, the block after them (the last of the full buffer)
        // stays in A.
        TavuBlkCiphDrv_keepTail(d, m);
    }
    TavuBlkCiphDrv_pump(d);
    if (!TavuRingBuf_isFull(&d->ringA) && TavuRingBuf_isEmpty(&d->ringB) && !TavuRingBuf_isEmpty(&d->ringA)) {
        const uint32_t n = d->ringA.used;
        if (d->final) {
            const int st = lastStep(d, b);
            if (st == TAVU_SYM_BAD_LENGTH || st == TAVU_SYM_BAD_PADDING) return st;
        } else {
            uint32_t bytes = n / b * b;
            if (d->padding != nullptr && bytes == n) bytes = bytes >= b ? bytes - b : 0;
            if (d->padding == nullptr || n > b) {
                TavuBlkCiphDrv_runMode(d, bytes / b);
                TavuBlkCiphDrv_keepTail(d, bytes);
            }
        }
        TavuBlkCiphDrv_pump(d);
    }
    return TavuBlkCiphDrv_status(d);
}
