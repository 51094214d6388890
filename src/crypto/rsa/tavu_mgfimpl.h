// MGF1 mask generation over any digest object: the mask is the digest of
// seed || counter for counter = 0, 1, ... (4 bytes, big-endian), cut to the
// target's length and xored into it.
#ifndef TAVU_CRYPTO_TAVU_MGFIMPL_H
#define TAVU_CRYPTO_TAVU_MGFIMPL_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/tavu_object.h"

// Mask generator interface: slot 1 destroy, slot 2 mask(target, seed) xors
// the mask of the seed into the whole target: 0 or a code.
struct TavuMgfClass {
    TavuClass hdr;
    uint32_t (*mask)(void *self, TavuByteBuf target, TavuByteBuf seed);
};
extern const TavuMgfClass TavuMgf_class;

inline uint32_t TavuMgf_mask(void *mgf, TavuByteBuf target, TavuByteBuf seed) {
    return TavuClassOf<TavuMgfClass>(mgf)->mask(mgf, target, seed);
}

struct TavuMgfImpl {
    TavuObject obj;
    void *digest; // TavuDigest, not owned
};
extern const TavuMgfClass TavuMgfImpl_class;

void TavuMgfImpl_ctor(TavuMgfImpl *mgf, void *digest);
void TavuMgfImpl_setHash(TavuMgfImpl *mgf, void *digest);
// Target and seed must not overlap. 0; 1 for a null object or without a
// digest; 0x73010048 when memory runs out.
uint32_t TavuMgfImpl_mask(void *self, TavuByteBuf target, TavuByteBuf seed);

#endif
