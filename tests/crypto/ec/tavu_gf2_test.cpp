// Polynomial arithmetic over GF(2) against OpenSSL's BN_GF2m functions.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/ec/tavu_gf2.h"
#include "ec_test_util.h"

using ectest::Bn;
using ectest::BnCtx;
using ectest::fromBn;
using ectest::hexOf;
using ectest::toBn;

namespace {

// A wide work value: room for products before reduction.
struct Wide {
    uint32_t w[TAVU_GF2_WIDE_WORDS];
    // Narrower values are copied into the low words and results are read over the full width, so
    // the upper words must start at zero.
    Wide() { std::memset(w, 0, sizeof w); }
};

// The degree is taken from the first term alone, so terms must start with the highest exponent.
struct Field {
    const char *name;
    std::vector<int> terms; // exponents of f, highest first, ending with 0
};

// The reduction polynomials of the binary named curves, and one of degree
// 163 with a different pentanomial.
const std::vector<Field> &fields() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The division test picks entry 1 by position, so the order matters.
    static const std::vector<Field> f = {
        {"x^163+x^8+x^2+x+1", {163, 8, 2, 1, 0}}, {"x^163+x^7+x^6+x^3+1", {163, 7, 6, 3, 0}},
        {"x^191+x^9+1", {191, 9, 0}},             {"x^239+x^36+1", {239, 36, 0}},
        {"x^359+x^68+1", {359, 68, 0}},           {"x^431+x^120+1", {431, 120, 0}},
    };
    return f;
}

// Sets one bit per exponent: 163 is bit 3 of word 5. The width is the degree plus one, 164 here,
// so that f itself fits below it.
void makeField(const Field &f, TavuGf2Field *d) {
    std::memset(d, 0, sizeof(*d));
    for (int e : f.terms) d->f[e / 32] |= 1u << (e % 32);
    d->w = static_cast<uint32_t>(f.terms[0]) + 1;
}

// Fills whole words and then trims the last one: 163 bits take six words, and the mask 7 keeps
// bits 160 to 162. For a multiple of 32 no mask is applied, as a[bits / 32] would lie past the
// filled words. bits must not exceed 32 * words.
void randomBits(tavu_test::TestRng &rng, uint32_t *a, uint32_t words, uint32_t bits) {
    std::memset(a, 0, 4 * words);
    for (uint32_t i = 0; i < (bits + 31) / 32; i++) a[i] = static_cast<uint32_t>(rng.next());
    if (bits % 32) a[bits / 32] &= (1u << (bits % 32)) - 1;
}

// Going through a BIGNUM drops leading zero words, so the same value in arrays of different widths
// prints the same text.
std::string hexWords(const uint32_t *a, uint32_t n) { return hexOf(toBn(a, n).get()); }

// The carry-less product by shifts and OpenSSL's GF(2) additions.
Bn clmul(const BIGNUM *a, const BIGNUM *b) {
    Bn r(BN_new()), t(BN_new());
    BN_zero(r.get());
    // Every set bit i of b adds a shifted by i, with no carries: for 3 times 3 that is 3 xor 6 =
    // 5.
    for (int i = 0; i < BN_num_bits(b); i++) {
        if (!BN_is_bit_set(b, i)) continue;
        BN_lshift(t.get(), a, i);
        BN_GF2m_add(r.get(), r.get(), t.get());
    }
    return r;
}

TEST(Gf2, SmallProducts) {
    uint32_t a[TAVU_GF2_WORDS] = {3}, r[TAVU_GF2_WORDS] = {0};
    TavuGf2PolyMulW(64, a, a, r);
    EXPECT_EQ(5u, r[0]); // (x + 1)^2 = x^2 + 1
    EXPECT_EQ(0u, r[1]);

    // Squaring moves coefficient i to 2i because the cross terms cancel in pairs, so 32 ones
    // spread over 63 bits and fill both result words.
    uint32_t ones[TAVU_GF2_WORDS] = {0xFFFFFFFF};
    TavuGf2PolyMulW(64, ones, ones, r);
    EXPECT_EQ(0x55555555u, r[0]); // exactly the even coefficients 0 .. 62
    EXPECT_EQ(0x55555555u, r[1]);

    // The product table against OpenSSL, entry by entry.
    for (uint32_t x = 0; x < 16; x++)
        for (uint32_t y = 0; y < 16; y++) {
            Bn bx(BN_new()), by(BN_new());
            BN_set_word(bx.get(), x);
            BN_set_word(by.get(), y);
            // The first factor is the high part of the index: 3 times 3 is entry 51 and holds 5.
            EXPECT_EQ(BN_get_word(clmul(bx.get(), by.get()).get()), TavuGf2MulTable[16 * x + y]) << x << "*" << y;
        }
}

