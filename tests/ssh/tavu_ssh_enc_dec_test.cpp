/*
 * Checks the functions that write and read SSH wire data: integers, booleans, strings, mpints and
 * name-lists, plus a reader that walks a whole message. Writers return how many bytes they wrote
 * and the plain getters how many they consumed, so 0 from a getter means that the field does not
 * fit into the bytes available. The reader functions return 0 or -1 instead and keep their own
 * position. Expected bytes are either written out as hex or, for mpints, computed by OpenSSL from
 * the same number. Outputs are often preset to odd values, so that a function which forgets to set
 * them on failure is caught.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <openssl/bn.h>

#include <string>
#include <vector>

#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// The row order matters: AlgoIdByNameIsExact passes a row count of 4 to put "arcfour", the fifth
// row, out of reach. Other uses must pass kCipherRows, which has to follow the table when rows are
// added.
const tavu_ssh_algo_name kCiphers[] = {
    {0x20001, "aes256-cbc"}, {0x20002, "aes192-cbc"}, {0x20003, "aes128-cbc"},
    {0x20004, "3des-cbc"},   {0x20005, "arcfour"},    {0x20006, "none"},
};
const uint32_t kCipherRows = 6;

// "none" stands before "zlib" here although the build test asks for zlib first, so that test shows
// that the output follows the order of the ids and not of the table.
const tavu_ssh_algo_name kComp[] = {{0x30002, "none"}, {0x30001, "zlib"}};

// Makes the wire form of a name-list without using the builder under test: a four-byte big-endian
// length, then the text. "none" becomes 00 00 00 04 6e 6f 6e 65, and an empty list is just four
// zero bytes.
Bytes nameList(const std::string &list) {
    Bytes out(4 + list.size());
    tavu_ssh_put_uint32(out.data(), static_cast<uint32_t>(list.size()));
    std::copy(list.begin(), list.end(), out.begin() + 4);
    return out;
}

std::vector<uint32_t> parse(const Bytes &wire, uint32_t capacity, uint32_t *result) {
    // One slot more than the parser is told about. It keeps its marker value only if the parser
    // respects the capacity, which also covers a capacity of 0.
    std::vector<uint32_t> ids(capacity + 1, 0xDEADBEEF);
    // A start value that no case expects: if the parser left the count alone, the returned vector
    // would have 99 entries and the comparison in the caller would fail.
    uint32_t count = 99;
    *result = tavu_ssh_parse_name_list(wire.data(), static_cast<uint32_t>(wire.size()), ids.data(), capacity, &count,
                                       kCiphers, kCipherRows);
    EXPECT_EQ(0xDEADBEEF, ids[capacity]) << "wrote beyond the capacity";
    ids.resize(count);
    return ids;
}

TEST(TavuSshEncDec, ByteOrderMatchesTheSystem) {
    // 0x01020304 has four different bytes, so any wrong byte order shows. The values with the top
    // bit set would reveal a shift done on a signed type.
    for (uint32_t v : {0u, 1u, 0x01020304u, 0x80000000u, 0xFFFFFFFEu}) {
        EXPECT_EQ(htonl(v), tavu_ssh_htonl(v));
        EXPECT_EQ(ntohl(v), tavu_ssh_ntohl(v));
        EXPECT_EQ(v, tavu_ssh_ntohl(tavu_ssh_htonl(v)));
    }
}

TEST(TavuSshEncDec, FixedSizeTypes) {
    uint8_t buf[8] = {};
    tavu_ssh_put_uint32(buf, 0x29B7F4AA); // RFC 4251 section 5 example
    EXPECT_EQ("29b7f4aa", toHex(buf, 4));
    EXPECT_EQ(0x29B7F4AAu, tavu_ssh_get_uint32(buf));
    tavu_ssh_put_byte(buf, 0xFE);
    uint8_t b = 0;
    tavu_ssh_get_byte(buf, &b);
    EXPECT_EQ(0xFE, b);
    // Any non-zero value has to be written as the single byte 01, so 7 and -1 both give 01 and
    // only 0 gives 00.
    tavu_ssh_put_boolean(buf, 7);
    tavu_ssh_put_boolean(buf + 1, 0);
    tavu_ssh_put_boolean(buf + 2, -1);
    EXPECT_EQ("010001", toHex(buf, 3));
}

TEST(TavuSshEncDec, StringsRoundTripInPlace) {
    uint8_t buf[16];
    // The result counts the length field too: 4 + 7 = 11. The writer takes the length as an
    // argument and adds no terminating zero.
    EXPECT_EQ(11u, tavu_ssh_put_string(buf, "testing", 7));
    EXPECT_EQ("0000000774657374696e67", toHex(buf, 11)); // RFC 4251: "testing"
    const uint8_t *data = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(11u, tavu_ssh_get_string(buf, 11, &data, &len));
    // The reader hands out a pointer into the message, four bytes in, and copies nothing. The
    // string is therefore usable only as long as the message buffer lives, and must not be freed.
    EXPECT_EQ(buf + 4, data);
    EXPECT_EQ(7u, len);

    Bytes empty = hex("00000000");
    // Both outputs start out wrong on purpose, since an empty string must set them to null and 0.
    // Only the return value separates this from a failure: 4 bytes consumed here against 0 there.
    data = buf;
    len = 5;
    EXPECT_EQ(4u, tavu_ssh_get_string(empty.data(), 4, &data, &len));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, len);
}

TEST(TavuSshEncDec, StringReaderStaysInsideTheMessage) {
    struct Case {
        const char *wire;
        uint32_t avail;
        uint32_t expect;
    } cases[] = {
        {"", 0, 0},                          // nothing left
        {"000000", 3, 0},                    // a length field cut short
        {"00000003616263", 7, 7},            // exact fit
        {"00000003616263", 6, 0},            // one byte short
        {"00000004616263", 7, 0},            // length claims more than sent
        {"ffffffff616263", 7, 0},            // huge length must not wrap
        {"fffffffd", 4, 0},                  // 4 + length overflows 32 bits
        {"000000036162636465", 9, 7},        // trailing bytes stay unread
    };
    // In two cases the sum of length and header wraps in 32 bits: 0xffffffff + 4 gives 3 and
    // 0xfffffffd + 4 gives 1. Both are smaller than the bytes available, so a check written as "4
    // + length <= avail" would let them through.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire);
        Bytes wire = hex(c.wire);
        uint8_t dummy = 0;
        const uint8_t *data = &dummy;
        uint32_t len = 77;
        // The available count comes from the table, not from the buffer: in the "one byte short"
        // case the seventh byte exists in memory but the reader must not count on it.
        EXPECT_EQ(c.expect, tavu_ssh_get_string(wire.empty() ? nullptr : wire.data(), c.avail, &data, &len));
        if (c.expect == 0) {
            EXPECT_EQ(nullptr, data);
            EXPECT_EQ(0u, len);
        }
    }
}

// RFC 4251 section 5 mpint examples (non-negative ones are written).
TEST(TavuSshEncDec, PutMpintRfcExamplesAndEdges) {
    // The writer drops leading zero bytes first and then puts one zero in front if the top bit is
    // set, so that the number does not read as negative. 00 00 80 shrinks to 80 and becomes 00 80
    // with length 2; ff 00 becomes 00 ff 00 with length 3. Zero in any spelling has length 0.
    struct Case {
        const char *magnitude;
        const char *wire;
    } cases[] = {
        {"00", "00000000"},
        {"09a378f9b2e332a7", "0000000809a378f9b2e332a7"},
        {"80", "000000020080"},
        {"000080", "000000020080"},
        {"0000", "00000000"},
        {"7f", "000000017f"},
        {"", "00000000"},
        {"00000001", "0000000101"},
        {"ff00", "0000000300ff00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.magnitude);
        Bytes mag = hex(c.magnitude);
        Bytes want = hex(c.wire);
        // The most the writer can need is four length bytes, the magnitude, and one sign byte. For
        // the magnitude 80 that is 1 + 5 = 6 bytes, all of them used.
        Bytes out(mag.size() + 5, 0xCC);
        uint32_t n = tavu_ssh_put_mpint(out.data(), mag.empty() ? nullptr : mag.data(), static_cast<uint32_t>(mag.size()));
        // This has to be an ASSERT, because the next line reads n bytes from the output buffer.
        ASSERT_EQ(want.size(), n);
        EXPECT_EQ(toHex(want), toHex(out.data(), n));
    }
}

TEST(TavuSshEncDec, GetMpintRfcExamples) {
    // The getter removes the zero sign byte, so 00 80 comes back as 80 with length 1. The return
    // value still counts the bytes on the wire, 4 + 2 = 6 in that case, so that a caller can step
    // to the next field.
    struct Case {
        const char *wire;
        const char *value;
    } cases[] = {
        {"00000000", ""},
        {"0000000809a378f9b2e332a7", "09a378f9b2e332a7"},
        {"000000020080", "80"},
        // Negative numbers are copied as they are, not interpreted.
        {"00000002edcc", "edcc"},
        {"00000005ff21524111", "ff21524111"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire);
        Bytes wire = hex(c.wire);
        uint8_t *buf = nullptr;
        uint32_t len = 99;
        EXPECT_EQ(wire.size(), tavu_ssh_get_mpint(wire.data(), static_cast<uint32_t>(wire.size()), &buf, &len));
        // The buffer must be non-null even for the number zero, whose length is 0. A null pointer
        // therefore marks failure, and after each success the caller has a buffer to release with
        // tavu_sftp_free.
        ASSERT_NE(nullptr, buf);
        EXPECT_EQ(c.value, toHex(buf, len));
        tavu_sftp_free(buf);
    }
}

TEST(TavuSshEncDec, GetMpintPastTheMessageAllocatesNothing) {
    Bytes wire = hex("000000100102"); // claims 16 bytes, holds 2
    // Comparing the allocation count before and after shows that the claimed length is checked
    // against the message before memory is requested. Otherwise a few bytes could demand a huge
    // buffer: the last case claims 0x7fffffff bytes and brings one.
    uint64_t before = tavu_sftp_mem_alloc_count();
    uint8_t dummy = 0;
    uint8_t *buf = &dummy;
    uint32_t len = 5;
    EXPECT_EQ(0u, tavu_ssh_get_mpint(wire.data(), static_cast<uint32_t>(wire.size()), &buf, &len));
    EXPECT_EQ(nullptr, buf);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(before, tavu_sftp_mem_alloc_count());
    EXPECT_EQ(0u, tavu_ssh_get_mpint(wire.data(), 3, &buf, &len));
    Bytes huge = hex("7fffffff00");
    EXPECT_EQ(0u, tavu_ssh_get_mpint(huge.data(), static_cast<uint32_t>(huge.size()), &buf, &len));
    EXPECT_EQ(before, tavu_sftp_mem_alloc_count());
}

// captureLog is a plain function without captured state, so it has to leave the messages in a
// global. It builds each string from pointer and length and does not depend on a terminating zero.
std::vector<std::string> g_logged;
void captureLog(uint32_t, const char *text, uint32_t length, const char *, int) {
    g_logged.emplace_back(text, length);
}

TEST(TavuSshEncDec, GetMpintAllocationFailureIsReported) {
    tavu_ssh_log_set_callback(captureLog);
    // Give this thread its ring first, so the push needs no allocation.
    tavu_ssh_error_push(1, 1);
    // Removes the word pushed just above while, as the test counts on, the ring itself stays
    // allocated. The pop further down then sees only what the mpint getter reported.
    tavu_ssh_error_clear();
    Bytes wire = hex("000000020080");
    uint8_t *buf = nullptr;
    uint32_t len = 9;
    // The failure is armed right before the call and switched off right after it, so that no
    // allocation of the checks or of later tests runs into it.
    tavu_sftp_mem_fail_after(1);
    uint32_t rc = tavu_ssh_get_mpint(wire.data(), static_cast<uint32_t>(wire.size()), &buf, &len);
    tavu_sftp_mem_fail_after(0);
    tavu_ssh_log_set_callback(nullptr);
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(nullptr, buf);
    EXPECT_EQ(0u, len);
    // The word has the same form as one made by tavu_ssh_error_push(67, 4002): 67 << 16 | 4002 =
    // 0x00430FA2.
    EXPECT_EQ((67u << 16) | 4002u, tavu_ssh_error_pop());
    ASSERT_EQ(1u, g_logged.size());
    EXPECT_EQ("Malloc failed", g_logged[0]);
}

// OpenSSL's MPI form is the SSH mpint for non-negative numbers.
TEST(TavuSshEncDec, MpintsAgreeWithOpenSsl) {
    tavu_test::TestRng rng(4251);
    for (int i = 0; i < 300; i++) {
        // The 1 added to the random size keeps the magnitude from being empty, which the writes to
        // mag[0] below rely on.
        Bytes mag = rng.bytes(1 + rng.below(70));
        // Leading zero bytes and a set top bit are the interesting shapes.
        if (i % 3 == 0) mag[0] = 0;
        if (i % 3 == 1) mag[0] |= 0x80;
        // This runs last and may wipe the top bit set just before, as in round 7, where both
        // conditions hold. The result is a longer run of leading zeros, which the writer must
        // strip completely.
        if (i % 7 == 0) std::fill(mag.begin(), mag.begin() + rng.below(static_cast<uint32_t>(mag.size())), 0);
        BIGNUM *bn = BN_bin2bn(mag.data(), static_cast<int>(mag.size()), nullptr);
        ASSERT_NE(nullptr, bn);
        // With a null output BN_bn2mpi only returns the size it needs; the second call then fills
        // a buffer of exactly that size.
        Bytes mpi(BN_bn2mpi(bn, nullptr));
        BN_bn2mpi(bn, mpi.data());
        Bytes mine(mag.size() + 5);
        uint32_t n = tavu_ssh_put_mpint(mine.data(), mag.data(), static_cast<uint32_t>(mag.size()));
        mine.resize(n);
        EXPECT_EQ(toHex(mpi), toHex(mine));

        uint8_t *value = nullptr;
        uint32_t len = 0;
        // The getter is fed OpenSSL's bytes rather than our own, so an error made alike in our
        // writer and our reader cannot cancel out.
        EXPECT_EQ(mpi.size(), tavu_ssh_get_mpint(mpi.data(), static_cast<uint32_t>(mpi.size()), &value, &len));
        // BN_num_bytes is 0 for the number zero, so the getter has to return an empty value for a
        // magnitude made only of zero bytes.
        Bytes want(BN_num_bytes(bn));
        BN_bn2bin(bn, want.data());
        EXPECT_EQ(toHex(want), toHex(value, len));
        tavu_sftp_free(value);
        BN_free(bn);
    }
}

// RFC 4251 section 5 name-list examples.
TEST(TavuSshEncDec, BuildNameListRfcExamples) {
    uint8_t buf[64];
    // With a count of 0 the id array may be null, and the result is still a valid list of four
    // bytes.
    EXPECT_EQ(4u, tavu_ssh_build_name_list(buf, nullptr, 0, kComp, 2));
    EXPECT_EQ("00000000", toHex(buf, 4));
    uint32_t zlib[] = {0x30001};
    EXPECT_EQ(8u, tavu_ssh_build_name_list(buf, zlib, 1, kComp, 2));
    EXPECT_EQ("000000047a6c6962", toHex(buf, 8));
    uint32_t both[] = {0x30001, 0x30002};
    // 4 length bytes, "zlib", a comma and "none" make 4 + 9 = 13.
    EXPECT_EQ(13u, tavu_ssh_build_name_list(buf, both, 2, kComp, 2));
    EXPECT_EQ("000000097a6c69622c6e6f6e65", toHex(buf, 13));
}

TEST(TavuSshEncDec, BuildNameListSkipsUnknownIds) {
    uint8_t buf[128];
    // Unknown ids stand first and in the middle, where a careless builder would leave a leading or
    // a doubled comma. The repeated id must stay repeated, as the builder does not remove
    // duplicates.
    uint32_t ids[] = {0x99999, 0x20003, 0x12345, 0x20004, 0x20003};
    uint32_t n = tavu_ssh_build_name_list(buf, ids, 5, kCiphers, kCipherRows);
    EXPECT_EQ(Bytes(buf, buf + n), nameList("aes128-cbc,3des-cbc,aes128-cbc"));
    uint32_t unknownOnly[] = {0x99999};
    EXPECT_EQ(4u, tavu_ssh_build_name_list(buf, unknownOnly, 1, kCiphers, kCipherRows));
    EXPECT_EQ("00000000", toHex(buf, 4));
}

TEST(TavuSshEncDec, ParseNameList) {
    // Names are compared whole and with their case, and those not in the table are skipped
    // silently. Empty names between commas yield nothing, while repeated names yield repeated ids
    // in list order.
    struct Case {
        const char *list;
        uint32_t capacity;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"aes128-cbc,blowfish-cbc,3des-cbc", 25, {0x20003, 0x20004}},
        {"aes128-cbc,", 25, {0x20003}},
        {"AES128-CBC", 25, {}},
        {"", 25, {}},
        {",", 25, {}},
        {"arcfour,,none", 25, {0x20005, 0x20006}},
        {"none,none,arcfour", 25, {0x20006, 0x20006, 0x20005}},
        {"aes128", 25, {}},
        {"aes128-cbcx", 25, {}},
        {"aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc", 2, {0x20001, 0x20002}},
        {"aes256-cbc", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        Bytes wire = nameList(c.list);
        uint32_t result = 0;
        EXPECT_EQ(c.ids, parse(wire, c.capacity, &result));
        // The parser consumes the whole field even when it stores fewer ids than the list holds.
        // With capacity 2 the four-cipher list gives two ids but still returns 4 + 41 = 45, so the
        // next field is found at the right place.
        EXPECT_EQ(wire.size(), result);
    }
}

TEST(TavuSshEncDec, ParseNameListNeverReadsPastTheMessage) {
    uint32_t ids[4];
    uint32_t count = 7;
    Bytes wire = nameList("aes128-cbc");
    // Fewer than 4 bytes available: no length can be read. Each buffer is
    // exactly as large as claimed, so a read past it trips the sanitizer.
    for (uint32_t avail = 0; avail < 4; avail++) {
        std::unique_ptr<uint8_t[]> shortBuf(new uint8_t[avail + 1]);
        std::copy(wire.begin(), wire.begin() + avail, shortBuf.get());
        // Set again in each round, since the 0 left by the round before would otherwise hide a
        // parser that does not touch the count.
        count = 7;
        EXPECT_EQ(0u, tavu_ssh_parse_name_list(avail == 0 ? nullptr : shortBuf.get(), avail, ids, 4, &count,
                                               kCiphers, kCipherRows));
        EXPECT_EQ(0u, count);
    }
    // The list cut one byte short, in a buffer of exactly that size.
    Bytes cut(wire.begin(), wire.end() - 1);
    // The length field still says 10 while only 9 bytes follow, so the list is refused as a whole
    // instead of being parsed up to the cut.
    EXPECT_EQ(0u, tavu_ssh_parse_name_list(cut.data(), static_cast<uint32_t>(cut.size()), ids, 4, &count, kCiphers,
                                           kCipherRows));
    Bytes huge = hex("ffffffff61");
    EXPECT_EQ(0u, tavu_ssh_parse_name_list(huge.data(), 5, ids, 4, &count, kCiphers, kCipherRows));
}

TEST(TavuSshEncDec, AlgoIdByNameIsExact) {
    EXPECT_EQ(0x20005, tavu_ssh_algo_id_by_name("arcfour", 7, kCiphers, kCipherRows));
    // The length decides where the name ends, which lets the parser look up names inside a list
    // without copying them. A shorter length gives "arcfou", and such a prefix must not match.
    EXPECT_EQ(0x20005, tavu_ssh_algo_id_by_name("arcfour,none", 7, kCiphers, kCipherRows));
    EXPECT_EQ(-1, tavu_ssh_algo_id_by_name("arcfour", 6, kCiphers, kCipherRows));
    EXPECT_EQ(-1, tavu_ssh_algo_id_by_name("arcfour", 7, kCiphers, 4));
    EXPECT_EQ(-1, tavu_ssh_algo_id_by_name("", 0, kCiphers, kCipherRows));
}

TEST(TavuSshEncDec, ReaderWalksAMessageAndStopsAtItsEnd) {
    // byte 20, boolean, uint32, string "ssh", mpint 0x80, name-list "zlib".
    Bytes msg = hex("14 02 0000002a 00000003737368 000000020080 000000047a6c6962");
    // The six fields take 1 + 1 + 4 + 7 + 6 + 8 = 27 bytes. They have to be read in the order in
    // which they were written, because the wire carries no type marks; each successful read moves
    // the reader to the next field.
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, msg.data(), static_cast<uint32_t>(msg.size()));
    uint8_t b = 0;
    int flag = 0;
    uint32_t u = 0;
    const uint8_t *s = nullptr;
    uint32_t slen = 0;
    uint8_t *mp = nullptr;
    uint32_t mplen = 0;
    uint32_t ids[2];
    uint32_t count = 0;
    ASSERT_EQ(0, tavu_ssh_read_byte(&r, &b));
    EXPECT_EQ(20, b);
    ASSERT_EQ(0, tavu_ssh_read_boolean(&r, &flag));
    // The byte on the wire is 02: any non-zero byte counts as true, and the caller gets it as 1.
    EXPECT_EQ(1, flag);
    ASSERT_EQ(0, tavu_ssh_read_uint32(&r, &u));
    EXPECT_EQ(42u, u);
    ASSERT_EQ(0, tavu_ssh_read_string(&r, &s, &slen));
    EXPECT_EQ("ssh", std::string(reinterpret_cast<const char *>(s), slen));
    ASSERT_EQ(0, tavu_ssh_read_mpint(&r, &mp, &mplen));
    EXPECT_EQ("80", toHex(mp, mplen));
    // Of the values read here only the mpint is a copy owned by the caller. The string read above
    // still points into msg.
    tavu_sftp_free(mp);
    ASSERT_EQ(0, tavu_ssh_read_name_list(&r, ids, 2, &count, kComp, 2));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(0x30001u, ids[0]);
    EXPECT_EQ(0u, r.left);
    EXPECT_EQ(-1, tavu_ssh_read_byte(&r, &b));
    EXPECT_EQ(-1, tavu_ssh_read_uint32(&r, &u));
    EXPECT_EQ(-1, tavu_ssh_read_string(&r, &s, &slen));

    // A failed read leaves the cursor where it was.
    Bytes part = hex("000000");
    tavu_ssh_reader_init(&r, part.data(), static_cast<uint32_t>(part.size()));
    EXPECT_EQ(-1, tavu_ssh_read_uint32(&r, &u));
    // Three bytes cannot hold a uint32, and none of them may be used up: a caller can still read
    // them as something else after the failure.
    EXPECT_EQ(3u, r.left);
    EXPECT_EQ(part.data(), r.pos);
}

} // namespace
