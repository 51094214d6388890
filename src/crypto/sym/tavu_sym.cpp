// The abstract symmetric interfaces and the block ciphers' default slot 5.
#include "crypto/sym/tavu_sym.h"

#include <cstring>

#include "crypto/sym/tavu_opmode.h"

namespace {
uint32_t zeroSize(const void *) { return 0; }
int refuseKey(void *, const uint8_t *, uint32_t) { return 0; }
int noBlocks(void *, uint8_t *, const uint8_t *, uint32_t) { return 0; }
void noStream(void *, uint8_t *, const uint8_t *, uint32_t) {}
void noPad(const void *, uint8_t *, uint32_t, uint32_t) {}
int noUnpad(const void *, uint32_t *, const uint8_t *, uint32_t) { return 0; }
void noBuffers(void *, TavuRingBuf *, TavuRingBuf *) {}
int noStatus(void *) { return 0; }
} // namespace

// Slot 5 is a plain stub here because this descriptor has no slot 6 for TavuBlkCiph_process to
// forward to.
const TavuBlkCiph TavuBlkCiph_class = {
    {&TavuObject_class, TavuEmptyMethod}, zeroSize, TavuEmptyMethod, refuseKey, noBlocks};

const TavuBlkCiphEnc TavuBlkCiphEnc_class = {
    {{&TavuBlkCiph_class.base, TavuEmptyMethod}, zeroSize, TavuEmptyMethod, refuseKey, TavuBlkCiph_process},
    noBlocks, TavuBlkCiph_cbcEncrypt};

const TavuBlkCiphDec TavuBlkCiphDec_class = {
    {{&TavuBlkCiph_class.base, TavuEmptyMethod}, zeroSize, TavuEmptyMethod, refuseKey, TavuBlkCiph_process},
    noBlocks, TavuBlkCiph_cbcDecrypt};

const TavuStrmCiph TavuStrmCiph_class = {{&TavuObject_class, TavuEmptyMethod}, refuseKey, noStream};

const TavuOpMode TavuOpMode_class = {{&TavuObject_class, TavuEmptyMethod}, zeroSize, noBlocks};

const TavuPad TavuPad_class = {{&TavuObject_class, TavuEmptyMethod}, noPad, noUnpad};

const TavuSymCiph TavuSymCiph_class = {{&TavuObject_class, TavuEmptyMethod}, noBuffers, noStatus, noStatus};

// Only for objects whose descriptor is one of the two direction structs. Reading it as the
// encrypting one also serves decryption, because both place a function of the same signature in
// slot 6.
int TavuBlkCiph_process(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count) {
    // Slot 6 sits right after the five TavuBlkCiph slots in both directions.
    return TavuClassOf<TavuBlkCiphEnc>(cipher)->encrypt(cipher, out, in, count);
}

void TavuBlkCiph_cbcEncrypt(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain) {
    // With no blocks, prev would still be chain and the final copy would have the same source and
    // destination.
    if (count == 0) return;
    auto block = TavuClassOf<TavuBlkCiph>(cipher)->process;
    const uint32_t b = TavuBlkCiph_blockSizeOf(cipher);
    const uint8_t *prev = chain;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *o = out + i * b;
        TavuMode_xor(o, in + i * b, prev, b);
        // One block per call, since the next input needs this output. In place this needs no copy:
        // each input block is read before it is overwritten, and prev points at ciphertext already
        // written.
        block(cipher, o, o, 1);
        prev = o;
    }
    std::memcpy(chain, prev, b);
}

void TavuBlkCiph_cbcEncryptOf(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain) {
    // The direction is checked because slot 7 of a decrypting cipher runs the opposite chaining.
    if (TavuObject_isA(cipher, &TavuBlkCiphEnc_class.base.base))
        TavuClassOf<TavuBlkCiphEnc>(cipher)->cbcEncrypt(cipher, out, in, count, chain);
    else
        TavuBlkCiph_cbcEncrypt(cipher, out, in, count, chain);
}

namespace {
// Bytes decrypted per run when input and output overlap.
constexpr uint32_t kRunBytes = 512;
} // namespace

// The blocks are independent before the xor, so the cipher gets whole runs in
// one call. In place, each run's ciphertext is kept aside first.
void TavuBlkCiph_cbcDecrypt(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain) {
    // Also keeps count - 1 below from wrapping around.
    if (count == 0) return;
    const uint32_t b = TavuBlkCiph_blockSizeOf(cipher);
    const uintptr_t o0 = reinterpret_cast<uintptr_t>(out), i0 = reinterpret_cast<uintptr_t>(in);
    const uintptr_t bytes = static_cast<uintptr_t>(count) * b;
    // True when the two ranges do not overlap; buffers that merely touch count as separate. The
    // ciphertext then stays intact in the input, so all blocks are decrypted in one call and xored
    // with their predecessors straight from there.
    if (o0 + bytes <= i0 || i0 + bytes <= o0) {
        TavuBlkCiph_processOf(cipher, out, in, count);
        TavuMode_xor(out, out, chain, b);
        for (uint32_t i = 1; i < count; i++) TavuMode_xor(out + i * b, out + i * b, in + (i - 1) * b, b);
        std::memcpy(chain, in + (count - 1) * b, b);
        return;
    }
    uint8_t saved[kRunBytes];
    // Gives 64 blocks per run for 8-byte blocks, so 100 blocks are done as 64 and then 36. The
    // block size must lie between 1 and kRunBytes.
    const uint32_t per = kRunBytes / b;
    for (uint32_t done = 0; done < count;) {
        const uint32_t k = count - done < per ? count - done : per;
        uint8_t *o = out + done * b;
        std::memcpy(saved, in + done * b, k * b);
        TavuBlkCiph_processOf(cipher, o, saved, k);
        TavuMode_xor(o, o, chain, b);
        for (uint32_t i = 1; i < k; i++) TavuMode_xor(o + i * b, o + i * b, saved + (i - 1) * b, b);
        // Taken from the saved copy, as the input may already be overwritten, and only after the
        // old chain has been xored into the first block. It links this run to the next.
        std::memcpy(chain, saved + (k - 1) * b, b);
        done += k;
    }
    SEC_cleanse(saved, sizeof saved);
}

void TavuBlkCiph_cbcDecryptOf(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain) {
    // A cipher not of the decrypting direction gets the plain body, which reaches it through slot
    // 5 alone.
    if (TavuObject_isA(cipher, &TavuBlkCiphDec_class.base.base))
        TavuClassOf<TavuBlkCiphDec>(cipher)->cbcDecrypt(cipher, out, in, count, chain);
    else
        TavuBlkCiph_cbcDecrypt(cipher, out, in, count, chain);
}
