// Thread ids, slim reader-writer locks, the global initialisation lock and
// sleep of the OS layer on Windows: the system's ids, writers kept apart
// from readers, each lock released the way it was taken, no thread waiting
// for itself, and sleeps that outlast the coarse system tick. (The POSIX
// thread test file needs POSIX headers and is not built here.)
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

// Writers keep two counters equal under the write lock; readers never see
// them differ, and a second reader does not wait for the first.
TEST(OsalThreadWin, SlimLockKeepsWritersApartAndLetsReadersShare) {
    TAVU_RWLOCK *lock = nullptr;
    ASSERT_EQ(0, tavu_sftp_rwlock_create(&lock));
    long a = 0, b = 0;
    std::atomic<int> torn{0}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; w++)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                if (tavu_sftp_rwlock_wrlock(lock) != 0) {
                    failures++;
                    continue;
                }
                a++;
                std::this_thread::yield();
                b++;
                if (tavu_sftp_rwlock_unlock(lock) != 0) failures++;
            }
        });
    for (int r = 0; r < 3; r++)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                if (tavu_sftp_rwlock_rdlock(lock) != 0) {
                    failures++;
                    continue;
                }
                if (a != b) torn++;
                if (tavu_sftp_rwlock_unlock(lock) != 0) failures++;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(6000L, a);

    ASSERT_EQ(0, tavu_sftp_rwlock_rdlock(lock));
    std::atomic<bool> got{false};
    std::thread other([&] {
        if (tavu_sftp_rwlock_rdlock(lock) == 0) {
            got = true;
            tavu_sftp_rwlock_unlock(lock);
        }
    });
    other.join(); // would hang if a second reader had to wait
    EXPECT_TRUE(got.load());
    EXPECT_EQ(0, tavu_sftp_rwlock_unlock(lock));
    EXPECT_EQ(0, tavu_sftp_rwlock_destroy(lock));
    EXPECT_EQ(-1, tavu_sftp_rwlock_rdlock(nullptr));
}

TEST(OsalThreadWin, GlobalInitLockSerialises) {
    ASSERT_EQ(0, tavu_sftp_create_atomic_glbInitLock());
    ASSERT_EQ(0, tavu_sftp_create_atomic_glbInitLock()); // idempotent
    long counter = 0;
    std::atomic<int> inside{0}, overlap{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; i++) {
                ASSERT_EQ(0, tavu_sftp_acquire_glbInitLock());
                if (inside.fetch_add(1) != 0) overlap++;
                counter++;
                inside.fetch_sub(1);
                ASSERT_EQ(0, tavu_sftp_release_glbInitLock());
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(0, overlap.load());
    EXPECT_EQ(6000, counter);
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

TEST(OsalThreadWin, GlobalInitLockIsNotTakenTwiceByOneThread) {
    ASSERT_EQ(0, tavu_sftp_create_atomic_glbInitLock());
    ASSERT_EQ(0, tavu_sftp_acquire_glbInitLock());
    EXPECT_EQ(-1, tavu_sftp_acquire_glbInitLock());
    int otherRelease = 0;
    std::thread([&] { otherRelease = tavu_sftp_release_glbInitLock(); }).join();
    EXPECT_EQ(-1, otherRelease); // only its holder releases it
    EXPECT_EQ(0, tavu_sftp_release_glbInitLock());
    EXPECT_EQ(-1, tavu_sftp_release_glbInitLock()); // not held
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
