// Identifiers and lengths against OpenSSL's ASN1_put_object, and the
// identifiers the decoder cannot hold.
#include <gtest/gtest.h>

#include "crypto/asn1/asn_tag.h"
#include "asn_openssl_util.h"

namespace {

using asn_test::decodeWith;
using asn_test::encodeWith;
using asn_test::opensslHeader;
using tavu_test::Bytes;
using tavu_test::hex;

TEST(AsnTag, IdentifiersMatchOpenSsl) {
    struct Case {
        uint8_t cls;
        uint8_t form;
        uint32_t number;
        int osslClass;
        int osslCons;
    };
    const Case cases[] = {
        {ASN_UNIV, ASN_PRIM, 2, V_ASN1_UNIVERSAL, 0},     {ASN_UNIV, ASN_CONS, 16, V_ASN1_UNIVERSAL, 1},
        {ASN_CNTX, ASN_CONS, 0, V_ASN1_CONTEXT_SPECIFIC, 1}, {ASN_CNTX, ASN_PRIM, 30, V_ASN1_CONTEXT_SPECIFIC, 0},
        {ASN_CNTX, ASN_CONS, 31, V_ASN1_CONTEXT_SPECIFIC, 1}, {ASN_CNTX, ASN_CONS, 200, V_ASN1_CONTEXT_SPECIFIC, 1},
        {ASN_APPL, ASN_PRIM, 127, V_ASN1_APPLICATION, 0},  {ASN_PRIV, ASN_PRIM, 128, V_ASN1_PRIVATE, 0},
        {ASN_CNTX, ASN_PRIM, 16383, V_ASN1_CONTEXT_SPECIFIC, 0}, {ASN_CNTX, ASN_PRIM, 16384, V_ASN1_CONTEXT_SPECIFIC, 0},
        {ASN_CNTX, ASN_PRIM, 2097151, V_ASN1_CONTEXT_SPECIFIC, 0},
    };
    for (const Case &c : cases) {
        // OpenSSL writes the identifier and then the length (0 here).
        Bytes expected = opensslHeader(c.osslCons, 0, static_cast<int>(c.number), c.osslClass);
        expected.pop_back();
        auto got = encodeWith([&](AsnBuf *b) { return BEncTag(b, c.cls, c.form, c.number); });
        ASSERT_TRUE(got.has_value()) << c.number;
        EXPECT_EQ(*got, expected) << c.number;

        // Reading it back gives the tag word that AsnMakeTag builds.
        AsnTag read = 0;
        uint32_t used = 0;
        decodeWith(*got, [&](AsnBuf *b, uint32_t *counter) {
            read = BDecTag(b, counter);
            return 0u;
        }, &used);
        EXPECT_EQ(read, AsnMakeTag(c.cls, c.form, c.number)) << c.number;
        EXPECT_EQ(used, got->size());
    }
    EXPECT_EQ(AsnMakeTag(ASN_CNTX, ASN_CONS, 0), 0xA0000000u);
    EXPECT_EQ(AsnMakeTag(ASN_UNIV, ASN_CONS, 16), 0x30000000u);
    EXPECT_EQ(AsnMakeTag(ASN_CNTX, ASN_CONS, 200), 0xBF814800u);
}

// A number of 2^21 or more needs five identifier octets, which the tag word
// cannot hold: the encoder refuses it, and the decoder refuses such input
// rather than reading part of the identifier as the length.
TEST(AsnTag, IdentifiersTheDecoderCannotHoldFailBothWays) {
    EXPECT_FALSE(encodeWith([](AsnBuf *b) { return BEncTag(b, ASN_CNTX, ASN_PRIM, 1u << 21); }).has_value());
    EXPECT_FALSE(encodeWith([](AsnBuf *b) { return BEncTag(b, ASN_CNTX, ASN_PRIM, 0xFFFFFFFF); }).has_value());
    EXPECT_EQ(AsnMakeTag(ASN_CNTX, ASN_PRIM, 1u << 21), 0xFFFFFFFFu);

    Bytes fiveOctets = opensslHeader(0, 1, 1 << 21, V_ASN1_CONTEXT_SPECIFIC);
    ASSERT_EQ(fiveOctets.size(), 6u); // 9F 81 80 80 00, length 01
    AsnTag read = 0;
    bool readError = false;
    asn_test::MessageCapture msgs;
    decodeWith(fiveOctets, [&](AsnBuf *b, uint32_t *counter) {
        read = BDecTag(b, counter);
        readError = AsnBufReadError(b);
        return 0u;
    });
    EXPECT_EQ(read, 0xFFFFFFFFu);
    EXPECT_TRUE(readError);

    // Past the end of the data, in the first or a later octet.
    for (const char *h : {"", "1f", "bf81"}) {
        decodeWith(hex(h), [&](AsnBuf *b, uint32_t *counter) {
            read = BDecTag(b, counter);
            return 0u;
        });
        EXPECT_EQ(read, 0xFFFFFFFFu) << h;
    }
    EXPECT_TRUE(msgs.saw("BDecTag: ERROR - decoded past the end of data"));
}

TEST(AsnLen, DefiniteLengthsMatchOpenSsl) {
    const uint32_t lengths[] = {0, 1, 127, 128, 255, 256, 65535, 65536, 16777215, 16777216, 0x7FFFFFFF};
    for (uint32_t len : lengths) {
        Bytes expected = opensslHeader(0, static_cast<int>(len), V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
        expected.erase(expected.begin()); // drop the identifier
        auto got = encodeWith([&](AsnBuf *b) { return BEncDefLen(b, len); });
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, expected) << len;
    }
    auto full = encodeWith([](AsnBuf *b) { return BEncDefLen(b, 0xFFFFFFFF); });
    EXPECT_EQ(*full, hex("84ffffffff"));
}

} // namespace
