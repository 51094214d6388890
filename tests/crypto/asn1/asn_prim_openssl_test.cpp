// Primitive types: encodings equal to OpenSSL's for the same values, and
// OpenSSL's encodings decoded back.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>

#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_errstack.h"
#include "asn_openssl_util.h"
#include "tavu_sftposal.h"

namespace {

using asn_test::decodeWith;
using asn_test::decodeMember;
using asn_test::encodeMember;
using asn_test::encodeWith;
using asn_test::makeBigInt;
using asn_test::plainMember;
using asn_test::opensslGen;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// The DER of a non-negative number from OpenSSL's BIGNUM encoder.
Bytes opensslBigInt(const Bytes &magnitude) {
    // BN_bin2bn reads the bytes as an unsigned big-endian number, so leading zeros carry no weight
    // and an empty vector gives zero. i2d then writes the shortest form, with a 00 in front when
    // the top bit is set: 80 becomes 02020080, 00 00 05 becomes 020105, and no bytes at all become
    // 020100.
    BIGNUM *bn = BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr);
    ASN1_INTEGER *ai = BN_to_ASN1_INTEGER(bn, nullptr);
    unsigned char *der = nullptr;
    // With der null, i2d allocates the buffer itself and leaves the pointer at its start. The
    // bytes must be copied into out before OPENSSL_free releases it.
    int len = i2d_ASN1_INTEGER(ai, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    ASN1_INTEGER_free(ai);
    BN_free(bn);
    return out;
}

TEST(AsnInt, EncodingsMatchOpenSsl) {
    // The values sit on both sides of each change in content length. 127 fits one byte (7f) while
    // 128 needs a sign byte (0080); -128 fits one byte (80) while -129 needs two (ff7f). The same
    // steps follow at two, three and four bytes.
    const int32_t values[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, -256, 32767, 32768, -32768, -32769,
                              65535, 8388607, 8388608, -8388608, -8388609, 0x7FFFFFFF, INT32_MIN};
    AsnMemberDesc intMember = plainMember(AsnIntDesc);
    AsnMemberDesc enumMember = plainMember(AsnEnumDesc);
    for (int32_t v : values) {
        AsnInt value = v;
        Bytes expected = opensslGen("INTEGER:" + std::to_string(v));
        ASSERT_FALSE(expected.empty());
        // The same value is encoded twice, through the member descriptor and by a direct call of
        // BEncAsnInt. An untagged mandatory member must add nothing, so both results have to equal
        // OpenSSL's.
        EXPECT_EQ(encodeMember(intMember, &value), expected) << v;
        EXPECT_EQ(encodeWith([&](AsnBuf *b) { return BEncAsnInt(b, &value); }), expected) << v;

        // OpenSSL's encoding reads back to the value.
        AsnInt back = 12345;
        uint32_t used = 0;
        // back starts at 12345, which is not among the values, so a decoder that reports success
        // without storing anything is caught. The consumed count must cover the tag and length
        // octets as well as the contents.
        EXPECT_EQ(decodeMember(intMember, expected, &back, &used), 0u);
        EXPECT_EQ(back, v);
        EXPECT_EQ(used, expected.size());

        // ENUMERATED has the same content octets as INTEGER under tag 0a instead of 02: 128 is
        // 02020080 as the one and 0a020080 as the other.
        Bytes enumExpected = opensslGen("ENUMERATED:" + std::to_string(v));
        EXPECT_EQ(encodeMember(enumMember, &value), enumExpected) << v;
        EXPECT_EQ(decodeWith(enumExpected, [&](AsnBuf *b, uint32_t *c) { return BDecAsnEnum(b, &back, c); }), 0u);
        EXPECT_EQ(back, v);
    }
    // A fixed string, independent of the generator: -129 is ff7f in two's complement, and dropping
    // the ff would leave 7f, which reads as +127.
    AsnInt minus129 = -129;
    EXPECT_EQ(toHex(*encodeMember(intMember, &minus129)), "0202ff7f");
}

TEST(AsnInt, RandomValuesRoundTripWithOpenSsl) {
    tavu_test::TestRng rng(11);
    AsnMemberDesc m = plainMember(AsnIntDesc);
    for (int i = 0; i < 2000; i++) {
        // Unshifted 32-bit numbers would almost all need three or more content bytes. Shifting by
        // 0 to 31 spreads the values over the lengths: a shift of 24 leaves 0 to 255, which takes
        // one content byte up to 127 and two from 128. The shift has to stay below 32, the width
        // of the type.
        int shift = static_cast<int>(rng.below(32));
        AsnInt v = static_cast<AsnInt>(static_cast<uint32_t>(rng.next()) >> shift);
        if (rng.below(2)) v = -v;
        ASN1_INTEGER *ai = ASN1_INTEGER_new();
        ASN1_INTEGER_set_int64(ai, v);
        unsigned char *der = nullptr;
        int len = i2d_ASN1_INTEGER(ai, &der);
        Bytes expected(der, der + len);
        OPENSSL_free(der);
        ASN1_INTEGER_free(ai);
        // ASSERT ends the test at the first mismatch, so one broken length does not produce up to
        // 2000 reports.
        ASSERT_EQ(encodeMember(m, &v), expected) << v;
        AsnInt back = 0;
        ASSERT_EQ(decodeMember(m, expected, &back), 0u);
        ASSERT_EQ(back, v);
    }
}

// Tagged members against OpenSSL's IMPLICIT and EXPLICIT generator.
TEST(AsnMember, ContextTagsMatchOpenSsl) {
    struct Case {
        const char *spec;
        uint16_t tagging;
        uint32_t tagNum;
    };
    // Tag numbers up to 30 fit in the identifier octet; from 31 on they follow it in groups of
    // seven bits, high bit set on all but the last. 31 gives 9f1f. 40000 is 2*16384 + 56*128 + 64,
    // so the constructed EXPLICIT tag is bf82b840, followed by length 03 and the whole INTEGER
    // 020101.
    const Case cases[] = {
        {"IMPLICIT:200C,INTEGER:1", ASN_TAG_IMPLICIT, 200},
        {"IMPLICIT:0C,INTEGER:1", ASN_TAG_IMPLICIT, 0},
        {"IMPLICIT:31C,INTEGER:1", ASN_TAG_IMPLICIT, 31},
        {"EXPLICIT:0C,INTEGER:1", ASN_TAG_EXPLICIT, 0},
        {"EXPLICIT:3C,INTEGER:1", ASN_TAG_EXPLICIT, 3},
        {"EXPLICIT:40000C,INTEGER:1", ASN_TAG_EXPLICIT, 40000},
    };
    for (const Case &c : cases) {
        AsnMemberDesc m = plainMember(AsnIntDesc, c.tagging, c.tagNum);
        AsnInt one = 1;
        Bytes expected = opensslGen(c.spec);
        ASSERT_FALSE(expected.empty()) << c.spec;
        EXPECT_EQ(encodeMember(m, &one), expected) << c.spec;
        AsnInt back = 0;
        uint32_t used = 0;
        EXPECT_EQ(decodeMember(m, expected, &back, &used), 0u) << c.spec;
        EXPECT_EQ(back, 1);
        EXPECT_EQ(used, expected.size());
    }
    // 9f is context class, primitive, number to follow; 8148 is 1*128 + 72 = 200; then come length
    // 01 and content 01. The INTEGER tag 02 is absent because IMPLICIT replaces it.
    EXPECT_EQ(toHex(opensslGen("IMPLICIT:200C,INTEGER:1")), "9f81480101");

    // A context tag where the universal one is expected, and the reverse.
    AsnInt v = 0;
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc), hex("800101"), &v), ASN_DECODE_FAIL);
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc, ASN_TAG_IMPLICIT, 0), hex("020101"), &v), ASN_DECODE_FAIL);
    // An EXPLICIT wrapper whose length disagrees with its contents.
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc, ASN_TAG_EXPLICIT, 0), hex("a004020101ff"), &v), ASN_DECODE_FAIL);
    // An indefinite EXPLICIT wrapper ends in end-of-contents.
    uint32_t used = 0;
    // The wrapper a080 takes 2 bytes, the INTEGER 3 and the closing 0000 another 2. The decoder
    // has to consume the end-of-contents octets too, hence 7; stopping at 5 would leave them to be
    // read as the next element.
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc, ASN_TAG_EXPLICIT, 0), hex("a0800201050000"), &v, &used), 0u);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(used, 7u);
}