TEST(Gf2, DivisionOfTheTopMonomial) {
    TavuGf2Field d;
    makeField(fields()[1], &d); // x^163 + x^7 + x^6 + x^3 + 1
    uint32_t a[TAVU_GF2_WORDS] = {0}, r[TAVU_GF2_WORDS] = {0}, q[TAVU_GF2_WORDS] = {0};
    // The width of 164 is needed here, since a bit at or above the width would be ignored.
    TavuGf2SetBit(d.w, a, 163);
    // x^163 is one times f plus the lower terms of f, so the remainder is those terms and the
    // quotient below is 1.
    TavuGf2Mod(&d, a, d.f, r);
    uint32_t want[TAVU_GF2_WORDS] = {(1u << 7) | (1u << 6) | (1u << 3) | 1u};
    EXPECT_EQ(0, TavuGf2Cmp(&d, r, want));
    TavuGf2Div(&d, a, d.f, q);
    uint32_t one[TAVU_GF2_WORDS] = {1};
    EXPECT_EQ(0, TavuGf2Cmp(&d, q, one));
    // By one: the quotient is a and the remainder zero; of zero: zero.
    TavuGf2Div(&d, a, one, q);
    EXPECT_EQ(0, TavuGf2Cmp(&d, q, a));
    TavuGf2Mod(&d, a, one, r);
    // The zero polynomial has degree -1, which keeps it apart from the constant 1 of degree 0.
    EXPECT_EQ(-1, TavuGf2Degree(&d, r));
    uint32_t zero[TAVU_GF2_WORDS] = {0};
    TavuGf2Mod(&d, zero, d.f, r);
    EXPECT_EQ(-1, TavuGf2Degree(&d, r));
    // A lower degree than the divisor: quotient 0, remainder the dividend.
    TavuGf2Div(&d, want, d.f, q);
    TavuGf2Mod(&d, want, d.f, r);
    // Before these two calls q held x^163 and r was zero, so both checks need freshly written
    // results.
    EXPECT_EQ(-1, TavuGf2Degree(&d, q));
    EXPECT_EQ(0, TavuGf2Cmp(&d, r, want));
}

