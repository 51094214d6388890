// Points of the binary named curves against OpenSSL's EC_POINT arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ec/tavu_crypto_ec.h"
#include "ec_test_util.h"
#include "tavu_sftposal.h"

using ectest::Bn;
using ectest::BnCtx;
using ectest::Group;
using ectest::newBn;
using ectest::Point;
using ectest::str;

namespace {

// One binary named curve as OpenSSL and we hold it.
struct Curve {
    Group group;
    TavuEcPara para;
    TavuEc2PbPair curve;
    TavuEc2PbPoint g;
    TavuEc2PbWork work;
    BnCtx ctx{BN_CTX_new()};

    // EXPECT is used because ASSERT returns from the enclosing function, which a constructor
    // doesn't allow. The order matters: curve and g are both derived from para.
    explicit Curve(int nid) : group(ectest::groupOf(nid)) {
        ectest::paraOf(group.get(), &para);
        EXPECT_EQ(1, TavuEc2PbPair_fromPara(&curve, &para));
        EXPECT_EQ(1, TavuEc2PbPoint_fromEcp(&g, &para.base));
        TavuEc2PbWork_init(&work);
    }
    const EC_POINT *G() const { return EC_GROUP_get0_generator(group.get()); }
    Point mul(const EC_POINT *p, const BIGNUM *k) const { return ectest::mulOf(group.get(), p, k); }
    Point mulWord(const EC_POINT *p, unsigned long k) const {
        Bn bk = newBn();
        BN_set_word(bk.get(), k);
        return mul(p, bk.get());
    }
    std::string s(const EC_POINT *p) const { return str(group.get(), p); }
    TavuEc2PbPoint ours(const EC_POINT *p) const {
        TavuEc2PbPoint out;
        ectest::pointOf(group.get(), p, &out);
        return out;
    }
    // Our projective point in affine form, divided out with OpenSSL.
    std::string affine(const TavuEc2PbProj &p) {
        Bn poly = ectest::toBn(curve.field.f, TAVU_GF2_WORDS), X = ectest::toBn(p.X, TAVU_GF2_WORDS),
           Y = ectest::toBn(p.Y, TAVU_GF2_WORDS), Z = ectest::toBn(p.Z, TAVU_GF2_WORDS);
        // Z = 0 encodes infinity and has no inverse, so it must be caught before the divisions.
        if (BN_is_zero(Z.get())) return "infinity";
        Bn x = newBn(), y = newBn(), z2 = newBn();
        // Undoes the scaling that projective() applies: x = X / Z and y = Y / Z^2. Dividing with
        // OpenSSL keeps a mistake in our own field code from cancelling itself out here.
        BN_GF2m_mod_div(x.get(), X.get(), Z.get(), poly.get(), ctx.get());
        BN_GF2m_mod_sqr(z2.get(), Z.get(), poly.get(), ctx.get());
        BN_GF2m_mod_div(y.get(), Y.get(), z2.get(), poly.get(), ctx.get());
        return ectest::hexOf(x.get()) + ":" + ectest::hexOf(y.get());
    }
    // (x z, y z^2, z) for a random non-zero z.
    TavuEc2PbProj projective(const TavuEc2PbPoint &p, tavu_test::TestRng &rng) {
        TavuEc2PbProj r;
        std::memset(&r, 0, sizeof r);
        // field.w is one more than the degree m, so a field of degree 163 has w = 164.
        const uint32_t m = curve.field.w - 1;
        for (uint32_t i = 0; i < TavuGf2Words(m); i++) r.Z[i] = static_cast<uint32_t>(rng.next());
        // Cuts Z down to m bits so that it is a reduced field element. For m = 163 the top word is
        // Z[5] and the mask is 7, which keeps 3 bits.
        if (m % 32) r.Z[m / 32] &= (1u << (m % 32)) - 1;
        // Setting the low bit rules out Z = 0, which would turn the point into infinity.
        r.Z[0] |= 1;
        TavuGf2Elem z2;
        TavuGf2MulMod(&curve.field, r.Z, r.Z, z2);
        TavuGf2MulMod(&curve.field, p.x, r.Z, r.X);
        TavuGf2MulMod(&curve.field, p.y, z2, r.Y);
        return r;
    }
};

class BinaryCurves : public ::testing::TestWithParam<ectest::NamedCurve> {};

TEST_P(BinaryCurves, BasePointAndFriendsLieOnTheCurve) {
    Curve c(GetParam().nid);
    EXPECT_EQ(1, TavuEc2PbPointOnCurve(&c.work.zero, &c.curve, &c.g));
    EXPECT_EQ(1, TavuEc2PbPointOnCurve(&c.work.zero, &c.curve, &c.work.zero)); // infinity
    TavuEc2PbPoint off = c.g;
    // On y^2 + xy = x^3 + ax^2 + b, replacing y by y + 1 changes the left side by x + 1, so the
    // altered point is off the curve unless x is 1.
    off.y[0] ^= 1;
    EXPECT_EQ(0, TavuEc2PbPointOnCurve(&c.work.zero, &c.curve, &off));
    EXPECT_EQ(1, TavuEc2PbPointNonZero(&c.curve.field, &c.work.zero, &c.g));
    EXPECT_EQ(0, TavuEc2PbPointNonZero(&c.curve.field, &c.work.zero, &c.work.zero));
}

TEST_P(BinaryCurves, AffineAdditionAndDoubling) {
    Curve c(GetParam().nid);
    Point g2 = c.mulWord(c.G(), 2), g3 = c.mulWord(c.G(), 3);
    TavuEc2PbPoint r;
    TavuEc2PbPoint_init(&r);
    // Equal inputs need the doubling formula, because the slope for distinct points divides by x1
    // + x2, which is zero here.
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &c.g, &c.g, &r);
    EXPECT_EQ(c.s(g2.get()), str(r)) << "G + G";
    // Keeps 2G apart, since the next addition overwrites r.
    TavuEc2PbPoint two = r;
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &c.g, &two, &r);
    EXPECT_EQ(c.s(g3.get()), str(r)) << "G + 2G";
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &two, &c.g, &two); // into an input
    EXPECT_EQ(c.s(g3.get()), str(two)) << "2G + G in place";

    // -G = (x, x + y): the sum is the point at infinity.
    TavuEc2PbPoint neg = c.g;
    TavuGf2Add(&c.curve.field, c.g.x, c.g.y, neg.y);
    // The x coordinates match but the y coordinates differ, so this case must be told apart from
    // doubling even though x1 + x2 is zero in both.
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &c.g, &neg, &r);
    EXPECT_EQ("infinity", str(r));
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &c.work.zero, &c.g, &r);
    EXPECT_EQ(str(c.g), str(r)) << "O + G";
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &c.g, &c.work.zero, &r);
    EXPECT_EQ(str(c.g), str(r)) << "G + O";
}

