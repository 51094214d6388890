/*
 * Checks the RC4 keystream against published values, the accepted key lengths and the wipe on
 * destruction. The cipher keeps its position between calls, so a stream cut into pieces must equal
 * one produced in a single call.
 */
#include <gtest/gtest.h>

#include "crypto/sym/tavu_rc4.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// RFC 6229, keystream bytes 0..31 for the keys 01 02 03 ...
const struct {
    const char *key, *stream;
} kRfc6229[] = {
    {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
    {"0102030405060708", "97ab8a1bf0afb96132f2f67258da15a88263efdb45c4a18684ef87e6b19e5b09"},
    {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     "eaa6bd25880bf93d3f5d1e4ca2611d91cfa45c9f7e714b54bdfa80027cb14380"},
};

TEST(TavuRc4, Rfc6229KeystreamInAnySplit) {
    for (const auto &v : kRfc6229) {
        SCOPED_TRACE(v.key);
        Bytes key = hex(v.key);
        // One call, then the same stream in pieces of 3, 5 and the rest (in place).
        for (uint32_t first : {32u, 3u}) {
            TavuRc4 rc4;
            TavuRc4_ctor(&rc4);
            ASSERT_EQ(1, TavuClassOf<TavuStrmCiph>(&rc4)->setKey(&rc4, key.data(), static_cast<uint32_t>(key.size())));
            // RC4 xors its keystream into the data, so a buffer of zeros comes out as the
            // keystream itself.
            Bytes buf(32, 0);
            TavuRc4_crypt(&rc4, buf.data(), buf.data(), first);
            if (first < 32) {
                // The pieces must follow on in order, 3 + 5 + 24 = 32 bytes, because each call
                // continues where the last one stopped.
                TavuRc4_crypt(&rc4, buf.data() + 3, buf.data() + 3, 5);
                TavuRc4_crypt(&rc4, buf.data() + 8, buf.data() + 8, 24);
            }
            EXPECT_EQ(v.stream, toHex(buf));
            TavuObject_destroy(&rc4);
        }
    }
}

TEST(TavuRc4, KeyLengthsOneTo256) {
    uint8_t key[260] = {};
    TavuRc4 rc4;
    TavuRc4_ctor(&rc4);
    // One step outside each end of the range is refused, 0 and 257, while 1 and 256 are accepted.
    EXPECT_EQ(0, TavuRc4_setKey(&rc4, key, 0));
    EXPECT_EQ(1, TavuRc4_setKey(&rc4, key, 1));
    EXPECT_EQ(1, TavuRc4_setKey(&rc4, key, 256));
    EXPECT_EQ(0, TavuRc4_setKey(&rc4, key, 257));
    TavuObject_destroy(&rc4);
}

TEST(TavuRc4, DestroyWipesTheState) {
    Bytes key = hex("0102030405");
    TavuRc4 rc4, keyed;
    TavuRc4_ctor(&rc4);
    TavuRc4_ctor(&keyed);
    TavuRc4_setKey(&rc4, key.data(), 5);
    TavuRc4_setKey(&keyed, key.data(), 5);
    TavuObject_destroy(&rc4);
    int same = 0;
    // The keyed state is a permutation of 0 to 255. If the wipe leaves one value everywhere, that
    // value matches at just one index, which is below the limit of 3.
    for (int i = 0; i < 256; i++) same += rc4.S[i] == keyed.S[i];
    EXPECT_LT(same, 3);
}

} // namespace
