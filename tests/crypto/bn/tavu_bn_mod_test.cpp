// Modular arithmetic on small known values: exponentiation, inverses, gcd,
// Kronecker symbols, square roots and reciprocals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_mont64.h"
#include "tavu_bn_test_util.h"
#include "tavu_sftposal.h"

namespace {

using namespace bntest;

// Feeds short tables of signed integers through the modular functions and compares the results,
// read back with value(), with answers that can be worked out by hand. Inputs and supplied
// destinations are held in Num owners, while a result requested with a null destination is a raw
// pointer that the test frees itself. The operations within one test share the fixture's context,
// and the teardown then requires its frame and use counters to be back at zero, so an operation
// that leaves a frame open fails its test even when its answer was right.
class TavuBnMod : public ::testing::Test {
  protected:
    void TearDown() override {
        // Every operation closed the frames it opened, also when it failed.
        EXPECT_EQ(0u, ctx->frameDepth);
        EXPECT_EQ(0u, ctx->used);
    }
    Ctx ctx{Tavu_XTAVU_XBN_CTX_new()};
};

TEST_F(TavuBnMod, ExponentiationOnKnownValues) {
    struct Row {
        // r is a^p mod m in the range 0 to m - 1. The moduli mix odd 497 with even 10 and 1024
        // because the dispatcher treats the two differently. A negative base wraps up: (-2)^3 =
        // -8, and 497 - 8 = 489. A zero exponent gives 1.
        long long a, p, m, r;
    } rows[] = {{4, 13, 497, 445}, {3, 5, 10, 3}, {7, 0, 10, 1}, {7, 0, 497, 1}, {0, 5, 497, 0}, {0, 5, 10, 0},
                {-2, 3, 497, 489}, {2, 10, 1024, 0}};
    for (const Row &row : rows) {
        Num a = num(row.a), p = num(row.p), m = num(row.m), r = newNum();
        ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp(r.get(), a.get(), p.get(), m.get(), ctx.get())) << row.a << "^" << row.p;
        EXPECT_EQ(row.r, value(r.get())) << row.a << "^" << row.p << " mod " << row.m;
    }
}

TEST_F(TavuBnMod, ExponentiationRefusals) {
    Num a = num(3), p = num(5), even = num(10), odd = num(11), r = newNum();
    // Montgomery arithmetic needs an odd modulus, so 10 is refused with 0. Both calls come before
    // the flag is set on p, which leaves the modulus as the reason.
    EXPECT_EQ(0, Tavu_XTAVU_XBN_mod_exp_mont(r.get(), a.get(), p.get(), even.get(), ctx.get(), nullptr));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_mod_exp_mont_word(r.get(), 3, p.get(), even.get(), ctx.get(), nullptr));
    // The flag stays on p for the rest of the test. With the odd modulus 11, the -1 from the next
    // two calls is therefore due to the flag, not to the modulus.
    p->flags |= TAVU_XBN_FLG_CONSTTIME;
    EXPECT_EQ(-1, Tavu_XTAVU_XBN_mod_exp_recp(r.get(), a.get(), p.get(), odd.get(), ctx.get()));
    EXPECT_EQ(-1, Tavu_XTAVU_XBN_mod_exp_mont_word(r.get(), 3, p.get(), odd.get(), ctx.get(), nullptr));
    EXPECT_EQ(0, Tavu_XTAVU_XBN_mod_exp_mont_consttime(r.get(), a.get(), p.get(), even.get(), ctx.get(), nullptr));
    // The dispatcher sends an even modulus to the reciprocal form.
    EXPECT_EQ(-1, Tavu_XTAVU_XBN_mod_exp(r.get(), a.get(), p.get(), even.get(), ctx.get()));
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp(r.get(), a.get(), p.get(), odd.get(), ctx.get()));
    EXPECT_EQ(1, value(r.get())); // 3^5 = 243 = 22 * 11 + 1
}

TEST_F(TavuBnMod, InversesOnKnownValues) {
    struct Row {
        // Negative inputs count by residue: -3 is 4 mod 7, and 4 * 2 = 8 = 7 + 1. A modulus of -7
        // gives the same answer as 7. Rows without an inverse share a factor with n, such as 6 and
        // 9.
        long long a, n, inv; // inv -1: none
    } rows[] = {{3, 7, 5}, {2, 4, -1}, {-3, 7, 2}, {10, 7, 5}, {0, 7, -1}, {6, 9, -1}, {3, -7, 5}, {5, 12, 5}};
    for (const Row &row : rows) {
        Num a = num(row.a), n = num(row.n);
        Tavu_XTAVU_XBIGNUM *r = Tavu_XTAVU_XBN_mod_inverse(nullptr, a.get(), n.get(), ctx.get());
        if (row.inv < 0) {
            EXPECT_EQ(nullptr, r) << row.a << " mod " << row.n;
        } else {
            ASSERT_NE(nullptr, r) << row.a << " mod " << row.n;
            EXPECT_EQ(row.inv, value(r)) << row.a << " mod " << row.n;
        }
        Tavu_XTAVU_XBN_free(r);
        // The branch-free form gives the same answers.
        a->flags |= TAVU_XBN_FLG_CONSTTIME;
        // Here the result goes into a number the test already owns, so c is not freed.
        Num into = newNum();
        Tavu_XTAVU_XBIGNUM *c = Tavu_XTAVU_XBN_mod_inverse(into.get(), a.get(), n.get(), ctx.get());
        if (row.inv < 0) {
            EXPECT_EQ(nullptr, c);
        } else {
            ASSERT_NE(nullptr, c) << row.a << " mod " << row.n << " constant time";
            EXPECT_EQ(row.inv, value(c)) << row.a << " mod " << row.n << " constant time";
        }
    }
}

