#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"

namespace {

using Block = std::array<uint8_t, 16>;

// Threads start drawing before the generator exists (so they race to build
// it), half through CRYPT_random and half through the TavuRng they would
// hold as signers; no 16-byte block is ever handed out twice.
TEST(LibraryRngThreads, ConcurrentDrawsNeverRepeatABlock) {
    constexpr int kThreads = 4;
    constexpr int kDraws = 2000;
    RNG_resetForTest();
    std::vector<std::vector<Block>> got(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &got, &failures] {
            got[t].resize(kDraws);
            for (int i = 0; i < kDraws; i++) {
                bool ok;
                if (t % 2 == 0) {
                    ok = CRYPT_random(got[t][i].data(), 16) == SEC_SUCCESS;
                } else {
                    if (RNGinitOnce() != SEC_SUCCESS) ok = false;
                    else ok = TavuRng_generate(TavuDefaultRng.load(), got[t][i].data(), 16) > 0;
                }
                if (!ok) failures[t]++;
            }
        });
    }
    for (auto &th : threads) th.join();
    std::set<Block> seen;
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(0, failures[t]) << "thread " << t;
        for (const Block &b : got[t]) EXPECT_TRUE(seen.insert(b).second) << "block repeated";
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kDraws), seen.size());
}

} // namespace
