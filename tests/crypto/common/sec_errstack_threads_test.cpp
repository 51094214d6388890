// Many threads push and pop at once, most of them for the first time: each
// sees only its own codes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/common/sec_errstack.h"

namespace {

TEST(SecErrStackThreads, EachThreadSeesOnlyItsOwnCodes) {
    constexpr uint32_t kThreads = 24;
    constexpr uint32_t kRounds = 30;
    std::atomic<uint32_t> ready{0};
    std::atomic<uint32_t> failures{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t <= kThreads; t++) {
        threads.emplace_back([t, &ready, &failures] {
            // Start together, so that first pushes (which build the tree)
            // overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (uint32_t round = 0; round < kRounds; round++) {
                uint32_t n = 1 + (t + round) % 45;
                for (uint32_t i = 1; i <= n; i++) SEC_errStackPush(t, round << 8 | i);
                uint32_t kept = n < 40 ? n : 40;
                for (uint32_t k = 0; k < kept; k++)
                    if (SEC_errStackPop() != (t << 16 | round << 8 | (n - k))) failures.fetch_add(1);
                if (SEC_errStackPop() != 0) failures.fetch_add(1);
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(0u, failures.load());
}

} // namespace
