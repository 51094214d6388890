// Big numbers against OpenSSL and the schoolbook product: divisions that add
// back, and the product and square sizes where the algorithms switch.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"
#include "tavu_bn_oracle.h"
#include "tavu_sftposal.h"

namespace {

using namespace bntest;

// The product r agrees word for word with the schoolbook product of a and b.
::testing::AssertionResult matchesSchoolbook(const Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                             const Tavu_XTAVU_XBIGNUM *b) {
    std::vector<uint32_t> school(static_cast<size_t>(a->top + b->top));
    Tavu_XTAVU_Xbn_mul_normal(school.data(), a->d, a->top, b->d, b->top);
    int top = a->top + b->top;
    while (top > 0 && school[static_cast<size_t>(top - 1)] == 0) top--;
    if (top != r->top) return ::testing::AssertionFailure() << "top " << r->top << ", schoolbook " << top;
    if (memcmp(school.data(), r->d, static_cast<size_t>(top) * 4) != 0)
        return ::testing::AssertionFailure() << "words differ";
    return ::testing::AssertionSuccess();
}

// Dividends where the first estimate of a quotient word is too large and the
// divisor must be added back, on both divisions, against OpenSSL.
TEST(TavuBn, DivisionAddBackCases) {
    struct Row {
        std::vector<uint32_t> num, div; // least significant word first
    } rows[] = {
        {{0x00000000, 0x0000FFFE, 0x00008000}, {0x0000FFFF, 0x00000000, 0x00008000}},
        {{0x00000003, 0x00000000, 0x80000000}, {0x00000001, 0x00000000, 0x20000000}},
        {{0x00000003, 0x00000000, 0x00008000}, {0x00000001, 0x00000000, 0x00002000}},
        {{0x00000000, 0x00000000, 0x00008000, 0x00007FFF}, {0x00000001, 0x00000000, 0x00008000}},
        {{0x00000000, 0xFFFFFFFE, 0x00000000, 0x80000000}, {0x0000FFFF, 0x00000000, 0x80000000}},
        {{0x00000000, 0xFFFFFFFF, 0x00000000, 0x80000000}, {0xFFFFFFFF, 0x00000000, 0x80000000}},
    };
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    OCtx octx(BN_CTX_new());
    auto make = [](const std::vector<uint32_t> &w) {
        Num a = newNum();
        Tavu_XTAVU_XBN_expand(a.get(), static_cast<int32_t>(w.size()));
        for (size_t i = 0; i < w.size(); i++) a->d[i] = w[i];
        a->top = static_cast<int32_t>(w.size());
        while (a->top > 0 && a->d[a->top - 1] == 0) a->top--;
        return a;
    };
    for (const Row &row : rows) {
        for (bool constTime : {false, true}) {
            Num n = make(row.num), d = make(row.div), q = newNum(), r = newNum();
            if (constTime) n->flags |= TAVU_XBN_FLG_CONSTTIME;
            ONum on = toOssl(n.get()), od = toOssl(d.get()), oq = newONum(), orr = newONum();
            ASSERT_EQ(1, BN_div(oq.get(), orr.get(), on.get(), od.get(), octx.get()));
            ASSERT_EQ(1, Tavu_XTAVU_XBN_div(q.get(), r.get(), n.get(), d.get(), ctx.get()));
            EXPECT_TRUE(same(q.get(), oq.get())) << hexOf(on.get()) << " / " << hexOf(od.get()) << " " << constTime;
            EXPECT_TRUE(same(r.get(), orr.get())) << hexOf(on.get()) << " % " << hexOf(od.get()) << " " << constTime;
        }
    }
}

// Products at the sizes where Comba, Karatsuba and the part-recursive split
// take over, against the schoolbook product and OpenSSL.
TEST(TavuBn, ProductsAtTheSwitchSizes) {
    struct Size {
        int al, bl;
    } sizes[] = {{8, 8}, {16, 16}, {17, 16}, {16, 17}, {32, 31}, {31, 32}, {100, 3}, {3, 100}, {64, 64}, {48, 48}};
    Operands ops(0xB0B0);
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    OCtx octx(BN_CTX_new());
    for (const Size &s : sizes) {
        for (int round = 0; round < 20; round++) {
            ONum oa = ops.ofWords(s.al), ob = ops.ofWords(s.bl);
            Num a = fromOssl(oa.get()), b = fromOssl(ob.get()), r = newNum();
            ASSERT_EQ(1, Tavu_XTAVU_XBN_mul(r.get(), a.get(), b.get(), ctx.get()));
            EXPECT_TRUE(matchesSchoolbook(r.get(), a.get(), b.get())) << s.al << "x" << s.bl;
            ONum expect = newONum();
            BN_mul(expect.get(), oa.get(), ob.get(), octx.get());
            EXPECT_TRUE(same(r.get(), expect.get())) << s.al << "x" << s.bl;
        }
    }
}

TEST(TavuBn, SquaresAtTheSwitchSizes) {
    Operands ops(0x5C5C);
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    for (int n : {4, 8, 15, 16, 24, 32, 64, 128}) {
        for (int round = 0; round < 20; round++) {
            ONum oa = ops.ofWords(n);
            Num a = fromOssl(oa.get()), sq = newNum(), prod = newNum();
            ASSERT_EQ(1, Tavu_XTAVU_XBN_sqr(sq.get(), a.get(), ctx.get()));
            ASSERT_EQ(1, Tavu_XTAVU_XBN_mul(prod.get(), a.get(), a.get(), ctx.get()));
            EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(sq.get(), prod.get())) << n << " words";
            EXPECT_TRUE(wellFormed(sq.get()));
        }
    }
}

