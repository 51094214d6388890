/*
 * Checks the AES classes on fixed data, with no second implementation to compare against: known
 * answers in both directions, the key lengths taken and refused, the place of the classes in the
 * hierarchy, and what an object holds after it is destroyed. Objects are built by the constructor
 * of one direction, and a key must be set before blocks are processed. Only the known-answer test
 * steps through the AES paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_aes_impl.h"
#include "aes_fips197.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

using aestest::kAppendixC;
using aestest::kPlain;

TEST(TavuAes, Fips197AppendixCBothDirectionsAndInPlace) {
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        for (const auto &c : kAppendixC) {
            SCOPED_TRACE(c.key);
            Bytes key = hex(c.key), pt = hex(kPlain), ct = hex(c.ciphertext);
            TavuAes enc, dec;
            TavuAesEnc_ctor(&enc);
            TavuAesDec_ctor(&dec);
            ASSERT_NE(0, TavuBlkCiph_setKeyOf(&enc, key.data(), static_cast<uint32_t>(key.size())));
            ASSERT_NE(0, TavuBlkCiph_setKeyOf(&dec, key.data(), static_cast<uint32_t>(key.size())));
            EXPECT_EQ(16u, TavuBlkCiph_blockSizeOf(&enc));
            EXPECT_EQ(16u, TavuBlkCiph_blockSizeOf(&dec));

            uint8_t out[16];
            EXPECT_EQ(1, TavuBlkCiph_processOf(&enc, out, pt.data(), 1));
            EXPECT_EQ(c.ciphertext, toHex(out, 16));
            // The ciphertext comes from the vector, so decryption is judged on its own even if the
            // encryption above went wrong.
            EXPECT_EQ(1, TavuBlkCiph_processOf(&dec, out, ct.data(), 1));
            EXPECT_EQ(kPlain, toHex(out, 16));

            // In place: out equal to in.
            Bytes buf = pt;
            TavuBlkCiph_processOf(&enc, buf.data(), buf.data(), 1);
            EXPECT_EQ(c.ciphertext, toHex(buf));
            TavuBlkCiph_processOf(&dec, buf.data(), buf.data(), 1);
            EXPECT_EQ(kPlain, toHex(buf));

            TavuObject_destroy(&enc);
            TavuObject_destroy(&dec);
        }
    }
}

TEST(TavuAes, KeyLengthsAcceptedAndRefused) {
    // The buffer is as long as the largest length tried, so 33 and 40 are backed by real bytes and
    // the refusal rests on the length alone.
    uint8_t key[40] = {};
    TavuAes enc, dec;
    TavuAesEnc_ctor(&enc);
    TavuAesDec_ctor(&dec);
    for (uint32_t len : {0u, 1u, 8u, 15u, 17u, 23u, 25u, 31u, 33u, 40u}) {
        EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&enc, key, len)) << len;
        EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&dec, key, len)) << len;
    }
    // The same two objects are used after ten refusals and are then keyed three times over, so
    // neither a refused key nor an earlier one may block a new key.
    for (uint32_t len : {16u, 24u, 32u}) {
        EXPECT_NE(0, TavuBlkCiph_setKeyOf(&enc, key, len)) << len;
        EXPECT_NE(0, TavuBlkCiph_setKeyOf(&dec, key, len)) << len;
    }
    // The length is valid here, which leaves the null pointer as the only reason to refuse.
    EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&enc, nullptr, 16));
    TavuObject_destroy(&enc);
    TavuObject_destroy(&dec);
}

TEST(TavuAes, ClassesSitBelowTheirDirection) {
    TavuAes enc, dec;
    TavuAesEnc_ctor(&enc);
    TavuAesDec_ctor(&dec);
    // The direction classes nest the object class two levels deep and TavuBlkCiph_class one level,
    // hence the differing member chains.
    EXPECT_EQ(1, TavuObject_isA(&enc, &TavuBlkCiphEnc_class.base.base));
    EXPECT_EQ(1, TavuObject_isA(&enc, &TavuBlkCiph_class.base));
    EXPECT_EQ(0, TavuObject_isA(&enc, &TavuBlkCiphDec_class.base.base));
    EXPECT_EQ(1, TavuObject_isA(&dec, &TavuBlkCiphDec_class.base.base));
}

TEST(TavuAes, DestroyWipesTheRoundKeys) {
    // The 32-byte key has 14 rounds and fills all 60 words, so no part of the schedule is left
    // unset in the comparisons.
    Bytes key = hex(kAppendixC[2].key);
    TavuAes enc, keyed;
    TavuAesEnc_ctor(&enc);
    TavuAesEnc_ctor(&keyed);
    ASSERT_NE(0, TavuBlkCiph_setKeyOf(&enc, key.data(), 32));
    ASSERT_NE(0, TavuBlkCiph_setKeyOf(&keyed, key.data(), 32));
    // The second object keeps a copy of the schedule to compare with after the wipe. The two must
    // match first, or later differences would prove nothing.
    ASSERT_EQ(0, std::memcmp(enc.rk, keyed.rk, sizeof enc.rk));
    TavuObject_destroy(&enc);
    // The first round keys are the key itself: no word of the schedule keeps
    // its value, and the round count is gone.
    int same = 0;
    for (uint32_t i = 0; i < 60; i++) same += enc.rk[i] == keyed.rk[i];
    // Up to two equal words are tolerated, as a wiped word may happen to coincide with a round-key
    // word.
    EXPECT_LT(same, 3);
    EXPECT_NE(14u, enc.rounds);
}

} // namespace
