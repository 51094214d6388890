// Object model of the cryptographic library.
//
// A class descriptor is a static, constant struct of function pointers. Its
// first member is the descriptor struct of its parent interface (TavuClass for
// the direct children of TavuObject), so every descriptor begins with a
// TavuClass header {parent, destroy}: slot 1 is always destroy, and the later
// slots follow in the order the interface numbers them. The header's parent
// points to the parent class's descriptor instance.
//
// An object is a block whose first field is a pointer to its descriptor
// (declare it as `TavuObject obj;` first). The owner allocates the block,
// runs the class's constructor, calls through the slots, runs slot 1
// (destroy: releases and wipes what the object owns, never the block) and
// frees the block.
#ifndef TAVU_CRYPTO_OBJECT_H
#define TAVU_CRYPTO_OBJECT_H

#include <cstdint>

struct TavuClass {
    const TavuClass *parent; // null only for the root TavuObject
    void (*destroy)(void *self);
};

struct TavuObject {
    const TavuClass *cls;
};

// The root class: parent null, destroy = TavuEmptyMethod.
extern const TavuClass TavuObject_class;

// Does nothing: fills abstract and unused slots.
void TavuEmptyMethod(void *self);
// Returns 0.
int TavuZeroMethod(void);

// 1 when cls is the object's own class or one of its ancestors, else 0 (also
// for a null object or descriptor pointer).
int TavuObject_isA(const void *obj, const TavuClass *cls);

// The TavuClass header of any descriptor struct (its first member, nested).
template <class D> inline const TavuClass *TavuClassHdr(const D &desc) {
    return reinterpret_cast<const TavuClass *>(&desc);
}

// The object's descriptor, seen as the interface struct D.
template <class D> inline const D *TavuClassOf(const void *obj) {
    return reinterpret_cast<const D *>(static_cast<const TavuObject *>(obj)->cls);
}

// Slot 1 of any object; a null object is ignored.
inline void TavuObject_destroy(void *obj) {
    if (obj != nullptr && static_cast<TavuObject *>(obj)->cls != nullptr)
        static_cast<TavuObject *>(obj)->cls->destroy(obj);
}

#endif
