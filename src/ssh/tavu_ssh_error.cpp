// The per-thread error ring and the texts of the SSH client's reason codes.
#include "ssh/tavu_ssh_error.h"

#include <cstring>

#include "ssh/tavu_ssh_lock.h"
#include "tavu_sftposal.h"

namespace {

// Guarded by the "Err" lock once the locks exist.
tavu_ssh_err_node *g_root = nullptr;

// The cast relies on head being the first member of tavu_ssh_err_node, so that a node and its head
// share one address. The shared AVL routines see just the head; moving it would break each cast
// here.
tavu_ssh_err_node *asErr(TavuAvlNode *n) { return reinterpret_cast<tavu_ssh_err_node *>(n); }
TavuAvlNode *asAvl(tavu_ssh_err_node *n) { return reinterpret_cast<TavuAvlNode *>(n); }

// The caller must hold the Err lock, and the pointer is good only while it does, since another
// thread's push or free may relink or free nodes.
tavu_ssh_err_node *findNode(uint32_t threadId) {
    return g_root == nullptr ? nullptr : asErr(TavuAvlFind(asAvl(g_root), threadId));
}

tavu_ssh_err_node *tavu_ssh_err_tree_new_node(uint32_t threadId, uint32_t word) {
    tavu_ssh_err_node *n = nullptr;
    // Zeroed memory gives null children and an empty ring, as 0 marks an unused slot.
    if (tavu_sftp_calloc(&n, 1, sizeof(*n)) != 0) return nullptr;
    // A new node is a leaf, and a leaf has height 1.
    n->head.height = 1;
    n->head.threadId = threadId;
    n->index = 0;
    n->ring[0] = word;
    return n;
}

// Returns the new root; *failed is set when the node could not be allocated
// (the tree is then unchanged).
tavu_ssh_err_node *tavu_ssh_err_tree_insert(tavu_ssh_err_node *root, uint32_t threadId, uint32_t word,
                                            bool *failed) {
    if (root == nullptr) {
        tavu_ssh_err_node *n = tavu_ssh_err_tree_new_node(threadId, word);
        if (n == nullptr) *failed = true;
        return n;
    }
    // Equal ids would go to the greater side, but tavu_ssh_error_push inserts only after findNode
    // found nothing, so ids stay unique.
    if (root->head.threadId <= threadId) {
        root->head.greater = asAvl(tavu_ssh_err_tree_insert(asErr(root->head.greater), threadId, word, failed));
        // The helper is chosen by the side that may now be too high: TavuAvlBalance after the
        // greater side grew or the smaller one shrank, TavuAvlRebalance for the reverse.
        // Insertion, removal and deletion all follow this pairing.
        return asErr(TavuAvlBalance(asAvl(root)));
    }
    root->head.smaller = asAvl(tavu_ssh_err_tree_insert(asErr(root->head.smaller), threadId, word, failed));
    return asErr(TavuAvlRebalance(asAvl(root)));
}

// Moves the greatest node of the subtree into `victim` (id and ring), frees
// it and returns the subtree without it.
tavu_ssh_err_node *tavu_ssh_err_tree_remove_max(tavu_ssh_err_node *sub, tavu_ssh_err_node *victim) {
    if (sub->head.greater == nullptr) {
        // Only id, index and ring move. The victim keeps its own child links and height, because
        // it takes over the content while staying at its place in the tree.
        victim->head.threadId = sub->head.threadId;
        victim->index = sub->index;
        std::memcpy(victim->ring, sub->ring, sizeof(victim->ring));
        // The greatest node can still have a smaller child, which moves up into its place.
        tavu_ssh_err_node *rest = asErr(sub->head.smaller);
        tavu_sftp_free(sub);
        return rest;
    }
    sub->head.greater = asAvl(tavu_ssh_err_tree_remove_max(asErr(sub->head.greater), victim));
    return asErr(TavuAvlRebalance(asAvl(sub)));
}

// Returns the new root of the subtree, which the caller must store in place of the old one. An id
// that is not in the tree changes nothing.
tavu_ssh_err_node *tavu_ssh_err_tree_delete(tavu_ssh_err_node *root, uint32_t threadId) {
    if (root == nullptr) return nullptr;
    if (root->head.threadId != threadId) {
        if (root->head.threadId <= threadId) {
            root->head.greater = asAvl(tavu_ssh_err_tree_delete(asErr(root->head.greater), threadId));
            return asErr(TavuAvlRebalance(asAvl(root)));
        }
        root->head.smaller = asAvl(tavu_ssh_err_tree_delete(asErr(root->head.smaller), threadId));
        return asErr(TavuAvlBalance(asAvl(root)));
    }
    // With two children the node itself stays: it takes the content of the greatest node on its
    // smaller side, which keeps the id order, and that other node is freed.
    if (root->head.smaller != nullptr && root->head.greater != nullptr) {
        root->head.smaller = asAvl(tavu_ssh_err_tree_remove_max(asErr(root->head.smaller), root));
        return asErr(TavuAvlBalance(asAvl(root)));
    }
    // At most one child is left, and it replaces the node; for a leaf this is null.
    tavu_ssh_err_node *child = asErr(root->head.smaller != nullptr ? root->head.smaller : root->head.greater);
    tavu_sftp_free(root);
    return child;
}

void tavu_ssh_err_tree_free(tavu_ssh_err_node *root) {
    if (root == nullptr) return;
    // Both children go before the node, whose links could not be read after it is freed.
    tavu_ssh_err_tree_free(asErr(root->head.smaller));
    tavu_ssh_err_tree_free(asErr(root->head.greater));
    tavu_sftp_free(root);
}

// "Unknown" first, then the texts of the 13 groups in code order.
#define TAVU_SSH_ERROR_TEXT_ROW(name, code, text) text,
// Expanding the rows in code order gives each text its index, shifted by one for "Unknown": 1001
// is at 1, 1020 at 20 and 2001 at 21.
const char *const kTexts[] = {"Unknown", TAVU_SSH_ERRORS_ALL(TAVU_SSH_ERROR_TEXT_ROW)};
#undef TAVU_SSH_ERROR_TEXT_ROW
// Stops the build when a row is added or removed, as kGroupBase, kLastIndex and the upper bound in
// tavu_ssh_error_text must follow by hand.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 176, "175 texts and the unknown one");

// Index just before each group's first text.
const uint32_t kGroupBase[13] = {0, 20, 24, 46, 64, 81, 112, 141, 151, 155, 157, 160, 165};
// Serves as the end of group 13, which has no following base to mark it.
const uint32_t kLastIndex = 175;

} // namespace

