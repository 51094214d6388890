// Test helpers: our numbers beside OpenSSL's BIGNUM, random operands.
#ifndef TAVU_TEST_BN_ORACLE_H
#define TAVU_TEST_BN_ORACLE_H

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/bn/tavu_bn.h"
#include "tavu_bn_test_util.h"
#include "support/test_support.h"

namespace bntest {

struct OsslFree {
    void operator()(BIGNUM *a) const { BN_free(a); }
};
struct OsslCtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using ONum = std::unique_ptr<BIGNUM, OsslFree>;
using OCtx = std::unique_ptr<BN_CTX, OsslCtxFree>;

inline ONum newONum() { return ONum(BN_new()); }

// OpenSSL's value of one of our numbers.
inline ONum toOssl(const Tavu_XTAVU_XBIGNUM *a) {
    std::vector<uint8_t> le(static_cast<size_t>(a->top) * 4);
    for (int i = 0; i < a->top; i++)
        for (int k = 0; k < 4; k++) le[4 * i + k] = static_cast<uint8_t>(a->d[i] >> (8 * k));
    ONum o(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
    BN_set_negative(o.get(), a->neg);
    return o;
}

// Our number of OpenSSL's value.
inline Num fromOssl(const BIGNUM *o) {
    std::vector<uint8_t> be(static_cast<size_t>(BN_num_bytes(o)));
    BN_bn2bin(o, be.data());
    Num a(Tavu_XTAVU_XBN_bin2bn(be.data(), static_cast<uint32_t>(be.size()), nullptr));
    Tavu_XTAVU_XBN_set_negative(a.get(), BN_is_negative(o));
    return a;
}

inline std::string hexOf(const BIGNUM *o) {
    char *h = BN_bn2hex(o);
    std::string s(h);
    OPENSSL_free(h);
    return s;
}

inline std::string hexOf(const Tavu_XTAVU_XBIGNUM *a) { return hexOf(toOssl(a).get()); }

// Our result equals OpenSSL's and is well formed.
inline ::testing::AssertionResult same(const Tavu_XTAVU_XBIGNUM *ours, const BIGNUM *theirs) {
    auto w = wellFormed(ours);
    if (!w) return w;
    ONum o = toOssl(ours);
    if (BN_cmp(o.get(), theirs) != 0)
        return ::testing::AssertionFailure() << "ours " << hexOf(o.get()) << " OpenSSL " << hexOf(theirs);
    return ::testing::AssertionSuccess();
}

// Random operands: word counts, signs and word patterns that reach the
// carry and borrow paths (runs of all-ones and zero words).
class Operands {
  public:
    explicit Operands(uint64_t seed) : rng_(seed) {}
    tavu_test::TestRng &rng() { return rng_; }

    uint32_t word() {
        switch (rng_.below(8)) {
        case 0: return 0xFFFFFFFFu;
        case 1: return 0;
        case 2: return 1u << rng_.below(32);
        default: return static_cast<uint32_t>(rng_.next());
        }
    }

    // A value of exactly `words` words (top word non-zero), non-negative.
    ONum ofWords(int words) {
        std::vector<uint8_t> le(static_cast<size_t>(words) * 4);
        for (int i = 0; i < words; i++) {
            uint32_t w = word();
            if (i == words - 1) {
                while (w == 0) w = word();
                // Sometimes a short top word, so bit lengths vary.
                if (rng_.below(4) == 0) w >>= rng_.below(32);
                if (w == 0) w = 1;
            }
            for (int k = 0; k < 4; k++) le[4 * i + k] = static_cast<uint8_t>(w >> (8 * k));
        }
        return ONum(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
    }

    // 1 to maxWords words, signed when `sign`.
    ONum any(int maxWords, bool sign = true) {
        ONum o = ofWords(1 + static_cast<int>(rng_.below(static_cast<uint32_t>(maxWords))));
        if (sign && rng_.below(2) == 1) BN_set_negative(o.get(), 1);
        return o;
    }

    // 1 to maxWords words, short lengths more often than long ones (for the
    // operations whose cost grows with the square of the length or more).
    ONum skewed(int maxWords, bool sign = true) {
        uint32_t bound = 1 + rng_.below(static_cast<uint32_t>(maxWords));
        ONum o = ofWords(1 + static_cast<int>(rng_.below(bound)));
        if (sign && rng_.below(2) == 1) BN_set_negative(o.get(), 1);
        return o;
    }

  private:
    tavu_test::TestRng rng_;
};

} // namespace bntest

#endif
