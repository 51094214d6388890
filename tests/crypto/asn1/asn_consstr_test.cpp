// BER constructed OCTET STRING and BIT STRING values: segments gathered and
// joined, nesting, end-of-contents, and the refusals.
#include <gtest/gtest.h>


#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "asn_test_util.h"

namespace {

using asn_test::decodeWith;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// On success the caller owns the bytes in v and releases them with AsnOctsFree. The count of
// consumed bytes is reported only when used is given.
SEC_ErrCode decodeOcts(const Bytes &in, AsnOcts *v, uint32_t *used = nullptr) {
    return decodeWith(in, [&](AsnBuf *b, uint32_t *c) { return BDecAsnOcts(b, v, c); }, used);
}

SEC_ErrCode decodeBits(const Bytes &in, AsnBits *v, uint32_t *used = nullptr) {
    return decodeWith(in, [&](AsnBuf *b, uint32_t *c) { return BDecAsnBits(b, v, c); }, used);
}

// Appends a definite-length header.
void header(Bytes &out, uint8_t tag, size_t len) {
    // Lengths below 128 take the short form, others 0x82 and two big-endian bytes: 600 becomes 82
    // 02 58. BER allows this form for 128 to 255 too, where DER would want 0x81. The two bytes
    // hold at most 65,535.
    out.push_back(tag);
    if (len < 128) {
        out.push_back(static_cast<uint8_t>(len));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(len >> 8));
        out.push_back(static_cast<uint8_t>(len));
    }
}

TEST(AsnConsString, TwoHundredOneByteSegmentsInOrder) {
    Bytes body, expected;
    for (int i = 0; i < 200; i++) {
        header(body, 0x04, 1);
        body.push_back(static_cast<uint8_t>(i));
        expected.push_back(static_cast<uint8_t>(i));
    }
    // The body is 200 * 3 = 600 bytes. Definite framing adds a 4-byte header, indefinite framing 2
    // bytes in front and 2 behind, so both forms take 604 bytes before the extra one.
    for (bool indefinite : {false, true}) {
        Bytes in;
        if (indefinite) {
            in = {0x24, 0x80};
            in.insert(in.end(), body.begin(), body.end());
            in.insert(in.end(), {0x00, 0x00});
        } else {
            header(in, 0x24, body.size());
            in.insert(in.end(), body.begin(), body.end());
        }
        in.push_back(0xEE); // a following byte is not consumed
        AsnOcts v{0, nullptr};
        uint32_t used = 0;
        ASSERT_EQ(decodeOcts(in, &v, &used), 0u) << indefinite;
        EXPECT_EQ(Bytes(v.octs, v.octs + v.octetLen), expected);
        // The decoder puts a zero byte behind the value that octetLen does not count.
        EXPECT_EQ(v.octs[v.octetLen], 0);
        EXPECT_EQ(used, in.size() - 1);
        AsnOctsFree(&v);
    }
}

TEST(AsnConsString, NestedAndEmptySegments) {
    struct Case {
        const char *in;
        const char *value;
    };
    // An end-of-contents pair closes only the innermost open level. In the fourth case the first
    // 0000 ends the inner string after aabb, so cc still belongs to the outer one and the value is
    // aabbcc.
    const Case cases[] = {
        {"2400", ""},
        {"24800000", ""},
        {"240a 0401aa 2405 0403bbccdd", "aabbccdd"},
        {"2480 0400 2480 0402aabb 0000 0401cc 0000", "aabbcc"},
        {"2409 2480 0401aa 0000 0400", "aa"},
    };
    for (const Case &c : cases) {
        AsnOcts v{0, nullptr};
        ASSERT_EQ(decodeOcts(hex(c.in), &v), 0u) << c.in;
        EXPECT_EQ(toHex(v.octs, v.octetLen), c.value) << c.in;
        AsnOctsFree(&v);
    }
}

TEST(AsnConsString, Refusals) {
    struct Case {
        const char *in;
        const char *text;
    };
    // In order: a foreign tag; a bad second end-of-contents byte; no end-of-contents at all; a
    // 5-byte segment in a 4-byte string; a primitive segment with indefinite length; and lengths
    // that claim more than the input holds (6 announced, 4 present).
    const Case cases[] = {
        {"2403 020100", "BDecConsOctetString: ERROR - decoded non-OCTET STRING tag inside a constructed OCTET STRING"},
        {"2480 0401aa 0001", "ERROR - second octet of EOC not zero"},
        {"2480 0401aa", "BDecConsOctetString: ERROR - attempt to decode past end of data"},
        {"2404 0403aabbcc", "BDecConsOctetString: ERROR - attempt to decode past end of data"},
        {"2480 0480 0000", "decoded non-OCTET STRING tag"},
        {"2406 0405aabb", "DDecLen: ERROR - Invalid Length"},
    };
    for (const Case &c : cases) {
        // The capture has to exist before the decode whose messages it looks for, and a new one
        // per case keeps earlier messages out.
        asn_test::MessageCapture msgs;
        AsnOcts v{0, nullptr};
        EXPECT_EQ(decodeOcts(hex(c.in), &v), ASN_DECODE_FAIL) << c.in;
        EXPECT_EQ(v.octs, nullptr);
        EXPECT_TRUE(msgs.saw(c.text)) << c.in;
    }
}

