// Prime generation: the primes pass OpenSSL's BN_check_prime and lie in
// their range; from a given start the search finds the prime OpenSSL's
// test finds first; a search that runs past its bound or a failed draw
// gives no prime.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>

#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_primeimpl.h"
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

// The range of an RSA prime of `bits` bits: [2^(bits-1) + 2^(bits-2), 2^bits - 1].
struct Range {
    TavuNum low, high, step;
    explicit Range(uint32_t bits) {
        TavuNum t;
        TavuNumAssign2Exp(low, bits - 1, TAVU_NUM_WORDS);
        TavuNumAssign2Exp(t, bits - 2, TAVU_NUM_WORDS);
        TavuNumAdd(low, low, t, TAVU_NUM_WORDS);
        TavuNumAssign2Exp(high, bits, TAVU_NUM_WORDS);
        TavuNumAssignZero(t, TAVU_NUM_WORDS);
        t[0] = 1;
        TavuNumSub(high, high, t, TAVU_NUM_WORDS);
        TavuNumAssignZero(step, TAVU_NUM_WORDS);
        step[0] = 2;
    }
    Range(uint32_t lo, uint32_t hi) {
        TavuNumAssignZero(low, TAVU_NUM_WORDS);
        TavuNumAssignZero(high, TAVU_NUM_WORDS);
        TavuNumAssignZero(step, TAVU_NUM_WORDS);
        low[0] = lo;
        high[0] = hi;
        step[0] = 2;
    }
};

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

TEST_F(PrimeGenTest, StartAndBoundInSmallRanges) {
    struct Case {
        uint32_t low, high, draw;
        int found;
        uint32_t prime;
    };
    // [24, 31] holds 29 and 31; [24, 28] holds no prime.
    const Case cases[] = {{24, 31, 0, 1, 29}, {24, 31, 5, 1, 29}, {24, 31, 6, 1, 31},
                          {24, 31, 7, 1, 31}, {24, 28, 0, 0, 0},  {2, 9, 0, 1, 3}};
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
        ASSERT_EQ(TavuNumForPrimeCheck(&rng, cand, r.low, r.high, r.step, bound, scratch, 1), 1);
        EXPECT_EQ(bound[0], c.high - 2);
        EXPECT_EQ(cand[0] % 2, 1u);
        EXPECT_GE(cand[0], c.low);
        EXPECT_LE(cand[0], c.high);
    }
}

TEST_F(PrimeGenTest, FailedOrMissingGeneratorGivesNoPrime) {
    Range r(256);
    pk_test::ReplayRng rng;
    pk_test::initReplay(&rng, Bytes(), true);
    TavuPrimeImpl pg;
    TavuPrimeImpl_ctor(&pg);
    pg.rng = &rng;
    TavuNum p, bound, scratch;
    TavuNumAssignZero(p, TAVU_NUM_WORDS);
    EXPECT_EQ(TavuGeneratePrime(&pg, p, r.low, r.high, r.step, 8), 0);
    EXPECT_EQ(rng.draws, 1);
    EXPECT_TRUE(TavuNumIsZero(p, TAVU_NUM_WORDS));
    EXPECT_EQ(TavuNumForPrimeCheck(nullptr, p, r.low, r.high, r.step, bound, scratch, 8), 0);
    pg.rng = nullptr;
    EXPECT_EQ(TavuGeneratePrime(&pg, p, r.low, r.high, r.step, 8), 0);
}

} // namespace