TEST(Gf2, FieldOperationsMatchOpenSsl) {
    tavu_test::TestRng rng(163);
    BnCtx ctx(BN_CTX_new());
    const int rounds = ectest::kSanitized ? 8 : 24;
    for (const Field &f : fields()) {
        SCOPED_TRACE(f.name);
        TavuGf2Field d;
        makeField(f, &d);
        Bn poly = toBn(d.f, TAVU_GF2_WORDS);
        const uint32_t m = d.w - 1;
        for (int i = 0; i < rounds; i++) {
            uint32_t a[TAVU_GF2_WORDS], b[TAVU_GF2_WORDS], r[TAVU_GF2_WORDS] = {0};
            // The first two rounds use the full m bits; later ones drop up to 39, which also
            // covers factors of lower degree.
            randomBits(rng, a, TAVU_GF2_WORDS, m - rng.below(i < 2 ? 1 : 40));
            randomBits(rng, b, TAVU_GF2_WORDS, m);
            if (i == 0) {
                std::memset(b, 0, sizeof b); // one
                b[0] = 1;
            }
            Bn ba = toBn(a, TAVU_GF2_WORDS), bb = toBn(b, TAVU_GF2_WORDS), want(BN_new());

            TavuGf2Add(&d, a, b, r);
            BN_GF2m_add(want.get(), ba.get(), bb.get());
            EXPECT_EQ(hexOf(want.get()), hexWords(r, TAVU_GF2_WORDS)) << "add";

            TavuGf2MulMod(&d, a, b, r);
            BN_GF2m_mod_mul(want.get(), ba.get(), bb.get(), poly.get(), ctx.get());
            EXPECT_EQ(hexOf(want.get()), hexWords(r, TAVU_GF2_WORDS)) << "mulmod";

            std::memcpy(r, a, sizeof r);
            // r is both factors and the result, so the product must not be written over a factor
            // that is still being read.
            TavuGf2MulMod(&d, r, r, r); // in place
            BN_GF2m_mod_sqr(want.get(), ba.get(), poly.get(), ctx.get());
            EXPECT_EQ(hexOf(want.get()), hexWords(r, TAVU_GF2_WORDS)) << "square in place";

            TavuGf2Inv(&d, a, r);
            // f is irreducible, so any nonzero a has an inverse. With at least 124 random bits a
            // is not expected to be zero.
            ASSERT_EQ(1, BN_GF2m_mod_inv(want.get(), ba.get(), poly.get(), ctx.get()));
            EXPECT_EQ(hexOf(want.get()), hexWords(r, TAVU_GF2_WORDS)) << "inverse";
            uint32_t prod[TAVU_GF2_WORDS];
            TavuGf2MulMod(&d, a, r, prod);
            EXPECT_EQ("01", hexWords(prod, TAVU_GF2_WORDS)) << "a * a^-1";

            // The unreduced product, and its reduction by the wide division.
            Wide wa, wb, wp, wr, wf;
            std::memcpy(wa.w, a, sizeof a);
            std::memcpy(wb.w, b, sizeof b);
            std::memcpy(wf.w, d.f, sizeof d.f);
            // Two factors of d.w coefficients give at most 2 * d.w - 1: for degree 163 that is
            // 327. The reduction below uses the same width so that the whole product is divided.
            TavuGf2PolyMulW(2 * d.w - 1, wa.w, wb.w, wp.w);
            Bn full = clmul(ba.get(), bb.get());
            EXPECT_EQ(hexOf(full.get()), hexWords(wp.w, TAVU_GF2_WIDE_WORDS)) << "product";
            TavuGf2ModW(2 * d.w - 1, wp.w, wf.w, wr.w);
            BN_GF2m_mod(want.get(), full.get(), poly.get());
            EXPECT_EQ(hexOf(want.get()), hexWords(wr.w, TAVU_GF2_WIDE_WORDS)) << "mod";
        }
        uint32_t one[TAVU_GF2_WORDS] = {1}, r[TAVU_GF2_WORDS], zero[TAVU_GF2_WORDS] = {0};
        TavuGf2Inv(&d, one, r);
        EXPECT_EQ("01", hexWords(r, TAVU_GF2_WORDS));
        // Zero has no inverse. The function writes 0, replacing the 1 that r held from the call
        // before.
        TavuGf2Inv(&d, zero, r);
        EXPECT_EQ("0", hexWords(r, TAVU_GF2_WORDS));
    }
}

TEST(Gf2, DivisionOfArbitraryPolynomials) {
    // q b + r = a with deg r < deg b, which fixes q and r.
    tavu_test::TestRng rng(2);
    for (int i = 0; i < 40; i++) {
        const uint32_t w = 64 + rng.below(900);
        Wide a, b, q, r;
        randomBits(rng, a.w, TAVU_GF2_WIDE_WORDS, w - rng.below(64));
        randomBits(rng, b.w, TAVU_GF2_WIDE_WORDS, 1 + rng.below(w - 1));
        // A random divisor can come out as zero, for which no quotient exists, so it is replaced
        // by 1.
        if (TavuGf2DegreeW(w, b.w) < 0) b.w[0] = 1;
        TavuGf2DivW(w, a.w, b.w, q.w);
        TavuGf2ModW(w, a.w, b.w, r.w);
        Bn ba = toBn(a.w, TAVU_GF2_WIDE_WORDS), bb = toBn(b.w, TAVU_GF2_WIDE_WORDS);
        Bn bq = toBn(q.w, TAVU_GF2_WIDE_WORDS), br = toBn(r.w, TAVU_GF2_WIDE_WORDS);
        Bn qb = clmul(bq.get(), bb.get()), sum(BN_new());
        BN_GF2m_add(sum.get(), qb.get(), br.get());
        EXPECT_EQ(hexOf(ba.get()), hexOf(sum.get())) << "w=" << w;
        // Comparing bit lengths compares degrees. For b = 1 it forces the remainder to be zero.
        EXPECT_LT(BN_num_bits(br.get()), BN_num_bits(bb.get()));
    }
}

