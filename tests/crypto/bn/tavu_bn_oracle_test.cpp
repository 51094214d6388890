// Every big-number operation against OpenSSL's BIGNUM on random signed
// operands of 1 to 140 words, with a fixed seed.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <functional>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "tavu_bn_oracle.h"

namespace {

using namespace bntest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr int kMaxWords = 140;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 1;
#else
constexpr int kScale = 2;
#endif

struct Env {
    Operands &ops;
    Tavu_XTAVU_XBN_CTX *ctx;
    BN_CTX *octx;
};

// Where the result goes: a fresh number, or over the first or second operand.
enum Alias { kFresh, kOverA, kOverB };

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
    Num a = fromOssl(oa);
    Num b = fromOssl(ob);
    Num fresh = newNum();
    Alias alias = static_cast<Alias>(e.ops.rng().below(3));
    Tavu_XTAVU_XBIGNUM *r = alias == kOverA ? a.get() : alias == kOverB ? b.get() : fresh.get();
    ONum expect = newONum();
    int theirOk = theirs(expect.get(), oa, ob);
    int ourOk = ours(r, a.get(), b.get());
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
    ONum od = e.ops.any(e.ops.rng().below(4) == 0 ? kMaxWords : BN_num_bits(on.get()) / 32 + 1);
    ONum oq = newONum(), orr = newONum();
    if (!BN_div(oq.get(), orr.get(), on.get(), od.get(), e.octx)) return AssertionFailure() << "OpenSSL failed";
    Num n = fromOssl(on.get());
    Num d = fromOssl(od.get());
    Num q = newNum(), r = newNum();
    // Results over the operands, or one of them not asked for.
    switch (e.ops.rng().below(5)) {
    case 0:
        if (!Tavu_XTAVU_XBN_div(q.get(), r.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        break;
    case 1:
        if (!Tavu_XTAVU_XBN_div(n.get(), d.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        std::swap(q, n);
        std::swap(r, d);
        break;
    case 2:
        if (!Tavu_XTAVU_XBN_div(d.get(), n.get(), n.get(), d.get(), e.ctx)) return AssertionFailure() << "failed";
        std::swap(q, d);
        std::swap(r, n);
        break;
    case 3:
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
    int n = byOne ? 1 : static_cast<int>(e.ops.rng().below(40 * 32));
    ONum expect = newONum();
    if (left) BN_lshift(expect.get(), oa.get(), n);
    else BN_rshift(expect.get(), oa.get(), n);
    Num a = fromOssl(oa.get());
    Num fresh = newNum();
    Tavu_XTAVU_XBIGNUM *r = e.ops.rng().below(2) ? a.get() : fresh.get();
    int ok = byOne ? (left ? Tavu_XTAVU_XBN_lshift1(r, a.get()) : Tavu_XTAVU_XBN_rshift1(r, a.get()))
                   : (left ? Tavu_XTAVU_XBN_lshift(r, a.get(), n) : Tavu_XTAVU_XBN_rshift(r, a.get(), n));
    if (!ok) return AssertionFailure() << "failed";
    return same(r, expect.get()) << " shift of " << hexOf(oa.get()) << " by " << n;
}

AssertionResult wordCase(Env &e) {
    ONum oa = e.ops.any(e.ops.rng().below(4) == 0 ? 2 : kMaxWords);
    if (e.ops.rng().below(16) == 0) BN_zero(oa.get());
    uint32_t w = e.ops.word();
    Num a = fromOssl(oa.get());
    ONum expect(BN_dup(oa.get()));
    Num r(Tavu_XTAVU_XBN_new());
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
        uint32_t theirs = w == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(BN_mod_word(oa.get(), w));
        if (ours != theirs)
            return AssertionFailure() << "mod_word " << ours << " vs " << theirs << " for " << hexOf(oa.get()) << " % "
                                      << w;
        return AssertionSuccess();
    }
    }
    return same(r.get(), expect.get()) << " " << what << " of " << hexOf(oa.get()) << " and " << w;
}

ONum absOf(const BIGNUM *x) {
    ONum a(BN_dup(x));
    BN_set_negative(a.get(), 0);
    return a;
}

int sign(int v) { return (v > 0) - (v < 0); }

AssertionResult compareCase(Env &e) {
    ONum oa = e.ops.any(kMaxWords);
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
    int bit = static_cast<int>(e.ops.rng().below(kMaxWords * 32 + 64));
    if (Tavu_XTAVU_XBN_is_bit_set(a.get(), bit) != BN_is_bit_set(oa.get(), bit))
        return AssertionFailure() << "is_bit_set " << bit << " of " << hexOf(oa.get());
    BN_set_bit(oa.get(), bit);
    if (!Tavu_XTAVU_XBN_set_bit(a.get(), bit)) return AssertionFailure() << "set_bit failed";
    return same(a.get(), oa.get()) << " set_bit " << bit;
}

AssertionResult bin2bnCase(Env &e) {
    size_t len = e.ops.rng().below(kMaxWords * 4 + 1);
    tavu_test::Bytes bytes = e.ops.rng().bytes(len);
    // Leading zero bytes now and then.
    for (size_t i = 0; i < len && e.ops.rng().below(3) == 0; i++) bytes[i] = 0;
    ONum expect(BN_bin2bn(bytes.data(), static_cast<int>(len), nullptr));
    Num reuse = newNum();
    Tavu_XTAVU_XBN_set_word(reuse.get(), 12345);
    Tavu_XTAVU_XBN_set_negative(reuse.get(), 1);
    if (Tavu_XTAVU_XBN_bin2bn(bytes.data(), static_cast<uint32_t>(len), reuse.get()) != reuse.get())
        return AssertionFailure() << "bin2bn failed";
    return same(reuse.get(), expect.get());
}

std::vector<OracleCase> cases() {
    using BnFn = int (*)(Tavu_XTAVU_XBIGNUM *, const Tavu_XTAVU_XBIGNUM *, const Tavu_XTAVU_XBIGNUM *);
    auto signedPair = [](BnFn ours, int (*theirs)(BIGNUM *, const BIGNUM *, const BIGNUM *)) {
        return [ours, theirs](Env &e) {
            ONum a = e.ops.any(kMaxWords), b = e.ops.any(kMaxWords);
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
             return BN_sub(r, absOf(x).get(), absOf(y).get());
         })},
        {"mul", 3000 * kScale,
         [](Env &e) {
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
    };
}

TEST(TavuBnOracle, EveryOperationAgreesWithOpenSsl) {
    Operands ops(0x7A7B0001);
    Ctx ctx(Tavu_XTAVU_XBN_CTX_new());
    OCtx octx(BN_CTX_new());
    ASSERT_TRUE(ctx && octx);
    Env env{ops, ctx.get(), octx.get()};
    for (const OracleCase &c : cases()) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.cases; i++) {
            AssertionResult r = c.run(env);
            if (!r) {
                ADD_FAILURE() << c.name << " case " << i << ": " << r.message();
                break;
            }
        }
        // Every operation closed the frames it opened.
        EXPECT_EQ(0u, ctx->frameDepth) << c.name;
        EXPECT_EQ(0u, ctx->used) << c.name;
    }
}

} // namespace
