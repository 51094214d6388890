// Big numbers: records, the scratch context, and the product and square
// sizes where the algorithms switch.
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

Num word(uint32_t w, bool negative = false) { return num(negative ? -static_cast<long long>(w) : w); }

TEST(TavuBn, BitLengths) {
    Num a = newNum();
    EXPECT_EQ(0, Tavu_XTAVU_XBN_num_bits(a.get()));
    Tavu_XTAVU_XBN_set_word(a.get(), 1);
    EXPECT_EQ(1, Tavu_XTAVU_XBN_num_bits(a.get()));
    const uint8_t big[] = {1, 0, 0, 0, 0};
    Tavu_XTAVU_XBN_bin2bn(big, sizeof big, a.get());
    EXPECT_EQ(33, Tavu_XTAVU_XBN_num_bits(a.get()));
    for (int b = 0; b < 32; b++) EXPECT_EQ(b + 1, Tavu_XTAVU_XBN_num_bits_word(1u << b)) << b;
    EXPECT_EQ(0, Tavu_XTAVU_XBN_num_bits_word(0));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_is_bit_set(a.get(), -1));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_set_bit(a.get(), -1));
}

TEST(TavuBn, SetWordAndBytes) {
    Num a = newNum();
    Tavu_XTAVU_XBN_set_word(a.get(), 0);
    EXPECT_EQ(0, a->top);
    const uint8_t one[] = {0, 0, 1};
    ASSERT_EQ(a.get(), Tavu_XTAVU_XBN_bin2bn(one, sizeof one, a.get()));
    EXPECT_EQ(1, a->top);
    EXPECT_EQ(1u, a->d[0]);
    Num z(Tavu_XTAVU_XBN_bin2bn(one, 0, nullptr));
    ASSERT_TRUE(z);
    EXPECT_EQ(0, z->top);
    // The shared one is static data: it cannot grow.
    const Tavu_XTAVU_XBIGNUM *o = Tavu_XTAVU_XBN_value_one();
    EXPECT_TRUE(Tavu_XTAVU_XBN_is_one(o));
    EXPECT_EQ(TAVU_XBN_FLG_STATIC_DATA, o->flags);
    Tavu_XTAVU_XBIGNUM copy = *o;
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_expand(&copy, 2));
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_expand(a.get(), TAVU_XBN_MAX_WORDS + 1));
}

// A length whose word count does not fit is refused before any byte past
// the first non-zero one is read (the word count must not wrap to zero).
TEST(TavuBn, BytesTooLongForAnyNumberAreRefused) {
    const uint8_t bytes[] = {0, 0, 1};
    struct Row {
        const uint8_t *s;
        uint32_t len; // past the end of bytes: only the leading ones may be read
    } rows[] = {{bytes + 2, 0xFFFFFFFFu}, {bytes + 2, 0xFFFFFFFEu}, {bytes + 2, 0xFFFFFFFDu},
                {bytes, 0xFFFFFFFFu}, {bytes + 2, 4u * TAVU_XBN_MAX_WORDS + 1u}};
    for (const Row &row : rows) {
        Num a = newNum();
        EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_bin2bn(row.s, row.len, a.get())) << row.len;
        EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_bin2bn(row.s, row.len, nullptr)) << row.len;
    }
}

// A record that lives on after its words were released (embedded in a
// context, on the stack) is an empty number: using it again grows fresh
// words instead of writing through the released ones.
TEST(TavuBn, FreedRecordCanBeUsedAgain) {
    Tavu_XTAVU_XBIGNUM a;
    Tavu_XTAVU_XBN_init(&a);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(&a, 7));
    Tavu_XTAVU_XBN_free(&a);
    EXPECT_EQ(nullptr, a.d);
    EXPECT_NE(0u, a.flags & TAVU_XBN_FLG_FREE);
    EXPECT_EQ(0, a.dmax);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(&a, 9));
    EXPECT_EQ(9u, a.d[0]);
    Tavu_XTAVU_XBN_clear_free(&a);
    EXPECT_EQ(nullptr, a.d);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_set_word(&a, 11));
    EXPECT_EQ(11u, a.d[0]);
    Tavu_XTAVU_XBN_free(&a);
}

TEST(TavuBn, CompareWithSignsAndNulls) {
    Num m1 = word(1, true), z = word(0);
    EXPECT_EQ(-1, Tavu_XTAVU_XBN_cmp(m1.get(), z.get()));
    EXPECT_EQ(1, Tavu_XTAVU_XBN_cmp(z.get(), m1.get()));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(nullptr, nullptr));
    EXPECT_EQ(1, Tavu_XTAVU_XBN_cmp(nullptr, z.get()));
    EXPECT_EQ(-1, Tavu_XTAVU_XBN_cmp(z.get(), nullptr));
}

