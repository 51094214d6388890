// The segmented buffer: backwards writing across 1,024-byte nodes, forward
// reading across them, look-ahead and the error flags.
#include <gtest/gtest.h>

#include "crypto/asn1/asn_buf.h"
#include "asn_test_util.h"
#include "tavu_sftposal.h"

namespace {

using asn_test::encodeWith;
using tavu_test::Bytes;

// Writes data backwards with a mix of single bytes and runs of varying size,
// so that runs straddle node boundaries.
uint32_t writeMixed(AsnBuf *b, const Bytes &data) {
    size_t end = data.size();
    size_t step = 1;
    while (end > 0) {
        size_t n = std::min(step, end);
        if (n == 1)
            AsnBufPutByteRvs(b, data[end - 1]);
        else
            AsnBufPutSegRvs(b, data.data() + end - n, static_cast<uint32_t>(n));
        end -= n;
        step = step * 7 % 1500 + 1;
    }
    return static_cast<uint32_t>(data.size());
}

TEST(AsnBuf, WritesBackwardsAndReadsForwardAcrossNodes) {
    tavu_test::TestRng rng(7);
    for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 4096u, 10000u}) {
        Bytes data = rng.bytes(size);
        auto out = encodeWith([&](AsnBuf *b) { return writeMixed(b, data); });
        ASSERT_TRUE(out.has_value()) << size;
        EXPECT_EQ(*out, data) << size;
    }
}

TEST(AsnBuf, ReadingSlotsAcrossNodes) {
    tavu_test::TestRng rng(9);
    Bytes data = rng.bytes(3000);
    AsnExpBuf *node = AsnExpBufNewWrite();
    ASSERT_NE(node, nullptr);
    AsnBuf b;
    AsnBufInit(&b, node);
    writeMixed(&b, data);
    AsnBufResetInReadMode(&b);
    EXPECT_EQ(AsnBufBytesLeft(&b), 3000u);

    // Peeking leaves the position alone, also when it spans nodes.
    Bytes peek(1500);
    EXPECT_EQ(AsnBufPeekCopy(&b, peek.data(), 1500), 1500u);
    EXPECT_EQ(peek, Bytes(data.begin(), data.begin() + 1500));
    EXPECT_EQ(AsnBufPeekByte(&b), data[0]);
    EXPECT_EQ(AsnBufGetByte(&b), data[0]);

    // Segments stop at a node's end; the next one continues in the next node.
    size_t at = 1;
    while (at < 2000) {
        uint32_t n = 2000 - static_cast<uint32_t>(at);
        uint8_t *seg = AsnBufGetSeg(&b, &n);
        ASSERT_NE(seg, nullptr);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(Bytes(seg, seg + n), Bytes(data.begin() + at, data.begin() + at + n));
        at += n;
    }
    EXPECT_EQ(AsnBufSkip(&b, 500), 500u);
    Bytes rest(500);
    EXPECT_EQ(AsnBufCopy(&b, rest.data(), 500), 500u);
    EXPECT_EQ(rest, Bytes(data.begin() + 2500, data.end()));
    EXPECT_FALSE(AsnBufReadError(&b));
    EXPECT_EQ(AsnBufBytesLeft(&b), 0u);

    // Past the end: 0 and the read error; the reset clears it.
    EXPECT_EQ(AsnBufGetByte(&b), 0);
    EXPECT_TRUE(AsnBufReadError(&b));
    AsnBufResetInReadMode(&b);
    EXPECT_FALSE(AsnBufReadError(&b));
    EXPECT_EQ(AsnBufGetByte(&b), data[0]);
    AsnExpBufFreeChain(b.cur);
}

TEST(AsnBuf, ShortCopyAndSkipSetTheReadError) {
    Bytes data = {1, 2, 3};
    AsnExpBuf node;
    AsnExpBufInitRead(&node, data.data(), 3);
    AsnBuf b;
    AsnBufInit(&b, &node);
    uint8_t out[8];
    EXPECT_EQ(AsnBufPeekCopy(&b, out, 8), 3u);
    EXPECT_TRUE(AsnBufReadError(&b));
    AsnBufResetInReadMode(&b);
    EXPECT_EQ(AsnBufSkip(&b, 5), 3u);
    EXPECT_TRUE(AsnBufReadError(&b));
}

TEST(AsnBuf, FailedGrowthSetsTheWriteErrorAndDropsLaterWrites) {
    AsnExpBuf *node = AsnExpBufNewWrite();
    ASSERT_NE(node, nullptr);
    AsnBuf b;
    AsnBufInit(&b, node);
    Bytes block(1024, 0xAB);
    AsnBufPutSegRvs(&b, block.data(), 1024);
    EXPECT_FALSE(AsnBufWriteError(&b));
    tavu_sftp_mem_fail_after(1);
    AsnBufPutByteRvs(&b, 1);
    tavu_sftp_mem_fail_after(0);
    EXPECT_TRUE(AsnBufWriteError(&b));
    // Allocation works again, but the chain stays failed rather than holding
    // a hole.
    AsnBufPutSegRvs(&b, block.data(), 10);
    EXPECT_TRUE(AsnBufWriteError(&b));
    EXPECT_EQ(b.cur, node);
    AsnExpBufFreeChain(b.cur);
}

} // namespace
