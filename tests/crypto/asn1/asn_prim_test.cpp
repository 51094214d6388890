// Primitive types: the decoders' refusals, members' DEFAULT and OPTIONAL
// integers, copies, comparisons and validation.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_errstack.h"
#include "asn_test_util.h"
#include "tavu_sftposal.h"

namespace {

using asn_test::decodeWith;
using asn_test::decodeMember;
using asn_test::encodeMember;
using asn_test::encodeWith;
using asn_test::makeBigInt;
using asn_test::plainMember;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

TEST(AsnInt, DecodingRefusals) {
    struct Case {
        const char *in;
        const char *text;
    };
    // Five content bytes exceed the four of an AsnInt. For 0201 the refusal comes from DDecLen,
    // which finds no data behind the length, so the content decoder never runs.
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
    // The content decoder is handed length 2 with one byte in the buffer. A full element with this
    // fault is stopped earlier by DDecLen, so a direct call is the way to reach this check.
    EXPECT_EQ(decodeWith(hex("01"), [&](AsnBuf *b, uint32_t *n) { return BDecAsnIntContent(b, 0, 2, &v, n); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnIntContent: ERROR - decoded past end of data \n"));
}

TEST(AsnMember, DefaultAndOptionalIntegers) {
    static const AsnInt kZero = 0;
    // The descriptor holds a pointer to the default, not the number, so kZero has to live as long
    // as the descriptor is used.
    AsnMemberDesc m{&AsnIntDesc, 0, ASN_TAG_EXPLICIT, ASN_DEFAULT, 0, 0, &kZero};
    AsnInt zero = 0, two = 2;
    // A value equal to the default is left out: encoding succeeds and writes nothing, not even the
    // EXPLICIT wrapper. 2 differs, so it is written in full, a003 around 020102.
    EXPECT_EQ(encodeMember(m, &zero), Bytes{});
    EXPECT_EQ(toHex(*encodeMember(m, &two)), "a003020102");
    AsnMemberDesc mandatory = plainMember(AsnIntDesc);
    // A null value is an error for a mandatory member but means absent for an optional one. The
    // first returns no result at all, the second an empty one, and the two must stay
    // distinguishable.
    EXPECT_FALSE(encodeMember(mandatory, nullptr).has_value());
    AsnMemberDesc optional = plainMember(AsnIntDesc, ASN_TAG_NONE, 0, ASN_OPTIONAL);
    EXPECT_EQ(encodeMember(optional, nullptr), Bytes{});
}

TEST(AsnOctetLike, PrimitiveRefusals) {
    struct Case {
        const AsnTypeDesc *type;
        const char *in;
        const char *text;
    };
    // 26 is the OID tag 06 with the constructed bit 20 set. Since an OID is primitive, it counts
    // as a wrong tag just like 04. An empty OID is refused, while an empty OCTET STRING is a legal
    // value.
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
        // A refused input must leave no buffer behind, because this test frees nothing.
        EXPECT_EQ(v.octs, nullptr);
    }
    asn_test::MessageCapture msgs;
    AsnOcts v{0, nullptr};
    // Both content decoders are told of 5 bytes while the buffer holds 2. The direct calls skip
    // the tag and length decoding that would otherwise refuse the element first.
    EXPECT_EQ(decodeWith(hex("2a86"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnOidContent(b, 0, 5, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnOidContent: ERROR - decoded past end of data"));
    EXPECT_EQ(decodeWith(hex("2a86"), [&](AsnBuf *b, uint32_t *c) { return BDecAsnOctsContent(b, 0x04000000, 5, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnOctsContent: ERROR - decoded past end of data"));
}

TEST(AsnOctetLike, CompareCopyDupAndOidCompare) {
    uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    // z shares x's array and differs only in length, so a comparison that looked at the common
    // bytes alone would call them equal. none has a null pointer and must be comparable too.
    AsnOcts x{3, a}, y{3, b}, z{2, a}, none{0, nullptr};
    EXPECT_EQ(AsnOctsCmp(&x, &x), 0);
    EXPECT_NE(AsnOctsCmp(&x, &y), 0);
    EXPECT_NE(AsnOctsCmp(&x, &z), 0);
    // The result has the opposite sense to AsnOctsCmp: 1 means equal and 0 different, whereas
    // AsnOctsCmp returns 0 for equal. Swapping one for the other inverts a condition.
    EXPECT_EQ(AsnOidCmp(&x, &x), 1);
    EXPECT_EQ(AsnOidCmp(&x, &z), 0);
    EXPECT_EQ(AsnOidCmp(&x, &none), 0);

    // copy starts out pointing at a stack array it does not own. AsnOctsCopy has to overwrite the
    // target without freeing its old contents, so a caller must release those first. Copying an
    // absent string resets both fields.
    AsnOcts copy{99, a};
    EXPECT_EQ(AsnOctsCopy(&copy, &none), 0u);
    EXPECT_EQ(copy.octs, nullptr);
    EXPECT_EQ(copy.octetLen, 0u);
    EXPECT_EQ(AsnOctsCopy(&copy, &x), 0u);
    EXPECT_EQ(AsnOctsCmp(&copy, &x), 0);
    // The copy has its own buffer, which is why it needs AsnOctsFree while x does not.
    EXPECT_NE(copy.octs, a);
    AsnOctsFree(&copy);
    AsnOcts *dup = AsnOctsDup(&y);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(AsnOctsCmp(dup, &y), 0);
    // This releases the contents and clears the pointer but leaves the struct, which AsnOctsDup
    // allocated as well. AsnFree must come second, since the contents are reached through the
    // struct.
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
    // The UTF-8 refusals are a lead byte without its continuation (c3), one followed by a byte
    // that is no continuation (c341), a continuation without a lead (80) and a byte that leads
    // nothing (fe). The other types are probed at their edges: VisibleString takes 7e but not 7f,
    // IA5String takes 7f but not 80.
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
        // The element is built by hand because the encoder refuses the invalid contents. One
        // length octet is enough, as each content is shorter than 128 bytes.
        der.insert(der.end(), content.begin(), content.end());
        AsnOcts back{0, nullptr};
        EXPECT_EQ(decodeMember(m, der, &back) == 0, c.valid) << c.content;
        if (!c.valid) {
            EXPECT_EQ(back.octs, nullptr);
        }
        // Runs after both outcomes, so it also gets the null pointer a refused input leaves.
        AsnOctsFree(&back);
    }
}

TEST(AsnBits, Decoding) {
    struct Case {
        const char *in;
        bool ok;
        uint32_t bitLen;
        const char *bits;
    };
    // The first content octet counts the unused bits of the last byte: 030206c0 has one data byte,
    // 8 - 6 = 2 bits. A count of 8 is out of range, 030101 claims an unused bit without a data
    // byte, and 0300 lacks the count itself. 030100 is the valid empty string.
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
    // A length of 0 is reported with the same text as an indefinite length.
    EXPECT_TRUE(msgs.saw("BDecAsnBitsContent: ERROR - indefinite length on primitive"));
    EXPECT_EQ(decodeWith(hex("0201ff"), [&](AsnBuf *b, uint32_t *n) { return BDecAsnBits(b, &v, n); }), ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecAsnBits: ERROR - wrong tag on BIT STRING."));
}

// The second big-integer type keeps one sign byte and writes bytes as given.
TEST(AsnBigInt, RawTypeKeepsTheSignByte) {
    AsnMemberDesc m = plainMember(AsnBigIntRawDesc);
    struct Case {
        const char *in;
        const char *value;
    };
    // Several leading zeros shrink to one, whether or not the next byte needs a sign: 000080 gives
    // 0080 and 000001 gives 0001. A number without leading zeros gets none added.
    const Case cases[] = {{"02020080", "0080"}, {"0203000080", "0080"}, {"020400000001", "0001"}, {"020101", "01"}};
    for (const Case &c : cases) {
        SEC_BigInt_S v{};
        ASSERT_EQ(decodeMember(m, hex(c.in), &v), 0u) << c.in;
        EXPECT_EQ(toHex(v.value, v.length), c.value) << c.in;
    }
    SEC_BigInt_S v = makeBigInt(hex("0080"));
    // Two stored bytes give two content bytes: the 00 is written from the value, not added by the
    // encoder. An empty number has no byte to write and fails here, while AsnBigIntDesc encodes it
    // as zero.
    EXPECT_EQ(toHex(*encodeMember(m, &v)), "02020080");
    SEC_BigInt_S empty{};
    EXPECT_FALSE(encodeMember(m, &empty).has_value());
}

TEST(AsnAny, WholeElement) {
    AsnOcts v{0, nullptr};
    uint32_t used = 0;
    // The element is 5 bytes, 2 of header and 3 of contents; the ff after it belongs to whatever
    // follows. The result keeps the header, and the consumed count stops before the ff.
    Bytes in = hex("3003020105ff");
    EXPECT_EQ(decodeWith(in, [&](AsnBuf *b, uint32_t *c) { return BDecUnknownAsnAny(b, &v, c); }, &used), 0u);
    EXPECT_EQ(toHex(v.octs, v.octetLen), "3003020105");
    EXPECT_EQ(v.octs[v.octetLen], 0);
    EXPECT_EQ(used, 5u);
    // Also clears the pointer, which the null check at the end of the test relies on.
    AsnOctsFree(&v);

    asn_test::MessageCapture msgs;
    // The element is properly closed by 0000 but refused all the same: the decoder takes the size
    // to copy from the header, and 80 gives none.
    EXPECT_EQ(decodeWith(hex("30800201050000"), [&](AsnBuf *b, uint32_t *c) { return BDecUnknownAsnAny(b, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecUnknownAsnAny: ERROR - indef length object found"));
    // The header announces 5 content bytes and only 3 follow.
    EXPECT_EQ(decodeWith(hex("3005020105"), [&](AsnBuf *b, uint32_t *c) { return BDecUnknownAsnAny(b, &v, c); }),
              ASN_DECODE_FAIL);
    EXPECT_TRUE(msgs.saw("BDecUnknownAsnAny: ERROR - decoded past end of data"));
    EXPECT_EQ(v.octs, nullptr);
}

} // namespace
