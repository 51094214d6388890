// The doubly linked list of the ASN.1 SEQUENCE OF and SET OF values.
#include "crypto/common/sec_list.h"

#include "tavu_sftposal.h"

namespace {

const char kModule[] = "sec_list";

SEC_ListNode_S *newNode(void *data) {
    SEC_ListNode_S *node = nullptr;
    if (tavu_sftp_calloc(&node, 1, sizeof(SEC_ListNode_S)) != 0) return nullptr;
    node->data = data;
    return node;
}

} // namespace

namespace {

// Links a new node beside the current one (after it, or before it: the
// mirror image) and makes it current.
SEC_ErrCode insertBeside(SEC_List_S *list, void *data, bool after) {
    if (list->curr == nullptr) {
        SEC_logErrorCode(kModule, __LINE__, SEC_ERR_INVALID_LIST_CUR);
        return SEC_ERR_INVALID_LIST_CUR;
    }
    SEC_ListNode_S *node = newNode(data);
    if (node == nullptr) return SEC_ERR_MALLOC_FAIL;
    SEC_ListNode_S *cur = list->curr;
    SEC_ListNode_S *&outward = after ? cur->next : cur->prev;
    SEC_ListNode_S *&end = after ? list->last : list->first;
    (after ? node->prev : node->next) = cur;
    (after ? node->next : node->prev) = outward;
    if (outward != nullptr)
        (after ? outward->prev : outward->next) = node;
    else
        end = node;
    outward = node;
    list->curr = node;
    list->count++;
    return SEC_SUCCESS;
}

} // namespace

SEC_ErrCode SEC_listInsertAfter(SEC_List_S *list, void *data) { return insertBeside(list, data, true); }

SEC_ErrCode SEC_listInsertBefore(SEC_List_S *list, void *data) { return insertBeside(list, data, false); }

SEC_ErrCode SEC_listInsertAt(SEC_List_S *list, void *data, uint32_t position) {
    // Moving the current node is undone when the insert fails, so a failed
    // add leaves the list as it was.
    SEC_ListNode_S *saved = list->curr;
    bool after;
    switch (position) {
    case SEC_LIST_POS_AFTER:
        if (list->curr == nullptr) list->curr = list->last;
        after = true;
        break;
    case SEC_LIST_POS_BEFORE:
        if (list->curr == nullptr) list->curr = list->first;
        after = false;
        break;
    case SEC_LIST_POS_END:
        list->curr = list->last;
        after = true;
        break;
    default: // SEC_LIST_POS_BEGIN
        list->curr = list->first;
        after = false;
        break;
    }
    SEC_ErrCode rc = after ? SEC_listInsertAfter(list, data) : SEC_listInsertBefore(list, data);
    if (rc != SEC_SUCCESS) list->curr = saved;
    return rc;
}

SEC_ErrCode SEC_listAdd(SEC_List_S *list, void *data, uint32_t position) {
    if (list == nullptr) return SEC_ERR_INVALID_ARG;
    if (position > SEC_LIST_POS_END) {
        SEC_logErrorCode(kModule, __LINE__, SEC_ERR_INVALID_POSITION);
        return SEC_ERR_INVALID_ARG;
    }
    if (data == nullptr) {
        SEC_logErrorCode(kModule, __LINE__, SEC_ERR_INVALID_DATA);
        return SEC_ERR_INVALID_DATA;
    }
    if (list->curr == nullptr && list->first == nullptr) {
        SEC_ListNode_S *node = newNode(data);
        if (node == nullptr) return SEC_ERR_MALLOC_FAIL;
        list->first = list->last = list->curr = node;
        list->count = 1;
        return SEC_SUCCESS;
    }
    return SEC_listInsertAt(list, data, position);
}
