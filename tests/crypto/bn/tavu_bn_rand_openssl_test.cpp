// Random numbers below a bound: bounds and rough uniformity, over operands
// made through OpenSSL.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cmath>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "tavu_bn_oracle.h"
#include "tavu_sftposal.h"

namespace {

using namespace bntest;

TEST(TavuBnRand, RangeBoundsAndUniformity) {
    Num r = newNum();
    Num one = num(1), zero = num(0), neg = num(-5);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_rand_range(r.get(), one.get()));
    EXPECT_EQ(0, value(r.get()));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_rand_range(r.get(), zero.get()));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_rand_range(r.get(), neg.get()));
    // Ranges of the form 100... take the longer draw; the others the plain one.
    for (long long range : {2LL, 3LL, 4LL, 5LL, 7LL, 8LL, 9LL, 12LL, 17LL, 100LL}) {
        Num bound = num(range);
        std::vector<int> seen(static_cast<size_t>(range), 0);
        const int draws = 300 * static_cast<int>(range);
        for (int i = 0; i < draws; i++) {
            ASSERT_EQ(1, Tavu_XTAVU_XBN_rand_range(r.get(), bound.get())) << range;
            long long v = value(r.get());
            ASSERT_GE(v, 0);
            ASSERT_LT(v, range);
            seen[static_cast<size_t>(v)]++;
        }
        // Chi-square against uniform; the 0.9999 quantile for up to 99
        // degrees of freedom stays below 3 * dof + 30.
        double chi = 0;
        for (int c : seen) chi += (c - 300.0) * (c - 300.0) / 300.0;
        EXPECT_LT(chi, 3.0 * static_cast<double>(range - 1) + 30.0) << range;
    }
    // Large ranges, including powers of two and all-ones values.
    Operands ops(0x4A4E);
    for (int i = 0; i < 200; i++) {
        ONum orange = ops.any(40, false);
        if (i % 4 == 0) {
            BN_zero(orange.get());
            BN_set_bit(orange.get(), static_cast<int>(ops.rng().below(1200)) + 2);
        }
        Num bound = fromOssl(orange.get());
        ASSERT_EQ(1, Tavu_XTAVU_XBN_rand_range(r.get(), bound.get()));
        EXPECT_LT(Tavu_XTAVU_XBN_cmp(r.get(), bound.get()), 0);
        EXPECT_TRUE(wellFormed(r.get()));
    }
}

} // namespace
