// Construction, buffers and the pump shared by both block-mode drivers.
#include "crypto/sym/tavu_blkciphstrm.h"

#include <cassert>
#include <cstring>

#include "tavu_sftposal.h"

namespace {

// Sets the driver to its empty state without freeing anything, so a driver that already holds
// buffers has to go through its destroy slot first, as the setUp functions do. Resetting final and
// lastDone lets the driver take a new message.
void ctorEmpty(TavuBlkCiphDrv *d, const TavuSymCiph *cls) {
    d->obj.cls = &cls->base;
    d->mode = nullptr;
    d->padding = nullptr;
    d->input = nullptr;
    d->output = nullptr;
    TavuRingBuf_init(&d->ringA, nullptr, 0, 0, 0);
    TavuRingBuf_init(&d->ringB, nullptr, 0, 0, 0);
    d->final = 0;
    d->lastDone = 0;
    d->blockCount = 1;
    d->bufA = nullptr;
    d->bufB = nullptr;
    d->sizeA = 0;
    d->sizeB = 0;
}

// Buffer B holds one mode call's output (m bytes); buffer A as much, and for
// decryption with padding one block more for the block held back.
int creatIntBuf(TavuBlkCiphDrv *d, bool holdBack, const char *who) {
    const uint32_t unit = TavuBlkCiphDrv_unit(d);
    const uint32_t m = d->blockCount * unit;
    // With 4 units of 16 bytes, m is 64: B gets 64 bytes and A 64, or 80 when a block is held
    // back. A full 80-byte A then feeds one 64-byte mode call and still keeps the 16 bytes that
    // may carry the padding.
    d->sizeA = holdBack ? m + unit : m;
    d->sizeB = m;
    // A block count or unit of zero fails here too. If only the second allocation fails, bufA
    // stays with the driver until its destroy slot releases it.
    if (m == 0 || tavu_sftp_malloc(&d->bufA, d->sizeA) != 0 || tavu_sftp_malloc(&d->bufB, d->sizeB) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", who);
        return -1;
    }
    TavuRingBuf_init(&d->ringA, d->bufA, d->sizeA, 0, 0);
    TavuRingBuf_init(&d->ringB, d->bufB, d->sizeB, 0, 0);
    return 1;
}

int ctor1(TavuBlkCiphDrv *d, const TavuSymCiph *cls, void *mode, void *padding, uint32_t blockCount,
          bool decrypt) {
    // Mode and padding must be in place before the buffers are made: the mode supplies the unit
    // size, and for decryption the padding decides whether A gets the extra block.
    ctorEmpty(d, cls);
    d->mode = mode;
    d->padding = padding;
    d->blockCount = blockCount;
    return decrypt ? TavuBlkCiphDs_creatIntBuf(d) : TavuBlkCiphEs_creatIntBuf(d);
}

// One span from src to dst.
void moveSpan(TavuRingBuf *src, TavuRingBuf *dst) {
    TavuByteBuf from = TavuRingBuf_readSpan(src), to = TavuRingBuf_writeSpan(dst);
    // The shorter span limits the copy; whatever is left stays in the source ring for a later
    // pump.
    uint32_t n = from.length < to.length ? from.length : to.length;
    if (n == 0) return;
    std::memcpy(to.data, from.data, n);
    TavuRingBuf_consume(src, n);
    TavuRingBuf_produce(dst, n);
}

} // namespace

// Both tables share every slot but the third, so the two directions differ only in their process
// function.
const TavuSymCiph TavuBlkCiphEs_class = {{&TavuSymCiph_class.base, TavuBlkCiphDrv_destroy},
                                         TavuBlkCiphDrv_setBuffers, TavuBlkCiphEs_process, TavuBlkCiphDrv_setFinal};
const TavuSymCiph TavuBlkCiphDs_class = {{&TavuSymCiph_class.base, TavuBlkCiphDrv_destroy},
                                         TavuBlkCiphDrv_setBuffers, TavuBlkCiphDs_process, TavuBlkCiphDrv_setFinal};

void TavuBlkCiphEs_ctor(TavuBlkCiphDrv *d) { ctorEmpty(d, &TavuBlkCiphEs_class); }
void TavuBlkCiphDs_ctor(TavuBlkCiphDrv *d) { ctorEmpty(d, &TavuBlkCiphDs_class); }

int TavuBlkCiphEs_creatIntBuf(TavuBlkCiphDrv *d) { return creatIntBuf(d, false, "TavuBlkCiphEs_creatIntBuf"); }

int TavuBlkCiphDs_creatIntBuf(TavuBlkCiphDrv *d) {
    return creatIntBuf(d, d->padding != nullptr, "TavuBlkCiphDs_creatIntBuf");
}

int TavuBlkCiphEs_ctor1(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount) {
    return ctor1(d, &TavuBlkCiphEs_class, mode, padding, blockCount, false);
}

int TavuBlkCiphDs_ctor1(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount) {
    return ctor1(d, &TavuBlkCiphDs_class, mode, padding, blockCount, true);
}

int TavuBlkCiphEs_setUp(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount) {
    // The destroy slot frees whatever bufA and bufB hold, so the driver must have been constructed
    // before, if only by the empty constructor.
    TavuObject_destroy(d);
    return TavuBlkCiphEs_ctor1(d, mode, padding, blockCount);
}

int TavuBlkCiphDs_setUp(TavuBlkCiphDrv *d, void *mode, void *padding, uint32_t blockCount) {
    TavuObject_destroy(d);
    return TavuBlkCiphDs_ctor1(d, mode, padding, blockCount);
}

