#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "crypto/common/tavu_avl.h"
#include "support/test_support.h"

namespace {

// A tree owner in the way the per-thread stores use the shared steps.
struct Node {
    TavuAvlNode head;
    uint32_t payload;
};

Node *asNode(TavuAvlNode *n) { return reinterpret_cast<Node *>(n); }

TavuAvlNode *newNode(uint32_t id) {
    Node *n = new Node{{1, id, nullptr, nullptr}, id ^ 0xA5A5A5A5u};
    return &n->head;
}

TavuAvlNode *insert(TavuAvlNode *n, uint32_t id) {
    if (n == nullptr) return newNode(id);
    if (n->threadId <= id) {
        n->greater = insert(n->greater, id);
        return TavuAvlBalance(n);
    }
    n->smaller = insert(n->smaller, id);
    return TavuAvlRebalance(n);
}

// Unlinks the greatest node of the subtree into *out.
TavuAvlNode *removeMax(TavuAvlNode *n, TavuAvlNode **out) {
    if (n->greater == nullptr) {
        *out = n;
        return n->smaller;
    }
    n->greater = removeMax(n->greater, out);
    return TavuAvlRebalance(n);
}

TavuAvlNode *remove(TavuAvlNode *n, uint32_t id) {
    if (n == nullptr) return nullptr;
    if (n->threadId != id) {
        if (n->threadId <= id) {
            n->greater = remove(n->greater, id);
            return TavuAvlRebalance(n);
        }
        n->smaller = remove(n->smaller, id);
        return TavuAvlBalance(n);
    }
    if (n->smaller != nullptr && n->greater != nullptr) {
        TavuAvlNode *max = nullptr;
        n->smaller = removeMax(n->smaller, &max);
        n->threadId = max->threadId;
        asNode(n)->payload = asNode(max)->payload;
        delete asNode(max);
        return TavuAvlBalance(n);
    }
    TavuAvlNode *child = n->smaller != nullptr ? n->smaller : n->greater;
    delete asNode(n);
    return child;
}

void freeAll(TavuAvlNode *n) {
    if (n == nullptr) return;
    freeAll(n->smaller);
    freeAll(n->greater);
    delete asNode(n);
}

// Checks the stored heights, the AVL balance and the key order; returns the
// real height and appends the keys in order.
int32_t check(const TavuAvlNode *n, std::vector<uint32_t> *keys) {
    if (n == nullptr) return 0;
    int32_t hs = check(n->smaller, keys);
    keys->push_back(n->threadId);
    int32_t hg = check(n->greater, keys);
    int32_t h = std::max(hs, hg) + 1;
    EXPECT_EQ(h, n->height) << "stored height of " << n->threadId;
    EXPECT_LE(std::abs(hs - hg), 1) << "balance at " << n->threadId;
    EXPECT_EQ(asNode(const_cast<TavuAvlNode *>(n))->payload, n->threadId ^ 0xA5A5A5A5u);
    return h;
}

void expectMatches(const TavuAvlNode *root, const std::set<uint32_t> &ref) {
    std::vector<uint32_t> keys;
    int32_t h = check(root, &keys);
    ASSERT_EQ(std::vector<uint32_t>(ref.begin(), ref.end()), keys);
    // An AVL tree of n nodes is at most about 1.44 log2(n + 2) high.
    if (!ref.empty()) {
        EXPECT_LE(h, 1.4405 * std::log2(ref.size() + 2.0) - 0.3277 + 1e-9);
    }
}

TEST(TavuAvl, FindOnEmptyTreeIsNull) {
    EXPECT_EQ(nullptr, TavuAvlFind(nullptr, 0));
    EXPECT_EQ(nullptr, TavuAvlFind(nullptr, 0xFFFFFFFFu));
}

TEST(TavuAvl, RisingInsertsStayLogarithmic) {
    TavuAvlNode *root = nullptr;
    for (uint32_t id = 1; id <= 7; id++) root = insert(root, id);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(4u, root->threadId);
    EXPECT_EQ(3, root->height);
    for (uint32_t id = 1; id <= 7; id++) {
        TavuAvlNode *n = TavuAvlFind(root, id);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(id, n->threadId);
    }
    EXPECT_EQ(nullptr, TavuAvlFind(root, 0));
    EXPECT_EQ(nullptr, TavuAvlFind(root, 8));
    freeAll(root);
}

TEST(TavuAvl, IdsCompareUnsigned) {
    std::set<uint32_t> ref = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0u, 1u, 0xC0000000u};
    TavuAvlNode *root = nullptr;
    for (uint32_t id : ref) root = insert(root, id);
    expectMatches(root, ref);
    for (uint32_t id : ref) ASSERT_NE(nullptr, TavuAvlFind(root, id)) << id;
    freeAll(root);
}

// Builds an unbalanced three-level subtree by hand: the heavy side holds a
// child with an outer and an inner grandchild; the inner one is either as
// high as the outer one or one higher.
struct Lopsided {
    Node top, child, outer, inner, innerKid;
};

