// The random-number interface: every generator of the library is a TavuRng.
#ifndef TAVU_CRYPTO_RNG_H
#define TAVU_CRYPTO_RNG_H

#include <cstdint>

#include "crypto/common/tavu_object.h"

// Descriptor of the TavuRng interface: slot 1 destroy, slot 2 generate.
struct TavuRngClass {
    TavuClass base;
    // Fills len bytes at out; greater than 0 on success, 0 on failure.
    int (*generate)(void *self, uint8_t *out, uint32_t len);
};

// The abstract interface (parent TavuObject, both slots empty).
extern const TavuRngClass TavuRng_class;

// Slot 2 of any generator; 0 for a null generator.
inline int TavuRng_generate(void *rng, uint8_t *out, uint32_t len) {
    if (rng == nullptr || static_cast<TavuObject *>(rng)->cls == nullptr) return 0;
    return TavuClassOf<TavuRngClass>(rng)->generate(rng, out, len);
}

#endif
