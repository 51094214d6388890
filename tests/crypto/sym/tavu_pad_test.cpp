/*
 * Checks the ISO and PKCS paddings on 8-byte blocks, first writing them and then recognising them.
 * Both objects are called through the shared class slots, so one table can mix the two schemes.
 */
#include <gtest/gtest.h>

#include "crypto/sym/tavu_pad.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

TEST(TavuPad, PadFillsTheRestOfTheBlock) {
    TavuPadObj iso, pkcs;
    TavuIsoPad_ctor(&iso);
    TavuPkcsPad_ctor(&pkcs);
    const struct {
        const TavuPadObj *pad;
        uint32_t dataLen;
        const char *block;
    } cases[] = {
        {&iso, 3, "aabbcc8000000000"},  {&pkcs, 3, "aabbcc0505050505"}, {&iso, 7, "aabbccddeeff1180"},
        {&pkcs, 7, "aabbccddeeff1101"}, {&iso, 0, "8000000000000000"},  {&pkcs, 0, "0808080808080808"},
    };
    for (const auto &c : cases) {
        // The block starts with other bytes after the data, so the test also shows that they are
        // overwritten. With 3 data bytes PKCS writes 05 five times, and ISO writes 80 and four
        // zeros; with no data the whole block is padding.
        Bytes block = hex("aabbccddeeff1122");
        TavuClassOf<TavuPad>(c.pad)->pad(c.pad, block.data(), c.dataLen, 8);
        EXPECT_EQ(c.block, toHex(block)) << c.dataLen;
    }
}

TEST(TavuPad, UnpadAcceptsOnlyWellFormedBlocks) {
    TavuPadObj iso, pkcs;
    TavuIsoPad_ctor(&iso);
    TavuPkcsPad_ctor(&pkcs);
    const struct {
        const TavuPadObj *pad;
        const char *block;
        int valid;
        uint32_t outLen;
    } cases[] = {
        {&pkcs, "1122334455667701", 1, 7}, {&pkcs, "1122334455030303", 1, 5}, {&pkcs, "0808080808080808", 1, 0},
        {&pkcs, "1122334455667700", 0, 8}, {&pkcs, "1122334455667709", 0, 8}, {&pkcs, "1122334455030302", 0, 8},
        {&pkcs, "1122334455660303", 0, 8}, {&pkcs, "1122334403030302", 0, 8},
        {&iso, "1122338000000000", 1, 3},  {&iso, "8000000000000000", 1, 0},  {&iso, "1122334455667780", 1, 7},
        {&iso, "0000000000000000", 0, 8},  {&iso, "1122330100000000", 0, 8},  {&iso, "1122334455667788", 0, 8},
    };
    for (const auto &c : cases) {
        Bytes block = hex(c.block);
        // The start value 99 shows that unpad sets the length even when it refuses a block: it
        // then reports the full 8 bytes.
        uint32_t len = 99;
        EXPECT_EQ(c.valid, TavuClassOf<TavuPad>(c.pad)->unpad(c.pad, &len, block.data(), 8)) << c.block;
        EXPECT_EQ(c.outLen, len) << c.block;
    }
}

} // namespace
