// Locks, the process-wide initialisation lock, thread ids and time.
#include "tavu_sftposal.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

struct tavu_sftp_rwlock {
    pthread_rwlock_t lock;
};

namespace {
// Statically initialised, so it is usable before anything else runs.
pthread_mutex_t g_initLock = PTHREAD_MUTEX_INITIALIZER;
// The thread holding it, 0 while none does: a second take by the holder and
// a release by another thread are refused (a plain mutex would hang on the
// one and be unlocked by the other), as on every platform.
std::atomic<uint32_t> g_initOwner{0};
} // namespace

extern "C" {

int tavu_sftp_rwlock_create(TAVU_RWLOCK **out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    void *mem = nullptr;
    if (tavu_sftp_malloc(&mem, sizeof(TAVU_RWLOCK)) != 0) return -1;
    auto *l = static_cast<TAVU_RWLOCK *>(mem);
    if (pthread_rwlock_init(&l->lock, nullptr) != 0) {
        tavu_sftp_free(l);
        return -1;
    }
    *out = l;
    return 0;
}

int tavu_sftp_rwlock_rdlock(TAVU_RWLOCK *l) {
    return (l != nullptr && pthread_rwlock_rdlock(&l->lock) == 0) ? 0 : -1;
}

int tavu_sftp_rwlock_wrlock(TAVU_RWLOCK *l) {
    return (l != nullptr && pthread_rwlock_wrlock(&l->lock) == 0) ? 0 : -1;
}

int tavu_sftp_rwlock_unlock(TAVU_RWLOCK *l) {
    return (l != nullptr && pthread_rwlock_unlock(&l->lock) == 0) ? 0 : -1;
}

int tavu_sftp_rwlock_destroy(TAVU_RWLOCK *l) {
    if (l == nullptr) return -1;
    int rc = pthread_rwlock_destroy(&l->lock) == 0 ? 0 : -1;
    tavu_sftp_free(l);
    return rc;
}

int tavu_sftp_create_atomic_glbInitLock(void) { return 0; }

int tavu_sftp_acquire_glbInitLock(void) {
    // Only this thread can have stored its own id, so the test needs no
    // ordering.
    const uint32_t self = tavu_sftp_get_thread_id();
    if (g_initOwner.load(std::memory_order_relaxed) == self) return -1;
    if (pthread_mutex_lock(&g_initLock) != 0) return -1;
    g_initOwner.store(self, std::memory_order_relaxed);
    return 0;
}

int tavu_sftp_release_glbInitLock(void) {
    if (g_initOwner.load(std::memory_order_relaxed) != tavu_sftp_get_thread_id()) return -1;
    g_initOwner.store(0, std::memory_order_relaxed);
    return pthread_mutex_unlock(&g_initLock) == 0 ? 0 : -1;
}

uint32_t tavu_sftp_get_thread_id(void) { return static_cast<uint32_t>(syscall(SYS_gettid)); }

} // extern "C"
