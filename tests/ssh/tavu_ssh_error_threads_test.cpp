/*
 * Runs the error ring from many threads at once to show that each thread sees only its own words.
 * The threads push words that carry their own number, then pop, clear and free while the others
 * are at work. They count mismatches in an atomic that the main thread checks after joining them.
 * The fixture creates the library's locks before any thread starts and destroys them only after
 * the nodes have been freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lock.h"
#include "support/test_barrier.h"

namespace {

class TavuSshErrorThreads : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, tavu_ssh_lock_create_all()); }
    void TearDown() override {
        tavu_ssh_error_free(1);
        tavu_ssh_lock_destroy_all();
    }
};

// Thread t pushes words (t << 16 | k); its ring holds its own last 20.
std::vector<uint32_t> expectedRing(uint32_t t, uint32_t pushes) {
    std::vector<uint32_t> w;
    // Stops after 20 words or at push 1, whichever comes first. For 23 pushes the result runs from
    // 23 down to 4; for 8 pushes, from 8 down to 1.
    for (uint32_t k = pushes; k >= 1 && w.size() < TAVU_SSH_ERR_RING_SIZE; k--) w.push_back(t << 16 | k);
    return w;
}

TEST_F(TavuSshErrorThreads, ThreadsKeepTheirOwnRings) {
    const uint32_t kThreads = 16;
    tavu_test::Barrier sync(static_cast<int>(kThreads));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t <= kThreads; t++) {
        threads.emplace_back([&, t] {
            // From 8 pushes for thread 1 to 53 for thread 16. Up to thread 5 the words fit into
            // the ring's 20 slots; from thread 6 on, with 23 pushes, the oldest are overwritten.
            uint32_t pushes = 5 + 3 * t; // some rings wrap, some do not
            for (uint32_t k = 1; k <= pushes; k++) {
                tavu_ssh_error_push(t, k);
                if (k % 4 == 0) std::this_thread::yield();
            }
            // The three waits separate filling, freeing and checking again. Each thread must reach
            // all three, or the others wait forever, so a mismatch is only counted and no thread
            // returns early.
            sync.arrive_and_wait();
            if (ringWords() != expectedRing(t, pushes)) failures++;
            sync.arrive_and_wait();
            // Half the threads leave: their nodes are deleted from the tree,
            // including inner nodes with two children, while the others'
            // rings must stay intact.
            if (t % 2 == 0) tavu_ssh_error_free(0);
            sync.arrive_and_wait();
            if (t % 2 == 0) {
                if (tavu_ssh_error_pop() != 0) failures++;
            } else {
                if (ringWords() != expectedRing(t, pushes)) failures++;
                uint32_t newest = tavu_ssh_error_pop();
                if (newest != (t << 16 | pushes)) failures++;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

TEST_F(TavuSshErrorThreads, ConcurrentPushPopClearAndFree) {
    const int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; round++) {
                tavu_ssh_error_push(static_cast<uint32_t>(t), static_cast<uint32_t>(round + 1));
                tavu_ssh_error_push(static_cast<uint32_t>(t), static_cast<uint32_t>(round + 2));
                // The newest word must be this thread's second push of the round, whatever the
                // other threads do meanwhile. The first push stays in the ring until a clear, a
                // free or an overwrite removes it.
                uint32_t w = tavu_ssh_error_pop();
                if (w != (static_cast<uint32_t>(t) << 16 | static_cast<uint32_t>(round + 2))) failures++;
                if (round % 10 == 0) tavu_ssh_error_clear();
                if (round % 25 == 0) tavu_ssh_error_free(0);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

} // namespace
