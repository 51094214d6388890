// Modular exponentiation by its two Montgomery ladders (on 64-bit limbs,
// whatever the platform's word: the 32-bit builds form their 128-bit
// products from halves) against the reciprocal one, which shares none of
// their arithmetic, on random odd moduli from one to 48 words; with the
// processor-specific kernels and with the portable ones forced. No OpenSSL,
// so the 32-bit Windows build runs it too.
#include <gtest/gtest.h>

#include <memory>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_mont64.h"
#include "support/test_support.h"

namespace {

// Computes the same modular powers by three exponentiation routines and requires equal results.
// The parameter of the suite is the argument of the kernel switch: false leaves the
// processor-specific kernels on, true forces the portable ones. SetUp sets that switch before a
// test body runs and TearDown puts it back, because it is global state that would otherwise reach
// later tests. One context, owned by the fixture, serves all the calls of a test.
struct BnFree {
    void operator()(Tavu_XTAVU_XBIGNUM *b) const { Tavu_XTAVU_XBN_free(b); }
};
using Bn = std::unique_ptr<Tavu_XTAVU_XBIGNUM, BnFree>;
struct CtxFree {
    void operator()(Tavu_XTAVU_XBN_CTX *c) const { Tavu_XTAVU_XBN_CTX_free(c); }
};

Bn number(const tavu_test::Bytes &bytes) {
    return Bn(Tavu_XTAVU_XBN_bin2bn(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr));
}

Bn newBn() { return Bn(Tavu_XTAVU_XBN_new()); }

class ExpPaths : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // Only the false instance can be skipped. gtest still runs TearDown after a skip, which is
        // harmless as it just clears the switch.
        if (!GetParam() && !TavuBnMont64HasMulx()) GTEST_SKIP() << "no processor-specific kernels here";
        TavuBnMont64ForcePortable(GetParam());
    }
    void TearDown() override { TavuBnMont64ForcePortable(false); }
    std::unique_ptr<Tavu_XTAVU_XBN_CTX, CtxFree> ctx{Tavu_XTAVU_XBN_CTX_new()};
};

TEST_P(ExpPaths, LaddersAgreeWithTheReciprocalOne) {
    ASSERT_NE(nullptr, ctx);
    tavu_test::TestRng rng(0xE4B);
    // 4 bytes are one 32-bit word; 12 bytes fill one and a half 64-bit limbs, and 66 bytes end in
    // a partly filled word.
    for (uint32_t bytes : {4u, 8u, 12u, 24u, 32u, 48u, 66u, 128u, 192u}) {
        for (int round = 0; round < 6; round++) {
            tavu_test::Bytes mb = rng.bytes(bytes);
            mb[0] |= 0x80;        // full length
            mb[bytes - 1] |= 1;   // odd
            // The base is three bytes longer than the modulus, so it is normally larger and needs
            // the reduction below; the exponent has its own random length.
            Bn m = number(mb), a = number(rng.bytes(bytes + 3)), p = number(rng.bytes(1 + rng.below(bytes)));
            Bn reduced = newBn(), plain = newBn(), mont = newBn(), consttime = newBn();
            ASSERT_TRUE(m && a && p && reduced && plain && mont && consttime);
            ASSERT_EQ(1, Tavu_XTAVU_XBN_nnmod(reduced.get(), a.get(), m.get(), ctx.get()));
            ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_recp(plain.get(), reduced.get(), p.get(), m.get(), ctx.get()));
            ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont(mont.get(), reduced.get(), p.get(), m.get(), ctx.get(), nullptr));
            ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont_consttime(consttime.get(), reduced.get(), p.get(), m.get(),
                                                               ctx.get(), nullptr));
            EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(plain.get(), mont.get())) << bytes << " bytes, round " << round;
            EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(plain.get(), consttime.get())) << bytes << " bytes, round " << round;
        }
    }
}

// 4^13 mod 497 = 445, the textbook case, by every ladder.
TEST_P(ExpPaths, SmallKnownResult) {
    // By hand: 13 = 8 + 4 + 1, and modulo 497 the powers are 4^4 = 256 and 4^8 = 429. Then 4 * 256
    // = 30 and 30 * 429 = 445.
    ASSERT_NE(nullptr, ctx);
    Bn a = newBn(), p = newBn(), m = newBn(), want = newBn(), got = newBn();
    ASSERT_TRUE(a && p && m && want && got);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(a.get(), 4));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(p.get(), 13));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(m.get(), 497));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(want.get(), 445));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont(got.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(want.get(), got.get()));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont_consttime(got.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(want.get(), got.get()));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_recp(got.get(), a.get(), p.get(), m.get(), ctx.get()));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(want.get(), got.get()));
}

INSTANTIATE_TEST_SUITE_P(Kernels, ExpPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Becomes the last part of the test name, as in
                             // Kernels/ExpPaths.SmallKnownResult/Portable.
                             return info.param ? "Portable" : "ProcessorSpecific";
                         });

} // namespace
