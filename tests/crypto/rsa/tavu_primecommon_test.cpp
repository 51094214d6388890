// The primality test on a strong pseudoprime and its rounds for each size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/iface/pk_test_keys_own.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_primecommon.h"
#include "prime_test_util.h"
#include "support/test_support.h"

using tavu_test::Bytes;

namespace {

using primetest::OurBn;

class PrimeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(PrimeTest, WitnessOfAStrongPseudoprime) {
    // 2047 - 1 = 1023 x 2: base 2 gives 2^1023 = 1 (mod 2047), base 3 does
    // not reach 1 or -1.
    OurBn a(2047), a1(2046), m(1023), w2(2), w3(3);
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    Tavu_XTAVU_XBN_MONT_CTX *mont = Tavu_XTAVU_XBN_MONT_CTX_new();
    ASSERT_EQ(Tavu_XTAVU_XBN_MONT_CTX_set(mont, a.bn, ctx), 1);
    EXPECT_EQ(Tavu_XTAVU_XBN_witness(w2.bn, a.bn, a1.bn, m.bn, 1, ctx, mont), 0);
    EXPECT_EQ(Tavu_XTAVU_XBN_witness(w3.bn, a.bn, a1.bn, m.bn, 1, ctx, mont), 1);
    Tavu_XTAVU_XBN_MONT_CTX_free(mont);
    Tavu_XTAVU_XBN_CTX_free(ctx);
}

TEST_F(PrimeTest, RoundsForTheSize) {
    struct Case {
        uint32_t bits, rounds;
    };
    // Small sizes keep the classic counts; RSA prime sizes get at least the
    // FIPS 186-4 counts.
    const Case cases[] = {{64, 27},  {150, 18}, {200, 15}, {256, 12}, {300, 9},  {384, 8},
                          {400, 7},  {512, 7},  {544, 7},  {1024, 5}, {1300, 5}, {1536, 4},
                          {2048, 4}, {4096, 4}};
    for (const Case &c : cases) EXPECT_EQ(TavuPrimeRounds(c.bits), c.rounds) << c.bits;
}

} // namespace
