// Secure wipe, byte-buffer views, rings and byte helpers.
#include <atomic>

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {
// The fill depends on the history of earlier wipes; the counters are shared
// by every thread, so they are atomic (relaxed: only the fill values depend
// on them, never whether a byte is overwritten).
std::atomic<uint8_t> g_cleanseCounter{0};
std::atomic<uint8_t> g_bnCleanseCounter{0};

// Overwrites with a varying pattern, not zeros, so callers must not expect a zeroed buffer
// afterwards.
void cleanseWith(std::atomic<uint8_t> &counter, void *ptr, uint32_t n) {
    if (ptr == nullptr || n == 0) return;
    // volatile keeps the compiler from dropping stores to memory that is not read again.
    volatile uint8_t *p = static_cast<volatile uint8_t *>(ptr);
    uint32_t c = counter.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; i++) {
        p[i] = static_cast<uint8_t>(c);
        // The step is 17 to 32, depending on the low four bits of the next byte's address.
        c += 17 + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p + i + 1) & 15);
    }
    const void *hit = tavu_sftp_memchr(ptr, static_cast<uint8_t>(c), n);
    if (hit != nullptr) c += 63 + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hit));
    counter.store(static_cast<uint8_t>(c), std::memory_order_relaxed);
}
} // namespace

void SEC_cleanse(void *p, uint32_t n) { cleanseWith(g_cleanseCounter, p, n); }

void Tavu_XTAVU_XBN_cleanse(void *p, uint32_t n) { cleanseWith(g_bnCleanseCounter, p, n); }

void TavuByteBuf_make(TavuByteBuf *view, uint8_t *data, uint32_t length) {
    view->data = data;
    view->length = length;
}

void TavuByteBuf_skip(TavuByteBuf *view, uint32_t n) {
    // n must not exceed length, or the unsigned length wraps.
    view->data += n;
    view->length -= n;
}

void TavuRingBuf_init(TavuRingBuf *r, uint8_t *base, uint32_t size, uint32_t readPos, uint32_t used) {
    r->base = base;
    r->size = size;
    r->readPos = readPos;
    r->used = used;
}

TavuByteBuf TavuRingBuf_readSpan(const TavuRingBuf *r) {
    // Only the run up to the end of the storage is returned: size 8, readPos 6 and used 5 give 2
    // bytes, and the other 3 follow once those are consumed.
    uint32_t toEnd = r->size - r->readPos;
    return TavuByteBuf{r->base + r->readPos, r->used < toEnd ? r->used : toEnd};
}

TavuByteBuf TavuRingBuf_writeSpan(const TavuRingBuf *r) {
    uint32_t w = r->readPos + r->used;
    // The free space has wrapped to the front: size 8, readPos 6 and used 5 give w = 11, so 3
    // bytes from offset 3. A full ring gives length 0.
    if (w >= r->size) return TavuByteBuf{r->base + (w - r->size), r->size - r->used};
    return TavuByteBuf{r->base + w, r->size - w};
}

void TavuRingBuf_consume(TavuRingBuf *r, uint32_t n) {
    r->used -= n;
    r->readPos += n;
    // One subtraction is enough because n may not exceed used.
    if (r->readPos >= r->size) r->readPos -= r->size;
}

void TavuRingBuf_produce(TavuRingBuf *r, uint32_t n) { r->used += n; }

void TavuXorBytes(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) out[i] = a[i] ^ b[i];
}

namespace {
void reverseBytes(uint8_t *b, uint32_t n) {
    for (uint32_t i = 0, j = n; i + 1 < j; i++, j--) {
        uint8_t t = b[i];
        b[i] = b[j - 1];
        b[j - 1] = t;
    }
}
} // namespace

void TavuRotateBytes(uint8_t *buf, uint32_t n, uint32_t k) {
    if (k == 0 || k >= n) return;
    // Rotates left by k in place with three reversals: for ABCDE and k = 2, BACDE, then BAEDC,
    // then CDEAB.
    reverseBytes(buf, k);
    reverseBytes(buf + k, n - k);
    reverseBytes(buf, n);
}

void TavuU64ToBytes(uint8_t *out, uint32_t len, uint64_t value) {
    for (uint32_t i = 0; i < len; i++) {
        uint32_t shift = 8 * i;
        // Big-endian, keeping the low len bytes; the test avoids an undefined shift of 64 or more,
        // so len = 10 gives two leading zeros.
        out[len - 1 - i] = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
    }
}