void TavuBlkCiphDrv_destroy(void *self) {
    TavuBlkCiphDrv *d = static_cast<TavuBlkCiphDrv *>(self);
    if (d->bufA != nullptr) {
        // The staging buffers hold message bytes, plaintext among them, so they are wiped before
        // being freed. Nulling the pointers makes a second destroy harmless; mode and padding are
        // left alone.
        SEC_cleanse(d->bufA, d->sizeA);
        tavu_sftp_free(d->bufA);
        d->bufA = nullptr;
    }
    if (d->bufB != nullptr) {
        SEC_cleanse(d->bufB, d->sizeB);
        tavu_sftp_free(d->bufB);
        d->bufB = nullptr;
    }
    TavuRingBuf_init(&d->ringA, nullptr, 0, 0, 0);
    TavuRingBuf_init(&d->ringB, nullptr, 0, 0, 0);
}

void TavuBlkCiphDrv_setBuffers(void *self, TavuRingBuf *out, TavuRingBuf *in) {
    TavuBlkCiphDrv *d = static_cast<TavuBlkCiphDrv *>(self);
    d->output = out;
    d->input = in;
}

int TavuBlkCiphDrv_setFinal(void *self) {
    // The flag stays set until a constructor runs again, and it also turns off the direct path.
    static_cast<TavuBlkCiphDrv *>(self)->final = 1;
    return 1;
}

uint32_t TavuBlkCiphDrv_unit(const TavuBlkCiphDrv *d) { return TavuClassOf<TavuOpMode>(d->mode)->blockSize(d->mode); }

void TavuBlkCiphDrv_pump(TavuBlkCiphDrv *d) {
    moveSpan(d->input, &d->ringA);
    moveSpan(&d->ringB, d->output);
    // The rings never hand out more room than their capacity.
    assert(d->output->used <= d->output->size && d->ringA.used <= d->sizeA);
}

void TavuBlkCiphDrv_runMode(TavuBlkCiphDrv *d, uint32_t units) {
    const uint32_t bytes = units * TavuBlkCiphDrv_unit(d);
    // The mode writes into B only what B can hold.
    assert(bytes <= d->sizeB && TavuRingBuf_isEmpty(&d->ringB));
    // The mode reads from the start of bufA, not from a ring position, which is why A is always
    // rebuilt with read position 0. A itself is not consumed here; the caller follows with
    // TavuBlkCiphDrv_keepTail.
    if (units > 0) TavuClassOf<TavuOpMode>(d->mode)->process(d->mode, d->bufB, d->bufA, units);
    TavuRingBuf_init(&d->ringB, d->bufB, d->sizeB, 0, bytes);
}

void TavuBlkCiphDrv_keepTail(TavuBlkCiphDrv *d, uint32_t from) {
    // from must not exceed the bytes in A, or the unsigned subtraction wraps. With 70 bytes in A
    // and from 64, the last 6 move to the front.
    const uint32_t rest = d->ringA.used - from;
    if (rest > 0 && from > 0) std::memmove(d->bufA, d->bufA + from, rest);
    TavuRingBuf_init(&d->ringA, d->bufA, d->sizeA, 0, rest);
}

int TavuBlkCiphDrv_status(const TavuBlkCiphDrv *d) {
    // Bytes still waiting in A or B hold back the finished status even after the final flag and an
    // empty input.
    if (d->final && TavuRingBuf_isEmpty(d->input) && TavuRingBuf_isEmpty(&d->ringA) && TavuRingBuf_isEmpty(&d->ringB))
        return TAVU_SYM_FINISHED;
    if (TavuRingBuf_isFull(d->output) && !TavuRingBuf_isEmpty(d->input)) return TAVU_SYM_OUTPUT_FULL;
    return TAVU_SYM_MORE;
}

void TavuBlkCiphDrv_direct(TavuBlkCiphDrv *d, bool holdBack) {
    // Bytes already staged come earlier in the message, so going past them would break the order.
    // The final call needs the staged path, where the last step deals with the padding.
    if (d->final || !TavuRingBuf_isEmpty(&d->ringA) || !TavuRingBuf_isEmpty(&d->ringB)) return;
    const TavuByteBuf from = TavuRingBuf_readSpan(d->input), to = TavuRingBuf_writeSpan(d->output);
    // Only one contiguous input span, and input and output either the same
    // bytes or apart: the modes work in place but not over other overlaps.
    if (from.length != d->input->used || from.length == 0) return;
    const uintptr_t i0 = reinterpret_cast<uintptr_t>(from.data), o0 = reinterpret_cast<uintptr_t>(to.data);
    // The test takes the whole writable span, not just the bytes to be written, so it may also
    // turn down cases that would not collide; those are simply staged.
    if (i0 != o0 && i0 < o0 + to.length && o0 < i0 + from.length) return;
    const uint32_t unit = TavuBlkCiphDrv_unit(d);
    // Staging would hand out every whole unit, less the last one when it ends
    // the input and the padding must be checked.
    const uint32_t units = holdBack ? (from.length - 1) / unit : from.length / unit;
    const uint32_t bytes = units * unit;
    // All or nothing: without room for every unit, neither ring is touched and staging does the
    // work.
    if (units == 0 || to.length < bytes) return;
    TavuClassOf<TavuOpMode>(d->mode)->process(d->mode, to.data, from.data, units);
    TavuRingBuf_consume(d->input, bytes);
    TavuRingBuf_produce(d->output, bytes);
    assert(d->output->used <= d->output->size);
}
