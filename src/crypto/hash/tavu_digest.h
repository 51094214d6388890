// The digest interface: every hash and every MAC is driven through the same
// slots (update with data, final into a buffer).
//
// Slots: 1 destroy, 2 size, 3 update, 4 copy, 5 final, 6 transformBlock,
// 7 getState, 8 reset, 9 reserved. TavuDigestBase carries slots 1-8 and
// TavuDigest adds slot 9; every concrete digest and MAC class uses the
// TavuDigestClass layout with TavuDigest_class as its parent.
#ifndef TAVU_CRYPTO_HASH_DIGEST_H
#define TAVU_CRYPTO_HASH_DIGEST_H

#include <cstdint>

#include "crypto/common/tavu_object.h"

struct TavuDigestBaseClass {
    TavuClass hdr;                                           // parent, slot 1 destroy
    uint32_t (*size)(const void *self);                      // 2: output length in bytes
    int (*update)(void *self, const uint8_t *data, uint32_t len); // 3
    int (*copy)(void *self, const void *other);              // 4: state of another object of the class
    int (*final)(void *self, uint8_t *out);                  // 5
    int (*transformBlock)(void *self, const uint8_t *block); // 6
    int (*getState)(void *self, uint8_t *out);               // 7
    int (*reset)(void *self);                                // 8
};

struct TavuDigestClass {
    TavuDigestBaseClass base;
    void (*reserved)(void *self); // 9
};

extern const TavuDigestBaseClass TavuDigestBase_class;
extern const TavuDigestClass TavuDigest_class;

// Bodies of the slots an interface or class leaves empty. They do nothing;
// the ones with a result return 0 (nothing done).
uint32_t TavuDigest_emptySize(const void *self);
int TavuDigest_emptyUpdate(void *self, const uint8_t *data, uint32_t len);
int TavuDigest_emptyCopy(void *self, const void *other);
int TavuDigest_emptyFinal(void *self, uint8_t *out);
int TavuDigest_emptyBlock(void *self, const uint8_t *block);
int TavuDigest_emptyState(void *self, uint8_t *out);
int TavuDigest_emptyReset(void *self);

// A concrete class's descriptor: parent TavuDigest, slot 9 empty.
constexpr TavuDigestClass TavuDigest_makeClass(void (*destroy)(void *), uint32_t (*size)(const void *),
                                               int (*update)(void *, const uint8_t *, uint32_t),
                                               int (*copy)(void *, const void *), int (*final)(void *, uint8_t *),
                                               int (*reset)(void *),
                                               int (*transformBlock)(void *, const uint8_t *) = TavuDigest_emptyBlock,
                                               int (*getState)(void *, uint8_t *) = TavuDigest_emptyState) {
    return TavuDigestClass{
        {{&TavuDigest_class.base.hdr, destroy}, size, update, copy, final, transformBlock, getState, reset},
        TavuEmptyMethod,
    };
}

// Calls through the object's descriptor.
inline const TavuDigestClass *TavuDigest_cls(const void *obj) { return TavuClassOf<TavuDigestClass>(obj); }
inline uint32_t TavuDigest_size(const void *obj) { return TavuDigest_cls(obj)->base.size(obj); }
inline int TavuDigest_update(void *obj, const uint8_t *data, uint32_t len) {
    return TavuDigest_cls(obj)->base.update(obj, data, len);
}
inline int TavuDigest_copy(void *obj, const void *other) { return TavuDigest_cls(obj)->base.copy(obj, other); }
inline int TavuDigest_final(void *obj, uint8_t *out) { return TavuDigest_cls(obj)->base.final(obj, out); }
inline int TavuDigest_reset(void *obj) { return TavuDigest_cls(obj)->base.reset(obj); }

#endif
