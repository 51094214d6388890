#include <gtest/gtest.h>

#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_utility.h"
#include "tavu_sftposal.h"

namespace {

// A buffer of exactly `cap` bytes filled with a pattern, as the owners keep
// them.
struct Buffer {
    uint8_t *data = nullptr;
    uint32_t cap = 0;
    explicit Buffer(uint32_t c) : cap(c) {
        EXPECT_EQ(0, tavu_sftp_malloc(&data, c));
        for (uint32_t i = 0; i < c; i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    ~Buffer() { tavu_sftp_free(data); }
    bool keeps(uint32_t n) const {
        for (uint32_t i = 0; i < n; i++)
            if (data[i] != static_cast<uint8_t>(i * 7 + 3)) return false;
        return true;
    }
};

TEST(TavuSshGrowBuffer, NewCapacity) {
    struct Case {
        uint32_t cap, needed, expect;
    } cases[] = {
        {8192, 9000, 16384},      // small buffers double
        {8192, 30000, 30000},     // large requests get exactly what they need
        {8192, 16384, 16384},     // not below twice the capacity: exact
        {8192, 19999, 19999},
        {12000, 19999, 24000},
        {0, 100, 100},            // nothing to double yet
        {0x80000, 0x100000, 0x100000},
        {100, 0x100000, 0x100000}, // the limit itself is allowed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cap << " -> " << c.needed);
        Buffer b(c.cap);
        uint8_t *old = b.data;
        ASSERT_EQ(0, tavu_ssh_grow_buffer(&b.data, &b.cap, c.needed));
        EXPECT_EQ(c.expect, b.cap);
        EXPECT_NE(old, b.data);
        EXPECT_TRUE(b.keeps(c.cap));
        // The whole new capacity is usable (the sanitizer checks).
        std::memset(b.data + c.cap, 0x5A, b.cap - c.cap);
    }
}

TEST(TavuSshGrowBuffer, OverTheLimitFailsAndKeepsTheBuffer) {
    struct Case {
        uint32_t cap, needed;
    } cases[] = {
        {8192, 0x100001},
        {0xFFFFF, 0x100001},
        {0x80001, 10000}, // doubling would pass 1 MiB
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cap << " -> " << c.needed);
        tavu_ssh_error_clear();
        Buffer b(c.cap);
        uint8_t *old = b.data;
        EXPECT_EQ(-1, tavu_ssh_grow_buffer(&b.data, &b.cap, c.needed));
        EXPECT_EQ(old, b.data);
        EXPECT_EQ(c.cap, b.cap);
        EXPECT_TRUE(b.keeps(c.cap));
        EXPECT_EQ((66u << 16) | 7029u, tavu_ssh_error_pop());
    }
}

TEST(TavuSshGrowBuffer, AllocationFailureKeepsTheBuffer) {
    tavu_ssh_error_push(1, 1); // this thread's ring exists before allocations fail
    tavu_ssh_error_clear();
    Buffer b(64);
    uint8_t *old = b.data;
    tavu_sftp_mem_fail_after(1);
    int rc = tavu_ssh_grow_buffer(&b.data, &b.cap, 100);
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(old, b.data);
    EXPECT_EQ(64u, b.cap);
    EXPECT_TRUE(b.keeps(64));
    EXPECT_EQ((66u << 16) | 4002u, tavu_ssh_error_pop());
}

TEST(TavuSshGrowBuffer, NeverCopiesMoreThanEitherBlockHolds) {
    // A request below the current capacity (a caller's slip) gives a smaller
    // block; only what fits is kept, and nothing is read or written past
    // either block.
    Buffer b(50000);
    ASSERT_EQ(0, tavu_ssh_grow_buffer(&b.data, &b.cap, 30000));
    EXPECT_EQ(30000u, b.cap);
    EXPECT_TRUE(b.keeps(30000));
}

TEST(TavuSshGrowBuffer, StartsFromNothing) {
    uint8_t *data = nullptr;
    uint32_t cap = 0;
    ASSERT_EQ(0, tavu_ssh_grow_buffer(&data, &cap, 40));
    EXPECT_EQ(40u, cap);
    ASSERT_NE(nullptr, data);
    std::memset(data, 1, cap);
    tavu_sftp_free(data);
}

} // namespace
