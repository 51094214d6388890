// Primitive types: encodings equal to OpenSSL's for the same values,
// OpenSSL's encodings decoded back, and the decoders' refusals.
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
using asn_test::encodeWith;
using asn_test::opensslGen;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

AsnMemberDesc plainMember(const AsnTypeDesc &t, uint16_t tagging = ASN_TAG_NONE, uint32_t tagNum = 0, uint16_t flags = 0) {
    return AsnMemberDesc{&t, tagNum, tagging, flags, 0, 0, nullptr};
}

// Encodes a value through the type's member-level encoder (with its EXPLICIT
// wrapper, if any).
std::optional<Bytes> encodeMember(const AsnMemberDesc &m, void *value) {
    return encodeWith([&](AsnBuf *b) { return AsnEncMemberValue(b, value, &m); });
}

SEC_ErrCode decodeMember(const AsnMemberDesc &m, const Bytes &in, void *value, uint32_t *used = nullptr) {
    return decodeWith(in, [&](AsnBuf *b, uint32_t *counter) { return AsnDecMemberValue(b, value, counter, &m); }, used);
}

TEST(AsnInt, EncodingsMatchOpenSsl) {
    const int32_t values[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, -256, 32767, 32768, -32768, -32769,
                              65535, 8388607, 8388608, -8388608, -8388609, 0x7FFFFFFF, INT32_MIN};
    AsnMemberDesc intMember = plainMember(AsnIntDesc);
    AsnMemberDesc enumMember = plainMember(AsnEnumDesc);
    for (int32_t v : values) {
        AsnInt value = v;
        Bytes expected = opensslGen("INTEGER:" + std::to_string(v));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(encodeMember(intMember, &value), expected) << v;
        EXPECT_EQ(encodeWith([&](AsnBuf *b) { return BEncAsnInt(b, &value); }), expected) << v;

        // OpenSSL's encoding reads back to the value.
        AsnInt back = 12345;
        uint32_t used = 0;
        EXPECT_EQ(decodeMember(intMember, expected, &back, &used), 0u);
        EXPECT_EQ(back, v);
        EXPECT_EQ(used, expected.size());

        Bytes enumExpected = opensslGen("ENUMERATED:" + std::to_string(v));
        EXPECT_EQ(encodeMember(enumMember, &value), enumExpected) << v;
        EXPECT_EQ(decodeWith(enumExpected, [&](AsnBuf *b, uint32_t *c) { return BDecAsnEnum(b, &back, c); }), 0u);
        EXPECT_EQ(back, v);
    }
    AsnInt minus129 = -129;
    EXPECT_EQ(toHex(*encodeMember(intMember, &minus129)), "0202ff7f");
}

TEST(AsnInt, RandomValuesRoundTripWithOpenSsl) {
    tavu_test::TestRng rng(11);
    AsnMemberDesc m = plainMember(AsnIntDesc);
    for (int i = 0; i < 2000; i++) {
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
        ASSERT_EQ(encodeMember(m, &v), expected) << v;
        AsnInt back = 0;
        ASSERT_EQ(decodeMember(m, expected, &back), 0u);
        ASSERT_EQ(back, v);
    }
}

TEST(AsnInt, DecodingRefusals) {
    struct Case {
        const char *in;
        const char *text;
    };
    const Case cases[] = {
        {"02050102030405", "BDecAsnIntContent: ERROR - integer to big to decode."},
        {"0200", "empty integer"},
        {"0280", "integer to big to decode."}, // an indefinite length is no integer
        {"0201", "DDecLen: ERROR - Invalid Length"},
        {"0401ff", "BDecAsnInt: ERROR wrong tag on INTEGER."},
        {"", "BDecTag: ERROR - decoded past the end of data"},
    };
    for (const Case &c : cases) {
        asn_test::MessageCapture msgs;
        AsnInt v = 0;
        EXPECT_EQ(decodeWith(hex(c.in), [&](AsnBuf *b, uint32_t *n) { return BDecAsnInt(b, &v, n); }), ASN_DECODE_FAIL)
            << c.in;
        EXPECT_TRUE(msgs.saw(c.text)) << c.in;
    }
    // Contents of the given length that run past the data.
    asn_test::MessageCapture msgs;
    AsnInt v = 0;
    EXPECT_EQ(decodeWith(hex("01"), [&](AsnBuf *b, uint32_t *n) { return BDecAsnIntContent(b, 0, 2, &v, n); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnIntContent: ERROR - decoded past end of data \n"));
}

// Tagged members against OpenSSL's IMPLICIT and EXPLICIT generator.
TEST(AsnMember, ContextTagsMatchOpenSsl) {
    struct Case {
        const char *spec;
        uint16_t tagging;
        uint32_t tagNum;
    };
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
    EXPECT_EQ(toHex(opensslGen("IMPLICIT:200C,INTEGER:1")), "9f81480101");

    // A context tag where the universal one is expected, and the reverse.
    AsnInt v = 0;
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc), hex("800101"), &v), ASN_DECODE_FAIL);
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc, ASN_TAG_IMPLICIT, 0), hex("020101"), &v), ASN_DECODE_FAIL);
    // An EXPLICIT wrapper whose length disagrees with its contents.
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc, ASN_TAG_EXPLICIT, 0), hex("a004020101ff"), &v), ASN_DECODE_FAIL);
    // An indefinite EXPLICIT wrapper ends in end-of-contents.
    uint32_t used = 0;
    EXPECT_EQ(decodeMember(plainMember(AsnIntDesc, ASN_TAG_EXPLICIT, 0), hex("a0800201050000"), &v, &used), 0u);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(used, 7u);
}

