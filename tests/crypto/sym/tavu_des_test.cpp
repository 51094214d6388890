/*
 * Checks single, two-key and three-key DES through the block-cipher calls they share. A helper
 * builds an object from a constructor, keys it, runs whole blocks in place and returns the result
 * as hex, so a test only has to pair constructors with keys and data. Published vectors fix the
 * absolute results, and the other tests compare the classes with each other or check key handling
 * and the wipe on destruction.
 */
#include <gtest/gtest.h>

#include "crypto/sym/tavu_des.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

using Ctor = void (*)(TavuDes *);

// Runs whole blocks through one object of the class, in place.
std::string run(Ctor ctor, const Bytes &key, const Bytes &data) {
    TavuDes des;
    ctor(&des);
    EXPECT_NE(0, TavuBlkCiph_setKeyOf(&des, key.data(), static_cast<uint32_t>(key.size())));
    EXPECT_EQ(8u, TavuBlkCiph_blockSizeOf(&des));
    Bytes buf = data;
    // Blocks go through one at a time with no chaining, which is ECB. Bytes after the last whole
    // block would stay as they were.
    for (size_t i = 0; i + 8 <= buf.size(); i += 8) TavuBlkCiph_processOf(&des, &buf[i], &buf[i], 1);
    TavuObject_destroy(&des);
    return toHex(buf);
}

struct Vector {
    // Label shown in the trace when a vector fails.
    const char *what;
    Ctor enc, dec;
    const char *key, *plain, *cipher;
};

// FIPS 81 appendix B (ECB), the classic single-block DES example, and the
// SP 800-67 three-key example.
const Vector kVectors[] = {
    {"FIPS 81 ECB", TavuDesEnc_ctor, TavuDesDec_ctor, "0123456789abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
    {"single block", TavuDesEnc_ctor, TavuDesDec_ctor, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"SP 800-67 TDEA", TavuTripleDesEnc_ctor, TavuTripleDesDec_ctor,
     "0123456789abcdef23456789abcdef01456789abcdef0123", "54686520717566636b2062726f776e20666f78206a756d70",
     "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
};

TEST(TavuDes, PublishedVectorsBothDirections) {
    for (const auto &v : kVectors) {
        SCOPED_TRACE(v.what);
        EXPECT_EQ(v.cipher, run(v.enc, hex(v.key), hex(v.plain)));
        // Decryption starts from the published ciphertext, not from the output just computed, so
        // an error made the same way in both directions can't cancel out.
        EXPECT_EQ(v.plain, run(v.dec, hex(v.key), hex(v.cipher)));
    }
}

TEST(TavuDes, TripleDesDegeneratesAsStandardised) {
    tavu_test::TestRng rng(0xde5);
    // Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
    // cancel and one DES is left, and a two-key object must use K1 again for the third step.
    for (int trial = 0; trial < 20; trial++) {
        Bytes k1 = rng.bytes(8), k2 = rng.bytes(8), data = rng.bytes(32);
        Bytes same = k1, k121 = k1, k12 = k1;
        same.insert(same.end(), k1.begin(), k1.end());
        same.insert(same.end(), k1.begin(), k1.end());
        k121.insert(k121.end(), k2.begin(), k2.end());
        k121.insert(k121.end(), k1.begin(), k1.end());
        k12.insert(k12.end(), k2.begin(), k2.end());
        // K1 = K2 = K3 is single DES.
        EXPECT_EQ(run(TavuDesEnc_ctor, k1, data), run(TavuTripleDesEnc_ctor, same, data));
        EXPECT_EQ(run(TavuDesDec_ctor, k1, data), run(TavuTripleDesDec_ctor, same, data));
        // Two keys are three keys K1 K2 K1.
        EXPECT_EQ(run(TavuTripleDesEnc_ctor, k121, data), run(TavuDoubleDesEnc_ctor, k12, data));
        EXPECT_EQ(run(TavuTripleDesDec_ctor, k121, data), run(TavuDoubleDesDec_ctor, k12, data));
    }
}

TEST(TavuDes, ParityBitsAreIgnored) {
    Bytes key = hex("0123456789abcdef23456789abcdef01456789abcdef0123");
    Bytes data = hex("54686520717566636b2062726f776e20");
    std::string ref = run(TavuTripleDesEnc_ctor, key, data);
    for (size_t i = 0; i < key.size(); i++) {
        Bytes flipped = key;
        // The lowest bit of each DES key byte is parity and takes no part in the key schedule, so
        // turning 0x01 into 0x00 must leave the ciphertext unchanged.
        flipped[i] ^= 1;
        EXPECT_EQ(ref, run(TavuTripleDesEnc_ctor, flipped, data)) << i;
    }
}

TEST(TavuDes, EachClassTakesOnlyItsKeyLength) {
    const struct {
        Ctor ctor;
        uint32_t accepted;
    } classes[] = {{TavuDesEnc_ctor, 8},         {TavuDesDec_ctor, 8},          {TavuDoubleDesEnc_ctor, 16},
                   {TavuDoubleDesDec_ctor, 16}, {TavuTripleDesEnc_ctor, 24}, {TavuTripleDesDec_ctor, 24}};
    uint8_t key[32] = {};
    for (const auto &c : classes) {
        TavuDes des;
        c.ctor(&des);
        // The lengths include the valid sizes of the other classes, so a two-key object, for
        // example, must refuse both 8 and 24 bytes.
        for (uint32_t len : {0u, 7u, 8u, 9u, 16u, 24u, 32u})
            EXPECT_EQ(len == c.accepted ? 1 : 0, TavuBlkCiph_setKeyOf(&des, key, len)) << c.accepted << " " << len;
        TavuObject_destroy(&des);
    }
}

TEST(TavuDes, DestroyWipesTheSchedules) {
    Bytes key = hex("0123456789abcdef23456789abcdef01456789abcdef0123");
    // Both objects get the same key but only des is destroyed, so keyed still shows what the
    // schedules held before.
    TavuDes des, keyed;
    TavuTripleDesEnc_ctor(&des);
    TavuTripleDesEnc_ctor(&keyed);
    ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&des, key.data(), 24));
    ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&keyed, key.data(), 24));
    TavuObject_destroy(&des);
    int same = 0;
    for (int s = 0; s < 3; s++)
        for (int i = 0; i < 32; i++) same += des.ks[s][i] == keyed.ks[s][i];
    // Of the 96 entries compared, up to 3 may match by chance; a schedule left in place would
    // match in all of them.
    EXPECT_LT(same, 4);
}

} // namespace
