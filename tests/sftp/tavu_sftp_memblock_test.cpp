// The result blocks: rings that wrap, report full when the last slot is
// taken, cut long names, and start empty whenever new storage is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sftp/sftp_result_blocks.h"
#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_memblock.h"
#include "ssh/tavu_ssh_error.h"

namespace {

using tavu_test::ResultBlocks;
using tavu_test::ringCodes;

TEST(TavuSftpMemBlock, InvalidArgumentsAreRefused) {
    tavu_test::SftpContext c;
    uint8_t a[128], s[128];
    struct Case {
        tavu_sftp_ctx *ctx;
        uint8_t *a, *s;
        uint32_t ac, sc, ps;
    } cases[] = {{nullptr, a, s, 1, 1, 4}, {c.get(), nullptr, s, 1, 1, 4}, {c.get(), a, nullptr, 1, 1, 4},
                 {c.get(), a, s, 0, 1, 4},  {c.get(), a, s, 1, 0, 4},      {c.get(), a, s, 1, 1, 0}};
    for (const Case &k : cases) {
        EXPECT_EQ(-1, tavu_sftp_set_memory_blocks(k.ctx, k.a, k.s, k.ac, k.sc, k.ps));
        EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, ringCodes());
    }
}

TEST(TavuSftpMemBlock, AttributeRingWrapsAndReportsFull) {
    tavu_test::SftpContext c;
    ResultBlocks blocks(c.get(), 3, 3, 16);
    tavu_sftp_attrs attrs = {0x5, 7, 0, 0, 0, 0100644, 0, 0, 0, 0};
    int next = 0;
    // Five rounds of two entries in a ring of three: head and tail wrap.
    for (int round = 0; round < 5; round++) {
        tavu_ssh_error_clear();
        c->input_index = static_cast<uint32_t>(round);
        for (int k = 0; k < 2; k++) {
            std::string name = "n" + std::to_string(next++);
            EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, name.c_str()));
        }
        std::vector<tavu_test::AttrResult> got = blocks.takeAttrs();
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ("n" + std::to_string(next - 2), got[0].path);
        EXPECT_EQ("n" + std::to_string(next - 1), got[1].path);
        EXPECT_EQ(static_cast<uint32_t>(round), got[1].index);
        EXPECT_EQ(7u, got[1].attrs.size_low);
        EXPECT_TRUE(ringCodes().empty());
    }
    // The third entry fills the block: it is stored and 14033 reported; a
    // fourth is refused rather than overwriting the oldest.
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "a"));
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "b"));
    EXPECT_EQ(-1, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "c"));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_ATTR_BLOCK_FULL}, ringCodes());
    EXPECT_EQ(-1, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "d"));
    std::vector<tavu_test::AttrResult> got = blocks.takeAttrs();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("a", got[0].path);
    EXPECT_EQ("c", got[2].path);
    EXPECT_EQ(nullptr, tavu_sftp_pop_attr_entry(c.get()));
}

TEST(TavuSftpMemBlock, EntryCodesNamesAndTheSomeFailedFlag) {
    tavu_test::SftpContext c;
    ResultBlocks blocks(c.get(), 8, 8, 8);
    tavu_sftp_attrs attrs = {0x1, 99, 0, 0, 0, 0, 0, 0, 0, 0};
    c->some_failed = 0;
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "12345678"));
    EXPECT_EQ(0, c->some_failed);
    // One character over the path size: cut, 14023, no attributes.
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "123456789"));
    EXPECT_EQ(-1, c->some_failed);
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_OUTPUT_TRUNCATED}, ringCodes());
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, nullptr));
    // An error entry carries no attributes.
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), TAVU_SFTP_ERR_NO_MATCH, &attrs, "x"));
    // The listing keeps only the last component of a successful entry.
    c->state = TAVU_SFTP_STATE_MULTI_LIST_LOCAL;
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, &attrs, "sub/dir/a.c//"));
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), TAVU_SFTP_ERR_NO_MATCH, &attrs, "sub/*.c"));
    std::vector<tavu_test::AttrResult> got = blocks.takeAttrs();
    ASSERT_EQ(6u, got.size());
    EXPECT_EQ(0u, got[0].code);
    EXPECT_EQ(99u, got[0].attrs.size_low);
    EXPECT_EQ(TAVU_SFTP_ERR_OUTPUT_TRUNCATED, got[1].code);
    EXPECT_EQ("12345678", got[1].path);
    EXPECT_EQ(0u, got[1].attrs.size_low);
    EXPECT_EQ(TAVU_SFTP_ERR_ENTRY_NO_NAME, got[2].code);
    EXPECT_EQ("", got[2].path);
    EXPECT_EQ(0u, got[3].attrs.flags);
    EXPECT_EQ("a.c", got[4].path);
    EXPECT_EQ("sub/*.c", got[5].path);
}

TEST(TavuSftpMemBlock, StatusRingCutsNamesAndReportsFull) {
    tavu_test::SftpContext c;
    ResultBlocks blocks(c.get(), 1, 2, 4);
    c->some_failed = 0;
    EXPECT_EQ(0, tavu_sftp_add_status_entry(c.get(), 0, 3, "abcdef"));
    EXPECT_EQ(0, c->some_failed);
    EXPECT_EQ(-1, tavu_sftp_add_status_entry(c.get(), TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, 4, "x"));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_STATUS_BLOCK_FULL}, ringCodes());
    EXPECT_EQ(-1, c->some_failed);
    std::vector<tavu_test::StatusResult> got = blocks.takeStatus();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("abcd", got[0].path);
    EXPECT_EQ(3u, got[0].index);
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, got[1].code);
    EXPECT_EQ(4u, got[1].index);
}

// New storage must start empty: a head and count kept from larger storage
// would make the next entry and the next pop land outside the new ring.
TEST(TavuSftpMemBlock, InstallingNewStorageEmptiesTheBlocks) {
    tavu_test::SftpContext c;
    ResultBlocks big(c.get(), 10, 10, 16);
    for (int i = 0; i < 9; i++) {
        tavu_sftp_add_attr_entry(c.get(), 0, nullptr, "old");
        tavu_sftp_add_status_entry(c.get(), 0, 0, "old");
    }
    for (int i = 0; i < 6; i++) {
        tavu_sftp_pop_attr_entry(c.get());
        tavu_sftp_pop_status_entry(c.get());
    }
    ResultBlocks small(c.get(), 2, 2, 16);
    EXPECT_EQ(0u, c->attr_block.head);
    EXPECT_EQ(0u, c->attr_block.count);
    EXPECT_EQ(0u, c->status_block.head);
    EXPECT_EQ(0u, c->status_block.count);
    EXPECT_EQ(nullptr, tavu_sftp_pop_attr_entry(c.get()));
    EXPECT_EQ(nullptr, tavu_sftp_pop_status_entry(c.get()));
    EXPECT_EQ(0, tavu_sftp_add_attr_entry(c.get(), 0, nullptr, "new"));
    std::vector<tavu_test::AttrResult> got = small.takeAttrs();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("new", got[0].path);
}

} // namespace
