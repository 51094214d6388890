// Wipes on many threads at once share the fill counters: every buffer is
// still overwritten with the moving fill, and (under the thread sanitizer)
// the counters are no data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "crypto/common/sec_common.h"

namespace {

using WipeFn = void (*)(void *, uint32_t);

// 0 when the buffer holds the fill: each byte steps from the one before by
// 17 plus the low four bits of its own address.
int badSteps(const uint8_t *buf, uint32_t n) {
    int bad = 0;
    for (uint32_t i = 1; i < n; i++) {
        uint8_t step = static_cast<uint8_t>(buf[i] - buf[i - 1]);
        if (step != static_cast<uint8_t>(17 + (reinterpret_cast<uintptr_t>(buf + i) & 15))) bad++;
    }
    return bad;
}

TEST(SecCleanseThreads, ConcurrentWipesEachOverwriteTheirBuffer) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &ready, &failures] {
            WipeFn wipe = t % 2 == 0 ? SEC_cleanse : Tavu_XTAVU_XBN_cleanse;
            uint8_t buf[67];
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; round++) {
                std::memset(buf, 0x5A, sizeof buf);
                wipe(buf, sizeof buf);
                if (badSteps(buf, sizeof buf) != 0) failures.fetch_add(1);
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

} // namespace