TEST(AsnMember, DefaultAndOptionalIntegers) {
    static const AsnInt kZero = 0;
    AsnMemberDesc m{&AsnIntDesc, 0, ASN_TAG_EXPLICIT, ASN_DEFAULT, 0, 0, &kZero};
    AsnInt zero = 0, two = 2;
    EXPECT_EQ(encodeMember(m, &zero), Bytes{});
    EXPECT_EQ(toHex(*encodeMember(m, &two)), "a003020102");
    AsnMemberDesc mandatory = plainMember(AsnIntDesc);
    EXPECT_FALSE(encodeMember(mandatory, nullptr).has_value());
    AsnMemberDesc optional = plainMember(AsnIntDesc, ASN_TAG_NONE, 0, ASN_OPTIONAL);
    EXPECT_EQ(encodeMember(optional, nullptr), Bytes{});
}

TEST(AsnBool, EncodingAndDecoding) {
    AsnMemberDesc m = plainMember(AsnBoolDesc);
    AsnBool t = 1, f = 0;
    EXPECT_EQ(encodeMember(m, &t), opensslGen("BOOLEAN:TRUE"));
    EXPECT_EQ(encodeMember(m, &f), opensslGen("BOOLEAN:FALSE"));
    EXPECT_EQ(toHex(*encodeWith([&](AsnBuf *b) { return BEncAsnBool(b, &t); })), "0101ff");

    struct Case {
        const char *in;
        bool ok;
        AsnBool value;
        const char *text;
    };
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
        uint8_t emptyByte = 0;
        if (content.empty()) v.octs = &emptyByte;
        Bytes expected = opensslGen(c.spec);
        ASSERT_FALSE(expected.empty()) << c.spec;
        AsnMemberDesc m = plainMember(*c.type);
        EXPECT_EQ(encodeMember(m, &v), expected) << c.spec;

        AsnOcts back{0, nullptr};
        uint32_t used = 0;
        ASSERT_EQ(decodeMember(m, expected, &back, &used), 0u) << c.spec;
        EXPECT_EQ(Bytes(back.octs, back.octs + back.octetLen), content) << c.spec;
        EXPECT_EQ(back.octs[back.octetLen], 0) << "terminating zero";
        EXPECT_EQ(used, expected.size());
        m.type->funcs->free(&back, &m);
        EXPECT_EQ(back.octs, nullptr);
        EXPECT_EQ(back.octetLen, 0u);
    }
}

// The OCTET STRING length boundaries, each equal to OpenSSL's encoding.
TEST(AsnOctetLike, LengthBoundaries) {
    tavu_test::TestRng rng(3);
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
    EXPECT_EQ(std::memcmp(back.octs, content.data(), len), 0);
    AsnOctsFree(&back);
}