TEST(AsnBool, EncodingAndDecoding) {
    AsnMemberDesc m = plainMember(AsnBoolDesc);
    AsnBool t = 1, f = 0;
    EXPECT_EQ(encodeMember(m, &t), opensslGen("BOOLEAN:TRUE"));
    EXPECT_EQ(encodeMember(m, &f), opensslGen("BOOLEAN:FALSE"));
    // The value in memory is 1, yet the content octet is ff, the one form DER allows for TRUE.
    EXPECT_EQ(toHex(*encodeWith([&](AsnBuf *b) { return BEncAsnBool(b, &t); })), "0101ff");

    struct Case {
        const char *in;
        bool ok;
        AsnBool value;
        const char *text;
    };
    // A nonzero content octet reads as TRUE and is stored as 1, so 0101ff gives 1 and not 255.
    // Lengths 0 and 2 are both refused. The text is null for accepted inputs because only the
    // failing branch looks at it.
    const Case cases[] = {
        {"010101", true, 1, nullptr},
        {"0101ff", true, 1, nullptr},
        {"010100", true, 0, nullptr},
        {"01020000", false, 0, "BDecAsnBoolContent: ERROR - BOOLEAN length must be 1"},
        {"0100", false, 0, "BOOLEAN length must be 1"},
        {"020101", false, 0, "BDecAsnBool: ERROR - wrong tag on BOOLEAN."},
    };
    for (const Case &c : cases) {
        asn_test::MessageCapture msgs;
        // 7 is neither truth value, so an accepted input passes only if the decoder really stores
        // its result.
        AsnBool v = 7;
        SEC_ErrCode rc = decodeWith(hex(c.in), [&](AsnBuf *b, uint32_t *n) { return BDecAsnBool(b, &v, n); });
        EXPECT_EQ(rc == 0, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.in;
        } else {
            EXPECT_TRUE(msgs.saw(c.text)) << c.in;
        }
    }
    asn_test::MessageCapture msgs;
    AsnBool v = 0;
    // Called directly with length 1 on an empty buffer. Through BDecAsnBool the missing tag would
    // stop the decoding earlier, and the content decoder's own end check would not be reached.
    EXPECT_EQ(decodeWith(Bytes{}, [&](AsnBuf *b, uint32_t *n) { return BDecAsnBoolContent(b, 0, 1, &v, n); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnBoolContent: ERROR - decoded past end of data"));
}

TEST(AsnNull, EncodingAndDecoding) {
    AsnNull n = 0;
    EXPECT_EQ(encodeWith([&](AsnBuf *b) { return BEncAsnNull(b, &n); }), opensslGen("NULL"));
    EXPECT_EQ(encodeMember(plainMember(AsnNullDesc), &n), opensslGen("NULL"));
    EXPECT_EQ(decodeWith(hex("0500"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnNull(b, &n, c); }), 0u);
    asn_test::MessageCapture msgs;
    // The tag is right but the length is 1, so the refusal comes from the content decoder; 0400
    // below has the right length and fails on its tag.
    EXPECT_EQ(decodeWith(hex("050100"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnNull(b, &n, c); }), ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnNullContent: ERROR - NULL type's len must be 0"));
    EXPECT_EQ(decodeWith(hex("0400"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnNull(b, &n, c); }), ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnNull: ERROR wrong tag on NULL."));
}

// Every octet-like type against OpenSSL, with the contents given in hex.
TEST(AsnOctetLike, EncodingsMatchOpenSsl) {
    struct Case {
        const AsnTypeDesc *type;
        const char *spec;
        const char *content;
    };
    // The content column holds the encoded octets, not the text. A UniversalString character takes
    // four big-endian bytes (a is 00000061) and a BMPString character two. An OID packs its first
    // two arcs into one number: 1.2 is 1*40 + 2 = 2a and 2.16 is 2*40 + 16 = 60; 840 is 6*128 +
    // 72, hence 8648.
    const Case cases[] = {
        {&AsnOctsDesc, "FORMAT:HEX,OCTETSTRING:00ff10", "00ff10"},
        {&AsnOctsDesc, "OCTETSTRING:", ""},
        {&AsnOctsWipeDesc, "FORMAT:HEX,OCTETSTRING:0102", "0102"},
        {&AsnOidDesc, "OID:1.2.840.113549.1.1.1", "2a864886f70d010101"},
        {&AsnOidDesc, "OID:2.16.840.1.101.3.4.2.1", "608648016503040201"},
        {&AsnUTF8StringDesc, "FORMAT:UTF8,UTF8String:h\xc3\xa9llo \xe2\x82\xac", "68c3a96c6c6f20e282ac"},
        {&AsnNumericStringDesc, "NUMERICSTRING:123 45", "3132332034 35"},
        {&AsnPrintableStringDesc, "PRINTABLESTRING:Ab0 '()+,-./:=?", "416230202728292b2c2d2e2f3a3d3f"},
        {&AsnTeletexStringDesc, "T61STRING:abc", "616263"},
        {&AsnIA5StringDesc, "IA5STRING:a@b.c", "6140622e63"},
        {&AsnUTCTimeDesc, "UTCTIME:250101000000Z", "3235303130313030303030305a"},
        {&AsnGeneralizedTimeDesc, "GENTIME:20250101000000Z", "32303235303130313030303030305a"},
        {&AsnVisibleStringDesc, "VISIBLESTRING:Hi!~", "486921 7e"},
        {&AsnUniversalStringDesc, "UNIVERSALSTRING:a", "00000061"},
        {&AsnBMPStringDesc, "BMPSTRING:ab", "00610062"},
    };
    for (const Case &c : cases) {
        Bytes content = hex(c.content);
        AsnOcts v{static_cast<uint32_t>(content.size()), content.empty() ? nullptr : content.data()};
        // data() of an empty vector may be null. Pointing the value at a local byte with length 0
        // gives the encoder an empty string with a non-null pointer.
        uint8_t emptyByte = 0;
        if (content.empty()) v.octs = &emptyByte;
        Bytes expected = opensslGen(c.spec);
        ASSERT_FALSE(expected.empty()) << c.spec;
        AsnMemberDesc m = plainMember(*c.type);
        EXPECT_EQ(encodeMember(m, &v), expected) << c.spec;

        AsnOcts back{0, nullptr};
        uint32_t used = 0;
        // ASSERT rather than EXPECT, because the lines below read through back.octs, which is null
        // if the decoding failed.
        ASSERT_EQ(decodeMember(m, expected, &back, &used), 0u) << c.spec;
        EXPECT_EQ(Bytes(back.octs, back.octs + back.octetLen), content) << c.spec;
        // The decoded buffer is one byte longer than octetLen says: a zero follows the contents
        // and is not counted in the length.
        EXPECT_EQ(back.octs[back.octetLen], 0) << "terminating zero";
        EXPECT_EQ(used, expected.size());
        // Freed through the type's function table, as generic member code would do it. The
        // function also resets pointer and length, so the struct does not keep a dangling pointer.
        m.type->funcs->free(&back, &m);
        EXPECT_EQ(back.octs, nullptr);
        EXPECT_EQ(back.octetLen, 0u);
    }
}

// The OCTET STRING length boundaries, each equal to OpenSSL's encoding.
TEST(AsnOctetLike, LengthBoundaries) {
    tavu_test::TestRng rng(3);
    // The lengths straddle each change in the length field: 127 is the single octet 7f, 128 is
    // 8180, 255 is 81ff, 256 is 820100, 65535 is 82ffff and 65536 is 83010000.
    for (uint32_t len : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u, 70000u}) {
        Bytes content = rng.bytes(len);
        ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(os, content.data(), static_cast<int>(len));
        unsigned char *der = nullptr;
        int derLen = i2d_ASN1_OCTET_STRING(os, &der);
        Bytes expected(der, der + derLen);
        OPENSSL_free(der);
        ASN1_OCTET_STRING_free(os);

        uint8_t dummy = 0;
        AsnOcts v{len, len ? content.data() : &dummy};
        EXPECT_EQ(encodeWith([&](AsnBuf *b) { return BEncAsnOcts(b, &v); }), expected) << len;
        AsnOcts back{0, nullptr};
        EXPECT_EQ(decodeWith(expected, [&](AsnBuf *b, uint32_t *c) { return BDecAsnOcts(b, &back, c); }), 0u);
        EXPECT_EQ(Bytes(back.octs, back.octs + back.octetLen), content);
        AsnOctsFree(&back);

        // One byte short: the length is beyond the data.
        if (len > 0) {
            // The header now promises one byte more than is there: for length 1, 0401xx is cut to
            // 0401. Length 0 is left out because the cut would remove the length octet itself.
            // back was reset by the free above, and a failed decoding must leave it null.
            Bytes cut(expected.begin(), expected.end() - 1);
            EXPECT_EQ(decodeWith(cut, [&](AsnBuf *b, uint32_t *c) { return BDecAsnOcts(b, &back, c); }),
                      ASN_DECODE_FAIL);
            EXPECT_EQ(back.octs, nullptr);
        }
    }
}

// Length 2^24 and the largest 4-octet length, without building the data
// through OpenSSL: the header equals ASN1_put_object's.
TEST(AsnOctetLike, SixteenMebibyteString) {
    // 2^24 is the first length that needs four length octets: ffffff still fits in three, 01000000
    // does not. The header is thus tag, 84 and four octets, 6 bytes in all.
    const uint32_t len = 1u << 24;
    Bytes content(len, 0x5A);
    AsnOcts v{len, content.data()};
    auto got = encodeWith([&](AsnBuf *b) { return BEncAsnOcts(b, &v); });
    ASSERT_TRUE(got.has_value());
    Bytes header = asn_test::opensslHeader(0, static_cast<int>(len), V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
    EXPECT_EQ(toHex(header), "048401000000");
    EXPECT_EQ(Bytes(got->begin(), got->begin() + 6), header);
    EXPECT_EQ(got->size(), len + 6);
    AsnOcts back{0, nullptr};
    ASSERT_EQ(decodeWith(*got, [&](AsnBuf *b, uint32_t *c) { return BDecAsnOcts(b, &back, c); }), 0u);
    EXPECT_EQ(back.octetLen, len);
    // memcmp looks at the decoded buffer in place, which saves copying another 16 MiB into a
    // vector.
    EXPECT_EQ(std::memcmp(back.octs, content.data(), len), 0);
    AsnOctsFree(&back);
}

TEST(AsnBits, EncodingsMatchOpenSsl) {
    struct Case {
        const char *spec;
        uint32_t bitLen;
        const char *bits;
    };
    // BITLIST names the bits to set, bit 0 being the highest of the first byte. 0,3,5 is 10010100
    // = 94 with 6 bits used, so 2 are unused; 0,8 reaches into a second byte, 8080, with 9 bits
    // used and 7 unused.
    const Case cases[] = {
        {"FORMAT:HEX,BITSTRING:0a3b", 16, "0a3b"},
        {"FORMAT:BITLIST,BITSTRING:0,1", 2, "c0"},
        {"FORMAT:BITLIST,BITSTRING:0,3,5", 6, "94"},
        {"FORMAT:BITLIST,BITSTRING:0,8", 9, "8080"},
    };
    AsnMemberDesc m = plainMember(AsnBitsDesc);
    for (const Case &c : cases) {
        Bytes bits = hex(c.bits);
        AsnBits v{c.bitLen, bits.data(), static_cast<uint32_t>(bits.size())};
        Bytes expected = opensslGen(c.spec);
        ASSERT_FALSE(expected.empty()) << c.spec;
        EXPECT_EQ(encodeMember(m, &v), expected) << c.spec;
    }
    // A one-byte value has its unused bits cleared; an empty or all-zero
    // value is written as one zero bit.
    uint8_t dirty = 0xFF;
    AsnBits three{3, &dirty, 1};
    // 3 of 8 bits are used, which leaves 5 unused: ff is masked to e0 and the count octet is 05.
    EXPECT_EQ(toHex(*encodeMember(m, &three)), "030205e0");
    uint8_t zeros[2] = {0, 0};
    AsnBits allZero{16, zeros, 2};
    EXPECT_EQ(toHex(*encodeMember(m, &allZero)), "03020700");
    AsnBits empty{0, nullptr, 0};
    // With no bits the pointer may be null. The result is the same as for sixteen zero bits: count
    // 07 and one byte 00.
    EXPECT_EQ(toHex(*encodeWith([&](AsnBuf *b) { return BEncAsnBits(b, &empty); })), "03020700");
}

TEST(AsnBigInt, EncodingsMatchOpenSslAndReadBack) {
    tavu_test::TestRng rng(5);
    AsnMemberDesc m = plainMember(AsnBigIntDesc);
    // The lengths surround the changes in the length field and end at 516, the most the record
    // holds. A sign byte moves the step: 255 bytes with the top bit set take 256 content bytes, so
    // the length goes from 81ff to 820100.
    for (uint32_t len : {0u, 1u, 2u, 20u, 64u, 128u, 255u, 256u, 257u, 512u, 515u, 516u}) {
        for (int variant = 0; variant < 3; variant++) {
            Bytes mag = rng.bytes(len);
            if (len > 0 && variant == 0) mag[0] |= 0x80;  // needs a sign byte
            if (len > 0 && variant == 1) mag[0] &= 0x7F;
            // The comma keeps both assignments under the condition. At length 2 the number becomes
            // zero, which must still be written as 020100. At length 0 the three variants are the
            // same empty number, also written as zero.
            if (len > 1 && variant == 2) mag[0] = 0, mag[1] = 0; // leading zeros dropped
            SEC_BigInt_S n = makeBigInt(mag);
            Bytes expected = opensslBigInt(mag);
            EXPECT_EQ(encodeMember(m, &n), expected) << len << "/" << variant;
            EXPECT_EQ(encodeWith([&](AsnBuf *b) { return DEncBIGINTEGER(b, &n); }), expected);

            SEC_BigInt_S back{};
            ASSERT_EQ(decodeWith(expected, [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &back, c); }), 0u);
            // The decoded number holds no sign byte and no leading zeros,
            // except that zero stays one byte.
            size_t skip = 0;
            while (skip + 1 < mag.size() && mag[skip] == 0) skip++;
            // The loop above stops before the last byte, so 00 00 05 gives 05 and 00 00 gives a
            // single 00. An empty magnitude has no byte to keep and needs the explicit 00.
            Bytes minimal = mag.empty() ? Bytes{0} : Bytes(mag.begin() + skip, mag.end());
            EXPECT_EQ(Bytes(back.value, back.value + back.length), minimal) << len << "/" << variant;
        }
    }
    // 0x80 followed by 255 bytes: 257 content bytes with the leading 00.
    Bytes mag(256, 0x11);
    // The top bit of the first byte forces the sign byte: 256 + 1 = 257 = 0x0101, written as
    // 820101, and the fifth octet of the encoding is the 00 itself.
    mag[0] = 0x80;
    SEC_BigInt_S n = makeBigInt(mag);
    auto enc = encodeMember(m, &n);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(toHex(Bytes(enc->begin(), enc->begin() + 5)), "0282010100");
}

TEST(AsnBigInt, DecodingLimitsAndLeadingZeros) {
    SEC_BigInt_S v{};
    // Not minimal, but accepted: both leading zeros are dropped and the one byte 01 remains.
    EXPECT_EQ(decodeWith(hex("0203000001"), [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }), 0u);
    EXPECT_EQ(v.length, 1u);
    EXPECT_EQ(v.value[0], 1);

    // Codes left on the stack by earlier work would be popped first below, so it is emptied here;
    // a pop that returns 0 marks the end.
    while (SEC_errStackPop() != 0) {
    }
    // 516 bytes after stripping fit; 517 fail and push 55/4001.
    Bytes fits = opensslBigInt(Bytes(516, 0x7F));
    EXPECT_EQ(decodeWith(fits, [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }), 0u);
    EXPECT_EQ(v.length, 516u);
    // 0x0207 is 519 content bytes: the two zeros given here and 517 bytes of 7f from the resize.
    // Stripping leaves 517, one over the limit, so the refusal does not depend on the padding.
    Bytes padded = hex("02820207 0000");
    padded.resize(padded.size() + 517, 0x7F);
    EXPECT_EQ(decodeWith(padded, [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }), ASN_DECODE_FAIL);
    EXPECT_EQ(SEC_errStackPop(), (55u << 16) | 4001u);
    // The second pop returns 0, so the failure pushed exactly one code.
    EXPECT_EQ(SEC_errStackPop(), 0u);

    // In order: no content bytes, an indefinite length, an OCTET STRING tag, and a length of 2
    // with a single byte behind it.
    for (const char *bad : {"0200", "0280", "0401ff", "020201"}) {
        EXPECT_EQ(decodeWith(hex(bad), [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }),
                  ASN_DECODE_FAIL)
            << bad;
    }
    // A record claiming more than 516 bytes is not read past its end.
    SEC_BigInt_S corrupt{};
    // One above the largest accepted length, 516. The encoder has to check length before it
    // copies, and report a failure rather than a shortened number.
    corrupt.length = 517;
    EXPECT_FALSE(encodeWith([&](AsnBuf *b) { return DEncBIGINTEGER(b, &corrupt); }).has_value());
}

} // namespace
