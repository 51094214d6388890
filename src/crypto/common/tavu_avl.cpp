// Shared steps of the thread-keyed AVL tree.
#include "crypto/common/tavu_avl.h"

namespace {

// Both children's heights must already be right, since only this node is recomputed.
void updateHeight(TavuAvlNode *n) {
    int32_t hs = TavuAvlHeight(n->smaller);
    int32_t hg = TavuAvlHeight(n->greater);
    n->height = (hs > hg ? hs : hg) + 1;
}

} // namespace

TavuAvlNode *TavuAvlFind(TavuAvlNode *root, uint32_t threadId) {
    TavuAvlNode *n = root;
    while (n != nullptr && n->threadId != threadId)
        n = n->threadId > threadId ? n->smaller : n->greater;
    return n;
}

// node->greater must not be null. The ids between node and g sit under g->smaller and become
// node's greater subtree, which keeps the search order.
TavuAvlNode *TavuAvlRotateLeft(TavuAvlNode *node) {
    TavuAvlNode *g = node->greater;
    node->greater = g->smaller;
    g->smaller = node;
    // The node that moved down first: its height feeds the new root's.
    updateHeight(node);
    updateHeight(g);
    return g;
}

TavuAvlNode *TavuAvlRotateRight(TavuAvlNode *node) {
    TavuAvlNode *s = node->smaller;
    node->smaller = s->greater;
    s->greater = node;
    updateHeight(node);
    updateHeight(s);
    return s;
}

TavuAvlNode *TavuAvlRebalance(TavuAvlNode *node) {
    int32_t hs = TavuAvlHeight(node->smaller);
    int32_t hg = TavuAvlHeight(node->greater);
    // Acts once the smaller side is at least two levels higher: heights 2 and 0 rotate, 1 and 0 do
    // not. As hs is then at least 2, s cannot be null.
    if (hg + 1 < hs) {
        TavuAvlNode *s = node->smaller;
        // Only a strictly higher inner grandchild needs the double rotation.
        if (TavuAvlHeight(s->greater) > TavuAvlHeight(s->smaller)) node->smaller = TavuAvlRotateLeft(s);
        return TavuAvlRotateRight(node);
    }
    // Stored even without a rotation, because a child may have changed height and the parent's own
    // check reads this value next.
    node->height = (hs > hg ? hs : hg) + 1;
    return node;
}

TavuAvlNode *TavuAvlBalance(TavuAvlNode *node) {
    int32_t hs = TavuAvlHeight(node->smaller);
    int32_t hg = TavuAvlHeight(node->greater);
    if (hs + 1 < hg) {
        TavuAvlNode *g = node->greater;
        // Equal grandchildren, possible after a delete, take the single rotation.
        if (TavuAvlHeight(g->smaller) > TavuAvlHeight(g->greater)) node->greater = TavuAvlRotateRight(g);
        return TavuAvlRotateLeft(node);
    }
    node->height = (hs > hg ? hs : hg) + 1;
    return node;
}