TEST_P(BinaryCurves, ProjectiveDoublingAndMixedAddition) {
    Curve c(GetParam().nid);
    tavu_test::TestRng rng(GetParam().index);
    Point g2 = c.mulWord(c.G(), 2), g3 = c.mulWord(c.G(), 3), g5 = c.mulWord(c.G(), 5);
    // p is G with a random Z, so the formulas run with a Z other than 1 and a forgotten factor of
    // Z would show up in the affine result.
    TavuEc2PbProj p = c.projective(c.g, rng), r;
    EXPECT_EQ(str(c.g), c.affine(p)) << "round trip";
    TavuEc2PbPointDouble(&c.curve, &p, &r);
    EXPECT_EQ(c.s(g2.get()), c.affine(r)) << "2G";
    // From here r is both input and output, going from 2G to 3G and then to 5G, so these steps
    // also check that the result may overwrite the projective operand.
    TavuEc2PbPointAddMixed(&c.curve, &c.work, &r, &c.g, &r);
    EXPECT_EQ(c.s(g3.get()), c.affine(r)) << "2G + G";
    // 2G is taken from OpenSSL, so this step doesn't lean on our own doubling.
    TavuEc2PbPoint two = c.ours(g2.get());
    TavuEc2PbPointAddMixed(&c.curve, &c.work, &r, &two, &r);
    EXPECT_EQ(c.s(g5.get()), c.affine(r)) << "3G + 2G";

    // Adding a point to itself doubles it.
    TavuEc2PbPointAddMixed(&c.curve, &c.work, &p, &c.g, &r);
    // p and g hold the same point with different coordinates, X being x z in p, so equality can
    // only be seen once Z is taken into account.
    EXPECT_EQ(c.s(g2.get()), c.affine(r)) << "G + G";

    // Infinity on either side.
    TavuEc2PbProj inf;
    std::memset(&inf, 0, sizeof inf);
    TavuEc2PbPointAddMixed(&c.curve, &c.work, &inf, &c.g, &r);
    EXPECT_EQ(str(c.g), c.affine(r)) << "O + G";
    TavuEc2PbPointAddMixed(&c.curve, &c.work, &p, &c.work.zero, &r);
    EXPECT_EQ(str(c.g), c.affine(r)) << "G + O";
    TavuEc2PbPoint neg = c.g;
    TavuGf2Add(&c.curve.field, c.g.x, c.g.y, neg.y);
    TavuEc2PbPointAddMixed(&c.curve, &c.work, &p, &neg, &r);
    EXPECT_EQ("infinity", c.affine(r)) << "G - G";
    // Doubling infinity writes nothing.
    std::memset(&r, 0xA5, sizeof r);
    // With r filled with a known pattern, the comparison shows that doubling infinity leaves the
    // output as it was. A caller can't count on r being set to infinity in that case.
    TavuEc2PbProj before = r;
    TavuEc2PbPointDouble(&c.curve, &inf, &r);
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
}

