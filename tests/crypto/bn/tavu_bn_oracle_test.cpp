// Every big-number operation against OpenSSL's BIGNUM on random signed
// operands of 1 to 140 words, with a fixed seed.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_bn_mont64.h"
#include "tavu_bn_oracle.h"

namespace {

using namespace bntest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Runs a table of named cases, each many times, on random operands and compares our result with
// OpenSSL's. A case draws its operands as BIGNUMs, converts them to our numbers, runs both
// libraries, and compares success before value. Env carries what the cases share: one random
// generator, the two contexts and a pool of primes. Because the generator runs on from case to
// case, adding, removing or reordering a draw changes the operands of what follows it. The first
// mismatch ends its row but not the table, and our context must have no open frames after each
// row.
constexpr int kMaxWords = 140;

// Case counts are sized for the sanitizer build; without it, more.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 1;
#else
// Multiplies the counts in the table: a row written as 3000 * kScale runs 12000 times here and
// 3000 times under the sanitizer.
constexpr int kScale = 4;
#endif

// Env holds just a pointer to the pool, so a declaration is enough until the full type further
// down.
struct PrimePool;

// Borrows everything it points to. The test owns the objects and keeps them alive while the table
// runs.
struct Env {
    Operands &ops;
    Tavu_XTAVU_XBN_CTX *ctx;
    BN_CTX *octx;
    const PrimePool *primes;
};

// Where the result goes: a fresh number, or over the first or second operand.
enum Alias { kFresh, kOverA, kOverB };

// run reports through its return value instead of asserting, which lets the loop add the case
// number and stop the row at the first failure.
struct OracleCase {
    const char *name;
    int cases;
    std::function<AssertionResult(Env &)> run;
};

// A binary operation r = f(a, b), ours beside OpenSSL's, with the result
// written over an operand now and then.
AssertionResult binary(Env &e, const BIGNUM *oa, const BIGNUM *ob,
                       const std::function<int(Tavu_XTAVU_XBIGNUM *, const Tavu_XTAVU_XBIGNUM *,
                                               const Tavu_XTAVU_XBIGNUM *)> &ours,
                       const std::function<int(BIGNUM *, const BIGNUM *, const BIGNUM *)> &theirs) {
    // Both operands are converted anew for each call, so the result may overwrite one of them
    // while oa and ob stay intact for OpenSSL's side and for the failure message.
    Num a = fromOssl(oa);
    Num b = fromOssl(ob);
    Num fresh = newNum();
    Alias alias = static_cast<Alias>(e.ops.rng().below(3));
    Tavu_XTAVU_XBIGNUM *r = alias == kOverA ? a.get() : alias == kOverB ? b.get() : fresh.get();
    ONum expect = newONum();
    int theirOk = theirs(expect.get(), oa, ob);
    int ourOk = ours(r, a.get(), b.get());
    // Refusals have to agree as well: usub with a smaller first magnitude must fail on both sides.
    // After a shared refusal there is no value to compare.
    if (ourOk != theirOk)
        return AssertionFailure() << "success " << ourOk << " vs " << theirOk << " for " << hexOf(oa) << ", "
                                  << hexOf(ob);
    if (!ourOk) return AssertionSuccess();
    auto s = same(r, expect.get());
    if (!s) return s << " for " << hexOf(oa) << ", " << hexOf(ob) << " alias " << alias;
    return AssertionSuccess();
}

// Operands of near-equal lengths now and then, where Karatsuba takes over.
void productOperands(Env &e, ONum *a, ONum *b) {
    if (e.ops.rng().below(2) == 0) {
        // n runs from 16 to 139 and m lies within one word of it, so m runs from 15 to 140. The
        // other half of the calls take two unrelated lengths, which are seldom this close.
        int n = 16 + static_cast<int>(e.ops.rng().below(kMaxWords - 16));
        int m = n + static_cast<int>(e.ops.rng().below(3)) - 1;
        *a = e.ops.ofWords(n);
        *b = e.ops.ofWords(m);
        if (e.ops.rng().below(2)) BN_set_negative(a->get(), 1);
        if (e.ops.rng().below(2)) BN_set_negative(b->get(), 1);
    } else {
        *a = e.ops.any(kMaxWords);
        *b = e.ops.any(kMaxWords);
    }
}

AssertionResult divCase(Env &e) {
    ONum on = e.ops.any(kMaxWords);
    // Three times in four the divisor is at most one word longer than the dividend's full words,
    // which keeps most quotients from being zero. The rest may take any length up to kMaxWords.
    ONum od = e.ops.any(e.ops.rng().below(4) == 0 ? kMaxWords : BN_num_bits(on.get()) / 32 + 1);
    ONum oq = newONum(), orr = newONum();
    if (!BN_div(oq.get(), orr.get(), on.get(), od.get(), e.octx)) return AssertionFailure() << "OpenSSL failed";
    Num n = fromOssl(on.get());
    Num d = fromOssl(od.get());
    Num q = newNum(), r = newNum();
    // Now and then the constant-time division, by a flag on either operand.
    switch (e.ops.rng().below(6)) {
    // One flagged operand has to be enough to request the constant-time form, so the flag goes on
    // the dividend or the divisor, not on both.
    case 0: n->flags |= TAVU_XBN_FLG_CONSTTIME; break;
    case 1: d->flags |= TAVU_XBN_FLG_CONSTTIME; break;
    default: break;
    }
    // Results over the operands, or one of them not asked for.
    switch (e.ops.rng().below(5)) {
    case 0:
        if (!Tavu_XTAVU_XBN_div(q.get(), r.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        break;
    case 1:
        // Quotient over the dividend and remainder over the divisor. The swaps then move them into
        // q and r, where the common comparison at the end looks for them.
        if (!Tavu_XTAVU_XBN_div(n.get(), d.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        std::swap(q, n);
        std::swap(r, d);
        break;
    case 2:
        // The crossed arrangement: the quotient lands in the divisor and the remainder in the
        // dividend, so the swaps are crossed too.
        if (!Tavu_XTAVU_XBN_div(d.get(), n.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        std::swap(q, d);
        std::swap(r, n);
        break;
    case 3:
        // With one result not requested there is just one to compare, so this case and the next
        // return at once and do not reach the common comparison.
        if (!Tavu_XTAVU_XBN_div(nullptr, r.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        return same(r.get(), orr.get()) << " remainder of " << hexOf(on.get()) << " / " << hexOf(od.get());
    default:
        if (!Tavu_XTAVU_XBN_div(q.get(), nullptr, n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        return same(q.get(), oq.get()) << " quotient of " << hexOf(on.get()) << " / " << hexOf(od.get());
    }
    auto s = same(q.get(), oq.get());
    if (!s) return s << " quotient of " << hexOf(on.get()) << " / " << hexOf(od.get());
    s = same(r.get(), orr.get());
    if (!s) return s << " remainder of " << hexOf(on.get()) << " / " << hexOf(od.get());
    return AssertionSuccess();
}

AssertionResult shiftCase(Env &e, bool left, bool byOne) {
    ONum oa = e.ops.any(kMaxWords);
    // Shifts run from 0 to 1279 bits. Short operands are therefore often shifted right past their
    // last bit, where the result must be a well-formed zero.
    int n = byOne ? 1 : static_cast<int>(e.ops.rng().below(40 * 32));
    ONum expect = newONum();
    if (left) BN_lshift(expect.get(), oa.get(), n);
    else BN_rshift(expect.get(), oa.get(), n);
    Num a = fromOssl(oa.get());
    Num fresh = newNum();
    // Half the shifts run in place, where words must be moved in an order that does not overwrite
    // those still to be read.
    Tavu_XTAVU_XBIGNUM *r = e.ops.rng().below(2) ? a.get() : fresh.get();
    int ok = byOne ? (left ? Tavu_XTAVU_XBN_lshift1(r, a.get()) : Tavu_XTAVU_XBN_rshift1(r, a.get()))
                   : (left ? Tavu_XTAVU_XBN_lshift(r, a.get(), n) : Tavu_XTAVU_XBN_rshift(r, a.get(), n));
    if (!ok) return AssertionFailure() << "failed";
    return same(r, expect.get()) << " shift of " << hexOf(oa.get()) << " by " << n;
}

AssertionResult wordCase(Env &e) {
    // Operands of one or two words come up often because there a carry or borrow can change the
    // length, and subtracting a word can take the value through zero to the other sign.
    ONum oa = e.ops.any(e.ops.rng().below(4) == 0 ? 2 : kMaxWords);
    if (e.ops.rng().below(16) == 0) BN_zero(oa.get());
    uint32_t w = e.ops.word();
    Num a = fromOssl(oa.get());
    ONum expect(BN_dup(oa.get()));
    Num r(Tavu_XTAVU_XBN_new());
    // The word operations change their number in place, so they work on a copy, and a stays as
    // drawn for mod_word.
    Tavu_XTAVU_XBN_copy(r.get(), a.get());
    const char *what;
    switch (e.ops.rng().below(4)) {
    case 0:
        what = "add_word";
        BN_add_word(expect.get(), w);
        if (!Tavu_XTAVU_XBN_add_word(r.get(), w)) return AssertionFailure() << what << " failed";
        break;
    case 1:
        what = "sub_word";
        BN_sub_word(expect.get(), w);
        if (!Tavu_XTAVU_XBN_sub_word(r.get(), w)) return AssertionFailure() << what << " failed";
        break;
    case 2:
        what = "mul_word";
        BN_mul_word(expect.get(), w);
        if (!Tavu_XTAVU_XBN_mul_word(r.get(), w)) return AssertionFailure() << what << " failed";
        break;
    default: {
        uint32_t ours = Tavu_XTAVU_XBN_mod_word(a.get(), w);
        // w is 0 now and then, as Operands::word returns it on purpose. The expected answer for a
        // zero divisor is written out as 0xFFFFFFFF, and OpenSSL is not asked.
        uint32_t theirs = w == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(BN_mod_word(oa.get(), w));
        if (ours != theirs)
            return AssertionFailure() << "mod_word " << ours << " vs " << theirs << " for " << hexOf(oa.get()) << " % "
                                      << w;
        // mod_word yields a plain word and changes no number, so it returns here and skips the
        // comparison below.
        return AssertionSuccess();
    }
    }
    return same(r.get(), expect.get()) << " " << what << " of " << hexOf(oa.get()) << " and " << w;
}

// Returns a new number and leaves x alone. A caller that passes absOf(x).get() straight into a
// call can rely on the temporary lasting until that call returns.
ONum absOf(const BIGNUM *x) {
    ONum a(BN_dup(x));
    BN_set_negative(a.get(), 0);
    return a;
}

// Reduces a comparison result to -1, 0 or 1, so that two libraries agree when the signs match
// whatever the magnitudes: -5 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

AssertionResult compareCase(Env &e) {
    ONum oa = e.ops.any(kMaxWords);
    // Two random numbers are almost never equal, so a quarter of the cases use a copy. The sign
    // flip that may follow gives equal magnitudes with opposite signs, for which cmp must be
    // non-zero and ucmp must be 0.
    ONum ob = e.ops.rng().below(4) == 0 ? ONum(BN_dup(oa.get())) : e.ops.any(kMaxWords);
    if (e.ops.rng().below(8) == 0) BN_set_negative(ob.get(), !BN_is_negative(ob.get()));
    Num a = fromOssl(oa.get());
    Num b = fromOssl(ob.get());
    int c = Tavu_XTAVU_XBN_cmp(a.get(), b.get());
    int u = Tavu_XTAVU_XBN_ucmp(a.get(), b.get());
    if (sign(c) != sign(BN_cmp(oa.get(), ob.get())) || sign(u) != sign(BN_ucmp(oa.get(), ob.get())))
        return AssertionFailure() << "cmp " << c << " ucmp " << u << " for " << hexOf(oa.get()) << ", "
                                  << hexOf(ob.get());
    return AssertionSuccess();
}

AssertionResult bitsCase(Env &e) {
    ONum oa = e.ops.any(kMaxWords, false);
    Num a = fromOssl(oa.get());
    if (Tavu_XTAVU_XBN_num_bits(a.get()) != BN_num_bits(oa.get())) return AssertionFailure() << "num_bits";
    // The bit index goes up to 4543, past the 4480 bits of the longest operand. Reading there must
    // give 0, and setting a bit there must lengthen the number and clear the words in between.
    int bit = static_cast<int>(e.ops.rng().below(kMaxWords * 32 + 64));
    if (Tavu_XTAVU_XBN_is_bit_set(a.get(), bit) != BN_is_bit_set(oa.get(), bit))
        return AssertionFailure() << "is_bit_set " << bit << " of " << hexOf(oa.get());
    BN_set_bit(oa.get(), bit);
    if (!Tavu_XTAVU_XBN_set_bit(a.get(), bit)) return AssertionFailure() << "set_bit failed";
    return same(a.get(), oa.get()) << " set_bit " << bit;
}

AssertionResult bin2bnCase(Env &e) {
    // Lengths run from 0 to 560 bytes. An empty input stands for zero.
    size_t len = e.ops.rng().below(kMaxWords * 4 + 1);
    tavu_test::Bytes bytes = e.ops.rng().bytes(len);
    // Leading zero bytes now and then.
    for (size_t i = 0; i < len && e.ops.rng().below(3) == 0; i++) bytes[i] = 0;
    ONum expect(BN_bin2bn(bytes.data(), static_cast<int>(len), nullptr));
    Num reuse = newNum();
    // The destination starts as -12345, so a sign or words left over from the old value would show
    // up in the comparison.
    Tavu_XTAVU_XBN_set_word(reuse.get(), 12345);
    Tavu_XTAVU_XBN_set_negative(reuse.get(), 1);
    if (Tavu_XTAVU_XBN_bin2bn(bytes.data(), static_cast<uint32_t>(len), reuse.get()) != reuse.get())
        return AssertionFailure() << "bin2bn failed";
    return same(reuse.get(), expect.get());
}


// A positive modulus of 1 to maxWords words; odd, even or either.
enum Parity { kAnyParity, kOdd, kEven };
ONum modulus(Env &e, int maxWords, Parity parity, bool skewed = false) {
    ONum m = skewed ? e.ops.skewed(maxWords, false) : e.ops.any(maxWords, false);
    if (parity == kOdd) BN_set_bit(m.get(), 0);
    if (parity == kEven) {
        // Clearing the lowest bit of 1 leaves 0, which is no modulus, so 2 takes its place.
        // Setting the lowest bit for an odd modulus has no such case.
        BN_clear_bit(m.get(), 0);
        if (BN_is_zero(m.get())) BN_set_word(m.get(), 2);
    }
    return m;
}

// Our reduction-style result (r = f(a, b) mod m) beside OpenSSL's.
AssertionResult modular(Env &e, const char *what, const BIGNUM *oa, const BIGNUM *ob, const BIGNUM *om,
                        int ourOk, const Tavu_XTAVU_XBIGNUM *ours, int theirOk, const BIGNUM *theirs) {
    // ob is null for operations with one operand, and the message then prints a dash. The success
    // flags are compared first because a failed call leaves no result worth comparing.
    if (ourOk != theirOk)
        return AssertionFailure() << what << " success " << ourOk << " vs " << theirOk << " for " << hexOf(oa)
                                  << ", " << (ob ? hexOf(ob) : "-") << " mod " << hexOf(om);
    if (!ourOk) return AssertionSuccess();
    (void)e;
    auto s = same(ours, theirs);
    if (!s)
        return s << " " << what << " of " << hexOf(oa) << ", " << (ob ? hexOf(ob) : "-") << " mod " << hexOf(om);
    return AssertionSuccess();
}

AssertionResult reduceCase(Env &e) {
    ONum oa = e.ops.any(kMaxWords);
    ONum ob = e.ops.any(kMaxWords);
    // The modulus may be negative here, unlike those from modulus(), so the handling of its sign
    // is compared with OpenSSL too.
    ONum om = e.ops.any(kMaxWords);
    Num a = fromOssl(oa.get()), b = fromOssl(ob.get()), m = fromOssl(om.get()), r = newNum();
    ONum expect = newONum();
    switch (e.ops.rng().below(4)) {
    case 0: {
        // nnmod gives the non-negative remainder: -3 mod 7 is 4, where a plain remainder would be
        // -3.
        int t = BN_nnmod(expect.get(), oa.get(), om.get(), e.octx);
        // Now and then over the modulus itself.
        Tavu_XTAVU_XBIGNUM *dst = e.ops.rng().below(4) == 0 ? m.get() : r.get();
        int o = Tavu_XTAVU_XBN_nnmod(dst, a.get(), m.get(), e.ctx);
        return modular(e, "nnmod", oa.get(), nullptr, om.get(), o, dst, t, expect.get());
    }
    case 1: {
        int t = BN_mod_add(expect.get(), oa.get(), ob.get(), om.get(), e.octx);
        int o = Tavu_XTAVU_XBN_mod_add(r.get(), a.get(), b.get(), m.get(), e.ctx);
        return modular(e, "mod_add", oa.get(), ob.get(), om.get(), o, r.get(), t, expect.get());
    }
    case 2: {
        bool square = e.ops.rng().below(4) == 0;
        int t = BN_mod_mul(expect.get(), oa.get(), square ? oa.get() : ob.get(), om.get(), e.octx);
        // The destination is the first factor, and for a square the second one as well, so the
        // product must be finished before the operand it came from is overwritten.
        int o = Tavu_XTAVU_XBN_mod_mul(a.get(), a.get(), square ? a.get() : b.get(), m.get(), e.ctx);
        return modular(e, "mod_mul", oa.get(), ob.get(), om.get(), o, a.get(), t, expect.get());
    }
    default: {
        int t = BN_mod_sqr(expect.get(), oa.get(), om.get(), e.octx);
        int o = Tavu_XTAVU_XBN_mod_sqr(r.get(), a.get(), m.get(), e.ctx);
        return modular(e, "mod_sqr", oa.get(), nullptr, om.get(), o, r.get(), t, expect.get());
    }
    }
}

AssertionResult lshift1QuickCase(Env &e) {
    ONum om = modulus(e, kMaxWords, kAnyParity);
    ONum oa = e.ops.any(kMaxWords, false);
    // The quick form expects a value already in the range 0 to m - 1. Doubling it stays below 2m,
    // so one subtraction is enough: with m = 7, 5 becomes 10 and then 3.
    BN_mod(oa.get(), oa.get(), om.get(), e.octx);
    ONum expect = newONum();
    BN_mod_lshift1_quick(expect.get(), oa.get(), om.get());
    Num a = fromOssl(oa.get()), m = fromOssl(om.get());
    int o = Tavu_XTAVU_XBN_mod_lshift1_quick(a.get(), a.get(), m.get());
    return modular(e, "mod_lshift1_quick", oa.get(), nullptr, om.get(), o, a.get(), 1, expect.get());
}

struct OurMontFree {
    void operator()(Tavu_XTAVU_XBN_MONT_CTX *m) const { Tavu_XTAVU_XBN_MONT_CTX_free(m); }
};
using Mont = std::unique_ptr<Tavu_XTAVU_XBN_MONT_CTX, OurMontFree>;

AssertionResult montgomeryCase(Env &e) {
    ONum om = modulus(e, kMaxWords, kOdd);
    ONum oa = e.ops.any(kMaxWords, false), ob = e.ops.any(kMaxWords, false);
    // Montgomery multiplication takes reduced operands, so both are brought below the modulus
    // before they are converted.
    BN_mod(oa.get(), oa.get(), om.get(), e.octx);
    BN_mod(ob.get(), ob.get(), om.get(), e.octx);
    // R is 2^32 to the word count of m (OpenSSL's own R counts 64-bit words).
    ONum rinv = newONum();
    // The word count is rounded up: a modulus of 33 bits has (33 + 31) / 32 = 2 words, so R is
    // 2^64.
    BN_set_bit(rinv.get(), 32 * ((BN_num_bits(om.get()) + 31) / 32));
    BN_mod_inverse(rinv.get(), rinv.get(), om.get(), e.octx);
    ONum expect = newONum(), expectFrom = newONum();
    BN_mod_mul(expect.get(), oa.get(), ob.get(), om.get(), e.octx);
    // The Montgomery product carries one factor R^-1, which is multiplied in separately here.
    // Converting out of Montgomery form is the same with 1 as the second operand, hence a * R^-1
    // for expectFrom.
    BN_mod_mul(expect.get(), expect.get(), rinv.get(), om.get(), e.octx);
    BN_mod_mul(expectFrom.get(), oa.get(), rinv.get(), om.get(), e.octx);
    Num a = fromOssl(oa.get()), b = fromOssl(ob.get()), m = fromOssl(om.get()), r = newNum(), f = newNum();
    Mont mont(Tavu_XTAVU_XBN_MONT_CTX_new());
    if (!Tavu_XTAVU_XBN_MONT_CTX_set(mont.get(), m.get(), e.ctx)) return AssertionFailure() << "MONT_CTX_set failed";
    int o = Tavu_XTAVU_XBN_mod_mul_montgomery(r.get(), a.get(), b.get(), mont.get(), e.ctx);
    auto s = modular(e, "mod_mul_montgomery", oa.get(), ob.get(), om.get(), o, r.get(), 1, expect.get());
    if (!s) return s;
    o = Tavu_XTAVU_XBN_from_montgomery(f.get(), a.get(), mont.get(), e.ctx);
    return modular(e, "from_montgomery", oa.get(), nullptr, om.get(), o, f.get(), 1, expectFrom.get());
}

AssertionResult reciprocalCase(Env &e) {
    ONum on = e.ops.any(kMaxWords);
    // The divisor has at most 70 words, which leaves room for dividends of twice its length within
    // kMaxWords.
    ONum od = e.ops.any(kMaxWords / 2, false);
    // Dividends up to twice the divisor's length, as in a reduction.
    if (BN_num_bits(on.get()) > 2 * BN_num_bits(od.get()))
        BN_rshift(on.get(), on.get(), BN_num_bits(on.get()) - 2 * BN_num_bits(od.get()));
    ONum oq = newONum(), orr = newONum();
    BN_div(oq.get(), orr.get(), on.get(), od.get(), e.octx);
    Num n = fromOssl(on.get()), d = fromOssl(od.get()), q = newNum(), r = newNum();
    Tavu_XTAVU_XBN_RECP_CTX recp;
    Tavu_XTAVU_XBN_RECP_CTX_init(&recp);
    // If setting the reciprocal fails, the division is skipped and o is 0. modular() then reports
    // a mismatch, as it is given 1 for OpenSSL's side.
    int o = Tavu_XTAVU_XBN_RECP_CTX_set(&recp, d.get(), e.ctx) &&
            Tavu_XTAVU_XBN_div_recp(q.get(), r.get(), n.get(), &recp, e.ctx);
    // Released before the checks, so the early return on a wrong quotient does not leave it
    // behind.
    Tavu_XTAVU_XBN_RECP_CTX_free(&recp);
    auto s = modular(e, "div_recp quotient", on.get(), nullptr, od.get(), o, q.get(), 1, oq.get());
    if (!s) return s;
    return modular(e, "div_recp remainder", on.get(), nullptr, od.get(), o, r.get(), 1, orr.get());
}

// Which exponentiation a row runs.
enum ExpKind { kDispatch, kMontSliding, kConstTime, kOneWord, kReciprocal };

AssertionResult expCase(Env &e, ExpKind kind) {
    // The sliding, constant-time and one-word kinds are Montgomery forms and get odd moduli. The
    // dispatcher and the reciprocal form take either parity.
    Parity parity = kind == kReciprocal ? kAnyParity : kind == kDispatch ? kAnyParity : kOdd;
    ONum om = modulus(e, kMaxWords, parity, true);
    // Bases are signed and may be up to 4 words longer than the longest modulus, so the functions
    // must reduce them first.
    ONum oa = kind == kOneWord ? newONum() : e.ops.any(kMaxWords + 4);
    if (kind == kOneWord) BN_set_word(oa.get(), e.ops.word());
    if (kind == kDispatch && e.ops.rng().below(3) == 0) BN_set_word(oa.get(), e.ops.word());
    // Exponents of up to 64 bits keep big moduli affordable; moduli of up to
    // 16 words also get exponents of up to 1024 bits (every window size).
    ONum op = newONum();
    int pbits = static_cast<int>(e.ops.rng().below(65));
    // 512 bits are 16 words. The limit is tested on the modulus because the cost of a step grows
    // with its length, while the exponent sets the number of steps.
    if (BN_num_bits(om.get()) <= 512 && e.ops.rng().below(3) == 0) pbits = static_cast<int>(e.ops.rng().below(1025));
    // BN_RAND_TOP_ONE sets the highest bit, so the exponent has exactly pbits bits. With pbits 0
    // the call is left out and op stays zero, which covers x^0, including modulo 1.
    if (pbits > 0) BN_rand(op.get(), pbits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    ONum expect = newONum();
    int t = BN_mod_exp(expect.get(), oa.get(), op.get(), om.get(), e.octx);
    Num a = fromOssl(oa.get()), p = fromOssl(op.get()), m = fromOssl(om.get()), r = newNum();
    int o = 0;
    switch (kind) {
    case kDispatch: o = Tavu_XTAVU_XBN_mod_exp(r.get(), a.get(), p.get(), m.get(), e.ctx); break;
    case kMontSliding: o = Tavu_XTAVU_XBN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), e.ctx, nullptr); break;
    case kConstTime:
        // The same entry point is called as for the sliding form. The flag on the exponent is what
        // asks for constant time.
        p->flags |= TAVU_XBN_FLG_CONSTTIME;
        o = Tavu_XTAVU_XBN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), e.ctx, nullptr);
        break;
    case kOneWord:
        // A zero base has top 0 and no valid word to read, so 0 is passed without touching d[0].
        o = Tavu_XTAVU_XBN_mod_exp_mont_word(r.get(), a->top ? a->d[0] : 0, p.get(), m.get(), e.ctx, nullptr);
        break;
    case kReciprocal: o = Tavu_XTAVU_XBN_mod_exp_recp(r.get(), a.get(), p.get(), m.get(), e.ctx); break;
    }
    if (o != t) return AssertionFailure() << "mod_exp success " << o << " vs " << t;
    auto s = same(r.get(), expect.get());
    if (!s) return s << " " << hexOf(oa.get()) << " ^ " << hexOf(op.get()) << " mod " << hexOf(om.get());
    return AssertionSuccess();
}

// f run on the portable Montgomery kernels, whatever the processor has.
template <class F> AssertionResult portable(F &&f) {
    // The switch must be put back before returning, or later rows would silently run on the
    // portable kernels as well. f hands failures back as a result, so a mismatch does not skip the
    // reset.
    TavuBnMont64ForcePortable(true);
    AssertionResult r = f();
    TavuBnMont64ForcePortable(false);
    return r;
}

AssertionResult inverseCase(Env &e) {
    // Odd moduli up to 2048 bits take the binary path, the others Euclid's.
    ONum on = modulus(e, kMaxWords, e.ops.rng().below(2) ? kOdd : kAnyParity, true);
    ONum oa = e.ops.any(kMaxWords);
    if (e.ops.rng().below(4) == 0) {
        // A value sharing a factor with n, which has no inverse.
        BN_mul(oa.get(), oa.get(), on.get(), e.octx);
        BN_rshift1(oa.get(), oa.get());
    }
    bool ct = e.ops.rng().below(4) == 0;
    ONum expect = newONum();
    // A null return means that no inverse exists. That is an expected outcome here and is compared
    // with ours like a success flag.
    bool theirs = BN_mod_inverse(expect.get(), oa.get(), on.get(), e.octx) != nullptr;
    if (BN_is_one(on.get())) {
        // Everything is its own inverse modulo 1: the result is 0 (OpenSSL
        // refuses this modulus).
        theirs = true;
        BN_zero(expect.get());
    }
    Num a = fromOssl(oa.get()), n = fromOssl(on.get());
    if (ct) a->flags |= TAVU_XBN_FLG_CONSTTIME;
    Num r = newNum();
    // One time in four the inverse is written over a, so the operand has to be read before its
    // storage is reused.
    Tavu_XTAVU_XBIGNUM *dst = e.ops.rng().below(4) == 0 ? a.get() : r.get();
    bool ours = Tavu_XTAVU_XBN_mod_inverse(dst, a.get(), n.get(), e.ctx) != nullptr;
    // OpenSSL queues an error when there is no inverse. Clearing the queue keeps expected refusals
    // from piling up over thousands of cases.
    ERR_clear_error();
    if (ours != theirs)
        return AssertionFailure() << "inverse exists " << ours << " vs " << theirs << " for " << hexOf(oa.get())
                                  << " mod " << hexOf(on.get()) << (ct ? " (constant time)" : "");
    if (!ours) return AssertionSuccess();
    return same(dst, expect.get()) << " inverse of " << hexOf(oa.get()) << " mod " << hexOf(on.get())
                                   << (ct ? " (constant time)" : "");
}

AssertionResult gcdCase(Env &e) {
    ONum oa = e.ops.skewed(kMaxWords), ob = e.ops.skewed(kMaxWords);
    if (e.ops.rng().below(3) == 0) {
        // A large common factor.
        ONum f = e.ops.skewed(kMaxWords / 4, false);
        BN_mul(oa.get(), oa.get(), f.get(), e.octx);
        BN_mul(ob.get(), ob.get(), f.get(), e.octx);
    }
    if (e.ops.rng().below(16) == 0) BN_zero(ob.get());
    // Going through binary() also tests results written over either operand. The lambdas hold e by
    // reference, which is fine because they are used just during this call.
    return binary(
        e, oa.get(), ob.get(),
        [&e](Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y) {
            return Tavu_XTAVU_XBN_gcd(r, x, y, e.ctx);
        },
        [&e](BIGNUM *r, const BIGNUM *x, const BIGNUM *y) { return BN_gcd(r, x, y, e.octx); });
}

AssertionResult kroneckerCase(Env &e) {
    ONum oa = e.ops.any(kMaxWords), ob = e.ops.any(kMaxWords);
    switch (e.ops.rng().below(6)) {
    // Random operands would hardly reach these cases: a lower argument of 0, an upper one of 0, 1
    // or 2, and a lower one with up to 69 extra factors of two, enough to cover two whole zero
    // words.
    case 0: BN_zero(ob.get()); break;
    case 1: BN_set_word(oa.get(), e.ops.rng().below(3)); break;
    case 2: BN_lshift(ob.get(), ob.get(), static_cast<int>(e.ops.rng().below(70))); break;
    default: break;
    }
    int t = BN_kronecker(oa.get(), ob.get(), e.octx);
    Num a = fromOssl(oa.get()), b = fromOssl(ob.get());
    int o = Tavu_XTAVU_XBN_kronecker(a.get(), b.get(), e.ctx);
    if (o != t) return AssertionFailure() << "kronecker " << o << " vs " << t << " for " << hexOf(oa.get()) << " / " << hexOf(ob.get());
    return AssertionSuccess();
}

// Primes of each kind the square root separates: 3 mod 4, 5 mod 8, 1 mod 8.
struct PrimePool {
    std::vector<ONum> primes[3];
    explicit PrimePool(BN_CTX *octx) {
        // Pairs of remainder and divisor: {5, 8} stands for primes that leave 5 when divided by 8.
        // The position in this table is the kind that sqrtCase receives.
        const unsigned long rems[3][2] = {{3, 4}, {5, 8}, {1, 8}};
        // The lengths include neighbours of word boundaries, such as 31, 32 and 33 bits, where the
        // top word is nearly full, full or just begun.
        const int sizes[] = {8, 17, 31, 32, 33, 64, 100, 128, 160, 255, 256, 384, 521};
        for (int k = 0; k < 3; k++) {
            for (int bits : sizes) {
                ONum p = newONum(), add = newONum(), rem = newONum();
                BN_set_word(add.get(), rems[k][1]);
                BN_set_word(rem.get(), rems[k][0]);
                if (k == 2) {
                    // 1 mod 8 but several further factors of 2 too (1 mod 64).
                    BN_set_word(add.get(), bits > 16 ? 64 : 16);
                }
                // With add and rem given, OpenSSL returns a prime p for which p mod add equals
                // rem.
                BN_generate_prime_ex(p.get(), bits, 0, add.get(), rem.get(), nullptr);
                primes[k].push_back(std::move(p));
            }
        }
        (void)octx;
    }
};

AssertionResult sqrtCase(Env &e, const PrimePool &pool, int kind) {
    const auto &list = pool.primes[kind];
    const BIGNUM *op = list[e.ops.rng().below(static_cast<uint32_t>(list.size()))].get();
    ONum oa = e.ops.any(BN_num_bits(op) / 32 + 2);
    // Mostly squares (x^2 mod p, maybe plus a multiple of p), else anything.
    if (e.ops.rng().below(4) != 0) {
        // A square modulo p has a root by construction. About half of all residues have none, so
        // arbitrary values alone would spend many cases on refusals.
        ONum x = e.ops.any(BN_num_bits(op) / 32 + 1, false);
        BN_mod_sqr(oa.get(), x.get(), op, e.octx);
        // Adding p keeps the residue but leaves the input unreduced, so the function has to reduce
        // it itself.
        if (e.ops.rng().below(4) == 0) BN_add(oa.get(), oa.get(), op);
    }
    ONum expect(BN_mod_sqrt(nullptr, oa.get(), op, e.octx));
    ERR_clear_error();
    Num a = fromOssl(oa.get()), p = fromOssl(op);
    Num r = newNum();
    bool ours = Tavu_XTAVU_XBN_mod_sqrt(r.get(), a.get(), p.get(), e.ctx) != nullptr;
    if (ours != (expect != nullptr))
        return AssertionFailure() << "root exists " << ours << " for " << hexOf(oa.get()) << " mod " << hexOf(op);
    if (!ours) return AssertionSuccess();
    // Either root will do: ours must be the one OpenSSL found or its negative.
    ONum neg = newONum();
    // The other root is p minus the first: for p = 13 and root 2 it is 11. Subtracting modulo p
    // keeps the root 0 at 0, where a plain subtraction would give p.
    BN_mod_sub(neg.get(), op, expect.get(), op, e.octx);
    if (same(r.get(), expect.get()) || same(r.get(), neg.get())) return AssertionSuccess();
    return AssertionFailure() << "root " << hexOf(r.get()) << " vs " << hexOf(expect.get()) << " for "
                              << hexOf(oa.get()) << " mod " << hexOf(op);
}

std::vector<OracleCase> cases() {
    using BnFn = int (*)(Tavu_XTAVU_XBIGNUM *, const Tavu_XTAVU_XBIGNUM *, const Tavu_XTAVU_XBIGNUM *);
    auto signedPair = [](BnFn ours, int (*theirs)(BIGNUM *, const BIGNUM *, const BIGNUM *)) {
        // The two function pointers are captured by value because the returned lambda outlives
        // this call and is kept in the table.
        return [ours, theirs](Env &e) {
            ONum a = e.ops.any(kMaxWords), b = e.ops.any(kMaxWords);
            // Equal operands make sub and usub cancel to zero, which must come out well formed
            // with no words left over.
            if (e.ops.rng().below(8) == 0) b.reset(BN_dup(a.get()));
            return binary(e, a.get(), b.get(), ours, theirs);
        };
    };
    return {
        {"add", 3000 * kScale, signedPair(Tavu_XTAVU_XBN_add, BN_add)},
        {"sub", 3000 * kScale, signedPair(Tavu_XTAVU_XBN_sub, BN_sub)},
        {"uadd", 2000 * kScale,
         signedPair(Tavu_XTAVU_XBN_uadd,
                    [](BIGNUM *r, const BIGNUM *x, const BIGNUM *y) { return BN_add(r, absOf(x).get(), absOf(y).get()); })},
        {"usub", 2000 * kScale, signedPair(Tavu_XTAVU_XBN_usub, [](BIGNUM *r, const BIGNUM *x, const BIGNUM *y) {
             if (BN_ucmp(x, y) < 0) return 0; // refused: abs(a) < abs(b)
             // The absolute values are temporaries that last until BN_sub has returned, so x and y
             // themselves stay unchanged.
             return BN_sub(r, absOf(x).get(), absOf(y).get());
         })},
        {"mul", 3000 * kScale,
         [](Env &e) {
             // Both start empty, and productOperands assigns them their numbers.
             ONum a, b;
             productOperands(e, &a, &b);
             return binary(
                 e, a.get(), b.get(),
                 [&e](Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y) {
                     return Tavu_XTAVU_XBN_mul(r, x, y, e.ctx);
                 },
                 [&e](BIGNUM *r, const BIGNUM *x, const BIGNUM *y) { return BN_mul(r, x, y, e.octx); });
         }},
        {"sqr", 3000 * kScale,
         [](Env &e) {
             ONum a = e.ops.any(kMaxWords);
             return binary(
                 e, a.get(), a.get(),
                 [&e](Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *) {
                     return Tavu_XTAVU_XBN_sqr(r, x, e.ctx);
                 },
                 [&e](BIGNUM *r, const BIGNUM *x, const BIGNUM *) { return BN_sqr(r, x, e.octx); });
         }},
        {"div", 3000 * kScale, divCase},
        {"lshift", 2000 * kScale, [](Env &e) { return shiftCase(e, true, false); }},
        {"rshift", 2000 * kScale, [](Env &e) { return shiftCase(e, false, false); }},
        {"lshift1", 1000 * kScale, [](Env &e) { return shiftCase(e, true, true); }},
        {"rshift1", 1000 * kScale, [](Env &e) { return shiftCase(e, false, true); }},
        {"word operations", 4000 * kScale, wordCase},
        {"cmp and ucmp", 2000 * kScale, compareCase},
        {"bits", 2000 * kScale, bitsCase},
        {"bin2bn", 1000 * kScale, bin2bnCase},
        {"nnmod, mod_add, mod_mul, mod_sqr", 4000 * kScale, reduceCase},
        {"mod_lshift1_quick", 1000 * kScale, lshift1QuickCase},
        {"Montgomery product and conversion", 1000 * kScale, montgomeryCase},
        {"reciprocal division", 2000 * kScale, reciprocalCase},
        {"mod_exp", 800 * kScale, [](Env &e) { return expCase(e, kDispatch); }},
        {"mod_exp_mont", 800 * kScale, [](Env &e) { return expCase(e, kMontSliding); }},
        {"mod_exp_mont_consttime", 800 * kScale, [](Env &e) { return expCase(e, kConstTime); }},
        {"mod_exp_mont, portable kernels", 400 * kScale, [](Env &e) { return portable([&] { return expCase(e, kMontSliding); }); }},
        {"mod_exp_mont_consttime, portable kernels", 400 * kScale,
         [](Env &e) { return portable([&] { return expCase(e, kConstTime); }); }},
        {"mod_exp_mont_word", 800 * kScale, [](Env &e) { return expCase(e, kOneWord); }},
        {"mod_exp_recp", 800 * kScale, [](Env &e) { return expCase(e, kReciprocal); }},
        {"mod_inverse", 1500 * kScale, inverseCase},
        {"gcd", 1000 * kScale, gcdCase},
        {"kronecker", 2000 * kScale, kroneckerCase},
        {"mod_sqrt p = 3 mod 4", 700 * kScale, [](Env &e) { return sqrtCase(e, *e.primes, 0); }},
        {"mod_sqrt p = 5 mod 8", 700 * kScale, [](Env &e) { return sqrtCase(e, *e.primes, 1); }},
        {"mod_sqrt p = 1 mod 8", 700 * kScale, [](Env &e) { return sqrtCase(e, *e.primes, 2); }},
    };
}

TEST(TavuBnOracle, EveryOperationAgreesWithOpenSsl) {
    Operands ops(0x7A7B0001);
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    OCtx octx(BN_CTX_new());
    ASSERT_TRUE(ctx && octx);
    // Built once before the table starts, since generating 39 primes for each case would far
    // outweigh the square roots under test.
    PrimePool primes(octx.get());
    Env env{ops, ctx.get(), octx.get(), &primes};
    for (const OracleCase &c : cases()) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < c.cases; i++) {
            AssertionResult r = c.run(env);
            // A failure is recorded with its case number and ends the row, which avoids thousands
            // of repeats of one fault. ADD_FAILURE does not end the test, so the remaining rows
            // still run.
            if (!r) {
                ADD_FAILURE() << c.name << " case " << i << ": " << r.message();
                break;
            }
        }
        // Setting this environment variable to any value prints how long each row took, which
        // helps when choosing case counts.
        if (getenv("TAVU_BN_TIMING"))
            printf("%-40s %6lld ms\n", c.name,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count()));
        // Every operation closed the frames it opened.
        EXPECT_EQ(0u, ctx->frameDepth) << c.name;
        // The context is shared by the whole table and not reset between rows, so the first row
        // that reports a count above zero is the one that left something open.
        EXPECT_EQ(0u, ctx->used) << c.name;
    }
}

} // namespace
