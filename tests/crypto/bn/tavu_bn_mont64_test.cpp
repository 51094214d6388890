// The 64-bit Montgomery kernels against OpenSSL, on both builds (the mulx
// one where the processor has it, and the portable one forced).
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_mont64.h"
#include "tavu_bn_oracle.h"

namespace {

using namespace bntest;

// Checks the Montgomery product, square and reduction on 64-bit limbs by computing the same values
// with OpenSSL's general arithmetic. A modulus is built as a BIGNUM, converted to our number, set
// into a Montgomery context and from there into the kernel state, which works in a buffer the test
// supplies. Operands pass through limb arrays and results come back through fromLimbs for an exact
// comparison. The choice of build is a switch outside the fixture, so it is set before each test
// and put back afterwards.
struct MontFree {
    void operator()(Tavu_XTAVU_XBN_MONT_CTX *m) const { Tavu_XTAVU_XBN_MONT_CTX_free(m); }
};

// The kernels under test; the portable ones are forced for the second.
class Kernels : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The parameter is true for the portable build. A skip returns before the switch is
        // touched.
        if (!GetParam() && !TavuBnMont64HasMulx()) GTEST_SKIP() << "no mulx and adx on this processor";
        TavuBnMont64ForcePortable(GetParam());
    }
    void TearDown() override {
        // Without this, later tests in the same process would keep running on the portable
        // kernels.
        TavuBnMont64ForcePortable(false);
        EXPECT_EQ(0u, ctx->frameDepth);
    }
    Ctx ctx{Tavu_XTAVU_XBN_CTX_new()};
    OCtx octx{BN_CTX_new()};
};

