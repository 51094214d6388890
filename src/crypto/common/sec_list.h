// A doubly linked list of opaque data pointers with a current node. Users
// add nodes through SEC_listAdd and release the nodes (and their data)
// themselves; the operations here never free.
#ifndef TAVU_CRYPTO_SEC_LIST_H
#define TAVU_CRYPTO_SEC_LIST_H

#include <cstdint>

#include "crypto/common/sec_common.h"

struct SEC_ListNode_S {
    SEC_ListNode_S *prev; // null at the head
    SEC_ListNode_S *next; // null at the tail
    void *data;           // owned by the list's user
};

// An empty list is all zero.
struct SEC_List_S {
    SEC_ListNode_S *first;
    SEC_ListNode_S *last;
    SEC_ListNode_S *curr;
    uint32_t count;
    uint32_t dataSize; // size of one element record, kept for the ASN.1 decoder
};

// Positions of SEC_listAdd.
enum : uint32_t {
    SEC_LIST_POS_BEFORE = 0, // before the current node
    SEC_LIST_POS_AFTER = 1,  // after the current node
    SEC_LIST_POS_BEGIN = 2,  // at the head
    SEC_LIST_POS_END = 3,    // at the tail
};

// Adds a node for data at the position; the new node becomes current.
// 0x73010021 for a null list or a position above 3, 0x7301000f for null
// data, 0x73010048 when the node cannot be allocated (the list is then
// unchanged).
SEC_ErrCode SEC_listAdd(SEC_List_S *list, void *data, uint32_t position);
// The add on a list that has nodes: moves the current node as the position
// asks and inserts there.
SEC_ErrCode SEC_listInsertAt(SEC_List_S *list, void *data, uint32_t position);
// Insert after or before the current node; 0x7301002e without one.
SEC_ErrCode SEC_listInsertAfter(SEC_List_S *list, void *data);
SEC_ErrCode SEC_listInsertBefore(SEC_List_S *list, void *data);

#endif
