// The SSH client's process-wide locks: "Err", "Log" and "Crypt Random".
#include "ssh/tavu_ssh_lock.h"

#include <atomic>

#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

// Created and destroyed under the public API's process lock; every user reads
// the flag first, so it is published with release/acquire order.
TAVU_RWLOCK *g_locks[TAVU_SSH_LOCK_COUNT] = {nullptr, nullptr, nullptr};
std::atomic<int> g_exist{0};
const char *const kNames[TAVU_SSH_LOCK_COUNT] = {"Err", "Log", "Crypt Random"};

} // namespace

int tavu_ssh_lock_create_all(void) {
    if (g_exist.load(std::memory_order_acquire) != 0) return 0;
    for (int i = 0; i < TAVU_SSH_LOCK_COUNT; i++) {
        if (tavu_sftp_rwlock_create(&g_locks[i]) != 0) {
            g_locks[i] = nullptr;
            for (int j = 0; j < i; j++) {
                tavu_sftp_rwlock_destroy(g_locks[j]);
                g_locks[j] = nullptr;
            }
            return -1;
        }
    }
    g_exist.store(1, std::memory_order_release);
    return 0;
}

void tavu_ssh_lock_destroy_all(void) {
    if (g_exist.load(std::memory_order_acquire) == 0) return;
    // Users check the flag before each lock call: clear it first.
    g_exist.store(0, std::memory_order_release);
    for (int i = 0; i < TAVU_SSH_LOCK_COUNT; i++) {
        tavu_sftp_rwlock_destroy(g_locks[i]);
        g_locks[i] = nullptr;
    }
}

int tavu_ssh_locks_exist(void) { return g_exist.load(std::memory_order_acquire); }

int tavu_ssh_lock_op(int op, int index, const char *file, int line) {
    if (index < 0 || index >= TAVU_SSH_LOCK_COUNT) return -1;
    int rc;
    const char *fmt;
    switch (op) {
    case TAVU_SSH_LOCK_OP_READ:
        rc = tavu_sftp_rwlock_rdlock(g_locks[index]);
        fmt = "Read Lock Acquire failed in file %s                             at line %d for %s lock";
        break;
    case TAVU_SSH_LOCK_OP_WRITE:
        rc = tavu_sftp_rwlock_wrlock(g_locks[index]);
        fmt = "Write Lock Acquire failed in file %s                             at line %d for %s lock";
        break;
    case TAVU_SSH_LOCK_OP_UNLOCK:
        rc = tavu_sftp_rwlock_unlock(g_locks[index]);
        fmt = "UnLocking failed in file %s at line %d for                             %s lock";
        break;
    default:
        return 0;
    }
    // Logging takes the "Log" lock itself, so its failures stay silent.
    if (rc == -1 && index != TAVU_SSH_LOCK_LOG)
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, fmt, file != nullptr ? file : "(null)", line, kNames[index]);
    return rc;
}

TavuSshLockGuard::TavuSshLockGuard(int op, int index, const char *file, int line)
    : index_(index), file_(file), line_(line), held_(false) {
    if (tavu_ssh_locks_exist() != 0) held_ = tavu_ssh_lock_op(op, index, file, line) == 0;
}

TavuSshLockGuard::~TavuSshLockGuard() {
    if (held_) tavu_ssh_lock_op(TAVU_SSH_LOCK_OP_UNLOCK, index_, file_, line_);
}
