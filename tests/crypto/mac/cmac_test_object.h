// The CMAC object of the CMAC tests: either instance, keyed and fed as the
// creators do it.
#ifndef TAVU_TESTS_CMAC_TEST_OBJECT_H
#define TAVU_TESTS_CMAC_TEST_OBJECT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/mac/cmac.h"
#include "support/test_support.h"

namespace cmac_test {

using tavu_test::Bytes;
using tavu_test::toHex;

enum class Kind { Aes, Tdes };

struct Cmac {
    TavuCmac obj;
    Kind kind;
    explicit Cmac(Kind k) : kind(k) {
        int ok = k == Kind::Aes ? TavuCmacAes_ctor(&obj) : TavuCmacTdes_ctor(&obj);
        EXPECT_EQ(1, ok);
        const uint8_t rb = k == Kind::Aes ? TAVU_CMAC_RB_128 : TAVU_CMAC_RB_64;
        EXPECT_EQ(1, TavuCmac_setRb(&obj, &rb, 1));
    }
    ~Cmac() { TavuObject_destroy(&obj); }
    SEC_ErrCode setKey(const Bytes &key) {
        return kind == Kind::Aes ? TavuCmacAes_setKey(&obj, key.data(), static_cast<uint32_t>(key.size()))
                                 : TavuCmacTdes_setKey(&obj, key.data(), static_cast<uint32_t>(key.size()));
    }
    // The MAC of msg fed in the given pieces (the rest in one last update).
    std::string mac(const Bytes &msg, const std::vector<size_t> &pieces = {}) {
        size_t at = 0;
        for (size_t p : pieces) {
            EXPECT_EQ(1, TavuDigest_update(&obj, msg.data() + at, static_cast<uint32_t>(p)));
            at += p;
        }
        EXPECT_EQ(1, TavuDigest_update(&obj, msg.data() + at, static_cast<uint32_t>(msg.size() - at)));
        uint8_t out[16];
        EXPECT_EQ(1, TavuDigest_final(&obj, out));
        return toHex(out, TavuDigest_size(&obj));
    }
};

} // namespace cmac_test

#endif
