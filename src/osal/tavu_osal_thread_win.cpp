// Locks, the process-wide initialisation lock and thread ids on Windows.
#include "osal/tavu_osal_win.h"

#include <atomic>
#include <new>

struct tavu_sftp_rwlock {
    SRWLOCK lock;
    // The thread holding the lock for writing, 0 while none does: a slim
    // lock must be released the way it was taken, and one unlock serves
    // both here.
    std::atomic<DWORD> writer;
};

namespace {
// Statically initialised, so it is usable before anything else runs.
SRWLOCK g_initLock = SRWLOCK_INIT;
std::atomic<DWORD> g_initOwner{0};
} // namespace

extern "C" {

int tavu_sftp_rwlock_create(TAVU_RWLOCK **out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    void *mem = nullptr;
    if (tavu_sftp_malloc(&mem, sizeof(TAVU_RWLOCK)) != 0) return -1;
    auto *l = static_cast<TAVU_RWLOCK *>(mem);
    ::InitializeSRWLock(&l->lock);
    new (&l->writer) std::atomic<DWORD>(0);
    *out = l;
    return 0;
}

int tavu_sftp_rwlock_rdlock(TAVU_RWLOCK *l) {
    if (l == nullptr) return -1;
    // A writer asking again for reading would wait for itself for ever.
    if (l->writer.load(std::memory_order_relaxed) == ::GetCurrentThreadId()) return -1;
    ::AcquireSRWLockShared(&l->lock);
    return 0;
}

int tavu_sftp_rwlock_wrlock(TAVU_RWLOCK *l) {
    if (l == nullptr) return -1;
    if (l->writer.load(std::memory_order_relaxed) == ::GetCurrentThreadId()) return -1;
    ::AcquireSRWLockExclusive(&l->lock);
    l->writer.store(::GetCurrentThreadId(), std::memory_order_relaxed);
    return 0;
}

int tavu_sftp_rwlock_unlock(TAVU_RWLOCK *l) {
    if (l == nullptr) return -1;
    // Only this thread can have stored its own id, so the test needs no
    // ordering: while another thread writes, this one holds nothing.
    if (l->writer.load(std::memory_order_relaxed) == ::GetCurrentThreadId()) {
        l->writer.store(0, std::memory_order_relaxed);
        ::ReleaseSRWLockExclusive(&l->lock);
    } else {
        ::ReleaseSRWLockShared(&l->lock);
    }
    return 0;
}

int tavu_sftp_rwlock_destroy(TAVU_RWLOCK *l) {
    if (l == nullptr) return -1;
    // A slim lock holds no system resource.
    tavu_sftp_free(l);
    return 0;
}

int tavu_sftp_create_atomic_glbInitLock(void) { return 0; }

int tavu_sftp_acquire_glbInitLock(void) {
    // Not recursive: taking it twice in one thread is refused, as an
    // error-checking mutex would, instead of waiting for ever.
    if (g_initOwner.load(std::memory_order_relaxed) == ::GetCurrentThreadId()) return -1;
    ::AcquireSRWLockExclusive(&g_initLock);
    g_initOwner.store(::GetCurrentThreadId(), std::memory_order_relaxed);
    return 0;
}

int tavu_sftp_release_glbInitLock(void) {
    if (g_initOwner.load(std::memory_order_relaxed) != ::GetCurrentThreadId()) return -1;
    g_initOwner.store(0, std::memory_order_relaxed);
    ::ReleaseSRWLockExclusive(&g_initLock);
    return 0;
}

uint32_t tavu_sftp_get_thread_id(void) { return static_cast<uint32_t>(::GetCurrentThreadId()); }

} // extern "C"
