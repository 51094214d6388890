// Modular arithmetic against OpenSSL: the exponentiation paths and their
// window edges, inverses across the binary limit; frames closed on every
// failure path; steady state without allocations.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_mont64.h"
#include "tavu_bn_oracle.h"
#include "tavu_sftposal.h"

namespace {

using namespace bntest;

// Draws operands as OpenSSL numbers, lets OpenSSL work out the expected result, converts the
// operands with fromOssl and compares what the library computes from them. The fixture tests share
// one library context per test and check at the end that it is back in its idle state. Two further
// tests stand outside the fixture because they manage their own contexts: one makes allocations
// fail from a chosen point on, the other compares allocation counts between repeated rounds.
// Montgomery contexts are either prepared once and passed in, or left null in the call.
struct MontFree {
    void operator()(Tavu_XTAVU_XBN_MONT_CTX *m) const { Tavu_XTAVU_XBN_MONT_CTX_free(m); }
};
using Mont = std::unique_ptr<Tavu_XTAVU_XBN_MONT_CTX, MontFree>;

class TavuBnMod : public ::testing::Test {
  protected:
    // The context lives as long as the fixture, so a frame left open by any call of the test still
    // shows here, though without telling which call left it.
    void TearDown() override {
        // Every operation closed the frames it opened, also when it failed.
        EXPECT_EQ(0u, ctx->frameDepth);
        EXPECT_EQ(0u, ctx->used);
    }
    Ctx ctx{Tavu_XTAVU_XBN_CTX_new()};
    OCtx octx{BN_CTX_new()};
};

// x^0 mod 1 is 0, not an unreduced 1, on every path.
TEST_F(TavuBnMod, ZeroExponentModuloOneIsZero) {
    Num a = num(5), p = num(0), one = num(1), r = newNum();
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp(r.get(), a.get(), p.get(), one.get(), ctx.get()));
    EXPECT_EQ(0, value(r.get()));
    // A stale value other than 0 is stored first; otherwise the zero of the previous call would
    // pass for a result of the next one.
    Tavu_XTAVU_XBN_set_word(r.get(), 9);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont_word(r.get(), 5, p.get(), one.get(), ctx.get(), nullptr));
    EXPECT_EQ(0, value(r.get()));
    // Flagged only now, so the two calls above see an ordinary exponent and the last one a
    // constant-time exponent.
    p->flags |= TAVU_XBN_FLG_CONSTTIME;
    Tavu_XTAVU_XBN_set_word(r.get(), 9);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont_consttime(r.get(), a.get(), p.get(), one.get(), ctx.get(), nullptr));
    EXPECT_EQ(0, value(r.get()));
    // op keeps its initial zero and serves as the exponent.
    ONum o = newONum(), oa = newONum(), op = newONum(), om = newONum();
    BN_set_word(oa.get(), 5);
    BN_set_word(om.get(), 1);
    BN_mod_exp(o.get(), oa.get(), op.get(), om.get(), octx.get());
    EXPECT_TRUE(BN_is_zero(o.get()));
}

// The constant-time, sliding-window and reciprocal forms agree with OpenSSL
// on both sides of every window-size edge of either table.
TEST_F(TavuBnMod, WindowEdgesAgree) {
    Operands ops(0xED9E);
    // Neighbouring values such as 79 and 80, or 937 and 938, put an exponent on each side of an
    // edge, so the window widths on both sides get used. In 22, 23, 24 the middle value belongs to
    // two edges.
    const int bitsList[] = {1, 2, 22, 23, 24, 79, 80, 89, 90, 239, 240, 306, 307, 671, 672, 937, 938, 1024, 2048};
    for (bool portable : {false, true})
    for (int bits : bitsList) {
        // Both builds of the Montgomery kernels.
        TavuBnMont64ForcePortable(portable);
        // Bit 0 makes the modulus odd, which Montgomery reduction requires, and bit 1023 fixes its
        // length at the full 32 words. The base below is drawn one word longer, so the routines
        // have to reduce it themselves.
        ONum om = ops.ofWords(32);
        BN_set_bit(om.get(), 0);
        BN_set_bit(om.get(), 1023);
        ONum oa = ops.ofWords(33), op = newONum();
        // BN_RAND_TOP_ONE sets the highest bit, so the exponent has exactly the listed length;
        // without it a draw could fall short of the edge being tested. With 1 bit the exponent is
        // 1.
        BN_rand(op.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        ONum expect = newONum();
        ASSERT_EQ(1, BN_mod_exp(expect.get(), oa.get(), op.get(), om.get(), octx.get()));
        Num a = fromOssl(oa.get()), p = fromOssl(op.get()), m = fromOssl(om.get());
        Num sliding = newNum(), ct = newNum(), recp = newNum();
        Mont mont(Tavu_XTAVU_XBN_MONT_CTX_new());
        // One prepared context serves both the sliding-window and the constant-time call.
        ASSERT_EQ(1, Tavu_XTAVU_XBN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
        ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont(sliding.get(), a.get(), p.get(), m.get(), ctx.get(), mont.get()));
        ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_recp(recp.get(), a.get(), p.get(), m.get(), ctx.get()));
        // Set after the sliding-window and reciprocal calls, so that those two work on an
        // unflagged exponent.
        p->flags |= TAVU_XBN_FLG_CONSTTIME;
        ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont_consttime(ct.get(), a.get(), p.get(), m.get(), ctx.get(), mont.get()));
        EXPECT_TRUE(same(sliding.get(), expect.get())) << bits << " bits, sliding window";
        EXPECT_TRUE(same(ct.get(), expect.get())) << bits << " bits, constant time";
        EXPECT_TRUE(same(recp.get(), expect.get())) << bits << " bits, reciprocal";
        TavuBnMont64ForcePortable(false);
    }
}

