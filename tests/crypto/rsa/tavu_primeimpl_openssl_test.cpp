// Prime generation against OpenSSL: the primes pass its BN_check_prime and
// lie in their range; from a given start the search finds the prime its test
// finds first.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>

#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_primeimpl.h"
#include "prime_test_util.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using tavu_test::Bytes;
using tavu_test::hex;

namespace {

Bytes numBytes(const uint32_t *num, uint32_t n) {
    Bytes b(4 * n);
    TavuNumToOcts(b.data(), 4 * n, num, TAVU_NUM_WORDS);
    return b;
}

int openSslPrime(const BIGNUM *b) {
    BN_CTX *ctx = BN_CTX_new();
    const int r = BN_check_prime(b, ctx, nullptr);
    BN_CTX_free(ctx);
    return r;
}

using primetest::Range;

class PrimeGenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(PrimeGenTest, RandomPrimesPassOpenSslsTest) {
    for (uint32_t bits : {128u, 512u, 512u, 1024u}) {
        const uint32_t n = (bits + 31) / 32;
        Range r(bits);
        TavuPrimeImpl pg;
        TavuPrimeImpl_ctor(&pg);
        ASSERT_NE(pg.rng, nullptr);
        TavuNum p;
        ASSERT_EQ(TavuPrime_generate(&pg, p, r.low, r.high, r.step, n), 1) << bits;
        EXPECT_EQ(TavuNumBits(p, TAVU_NUM_WORDS), bits);
        EXPECT_GE(TavuNumCmp(p, r.low, TAVU_NUM_WORDS), 0);
        BnPtr bp = pk_test::bnOf(numBytes(p, n));
        EXPECT_EQ(openSslPrime(bp.get()), 1) << bits;
        TavuObject_destroy(&pg);
    }
}

TEST_F(PrimeGenTest, SearchFromAGivenStartFindsTheNextPrime) {
    // The replayed draw r gives the start low + r (made odd); the prime is the
    // first odd number from there that OpenSSL's test accepts.
    const uint32_t bits = 160, n = 5;
    Range r(bits);
    const Bytes lowBytes = numBytes(r.low, n);
    for (const char *draw : {"00", "0123456789abcdef0123456789abcdef0123", "3fffffffffffffffffffffffffffffffffffff00",
                             "2000000000000000000000000000000000000001"}) {
        pk_test::ReplayRng rng;
        pk_test::initReplay(&rng, hex(draw));
        TavuPrimeImpl pg;
        TavuPrimeImpl_ctor(&pg);
        pg.rng = &rng;
        TavuNum p;
        ASSERT_EQ(TavuGeneratePrime(&pg, p, r.low, r.high, r.step, n), 1) << draw;
        EXPECT_EQ(rng.draws, 1);
        BnPtr c = pk_test::bnOf(lowBytes), add = pk_test::bnOf(hex(draw));
        BN_add(c.get(), c.get(), add.get());
        if (!BN_is_odd(c.get())) BN_add_word(c.get(), 1);
        while (openSslPrime(c.get()) != 1) BN_add_word(c.get(), 2);
        EXPECT_EQ(tavu_test::toHex(numBytes(p, n)), tavu_test::toHex(pk_test::bnBytes(c.get()))) << draw;
    }
}

} // namespace
