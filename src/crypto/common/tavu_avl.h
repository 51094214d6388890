// Height-balanced (AVL) search tree keyed by 32-bit thread id: the shared
// node head and the find, rotate and rebalance steps. Each owner of a tree
// embeds TavuAvlNode as the first member of its own node type and does its
// own creating, inserting, deleting and freeing, calling the steps below on
// the way back up (each returns the new subtree root, which the parent stores
// back into its child field):
//   insert: node id <= key -> into greater, return TavuAvlBalance(node);
//           else into smaller, return TavuAvlRebalance(node).
//   delete: after removing from the greater side TavuAvlRebalance(node),
//           after removing from the smaller side TavuAvlBalance(node).
// The tree takes no lock; each owner serialises access to its own tree.
#ifndef TAVU_CRYPTO_AVL_H
#define TAVU_CRYPTO_AVL_H

#include <cstdint>

struct TavuAvlNode {
    int32_t height;        // 1 for a node without children; a missing child counts 0
    uint32_t threadId;     // the key, compared unsigned
    TavuAvlNode *greater;  // ids greater than this node's
    TavuAvlNode *smaller;  // ids smaller than this node's
};

// Height of a subtree, 0 for NULL.
inline int32_t TavuAvlHeight(const TavuAvlNode *n) { return n == nullptr ? 0 : n->height; }

// The node holding id, or NULL (also for an empty tree).
TavuAvlNode *TavuAvlFind(TavuAvlNode *root, uint32_t threadId);
// The greater child takes the node's place.
TavuAvlNode *TavuAvlRotateLeft(TavuAvlNode *node);
// The smaller child takes the node's place.
TavuAvlNode *TavuAvlRotateRight(TavuAvlNode *node);
// Restores balance where the smaller side may be too high.
TavuAvlNode *TavuAvlRebalance(TavuAvlNode *node);
// Restores balance where the greater side may be too high.
TavuAvlNode *TavuAvlBalance(TavuAvlNode *node);

#endif
