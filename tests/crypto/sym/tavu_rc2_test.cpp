/*
 * Checks RC2 in both directions against the RFC vectors, then the limits on key length and the
 * wipe on destruction. Effective key bits are a setting of their own, apart from the length of the
 * key, so the objects take them in a separate call.
 */
#include <gtest/gtest.h>

#include "crypto/sym/tavu_rc2.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// RFC 2268 section 5: key, effective key bits, plaintext, ciphertext.
const struct {
    const char *key;
    // Limits the strength of the expanded key whatever the key's length: the same 16-byte key
    // appears with 64 and with 128 bits and gives two different ciphertexts.
    uint32_t bits;
    const char *plain, *cipher;
} kRfc2268[] = {
    {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
    {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 64, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
     "5b78d3a43dfff1f1"},
};

TEST(TavuRc2, Rfc2268VectorsBothDirectionsInPlace) {
    for (const auto &v : kRfc2268) {
        SCOPED_TRACE(v.key);
        Bytes key = hex(v.key);
        TavuRc2 enc, dec;
        TavuRc2Enc_ctor(&enc);
        TavuRc2Dec_ctor(&dec);
        // The bits are set before the key because RC2's key expansion depends on them.
        EXPECT_EQ(1, TavuRc2_setEffectiveBits(&enc, v.bits));
        EXPECT_EQ(1, TavuRc2_setEffectiveBits(&dec, v.bits));
        ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&enc, key.data(), static_cast<uint32_t>(key.size())));
        ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&dec, key.data(), static_cast<uint32_t>(key.size())));
        EXPECT_EQ(8u, TavuBlkCiph_blockSizeOf(&enc));
        Bytes buf = hex(v.plain);
        TavuBlkCiph_processOf(&enc, buf.data(), buf.data(), 1);
        EXPECT_EQ(v.cipher, toHex(buf));
        // The decryptor works on the ciphertext left in buf, so it has to bring back the plaintext
        // in the same buffer.
        TavuBlkCiph_processOf(&dec, buf.data(), buf.data(), 1);
        EXPECT_EQ(v.plain, toHex(buf));
        TavuObject_destroy(&enc);
        TavuObject_destroy(&dec);
    }
}

TEST(TavuRc2, KeyLengthsOneTo128) {
    uint8_t key[130] = {};
    TavuRc2 rc2;
    TavuRc2Enc_ctor(&rc2);
    // Both ends of the range are tried from each side: 0 and 129 are refused, 1 and 128 accepted.
    // The buffer is longer than 129 bytes, so even the refused length stays inside it.
    EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&rc2, key, 0));
    EXPECT_EQ(1, TavuBlkCiph_setKeyOf(&rc2, key, 1));
    EXPECT_EQ(1, TavuBlkCiph_setKeyOf(&rc2, key, 128));
    EXPECT_EQ(0, TavuBlkCiph_setKeyOf(&rc2, key, 129));
    TavuObject_destroy(&rc2);
}

TEST(TavuRc2, DestroyWipesTheExpandedKey) {
    Bytes key = hex("88bca90e90875a7f0f79c384627bafb2");
    TavuRc2 rc2, keyed;
    TavuRc2Enc_ctor(&rc2);
    TavuRc2Enc_ctor(&keyed);
    TavuBlkCiph_setKeyOf(&rc2, key.data(), 16);
    TavuBlkCiph_setKeyOf(&keyed, key.data(), 16);
    TavuObject_destroy(&rc2);
    int same = 0;
    // The destroyed object is compared with a twin that has the same key. Up to 2 of the 64
    // entries may match by chance.
    for (int i = 0; i < 64; i++) same += rc2.K[i] == keyed.K[i];
    EXPECT_LT(same, 3);
}

} // namespace
