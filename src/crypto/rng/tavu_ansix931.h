// ANSI X9.31 (appendix A.2.4) generator over a block-cipher encryptor, and
// the date/time source that feeds its DT vector.
#ifndef TAVU_CRYPTO_ANSIX931_H
#define TAVU_CRYPTO_ANSIX931_H

#include <cstdint>

#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

enum : uint32_t { TAVU_X931_MAX_BLOCK = 32 };

struct TavuAnsiX931 {
    TavuObject obj;
    void *dtSource;     // TavuRng filling DT, not owned
    void *cipher;       // TavuBlkCiphEnc encryptor, keyed by the owner, not owned
    uint32_t blockSize; // from the cipher's slot 2; 0 until a cipher is set
    uint8_t V[TAVU_X931_MAX_BLOCK];  // seed vector (first blockSize bytes used)
    uint8_t DT[TAVU_X931_MAX_BLOCK]; // date/time vector (same rule)
    // Taken for writing around each draw, so concurrent callers never share
    // a block; null when the owner serialises the calls itself.
    TAVU_RWLOCK *lock;
    // 0 until V has been seeded: an unseeded generator produces nothing, so
    // predictable output (zero V) can never leave it.
    uint32_t seeded;
};

extern const TavuRngClass TavuAnsiX931_class;

// Stores the descriptor, the cipher and the DT source, clears V and DT, takes
// the block size from the cipher and fills DT from the source. Returns the
// source's result, or 0 when the cipher or the source is missing (logged).
int TavuAnsiX931_init(TavuAnsiX931 *gen, void *cipher, void *dtSource);
// Installs the lock taken around each draw (null: none).
void TavuAnsiX931_setLock(TavuAnsiX931 *gen, TAVU_RWLOCK *lock);
// Sets V from len >= block-size bytes and marks the generator seeded: 1, or 0
// when the length or the block size does not fit. A null seed marks the
// generator unseeded again (V is wiped).
int TavuAnsiX931_seed(TavuAnsiX931 *gen, const uint8_t *seed, uint32_t len);
// Slot 2: 1, or 0 (null output, no block size, not seeded).
int TavuAnsiX931_generate(void *gen, uint8_t *out, uint32_t len);

// The DT source: SHA-1 of the UTC time and the calling thread's id.
struct TavuDtSource {
    TavuObject obj;
};

extern const TavuRngClass TavuDtSource_class;

void TavuDtSource_ctor(TavuDtSource *src);
// Slot 2: 1, or 0 when the clock cannot be read (the output is untouched).
int TavuDtSource_generate(void *src, uint8_t *out, uint32_t len);

#endif