TEST(TavuAvl, RebalanceRotatesOnceOrTwice) {
    struct Case {
        bool greaterHeavy; // exercise TavuAvlBalance, else TavuAvlRebalance
        bool innerHigher;  // the inner grandchild is strictly higher
        const char *expectRoot;
    } cases[] = {
        {false, false, "child"},
        {false, true, "inner"},
        {true, false, "child"},
        {true, true, "inner"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "greaterHeavy=" << c.greaterHeavy << " innerHigher=" << c.innerHigher);
        // Keys for the smaller-heavy shape: top 50, child 20, outer 10,
        // inner 30 (with kid 25 when it is higher); mirrored for the other.
        auto key = [&](uint32_t k) { return c.greaterHeavy ? 100 - k : k; };
        Lopsided t{};
        auto make = [](uint32_t id, int32_t height) { return Node{{height, id, nullptr, nullptr}, id ^ 0xA5A5A5A5u}; };
        t.top = make(key(50), 0);
        t.child = make(key(20), 0);
        t.outer = make(key(10), 1);
        t.inner = make(key(30), 1);
        t.innerKid = make(key(25), 1);
        TavuAvlNode **topHeavy = c.greaterHeavy ? &t.top.head.greater : &t.top.head.smaller;
        TavuAvlNode **childOuter = c.greaterHeavy ? &t.child.head.greater : &t.child.head.smaller;
        TavuAvlNode **childInner = c.greaterHeavy ? &t.child.head.smaller : &t.child.head.greater;
        *topHeavy = &t.child.head;
        *childOuter = &t.outer.head;
        *childInner = &t.inner.head;
        if (c.innerHigher) {
            // The inner grandchild gets a kid on its outer-facing side.
            (c.greaterHeavy ? t.inner.head.greater : t.inner.head.smaller) = &t.innerKid.head;
            t.inner.head.height = 2;
        }
        t.child.head.height = t.inner.head.height + 1;
        TavuAvlNode *root = c.greaterHeavy ? TavuAvlBalance(&t.top.head) : TavuAvlRebalance(&t.top.head);
        const TavuAvlNode *want = std::string(c.expectRoot) == "child" ? &t.child.head : &t.inner.head;
        EXPECT_EQ(want, root);
        std::vector<uint32_t> keys;
        check(root, &keys);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(c.innerHigher ? 5u : 4u, keys.size());
    }
}

TEST(TavuAvl, BalancedNodeOnlyGetsItsHeight) {
    Node a{{1, 1, nullptr, nullptr}, 0}, b{{7, 3, nullptr, nullptr}, 0}, top{{0, 2, nullptr, nullptr}, 0};
    top.head.smaller = &a.head;
    top.head.greater = &b.head;
    b.head.height = 2; // one higher than the other side: still balanced
    EXPECT_EQ(&top.head, TavuAvlRebalance(&top.head));
    EXPECT_EQ(3, top.head.height);
    top.head.height = 0;
    EXPECT_EQ(&top.head, TavuAvlBalance(&top.head));
    EXPECT_EQ(3, top.head.height);
    EXPECT_EQ(&b.head, top.head.greater);
    EXPECT_EQ(&a.head, top.head.smaller);
}

TEST(TavuAvl, RandomInsertsAndDeletesMatchStdSet) {
    for (uint64_t seed : {1u, 2u, 3u, 77u}) {
        SCOPED_TRACE(seed);
        tavu_test::TestRng rng(seed);
        std::set<uint32_t> ref;
        TavuAvlNode *root = nullptr;
        // Small key ranges force collisions and deletes of present keys; the
        // full range covers the unsigned order.
        uint32_t range = seed == 77 ? 0 : 300 * static_cast<uint32_t>(seed);
        for (int step = 0; step < 3000; step++) {
            uint32_t id = range == 0 ? static_cast<uint32_t>(rng.next()) : rng.below(range);
            bool doInsert = rng.below(100) < (step < 1500 ? 65 : 35);
            if (doInsert) {
                if (TavuAvlFind(root, id) == nullptr) root = insert(root, id);
                ref.insert(id);
            } else {
                // In the full range a random id is almost never present, so
                // half the deletes pick a present one.
                if (range == 0 && !ref.empty() && rng.below(2) == 0) {
                    auto it = ref.lower_bound(id);
                    id = it == ref.end() ? *ref.begin() : *it;
                }
                root = remove(root, id);
                ref.erase(id);
            }
            ASSERT_EQ(ref.count(id) != 0, TavuAvlFind(root, id) != nullptr) << "step " << step;
            if (step % 50 == 0) {
                expectMatches(root, ref);
                if (HasFailure()) break;
            }
        }
        expectMatches(root, ref);
        for (uint32_t id : ref) root = remove(root, id);
        EXPECT_EQ(nullptr, root);
    }
}

} // namespace
