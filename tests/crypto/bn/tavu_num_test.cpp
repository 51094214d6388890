// Fixed-size numbers: edge cases of the primitives and the modular operations.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/bn/tavu_num.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

// Zeroed at the start, so a test that sets only word 0 has a complete small number.
struct Num {
    TavuNum w;
    Num() { std::memset(w, 0, sizeof w); }
};

TEST(TavuNum, PrimitivesEdgeCases) {
    uint32_t a[2] = {0, 0}, b[1] = {0xFFFFFFFF}, one[1] = {1}, zero[1] = {0};
    // The word wraps to 0 and the carry is the return value; the subtraction below returns its
    // borrow the same way.
    EXPECT_EQ(1u, TavuNumAdd(a, b, one, 1));
    EXPECT_EQ(0u, a[0]);
    EXPECT_EQ(1u, TavuNumSub(a, zero, one, 1));
    EXPECT_EQ(0xFFFFFFFFu, a[0]);
    EXPECT_EQ(0u, TavuNumAdd(a, b, one, 0));
    uint32_t x[1] = {0x13}, y[1] = {0};
    EXPECT_EQ(0u, TavuNumRShift(y, x, 0, 1));
    EXPECT_EQ(0x13u, y[0]);
    // The bits shifted out come back at the top of the returned word: 0x13 >> 4 leaves 1 and
    // returns the 3 as 0x30000000.
    EXPECT_EQ(0x30000000u, TavuNumRShift(y, x, 4, 1));
    EXPECT_EQ(1u, y[0]);
    EXPECT_EQ(0u, TavuNumRShift(y, x, 32, 1));
    uint32_t e[3];
    // Three words hold bits 0 to 95, so exponent 96 gives zero rather than a write past the end.
    // Exponent 95 is bit 31 of word 2.
    TavuNumAssign2Exp(e, 96, 3);
    EXPECT_EQ(1, TavuNumIsZero(e, 3));
    TavuNumAssign2Exp(e, 95, 3);
    EXPECT_EQ(0x80000000u, e[2]);
    uint32_t big[5] = {0, 0, 0, 0, 1};
    EXPECT_EQ(129u, TavuNumBits(big, 5));
    EXPECT_EQ(0u, TavuNumBits(zero, 1));
    EXPECT_EQ(1, TavuNumIsZero(zero, 0));
    EXPECT_EQ(0, TavuNumCmp(big, big, 0));
    EXPECT_EQ(32u, TavuNumDigitBits(0x80000000u));
    EXPECT_EQ(0u, TavuNumDigitBits(0));
}

TEST(TavuNum, ModularEdgeCases) {
    Num r, b, m, e;
    b.w[0] = 2;
    m.w[0] = 4;
    r.w[0] = 0x55;
    // 2 and 4 share the factor 2, so there is no inverse.
    EXPECT_EQ(0, TavuNumModInv(r.w, b.w, m.w, 1));
    EXPECT_EQ(0x55u, r.w[0]); // untouched on failure
    b.w[0] = 3;
    m.w[0] = 7;
    ASSERT_EQ(1, TavuNumModInv(r.w, b.w, m.w, 1));
    // 3 * 5 = 15 = 2 * 7 + 1.
    EXPECT_EQ(5u, r.w[0]);
    // An even modulus with the constant-time flag fails; without it works.
    b.w[0] = 3;
    e.w[0] = 5;
    m.w[0] = 10;
    EXPECT_EQ(0, TavuNumModExpEx(r.w, b.w, e.w, 1, m.w, 1, TAVU_NUM_CONSTTIME));
    ASSERT_EQ(1, TavuNumModExpEx(r.w, b.w, e.w, 1, m.w, 1, 0));
    EXPECT_EQ(3u, r.w[0]); // 243 mod 10
    // A product that needs more than 129 words is refused.
    Num full;
    // All 129 words are full, so the square needs 258.
    for (uint32_t i = 0; i < TAVU_NUM_WORDS; i++) full.w[i] = 0xFFFFFFFF;
    r.w[0] = 0x77;
    EXPECT_EQ(0, TavuNumMult(r.w, full.w, full.w, TAVU_NUM_WORDS));
    EXPECT_EQ(0x77u, r.w[0]);
}

TEST(TavuNumTriple, SetAndFree) {
    TavuNumTriple t;
    TavuNumTriple_init(&t);
    tavu_test::Bytes p = tavu_test::hex("0102030405"), q = tavu_test::hex("ff"), g(600, 0x11);
    // The bytes are big-endian: the last four of p fill word 0 and the leftover 01 goes to word 1.
    // Of the 600 bytes of g, 516 fit.
    TavuNumTriple_set(&t, p.data(), 5, q.data(), 1, g.data(), 600);
    EXPECT_EQ(0x02030405u, t.first[0]);
    EXPECT_EQ(0x01u, t.first[1]);
    EXPECT_EQ(0xFFu, t.second[0]);
    EXPECT_EQ(0x11111111u, t.third[128]); // bytes beyond 129 words are ignored
    // Allocated with the library's own allocator because TavuNumTriple_free releases this buffer
    // and then clears the pointer.
    ASSERT_EQ(0, tavu_sftp_malloc(&t.encoded, 8));
    t.encodedLen = 8;
    TavuNumTriple_free(&t);
    EXPECT_EQ(nullptr, t.encoded);
    TavuNumTriple_init(nullptr);
    TavuNumTriple_free(nullptr);
}

} // namespace
