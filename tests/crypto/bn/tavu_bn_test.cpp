// Big numbers: records, the scratch context, and the product and square
// sizes where the algorithms switch.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_words.h"
#include "tavu_bn_test_util.h"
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
