// Public API locks, the process lock and the initialised flag.
#include "api/tavu_sftp_lock.h"

#include <atomic>

void SFTP_Lock::create() {
    if (created_ != 0) return;
    TAVU_RWLOCK *h = nullptr;
    if (tavu_sftp_rwlock_create(&h) == 0 && h != nullptr) {
        handle_ = h;
        created_ = 1;
    }
}

void SFTP_Lock::destroy() {
    if (created_ == 0) return;
    tavu_sftp_rwlock_destroy(handle_);
    handle_ = nullptr;
    created_ = 0;
}

int SFTP_Lock::lock() {
    if (created_ == 0) return -1;
    return tavu_sftp_rwlock_wrlock(handle_) == 0 ? 0 : -1;
}

void SFTP_Lock::unlock() {
    if (created_ != 0) tavu_sftp_rwlock_unlock(handle_);
}

int SFTP_LockGuard::acquire() {
    if (lock_ == nullptr || lock_->lock() != 0) return -1;
    held_ = true;
    return 0;
}

void SFTP_LockGuard::release() {
    if (held_ && lock_ != nullptr) lock_->unlock();
    held_ = false;
    lock_ = nullptr;
}

namespace {

struct ProcessLock {
    ProcessLock() { lock.create(); }
    SFTP_Lock lock;
};

// Atomic only so that a reader without the process lock sees a whole value.
std::atomic<bool> g_initialised{false};

} // namespace

SFTP_Lock *SFTP_getProcessLock() {
    static ProcessLock p;
    return &p.lock;
}

bool isLibraryInitialised() { return g_initialised.load(); }
void setLibraryInitialised(bool on) { g_initialised.store(on); }