TEST(TavuBn, DivisionSignsAndRefusals) {
    struct Row {
        long long num, div, q, r;
    } rows[] = {{7, -2, -3, 1}, {-7, 2, -3, -1}, {-7, -2, 3, -1}, {3, 7, 0, 3}, {-3, 7, 0, -3}, {0, 5, 0, 0}};
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    for (const Row &row : rows) {
        Num n = word(static_cast<uint32_t>(row.num < 0 ? -row.num : row.num), row.num < 0);
        Num d = word(static_cast<uint32_t>(row.div < 0 ? -row.div : row.div), row.div < 0);
        Num q = newNum(), r = newNum();
        ASSERT_EQ(1, Tavu_XTAVU_XBN_div(q.get(), r.get(), n.get(), d.get(), ctx.get())) << row.num << "/" << row.div;
        EXPECT_EQ(row.q, value(q.get())) << row.num << "/" << row.div;
        EXPECT_EQ(row.r, value(r.get())) << row.num << "/" << row.div;
    }
    Num n = word(7), zero = word(0), q = newNum();
    EXPECT_EQ(0, Tavu_XTAVU_XBN_div(q.get(), nullptr, n.get(), zero.get(), ctx.get()));
    // A dividend with a zero top word is refused.
    Num bad = word(7);
    Tavu_XTAVU_XBN_expand(bad.get(), 2);
    bad->d[1] = 0;
    bad->top = 2;
    EXPECT_EQ(0, Tavu_XTAVU_XBN_div(q.get(), nullptr, bad.get(), n.get(), ctx.get()));
    EXPECT_EQ(0u, ctx->frameDepth);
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

TEST(TavuBn, WordOperationsCrossZero) {
    Num a = word(3);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_sub_word(a.get(), 5));
    EXPECT_EQ(-2, value(a.get()));
    Num b = word(3, true);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_add_word(b.get(), 5));
    EXPECT_EQ(2, value(b.get()));
    Num c = word(5, true);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_add_word(c.get(), 5));
    EXPECT_EQ(0, value(c.get()));
    EXPECT_EQ(0xFFFFFFFFu, Tavu_XTAVU_XBN_mod_word(c.get(), 0));
}

// A negative number shifted to nothing is zero, not a negative zero that
// compares below 0.
TEST(TavuBn, ShiftToZeroDropsTheSign) {
    Num m1 = word(1, true), zero = word(0), r = newNum();
    ASSERT_EQ(1, Tavu_XTAVU_XBN_rshift1(r.get(), m1.get()));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(r.get(), zero.get()));
    EXPECT_EQ(0, r->neg);
    Num m5 = word(5, true);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_rshift(r.get(), m5.get(), 3));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_cmp(r.get(), zero.get()));
    EXPECT_EQ(0, r->neg);
}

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

TEST(TavuBnCtx, FramesLendAndTakeBack) {
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    std::vector<Tavu_XTAVU_XBIGNUM *> lent;
    for (int i = 0; i < 40; i++) {
        Tavu_XTAVU_XBIGNUM *t = Tavu_XTAVU_XBN_CTX_get(ctx.get());
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0, t->top);
        Tavu_XTAVU_XBN_set_word(t, static_cast<uint32_t>(i + 1));
        lent.push_back(t);
    }
    EXPECT_EQ(48u, ctx->poolSize); // blocks of 16
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    Tavu_XTAVU_XBIGNUM *inner = Tavu_XTAVU_XBN_CTX_get(ctx.get());
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
    EXPECT_EQ(40u, ctx->used);
    // The number lent again is zero but keeps its words.
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    EXPECT_EQ(inner, Tavu_XTAVU_XBN_CTX_get(ctx.get()));
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
    for (int i = 0; i < 40; i++) EXPECT_EQ(static_cast<uint32_t>(i + 1), lent[static_cast<size_t>(i)]->d[0]);
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
    EXPECT_EQ(0u, ctx->used);
    EXPECT_EQ(0u, ctx->frameDepth);
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    Tavu_XTAVU_XBIGNUM *first = Tavu_XTAVU_XBN_CTX_get(ctx.get());
    EXPECT_EQ(lent[0], first);
    EXPECT_EQ(0, first->top);
    EXPECT_GE(first->dmax, 1);
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
}

// A context whose block allocation failed lends nothing more in that frame;
// closing the frame clears the state.
TEST(TavuBnCtx, FailedBlockStopsTheFrame) {
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_CTX_get(ctx.get()));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_CTX_get(ctx.get()));
    // Frames opened meanwhile close without releasing.
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    EXPECT_EQ(1u, ctx->errStack);
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_CTX_get(ctx.get()));
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
    EXPECT_EQ(0u, ctx->tooMany);
    Tavu_XTAVU_XBN_CTX_start(ctx.get());
    EXPECT_NE(nullptr, Tavu_XTAVU_XBN_CTX_get(ctx.get()));
    Tavu_XTAVU_XBN_CTX_end(ctx.get());
    EXPECT_EQ(0u, ctx->frameDepth);
}

// Deep nesting grows the frame stack past its first 32 entries.
TEST(TavuBnCtx, FrameStackGrows) {
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    for (int i = 0; i < 100; i++) {
        Tavu_XTAVU_XBN_CTX_start(ctx.get());
        ASSERT_NE(nullptr, Tavu_XTAVU_XBN_CTX_get(ctx.get()));
    }
    EXPECT_EQ(100u, ctx->frameDepth);
    EXPECT_EQ(100u, ctx->used);
    for (int i = 0; i < 100; i++) Tavu_XTAVU_XBN_CTX_end(ctx.get());
    EXPECT_EQ(0u, ctx->used);
    EXPECT_EQ(0u, ctx->frameDepth);
}

} // namespace
