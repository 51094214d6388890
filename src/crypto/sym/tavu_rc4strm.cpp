// RC4 stream driver.
#include "crypto/sym/tavu_rc4strm.h"

// Pumps bytes between two rings through a stream cipher object, stopping when the input runs dry
// or the output fills. Buffers must be set before processing, and the caller drains the output
// between calls. The state and rings are borrowed, so destruction has nothing to release.
const TavuSymCiph TavuRc4Strm_class = {{&TavuSymCiph_class.base, TavuEmptyMethod}, TavuRc4Strm_setBuffers,
                                       TavuRc4Strm_process, TavuRc4Strm_setFinal};

void TavuRc4Strm_ctor(TavuRc4Strm *s, void *state) {
    s->obj.cls = &TavuRc4Strm_class.base;
    s->state = state;
    s->input = nullptr;
    s->output = nullptr;
    s->final = 0;
}

void TavuRc4Strm_setBuffers(void *self, TavuRingBuf *out, TavuRingBuf *in) {
    TavuRc4Strm *s = static_cast<TavuRc4Strm *>(self);
    s->output = out;
    s->input = in;
}

int TavuRc4Strm_process(void *self) {
    TavuRc4Strm *s = static_cast<TavuRc4Strm *>(self);
    auto crypt = TavuClassOf<TavuStrmCiph>(s->state)->crypt;
    while (!TavuRingBuf_isEmpty(s->input) && !TavuRingBuf_isFull(s->output)) {
        TavuByteBuf from = TavuRingBuf_readSpan(s->input), to = TavuRingBuf_writeSpan(s->output);
        // Spans are contiguous stretches, so a wrapped ring takes several turns. With 10 bytes
        // waiting and room for 4, n is 4 and the call ends with OUTPUT_FULL.
        const uint32_t n = from.length < to.length ? from.length : to.length;
        crypt(s->state, to.data, from.data, n);
        TavuRingBuf_consume(s->input, n);
        TavuRingBuf_produce(s->output, n);
    }
    // Undrained output still gives MORE after setFinal, so the caller must empty the ring and call
    // again.
    if (s->final && TavuRingBuf_isEmpty(s->input) && TavuRingBuf_isEmpty(s->output)) return TAVU_SYM_FINISHED;
    if (TavuRingBuf_isFull(s->output) && !TavuRingBuf_isEmpty(s->input)) return TAVU_SYM_OUTPUT_FULL;
    return TAVU_SYM_MORE;
}

int TavuRc4Strm_setFinal(void *self) {
    static_cast<TavuRc4Strm *>(self)->final = 1;
    return 1;
}
