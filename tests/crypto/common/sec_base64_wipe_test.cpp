// A Base64 text that fails after some bytes were decoded leaves none of them
// in the freed buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <vector>

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {
std::atomic<bool> g_watch{false};
std::vector<std::vector<uint8_t>> g_freed;
} // namespace

// Sees every block the library frees in this program, then frees it.
extern "C" void tavu_sftp_free(void *p) {
    if (g_watch.load() && p != nullptr) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        g_freed.emplace_back(b, b + malloc_usable_size(p));
    }
    using FreeFn = void (*)(void *);
    static FreeFn real = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "tavu_sftp_free"));
    real(p);
}

namespace {

TEST(SecBase64Wipe, FailedDecodeWipesItsBuffer) {
    // Three groups decode ("secret" and "ke"), then the fourth is cut short.
    const char *text = "c2VjcmV0a2V5c2VjcmV0a2V5c2VjcmV0a2V5!";
    const char *bad = "c2VjcmV0a2V5c2VjcmV0a2V5c2VjcmV0a2V5Q";
    for (const char *t : {text, bad}) {
        g_freed.clear();
        g_watch = true;
        uint32_t len = 0;
        uint8_t *out = SEC_decodeBase64(t, &len);
        g_watch = false;
        if (t == text) {
            // The control: this one succeeds and is freed by the caller.
            ASSERT_NE(nullptr, out);
            ASSERT_EQ(27u, len);
            EXPECT_EQ(0, memcmp(out, "secretkeysecretkeysecretkey", 27));
            tavu_sftp_free(out);
            continue;
        }
        EXPECT_EQ(nullptr, out);
        ASSERT_EQ(1u, g_freed.size());
        const std::vector<uint8_t> &block = g_freed[0];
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
