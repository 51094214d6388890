// Reader-writer locks and the process-wide initialisation lock of the OS
// layer, on every platform: writers kept apart from readers, readers
// sharing, and the init lock serialising, refusing a second take by its
// holder and a release by anyone else.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tavu_sftposal.h"

namespace {

// Writers keep two plain counters equal under the write lock; readers must
// never see them differ. ThreadSanitizer checks the lock really orders them.
TEST(OsalLocks, RwlockKeepsWritersApartFromReaders) {
    TAVU_RWLOCK *lock = nullptr;
    ASSERT_EQ(0, tavu_sftp_rwlock_create(&lock));
    long a = 0, b = 0;
    std::atomic<int> torn{0}, failures{0};
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; w++)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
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
            for (int i = 0; i < kRounds; i++) {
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
    EXPECT_EQ(3L * kRounds, a);
    EXPECT_EQ(0, tavu_sftp_rwlock_destroy(lock));
}

TEST(OsalLocks, ReadersShareTheLock) {
    TAVU_RWLOCK *lock = nullptr;
    ASSERT_EQ(0, tavu_sftp_rwlock_create(&lock));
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

TEST(OsalLocks, GlobalInitLockSerialises) {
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

// Not recursive, and only its holder releases it: a second take by the
// holder and a release by anyone else are refused, on every platform (a
// plain mutex would wait for ever on the one and let the other unlock it).
TEST(OsalLocks, GlobalInitLockRefusesASecondTakeAndAStrangersRelease) {
    ASSERT_EQ(0, tavu_sftp_create_atomic_glbInitLock());
    ASSERT_EQ(-1, tavu_sftp_release_glbInitLock()); // not held
    ASSERT_EQ(0, tavu_sftp_acquire_glbInitLock());
    int otherRelease = 0;
    std::thread([&] { otherRelease = tavu_sftp_release_glbInitLock(); }).join();
    ASSERT_EQ(-1, otherRelease);
    EXPECT_EQ(-1, tavu_sftp_acquire_glbInitLock()); // refused, not a hang
    EXPECT_EQ(0, tavu_sftp_release_glbInitLock());
    // Still a working lock for another thread.
    int otherTake = -1;
    std::thread([&] {
        otherTake = tavu_sftp_acquire_glbInitLock();
        if (otherTake == 0) otherTake = tavu_sftp_release_glbInitLock();
    }).join();
    EXPECT_EQ(0, otherTake);
}

} // namespace
