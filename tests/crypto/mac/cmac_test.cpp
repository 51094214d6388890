/*
 * Checks the AES and triple DES CMAC against published tags, subkeys and Wycheproof vectors,
 * without a second implementation to compare with. The tests build a Cmac helper object, key it,
 * and compare the hex tag its mac() returns; mac() runs update and final, so one keyed object can
 * take several messages in turn. The edge cases are message lengths around the block size, empty
 * updates and refused key lengths. The Wycheproof test skips itself when its file is not found.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "crypto/mac/cmac_test_object.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

using cmac_test::Cmac;
using cmac_test::Kind;

// The message of the RFC 4493 and SP 800-38B examples.
const Bytes kMsg = hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                       "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");

// n may be at most 64, the length of kMsg; a larger value would run past its end.
Bytes prefix(size_t n) { return Bytes(kMsg.begin(), kMsg.begin() + n); }

// RFC 4493 section 4 (AES-128) and the SP 800-38B examples (AES-192,
// AES-256, three-key triple DES). Each key's object serves its four messages
// in turn, fed whole and in two pieces.
TEST(Cmac, PublishedExamples) {
    const struct {
        Kind kind;
        const char *key;
        // lens[i] belongs to macs[i]. The lengths cover an empty message, one full block, a
        // partial last block and whole blocks: 0, 16, 40, 64 for AES, and 0, 8, 20, 32 for the
        // 8-byte block of triple DES.
        size_t lens[4];
        const char *macs[4];
    } cases[] = {
        {Kind::Aes, "2b7e151628aed2a6abf7158809cf4f3c", {0, 16, 40, 64},
         {"bb1d6929e95937287fa37d129b756746", "070a16b46b4d4144f79bdd9dd04a287c",
          "dfa66747de9ae63030ca32611497c827", "51f0bebf7e3b9d92fc49741779363cfe"}},
        {Kind::Aes, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", {0, 16, 40, 64},
         {"d17ddf46adaacde531cac483de7a9367", "9e99a7bf31e710900662f65e617c5184",
          "8a1de5be2eb31aad089a82e6ee908b0e", "a1d5df0eed790f794d77589659f39a11"}},
        {Kind::Aes, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", {0, 16, 40, 64},
         {"028962f61b7bf89efc6b551f4667d983", "28a7023f452e8f82bd4bf28d8c37c35c",
          "aaf3d8f1de5640c232f5b169b9c911e6", "e1992190549f6ed5696a2c056c315410"}},
        {Kind::Tdes, "8aa83bf8cbda1062 0bc1bf19fbb6cd58 bc313d4a371ca8b5", {0, 8, 20, 32},
         {"b7a688e122ffaf95", "8e8f293136283797", "743ddbe0ce2dc2ed", "33e6b1092400eae5"}},
    };
    for (const auto &c : cases) {
        Cmac m(c.kind);
        ASSERT_EQ(1u, m.setKey(hex(c.key))) << c.key;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(c.macs[i], m.mac(prefix(c.lens[i]))) << c.key << " / " << c.lens[i];
            // The message must be longer than the 8-byte first piece: for the empty message mac()
            // would read past the end and its remaining length would wrap around. The cut falls
            // inside a block for AES and on a block edge for triple DES.
            if (c.lens[i] > 8) {
                EXPECT_EQ(c.macs[i], m.mac(prefix(c.lens[i]), {8})) << c.key << " split";
            }
        }
    }
}

TEST(Cmac, Rfc4493Subkeys) {
    Cmac m(Kind::Aes);
    ASSERT_EQ(1u, m.setKey(hex("2b7e151628aed2a6abf7158809cf4f3c")));
    EXPECT_EQ("fbeed618357133667c85e08f7236a8de", toHex(m.obj.K1, 16));
    // K2 is K1 shifted left by one bit, with 0x87 XORed into the last byte when the top bit was
    // set. K1 starts with fb, so it was: the last byte de shifts to bc, and bc ^ 87 = 3b.
    EXPECT_EQ("f7ddac306ae266ccf90bc11ee46d513b", toHex(m.obj.K2, 16));
    EXPECT_EQ(16u, TavuDigest_size(&m.obj));
    Cmac t(Kind::Tdes);
    EXPECT_EQ(8u, TavuDigest_size(&t.obj));
}

// A 32-byte message as one update or as two of 16 (and with empty updates
// between): the second block is kept for final in every case.
TEST(Cmac, BlockEdgesAndEmptyUpdates) {
    Cmac m(Kind::Aes);
    ASSERT_EQ(1u, m.setKey(hex("2b7e151628aed2a6abf7158809cf4f3c")));
    Bytes msg = prefix(32);
    std::string whole = m.mac(msg);
    EXPECT_EQ(whole, m.mac(msg, {16}));
    EXPECT_EQ(whole, m.mac(msg, {0, 16, 0, 16}));
    // Empty updates alone must give the tag of the empty message, the first AES-128 example above.
    EXPECT_EQ("bb1d6929e95937287fa37d129b756746", m.mac(Bytes(), {0, 0}));
}

TEST(Cmac, KeyLengthsTheCipherRefuses) {
    Bytes key(32, 0x11);
    Cmac a(Kind::Aes);
    // 33 is longer than the key buffer, so the length must be refused before the key bytes are
    // read.
    for (uint32_t len : {0u, 8u, 15u, 17u, 33u})
        EXPECT_EQ(SEC_ERR_INVALID_KEY_LEN, TavuCmacAes_setKey(&a.obj, key.data(), len)) << len;
    Cmac t(Kind::Tdes);
    // Triple DES takes 24 bytes here; the two-key form of 16 is refused.
    for (uint32_t len : {0u, 8u, 16u, 32u})
        EXPECT_EQ(SEC_ERR_INVALID_KEY_LEN, TavuCmacTdes_setKey(&t.obj, key.data(), len)) << len;
    EXPECT_EQ(SEC_ERR_INVALID_ARG, TavuCmacAes_setKey(&a.obj, nullptr, 16));
    // Rb is a single byte in the helper's constructor; lengths 5 and 0 must both return 0.
    uint8_t rb[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, TavuCmac_setRb(&a.obj, rb, 5));
    EXPECT_EQ(0, TavuCmac_setRb(&a.obj, rb, 0));
}

// Wycheproof: every valid tag is reproduced (on its prefix when truncated);
// every invalid one differs or its key is refused.
TEST(Cmac, Wycheproof) {
    std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "shared test vectors not found (set TAVU_VECTORS_DIR)";
    std::ifstream in(dir + "/wycheproof/aes_cmac_test.json");
    if (!in) GTEST_SKIP() << "aes_cmac_test.json not found in " << dir;
    nlohmann::json doc = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto &group : doc["testGroups"]) {
        // tagSize is in bits: 128 gives 16 bytes, hence 32 hex characters in the comparison below.
        const size_t tagBytes = group["tagSize"].get<size_t>() / 8;
        for (const auto &t : group["tests"]) {
            Cmac m(Kind::Aes);
            Bytes key = hex(t["key"].get<std::string>());
            Bytes msg = hex(t["msg"].get<std::string>());
            std::string tag = t["tag"].get<std::string>();
            bool valid = t["result"] == "valid";
            SEC_ErrCode rc = m.setKey(key);
            if (rc != 1) {
                // A refused key must be refused for its length, and the vector must not be a valid
                // one. It is not counted as checked.
                EXPECT_EQ(SEC_ERR_INVALID_KEY_LEN, rc);
                EXPECT_FALSE(valid) << "tcId " << t["tcId"];
                continue;
            }
            std::string got = m.mac(msg).substr(0, 2 * tagBytes);
            // One comparison covers both directions: a valid tag has to match and an invalid one
            // has to differ.
            EXPECT_EQ(valid, got == tag) << "tcId " << t["tcId"];
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
}

} // namespace
