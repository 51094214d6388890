// Fixed-size numbers against OpenSSL's BIGNUM.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>

#include <cstring>
#include <functional>
#include <string>

#include "crypto/bn/tavu_num.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

// Wrapping the array in a struct makes it copyable by plain assignment. Starting from zero matters
// because results are compared over the full width, not just over the words an operation uses.
struct Num {
    TavuNum w;
    Num() { std::memset(w, 0, sizeof w); }
};

// Words are stored least significant first while OpenSSL reads big-endian bytes, so word 0 goes
// into the last four bytes: {0x05060708, 0x01020304} becomes 01 02 ... 08. n may be at most
// TAVU_NUM_WORDS, the size of the buffer. The caller frees the result.
BIGNUM *toBn(const uint32_t *a, uint32_t n) {
    uint8_t bytes[TAVU_NUM_WORDS * 4];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t v = a[i];
        uint8_t *p = bytes + 4 * (n - 1 - i);
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
    }
    return BN_bin2bn(bytes, static_cast<int>(4 * n), nullptr);
}

// The reverse of toBn, but always over the full width, so a must have room for a whole TavuNum
// whatever the size of bn. It returns nothing because the ASSERT macros need a void function.
void fromBn(uint32_t *a, const BIGNUM *bn) {
    std::memset(a, 0, sizeof(TavuNum));
    uint8_t bytes[TAVU_NUM_WORDS * 4];
    ASSERT_LE(BN_num_bytes(bn), static_cast<int>(sizeof bytes));
    // The padded form fills the front with zeros, so each word sits at a fixed offset even when
    // the value is short.
    int len = BN_bn2binpad(bn, bytes, sizeof bytes);
    ASSERT_EQ(static_cast<int>(sizeof bytes), len);
    for (uint32_t i = 0; i < TAVU_NUM_WORDS; i++) {
        const uint8_t *p = bytes + 4 * (TAVU_NUM_WORDS - 1 - i);
        a[i] = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
}

// Fills the low n words and clears the rest. In about one case of four the top word is shifted
// down, so that values with leading zero bits, or a zero top word, occur too. The shift has to
// stay below 32 to be defined.
void randomNum(tavu_test::TestRng &rng, uint32_t *a, uint32_t n) {
    std::memset(a, 0, sizeof(TavuNum));
    for (uint32_t i = 0; i < n; i++) a[i] = static_cast<uint32_t>(rng.next());
    if (n > 0 && rng.below(4) == 0) a[n - 1] >>= rng.below(32); // vary the top word's length
}

// Hex over all TAVU_NUM_WORDS words, so a stray word above the expected result shows up as a
// difference and a failure prints both numbers.
std::string str(const uint32_t *a) {
    BIGNUM *bn = toBn(a, TAVU_NUM_WORDS);
    char *h = BN_bn2hex(bn);
    std::string s(h);
    OPENSSL_free(h);
    BN_free(bn);
    return s;
}

// Every operation against OpenSSL on random values of 1 to 129 words, also
// with the result written over the first input.
TEST(TavuNum, AgreesWithOpenssl) {
    tavu_test::TestRng rng(42);
    BN_CTX *bctx = BN_CTX_new();
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    ASSERT_NE(nullptr, ctx);
    for (int iter = 0; iter < 300; iter++) {
        uint32_t n = 1 + rng.below(TAVU_NUM_WORDS);
        // Rounded up, so twice this length can pass the limit: n = 129 gives 65 words, and a
        // product of two such values can need 130.
        uint32_t half = (n + 1) / 2;
        Num a, b, m, r, want;
        randomNum(rng, a.w, n);
        randomNum(rng, b.w, n);
        randomNum(rng, m.w, n);
        m.w[0] |= 1; // odd, so inverses and Montgomery apply
        // A modulus of 1 is replaced by 3, since modulo 1 every residue is 0. With n = 1 the zero
        // test covers no words and holds, leaving the decision to word 0.
        if (TavuNumIsZero(m.w + 1, n - 1) && m.w[0] == 1) m.w[0] = 3;
        BIGNUM *A = toBn(a.w, n), *B = toBn(b.w, n), *M = toBn(m.w, n), *W = BN_new();
        // Reduce a and b below m for the modular operations.
        BIGNUM *Ar = BN_new(), *Br = BN_new();
        BN_nnmod(Ar, A, M, bctx);
        BN_nnmod(Br, B, M, bctx);
        Num ar, br;
        fromBn(ar.w, Ar);
        fromBn(br.w, Br);

        // Each case pairs our call with OpenSSL's on the same inputs. Both report success as
        // nonzero, and the lambdas capture by reference, so they are valid only within this
        // iteration.
        struct Case {
            const char *name;
            std::function<int(uint32_t *)> ours;
            std::function<int(BIGNUM *)> theirs;
        };
        // Exponents are held to eight words, because the cost of an exponentiation grows with
        // their length.
        uint32_t en = 1 + rng.below(n > 8 ? 8 : n);
        Case cases[] = {
            {"modadd", [&](uint32_t *o) { return TavuNumModAdd(o, ar.w, br.w, m.w, n); },
             [&](BIGNUM *w) { return BN_mod_add(w, Ar, Br, M, bctx); }},
            {"mod", [&](uint32_t *o) { return TavuNumMod(o, a.w, n, m.w, half); },
             [&](BIGNUM *w) {
                 // Only the low words of m form the modulus here, matching our call, so the
                 // dividend can be about twice as long as the modulus.
                 BIGNUM *Mh = toBn(m.w, half);
                 int ok = !BN_is_zero(Mh) && BN_nnmod(w, A, Mh, bctx);
                 BN_free(Mh);
                 return ok;
             }},
            {"modmult", [&](uint32_t *o) { return TavuNumModMult(o, ar.w, br.w, m.w, n); },
             [&](BIGNUM *w) { return BN_mod_mul(w, Ar, Br, M, bctx); }},
            {"modmultctx", [&](uint32_t *o) {
                 // The scratch numbers of the call are taken inside a start and end pair, which
                 // lets one context serve all iterations.
                 Tavu_XTAVU_XBN_CTX_start(ctx);
                 int ok = TavuNumModMultCtx(o, ar.w, br.w, m.w, n, ctx);
                 Tavu_XTAVU_XBN_CTX_end(ctx);
                 return ok;
             },
             [&](BIGNUM *w) { return BN_mod_mul(w, Ar, Br, M, bctx); }},
            {"modexp", [&](uint32_t *o) { return TavuNumModExpEx(o, ar.w, b.w, en, m.w, n, TAVU_NUM_CONSTTIME); },
             [&](BIGNUM *w) {
                 // The exponent is just the low en words of b, the same length our call is given.
                 BIGNUM *E = toBn(b.w, en);
                 int ok = BN_mod_exp(w, Ar, E, M, bctx);
                 BN_free(E);
                 return ok;
             }},
            {"modinv", [&](uint32_t *o) { return TavuNumModInv(o, ar.w, m.w, n); },
             [&](BIGNUM *w) { return BN_mod_inverse(w, Ar, M, bctx) != nullptr; }},
            {"gcd", [&](uint32_t *o) { return TavuNumGcd(o, a.w, b.w, n); },
             [&](BIGNUM *w) { return BN_gcd(w, A, B, bctx); }},
            {"mult", [&](uint32_t *o) { return TavuNumMult(o, a.w, b.w, half); },
             [&](BIGNUM *w) {
                 BIGNUM *Ah = toBn(a.w, half), *Bh = toBn(b.w, half);
                 int ok = BN_mul(w, Ah, Bh, bctx);
                 BN_free(Ah);
                 BN_free(Bh);
                 // OpenSSL's numbers grow as needed, so a product longer than 129 words is counted
                 // as a failure here to match our refusal.
                 return ok && BN_num_bytes(w) <= static_cast<int>(4 * TAVU_NUM_WORDS);
             }},
        };
        for (const Case &c : cases) {
            if (iter % 3 != 0 && std::string(c.name) == "modexp") continue; // keep the run short
            // A missing inverse is an expected outcome, yet it leaves an entry in OpenSSL's error
            // queue.
            ERR_clear_error();
            int theirs = c.theirs(W);
            int ours = c.ours(r.w);
            // Success must agree before values are compared. An inverse that does not exist has to
            // fail on both sides, and then there is no result to check.
            ASSERT_EQ(theirs ? 1 : 0, ours) << c.name << " n=" << n;
            if (!theirs) continue;
            fromBn(want.w, W);
            // r is reused from case to case without clearing, so equality over the full width also
            // shows that no words of an earlier, longer result were left behind.
            ASSERT_EQ(str(want.w), str(r.w)) << c.name << " n=" << n;
        }
        // In place: r is the first input.
        Num inplace = ar;
        ASSERT_EQ(1, TavuNumModMult(inplace.w, inplace.w, br.w, m.w, n));
        ASSERT_EQ(1, BN_mod_mul(W, Ar, Br, M, bctx));
        fromBn(want.w, W);
        EXPECT_EQ(str(want.w), str(inplace.w));
        // Add, subtract and compare over n words.
        Num s;
        uint32_t carry = TavuNumAdd(s.w, a.w, b.w, n);
        BN_add(W, A, B);
        BIGNUM *S = toBn(s.w, n);
        // The carry is worth 2^(32n). For n = 1, 0xFFFFFFFF + 1 leaves word 0 and carry 1, and
        // setting bit 32 restores the full sum.
        if (carry) BN_set_bit(S, static_cast<int>(32 * n));
        EXPECT_EQ(0, BN_cmp(S, W));
        EXPECT_EQ(BN_cmp(A, B), TavuNumCmp(a.w, b.w, n));
        EXPECT_EQ(static_cast<uint32_t>(BN_num_bits(A)), TavuNumBits(a.w, n));
        BN_free(S);
        for (BIGNUM *x : {A, B, M, W, Ar, Br}) BN_free(x);
    }
    Tavu_XTAVU_XBN_CTX_free(ctx);
    BN_CTX_free(bctx);
}

TEST(TavuNum, SquareRootModuloPrime) {
    BN_CTX *bctx = BN_CTX_new();
    tavu_test::TestRng rng(5);
    // The sizes take 2, 8 and 17 words; 521 bits leave only 9 bits in the top word.
    for (int bits : {64, 255, 521}) {
        BIGNUM *P = BN_new(), *X = BN_new(), *Sq = BN_new();
        ASSERT_EQ(1, BN_generate_prime_ex(P, bits, 0, nullptr, nullptr, nullptr));
        BN_rand_range(X, P);
        // Squaring a random X guarantees that a root exists, which an arbitrary residue would not.
        BN_mod_sqr(Sq, X, P, bctx);
        Num p, sq, r;
        fromBn(p.w, P);
        fromBn(sq.w, Sq);
        uint32_t n = static_cast<uint32_t>((bits + 31) / 32);
        ASSERT_EQ(1, TavuNumModSqrt(r.w, sq.w, p.w, n));
        BIGNUM *R = toBn(r.w, n), *R2 = BN_new();
        // The root is squared again instead of being compared with X, since P - X is just as
        // valid: modulo 7, both 3 and 4 square to 2.
        BN_mod_sqr(R2, R, P, bctx);
        EXPECT_EQ(0, BN_cmp(R2, Sq)) << bits;
        for (BIGNUM *x : {P, X, Sq, R, R2}) BN_free(x);
    }
    BN_CTX_free(bctx);
}

} // namespace