// A constant-time modulus (a secret prime) gives the same Montgomery context
// through the constant-time inverse and divisions: R^2 mod N and
// -N^-1 mod 2^32 as OpenSSL works them out.
TEST_F(TavuBnMod, MontgomeryContextOfAConstantTimeModulus) {
    Operands ops(0xC7C7);
    for (int words : {1, 2, 3, 16, 17, 32, 33, 64}) {
        for (int round = 0; round < 4; round++) {
            ONum om = ops.ofWords(words);
            BN_set_bit(om.get(), 0);
            // A one-word draw could be 1, for which every residue is 0 and the comparison would
            // prove nothing; 7 keeps the modulus odd.
            if (BN_is_one(om.get())) BN_set_word(om.get(), 7);
            Num m = fromOssl(om.get());
            m->flags |= TAVU_XBN_FLG_CONSTTIME;
            Mont mont(Tavu_XTAVU_XBN_MONT_CTX_new());
            ASSERT_EQ(1, Tavu_XTAVU_XBN_MONT_CTX_set(mont.get(), m.get(), ctx.get())) << words;
            // The bit length rounded up to whole 32-bit words: 1000 bits give 1024, 1025 bits give
            // 1056. This is the exponent of R = 2^ri.
            int ri = 32 * ((BN_num_bits(om.get()) + 31) / 32);
            EXPECT_EQ(ri, mont->ri);
            ONum rr = newONum();
            // Builds R^2 as the single bit 2 * ri, then reduces it. For modulus 7, ri is 32 and
            // 2^64 mod 7 is 2.
            BN_set_bit(rr.get(), 2 * ri);
            BN_mod(rr.get(), rr.get(), om.get(), octx.get());
            EXPECT_TRUE(same(&mont->RR, rr.get())) << words << " words";
            // Works on a copy, since om is still the modulus. The cut to 32 bits comes before
            // BN_get_word because that call returns all ones for a number too large for its word.
            ONum low(BN_dup(om.get()));
            BN_mask_bits(low.get(), 32);
            uint32_t n0 = static_cast<uint32_t>(BN_get_word(low.get()));
            // Multiplying back avoids computing an inverse here: nprime[0] * N must be -1 modulo
            // 2^32. For N = 7 the value is 0x49249249, and 7 times it is 2^33 - 1, whose low word
            // is 0xFFFFFFFF.
            EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(mont->nprime[0] * n0)) << words << " words";
        }
    }
}

