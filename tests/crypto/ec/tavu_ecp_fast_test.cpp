// The 64-bit constant-time engine against OpenSSL: it must take every
// ordinary multiplication itself (return 1) and agree with OpenSSL, hand
// back only the exceptional ones, and recognise the built-in curves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/ec/tavu_ecp_fast.h"
#include "ec_test_util.h"

using ectest::Bn;
using ectest::BnCtx;
using ectest::Group;
using ectest::newBn;
using ectest::Point;

namespace {

struct Case {
    int nid;
    const char *name;
    // The answer that TavuEcpKnownPrimeOrder has to give for the unchanged parameters.
    bool builtIn; // parameters equal to a built-in curve of cofactor 1
};

std::vector<Case> cases() {
    std::vector<Case> out;
    // All curves that come from curvesOf(true) are expected to be recognised; the four added below
    // are expected not to be.
    for (const ectest::NamedCurve &c : ectest::curvesOf(true)) out.push_back({c.nid, c.name, true});
    // a = 0, an order longer than p, a = -3 on a curve not built in.
    out.push_back({NID_secp256k1, "secp256k1", false});
    out.push_back({NID_secp160r1, "secp160r1", false});
    // 224 bits are three and a half 64-bit words, so the top word is only half used.
    out.push_back({NID_secp224r1, "secp224r1", false});
    out.push_back({NID_brainpoolP512r1, "brainpoolP512r1", false});
    return out;
}

class FastEngine : public ::testing::TestWithParam<Case> {
  protected:
    // The fixture is built anew for each test, so a test may alter para without affecting the next
    // one.
    void SetUp() override {
        group = ectest::groupOf(GetParam().nid);
        ASSERT_NE(nullptr, group.get());
        ectest::paraOf(group.get(), &para);
    }
    void TearDown() override { TavuEcPara_free(&para); }
    // The expected point is returned as text, in the form that ectest::str gives for a
    // TavuEcpPoint, so a mismatch prints both points.
    std::string want(const EC_POINT *p, const BIGNUM *k) const {
        Point r = ectest::mulOf(group.get(), p, k);
        return ectest::str(group.get(), r.get());
    }
    Group group;
    TavuEcPara para;
    BnCtx ctx{BN_CTX_new()};
};

TEST_P(FastEngine, TakesOrdinaryScalarsAndAgreesWithOpenSsl) {
    tavu_test::TestRng rng(static_cast<uint64_t>(GetParam().nid));
    const EC_POINT *g = EC_GROUP_get0_generator(group.get());
    Bn seven = newBn();
    BN_set_word(seven.get(), 7);
    // A second base point, so that the multiplication is also tried with one that is not
    // para.base.
    Point p7 = ectest::mulOf(group.get(), g, seven.get());
    TavuEcpPoint q;
    ectest::pointOf(group.get(), p7.get(), &q);
    const int rounds = ectest::kSanitized ? 3 : 8;
    for (int i = 0; i < rounds; i++) {
        Bn k = ectest::randomScalar(group.get(), rng);
        // Rounds 0 and 1 are replaced by the edge scalars 2 and 1. Even with 3 rounds, one random
        // scalar is left.
        if (i == 0) BN_set_word(k.get(), 2); // small and even
        if (i == 1) BN_set_word(k.get(), 1);
        TavuNum kw = {0};
        ectest::scalarOf(k.get(), kw, TAVU_NUM_WORDS);
        TavuEcpPoint r;
        TavuEcpPoint_init(&r);
        // The return value matters as much as the point: 0 would mean that the engine left an
        // ordinary multiplication to the generic code.
        ASSERT_EQ(1, TavuEcpFastMul(&para, &para.base, kw, &r)) << ectest::hexOf(k.get());
        EXPECT_EQ(want(g, k.get()), ectest::str(r)) << "kG, k=" << ectest::hexOf(k.get());
        ASSERT_EQ(1, TavuEcpFastMul(&para, &q, kw, &r));
        EXPECT_EQ(want(p7.get(), k.get()), ectest::str(r)) << "k(7G)";
    }
    // A public scalar above the order is taken at its own length.
    Bn big = newBn();
    // n shifted by 9 is a multiple of n, so big is 12345 modulo n but 9 bits longer than the
    // order: 233 bits on secp224r1.
    BN_lshift(big.get(), EC_GROUP_get0_order(group.get()), 9);
    BN_add_word(big.get(), 12345);
    TavuNum kw = {0};
    ectest::scalarOf(big.get(), kw, TAVU_NUM_WORDS);
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    ASSERT_EQ(1, TavuEcpFastMul(&para, &q, kw, &r));
    EXPECT_EQ(want(p7.get(), big.get()), ectest::str(r));
}

TEST_P(FastEngine, HandsBackTheExceptionalSums) {
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    // A marker that shows whether a call that returns 0 has touched the result.
    r.x[0] = 77;
    TavuNum zero = {0};
    // 0G and nG end in the point at infinity: the generic code computes them.
    EXPECT_EQ(0, TavuEcpFastMul(&para, &para.base, zero, &r));
    EXPECT_EQ(0, TavuEcpFastMul(&para, &para.base, para.order, &r));
    EXPECT_EQ(77u, r.x[0]) << "nothing written";
    TavuEcpPoint inf;
    TavuEcpPoint_init(&inf);
    EXPECT_EQ(0, TavuEcpFastMul(&para, &inf, para.order, &r));
    TavuEcpPoint_init(&r);
    // TavuEcpNumMul gets the same scalar and base that the engine just handed back. Its 0 comes
    // with a computed result, whereas 0 from TavuEcpFastMul means that nothing was done.
    ASSERT_EQ(0, TavuEcpNumMul(&inf, &para, &r, &para.base, para.order));
    EXPECT_EQ("infinity", ectest::str(r));
}

TEST_P(FastEngine, TwinMultiplication) {
    tavu_test::TestRng rng(static_cast<uint64_t>(GetParam().nid) + 1);
    const EC_POINT *g = EC_GROUP_get0_generator(group.get());
    ectest::KeyPair key = ectest::opensslKeyPair(group.get());
    TavuEcpPoint q;
    ectest::pointOf(group.get(), key.q.get(), &q);
    Bn u1 = ectest::randomScalar(group.get(), rng), u2 = ectest::randomScalar(group.get(), rng);
    TavuNum w1 = {0}, w2 = {0};
    ectest::scalarOf(u1.get(), w1, TAVU_NUM_WORDS);
    ectest::scalarOf(u2.get(), w2, TAVU_NUM_WORDS);
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    // w1 belongs to the base point and w2 to q, matching the order u1, Q, u2 in the call to
    // EC_POINT_mul below.
    ASSERT_EQ(1, TavuEcpFastTwinMul(&para, &q, w1, w2, &r));
    Point sum(EC_POINT_new(group.get()));
    EC_POINT_mul(group.get(), sum.get(), u1.get(), key.q.get(), u2.get(), ctx.get());
    EXPECT_EQ(ectest::str(group.get(), sum.get()), ectest::str(r));
    // Q = G: u1 G + u1 G is a doubling, u1 G + (n - u1) G the point at
    // infinity.
    ASSERT_EQ(1, TavuEcpFastTwinMul(&para, &para.base, w1, w1, &r));
    Bn two = newBn();
    // The doubled scalar is not reduced and may exceed n; the point is the same either way.
    BN_mul_word(BN_copy(two.get(), u1.get()), 2);
    EXPECT_EQ(want(g, two.get()), ectest::str(r));
    Bn rest = newBn();
    BN_sub(rest.get(), EC_GROUP_get0_order(group.get()), u1.get());
    TavuNum wr = {0};
    ectest::scalarOf(rest.get(), wr, TAVU_NUM_WORDS);
    // Unlike the single multiplication, the twin one returns 1 here and delivers the point at
    // infinity itself.
    ASSERT_EQ(1, TavuEcpFastTwinMul(&para, &para.base, w1, wr, &r));
    EXPECT_EQ("infinity", ectest::str(r));
}

TEST_P(FastEngine, OrderInverse) {
    tavu_test::TestRng rng(static_cast<uint64_t>(GetParam().nid) + 2);
    const BIGNUM *n = EC_GROUP_get0_order(group.get());
    for (int i = 0; i < 6; i++) {
        Bn a = ectest::randomScalar(group.get(), rng);
        // 1 and n - 1 are the ends of the valid range, and each is its own inverse.
        if (i == 0) BN_one(a.get());
        if (i == 1) BN_sub(a.get(), n, BN_value_one());
        TavuNum w = {0}, r = {0};
        ectest::scalarOf(a.get(), w, TAVU_NUM_WORDS);
        ASSERT_EQ(1, TavuEcpFastOrderInv(&para, r, w));
        Bn want(BN_mod_inverse(nullptr, a.get(), n, ctx.get()));
        EXPECT_EQ(ectest::hexOf(want.get()), ectest::hexOf(ectest::toBn(r, TAVU_NUM_WORDS).get()));
    }
    // Zero has no inverse, and neither has n. Both must give 0, and the 7 shows that the result
    // was left alone.
    TavuNum zero = {0}, r = {7};
    EXPECT_EQ(0, TavuEcpFastOrderInv(&para, r, zero));
    EXPECT_EQ(7u, r[0]);
    EXPECT_EQ(0, TavuEcpFastOrderInv(&para, r, para.order)) << "not below n";
}

TEST_P(FastEngine, RecognisesTheBuiltInCurves) {
    EXPECT_EQ(GetParam().builtIn ? 1 : 0, TavuEcpKnownPrimeOrder(&para));
    // One flipped bit has to be enough to lose the match, so that a curve close to a built-in one
    // is not taken for it.
    para.curve.third[0] ^= 1;
    EXPECT_EQ(0, TavuEcpKnownPrimeOrder(&para));
}

INSTANTIATE_TEST_SUITE_P(Curves, FastEngine, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FastEngineFields, EvenAndOverlongPrimesAreNotTaken) {
    Group g = ectest::groupOf(NID_X9_62_prime256v1);
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    // An ordinary scalar that the engine would take on the real curve, so the refusals are due to
    // the altered prime.
    TavuNum k = {12345};
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    // The prime is odd, so flipping its lowest bit makes it even; the same flip two lines down
    // restores it.
    para.curve.first[0] ^= 1;
    EXPECT_EQ(0, TavuEcpFastMul(&para, &para.base, k, &r));
    para.curve.first[0] ^= 1;
    // Words are 32 bits, so word 18 starts at bit 18 * 32 = 576, and setting it to 1 gives a
    // length of 577.
    para.curve.first[18] = 1; // 577 bits
    EXPECT_EQ(0, TavuEcpFastMul(&para, &para.base, k, &r));
    TavuEcPara_free(&para);
}

} // namespace
