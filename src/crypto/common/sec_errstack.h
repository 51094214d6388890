// Per-thread stack of the most recent error codes met by the decoders: one
// 40-entry ring per thread, in a tree keyed by thread id, under one
// process-wide reader-writer lock (a leaf lock).
#ifndef TAVU_CRYPTO_SEC_ERRSTACK_H
#define TAVU_CRYPTO_SEC_ERRSTACK_H

#include <cstdint>

#include "crypto/common/tavu_avl.h"
#include "tavu_sftposal.h"

// Codes pushed by the decoders (module << 16 | reason).
enum : uint32_t {
    SEC_ERRSTACK_MODULE = 55,
    SEC_ERRSTACK_MALLOC = 1001,     // an allocation failed
    SEC_ERRSTACK_BIG_INTEGER = 4001, // an INTEGER longer than a number record holds
};

enum : uint32_t { SEC_ERRSTACK_DEPTH = 40 };

// One thread's node: the tree head, then its ring.
struct SEC_ErrNode_S {
    TavuAvlNode head;
    int32_t index; // slot of the newest entry; -1 when created empty
    uint32_t codes[SEC_ERRSTACK_DEPTH]; // 0 marks an empty slot
};

// Modes of SEC_errStackLock.
enum : int { SEC_LOCK_READ = 1, SEC_LOCK_WRITE = 2, SEC_LOCK_RELEASE = 3 };

// Pushes module << 16 | reason for the calling thread; never fails towards
// the caller (an entry that cannot be stored is dropped).
void SEC_pushError(uint32_t module, uint32_t reason);
// Pushes module 55, reason 1001 (an allocation failed).
void SEC_pushMallocError(void);
void SEC_errStackPush(uint32_t module, uint32_t reason);
// The calling thread's newest entry, removed; 0 when there is none.
uint32_t SEC_errStackPop(void);

// Takes (mode 1 read, 2 write) or releases (3) lock `index` of the table;
// any other mode, a null table or an index outside it does nothing and
// yields -1. Otherwise the lock call's result (0 on success).
int SEC_errStackLock(TAVU_RWLOCK **table, uint32_t count, int mode, uint32_t index);

// A new node {height 1, no children, ring zero} holding firstEntry in slot 0
// (index 0; -1 when firstEntry is 0), or null with *failed set.
SEC_ErrNode_S *SEC_errNodeNew(uint32_t threadId, uint32_t firstEntry, int *failed);
// Inserts a new node for threadId below root; returns the new subtree root.
// On allocation failure *failed is set and the tree is left as it was.
TavuAvlNode *SEC_errTreeInsert(TavuAvlNode *root, uint32_t threadId, uint32_t firstEntry, int *failed);

#endif
