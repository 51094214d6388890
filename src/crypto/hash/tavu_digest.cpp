/*
 * Supplies the two abstract descriptors of the digest hierarchy together with the do-nothing
 * bodies that fill their slots. A concrete class can put the same bodies in slots it does not
 * support, and a call to one with a result then returns 0.
 */
#include "crypto/hash/tavu_digest.h"

uint32_t TavuDigest_emptySize(const void *) { return 0; }
int TavuDigest_emptyUpdate(void *, const uint8_t *, uint32_t) { return 0; }
int TavuDigest_emptyCopy(void *, const void *) { return 0; }
int TavuDigest_emptyFinal(void *, uint8_t *) { return 0; }
int TavuDigest_emptyBlock(void *, const uint8_t *) { return 0; }
int TavuDigest_emptyState(void *, uint8_t *) { return 0; }
int TavuDigest_emptyReset(void *) { return 0; }

namespace {
// Slots 1-8 of an abstract digest interface: all empty.
constexpr TavuDigestBaseClass emptySlots(const TavuClass *parent) {
    return TavuDigestBaseClass{{parent, TavuEmptyMethod}, TavuDigest_emptySize,  TavuDigest_emptyUpdate,
                               TavuDigest_emptyCopy,      TavuDigest_emptyFinal, TavuDigest_emptyBlock,
                               TavuDigest_emptyState,     TavuDigest_emptyReset};
}
} // namespace

const TavuDigestBaseClass TavuDigestBase_class = emptySlots(&TavuObject_class);

// Parent links run from here through TavuDigestBase_class to TavuObject_class.
const TavuDigestClass TavuDigest_class = {emptySlots(&TavuDigestBase_class.hdr), TavuEmptyMethod};
