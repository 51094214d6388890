// The locks of the public API (each an exclusive use of one OS reader-writer
// lock), the process-wide lock taken by the exports and the global context's
// methods, and the library's initialised flag.
#ifndef TAVU_SFTP_LOCK_H
#define TAVU_SFTP_LOCK_H

#include <cstdint>

#include "tavu_sftposal.h"

class SFTP_Lock {
  public:
    SFTP_Lock() : handle_(nullptr), created_(0) {}
    ~SFTP_Lock() { destroy(); }
    SFTP_Lock(const SFTP_Lock &) = delete;
    SFTP_Lock &operator=(const SFTP_Lock &) = delete;

    // Sets the created flag only when the OS lock is made.
    void create();
    void destroy();
    // 0 when taken, -1 when not created or the OS lock fails.
    int lock();
    void unlock();
    bool created() const { return created_ != 0; }

  private:
    TAVU_RWLOCK *handle_;
    uint8_t created_;
};

// Holds a lock for a scope.
class SFTP_LockGuard {
  public:
    explicit SFTP_LockGuard(SFTP_Lock *lock) : lock_(lock), held_(false) {}
    ~SFTP_LockGuard() { release(); }
    SFTP_LockGuard(const SFTP_LockGuard &) = delete;
    SFTP_LockGuard &operator=(const SFTP_LockGuard &) = delete;

    // 0, or -1 for a NULL lock or a failed lock.
    int acquire();
    // Unlocks when held and forgets the lock.
    void release();

  private:
    SFTP_Lock *lock_;
    bool held_;
};

// The process-wide lock, created on first use and kept for the load time.
SFTP_Lock *SFTP_getProcessLock();

// Read and changed under the process lock.
bool isLibraryInitialised();
void setLibraryInitialised(bool on);

#endif
