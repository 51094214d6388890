#include <gtest/gtest.h>

#include "crypto/common/tavu_object.h"

namespace {

struct Counter {
    TavuObject obj;
    int destroyed;
};

void counterDestroy(void *self) { static_cast<Counter *>(self)->destroyed++; }

const TavuClass kMiddle = {&TavuObject_class, TavuEmptyMethod};
const TavuClass kLeaf = {&kMiddle, counterDestroy};
const TavuClass kUnrelated = {&TavuObject_class, TavuEmptyMethod};

TEST(TavuObject, IsAWalksTheParentChain) {
    Counter c{{&kLeaf}, 0};
    EXPECT_EQ(1, TavuObject_isA(&c, &kLeaf));
    EXPECT_EQ(1, TavuObject_isA(&c, &kMiddle));
    EXPECT_EQ(1, TavuObject_isA(&c, &TavuObject_class));
    EXPECT_EQ(0, TavuObject_isA(&c, &kUnrelated));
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

} // namespace
