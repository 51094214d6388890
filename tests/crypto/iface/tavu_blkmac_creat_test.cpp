/*
 * Runs the XCBC-AES, CMAC-AES and CMAC-TDES creators through one function pointer type, so each
 * test is a table or a loop over the same three records. A creator turns a key into a context,
 * which then takes updates and is consumed by the final, the step that also releases it. The tests
 * cover that path with known answers, then the two ways a creator can fail: refused arguments and
 * failed allocations. In both, the caller's pointer must stay null, as there is no context to
 * release.
 */
#include <gtest/gtest.h>

#include "crypto/iface/tavu_blkmac_creat.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// The name is used in failure messages only. The key is hex text, and its decoded length is the
// key length passed to creat: 16 bytes for the two AES creators, 24 for TDES.
struct Creator {
    const char *name;
    TavuMacCreator creat;
    const char *key;
};
const Creator kXcbc = {"Xcbc_AES_creat", Xcbc_AES_creat, "000102030405060708090a0b0c0d0e0f"};
const Creator kCmacAes = {"CMAC_AES_creat", CMAC_AES_creat, "2b7e151628aed2a6abf7158809cf4f3c"};
const Creator kCmacTdes = {"CMAC_TDES_creat", CMAC_TDES_creat,
                           "8aa83bf8cbda10620bc1bf19fbb6cd58bc313d4a371ca8b5"};

// A context from each creator computes its published MAC through the CRYPT_
// MAC functions (RFC 3566 case 4, RFC 4493 example 3, the 20-byte
// three-key TDEA example of SP 800-38B); the final releases the context (and, for XCBC, the
// encryptor: the leak checker sees it).
TEST(BlockMacCreators, PublishedMacsThroughTheInterface) {
    // 40 bytes. CMAC-AES takes them all, CMAC-TDES the first 20.
    Bytes nist = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411");
    Bytes counting(20);
    for (size_t i = 0; i < counting.size(); i++) counting[i] = static_cast<uint8_t>(i);
    const struct {
        const Creator &c;
        Bytes msg;
        const char *mac;
    } cases[] = {
        {kXcbc, counting, "47f51b4564966215b8985c63055ed308"},
        {kCmacAes, nist, "dfa66747de9ae63030ca32611497c827"},
        {kCmacTdes, Bytes(nist.begin(), nist.begin() + 20), "743ddbe0ce2dc2ed"},
    };
    for (const auto &t : cases) {
        Bytes key = hex(t.c.key);
        TavuMacCtx *ctx = nullptr;
        ASSERT_EQ(SEC_SUCCESS, t.c.creat(&ctx, key.data(), static_cast<uint32_t>(key.size()))) << t.c.name;
        ASSERT_NE(nullptr, ctx);
        // Only XCBC keeps something in aux.
        EXPECT_EQ(t.c.creat == Xcbc_AES_creat, ctx->aux != nullptr) << t.c.name;
        // Seven bytes fill neither an 8-byte nor a 16-byte block, so the next data must be joined
        // to a partial block. The empty update in between must not disturb it.
        EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(ctx, t.msg.data(), 7));
        EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(ctx, nullptr, 0));
        EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(ctx, t.msg.data() + 7, static_cast<uint32_t>(t.msg.size() - 7)));
        // Room for the longest of the three MACs; TDES writes 8 bytes, and outLen tells how many
        // to compare.
        uint8_t out[16];
        uint32_t outLen = 0;
        EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacFinal(&ctx, out, &outLen));
        EXPECT_EQ(nullptr, ctx);
        EXPECT_EQ(t.mac, toHex(out, outLen)) << t.c.name;
    }
}

TEST(BlockMacCreators, RefusedKeysLeaveNothing) {
    const struct {
        const Creator &c;
        uint32_t keyLen;
    } cases[] = {
        {kXcbc, 24}, {kXcbc, 0}, {kCmacAes, 15}, {kCmacAes, 0}, {kCmacTdes, 16}, {kCmacTdes, 8},
    };
    // Longer than any length in the table, so a creator that did read the key would stay inside
    // the buffer.
    Bytes key(32, 0x5A);
    for (const auto &t : cases) {
        TavuMacCtx *ctx = nullptr;
        EXPECT_EQ(SEC_ERR_INVALID_KEY_LEN, t.c.creat(&ctx, key.data(), t.keyLen)) << t.c.name << " " << t.keyLen;
        EXPECT_EQ(nullptr, ctx);
    }
    // 16 is a length CMAC-TDES refuses above, so getting the argument error here shows that the
    // output pointer is checked before the key length.
    for (const Creator *c : {&kXcbc, &kCmacAes, &kCmacTdes})
        EXPECT_EQ(SEC_ERR_INVALID_ARG, c->creat(nullptr, key.data(), 16)) << c->name;
}

// Every allocation of every creator may fail: the creator reports
// 0x73010048 and leaves nothing allocated (the leak checker sees the rest).
TEST(BlockMacCreators, AllocationFailuresLeaveNothing) {
    for (const Creator *c : {&kXcbc, &kCmacAes, &kCmacTdes}) {
        Bytes key = hex(c->key);
        int failures = 0;
        // Fails the first allocation, then the second, and so on, until k is past the last one and
        // the creator succeeds.
        for (uint64_t k = 1;; k++) {
            TavuMacCtx *ctx = nullptr;
            tavu_sftp_mem_fail_after(k);
            SEC_ErrCode rc = c->creat(&ctx, key.data(), static_cast<uint32_t>(key.size()));
            // Disarmed at once, so the final below and the next creator are not affected.
            tavu_sftp_mem_fail_after(0);
            if (rc == SEC_SUCCESS) {
                uint8_t out[16];
                uint32_t outLen = 0;
                EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacFinal(&ctx, out, &outLen));
                break;
            }
            EXPECT_EQ(SEC_ERR_MALLOC_FAIL, rc) << c->name << " allocation " << k;
            EXPECT_EQ(nullptr, ctx);
            failures++;
            // Stops the loop if a creator keeps failing.
            ASSERT_LT(k, 10u) << c->name;
        }
        // The failures equal the allocations a creator makes: XCBC fails for k = 1 to 3 and
        // succeeds at 4, the CMAC creators succeed at 5. A new allocation in a creator changes
        // these numbers.
        EXPECT_EQ(c->creat == Xcbc_AES_creat ? 3 : 4, failures) << c->name;
    }
}

} // namespace
