// Request layouts and attribute blocks, checked against byte layouts written
// out by hand from the SFTP version 3 protocol draft.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sftp/tavu_sftp_common_packet.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// Two bytes with no terminator, so the calls pass the length 2 beside it. In the expected requests
// it shows up as 00000002 6831.
const uint8_t kHandle[] = {'h', '1'};

// Each builder takes different arguments, so a lambda binds them and leaves the shape the loop can
// call: a buffer and a place for the total. The wire text starts with the length field, and its
// spaces just set the fields apart.
struct BuilderCase {
    const char *name;
    std::function<int(uint8_t *, uint32_t *)> build;
    const char *wire;
};

TEST(TavuSftpPacket, RequestsMatchTheDraftLayouts) {
    // The leading length leaves out its own four bytes. "OPEN read" is type 1 + id 4 + path length
    // 4 + path 6 + open flags 4 + attribute flags 4 = 23, or 0x17. A nonzero mode adds four bytes:
    // the attribute flags become 4, 0644 follows as 0x1a4, and the length grows to 27, or 0x1b.
    const BuilderCase cases[] = {
        {"INIT", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_init(b, t); }, "00000005 01 00000003"},
        {"OPEN read", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_open(b, t, 1, "/tmp/f", 0x01, 0); },
         "00000017 03 00000001 00000006 2f746d702f66 00000001 00000000"},
        {"OPEN write with permissions",
         [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_open(b, t, 2, "/tmp/f", 0x1A, 0644); },
         "0000001b 03 00000002 00000006 2f746d702f66 0000001a 00000004 000001a4"},
        {"CLOSE", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_close(b, t, 3, kHandle, 2); },
         "0000000b 04 00000003 00000002 6831"},
        {"READ",
         [](uint8_t *b, uint32_t *t) {
             // The two halves of the offset differ (1 and 2), so a builder that swapped them or
             // dropped the upper one would not match 00000001 00000002.
             return tavu_sftp_build_read(b, t, 4, kHandle, 2, 0x0000000100000002ull, TAVU_SFTP_READ_SIZE);
         },
         "00000017 05 00000004 00000002 6831 00000001 00000002 00007c00"},
        {"LSTAT", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_stat(b, t, 6, "/a", 7); },
         "0000000b 07 00000006 00000002 2f61"},
        {"STAT", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_stat(b, t, 6, "/a", 17); },
         "0000000b 11 00000006 00000002 2f61"},
        {"STAT from any other type", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_stat(b, t, 6, "/a", 8); },
         "0000000b 11 00000006 00000002 2f61"},
        {"SETSTAT", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_setstat(b, t, 7, "/a", 2, 0755); },
         "00000013 09 00000007 00000002 2f61 00000004 000001ed"},
        {"OPENDIR", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_opendir(b, t, 8, "/a", 2); },
         "0000000b 0b 00000008 00000002 2f61"},
        {"READDIR", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_readdir(b, t, 9, kHandle, 2); },
         "0000000b 0c 00000009 00000002 6831"},
        {"REMOVE", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_remove(b, t, 10, "/a"); },
         "0000000b 0d 0000000a 00000002 2f61"},
        {"MKDIR", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_mkdir(b, t, 10, "/a", 2); },
         "0000000f 0e 0000000a 00000002 2f61 00000000"},
        {"RMDIR", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_rmdir(b, t, 10, "/a"); },
         "0000000b 0f 0000000a 00000002 2f61"},
        {"REALPATH", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_realpath(b, t, 0xfffffffe, "."); },
         "0000000a 10 fffffffe 00000001 2e"},
        {"RENAME", [](uint8_t *b, uint32_t *t) { return tavu_sftp_build_rename(b, t, 11, "/a", "/bc"); },
         "00000012 12 0000000b 00000002 2f61 00000003 2f6263"},
    };
    for (const BuilderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is filled with 0xEE so that a byte written past the request can be told from
        // one left alone.
        std::vector<uint8_t> buf(TAVU_SFTP_SEND_BUFFER_SIZE, 0xEE);
        uint32_t total = 0;
        ASSERT_EQ(0, c.build(buf.data(), &total));
        Bytes want = hex(c.wire);
        // Fatal on a mismatch, because total sets how many bytes the next checks read from the
        // buffer.
        ASSERT_EQ(want.size(), total);
        EXPECT_EQ(toHex(want), toHex(buf.data(), total));
        EXPECT_EQ(0xEE, buf[total]); // nothing written behind the request
    }
}