TEST(AsnConsString, BitStrings) {
    struct Case {
        const char *in;
        bool ok;
        uint32_t bitLen;
        const char *bits;
        const char *text;
    };
    // The first content byte of a segment counts its unused bits. In the first case aa gives 8
    // bits and b0 with 4 unused gives 4, so 12. In the second the empty nested segment adds none
    // and c0 with 1 unused adds 7, so 15. Only the last segment may have unused bits, and the
    // count may not exceed 7, which is why 030108 is refused.
    const Case cases[] = {
        {"2308 030200aa 030204b0", true, 12, "aab0", nullptr},
        {"2380 030200aa 2380 030100 0000 030201c0 0000", true, 15, "aac0", nullptr},
        {"2300", true, 0, "", nullptr},
        {"2308 030204a0 030200bb", false, 0, nullptr,
         "FillBitStringStk: ERROR - a component of a constructed BIT STRING that is not the last has non-zero unused bits"},
        {"2304 040200aa", false, 0, nullptr,
         "FillBitStringStk: ERROR - decoded non-BIT STRING tag inside a constructed BIT STRING"},
        {"2380 030200aa", false, 0, nullptr, "FillBitStringStk: ERROR - expecting more data"},
        {"2303 030108", false, 0, nullptr, "FillBitStringStk: ERROR - expecting more data"},
    };
    for (const Case &c : cases) {
        asn_test::MessageCapture msgs;
        AsnBits v{0, nullptr, 0};
        SEC_ErrCode rc = decodeBits(hex(c.in), &v);
        EXPECT_EQ(rc == 0, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v.bitLen, c.bitLen) << c.in;
            EXPECT_EQ(toHex(v.bits, v.byteLen), c.bits) << c.in;
        } else {
            EXPECT_EQ(v.bits, nullptr);
            EXPECT_TRUE(msgs.saw(c.text)) << c.in;
        }
        // Reached for refused cases too, with a null bits pointer.
        AsnBitsFree(&v);
    }
}

// More segments than the stack's first 128 entries, so it grows.
TEST(AsnConsString, StackGrowsBeyondItsFirstSize) {
    // Each segment carries the low and the high byte of i, as in 2c 01 for 300. With one byte the
    // values would repeat after 256 segments, and a lost or swapped block could go unseen.
    Bytes in = {0x24, 0x80}, expected;
    for (int i = 0; i < 1000; i++) {
        in.insert(in.end(), {0x04, 0x02, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
        expected.push_back(static_cast<uint8_t>(i));
        expected.push_back(static_cast<uint8_t>(i >> 8));
    }
    in.insert(in.end(), {0x00, 0x00});
    AsnOcts v{0, nullptr};
    ASSERT_EQ(decodeOcts(in, &v), 0u);
    EXPECT_EQ(Bytes(v.octs, v.octs + v.octetLen), expected);
    AsnOctsFree(&v);
}

// Crafted input nesting constructed segments deeper than the limit is
// refused, not followed down the stack.
TEST(AsnConsString, DeepNestingIsRefused) {
    // Builds depth open strings around a single octet 42, then closes each one. Depth 2 gives 24
    // 80 24 80 04 01 42 00 00 00 00.
    auto nested = [](int depth) {
        Bytes in;
        for (int i = 0; i < depth; i++) in.insert(in.end(), {0x24, 0x80});
        in.insert(in.end(), {0x04, 0x01, 0x42});
        for (int i = 0; i < depth; i++) in.insert(in.end(), {0x00, 0x00});
        return in;
    };
    AsnOcts v{0, nullptr};
    // Exactly ASN_MAX_NESTING levels decode and one more fails, which pins the limit from both
    // sides.
    ASSERT_EQ(decodeOcts(nested(static_cast<int>(ASN_MAX_NESTING)), &v), 0u);
    EXPECT_EQ(toHex(v.octs, v.octetLen), "42");
    AsnOctsFree(&v);

    asn_test::MessageCapture msgs;
    EXPECT_EQ(decodeOcts(nested(static_cast<int>(ASN_MAX_NESTING) + 1), &v), ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("nested too deeply"));
    Bytes huge;
    // 400,000 bytes of openings that are never closed. A decoder recursing once per level without
    // a limit could exhaust the call stack here.
    for (int i = 0; i < 200000; i++) huge.insert(huge.end(), {0x24, 0x80});
    EXPECT_EQ(decodeOcts(huge, &v), ASN_DECODE_FAIL);
    EXPECT_EQ(v.octs, nullptr);
}

} // namespace
