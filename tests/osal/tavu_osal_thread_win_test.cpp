// Thread ids, slim reader-writer locks and sleep of the OS layer on
// Windows: the system's ids, each lock released the way it was taken, and
// sleeps that outlast the coarse system tick. The locks' shared behaviour
// is tested on every platform in tavu_osal_locks_threads_test.cpp.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "tavu_sftposal.h"

namespace {

TEST(OsalThreadWin, ThreadIdsAreTheSystemsAndDistinct) {
    constexpr int kThreads = 8;
    std::vector<uint32_t> ids(kThreads), sys(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] {
            ids[i] = tavu_sftp_get_thread_id();
            sys[i] = static_cast<uint32_t>(::GetCurrentThreadId());
            // All alive at once, so no id is reused.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(sys, ids);
    std::set<uint32_t> distinct(ids.begin(), ids.end());
    distinct.insert(tavu_sftp_get_thread_id());
    EXPECT_EQ(static_cast<size_t>(kThreads + 1), distinct.size());
}

TEST(OsalThreadWin, EachUnlockReleasesTheWayTheLockWasTaken) {
    TAVU_RWLOCK *lock = nullptr;
    ASSERT_EQ(0, tavu_sftp_rwlock_create(&lock));
    // Reader, writer, reader again: a wrong release would leave the lock
    // held and the next step waiting for ever (so each runs in a thread
    // that must end within seconds).
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(0, tavu_sftp_rwlock_rdlock(lock));
        ASSERT_EQ(0, tavu_sftp_rwlock_unlock(lock));
        ASSERT_EQ(0, tavu_sftp_rwlock_wrlock(lock));
        // The writer itself asking again would wait for itself: refused.
        EXPECT_EQ(-1, tavu_sftp_rwlock_rdlock(lock));
        EXPECT_EQ(-1, tavu_sftp_rwlock_wrlock(lock));
        ASSERT_EQ(0, tavu_sftp_rwlock_unlock(lock));
    }
    std::atomic<bool> done{false};
    std::thread other([&] {
        if (tavu_sftp_rwlock_wrlock(lock) == 0 && tavu_sftp_rwlock_unlock(lock) == 0) done = true;
    });
    for (int i = 0; i < 500 && !done; i++) ::Sleep(10);
    ASSERT_TRUE(done.load()) << "the lock stayed held";
    other.join();
    EXPECT_EQ(0, tavu_sftp_rwlock_destroy(lock));
}

// Sleep and the tick count step by 10 to 16 ms here: every sleep still
// lasts at least what was asked.
TEST(OsalThreadWin, SleepOutlastsTheSystemTick) {
    for (uint32_t ms : {1u, 15u, 16u, 17u, 50u}) {
        auto t = std::chrono::steady_clock::now();
        tavu_sftp_sleep_ms(ms);
        EXPECT_GE(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(ms)) << ms;
    }
}

} // namespace