TEST(TavuSftpPacket, WriteWrapsTheDataAlreadyInPlace) {
    std::vector<uint8_t> buf(TAVU_SFTP_SEND_BUFFER_SIZE, 0);
    // 27 is the length field 4 + type 1 + id 4 + handle length 4 + handle 2 + offset 8 + data
    // length 4. The position moves with the handle length, so the caller must know the handle
    // before it places the data.
    ASSERT_EQ(27u, tavu_sftp_write_data_offset(2));
    // The data goes in first. The builder is given just its length and writes the fields in front
    // of it, so it must leave these bytes as they are.
    std::memcpy(buf.data() + tavu_sftp_write_data_offset(2), "abc", 3);
    uint32_t total = 0;
    ASSERT_EQ(0, tavu_sftp_build_write(buf.data(), &total, 5, kHandle, 2, 7, 3));
    // The length is 0x1a = 26: the 23 bytes of fields after the length field plus the 3 data
    // bytes. It has to count the data even though the builder did not put it there.
    EXPECT_EQ("0000001a"
              "06"
              "00000005"
              "00000002"
              "6831"
              "0000000000000007"
              "00000003"
              "616263",
              toHex(buf.data(), total));

    // The largest WRITE the transfers send, with the longest handle, fits.
    std::vector<uint8_t> handle(TAVU_SFTP_HANDLE_SIZE, 0x5a);
    // Both sizes are at their limits together. If one of the constants grows without the send
    // buffer, this is the check that notices.
    ASSERT_EQ(
        0, tavu_sftp_build_write(buf.data(), &total, 6, handle.data(), TAVU_SFTP_HANDLE_SIZE, 0, TAVU_SFTP_WRITE_MAX));
    // 25 is the fixed part of a WRITE: 4 + 1 + 4 + 4 + 8 + 4, without the handle and the data.
    EXPECT_EQ(TAVU_SFTP_HANDLE_SIZE + TAVU_SFTP_WRITE_MAX + 25, total);
}

TEST(TavuSftpPacket, RequestsThatDoNotFitAreRefused) {
    std::vector<uint8_t> buf(TAVU_SFTP_SEND_BUFFER_SIZE, 0xEE);
    std::string longPath(TAVU_SFTP_SEND_BUFFER_SIZE, 'p');
    // An arbitrary start value that shows whether a refused request still stored a length.
    uint32_t total = 77;
    tavu_ssh_error_clear();
    EXPECT_EQ(-1, tavu_sftp_build_realpath(buf.data(), &total, 1, longPath.c_str()));
    // Each path is 10,000 bytes shorter than the buffer and would fit alone. Refusing the pair
    // means the builder adds up both paths before it decides, which holds as a test while the
    // buffer is larger than 19,983 bytes.
    EXPECT_EQ(-1, tavu_sftp_build_rename(buf.data(), &total, 1, longPath.c_str() + 10000, longPath.c_str() + 10000));
    EXPECT_EQ(-1, tavu_sftp_build_write(buf.data(), &total, 1, kHandle, 2, 0, TAVU_SFTP_SEND_BUFFER_SIZE));
    // A refusal leaves both the total and the start of the buffer alone, so the size check has to
    // come before the first write.
    EXPECT_EQ(77u, total);
    EXPECT_EQ(0xEE, buf[0]);
    std::vector<uint32_t> words = ringWords();
    // One word for each of the three refusals. The reason code sits in the lower 16 bits, hence
    // the mask.
    ASSERT_EQ(3u, words.size());
    for (uint32_t w : words) EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, w & 0xFFFFu);

    // Exactly filling the send buffer is fine: 4 + 1 + 4 + 4 + path.
    std::string fits(TAVU_SFTP_SEND_BUFFER_SIZE - 13, 'q');
    EXPECT_EQ(0, tavu_sftp_build_remove(buf.data(), &total, 1, fits.c_str()));
    // The limit is inclusive: a request of exactly the buffer size passes.
    EXPECT_EQ(TAVU_SFTP_SEND_BUFFER_SIZE, total);
}