TEST_F(TavuBnMod, GcdAndKronecker) {
    struct G {
        // The result drops signs, and gcd(0, 0) is 0. The last row has a large common power of
        // two: 2^20 and 3 * 2^12 share 2^12.
        long long a, b, g;
    } gcds[] = {{0, 5, 5}, {12, -18, 6}, {0, 0, 0}, {-7, 0, 7}, {1u << 20, 3u << 12, 1u << 12}};
    for (const G &g : gcds) {
        Num a = num(g.a), b = num(g.b), r = newNum();
        ASSERT_EQ(1, Tavu_XTAVU_XBN_gcd(r.get(), a.get(), b.get(), ctx.get()));
        EXPECT_EQ(g.g, value(r.get())) << g.a << ", " << g.b;
    }
    struct K {
        long long a, b;
        int k;
    } syms[] = {{2, 7, 1}, {3, 7, -1}, {0, 1, 1}, {6, 4, 0}, {-1, -1, -1}, {1, 0, 1}, {2, 0, 0}, {5, -3, -1}};
    for (const K &k : syms) {
        Num a = num(k.a), b = num(k.b);
        EXPECT_EQ(k.k, Tavu_XTAVU_XBN_kronecker(a.get(), b.get(), ctx.get())) << k.a << " / " << k.b;
    }
}

TEST_F(TavuBnMod, SquareRootsOnSmallPrimes) {
    struct Row {
        long long a, p;
        bool exists;
    } rows[] = {{2, 7, true}, {4, 13, true}, {13, 17, true}, {3, 7, false}, {5, 13, false}, {0, 13, true},
                {1, 17, true}, {16, 17, true}, {3, 17, false}, {1, 2, true}, {9, 2, true}, {-2, 7, false}, {-3, 7, true}};
    for (const Row &row : rows) {
        Num a = num(row.a), p = num(row.p);
        Tavu_XTAVU_XBIGNUM *r = Tavu_XTAVU_XBN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get());
        ASSERT_EQ(row.exists, r != nullptr) << row.a << " mod " << row.p;
        if (r != nullptr) {
            long long x = value(r);
            // The % operator keeps the sign of the dividend, so p is added before reducing again:
            // -3 % 7 is -3, then 4. Squaring the answer accepts either root.
            long long want = ((row.a % row.p) + row.p) % row.p;
            EXPECT_EQ(want, (x * x) % row.p) << row.a << " mod " << row.p << " root " << x;
            EXPECT_LT(x, row.p);
        }
        Tavu_XTAVU_XBN_free(r);
    }
    Num two = num(2), seven = num(7), r = newNum();
    ASSERT_NE(nullptr, Tavu_XTAVU_XBN_mod_sqrt(r.get(), two.get(), seven.get(), ctx.get()));
    EXPECT_TRUE(value(r.get()) == 3 || value(r.get()) == 4);
    Num four = num(4), bad = num(15);
    // The moduli 8 and 1 are not primes and give null. The temporary from num() lives until the
    // call has returned.
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_mod_sqrt(nullptr, four.get(), num(8).get(), ctx.get()));
    EXPECT_EQ(nullptr, Tavu_XTAVU_XBN_mod_sqrt(nullptr, four.get(), num(1).get(), ctx.get()));
    (void)bad;
}

TEST_F(TavuBnMod, ReciprocalOfASmallerDividend) {
    Num n = num(1000), m = num(999), q = newNum(), rem = newNum();
    Tavu_XTAVU_XBN_RECP_CTX recp;
    Tavu_XTAVU_XBN_RECP_CTX_init(&recp);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_RECP_CTX_set(&recp, n.get(), ctx.get()));
    // A stale 77 would show if the short path for 999 < 1000 left the quotient unwritten.
    Tavu_XTAVU_XBN_set_word(q.get(), 77);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_div_recp(q.get(), rem.get(), m.get(), &recp, ctx.get()));
    EXPECT_EQ(0, value(q.get()));
    EXPECT_EQ(999, value(rem.get()));
    Num big = num(123456789);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_div_recp(q.get(), rem.get(), big.get(), &recp, ctx.get()));
    EXPECT_EQ(123456, value(q.get()));
    EXPECT_EQ(789, value(rem.get()));
    Num r = newNum();
    // The return value is the shift length, and the number is 2^7 / 10 = 12.8 rounded down to 12.
    ASSERT_EQ(7, Tavu_XTAVU_XBN_reciprocal(r.get(), num(10).get(), 7, ctx.get()));
    EXPECT_EQ(12, value(r.get()));
    Tavu_XTAVU_XBN_RECP_CTX_free(&recp);
}

} // namespace
