// Identifiers and lengths: peeking, the decoder's length checks against
// the data, and end-of-contents.
#include <gtest/gtest.h>

#include "crypto/asn1/asn_tag.h"
#include "asn_test_util.h"

namespace {

using asn_test::decodeWith;
using asn_test::encodeWith;
using tavu_test::Bytes;
using tavu_test::hex;

// The input bf 81 48 is a three-octet identifier: the low seven bits of 81 and 48 give 1 * 128 +
// 72 = 200. The tag word holds these octets from the top down, with the unused low octet zero. Two
// equal peeks followed by a decode that counts 3 show that peeking consumed nothing.
TEST(AsnTag, PeekLeavesThePosition) {
    Bytes in = hex("bf814801ff");
    decodeWith(in, [](AsnBuf *b, uint32_t *counter) {
        EXPECT_EQ(BPeekTag(b), 0xBF814800u);
        EXPECT_EQ(BPeekTag(b), 0xBF814800u);
        EXPECT_EQ(BDecTag(b, counter), 0xBF814800u);
        EXPECT_EQ(*counter, 3u);
        return 0u;
    });
    // With no data, a peek gives the all-ones word instead of a tag.
    decodeWith(Bytes{}, [](AsnBuf *b, uint32_t *) {
        EXPECT_EQ(BPeekTag(b), 0xFFFFFFFFu);
        return 0u;
    });
}

// Lengths are checked against the bytes that are left before anyone uses
// them.
TEST(AsnLen, DecodingChecksEveryLengthAgainstTheData) {
    struct Case {
        const char *lenOctets;
        uint32_t dataAfter; // bytes that follow the length octets
        bool ok;
        uint32_t value;
        const char *text;
    };
    // Rows with equal length octets pair an exact fit with data one byte short. 85 is refused
    // although its value is 1, because it announces five octets. A lone ff reports overflow, not
    // the end of data, so the octet count is checked before those octets are read. 80 needs no
    // data after it.
    const Case cases[] = {
        {"7f", 127, true, 127, nullptr},
        {"7f", 126, false, 0, "DDecLen: ERROR - Invalid Length"},
        {"8180", 128, true, 128, nullptr},
        {"81ff", 255, true, 255, nullptr},
        {"820100", 256, true, 256, nullptr},
        {"820100", 255, false, 0, "Invalid Length"},
        {"82ffff", 65535, true, 65535, nullptr},
        {"83010000", 65536, true, 65536, nullptr},
        {"84010000 00", 16777216, true, 16777216, nullptr},
        {"84010000 00", 16777215, false, 0, "Invalid Length"},
        {"84ffffffff", 10, false, 0, "Invalid Length"},
        {"850000000001", 1, false, 0, "BDecLen: ERROR - length overflow"},
        {"ff", 0, false, 0, "length overflow"},
        {"05", 3, false, 0, "DDecLen: ERROR - Invalid Length"},
        {"80", 0, true, ASN_INDEF_LEN, nullptr},
        {"", 0, false, 0, "BDecLen: ERROR - decoded past end of data"},
        {"82 01", 0, false, 0, "BDecLen: ERROR - decoded past end of data"},
    };
    for (const Case &c : cases) {
        Bytes in = hex(c.lenOctets);
        // Taken before the padding is added, since the counter must cover the length octets alone.
        size_t lenBytes = in.size();
        in.resize(in.size() + c.dataAfter, 0x5A);
        // Fresh for each row, so a message from an earlier row cannot satisfy this one.
        asn_test::MessageCapture msgs;
        uint32_t value = 0, used = 0;
        SEC_ErrCode rc = decodeWith(in, [&](AsnBuf *b, uint32_t *counter) { return BDecLen(b, counter, &value); }, &used);
        EXPECT_EQ(rc == 0, c.ok) << c.lenOctets << " +" << c.dataAfter;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.lenOctets;
            EXPECT_EQ(used, lenBytes);
        } else {
            EXPECT_EQ(rc, ASN_DECODE_FAIL);
            // Reached by failing rows only; the others have a null text, which must not become a
            // std::string.
            EXPECT_TRUE(msgs.saw(c.text)) << c.lenOctets;
        }
    }
}

TEST(AsnLen, EndOfContents) {
    uint32_t used = 0;
    EXPECT_EQ(decodeWith(hex("0000"), BDecEoc, &used), 0u);
    EXPECT_EQ(used, 2u);
    asn_test::MessageCapture msgs;
    EXPECT_EQ(decodeWith(hex("0001"), BDecEoc), ASN_DECODE_FAIL);
    // Checked before the next failures, so the message can only come from 0001.
    EXPECT_TRUE(msgs.saw("ERROR - second octet of EOC not zero"));
    EXPECT_EQ(decodeWith(hex("0500"), BDecEoc), ASN_DECODE_FAIL);
    // The input ends after the first octet.
    EXPECT_EQ(decodeWith(hex("00"), BDecEoc), ASN_DECODE_FAIL);
}

} // namespace