TEST(TavuSftpPacket, AttributeBlocksDecodeOnlyTheirGroups) {
    struct Case {
        const char *name;
        const char *block;
        uint32_t length;
        tavu_sftp_attrs want; // fields left as 0xAAAAAAAA where not announced
    };
    // The value a 32-bit field has after the memset with 0xAA below, so a field that was never
    // stored compares equal to it.
    const uint32_t A = 0xAAAAAAAAu;
    // With all four groups the length is flags 4 + size 8 + ids 8 + permissions 4 + times 8 = 32.
    // The wire has the high word of the size first, while the struct has the low word first, so
    // 00000001 00000002 becomes 2, 1. Each time is followed by a word that decoding sets to 0. In
    // the extended case the two pairs take 10 and 11 bytes after flags, permissions and count: 12
    // + 21 = 33.
    const Case cases[] = {
        {"all four groups",
         "0000000f 00000001 00000002 000003e8 00000064 000081a4 5e0be100 5e0be101",
         32,
         {0xf, 2, 1, 1000, 100, 0x81a4, 0x5e0be100, 0, 0x5e0be101, 0}},
        {"nothing", "00000000", 4, {0, A, A, A, A, A, A, A, A, A}},
        {"size only", "00000001 00000000 00007c00", 12, {1, 0x7c00, 0, A, A, A, A, A, A, A}},
        {"permissions only", "00000004 000041ed", 8, {4, A, A, A, A, 0x41ed, A, A, A, A}},
        {"ids and times", "0000000a 00000001 00000002 00000003 00000004", 20, {0xa, A, A, 1, 2, A, 3, 0, 4, 0}},
        {"extended pairs are stepped over",
         "80000004 000041ed 00000002 00000001 61 00000001 62 00000003 787878 00000000",
         33,
         {0x80000004u, A, A, A, A, 0x41ed, A, A, A, A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = hex(c.block);
        // Trailing bytes of the next field must not count.
        Bytes withMore = block;
        // In a NAME reply more fields can follow a block, so the length must come from the flags
        // and not from the bytes available.
        withMore.insert(withMore.end(), {0xde, 0xad, 0xbe, 0xef});
        EXPECT_EQ(c.length, tavu_sftp_attrs_length(block.data(), static_cast<uint32_t>(block.size())));
        EXPECT_EQ(c.length, tavu_sftp_attrs_length(withMore.data(), static_cast<uint32_t>(withMore.size())));
        tavu_sftp_attrs out;
        std::memset(&out, 0xAA, sizeof out);
        ASSERT_EQ(0, tavu_sftp_parse_attrs(&out, withMore.data(), static_cast<uint32_t>(withMore.size())));
        // Comparing the whole struct also proves that the fields of groups not announced kept
        // their fill.
        EXPECT_EQ(0, std::memcmp(&c.want, &out, sizeof out));
    }
}

TEST(TavuSftpPacket, AttributeBlocksRunningPastTheReplyAreRefused) {
    // In the last block the two zero lengths form one complete empty pair. The walk therefore gets
    // through one round and must stop at the end of the bytes, not at the count.
    const char *blocks[] = {
        "",
        "000000",
        "00000001 00000000 000000",                                       // size cut short
        "0000000f 00000001 00000002 000003e8 00000064 000081a4 5e0be100", // times cut short
        "80000000",                                                       // extended count missing
        "80000000 00000001 00000001 61",                                  // pair without its value
        "80000000 00000001 00000001 61 00000005 6262",                    // value longer than the rest
        "80000000 ffffffff 00000000 00000000",                            // count far beyond the bytes
    };
    for (const char *text : blocks) {
        SCOPED_TRACE(text);
        Bytes block = hex(text);
        // 0 can stand for failure because a valid block has at least its four flag bytes.
        EXPECT_EQ(0u, tavu_sftp_attrs_length(block.data(), static_cast<uint32_t>(block.size())));
        tavu_sftp_attrs out;
        std::memset(&out, 0x55, sizeof out);
        tavu_sftp_attrs before = out;
        EXPECT_EQ(-1, tavu_sftp_parse_attrs(&out, block.data(), static_cast<uint32_t>(block.size())));
        // Some blocks hold complete groups before the cut, such as the one with its times cut
        // short. Nothing of them may be stored, so the whole block has to be checked before the
        // first field is written.
        EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out));
    }
}

