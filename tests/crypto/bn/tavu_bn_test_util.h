// Test helpers: our numbers as owned records, small values, well-formedness.
#ifndef TAVU_TEST_BN_TEST_UTIL_H
#define TAVU_TEST_BN_TEST_UTIL_H

#include <gtest/gtest.h>

#include <memory>

#include "crypto/bn/tavu_bn.h"
#include "support/test_support.h"

namespace bntest {

struct OurFree {
    void operator()(Tavu_XTAVU_XBIGNUM *a) const { Tavu_XTAVU_XBN_free(a); }
};
struct OurCtxFree {
    void operator()(Tavu_XTAVU_XBN_CTX *c) const { Tavu_XTAVU_XBN_CTX_free(c); }
};
using Num = std::unique_ptr<Tavu_XTAVU_XBIGNUM, OurFree>;
using Ctx = std::unique_ptr<Tavu_XTAVU_XBN_CTX, OurCtxFree>;

inline Num newNum() { return Num(Tavu_XTAVU_XBN_new()); }

// A small signed value, and back (for results known to fit one word).
inline Num num(long long v) {
    Num a = newNum();
    Tavu_XTAVU_XBN_set_word(a.get(), static_cast<uint32_t>(v < 0 ? -v : v));
    Tavu_XTAVU_XBN_set_negative(a.get(), v < 0);
    return a;
}

inline ::testing::AssertionResult wellFormed(const Tavu_XTAVU_XBIGNUM *a);

inline long long value(const Tavu_XTAVU_XBIGNUM *a) {
    EXPECT_TRUE(wellFormed(a));
    EXPECT_LE(a->top, 1);
    long long v = a->top ? a->d[0] : 0;
    return a->neg ? -v : v;
}

// The number is normalised: no zero top word, no sign on zero.
inline ::testing::AssertionResult wellFormed(const Tavu_XTAVU_XBIGNUM *a) {
    if (a->top < 0 || a->top > a->dmax) return ::testing::AssertionFailure() << "top " << a->top << " dmax " << a->dmax;
    if (a->top > 0 && a->d[a->top - 1] == 0) return ::testing::AssertionFailure() << "zero top word";
    if (a->top == 0 && a->neg != 0) return ::testing::AssertionFailure() << "negative zero";
    return ::testing::AssertionSuccess();
}

} // namespace bntest

#endif
