/*
 * Checks the SSH library's set of locks: making and destroying them together, taking and releasing
 * one by its index, the scoped guards, and the log text a failed acquisition leaves. The fixture
 * sends log messages to captureLog, which collects them in g_logged for exact comparison, and
 * destroys the locks after each test so that the next one starts with none. To provoke a failure,
 * tests hold a lock for writing and ask for it again on the same thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

std::vector<std::string> g_logged;
// Stores level and text as one string, such as "2:before init", so a single comparison covers
// both. The text is cut by its length because a line feed follows the counted characters.
void captureLog(uint32_t level, const char *text, uint32_t length, const char *, int) {
    g_logged.push_back(std::to_string(level) + ":" + std::string(text, length));
}

class TavuSshLock : public testing::Test {
  protected:
    void SetUp() override {
        g_logged.clear();
        tavu_ssh_log_set_callback(captureLog);
    }
    void TearDown() override {
        tavu_ssh_log_set_callback(nullptr);
        tavu_ssh_lock_destroy_all();
        tavu_ssh_error_free(1);
    }
};

TEST_F(TavuSshLock, WorkUnlockedBeforeTheLocksExist) {
    ASSERT_EQ(0, tavu_ssh_locks_exist());
    tavu_ssh_error_push(5, 5001);
    EXPECT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "before init"));
    // A ring word holds the first pushed number in its upper 16 bits and the second in the lower:
    // 5 and 5001 give 332681.
    EXPECT_EQ(std::vector<uint32_t>{5u << 16 | 5001u}, ringWords());
    ASSERT_EQ(1u, g_logged.size());
    EXPECT_EQ("2:before init", g_logged[0]);
    {
        TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_ERR);
        // With no locks made, the guard reports that it holds nothing, so its end of scope has
        // nothing to release.
        EXPECT_FALSE(lock.held());
    }
}

TEST_F(TavuSshLock, CreateDestroyCycle) {
    tavu_ssh_lock_destroy_all(); // none exist: nothing happens
    EXPECT_EQ(0, tavu_ssh_locks_exist());
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    EXPECT_EQ(1, tavu_ssh_locks_exist());
    uint64_t allocs = tavu_sftp_mem_alloc_count();
    EXPECT_EQ(0, tavu_ssh_lock_create_all()); // already there: creates nothing
    // An unchanged allocation count shows that the second call kept the existing locks instead of
    // replacing them.
    EXPECT_EQ(allocs, tavu_sftp_mem_alloc_count());
    tavu_ssh_lock_destroy_all();
    EXPECT_EQ(0, tavu_ssh_locks_exist());
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    for (int i = 0; i < TAVU_SSH_LOCK_COUNT; i++) {
        EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_READ, i, __FILE__, __LINE__));
        EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_UNLOCK, i, __FILE__, __LINE__));
        EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_WRITE, i, __FILE__, __LINE__));
        EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_UNLOCK, i, __FILE__, __LINE__));
        EXPECT_EQ(0, tavu_ssh_lock_op(9, i, __FILE__, __LINE__)); // other operations do nothing
    }
    EXPECT_TRUE(g_logged.empty());
}

TEST_F(TavuSshLock, FailedCreationLeavesNoLock) {
    // The first, second or third lock cannot be made; the sanitizer's leak
    // check sees any lock left behind.
    for (uint64_t k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        // With k = 3 two locks already exist when creation fails, and they must be destroyed again
        // before it returns -1.
        tavu_sftp_mem_fail_after(k);
        EXPECT_EQ(-1, tavu_ssh_lock_create_all());
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(0, tavu_ssh_locks_exist());
    }
    EXPECT_EQ(0, tavu_ssh_lock_create_all());
    EXPECT_EQ(1, tavu_ssh_locks_exist());
}

// The platform's rwlock refuses a second acquisition by the thread that
// holds it for writing; that is a real failed lock.
TEST_F(TavuSshLock, FailedAcquisitionIsLoggedAndNeverUnlocked) {
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    // Taken with the plain operation, not a guard, so the hold outlasts the scope below.
    ASSERT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_RANDOM, __FILE__, __LINE__));
    {
        TavuSshLockGuard guard(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_RANDOM, "kex.cpp", 77);
        EXPECT_FALSE(guard.held());
        TavuSshLockGuard reader(TAVU_SSH_LOCK_OP_READ, TAVU_SSH_LOCK_RANDOM, "pkt.cpp", 12);
        EXPECT_FALSE(reader.held());
    }
    // Had a guard released it, this thread would no longer hold the lock
    // and a new write lock would succeed.
    EXPECT_EQ(-1, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_RANDOM, "again.cpp", 1));
    EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_UNLOCK, TAVU_SSH_LOCK_RANDOM, __FILE__, __LINE__));
    {
        TavuSshLockGuard guard(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_RANDOM, __FILE__, __LINE__);
        EXPECT_TRUE(guard.held());
    }
    // The 29 blanks are a fixed part of the message, not padding to a column: the 7 characters of
    // kex.cpp and the 9 of again.cpp are followed by equally many.
    const std::string blanks(29, ' ');
    std::vector<std::string> want = {
        "1:Write Lock Acquire failed in file kex.cpp" + blanks + "at line 77 for Crypt Random lock",
        "1:Read Lock Acquire failed in file pkt.cpp" + blanks + "at line 12 for Crypt Random lock",
        "1:Write Lock Acquire failed in file again.cpp" + blanks + "at line 1 for Crypt Random lock",
    };
    EXPECT_EQ(want, g_logged);
}

TEST_F(TavuSshLock, ErrorRingGoesOnWhenItsLockFails) {
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    ASSERT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_ERR, __FILE__, __LINE__));
    // Push and pop each fail to get the lock, log that, and still work on the ring without it.
    tavu_ssh_error_push(9, 9001);
    EXPECT_EQ(9u << 16 | 9001u, tavu_ssh_error_pop());
    // Still held by this thread: the failed push and pop unlocked nothing.
    EXPECT_EQ(-1, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_ERR, __FILE__, __LINE__));
    EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_UNLOCK, TAVU_SSH_LOCK_ERR, __FILE__, __LINE__));
    // One message each comes from the push, the pop and the direct write attempt.
    ASSERT_EQ(3u, g_logged.size());
    EXPECT_NE(std::string::npos, g_logged[0].find("for Err lock"));
}

TEST_F(TavuSshLock, LogLockFailuresAreNotLogged) {
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    ASSERT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_WRITE, TAVU_SSH_LOCK_LOG, __FILE__, __LINE__));
    EXPECT_EQ(-1, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_READ, TAVU_SSH_LOCK_LOG, __FILE__, __LINE__));
    EXPECT_EQ(0, tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_UNLOCK, TAVU_SSH_LOCK_LOG, __FILE__, __LINE__));
    // For the log's own lock the return value of -1 is the only sign of failure.
    EXPECT_TRUE(g_logged.empty());
}

} // namespace