// Every pair of lengths the Karatsuba paths accept (within one word of each
// other), all against the schoolbook product.
TEST(TavuBn, KaratsubaMatchesSchoolbookForEveryLength) {
    Operands ops(0x4A4A);
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    for (int al = 16; al <= 140; al++) {
        for (int bl = al - 1; bl <= al + 1; bl++) {
            // Random words, then all-ones words: equal halves (no middle
            // product) and the longest carry chains.
            for (bool ones : {false, true}) {
                ONum oa = ops.ofWords(al), ob = ops.ofWords(bl);
                if (ones) {
                    BN_set_word(oa.get(), 1);
                    BN_lshift(oa.get(), oa.get(), 32 * al);
                    BN_sub_word(oa.get(), 1);
                    BN_set_word(ob.get(), 1);
                    BN_lshift(ob.get(), ob.get(), 32 * bl);
                    BN_sub_word(ob.get(), 1);
                }
                Num a = fromOssl(oa.get()), b = fromOssl(ob.get()), r = newNum();
                ASSERT_EQ(1, Tavu_XTAVU_XBN_mul(r.get(), a.get(), b.get(), ctx.get()));
                ASSERT_TRUE(matchesSchoolbook(r.get(), a.get(), b.get())) << al << "x" << bl << (ones ? " all ones" : "");
            }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Only one build of the Montgomery columns runs on a given processor; the
// other is checked against it here, for every modulus length.
TEST(TavuBn, MontgomeryColumnBuildsAgree) {
    if (!TavuBnHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    Operands ops(0xC011);
    for (int nl = 1; nl <= 140; nl++) {
        std::vector<uint32_t> np(static_cast<size_t>(nl)), t1(static_cast<size_t>(2 * nl + 3));
        for (auto &w : np) w = ops.word();
        np[0] |= 1;
        np.back() |= 1;
        for (auto &w : t1) w = ops.word();
        t1.back() = 0;
        std::vector<uint32_t> t2 = t1;
        uint32_t n0 = 0x9E3779B9u * static_cast<uint32_t>(nl);
        TavuBnMontColumnsPlain(t1.data(), np.data(), nl, 2 * nl + 2, n0);
        TavuBnMontColumnsAvx2(t2.data(), np.data(), nl, 2 * nl + 2, n0);
        ASSERT_EQ(t1, t2) << nl << " words";
    }
}
#endif

} // namespace
