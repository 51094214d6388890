/*
 * Checks KASUMI encryption against published test sets, then looks inside the object at the first
 * round of its key schedule, and last at the key lengths it accepts. The schedule test helps to
 * tell a fault in key set-up from one in the rounds.
 */
#include <gtest/gtest.h>

#include "crypto/sym/tavu_kasumi.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// 3GPP TS 35.203 KASUMI test sets 1-4 (set 4 encrypts its block 50 times).
const struct {
    const char *key, *plain, *cipher;
    int iterations;
} kTestSets[] = {
    {"2bd6459f82c5b300952c49104881ff48", "ea024714ad5c4d84", "df1f9b251c0bf45f", 1},
    {"8ce33e2cc3c0b5fc1f3de8a6dc66b1f3", "d3c5d592327fb11c", "de551988ceb2f9b7", 1},
    {"4035c6680af8c6d1a8ff8667b1714013", "62a540981ba6f9b7", "4592b0e78690f71b", 1},
    {"3a3b39b5c3f2376d69f7d546e5f85d43", "ca49c1c75771ab0b", "738bad4c4a690802", 50},
};

TEST(TavuKasumi, TestSetsInPlace) {
    for (const auto &t : kTestSets) {
        SCOPED_TRACE(t.key);
        Bytes key = hex(t.key), buf = hex(t.plain);
        TavuKasumi k;
        TavuKasumiEnc_ctor(&k);
        ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&k, key.data(), 16));
        EXPECT_EQ(8u, TavuBlkCiph_blockSizeOf(&k));
        // Each pass encrypts the output of the one before in the same buffer, so in set 4 an error
        // in any of the 50 passes carries through to the end.
        for (int i = 0; i < t.iterations; i++) TavuBlkCiph_processOf(&k, buf.data(), buf.data(), 1);
        EXPECT_EQ(t.cipher, toHex(buf));
        TavuObject_destroy(&k);
    }
}

// The key schedule of test set 1 as the test data lists it (round 1).
TEST(TavuKasumi, KeyScheduleOfTestSetOne) {
    Bytes key = hex(kTestSets[0].key);
    TavuKasumi k;
    TavuKasumiEnc_ctor(&k);
    ASSERT_EQ(1, TavuKasumi_setKey(&k, key.data(), 16));
    // The first value is the first key word 2BD6 rotated left by 1, giving 57AC; the third is the
    // second word 459F rotated left by 5, giving B3E8.
    const uint16_t round1[8] = {0x57AC, 0x0B6E, 0xB3E8, 0x1049, 0x2910, 0x6BF0, 0x7EEF, 0xCD58};
    for (int i = 0; i < 8; i++) EXPECT_EQ(round1[i], k.sub[0][i]) << i;
    TavuObject_destroy(&k);
}

TEST(TavuKasumi, OnlySixteenByteKeys) {
    uint8_t key[17] = {};
    TavuKasumi k;
    TavuKasumiEnc_ctor(&k);
    EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&k, key, 15));
    EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&k, key, 17));
    EXPECT_EQ(1, TavuBlkCiph_setKeyOf(&k, key, 16));
    TavuObject_destroy(&k);
}

} // namespace