TEST_P(BinaryCurves, ScalarMultiplication) {
    Curve c(GetParam().nid);
    // The offset gives this test other random draws than the projective test, which seeds with the
    // bare index.
    tavu_test::TestRng rng(1000 + GetParam().index);
    TavuEc2PbPoint r;
    TavuEc2PbPoint_init(&r);
    TavuGf2Elem k = {0};

    k[0] = 1;
    TavuEc2PbNumMul(&c.work, &c.curve, &c.g, k, &r);
    EXPECT_EQ(str(c.g), str(r)) << "1G";
    k[0] = 2;
    TavuEc2PbNumMul(&c.work, &c.curve, &c.g, k, &r);
    TavuEc2PbPoint sum;
    // The reference is our own affine addition, which AffineAdditionAndDoubling compares with
    // OpenSSL.
    TavuEc2PbPointAdd(&c.work.zero, &c.curve, &c.g, &c.g, &sum);
    EXPECT_EQ(str(sum), str(r)) << "2G";
    k[0] = 0;
    TavuEc2PbNumMul(&c.work, &c.curve, &c.g, k, &r);
    EXPECT_EQ("infinity", str(r)) << "0G";

    // The order n is the smallest positive multiple that brings G back to infinity, so the
    // multiplication has to meet infinity as a result and not just as an input.
    std::memcpy(k, c.para.order, sizeof k);
    TavuEc2PbNumMul(&c.work, &c.curve, &c.g, k, &r);
    EXPECT_EQ("infinity", str(r)) << "nG";

    // Under sanitizers, fields of degree 300 and up get one random scalar instead of three to
    // limit the running time.
    const int rounds = ectest::kSanitized && c.curve.field.w > 300 ? 1 : 3;
    for (int i = 0; i < rounds; i++) {
        Bn bk = ectest::randomScalar(c.group.get(), rng);
        ectest::scalarOf(bk.get(), k, TAVU_GF2_WORDS);
        Point want = c.mul(c.G(), bk.get());
        // A fresh copy of G each round, because the call below replaces p with the product.
        TavuEc2PbPoint p = c.g;
        TavuEc2PbNumMul(&c.work, &c.curve, &p, k, &p); // into its input
        EXPECT_EQ(c.s(want.get()), str(p)) << "k=" << ectest::hexOf(bk.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Named, BinaryCurves, ::testing::ValuesIn(ectest::curvesOf(false)),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Ec2PbPoint, CopyDuplicatesTheEncodedForm) {
    TavuEc2PbPoint a, b;
    TavuEc2PbPoint_init(&a);
    TavuEc2PbPoint_init(&b);
    a.x[0] = 7;
    a.y[1] = 9;
    // Success is 0 here, whereas TavuEc2PbPoint_copy reports it with 1.
    ASSERT_EQ(0, tavu_sftp_malloc(&a.encoded, 3));
    std::memcpy(a.encoded, "abc", 3);
    a.encodedLen = 3;
    ASSERT_EQ(1, TavuEc2PbPoint_copy(&b, &a));
    // The buffers must differ because each point frees its own; a shared pointer would be released
    // twice at the end of the test.
    EXPECT_NE(a.encoded, b.encoded);
    ASSERT_EQ(3u, b.encodedLen);
    EXPECT_EQ(0, std::memcmp(b.encoded, "abc", 3));
    EXPECT_EQ(7u, b.x[0]);
    EXPECT_EQ(9u, b.y[1]);
    // Copying a point onto itself must keep the encoded form. Releasing the target's buffer first
    // would destroy the source as well.
    EXPECT_EQ(1, TavuEc2PbPoint_copy(&a, &a));
    EXPECT_EQ(3u, a.encodedLen);
    TavuEc2PbPoint_free(&a);
    TavuEc2PbPoint_free(&b);
    // Free also clears the pointer, so the point doesn't keep a dangling address.
    EXPECT_EQ(nullptr, a.encoded);
}

} // namespace
