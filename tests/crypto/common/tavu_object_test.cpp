/*
 * Checks a small class system in which an object begins with a pointer to its class descriptor,
 * and a descriptor begins with a pointer to its parent and a destroy method. The type test follows
 * the parent pointers upward, while calls go through the slots of the object's own descriptor.
 * Wider descriptors put further slots behind the inherited ones, so one object can be used through
 * its own interface or its parent's.
 */
#include <gtest/gtest.h>

#include "crypto/common/tavu_object.h"

namespace {

struct Counter {
    TavuObject obj;
    int destroyed;
};

// Counts instead of releasing, so the object can live on the stack and be read after the call.
void counterDestroy(void *self) { static_cast<Counter *>(self)->destroyed++; }

const TavuClass kMiddle = {&TavuObject_class, TavuEmptyMethod};
const TavuClass kLeaf = {&kMiddle, counterDestroy};
// Has the same contents as kMiddle but another address, so the type test must compare descriptors
// by address to tell them apart.
const TavuClass kUnrelated = {&TavuObject_class, TavuEmptyMethod};

TEST(TavuObject, IsAWalksTheParentChain) {
    Counter c{{&kLeaf}, 0};
    EXPECT_EQ(1, TavuObject_isA(&c, &kLeaf));
    EXPECT_EQ(1, TavuObject_isA(&c, &kMiddle));
    EXPECT_EQ(1, TavuObject_isA(&c, &TavuObject_class));
    EXPECT_EQ(0, TavuObject_isA(&c, &kUnrelated));
    // An object without a class and a null object both count as no instance, even of the root
    // class.
    Counter none{{nullptr}, 0};
    EXPECT_EQ(0, TavuObject_isA(&none, &TavuObject_class));
    EXPECT_EQ(0, TavuObject_isA(nullptr, &TavuObject_class));
}

TEST(TavuObject, DestroyGoesThroughSlotOne) {
    Counter c{{&kLeaf}, 0};
    TavuObject_destroy(&c);
    EXPECT_EQ(1, c.destroyed);
    EXPECT_EQ(0, TavuZeroMethod());
}

// Typed descriptors: each interface struct begins with its parent's, so a
// class adds slots after the inherited ones.
struct ShapeClass {
    TavuClass hdr; // slot 1 destroy
    uint32_t (*area)(const void *self); // slot 2
};
struct RectClass {
    ShapeClass shape;
    uint32_t (*width)(const void *self); // slot 3
};
struct Rect {
    TavuObject obj;
    uint32_t w, h;
};
uint32_t rectArea(const void *self) { return static_cast<const Rect *>(self)->w * static_cast<const Rect *>(self)->h; }
uint32_t rectWidth(const void *self) { return static_cast<const Rect *>(self)->w; }
// Has no area method, so it serves only as a link in the parent chain.
const ShapeClass kShape = {{&TavuObject_class, TavuEmptyMethod}, nullptr};
// The braces follow the nesting: parent and destroy innermost, then area, then width.
const RectClass kRect = {{{TavuClassHdr(kShape), TavuEmptyMethod}, rectArea}, rectWidth};

TEST(TavuObject, TypedDescriptorsChainAndDispatch) {
    Rect r{{TavuClassHdr(kRect)}, 3, 4};
    // Reading the descriptor as a ShapeClass works because RectClass begins with one; slot 2 then
    // leads to rectArea, 3 * 4 = 12.
    EXPECT_EQ(12u, TavuClassOf<ShapeClass>(&r)->area(&r));
    EXPECT_EQ(3u, TavuClassOf<RectClass>(&r)->width(&r));
    EXPECT_EQ(1, TavuObject_isA(&r, TavuClassHdr(kRect)));
    EXPECT_EQ(1, TavuObject_isA(&r, TavuClassHdr(kShape)));
    EXPECT_EQ(1, TavuObject_isA(&r, &TavuObject_class));
    EXPECT_EQ(0, TavuObject_isA(&r, &kMiddle));
    Counter c{{&kLeaf}, 0};
    EXPECT_EQ(0, TavuObject_isA(&c, TavuClassHdr(kShape)));
}

} // namespace
