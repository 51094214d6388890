// Helpers of the prime tests: a big number of bytes or a word, and the
// search ranges of the prime generation.
#ifndef TAVU_TEST_PRIME_TEST_UTIL_H
#define TAVU_TEST_PRIME_TEST_UTIL_H

#include <cstdint>

#include "crypto/bn/tavu_bn.h"
#include "crypto/bn/tavu_num.h"
#include "support/test_support.h"

namespace primetest {

struct OurBn {
    Tavu_XTAVU_XBIGNUM *bn = Tavu_XTAVU_XBN_new();
    explicit OurBn(const tavu_test::Bytes &b) { Tavu_XTAVU_XBN_bin2bn(b.data(), static_cast<uint32_t>(b.size()), bn); }
    explicit OurBn(uint64_t v) {
        tavu_test::Bytes b(8);
        for (int i = 0; i < 8; i++) b[7 - i] = static_cast<uint8_t>(v >> (8 * i));
        Tavu_XTAVU_XBN_bin2bn(b.data(), 8, bn);
    }
    ~OurBn() { Tavu_XTAVU_XBN_free(bn); }
    OurBn(const OurBn &) = delete;
    OurBn &operator=(const OurBn &) = delete;
};

// The range of an RSA prime of `bits` bits: [2^(bits-1) + 2^(bits-2), 2^bits - 1].
struct Range {
    TavuNum low, high, step;
    explicit Range(uint32_t bits) {
        TavuNum t;
        TavuNumAssign2Exp(low, bits - 1, TAVU_NUM_WORDS);
        TavuNumAssign2Exp(t, bits - 2, TAVU_NUM_WORDS);
        TavuNumAdd(low, low, t, TAVU_NUM_WORDS);
        TavuNumAssign2Exp(high, bits, TAVU_NUM_WORDS);
        TavuNumAssignZero(t, TAVU_NUM_WORDS);
        t[0] = 1;
        TavuNumSub(high, high, t, TAVU_NUM_WORDS);
        TavuNumAssignZero(step, TAVU_NUM_WORDS);
        step[0] = 2;
    }
    Range(uint32_t lo, uint32_t hi) {
        TavuNumAssignZero(low, TAVU_NUM_WORDS);
        TavuNumAssignZero(high, TAVU_NUM_WORDS);
        TavuNumAssignZero(step, TAVU_NUM_WORDS);
        low[0] = lo;
        high[0] = hi;
        step[0] = 2;
    }
};

} // namespace primetest

#endif