TEST(AsnOctetLike, PrimitiveRefusals) {
    struct Case {
        const AsnTypeDesc *type;
        const char *in;
        const char *text;
    };
    const Case cases[] = {
        {&AsnOctsDesc, "0480", "BDecAsnOctsContent: ERROR - indefinite length on primitive"},
        {&AsnOctsDesc, "0201ff", "BDecAsnOcts: ERROR - wrong tag on OCTET STRING."},
        {&AsnOidDesc, "0600", "BDecAsnOidContent: ERROR - empty object identifier"},
        {&AsnOidDesc, "0680", "BDecAsnOidContent: ERROR - indefinite length on primitive"},
        {&AsnOidDesc, "260101", "BDecAsnOid: ERROR - wrong tag on OBJECT IDENTIFIER."},
        {&AsnOidDesc, "0401ff", "BDecAsnOid: ERROR - wrong tag on OBJECT IDENTIFIER."},
    };
    for (const Case &c : cases) {
        asn_test::MessageCapture msgs;
        AsnOcts v{0, nullptr};
        EXPECT_EQ(decodeMember(plainMember(*c.type), hex(c.in), &v), ASN_DECODE_FAIL) << c.in;
        EXPECT_TRUE(msgs.saw(c.text)) << c.in;
        EXPECT_EQ(v.octs, nullptr);
    }
    asn_test::MessageCapture msgs;
    AsnOcts v{0, nullptr};
    EXPECT_EQ(decodeWith(hex("2a86"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnOidContent(b, 0, 5, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnOidContent: ERROR - decoded past end of data"));
    EXPECT_EQ(decodeWith(hex("2a86"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnOctsContent(b, 0x04000000, 5, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnOctsContent: ERROR - decoded past end of data"));
}

TEST(AsnOctetLike, CompareCopyDupAndOidCompare) {
    uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    AsnOcts x{3, a}, y{3, b}, z{2, a}, none{0, nullptr};
    EXPECT_EQ(AsnOctsCmp(&x, &x), 0);
    EXPECT_NE(AsnOctsCmp(&x, &y), 0);
    EXPECT_NE(AsnOctsCmp(&x, &z), 0);
    EXPECT_EQ(AsnOidCmp(&x, &x), 1);
    EXPECT_EQ(AsnOidCmp(&x, &z), 0);
    EXPECT_EQ(AsnOidCmp(&x, &none), 0);

    AsnOcts copy{99, a};
    EXPECT_EQ(AsnOctsCopy(&copy, &none), 0u);
    EXPECT_EQ(copy.octs, nullptr);
    EXPECT_EQ(copy.octetLen, 0u);
    EXPECT_EQ(AsnOctsCopy(&copy, &x), 0u);
    EXPECT_EQ(AsnOctsCmp(&copy, &x), 0);
    EXPECT_NE(copy.octs, a);
    AsnOctsFree(&copy);
    AsnOcts *dup = AsnOctsDup(&y);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(AsnOctsCmp(dup, &y), 0);
    AsnOctsWipeFree(dup);
    EXPECT_EQ(dup->octs, nullptr);
    AsnFree(dup);
}

TEST(AsnCharString, Validation) {
    struct Case {
        const AsnTypeDesc *type;
        const char *content;
        bool valid;
        const char *text;
    };
    const Case cases[] = {
        {&AsnUTF8StringDesc, "", true, nullptr},
        {&AsnUTF8StringDesc, "c3a9e282acf09f9880", true, nullptr},
        {&AsnUTF8StringDesc, "f8888080 80", true, nullptr}, // five-byte form, as the lead table allows
        {&AsnUTF8StringDesc, "c3", false, "BEncUTF8StringContent: ERROR - Invalid UTF-8 Encoding"},
        {&AsnUTF8StringDesc, "c341", false, "Invalid UTF-8 Encoding"},
        {&AsnUTF8StringDesc, "80", false, "Invalid UTF-8 Encoding"},
        {&AsnUTF8StringDesc, "fe", false, "Invalid UTF-8 Encoding"},
        {&AsnNumericStringDesc, "30392020", true, nullptr},
        {&AsnNumericStringDesc, "3041", false, "BEncNumericStringContent: ERROR - Format Error"},
        {&AsnPrintableStringDesc, "2a", false, "BEncPrintableStringContent: ERROR - Format Error"},
        {&AsnPrintableStringDesc, "40", false, "BEncPrintableStringContent: ERROR - Format Error"},
        {&AsnIA5StringDesc, "007f", true, nullptr},
        {&AsnIA5StringDesc, "80", false, "BEncIA5StringContent: ERROR - Invalid IA5String"},
        {&AsnVisibleStringDesc, "7e", true, nullptr},
        {&AsnVisibleStringDesc, "1b", false, "BEncVisibleStringContent: ERROR - Format Error"},
        {&AsnVisibleStringDesc, "7f", false, "BEncVisibleStringContent: ERROR - Format Error"},
        {&AsnBMPStringDesc, "ff80", true, nullptr}, // unchecked type
    };
    for (const Case &c : cases) {
        Bytes content = hex(c.content);
        uint8_t dummy = 0;
        AsnOcts v{static_cast<uint32_t>(content.size()), content.empty() ? &dummy : content.data()};
        AsnMemberDesc m = plainMember(*c.type);
        asn_test::MessageCapture msgs;
        auto enc = encodeMember(m, &v);
        EXPECT_EQ(enc.has_value(), c.valid) << c.content;
        if (!c.valid) {
            EXPECT_TRUE(msgs.saw(c.text)) << c.content;
        }

        // The same check after decoding; a failure leaves nothing allocated.
        Bytes der = {c.type->tag, static_cast<uint8_t>(content.size())};
        der.insert(der.end(), content.begin(), content.end());
        AsnOcts back{0, nullptr};
        EXPECT_EQ(decodeMember(m, der, &back) == 0, c.valid) << c.content;
        if (!c.valid) {
            EXPECT_EQ(back.octs, nullptr);
        }
        AsnOctsFree(&back);
    }
}

TEST(AsnBits, EncodingsMatchOpenSsl) {
    struct Case {
        const char *spec;
        uint32_t bitLen;
        const char *bits;
    };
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
    EXPECT_EQ(toHex(*encodeMember(m, &three)), "030205e0");
    uint8_t zeros[2] = {0, 0};
    AsnBits allZero{16, zeros, 2};
    EXPECT_EQ(toHex(*encodeMember(m, &allZero)), "03020700");
    AsnBits empty{0, nullptr, 0};
    EXPECT_EQ(toHex(*encodeWith([&](AsnBuf *b) { return BEncAsnBits(b, &empty); })), "03020700");
}

TEST(AsnBits, Decoding) {
    struct Case {
        const char *in;
        bool ok;
        uint32_t bitLen;
        const char *bits;
    };
    const Case cases[] = {
        {"030100", true, 0, ""},
        {"0303000a3b", true, 16, "0a3b"},
        {"030206c0", true, 2, "c0"},
        {"03020800", false, 0, nullptr},
        {"030101", false, 0, nullptr},
        {"0300", false, 0, nullptr},
        {"0380", false, 0, nullptr},
        {"040100", false, 0, nullptr},
        {"03030001", false, 0, nullptr},
    };
    for (const Case &c : cases) {
        AsnBits v{0, nullptr, 0};
        SEC_ErrCode rc = decodeWith(hex(c.in), [&](AsnBuf *b, uint32_t *n) { return BDecAsnBits(b, &v, n); });
        EXPECT_EQ(rc == 0, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v.bitLen, c.bitLen) << c.in;
            EXPECT_EQ(toHex(v.bits, v.byteLen), c.bits) << c.in;
        }
        AsnBitsFree(&v);
    }
    asn_test::MessageCapture msgs;
    AsnBits v{0, nullptr, 0};
    EXPECT_EQ(decodeWith(hex("0300"), [&](AsnBuf *b, uint32_t *n) { return BDecAsnBits(b, &v, n); }), ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnBitsContent: ERROR - indefinite length on primitive"));
    EXPECT_EQ(decodeWith(hex("0201ff"), [&](AsnBuf *b, uint32_t *n) { return BDecAsnBits(b, &v, n); }), ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnBits: ERROR - wrong tag on BIT STRING."));
}

// The DER of a non-negative number from OpenSSL's BIGNUM encoder.
Bytes opensslBigInt(const Bytes &magnitude) {
    BIGNUM *bn = BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr);
    ASN1_INTEGER *ai = BN_to_ASN1_INTEGER(bn, nullptr);
    unsigned char *der = nullptr;
    int len = i2d_ASN1_INTEGER(ai, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    ASN1_INTEGER_free(ai);
    BN_free(bn);
    return out;
}

SEC_BigInt_S makeBigInt(const Bytes &b) {
    SEC_BigInt_S n{};
    n.length = static_cast<uint32_t>(b.size());
    if (!b.empty()) std::memcpy(n.value, b.data(), b.size());
    return n;
}

TEST(AsnBigInt, EncodingsMatchOpenSslAndReadBack) {
    tavu_test::TestRng rng(5);
    AsnMemberDesc m = plainMember(AsnBigIntDesc);
    for (uint32_t len : {0u, 1u, 2u, 20u, 64u, 128u, 255u, 256u, 257u, 512u, 515u, 516u}) {
        for (int variant = 0; variant < 3; variant++) {
            Bytes mag = rng.bytes(len);
            if (len > 0 && variant == 0) mag[0] |= 0x80;  // needs a sign byte
            if (len > 0 && variant == 1) mag[0] &= 0x7F;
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
            Bytes minimal = mag.empty() ? Bytes{0} : Bytes(mag.begin() + skip, mag.end());
            EXPECT_EQ(Bytes(back.value, back.value + back.length), minimal) << len << "/" << variant;
        }
    }
    // 0x80 followed by 255 bytes: 257 content bytes with the leading 00.
    Bytes mag(256, 0x11);
    mag[0] = 0x80;
    SEC_BigInt_S n = makeBigInt(mag);
    auto enc = encodeMember(m, &n);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(toHex(Bytes(enc->begin(), enc->begin() + 5)), "0282010100");
}

TEST(AsnBigInt, DecodingLimitsAndLeadingZeros) {
    SEC_BigInt_S v{};
    EXPECT_EQ(decodeWith(hex("0203000001"), [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }), 0u);
    EXPECT_EQ(v.length, 1u);
    EXPECT_EQ(v.value[0], 1);

    while (SEC_errStackPop() != 0) {
    }
    // 516 bytes after stripping fit; 517 fail and push 55/4001.
    Bytes fits = opensslBigInt(Bytes(516, 0x7F));
    EXPECT_EQ(decodeWith(fits, [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }), 0u);
    EXPECT_EQ(v.length, 516u);
    Bytes padded = hex("02820207 0000");
    padded.resize(padded.size() + 517, 0x7F);
    EXPECT_EQ(decodeWith(padded, [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }), ASN_DECODE_FAIL);
    EXPECT_EQ(SEC_errStackPop(), (55u << 16) | 4001u);
    EXPECT_EQ(SEC_errStackPop(), 0u);

    for (const char *bad : {"0200", "0280", "0401ff", "020201"}) {
        EXPECT_EQ(decodeWith(hex(bad), [&](AsnBuf *b, uint32_t *c) { return DDecBIGINTEGER(b, &v, c); }),
                  ASN_DECODE_FAIL)
            << bad;
    }
    // A record claiming more than 516 bytes is not read past its end.
    SEC_BigInt_S corrupt{};
    corrupt.length = 517;
    EXPECT_FALSE(encodeWith([&](AsnBuf *b) { return DEncBIGINTEGER(b, &corrupt); }).has_value());
}

// The second big-integer type keeps one sign byte and writes bytes as given.
TEST(AsnBigInt, RawTypeKeepsTheSignByte) {
    AsnMemberDesc m = plainMember(AsnBigIntRawDesc);
    struct Case {
        const char *in;
        const char *value;
    };
    const Case cases[] = {{"02020080", "0080"}, {"0203000080", "0080"}, {"020400000001", "0001"}, {"020101", "01"}};
    for (const Case &c : cases) {
        SEC_BigInt_S v{};
        ASSERT_EQ(decodeMember(m, hex(c.in), &v), 0u) << c.in;
        EXPECT_EQ(toHex(v.value, v.length), c.value) << c.in;
    }
    SEC_BigInt_S v = makeBigInt(hex("0080"));
    EXPECT_EQ(toHex(*encodeMember(m, &v)), "02020080");
    SEC_BigInt_S empty{};
    EXPECT_FALSE(encodeMember(m, &empty).has_value());
}

TEST(AsnAny, WholeElement) {
    AsnOcts v{0, nullptr};
    uint32_t used = 0;
    Bytes in = hex("3003020105ff");
    EXPECT_EQ(decodeWith(in, [&](AsnBuf *b, uint32_t *c) { return BDecUnknownAsnAny(b, &v, c); }, &used), 0u);
    EXPECT_EQ(toHex(v.octs, v.octetLen), "3003020105");
    EXPECT_EQ(v.octs[v.octetLen], 0);
    EXPECT_EQ(used, 5u);
    AsnOctsFree(&v);

    asn_test::MessageCapture msgs;
    EXPECT_EQ(decodeWith(hex("30800201050000"), [&](AsnBuf *b, uint32_t *c) { return BDecUnknownAsnAny(b, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecUnknownAsnAny: ERROR - indef length object found"));
    EXPECT_EQ(decodeWith(hex("3005020105"), [&](AsnBuf *b, uint32_t *c) { return BDecUnknownAsnAny(b, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecUnknownAsnAny: ERROR - decoded past end of data"));
    EXPECT_EQ(v.octs, nullptr);
}

} // namespace
