// Random numbers: forced bits, balanced free bits, and a failing generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "tavu_bn_test_util.h"
#include "tavu_sftposal.h"

namespace {

using namespace bntest;

TEST(TavuBnRand, BitLengthAndForcedBits) {
    Num r = newNum();
    for (int bits : {1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 65, 255, 256, 1000}) {
        for (int round = 0; round < 20; round++) {
            ASSERT_EQ(1, Tavu_XTAVU_XBN_rand(r.get(), bits, 0, 0)) << bits;
            EXPECT_EQ(bits, Tavu_XTAVU_XBN_num_bits(r.get())) << bits;
            EXPECT_TRUE(wellFormed(r.get()));
            if (bits >= 2) {
                ASSERT_EQ(1, Tavu_XTAVU_XBN_rand(r.get(), bits, 1, 1)) << bits;
                EXPECT_EQ(bits, Tavu_XTAVU_XBN_num_bits(r.get())) << bits;
                EXPECT_EQ(1, Tavu_XTAVU_XBN_is_bit_set(r.get(), bits - 2)) << bits;
                EXPECT_TRUE(Tavu_XTAVU_XBN_is_odd(r.get())) << bits;
            }
            ASSERT_EQ(1, Tavu_XTAVU_XBN_rand(r.get(), bits, -1, 0)) << bits;
            EXPECT_LE(Tavu_XTAVU_XBN_num_bits(r.get()), bits) << bits;
        }
    }
    ASSERT_EQ(1, Tavu_XTAVU_XBN_rand(r.get(), 0, 0, 0));
    EXPECT_EQ(0, r->top);
    // Two forced top bits do not fit in one bit.
    EXPECT_EQ(0, Tavu_XTAVU_XBN_rand(r.get(), 1, 1, 0));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_rand(r.get(), -1, 0, 0));
}

// Every free bit is set about half the time.
TEST(TavuBnRand, FreeBitsAreBalanced) {
    const int bits = 96, draws = 2000;
    std::vector<int> ones(bits, 0);
    Num r = newNum();
    for (int i = 0; i < draws; i++) {
        ASSERT_EQ(1, Tavu_XTAVU_XBN_rand(r.get(), bits, -1, 0));
        for (int b = 0; b < bits; b++) ones[static_cast<size_t>(b)] += Tavu_XTAVU_XBN_is_bit_set(r.get(), b);
    }
    // Mean 1000, deviation about 22: 6 deviations either way.
    for (int b = 0; b < bits; b++) {
        EXPECT_GT(ones[static_cast<size_t>(b)], 866) << "bit " << b;
        EXPECT_LT(ones[static_cast<size_t>(b)], 1134) << "bit " << b;
    }
}

int failingEntropy(void *, size_t) { return -1; }

// A generator that cannot produce fails the draw, and nothing leaks.
TEST(TavuBnRand, FailingGeneratorFailsTheDraw) {
    RNG_setEntropySourceForTest(failingEntropy);
    RNG_resetForTest();
    Num r = newNum(), bound = num(1000);
    EXPECT_EQ(0, Tavu_XTAVU_XBN_rand(r.get(), 64, 0, 0));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_rand_range(r.get(), bound.get()));
    RNG_setEntropySourceForTest(nullptr);
    RNG_resetForTest();
    EXPECT_EQ(1, Tavu_XTAVU_XBN_rand(r.get(), 64, 0, 0));
}

} // namespace