ONum fromLimbs(const std::vector<uint64_t> &v) {
    std::vector<uint8_t> le(v.size() * 8);
    // Limbs and bytes both go least significant first, and shifting makes this independent of the
    // host's byte order: limbs {1, 2} set bytes 0 and 8, the value 2 * 2^64 + 1.
    for (size_t i = 0; i < v.size(); i++)
        for (int k = 0; k < 8; k++) le[8 * i + static_cast<size_t>(k)] = static_cast<uint8_t>(v[i] >> (8 * k));
    return ONum(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
}

// Moduli of every limb count up to 70 (odd and even word counts), random and
// with the shapes that reach the last carries: all ones, 2^k + 1, a short top
// word; operands random, 0, 1 and N - 1.
TEST_P(Kernels, ProductsSquaresAndReductionsAgreeWithOpenSsl) {
    Operands ops(GetParam() ? 0x6401 : 0x6402);
    for (int words = 1; words <= 140; words++) {
        for (int shape = 0; shape < 4; shape++) {
            ONum om = ops.ofWords(words);
            if (shape == 1) {
                BN_zero(om.get());
                BN_set_bit(om.get(), 32 * words);
                BN_sub_word(om.get(), 1);
            } else if (shape == 2) {
                BN_zero(om.get());
                BN_set_bit(om.get(), 32 * words - 1);
                BN_add_word(om.get(), 1);
            } else if (shape == 3) {
                // The shift leaves at most 3 bits in the top word. If that word became zero, its
                // lowest bit is set so that the modulus keeps its word count.
                BN_rshift(om.get(), om.get(), 29);
                if (BN_num_bits(om.get()) <= 32 * (words - 1)) BN_set_bit(om.get(), 32 * (words - 1));
            }
            // Montgomery reduction needs an odd modulus. A one-word modulus of the short shape can
            // end up as 1, which has no useful residues, so 3 replaces it.
            BN_set_bit(om.get(), 0);
            if (BN_is_one(om.get())) BN_set_word(om.get(), 3);
            Num m = fromOssl(om.get());
            std::unique_ptr<Tavu_XTAVU_XBN_MONT_CTX, MontFree> mont(Tavu_XTAVU_XBN_MONT_CTX_new());
            ASSERT_EQ(1, Tavu_XTAVU_XBN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
            std::vector<uint64_t> space(TavuBnMont64Space(mont.get()));
            TavuBnMont64 e;
            ASSERT_EQ(1, TavuBnMont64Init(&e, space.data(), mont.get(), shape == 0, ctx.get()));
            const int n = e.n;
            // Two 32-bit words fill one limb, rounded up: 3 words need 2 limbs, so R' is 2^128 and
            // not 2^96.
            ASSERT_EQ((m->top + 1) / 2, n);
            // R'^-1 mod N, R' = 2^(64 n).
            ONum rinv = newONum();
            BN_set_bit(rinv.get(), 64 * n);
            ASSERT_NE(nullptr, BN_mod_inverse(rinv.get(), rinv.get(), om.get(), octx.get()));
            ONum rr = fromLimbs(std::vector<uint64_t>(e.RR, e.RR + n)), rr2 = newONum();
            // RR must be R'^2 mod N, the factor that carries a value into Montgomery form. For 2
            // limbs that is 2^256 mod N.
            BN_set_bit(rr2.get(), 128 * n);
            BN_mod(rr2.get(), rr2.get(), om.get(), octx.get());
            ASSERT_EQ(0, BN_cmp(rr.get(), rr2.get())) << words << " words";

            for (int round = 0; round < 3; round++) {
                ONum oa = newONum(), ob = newONum();
                BN_rand_range(oa.get(), om.get());
                BN_rand_range(ob.get(), om.get());
                if (round == 1) BN_sub(oa.get(), om.get(), BN_value_one());
                if (round == 2) {
                    BN_one(oa.get());
                    BN_sub(ob.get(), om.get(), BN_value_one());
                }
                if (round == 2 && shape == 3) BN_zero(oa.get());
                Num a = fromOssl(oa.get()), b = fromOssl(ob.get());
                std::vector<uint64_t> la(static_cast<size_t>(n)), lb(static_cast<size_t>(n)), r(static_cast<size_t>(n));
                TavuBnToLimbs(la.data(), n, a.get());
                TavuBnToLimbs(lb.data(), n, b.get());

                ONum expect = newONum();
                BN_mod_mul(expect.get(), oa.get(), ob.get(), om.get(), octx.get());
                // The kernels return a * b * R'^-1 mod N. The comparison is exact, so a result
                // left at N or above would fail even with the right residue.
                BN_mod_mul(expect.get(), expect.get(), rinv.get(), om.get(), octx.get());
                TavuBnMont64Mul(&e, r.data(), la.data(), lb.data());
                ASSERT_EQ(0, BN_cmp(fromLimbs(r).get(), expect.get())) << "product, " << words << " words";
                // Over an operand.
                std::vector<uint64_t> over = lb;
                // The output may overlap an input, so limbs of b must not be overwritten while
                // they are still needed.
                TavuBnMont64Mul(&e, over.data(), la.data(), over.data());
                ASSERT_EQ(r, over) << "product over b, " << words << " words";

                BN_mod_mul(expect.get(), oa.get(), oa.get(), om.get(), octx.get());
                BN_mod_mul(expect.get(), expect.get(), rinv.get(), om.get(), octx.get());
                TavuBnMont64Sqr(&e, r.data(), la.data());
                ASSERT_EQ(0, BN_cmp(fromLimbs(r).get(), expect.get())) << "square, " << words << " words";
                over = la;
                TavuBnMont64Sqr(&e, over.data(), over.data());
                ASSERT_EQ(r, over) << "square in place, " << words << " words";

                BN_mod_mul(expect.get(), oa.get(), rinv.get(), om.get(), octx.get());
                TavuBnMont64Reduce(&e, r.data(), la.data());
                ASSERT_EQ(0, BN_cmp(fromLimbs(r).get(), expect.get())) << "reduction, " << words << " words";

                // la was the input of the product, square and reduction above, so this round trip
                // also shows that they left it unchanged.
                Num back = newNum();
                ASSERT_EQ(1, TavuBnFromLimbs(back.get(), la.data(), n));
                ASSERT_TRUE(same(back.get(), oa.get()));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Kernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Portable" : "Mulx"; });

} // namespace
