// The constant-time binary ladder against OpenSSL on every built-in binary
// curve, with the processor's carry-less product and with the portable one.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/ec/tavu_ec2pb_ladder.h"
#include "ec_test_util.h"

using ectest::Bn;
using ectest::Point;

namespace {

// Multiplies each curve's base point by chosen and random scalars with the ladder and compares the
// result, as text, with what OpenSSL computes for the same scalar. Binary turns one OpenSSL group
// into the ladder's inputs: the group fills para, and para fills both the curve and the point g. A
// return of 1 means the ladder produced the product, while 0 means it declined the input and the
// generic TavuEc2PbNumMul has to do the work.
struct Binary {
    ectest::Group group;
    TavuEcPara para;
    TavuEc2PbPair curve;
    TavuEc2PbPoint g;
    explicit Binary(int nid) : group(ectest::groupOf(nid)) {
        ectest::paraOf(group.get(), &para);
        TavuEc2PbPair_fromPara(&curve, &para);
        TavuEc2PbPoint_fromEcp(&g, &para.base);
    }
    ~Binary() { TavuEcPara_free(&para); }
};

class Ladder : public ::testing::TestWithParam<std::tuple<ectest::NamedCurve, bool>> {
  protected:
    // Runs even when an ASSERT has ended the test early, so a forced portable product can't carry
    // over into later tests.
    void TearDown() override { TavuEc2PbLadderForcePortable(false); }
};

TEST_P(Ladder, AgreesWithOpenSsl) {
    const ectest::NamedCurve &nc = std::get<0>(GetParam());
    TavuEc2PbLadderForcePortable(std::get<1>(GetParam()));
    Binary c(nc.nid);
    tavu_test::TestRng rng(nc.index);
    const int rounds = ectest::kSanitized ? 2 : 4;
    // The first two passes fix k at 1 and 2, so an ordinary run makes six passes, four of them
    // with random scalars.
    for (int i = 0; i < rounds + 2; i++) {
        Bn k = ectest::randomScalar(c.group.get(), rng);
        if (i == 0) BN_set_word(k.get(), 1);
        if (i == 1) BN_set_word(k.get(), 2);
        TavuGf2Elem kw = {0};
        ASSERT_TRUE(ectest::fromBn(kw, TAVU_GF2_WORDS, k.get()));
        TavuEc2PbPoint r;
        TavuEc2PbPoint_init(&r);
        ASSERT_EQ(1, TavuEc2PbLadderMul(&c.curve, &c.g, kw, &r)) << ectest::hexOf(k.get());
        Point want = ectest::mulOf(c.group.get(), EC_GROUP_get0_generator(c.group.get()), k.get());
        EXPECT_EQ(ectest::str(c.group.get(), want.get()), ectest::str(r)) << ectest::hexOf(k.get());
    }
}

TEST_P(Ladder, InfinityAndTheLastMultiple) {
    const ectest::NamedCurve &nc = std::get<0>(GetParam());
    TavuEc2PbLadderForcePortable(std::get<1>(GetParam()));
    Binary c(nc.nid);
    TavuGf2Elem k = {0};
    TavuEc2PbPoint r;
    TavuEc2PbPoint_init(&r);
    ASSERT_EQ(1, TavuEc2PbLadderMul(&c.curve, &c.g, k, &r)) << "0G";
    EXPECT_EQ("infinity", ectest::str(r));
    std::memcpy(k, c.para.order, sizeof(k));
    ASSERT_EQ(1, TavuEc2PbLadderMul(&c.curve, &c.g, k, &r)) << "nG";
    EXPECT_EQ("infinity", ectest::str(r));
    k[0] -= 1; // (n - 1) G = -G: (k + 1) G is at infinity, left to the generic code
    // A marker: when the ladder returns 0 it must leave r untouched, so the 5 has to survive the
    // call.
    r.x[0] = 5;
    EXPECT_EQ(0, TavuEc2PbLadderMul(&c.curve, &c.g, k, &r));
    EXPECT_EQ(5u, r.x[0]);
    TavuEc2PbWork work;
    TavuEc2PbWork_init(&work);
    TavuEc2PbNumMul(&work, &c.curve, &c.g, k, &r);
    Bn bk = ectest::toBn(k, TAVU_GF2_WORDS);
    Point want = ectest::mulOf(c.group.get(), EC_GROUP_get0_generator(c.group.get()), bk.get());
    EXPECT_EQ(ectest::str(c.group.get(), want.get()), ectest::str(r));
    TavuEc2PbWork_free(&work);
}

INSTANTIATE_TEST_SUITE_P(Curves, Ladder,
                         ::testing::Combine(::testing::ValuesIn(ectest::curvesOf(false)), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_portable" : "_native");
                         });

TEST(LadderFields, DenseOrNarrowlySpacedPolynomialsAreNotTaken) {
    Binary c(NID_X9_62_c2tnb239v1);
    // An ordinary small scalar, so each refusal below comes from the curve or the point and not
    // from k.
    TavuGf2Elem k = {7};
    TavuEc2PbPoint r;
    TavuEc2PbPoint_init(&r);
    TavuEc2PbPair near = c.curve;
    // Exponent 200 is bit 8 of word 6. The change is made to a copy, which leaves c.curve intact
    // for the cases below.
    near.field.f[200 / 32] |= 1u << (200 % 32); // a term within a word of the degree
    EXPECT_EQ(0, TavuEc2PbLadderMul(&near, &c.g, k, &r));
    TavuEc2PbPair dense = c.curve;
    for (uint32_t e : {3u, 5u, 7u, 11u}) dense.field.f[0] |= 1u << e;
    EXPECT_EQ(0, TavuEc2PbLadderMul(&dense, &c.g, k, &r));
    TavuEc2PbPoint zeroX = c.g;
    std::memset(zeroX.x, 0, sizeof(zeroX.x));
    EXPECT_EQ(0, TavuEc2PbLadderMul(&c.curve, &zeroX, k, &r));
}

} // namespace
