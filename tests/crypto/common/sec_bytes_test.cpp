// Secure wipe, byte views, rings and byte helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "crypto/common/sec_common.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

using WipeFn = void (*)(void *, uint32_t);

class SecWipe : public ::testing::TestWithParam<WipeFn> {};

TEST_P(SecWipe, OverwritesEveryByteWithAMovingFill) {
    alignas(16) uint8_t buf[200];
    for (uint8_t old : {0x00, 0xAA, 0xFF}) {
        memset(buf, old, sizeof buf);
        GetParam()(buf, sizeof buf);
        // Each byte steps from the one before by 17 plus the low four bits of
        // its own address, so a value comes back at most once in 8 bytes.
        int kept = 0;
        for (size_t i = 0; i < sizeof buf; i++) {
            kept += buf[i] == old;
            if (i > 0) {
                uint8_t step = static_cast<uint8_t>(buf[i] - buf[i - 1]);
                EXPECT_EQ(17 + (reinterpret_cast<uintptr_t>(buf + i) & 15), step) << i;
            }
        }
        EXPECT_LE(kept, static_cast<int>(sizeof buf / 8 + 1));
    }
}

TEST_P(SecWipe, TwoWipesOfOneBufferDiffer) {
    // At a 256-byte boundary the counter moves by 0x20, or by that plus 63 and
    // the low byte of an address in the buffer: never by a multiple of 256.
    alignas(256) uint8_t buf[64];
    GetParam()(buf, sizeof buf);
    Bytes first(buf, buf + sizeof buf);
    GetParam()(buf, sizeof buf);
    EXPECT_NE(toHex(first), toHex(Bytes(buf, buf + sizeof buf)));
}

TEST_P(SecWipe, NothingToWipe) {
    uint8_t canary[4] = {1, 2, 3, 4};
    GetParam()(canary, 0);
    EXPECT_EQ("01020304", toHex(canary, 4));
    GetParam()(nullptr, 16);
}

INSTANTIATE_TEST_SUITE_P(Both, SecWipe, ::testing::Values(&SEC_cleanse, &Tavu_XTAVU_XBN_cleanse));

TEST(SecRing, Spans) {
    uint8_t base[8];
    struct Case {
        uint32_t readPos, used;
        uint32_t readOff, readLen, writeOff, writeLen;
    } cases[] = {
        {6, 4, 6, 2, 2, 4}, // wraps: reads to the end, writes from offset 2
        {0, 0, 0, 0, 0, 8}, // empty: nothing to read
        {3, 8, 3, 5, 3, 0}, // full: nothing to write
        {0, 8, 0, 8, 0, 0},
        {2, 3, 2, 3, 5, 3},
        {5, 3, 5, 3, 0, 5}, // the data ends at the end of the buffer
        {7, 1, 7, 1, 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.readPos << "/" << c.used);
        TavuRingBuf r;
        TavuRingBuf_init(&r, base, 8, c.readPos, c.used);
        TavuByteBuf rd = TavuRingBuf_readSpan(&r);
        TavuByteBuf wr = TavuRingBuf_writeSpan(&r);
        EXPECT_EQ(base + c.readOff, TavuByteBuf_data(rd));
        EXPECT_EQ(c.readLen, TavuByteBuf_len(rd));
        EXPECT_EQ(c.writeLen, TavuByteBuf_len(wr));
        if (c.writeLen != 0) {
            EXPECT_EQ(base + c.writeOff, TavuByteBuf_data(wr));
        }
        EXPECT_EQ(c.used == 0, TavuRingBuf_isEmpty(&r) != 0);
        EXPECT_EQ(c.used == 8, TavuRingBuf_isFull(&r) != 0);
    }
}

TEST(SecRing, ConsumeWrapsAndProduceGrows) {
    uint8_t base[8];
    TavuRingBuf r;
    TavuRingBuf_init(&r, base, 8, 6, 4);
    TavuRingBuf_consume(&r, 3);
    EXPECT_EQ(1u, r.readPos);
    EXPECT_EQ(1u, r.used);
    TavuRingBuf_consume(&r, 1);
    EXPECT_EQ(2u, r.readPos);
    EXPECT_TRUE(TavuRingBuf_isEmpty(&r));
    TavuRingBuf_init(&r, base, 8, 6, 2);
    TavuRingBuf_consume(&r, 2); // reaching the size comes back to 0
    EXPECT_EQ(0u, r.readPos);
    TavuRingBuf_produce(&r, 8);
    EXPECT_TRUE(TavuRingBuf_isFull(&r));
}

TEST(SecByteBuf, MakeAndSkip) {
    uint8_t data[10];
    TavuByteBuf v;
    TavuByteBuf_make(&v, data, 10);
    TavuByteBuf_skip(&v, 4);
    EXPECT_EQ(data + 4, TavuByteBuf_data(v));
    EXPECT_EQ(6u, TavuByteBuf_len(v));
    TavuByteBuf_skip(&v, 6);
    EXPECT_EQ(0u, TavuByteBuf_len(v));
}

TEST(SecBytes, RotateAgreesWithStdRotate) {
    EXPECT_EQ("cdefab", [] {
        std::string s = "abcdef";
        TavuRotateBytes(reinterpret_cast<uint8_t *>(s.data()), 6, 2);
        return s;
    }());
    tavu_test::TestRng rng(7);
    for (uint32_t n = 1; n <= 17; n++) {
        for (uint32_t k = 0; k <= n; k++) {
            Bytes b = rng.bytes(n), ref = b;
            TavuRotateBytes(b.data(), n, k);
            std::rotate(ref.begin(), ref.begin() + (k % n), ref.end());
            EXPECT_EQ(toHex(ref), toHex(b)) << n << " by " << k;
        }
    }
}

TEST(SecBytes, U64ToBytes) {
    struct Case {
        uint32_t len;
        uint64_t value;
        const char *out;
    } cases[] = {
        {4, 0x0102, "00000102"},
        {8, 0x0102030405060708ull, "0102030405060708"},
        {10, 0x0102030405060708ull, "00000102030405060708"},
        {3, 0x0102030405060708ull, "060708"},
        {1, 0xFF, "ff"},
    };
    for (const Case &c : cases) {
        Bytes out(c.len, 0xEE);
        TavuU64ToBytes(out.data(), c.len, c.value);
        EXPECT_EQ(c.out, toHex(out));
    }
}

TEST(SecBytes, Xor) {
    Bytes a = hex("00ff0f5a"), b = hex("ffff0fa5"), out(4);
    TavuXorBytes(out.data(), a.data(), b.data(), 4);
    EXPECT_EQ("ff0000ff", toHex(out));
    TavuXorBytes(a.data(), a.data(), b.data(), 2); // in place
    EXPECT_EQ("ff000f5a", toHex(a));
}

} // namespace