// A one-word base whose running power overflows a word at every step.
TEST_F(TavuBnMod, OneWordBaseFolds) {
    Operands ops(0x0A0B);
    // The middle values sit at the half-word limit: 0xFFFF squared is 0xFFFE0001 and still fits a
    // word, while 0x10000 squared is 2^32 and just does not. Base 1 never grows, and 0xFFFFFFFF
    // overflows at its first squaring.
    for (uint32_t base : {1u, 2u, 3u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
        ONum om = ops.ofWords(8), op = ops.ofWords(4);
        BN_set_bit(om.get(), 0);
        ONum oa = newONum(), expect = newONum();
        BN_set_word(oa.get(), base);
        BN_mod_exp(expect.get(), oa.get(), op.get(), om.get(), octx.get());
        Num p = fromOssl(op.get()), m = fromOssl(om.get()), r = newNum();
        ASSERT_EQ(1, Tavu_XTAVU_XBN_mod_exp_mont_word(r.get(), base, p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(same(r.get(), expect.get())) << base;
    }
}

// Above 2048 bits an odd modulus takes Euclid's path: same results.
TEST_F(TavuBnMod, InverseAcrossTheBinaryLimit) {
    Operands ops(0x2049);
    for (int bits : {2047, 2048, 2049, 3000}) {
        for (int round = 0; round < 4; round++) {
            ONum on = newONum(), oa = newONum(), expect = newONum();
            // The exact length matters, as it decides on which side of 2048 bits the modulus
            // falls. The operand below is at least three bits shorter, hence already smaller than
            // the modulus.
            BN_rand(on.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
            BN_rand(oa.get(), bits - 3, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
            // A null return means that the two numbers share a factor. That is a valid outcome for
            // random operands, so the error OpenSSL queues for it is cleared and the library must
            // report the same absence.
            bool exists = BN_mod_inverse(expect.get(), oa.get(), on.get(), octx.get()) != nullptr;
            ERR_clear_error();
            Num a = fromOssl(oa.get()), n = fromOssl(on.get()), r = newNum();
            Tavu_XTAVU_XBIGNUM *got = Tavu_XTAVU_XBN_mod_inverse(r.get(), a.get(), n.get(), ctx.get());
            ASSERT_EQ(exists, got != nullptr) << bits;
            if (exists) {
                EXPECT_TRUE(same(r.get(), expect.get())) << bits;
            }
        }
    }
}

// Operations run with every allocation from the k-th on failing: each either
// fails or gives the right answer, closes its frames, and leaks nothing (the
// sanitizer checks leaks at exit).
TEST(TavuBnFailure, AllocationFailuresCloseFramesAndLeakNothing) {
    Operands ops(0xFA11);
    OCtx octx(BN_CTX_new());
    ONum om = ops.ofWords(20), oa = ops.ofWords(22), op = ops.ofWords(3), prime = newONum();
    BN_set_bit(om.get(), 0);
    ONum add = newONum(), rem = newONum();
    // Asks for a prime that is 1 modulo 64. Primes that are 3 modulo 4 or 5 modulo 8 have short
    // square-root formulas; this one has p - 1 divisible by 64 and needs the general method.
    BN_set_word(add.get(), 64);
    BN_set_word(rem.get(), 1);
    BN_generate_prime_ex(prime.get(), 200, 0, add.get(), rem.get(), nullptr);
    ONum sq = newONum();
    // Squaring a known number guarantees that the mod_sqrt entry has a root to find.
    BN_mod_sqr(sq.get(), oa.get(), prime.get(), octx.get());
    struct Op {
        const char *name;
        std::function<bool(Tavu_XTAVU_XBN_CTX *, Tavu_XTAVU_XBIGNUM *)> run;
        std::function<void(BIGNUM *)> expect;
    };
    Num a = fromOssl(oa.get()), m = fromOssl(om.get()), p = fromOssl(op.get()), pr = fromOssl(prime.get()),
        s = fromOssl(sq.get());
    // om is odd, so subtracting 1 gives an even modulus, which Montgomery reduction cannot handle
    // but the reciprocal form can.
    Num evenM = fromOssl(om.get());
    Tavu_XTAVU_XBN_sub_word(evenM.get(), 1);
    const Op list[] = {
        {"mul", [&](auto *c, auto *r) { return Tavu_XTAVU_XBN_mul(r, a.get(), m.get(), c) == 1; },
         [&](BIGNUM *e) { BN_mul(e, oa.get(), om.get(), octx.get()); }},
        {"div", [&](auto *c, auto *r) { return Tavu_XTAVU_XBN_div(r, nullptr, a.get(), m.get(), c) == 1; },
         [&](BIGNUM *e) { BN_div(e, nullptr, oa.get(), om.get(), octx.get()); }},
        {"mod_exp_mont", [&](auto *c, auto *r) { return Tavu_XTAVU_XBN_mod_exp_mont(r, a.get(), p.get(), m.get(), c, nullptr) == 1; },
         [&](BIGNUM *e) { BN_mod_exp(e, oa.get(), op.get(), om.get(), octx.get()); }},
        {"mod_exp_mont_consttime",
         [&](auto *c, auto *r) {
             // A plain struct copy, so the constant-time flag can be set without changing p, which
             // other entries use unflagged. It is not freed here: the number belongs to p.
             Tavu_XTAVU_XBIGNUM ct = *p;
             ct.flags = TAVU_XBN_FLG_STATIC_DATA | TAVU_XBN_FLG_CONSTTIME;
             return Tavu_XTAVU_XBN_mod_exp_mont_consttime(r, a.get(), &ct, m.get(), c, nullptr) == 1;
         },
         [&](BIGNUM *e) { BN_mod_exp(e, oa.get(), op.get(), om.get(), octx.get()); }},
        {"mod_exp_recp", [&](auto *c, auto *r) { return Tavu_XTAVU_XBN_mod_exp_recp(r, a.get(), p.get(), evenM.get(), c) == 1; },
         [&](BIGNUM *e) {
             ONum em = newONum();
             // Repeats the subtraction behind evenM on the OpenSSL side, so both compute with the
             // same even modulus.
             BN_sub(em.get(), om.get(), BN_value_one());
             BN_mod_exp(e, oa.get(), op.get(), em.get(), octx.get());
         }},
        {"mod_exp_mont_word", [&](auto *c, auto *r) { return Tavu_XTAVU_XBN_mod_exp_mont_word(r, 0xFFFFFFF1u, p.get(), m.get(), c, nullptr) == 1; },
         [&](BIGNUM *e) {
             ONum b = newONum();
             BN_set_word(b.get(), 0xFFFFFFF1u);
             BN_mod_exp(e, b.get(), op.get(), om.get(), octx.get());
         }},
        {"mod_inverse",
         [&](auto *c, auto *r) {
             // With a null result argument the function returns a new number that this lambda must
             // free. The copy into r may hit the failing allocator too; that counts as a failed
             // run, and got is released either way.
             Tavu_XTAVU_XBIGNUM *got = Tavu_XTAVU_XBN_mod_inverse(nullptr, a.get(), pr.get(), c);
             if (got == nullptr) return false;
             bool ok = Tavu_XTAVU_XBN_copy(r, got) != nullptr;
             Tavu_XTAVU_XBN_free(got);
             return ok;
         },
         [&](BIGNUM *e) { BN_mod_inverse(e, oa.get(), prime.get(), octx.get()); }},
        {"mod_sqrt",
         [&](auto *c, auto *r) {
             Tavu_XTAVU_XBIGNUM *got = Tavu_XTAVU_XBN_mod_sqrt(nullptr, s.get(), pr.get(), c);
             if (got == nullptr) return false;
             // Either root: report the smaller (the allocations of this
             // helper may fail too).
             Tavu_XTAVU_XBIGNUM other;
             // Initialized before the subtraction, so that freeing it is valid even when the
             // subtraction fails.
             Tavu_XTAVU_XBN_init(&other);
             bool ok = Tavu_XTAVU_XBN_sub(&other, pr.get(), got) &&
                       Tavu_XTAVU_XBN_copy(r, Tavu_XTAVU_XBN_cmp(got, &other) < 0 ? got : &other) != nullptr;
             Tavu_XTAVU_XBN_free(&other);
             Tavu_XTAVU_XBN_free(got);
             return ok;
         },
         [&](BIGNUM *e) {
             BN_mod_sqrt(e, sq.get(), prime.get(), octx.get());
             ONum other = newONum();
             // Picks the smaller root here as well, so the comparison doesn't depend on which one
             // each library finds.
             BN_sub(other.get(), prime.get(), e);
             if (BN_cmp(other.get(), e) < 0) BN_copy(e, other.get());
         }},
        {"gcd", [&](auto *c, auto *r) { return Tavu_XTAVU_XBN_gcd(r, a.get(), m.get(), c) == 1; },
         [&](BIGNUM *e) { BN_gcd(e, oa.get(), om.get(), octx.get()); }},
    };
    for (const Op &op : list) {
        ONum expect = newONum();
        op.expect(expect.get());
        bool succeeded = false;
        // Moves the first failing allocation back one step at a time until the operation succeeds.
        // One that needs five allocations and tolerates no failure stops at k = 6. The limit of
        // 400 ends the loop for an operation that never succeeds, which the check after the loop
        // reports.
        for (uint64_t k = 1; !succeeded && k < 400; k++) {
            // A new context and result for each k: reused ones would keep storage from earlier
            // runs and hide allocations. Both are made before failures are switched on.
            Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
            Num r = newNum();
            tavu_sftp_mem_fail_after(k);
            succeeded = op.run(ctx.get(), r.get());
            // Switched off before the checks, which may allocate themselves.
            tavu_sftp_mem_fail_after(0);
            EXPECT_EQ(0u, ctx->frameDepth) << op.name << " failing from allocation " << k;
            EXPECT_EQ(0u, ctx->used) << op.name << " failing from allocation " << k;
            EXPECT_EQ(0u, ctx->errStack) << op.name << " failing from allocation " << k;
            if (succeeded) {
                // Success is compared with OpenSSL even if an allocation failed on the way, so an
                // operation that carries on after a failure must still be right.
                EXPECT_TRUE(same(r.get(), expect.get())) << op.name << " failing from allocation " << k;
            }
        }
        EXPECT_TRUE(succeeded) << op.name;
    }
}

// A calculation repeated with the same context, Montgomery and reciprocal
// contexts and results allocates nothing after its first run.
TEST(TavuBnSteadyState, RepeatedArithmeticAllocatesNothing) {
    Operands ops(0x57EAD);
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    ONum om = ops.ofWords(64), oa = ops.ofWords(64), ob = ops.ofWords(63), op = ops.ofWords(64);
    BN_set_bit(om.get(), 0);
    // A negative operand, one word shorter than a, takes the signed and unequal-length cases into
    // the round.
    BN_set_negative(ob.get(), 1);
    Num a = fromOssl(oa.get()), b = fromOssl(ob.get()), m = fromOssl(om.get()), p = fromOssl(op.get());
    Num evenM = fromOssl(om.get());
    Tavu_XTAVU_XBN_sub_word(evenM.get(), 1);
    Num r1 = newNum(), r2 = newNum(), r3 = newNum();
    Mont mont(Tavu_XTAVU_XBN_MONT_CTX_new());
    ASSERT_EQ(1, Tavu_XTAVU_XBN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
    Tavu_XTAVU_XBN_RECP_CTX recp;
    Tavu_XTAVU_XBN_RECP_CTX_init(&recp);
    ASSERT_EQ(1, Tavu_XTAVU_XBN_RECP_CTX_set(&recp, evenM.get(), ctx.get()));
    // Uses &= rather than &&, so the later operations run even after one has failed and each round
    // makes the same calls.
    auto round = [&] {
        bool ok = true;
        ok &= Tavu_XTAVU_XBN_add(r1.get(), a.get(), b.get()) == 1;
        ok &= Tavu_XTAVU_XBN_sub(r1.get(), a.get(), b.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mul(r1.get(), a.get(), b.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_sqr(r2.get(), r1.get(), ctx.get()) == 1;
        // r2 is dividend and remainder at once, so this also covers a result that overwrites its
        // input.
        ok &= Tavu_XTAVU_XBN_div(r3.get(), r2.get(), r2.get(), m.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_nnmod(r1.get(), b.get(), m.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mod_mul(r1.get(), a.get(), b.get(), m.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mod_sqr(r1.get(), a.get(), m.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mod_add(r1.get(), a.get(), b.get(), m.get(), ctx.get()) == 1;
        // Takes the sum left in r1 by the line above as a factor and writes the product over it;
        // the next line converts r1 in place again.
        ok &= Tavu_XTAVU_XBN_mod_mul_montgomery(r1.get(), a.get(), r1.get(), mont.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_from_montgomery(r1.get(), r1.get(), mont.get(), ctx.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mod_exp_mont(r1.get(), a.get(), p.get(), m.get(), ctx.get(), mont.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mod_exp_mont_word(r1.get(), 2, p.get(), m.get(), ctx.get(), mont.get()) == 1;
        ok &= Tavu_XTAVU_XBN_mod_mul_reciprocal(r1.get(), a.get(), b.get(), &recp, ctx.get()) == 1;
        // Needs a and m to have no common factor, otherwise the round fails; the fixed seed
        // settles the operands.
        ok &= Tavu_XTAVU_XBN_mod_inverse(r1.get(), a.get(), m.get(), ctx.get()) != nullptr;
        ok &= Tavu_XTAVU_XBN_gcd(r1.get(), a.get(), b.get(), ctx.get()) == 1;
        // The symbol itself is -1, 0 or 1, so a smaller value signals an error.
        ok &= Tavu_XTAVU_XBN_kronecker(a.get(), m.get(), ctx.get()) >= -1;
        return ok;
    };
    // The warm-up round: the results and the context's temporaries grow to their needed size here,
    // which is why the count is taken only afterwards.
    ASSERT_TRUE(round());
    uint64_t before = tavu_sftp_mem_alloc_count();
    for (int i = 0; i < 3; i++) ASSERT_TRUE(round());
    // Compared before the reciprocal context is released, so only the three repeated rounds lie
    // between the two counts.
    EXPECT_EQ(before, tavu_sftp_mem_alloc_count());
    Tavu_XTAVU_XBN_RECP_CTX_free(&recp);
}

} // namespace
