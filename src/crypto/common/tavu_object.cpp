/*
 * Supplies the root class descriptor, filler functions for slots, and an ancestry test that climbs
 * parent pointers until null.
 */
#include "crypto/common/tavu_object.h"

const TavuClass TavuObject_class = {nullptr, TavuEmptyMethod};

void TavuEmptyMethod(void *) {}

int TavuZeroMethod(void) { return 0; }

int TavuObject_isA(const void *obj, const TavuClass *cls) {
    if (obj == nullptr || cls == nullptr) return 0;
    for (const TavuClass *c = static_cast<const TavuObject *>(obj)->cls; c != nullptr; c = c->parent)
        if (c == cls) return 1;
    return 0;
}