TEST(Gf2, ShiftsDegreesAndComparisonsStayBelowTheWidth) {
    tavu_test::TestRng rng(77);
    for (int i = 0; i < 60; i++) {
        const uint32_t w = 1 + rng.below(TAVU_GF2_MAX_BITS);
        const uint32_t n = TavuGf2Words(w);
        uint32_t a[TAVU_GF2_WORDS], r[TAVU_GF2_WORDS];
        randomBits(rng, a, TAVU_GF2_WORDS, 32 * n); // bits above w too
        Bn full = toBn(a, n), masked(BN_new()), want(BN_new());
        BN_copy(masked.get(), full.get());
        BN_mask_bits(masked.get(), static_cast<int>(w));

        TavuGf2Shl1(w, a, r);
        // The unmasked value serves here: bits at or above w only move further up and are cut off
        // by the mask.
        BN_lshift1(want.get(), full.get());
        BN_mask_bits(want.get(), static_cast<int>(w));
        EXPECT_EQ(hexOf(want.get()), hexWords(r, n)) << "shl1 w=" << w;

        TavuGf2Shr1(w, a, r);
        // A right shift must start from the masked value, or bit w would come down into position w
        // - 1.
        BN_rshift1(want.get(), masked.get());
        EXPECT_EQ(hexOf(want.get()), hexWords(r, n)) << "shr1 w=" << w;

        // Shifts of w and more are included; they push everything out and must leave zero.
        const uint32_t s = rng.below(w + 40);
        TavuGf2ShlN(w, a, s, r);
        BN_lshift(want.get(), full.get(), static_cast<int>(s));
        BN_mask_bits(want.get(), static_cast<int>(w));
        EXPECT_EQ(hexOf(want.get()), hexWords(r, n)) << "shl " << s << " w=" << w;

        EXPECT_EQ(BN_num_bits(masked.get()) - 1, TavuGf2DegreeW(w, a)) << "w=" << w;

        // Bits at and above w do not count in a comparison.
        uint32_t b[TAVU_GF2_WORDS];
        std::memcpy(b, a, sizeof b);
        if (w % 32 != 0) {
            // Flips a bit of the last word that lies at or above w: for w = 70 it is one of bits 6
            // to 31 of word 2, that is 70 to 95. When w is a multiple of 32 the last word has no
            // such bits.
            b[n - 1] ^= 1u << (w % 32 + rng.below(32 - w % 32));
            EXPECT_EQ(0, TavuGf2CmpW(w, a, b));
        }
        const uint32_t bit = rng.below(w);
        b[bit / 32] ^= 1u << (bit % 32);
        EXPECT_EQ(-1, TavuGf2CmpW(w, a, b));
        EXPECT_EQ(BN_is_bit_set(masked.get(), static_cast<int>(bit)), TavuGf2TestBit(w, a, bit));
        // a has random bits above w, yet testing a position at or beyond the width must read 0.
        EXPECT_EQ(0, TavuGf2TestBit(w, a, w + rng.below(8)));
    }
    uint32_t z[TAVU_GF2_WORDS] = {0};
    EXPECT_EQ(-1, TavuGf2DegreeW(100, z));
    TavuGf2SetBit(100, z, 100); // at the width: ignored
    // Bit 100 would be bit 4 of word 3, so that word shows whether the call wrote anything.
    EXPECT_EQ(0u, z[3]);
    TavuGf2SetBit(100, z, 99);
    EXPECT_EQ(99, TavuGf2DegreeW(100, z));
    // Zero gives the same answer as one, so a caller has to tell them apart itself. Other values
    // round down: 31 gives 4.
    EXPECT_EQ(0u, TavuGf2Log2(0));
    EXPECT_EQ(0u, TavuGf2Log2(1));
    EXPECT_EQ(31u, TavuGf2Log2(0x80000000u));
    EXPECT_EQ(4u, TavuGf2Log2(31));
}

} // namespace
