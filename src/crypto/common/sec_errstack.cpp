// The crypto error stack: a 40-entry ring per thread.
#include "crypto/common/sec_errstack.h"

namespace {

// The stack's lock table. Its one lock is created while the library loads,
// before any thread can push, and lives until unload; so the first pushes
// of concurrent threads never meet the tree unlocked.
struct ErrStackLocks {
    TAVU_RWLOCK *table[1] = {nullptr};
    ErrStackLocks() {
        if (tavu_sftp_rwlock_create(&table[0]) != 0) table[0] = nullptr;
    }
    ~ErrStackLocks() {
        if (table[0] != nullptr) tavu_sftp_rwlock_destroy(table[0]);
        table[0] = nullptr;
    }
};

ErrStackLocks g_locks;
TavuAvlNode *g_root = nullptr;

constexpr int32_t kDepth = SEC_ERRSTACK_DEPTH;

} // namespace

int SEC_errStackLock(TAVU_RWLOCK **table, uint32_t count, int mode, uint32_t index) {
    if (table == nullptr || index >= count || table[index] == nullptr) return -1;
    switch (mode) {
    case SEC_LOCK_READ:
        return tavu_sftp_rwlock_rdlock(table[index]);
    case SEC_LOCK_WRITE:
        return tavu_sftp_rwlock_wrlock(table[index]);
    case SEC_LOCK_RELEASE:
        return tavu_sftp_rwlock_unlock(table[index]);
    default:
        return -1;
    }
}

SEC_ErrNode_S *SEC_errNodeNew(uint32_t threadId, uint32_t firstEntry, int *failed) {
    SEC_ErrNode_S *node = nullptr;
    if (tavu_sftp_calloc(&node, 1, sizeof(SEC_ErrNode_S)) != 0) {
        if (failed != nullptr) *failed = 1;
        return nullptr;
    }
    node->head.height = 1;
    node->head.threadId = threadId;
    node->codes[0] = firstEntry;
    node->index = firstEntry != 0 ? 0 : -1;
    return node;
}

TavuAvlNode *SEC_errTreeInsert(TavuAvlNode *root, uint32_t threadId, uint32_t firstEntry, int *failed) {
    if (root == nullptr) {
        SEC_ErrNode_S *node = SEC_errNodeNew(threadId, firstEntry, failed);
        return node != nullptr ? &node->head : nullptr;
    }
    if (root->threadId <= threadId) {
        root->greater = SEC_errTreeInsert(root->greater, threadId, firstEntry, failed);
        return TavuAvlBalance(root);
    }
    root->smaller = SEC_errTreeInsert(root->smaller, threadId, firstEntry, failed);
    return TavuAvlRebalance(root);
}

void SEC_errStackPush(uint32_t module, uint32_t reason) {
    uint32_t entry = module << 16 | reason;
    uint32_t tid = tavu_sftp_get_thread_id();
    // Without its lock the tree is never touched: the entry is dropped.
    if (SEC_errStackLock(g_locks.table, 1, SEC_LOCK_WRITE, 0) != 0) return;
    TavuAvlNode *found = TavuAvlFind(g_root, tid);
    if (found != nullptr) {
        SEC_ErrNode_S *node = reinterpret_cast<SEC_ErrNode_S *>(found);
        node->index = (node->index + 1) % kDepth;
        node->codes[node->index] = entry;
    } else {
        int failed = 0;
        g_root = SEC_errTreeInsert(g_root, tid, entry, &failed);
    }
    SEC_errStackLock(g_locks.table, 1, SEC_LOCK_RELEASE, 0);
}

void SEC_pushError(uint32_t module, uint32_t reason) { SEC_errStackPush(module, reason); }

void SEC_pushMallocError(void) { SEC_errStackPush(SEC_ERRSTACK_MODULE, SEC_ERRSTACK_MALLOC); }

uint32_t SEC_errStackPop(void) {
    uint32_t tid = tavu_sftp_get_thread_id();
    if (SEC_errStackLock(g_locks.table, 1, SEC_LOCK_READ, 0) != 0) return 0;
    uint32_t entry = 0;
    // Each thread changes only its own node, so the read lock suffices.
    TavuAvlNode *found = TavuAvlFind(g_root, tid);
    if (found != nullptr) {
        SEC_ErrNode_S *node = reinterpret_cast<SEC_ErrNode_S *>(found);
        int32_t i = (node->index + kDepth) % kDepth;
        entry = node->codes[i];
        if (entry != 0) {
            node->codes[i] = 0;
            node->index = i - 1;
        }
    }
    SEC_errStackLock(g_locks.table, 1, SEC_LOCK_RELEASE, 0);
    return entry;
}
