// The primality test against OpenSSL's BN_check_prime, on known primes,
// strong pseudoprimes, Carmichael numbers and products of large primes.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_primecommon.h"
#include "prime_test_util.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using tavu_test::Bytes;

namespace {

using primetest::OurBn;

int isPrime(const Bytes &b, uint32_t trial) {
    OurBn n(b);
    return Tavu_XTAVU_XBN_is_prime(n.bn, 0, nullptr, trial);
}

// BN_check_prime returns -1 on an error, so callers compare with 1 or with the exact value rather
// than test for non-zero.
int openSslPrime(const BIGNUM *b) {
    BN_CTX *ctx = BN_CTX_new();
    const int r = BN_check_prime(b, ctx, nullptr);
    BN_CTX_free(ctx);
    return r;
}

BnPtr openSslRandomPrime(int bits) {
    BnPtr p(BN_new());
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(BN_generate_prime_ex(p.get(), bits, 0, nullptr, nullptr, nullptr), 1);
    return p;
}

class PrimeTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, not before each test.
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(PrimeTest, SmallNumbersAndTheTable) {
    struct Case {
        uint64_t n;
        int prime;
    };
    // 2047 = 23 x 89 and 3215031751 = 151 x 751 x 28351 are strong
    // pseudoprimes to the first bases; 561, 41041 and 825265 are Carmichael
    // numbers; 17863 x 17851 has no factor below the table's last prime but
    // one.
    const Case cases[] = {{0, 0},           {1, 0},        {2, 1},      {3, 1},       {4, 0},
                          {5, 1},           {9, 0},        {17863, 1},  {17861, 0},   {17881, 1},
                          {318878, 0},      {2047, 0},     {561, 0},    {41041, 0},   {825265, 0},
                          {3215031751, 0},  {17863ull * 17851, 0},      {17881ull * 17891, 0},
                          {4294967291, 1},  {18446744073709551557ull, 1}, {17881ull * 17881, 0}};
    // 17881 x 17891 and 17881 squared have no factor up to 17863, the table's last entry, so
    // dividing by the table cannot expose them. 4294967291 = 2^32 - 5 and 18446744073709551557 =
    // 2^64 - 59 are the largest primes below those powers. Both values of trial must give the same
    // answer.
    for (const Case &c : cases) {
        for (uint32_t trial : {1u, 0u}) {
            OurBn n(c.n);
            EXPECT_EQ(Tavu_XTAVU_XBN_is_prime(n.bn, 0, nullptr, trial), c.prime) << c.n << " trial " << trial;
        }
    }
    EXPECT_EQ(TavuSmallPrimes[0], 2);
    EXPECT_EQ(TavuSmallPrimes[1], 3);
    EXPECT_EQ(TavuSmallPrimes[TAVU_SMALL_PRIME_COUNT - 1], 17863);
    // Each entry must be prime and larger than the one before, which also rules out duplicates.
    for (uint32_t i = 0; i < TAVU_SMALL_PRIME_COUNT; i++) {
        BnPtr p(BN_new());
        BN_set_word(p.get(), TavuSmallPrimes[i]);
        ASSERT_EQ(openSslPrime(p.get()), 1) << i;
        // Entry 0 has no predecessor, and i - 1 would wrap around as i is unsigned.
        if (i > 0) {
            ASSERT_LT(TavuSmallPrimes[i - 1], TavuSmallPrimes[i]);
        }
    }
}

TEST_F(PrimeTest, AgreesWithOpenSsl) {
    // Random odd numbers (mostly composite, some with no small factor) and
    // OpenSSL's primes, their products and squares.
    tavu_test::TestRng rnd(77);
    // Counts the primes met, so that the test cannot pass on composites alone. About one odd
    // 192-bit number in 66 is prime, which makes about three among the 200 drawn at that size.
    int primes = 0;
    for (int i = 0; i < 300; i++) {
        Bytes b = rnd.bytes(i % 3 == 0 ? 64 : 24);
        // The top bit fixes the size at exactly 512 or 192 bits, and the low bit makes the number
        // odd.
        b[0] |= 0x80;
        b.back() |= 1;
        BnPtr ob = pk_test::bnOf(b);
        const int expect = openSslPrime(ob.get());
        primes += expect;
        ASSERT_EQ(isPrime(b, 1), expect) << tavu_test::toHex(b);
    }
    EXPECT_GT(primes, 0);
    for (int bits : {128, 256, 512}) {
        // The product and the square of such primes have no small factor, so they test the part of
        // the check that goes beyond division by small primes.
        BnPtr p = openSslRandomPrime(bits), q = openSslRandomPrime(bits);
        EXPECT_EQ(isPrime(pk_test::bnBytes(p.get()), 1), 1) << bits;
        EXPECT_EQ(isPrime(pk_test::bnBytes(p.get()), 0), 1) << bits;
        BnPtr pq(BN_new()), pp(BN_new());
        BN_CTX *ctx = BN_CTX_new();
        BN_mul(pq.get(), p.get(), q.get(), ctx);
        BN_sqr(pp.get(), p.get(), ctx);
        BN_CTX_free(ctx);
        EXPECT_EQ(isPrime(pk_test::bnBytes(pq.get()), 1), 0) << bits;
        // The square runs with trial 0 and the product with trial 1, so each setting has to refuse
        // a composite of large factors.
        EXPECT_EQ(isPrime(pk_test::bnBytes(pp.get()), 0), 0) << bits;
    }
}

} // namespace
