// The SSH client's three process-wide reader-writer locks. Until they are
// created (library initialisation) and after they are destroyed, nothing in
// the SSH client locks.
#ifndef TAVU_SSH_LOCK_H
#define TAVU_SSH_LOCK_H

#include <cstdint>

enum {
    TAVU_SSH_LOCK_ERR = 0,    // the per-thread error tree
    TAVU_SSH_LOCK_LOG = 1,    // log settings and line buffer
    TAVU_SSH_LOCK_RANDOM = 2, // the library random generator
    TAVU_SSH_LOCK_COUNT = 3,
};

enum {
    TAVU_SSH_LOCK_OP_READ = 1,
    TAVU_SSH_LOCK_OP_WRITE = 2,
    TAVU_SSH_LOCK_OP_UNLOCK = 3,
};

// Creates all three locks: 0, or -1 leaving none behind. 0 at once when they
// already exist.
int tavu_ssh_lock_create_all(void);
// Destroys the three locks when they exist.
void tavu_ssh_lock_destroy_all(void);
// 1 while the locks exist, else 0.
int tavu_ssh_locks_exist(void);
// Takes (1 read, 2 write) or releases (3) one lock; returns the lock call's
// result (0 or -1), 0 for other operations. A failure on any lock but "Log"
// is logged with the caller's file and line. Callers test
// tavu_ssh_locks_exist() first; prefer TavuSshLockGuard.
int tavu_ssh_lock_op(int op, int index, const char *file, int line);

// Holds one lock for a scope when the locks exist. It releases the lock only
// when its own acquisition succeeded: a failed lock is never unlocked later,
// and the code inside runs on as if it held the lock.
class TavuSshLockGuard {
  public:
    TavuSshLockGuard(int op, int index, const char *file, int line);
    ~TavuSshLockGuard();
    TavuSshLockGuard(const TavuSshLockGuard &) = delete;
    TavuSshLockGuard &operator=(const TavuSshLockGuard &) = delete;
    // True when this guard holds the lock.
    bool held() const { return held_; }

  private:
    int index_;
    const char *file_;
    int line_;
    bool held_;
};

#define TAVU_SSH_READ_LOCK(guard, index) TavuSshLockGuard guard(TAVU_SSH_LOCK_OP_READ, (index), __FILE__, __LINE__)
#define TAVU_SSH_WRITE_LOCK(guard, index) TavuSshLockGuard guard(TAVU_SSH_LOCK_OP_WRITE, (index), __FILE__, __LINE__)

#endif
