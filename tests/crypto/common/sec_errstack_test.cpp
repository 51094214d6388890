// The per-thread crypto error stack: ring order, wrap-around, node creation
// and the tree insert with chosen thread ids.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crypto/common/sec_errstack.h"
#include "support/test_support.h"

namespace {

// Runs the body on a fresh thread, so it starts with no node of its own.
template <class F> void onNewThread(F body) {
    // The join makes the call return only after the body has run to its end, so its expectations
    // belong to the calling test and two calls in a row never run side by side.
    std::thread t(body);
    t.join();
}

// A pushed pair comes back as one number with the first argument above the low 16 bits and the
// second in them: 55 and 1001 give 55 * 65536 + 1001 = 3605481. 0 is the answer of an empty stack,
// before the first push as well as after the last pop.
TEST(SecErrStack, FirstPushThenPops) {
    onNewThread([] {
        EXPECT_EQ(0u, SEC_errStackPop());
        SEC_errStackPush(55, 1001);
        EXPECT_EQ(55u << 16 | 1001u, SEC_errStackPop());
        EXPECT_EQ(0u, SEC_errStackPop());
        // The order of the pops shows what this call records: 4001 was pushed later and leaves
        // first, so the 55 and 1001 popped second can only come from here.
        SEC_pushMallocError();
        SEC_pushError(55, 4001);
        EXPECT_EQ(55u << 16 | 4001u, SEC_errStackPop());
        EXPECT_EQ(55u << 16 | 1001u, SEC_errStackPop());
        EXPECT_EQ(0u, SEC_errStackPop());
    });
}

// The stack holds 40 entries, so the counts stand just below the limit, on it, one past it and
// beyond two full turns (85 = 2 * 40 + 5). Past 40 the oldest entries are overwritten.
TEST(SecErrStack, KeepsTheLastFortyNewestFirst) {
    for (uint32_t pushes : {39u, 40u, 41u, 85u}) {
        onNewThread([pushes] {
            for (uint32_t i = 1; i <= pushes; i++) SEC_errStackPush(7, i);
            uint32_t kept = pushes < 40 ? pushes : 40;
            // The k-th pop must give the k-th newest code. After 85 pushes the pops run from 85
            // down to 46, and the next one gives 0 although 45 older codes were pushed.
            for (uint32_t k = 0; k < kept; k++) EXPECT_EQ(7u << 16 | (pushes - k), SEC_errStackPop()) << pushes;
            EXPECT_EQ(0u, SEC_errStackPop());
            // The ring goes on working after it was emptied across the wrap.
            SEC_errStackPush(8, 1);
            SEC_errStackPush(8, 2);
            EXPECT_EQ(8u << 16 | 2u, SEC_errStackPop());
            EXPECT_EQ(8u << 16 | 1u, SEC_errStackPop());
            EXPECT_EQ(0u, SEC_errStackPop());
        });
    }
}

TEST(SecErrStack, PopWithoutPushCreatesNoNode) {
    onNewThread([] {
        // A pop on a thread without a node has to stop at the look-up. The allocation counter
        // shows this, since the result 0 would be the same if an empty node had been made.
        uint64_t before = tavu_sftp_mem_alloc_count();
        EXPECT_EQ(0u, SEC_errStackPop());
        EXPECT_EQ(before, tavu_sftp_mem_alloc_count());
    });
}

TEST(SecErrStack, EntryIsDroppedWhenTheNodeCannotBeMade) {
    onNewThread([] {
        // With 1 the next allocation fails, and 0 switches the failures off. The push after that
        // must work normally, so a failed creation leaves nothing behind that blocks the thread.
        tavu_sftp_mem_fail_after(1);
        SEC_errStackPush(55, 1001);
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(0u, SEC_errStackPop());
        SEC_errStackPush(55, 1002);
        EXPECT_EQ(55u << 16 | 1002u, SEC_errStackPop());
    });
}

// Inserted ids in a private tree: every node is found with its entry, the
// search order holds and the heights stay those of a balanced tree.
int checkSubtree(const TavuAvlNode *n, uint32_t lo, uint32_t hi, int *count) {
    // An empty subtree has height 0, which makes a leaf's height 1. The stored height is what each
    // call returns, but only after it was compared with the two sides, so the heights are proved
    // from the leaves upward.
    if (n == nullptr) return 0;
    // Both bounds are inclusive, so an id equal to its parent's passes here.
    EXPECT_GE(n->threadId, lo);
    EXPECT_LE(n->threadId, hi);
    int hs = checkSubtree(n->smaller, lo, n->threadId, count);
    int hg = checkSubtree(n->greater, n->threadId, hi, count);
    EXPECT_LE(hs > hg ? hs - hg : hg - hs, 1);
    EXPECT_EQ((hs > hg ? hs : hg) + 1, n->height);
    (*count)++;
    return n->height;
}

// Both subtrees go before the node, because its links can't be read once it is released.
void freeTree(TavuAvlNode *n) {
    if (n == nullptr) return;
    freeTree(n->smaller);
    freeTree(n->greater);
    tavu_sftp_free(n);
}

TEST(SecErrStack, TreeInsertKeepsBalance) {
    tavu_test::TestRng rng(104);
    std::vector<std::vector<uint32_t>> orders(3);
    // Ids that only rise make the tree lean to one side at every step: 3, 6, 9 up to 600.
    for (uint32_t i = 1; i <= 200; i++) orders[0].push_back(i * 3);
    // The counter falls but the ids rise, from 0xFFFFFF28 to 0xFFFFFFEF, close to the top of the
    // unsigned range.
    for (uint32_t i = 200; i >= 1; i--) orders[1].push_back(0xFFFFFFF0u - i);
    // Low and high ids alternate and close in on each other: 0x80000000, 1, 0x7FFFFFFE, 3 and so
    // on.
    for (uint32_t i = 0; i < 200; i++) orders[2].push_back(i % 2 ? i : 0x80000000u - i);
    orders.push_back({});
    for (int i = 0; i < 200; i++) orders.back().push_back(static_cast<uint32_t>(rng.next()));
    for (const auto &ids : orders) {
        TavuAvlNode *root = nullptr;
        for (uint32_t id : ids) {
            int failed = 0;
            // A rotation can put another node on top, so the returned root has to replace the old
            // one. The entry is derived from the id, which exposes a look-up that returns the
            // wrong node.
            root = SEC_errTreeInsert(root, id, id ^ 0x5A5A, &failed);
            EXPECT_EQ(0, failed);
        }
        int count = 0;
        int height = checkSubtree(root, 0, 0xFFFFFFFF, &count);
        EXPECT_EQ(200, count);
        // An AVL tree of height 10 needs at least 143 nodes and one of height 11 at least 232.
        EXPECT_LE(height, 10); // the tallest AVL tree of 200 nodes
        for (uint32_t id : ids) {
            // The cast relies on the tree node being the first member of SEC_ErrNode_S.
            auto *node = reinterpret_cast<SEC_ErrNode_S *>(TavuAvlFind(root, id));
            ASSERT_NE(nullptr, node);
            EXPECT_EQ(id ^ 0x5A5A, node->codes[0]);
            EXPECT_EQ(0, node->index);
        }
        freeTree(root);
    }
}

TEST(SecErrStack, NewNodeWithoutEntryIsEmpty) {
    int failed = 0;
    // An entry of 0 means no entry: index is then -1, while a node made with an entry has it in
    // codes[0] and index 0.
    SEC_ErrNode_S *node = SEC_errNodeNew(9, 0, &failed);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(-1, node->index);
    EXPECT_EQ(1, node->head.height);
    EXPECT_EQ(9u, node->head.threadId);
    tavu_sftp_free(node);
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(nullptr, SEC_errNodeNew(9, 5, &failed));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(1, failed);
}

TEST(SecErrStack, LockModes) {
    TAVU_RWLOCK *lock = nullptr;
    ASSERT_EQ(0, tavu_sftp_rwlock_create(&lock));
    TAVU_RWLOCK *table[1] = {lock};
    // The same thread takes the read lock twice, so it must release twice before the write lock
    // can be had.
    EXPECT_EQ(0, SEC_errStackLock(table, 1, SEC_LOCK_READ, 0));
    EXPECT_EQ(0, SEC_errStackLock(table, 1, SEC_LOCK_READ, 0));
    EXPECT_EQ(0, SEC_errStackLock(table, 1, SEC_LOCK_RELEASE, 0));
    EXPECT_EQ(0, SEC_errStackLock(table, 1, SEC_LOCK_RELEASE, 0));
    EXPECT_EQ(0, SEC_errStackLock(table, 1, SEC_LOCK_WRITE, 0));
    EXPECT_EQ(0, SEC_errStackLock(table, 1, SEC_LOCK_RELEASE, 0));
    // The refusals in turn: an unknown mode, index 1 in a table of one lock, and no table.
    EXPECT_EQ(-1, SEC_errStackLock(table, 1, 4, 0));
    EXPECT_EQ(-1, SEC_errStackLock(table, 1, SEC_LOCK_WRITE, 1));
    EXPECT_EQ(-1, SEC_errStackLock(nullptr, 1, SEC_LOCK_WRITE, 0));
    tavu_sftp_rwlock_destroy(lock);
}

} // namespace