// The first push of a thread creates its node with the word in slot 0; later ones just move on in
// the ring. The lock is the exclusive one because an insertion may relink nodes of other threads.
void tavu_ssh_error_push(uint32_t funcId, uint32_t reason) {
    uint32_t word = tavu_ssh_error_word(funcId, reason);
    uint32_t tid = tavu_sftp_get_thread_id();
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_ERR);
    tavu_ssh_err_node *n = findNode(tid);
    if (n != nullptr) {
        // From 19 the index wraps to 0, onto the oldest word of a full ring. From -1, left by a
        // clear or by popping slot 0, it also goes to 0.
        n->index = (n->index + 1) % TAVU_SSH_ERR_RING_SIZE;
        n->ring[n->index] = word;
        return;
    }
    bool failed = false;
    tavu_ssh_err_node *root = tavu_ssh_err_tree_insert(g_root, tid, word, &failed);
    // A failed insertion into an empty tree returns null like any other empty result, so the flag
    // decides whether the root is taken over.
    if (!failed) g_root = root;
}

uint32_t tavu_ssh_error_pop(void) {
    uint32_t tid = tavu_sftp_get_thread_id();
    // The shared lock keeps the tree from being relinked during the call. The words changed below
    // are in the calling thread's own node, which other threads' pops and clears do not touch.
    TAVU_SSH_READ_LOCK(lock, TAVU_SSH_LOCK_ERR);
    tavu_ssh_err_node *n = findNode(tid);
    if (n == nullptr) return 0;
    // Maps an index of -1 to slot 19, where the walk backwards continues after slot 0. In a ring
    // that has wrapped this is an older word, otherwise an empty slot.
    int32_t i = (n->index + TAVU_SSH_ERR_RING_SIZE) % TAVU_SSH_ERR_RING_SIZE;
    uint32_t word = n->ring[i];
    if (word == 0) return 0;
    // Emptying the slot is what ends later pops: once the index has gone all the way round it
    // meets this 0.
    n->ring[i] = 0;
    n->index = i - 1;
    return word;
}

int tavu_ssh_error_get_all(uint32_t out[TAVU_SSH_ERR_RING_SIZE]) {
    uint32_t tid = tavu_sftp_get_thread_id();
    TAVU_SSH_READ_LOCK(lock, TAVU_SSH_LOCK_ERR);
    tavu_ssh_err_node *n = findNode(tid);
    if (n == nullptr) return 0;
    for (int32_t k = 0; k < TAVU_SSH_ERR_RING_SIZE; k++) {
        // Adding twice the ring size keeps the left side of % from going negative: index -1 with k
        // = 19 gives 20, slot 0.
        uint32_t word = n->ring[(n->index - k + 2 * TAVU_SSH_ERR_RING_SIZE) % TAVU_SSH_ERR_RING_SIZE];
        if (word == 0) break;
        out[k] = word;
    }
    return 0;
}

void tavu_ssh_error_clear(void) {
    uint32_t tid = tavu_sftp_get_thread_id();
    TAVU_SSH_READ_LOCK(lock, TAVU_SSH_LOCK_ERR);
    tavu_ssh_err_node *n = findNode(tid);
    if (n == nullptr) return;
    // Puts the next word into slot 0. The node stays in the tree, so that push needs no
    // allocation.
    n->index = -1;
    std::memset(n->ring, 0, sizeof(n->ring));
}

const char *tavu_ssh_error_text(uint32_t code) {
    code &= 0xFFFFu;
    if (code < 1001 || code > 13010) return kTexts[0];
    // Group 1 is taken apart because 2001 is the first code of group 2. For 6010 this gives 4009 /
    // 1000 + 2 = 6, so k is 10 and idx 81 + 10 = 91.
    uint32_t g = code <= 2000 ? 1 : (code - 2001) / 1000 + 2;
    uint32_t k = code - 1000 * g;
    uint32_t idx = kGroupBase[g - 1] + k;
    uint32_t last = g < 13 ? kGroupBase[g] : kLastIndex;
    // Codes past the end of their group must not run into the next one: 2025 gives 20 + 25 = 45,
    // above the group's last index 24, and so "Unknown". 13010 gives 175, the last text.
    return idx <= last ? kTexts[idx] : kTexts[0];
}

void tavu_ssh_error_free(int all) {
    uint32_t tid = tavu_sftp_get_thread_id();
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_ERR);
    if (all != 0) {
        tavu_ssh_err_tree_free(g_root);
        // Without this reset the next push would search a freed tree.
        g_root = nullptr;
        return;
    }
    // The result has to be stored, since the deletion may free the old root or rotate another node
    // into its place.
    g_root = tavu_ssh_err_tree_delete(g_root, tid);
}
