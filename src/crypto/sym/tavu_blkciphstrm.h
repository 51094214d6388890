// Buffering drivers of the block modes: they take input of any length into
// staging buffers, hand whole units to the mode, apply or strip the padding on
// the final call and pass results out through the caller's output ring.
#ifndef TAVU_CRYPTO_SYM_BLKCIPHSTRM_H
#define TAVU_CRYPTO_SYM_BLKCIPHSTRM_H

#include <cstdint>

#include "crypto/sym/tavu_sym.h"

// One layout for the encryption driver TavuBlkCiphEs and the decryption
// driver TavuBlkCiphDs.
struct TavuBlkCiphDrv {
    TavuObject obj;
    void *mode;          // the TavuOpMode object (not owned)
    void *padding;       // the TavuPad object or null (not owned)
    TavuRingBuf *input;  // the caller's rings, set by slot 2
    TavuRingBuf *output;
    TavuRingBuf ringA;   // input collected for the mode (read position 0)
    TavuRingBuf ringB;   // mode output waiting to be handed out
    uint32_t final;      // 1 after slot 4
    uint32_t lastDone;   // the final padding step has run (it runs once)
    uint32_t blockCount; // units per mode call
    uint8_t *bufA, *bufB;
    uint32_t sizeA, sizeB;
};

extern const TavuSymCiph TavuBlkCiphEs_class;
extern const TavuSymCiph TavuBlkCiphDs_class;

// Empty constructors (block count 1, no buffers).
void TavuBlkCiphEs_ctor(TavuBlkCiphDrv *d);
void TavuBlkCiphDs_ctor(TavuBlkCiphDrv *d);
// With arguments: allocate both buffers; 1, or -1 on allocation failure.
int TavuBlkCiphEs_ctor1(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount);
int TavuBlkCiphDs_ctor1(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount);
int TavuBlkCiphEs_creatIntBuf(TavuBlkCiphDrv *d);
int TavuBlkCiphDs_creatIntBuf(TavuBlkCiphDrv *d);
// Slot 1, then the constructor with arguments.
int TavuBlkCiphEs_setUp(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount);
int TavuBlkCiphDs_setUp(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount);

// Slots shared by both drivers.
void TavuBlkCiphDrv_destroy(void *self);
void TavuBlkCiphDrv_setBuffers(void *self, TavuRingBuf *out, TavuRingBuf *in);
int TavuBlkCiphDrv_setFinal(void *self);
// Slot 3 of each driver -> TAVU_SYM_* status.
int TavuBlkCiphEs_process(void *self);
int TavuBlkCiphDs_process(void *self);

// Helpers shared by the two process bodies.
void TavuBlkCiphDrv_pump(TavuBlkCiphDrv *d);
uint32_t TavuBlkCiphDrv_unit(const TavuBlkCiphDrv *d);
// Runs the mode over units of A into B and marks B as holding them.
void TavuBlkCiphDrv_runMode(TavuBlkCiphDrv *d, uint32_t units);
// Keeps the bytes of A from offset 'from' on, moved to its front.
void TavuBlkCiphDrv_keepTail(TavuBlkCiphDrv *d, uint32_t from);
int TavuBlkCiphDrv_status(const TavuBlkCiphDrv *d);
// Before staging: when nothing is held and the output ring has room for all
// the whole units of the input, runs the mode straight from the caller's
// input to its output (same bytes, same hold-back as staging them would
// give; holdBack keeps the last whole unit for the padding check).
void TavuBlkCiphDrv_direct(TavuBlkCiphDrv *d, bool holdBack);

#endif
