// The two-halves 128-bit integers of the 32-bit builds: known results at the
// carries, borrows and sign edges, and, where the compiler has its own
// 128-bit type, the same operations on random operands compared with it.
#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/bn/tavu_bn_wide.h"
#include "support/test_support.h"

namespace {

using U = TavuWide128<false>;
using I = TavuWide128<true>;
// Every bit of one half set, 2^64 - 1. As a high half it is also the sign extension of a negative
// 64-bit value.
constexpr uint64_t kAll = ~uint64_t{0};

struct Halves {
    uint64_t hi, lo;
};

// Reads both signednesses through the same two unsigned halves, so signed results are compared as
// two's complement bit patterns: -5 is {kAll, 2^64 - 5}.
template <bool S> Halves halves(TavuWide128<S> v) { return {v.high(), v.low()}; }

void expectHalves(Halves want, Halves got, const char *what) {
    EXPECT_EQ(want.hi, got.hi) << what;
    EXPECT_EQ(want.lo, got.lo) << what;
}

// The expected halves follow from exact arithmetic. The largest product is (2^64 - 1)^2 = 2^128 -
// 2^65 + 1, so the high half is 2^64 - 2 and the low half 1. The arithmetic shift by 62 starts
// from -2^62 * 4 = -2^64, which only the high half can tell from zero, and gives -4.
TEST(TavuWide128, KnownResults) {
    struct Case {
        const char *what;
        Halves got, want;
    } cases[] = {
        {"carry into the high half", halves(U(kAll) + U(1u)), {1, 0}},
        {"carry out of 128 bits wraps", halves(U::fromHalves(kAll, kAll) + U(1u)), {0, 0}},
        {"borrow from the high half", halves(U::fromHalves(1, 0) - U(1u)), {0, kAll}},
        {"0 - 1 wraps to all ones", halves(U(0u) - U(1u)), {kAll, kAll}},
        {"largest 64x64 product", halves(U(kAll) * U(kAll)), {kAll - 1, 1}},
        {"product with a 32-bit factor", halves(U(0xffffffff00000001u) * U(0xffffffffu)),
         {0xfffffffeu, 0x1ffffffffu}},
        {"cross terms of a 128x64 product", halves(U::fromHalves(2, 3) * U(5u)), {10, 15}},
        {"negative widened", halves(I(int64_t{-5})), {kAll, static_cast<uint64_t>(-5)}},
        {"signed product of two negatives", halves(I(int64_t{-3}) * I(int64_t{-7})), {0, 21}},
        {"signed product of mixed signs", halves(I(int64_t{-3}) * I(int64_t{7})), {kAll, static_cast<uint64_t>(-21)}},
        {"logical shift by 64", halves(U::fromHalves(0x8000000000000000u, 7) >> 64), {0, 0x8000000000000000u}},
        {"logical shift by 62", halves(U::fromHalves(1, 0) >> 62), {0, 4}},
        {"arithmetic shift by 62", halves(I(int64_t{-1} * (int64_t{1} << 62)) * I(int64_t{4}) >> 62),
         {kAll, static_cast<uint64_t>(-4)}},
        {"arithmetic shift by 64", halves(I::fromHalves(kAll, 0) >> 64), {kAll, kAll}},
        {"arithmetic shift by 100", halves(I::fromHalves(0x8000000000000000u, 0) >> 100),
         {kAll, static_cast<uint64_t>(int64_t{-1} << 27)}},
        {"left shift across the halves", halves(U(0x8000000000000001u) << 1), {1, 2}},
    };
    for (const Case &c : cases) expectHalves(c.want, c.got, c.what);
    // Narrowing keeps the low half and drops the high one, here 0xfffffffe.
    EXPECT_EQ(uint64_t{0x1ffffffffu}, static_cast<uint64_t>(U(0xffffffff00000001u) * U(0xffffffffu)));
    EXPECT_EQ(int64_t{-21}, static_cast<int64_t>(I(int64_t{-3}) * I(int64_t{7})));
}

#if defined(__SIZEOF_INT128__)
// Builds the same operands in both types from the same random halves, then compares each result
// bit for bit.
TEST(TavuWide128, MatchesTheCompilersType) {
    tavu_test::TestRng rng(128);
    for (int i = 0; i < 20000; i++) {
        const uint64_t a = rng.next(), b = rng.next(), c = rng.next(), d = rng.next();
        // The count must stay below 128, because shifting the built-in type by its full width or
        // more is undefined.
        const int n = static_cast<int>(rng.below(128));
        const unsigned __int128 x = (static_cast<unsigned __int128>(a) << 64) | b;
        const unsigned __int128 y = (static_cast<unsigned __int128>(c) << 64) | d;
        const U ux = U::fromHalves(a, b), uy = U::fromHalves(c, d);
        // The second parameter is generic so that one check takes both the signed and the unsigned
        // wide type.
        const auto same = [](unsigned __int128 want, auto got) {
            return static_cast<uint64_t>(want >> 64) == got.high() && static_cast<uint64_t>(want) == got.low();
        };
        ASSERT_TRUE(same(x + y, ux + uy));
        ASSERT_TRUE(same(x - y, ux - uy));
        ASSERT_TRUE(same(x * y, ux * uy));
        ASSERT_TRUE(same(x >> n, ux >> n));
        ASSERT_TRUE(same(x << n, ux << n));
        // The same bits as x read as signed, so about half of the rounds shift a negative value
        // and need sign bits brought in from the top.
        const __int128 sx = static_cast<__int128>(x);
        const I ix = I::fromHalves(a, b);
        // (The signed product has the unsigned one's bits: checked above.)
        ASSERT_TRUE(same(static_cast<unsigned __int128>(sx >> n), ix >> n)) << n;
        // The factors are cut to 64 bits so that the built-in signed product cannot overflow: its
        // magnitude is at most 2^126.
        const int64_t sa = static_cast<int64_t>(a), sc = static_cast<int64_t>(c);
        ASSERT_TRUE(same(static_cast<unsigned __int128>(static_cast<__int128>(sa) * sc), I(sa) * I(sc)));
    }
}
#endif

} // namespace
