// A Base64 text that fails after some bytes were decoded leaves none of them
// in the freed buffer.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/common/sec_common.h"
#include "support/test_free_watch.h"
#include "tavu_sftposal.h"

namespace {

TEST(SecBase64Wipe, FailedDecodeWipesItsBuffer) {
    // Three groups decode ("secret" and "ke"), then the fourth is cut short.
    const char *text = "c2VjcmV0a2V5c2VjcmV0a2V5c2VjcmV0a2V5!";
    const char *bad = "c2VjcmV0a2V5c2VjcmV0a2V5c2VjcmV0a2V5Q";
    for (const char *t : {text, bad}) {
        tavu_test::freedBlocks.clear();
        tavu_test::freeWatch = true;
        uint32_t len = 0;
        uint8_t *out = SEC_decodeBase64(t, &len);
        tavu_test::freeWatch = false;
        if (t == text) {
            // The control: this one succeeds and is freed by the caller.
            ASSERT_NE(nullptr, out);
            ASSERT_EQ(27u, len);
            EXPECT_EQ(0, memcmp(out, "secretkeysecretkeysecretkey", 27));
            tavu_sftp_free(out);
            continue;
        }
        EXPECT_EQ(nullptr, out);
        ASSERT_EQ(1u, tavu_test::freedBlocks.size());
        const std::vector<uint8_t> &block = tavu_test::freedBlocks[0];
        ASSERT_GE(block.size(), 27u);
        const std::string s(block.begin(), block.end());
        EXPECT_EQ(std::string::npos, s.find("secret"));
        EXPECT_EQ(std::string::npos, s.find("key"));
        // The wipe overwrote the whole block, not just the written part.
        int zeros = 0;
        for (uint8_t b : block) zeros += b == 0;
        EXPECT_LT(zeros, 4);
    }
}

} // namespace
