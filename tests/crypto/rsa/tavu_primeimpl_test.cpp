// Prime generation in small ranges: a search that runs past its bound or a
// failed draw gives no prime.
#include <gtest/gtest.h>

#include <string>

#include "crypto/iface/pk_test_keys_own.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_primeimpl.h"
#include "prime_test_util.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;

namespace {

using primetest::Range;

class PrimeGenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(PrimeGenTest, StartAndBoundInSmallRanges) {
    struct Case {
        uint32_t low, high, draw;
        int found;
        uint32_t prime;
    };
    // [24, 31] holds 29 and 31; [24, 28] holds no prime.
    const Case cases[] = {{24, 31, 0, 1, 29}, {24, 31, 5, 1, 29}, {24, 31, 6, 1, 31},
                          {24, 31, 7, 1, 31}, {24, 28, 0, 0, 0},  {2, 9, 0, 1, 3}};
    // The start is low + draw, made odd, and then moves in steps of 2. In [24, 31], draw 0 goes
    // 25, 27, 29 and finds 29; draw 6 gives 30, made 31, which is prime. In [24, 28], 25 and 27
    // fail and the next step would pass the bound, so nothing is found.
    for (const Case &c : cases) {
        Range r(c.low, c.high);
        pk_test::ReplayRng rng;
        pk_test::initReplay(&rng, Bytes{static_cast<uint8_t>(c.draw)});
        TavuPrimeImpl pg;
        TavuPrimeImpl_ctor(&pg);
        pg.rng = &rng;
        TavuNum p;
        TavuNumAssignZero(p, TAVU_NUM_WORDS);
        ASSERT_EQ(TavuGeneratePrime(&pg, p, r.low, r.high, r.step, 1), c.found) << c.low << ".." << c.high;
        if (c.found) {
            EXPECT_EQ(p[0], c.prime) << c.draw;
        }
        TavuNum cand, bound, scratch;
        // Asks for a candidate alone; the checks below hold for any draw, since they look only at
        // the bound, the parity and the range.
        ASSERT_EQ(TavuNumForPrimeCheck(&rng, cand, r.low, r.high, r.step, bound, scratch, 1), 1);
        // The bound is high - step, the last value from which one more step stays in range: for
        // high = 31 it is 29, and 29 + 2 = 31 is still allowed.
        EXPECT_EQ(bound[0], c.high - 2);
        EXPECT_EQ(cand[0] % 2, 1u);
        EXPECT_GE(cand[0], c.low);
        EXPECT_LE(cand[0], c.high);
    }
}

TEST_F(PrimeGenTest, FailedOrMissingGeneratorGivesNoPrime) {
    Range r(256);
    pk_test::ReplayRng rng;
    // The last argument makes every draw of this generator fail.
    pk_test::initReplay(&rng, Bytes(), true);
    TavuPrimeImpl pg;
    TavuPrimeImpl_ctor(&pg);
    pg.rng = &rng;
    TavuNum p, bound, scratch;
    TavuNumAssignZero(p, TAVU_NUM_WORDS);
    // 256 bits fill 8 words of 32 bits.
    EXPECT_EQ(TavuGeneratePrime(&pg, p, r.low, r.high, r.step, 8), 0);
    // A failed draw ends the search at once, with no second try, and p keeps the zero it was
    // given.
    EXPECT_EQ(rng.draws, 1);
    EXPECT_TRUE(TavuNumIsZero(p, TAVU_NUM_WORDS));
    EXPECT_EQ(TavuNumForPrimeCheck(nullptr, p, r.low, r.high, r.step, bound, scratch, 8), 0);
    // A null generator must give the same result as a failing one, both here and in the direct
    // call above.
    pg.rng = nullptr;
    EXPECT_EQ(TavuGeneratePrime(&pg, p, r.low, r.high, r.step, 8), 0);
}

} // namespace
