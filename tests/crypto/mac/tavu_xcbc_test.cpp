#include <gtest/gtest.h>

#include "crypto/mac/tavu_xcbc.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i);
    return b;
}

// An XCBC object around its own heap encryptor, as the creator builds it.
class XcbcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TavuXcbcAes_ctor(&mac_);
        TavuAes *aes = nullptr;
        ASSERT_EQ(0, tavu_sftp_malloc(&aes, sizeof *aes));
        TavuAesEnc_ctor(aes);
        TavuXcbcAes_setCipher(&mac_, aes);
    }
    void TearDown() override { TavuObject_destroy(&mac_); }

    std::string macOf(const Bytes &msg, const std::vector<size_t> &pieces) {
        size_t at = 0;
        for (size_t p : pieces) {
            EXPECT_EQ(1, TavuDigest_update(&mac_, msg.data() + at, static_cast<uint32_t>(p)));
            at += p;
        }
        EXPECT_EQ(1, TavuDigest_update(&mac_, msg.data() + at, static_cast<uint32_t>(msg.size() - at)));
        uint8_t out[16];
        EXPECT_EQ(1, TavuDigest_final(&mac_, out));
        return toHex(out, 16);
    }

    TavuXcbcAes mac_;
};

// RFC 3566 section 4, all seven cases, with the full 16-byte output. One
// keyed object serves every message, fed whole, byte by byte and split
// around the block edges.
TEST_F(XcbcTest, Rfc3566Vectors) {
    const struct {
        Bytes msg;
        const char *mac;
    } cases[] = {
        {Bytes(), "75f0251d528ac01c4573dfd584d79f29"},
        {counting(3), "5b376580ae2f19afe7219ceef172756f"},
        {counting(16), "d2a246fa349b68a79998a4394ff7a263"},
        {counting(20), "47f51b4564966215b8985c63055ed308"},
        {counting(32), "f54f0ec8d2b9f3d36807734bd5283fd4"},
        {counting(34), "becbb3bccdb518a30677d5481fb6b4d8"},
        {Bytes(1000, 0), "f0dafee895db30253761103b5d84528f"},
    };
    Bytes key = counting(16);
    ASSERT_EQ(1u, TavuXcbcAes_setKey(&mac_, key.data(), 16));
    EXPECT_EQ(16u, TavuDigest_size(&mac_));
    for (const auto &c : cases) {
        const size_t n = c.msg.size();
        EXPECT_EQ(c.mac, macOf(c.msg, {})) << n << " bytes whole";
        std::vector<size_t> bytewise(n, 1);
        EXPECT_EQ(c.mac, macOf(c.msg, bytewise)) << n << " bytes one by one";
        if (n >= 16) {
            EXPECT_EQ(c.mac, macOf(c.msg, {16})) << n << " bytes, first block alone";
            EXPECT_EQ(c.mac, macOf(c.msg, {0, 15, 0, 1})) << n << " bytes with empty pieces";
        }
    }
}

// An empty update is no data: the empty message keeps the padded path, and
// a message ending on a block edge keeps its last block for final.
TEST_F(XcbcTest, EmptyUpdatesChangeNothing) {
    Bytes key = counting(16);
    ASSERT_EQ(1u, TavuXcbcAes_setKey(&mac_, key.data(), 16));
    Bytes none;
    EXPECT_EQ("75f0251d528ac01c4573dfd584d79f29", macOf(none, {0, 0}));
    EXPECT_EQ("d2a246fa349b68a79998a4394ff7a263", macOf(counting(16), {16, 0}));
}

TEST_F(XcbcTest, OnlySixteenByteKeys) {
    Bytes key = counting(32);
    for (uint32_t len : {0u, 15u, 17u, 24u, 32u})
        EXPECT_EQ(SEC_ERR_INVALID_KEY_LEN, TavuXcbcAes_setKey(&mac_, key.data(), len)) << len;
    EXPECT_EQ(SEC_ERR_INVALID_ARG, TavuXcbcAes_setKey(&mac_, nullptr, 16));

    TavuXcbcAes bare;
    TavuXcbcAes_ctor(&bare);
    EXPECT_EQ(-1, bare.state);
    EXPECT_EQ(SEC_ERR_INVALID_ARG, TavuXcbcAes_setKey(&bare, key.data(), 16));
    uint8_t out[16];
    EXPECT_EQ(0, TavuDigest_final(&bare, out));
    TavuObject_destroy(&bare);
}

// Handing the object a new encryptor releases the old one; destroy wipes the
// subkeys and releases the encryptor (the leak checker sees the rest).
TEST_F(XcbcTest, OwnsItsEncryptor) {
    Bytes key = counting(16);
    ASSERT_EQ(1u, TavuXcbcAes_setKey(&mac_, key.data(), 16));
    Bytes k1(mac_.K1, mac_.K1 + 16);
    TavuAes *other = nullptr;
    ASSERT_EQ(0, tavu_sftp_malloc(&other, sizeof *other));
    TavuAesEnc_ctor(other);
    TavuXcbcAes_setCipher(&mac_, other);
    EXPECT_EQ(other, mac_.aes);
    EXPECT_NE(k1, Bytes(mac_.K1, mac_.K1 + 16));
    // The same encryptor handed in again is kept.
    TavuXcbcAes_setCipher(&mac_, other);
    EXPECT_EQ(other, mac_.aes);
    ASSERT_EQ(1u, TavuXcbcAes_setKey(&mac_, key.data(), 16));
    EXPECT_EQ("75f0251d528ac01c4573dfd584d79f29", macOf(Bytes(), {}));
    TavuObject_destroy(&mac_);
    EXPECT_EQ(nullptr, mac_.aes);
    EXPECT_NE(k1, Bytes(mac_.K1, mac_.K1 + 16));
}

} // namespace