TEST(TavuSftpPacket, SteppingOverABlockReportsItsGroups) {
    Bytes block = hex("0000000f 00000001 00000002 000003e8 00000064 000081a4 5e0be100 5e0be101");
    tavu_test::LogCapture log;
    ASSERT_EQ(32u, tavu_sftp_attrs_length(block.data(), 32));
    // The lines follow the order of the groups in the block, one for each group present.
    EXPECT_EQ((std::vector<std::string>{"Size attribute is present", "UIDGID is present", "Permission is present",
                                        "Access and modified time are present"}),
              log.lines());
    log.clear();
    tavu_sftp_attrs out;
    ASSERT_EQ(0, tavu_sftp_parse_attrs(&out, block.data(), 32));
    // Decoding the same block logs nothing, so a caller that both measures and decodes a block
    // gets these lines once.
    EXPECT_TRUE(log.lines().empty());
}

TEST(TavuSftpPacket, DirectoryTestNeedsThePermissionsFlag) {
    tavu_sftp_attrs a = {};
    a.permissions = 0040755;
    // The result is 0 for a directory and -1 otherwise, so it must not be used as a truth value.
    // Here the mode says directory, but without the flag the field does not count.
    EXPECT_EQ(-1, tavu_sftp_attrs_is_directory(&a));
    a.flags = TAVU_SSH_FILEXFER_ATTR_PERMISSIONS;
    EXPECT_EQ(0, tavu_sftp_attrs_is_directory(&a));
    a.permissions = 0120777; // a link
    EXPECT_EQ(-1, tavu_sftp_attrs_is_directory(&a));
    // 0140755 is 0xC1ED and a directory's 0040755 is 0x41ED. Testing the 0x4000 bit alone would
    // take both for directories; the whole file type has to be compared.
    a.permissions = 0140755; // a socket shares the 0x4000 bit
    EXPECT_EQ(-1, tavu_sftp_attrs_is_directory(&a));
}

TEST(TavuSftpPacket, NameTables) {
    EXPECT_STREQ("Unknown", tavu_sftp_packet_name(0));
    EXPECT_STREQ("TAVU_SSH_FXP_INIT", tavu_sftp_packet_name(1));
    EXPECT_STREQ("TAVU_SSH_FXP_RENAME", tavu_sftp_packet_name(18));
    EXPECT_STREQ("Statistics", tavu_sftp_packet_name(19));
    EXPECT_STREQ("Error", tavu_sftp_packet_name(20));
    // The table covers request types. 101, the STATUS reply, lies outside it.
    EXPECT_STREQ("Unknown", tavu_sftp_packet_name(101));
    EXPECT_STREQ("TAVU_SSH_FX_OK", tavu_sftp_status_name(0));
    EXPECT_STREQ("TAVU_SSH_FX_OP_UNSUPPORTED", tavu_sftp_status_name(8));
    EXPECT_STREQ("TAVU_SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK", tavu_sftp_status_name(31));
    EXPECT_STREQ("Unknown", tavu_sftp_status_name(32));
    // As a signed index this code would be -1, so the bounds check has to hold for the full
    // unsigned range.
    EXPECT_STREQ("Unknown", tavu_sftp_status_name(0xFFFFFFFFu));
}

} // namespace
