// The doubly linked list: positions, the current node and failures that
// leave the list unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/common/sec_list.h"
#include "tavu_sftposal.h"

namespace {

// A list whose nodes the fixture frees, with the elements 'a', 'b', ... as
// data.
class SecList : public ::testing::Test {
  protected:
    // The successor is read before the node is freed. Only the nodes are released, as their data
    // points into the items array of the fixture.
    void TearDown() override {
        for (SEC_ListNode_S *n = list.first; n != nullptr;) {
            SEC_ListNode_S *next = n->next;
            tavu_sftp_free(n);
            n = next;
        }
    }

    // Only the address stands for the element, the array's contents play no part: 'c' is
    // &items[2]. The letter must lie between 'a' and 'z'.
    void *item(char c) { return &items[c - 'a']; }

    // The elements from first to last; checks the links both ways and the
    // count on the way.
    std::string contents() {
        std::string forward, backward;
        uint32_t count = 0;
        // prev trails one node behind n, so it is the expected back link at each step and the
        // expected last node after the loop. For an empty list it stays null, which last must then
        // be too.
        const SEC_ListNode_S *prev = nullptr;
        for (const SEC_ListNode_S *n = list.first; n != nullptr; prev = n, n = n->next) {
            EXPECT_EQ(prev, n->prev);
            forward += name(n);
            count++;
        }
        EXPECT_EQ(prev, list.last);
        // The walk from the end puts each letter in front, so correct back links give the same
        // string as the forward walk.
        for (const SEC_ListNode_S *n = list.last; n != nullptr; n = n->prev) backward.insert(0, 1, name(n));
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(count, list.count);
        return forward;
    }

    // '-' stands for a list without a current node.
    char current() { return list.curr == nullptr ? '-' : name(list.curr); }

    // Reverses item(): the distance of the data pointer from the start of the array gives the
    // letter.
    char name(const SEC_ListNode_S *n) { return static_cast<char>('a' + (static_cast<char *>(n->data) - items)); }

    SEC_List_S list{};
    char items[26] = {};
};

// The steps build on one another, and each added node becomes the current one, which AFTER and
// BEFORE refer to. After "dabc" the current node is d, so e goes behind it to give "deabc"; then f
// goes before e to give "dfeabc". The last two steps put a node in front of the first one, once by
// BEGIN and once by BEFORE, so first has to move as well.
TEST_F(SecList, AddAtEachPosition) {
    struct Step {
        char data;
        uint32_t position;
        const char *after; // contents after the add
        char current;
    } steps[] = {
        {'a', SEC_LIST_POS_END, "a", 'a'},    {'b', SEC_LIST_POS_END, "ab", 'b'},
        {'c', SEC_LIST_POS_END, "abc", 'c'},  {'d', SEC_LIST_POS_BEGIN, "dabc", 'd'},
        {'e', SEC_LIST_POS_AFTER, "deabc", 'e'}, {'f', SEC_LIST_POS_BEFORE, "dfeabc", 'f'},
        {'g', SEC_LIST_POS_END, "dfeabcg", 'g'}, {'h', SEC_LIST_POS_BEFORE, "dfeabchg", 'h'},
        {'i', SEC_LIST_POS_BEGIN, "idfeabchg", 'i'}, {'j', SEC_LIST_POS_BEFORE, "jidfeabchg", 'j'},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item(s.data), s.position)) << s.data;
        EXPECT_EQ(s.after, contents());
        EXPECT_EQ(s.current, current());
    }
}

TEST_F(SecList, FirstAddMakesOneNodeWhateverThePosition) {
    for (uint32_t pos = 0; pos <= 3; pos++) {
        // A list of its own for each position, because the fixture's list would be empty only
        // once. TearDown does not know it, so its single node is freed here.
        SEC_List_S one{};
        ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&one, item('a'), pos));
        EXPECT_EQ(1u, one.count);
        EXPECT_EQ(one.first, one.last);
        EXPECT_EQ(one.first, one.curr);
        EXPECT_EQ(nullptr, one.first->prev);
        EXPECT_EQ(nullptr, one.first->next);
        tavu_sftp_free(one.first);
    }
}

TEST_F(SecList, WithoutCurrentNodeAfterGoesLastAndBeforeGoesFirst) {
    ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item('a'), SEC_LIST_POS_END));
    ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item('b'), SEC_LIST_POS_END));
    // Clearing the current node by hand reaches the fallback of SEC_listAdd, which uses the ends
    // of the list. The two direct insert functions have no such fallback and refuse.
    list.curr = nullptr;
    ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item('c'), SEC_LIST_POS_AFTER));
    EXPECT_EQ("abc", contents());
    list.curr = nullptr;
    ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item('d'), SEC_LIST_POS_BEFORE));
    EXPECT_EQ("dabc", contents());
    EXPECT_EQ('d', current());
    // The comma expression clears curr again, because adding d had set it, and then yields the
    // result of the insert. The refused call leaves curr null for the next line.
    EXPECT_EQ(SEC_ERR_INVALID_LIST_CUR, (list.curr = nullptr, SEC_listInsertAfter(&list, item('e'))));
    EXPECT_EQ(SEC_ERR_INVALID_LIST_CUR, SEC_listInsertBefore(&list, item('e')));
    EXPECT_EQ("dabc", contents());
}

TEST_F(SecList, RefusalsLeaveTheListUnchanged) {
    ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item('a'), SEC_LIST_POS_END));
    // Adding b at the front makes the order "ba" with b as the current node, the state that each
    // refusal below has to preserve.
    ASSERT_EQ(SEC_SUCCESS, SEC_listAdd(&list, item('b'), SEC_LIST_POS_BEGIN));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, SEC_listAdd(nullptr, item('c'), SEC_LIST_POS_END));
    // The valid positions are 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, SEC_listAdd(&list, item('c'), 4));
    EXPECT_EQ(SEC_ERR_INVALID_DATA, SEC_listAdd(&list, nullptr, SEC_LIST_POS_END));
    EXPECT_EQ("ba", contents());
    EXPECT_EQ('b', current());
    // An allocation failure, also after the current node would have moved.
    for (uint32_t pos = 0; pos <= 3; pos++) {
        tavu_sftp_mem_fail_after(1);
        SEC_ErrCode rc = SEC_listAdd(&list, item('c'), pos);
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(SEC_ERR_MALLOC_FAIL, rc);
        EXPECT_EQ("ba", contents());
        EXPECT_EQ('b', current());
    }
    // The first node of a list is a case of its own, so its allocation failure is tested apart:
    // first must stay null and the count 0.
    SEC_List_S empty{};
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(SEC_ERR_MALLOC_FAIL, SEC_listAdd(&empty, item('c'), SEC_LIST_POS_END));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(nullptr, empty.first);
    EXPECT_EQ(0u, empty.count);
}

} // namespace
