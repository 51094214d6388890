// The template engine on records of the fixture types: its rules for absent,
// OPTIONAL and DEFAULT members, SET, SET OF order, CHOICE and nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crypto/asn1/asn_member.h"
#include "crypto/common/sec_errstack.h"
#include "asn_test_util.h"
#include "asn_types_fixture.h"
#include "tavu_sftposal.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// Records built by hand own their parts through the allocator, so that
// SEC_asnFree releases them like decoded ones.
template <class T> T *newRecord() { return static_cast<T *>(AsnAlloc(sizeof(T))); }

TEST(AsnTemplate, MissingMandatoryMembersFailToEncode) {
    Outer o{};
    EXPECT_FALSE(encodeRecord(&o, kOuterDesc).has_value()) << "no name, no version";
    AsnInt version = 0;
    uint8_t n = 'n';
    o.version = &version;
    o.name = AsnOcts{1, &n};
    o.choice.index = 0;
    EXPECT_TRUE(encodeRecord(&o, kOuterDesc).has_value());
    o.choice.index = 3; // no such alternative
    EXPECT_FALSE(encodeRecord(&o, kOuterDesc).has_value());
    o.choice.index = 2; // pointer-held alternative left null
    EXPECT_FALSE(encodeRecord(&o, kOuterDesc).has_value());
    EXPECT_FALSE(encodeRecord(nullptr, kOuterDesc).has_value());
}

TEST(AsnTemplate, SequenceLengthRules) {
    struct Case {
        const char *in;
        bool ok;
    };
    const Case cases[] = {
        {"3006 020101 040100", true},
        {"3003 020101", false},                  // ends before a mandatory member
        {"3008 020101 040100 0500", false},      // bytes the members do not take
        {"3005 020101 040101", false},           // a member runs past the SEQUENCE
        {"3080 020101 040100 0000", true},       // indefinite
        {"3080 020101 040100", false},           // no end-of-contents
        {"3080 020101 040100 0001", false},
        {"3180 020101 040100 0000", false},      // wrong identifier
        {"a006 020101 040100", false},
    };
    for (const Case &c : cases) {
        Decoded<Inner> d(hex(c.in), kInnerDesc);
        EXPECT_EQ(d.rec != nullptr, c.ok) << c.in;
    }
    // Bytes after the element are not read; the count tells how far it went.
    Decoded<Inner> d(hex("3006020101040100 ffff"), kInnerDesc);
    ASSERT_NE(d.rec, nullptr);
    EXPECT_EQ(d.used, 8u);

    // A Node whose definite length ends before its OPTIONAL child.
    Decoded<Node> n(hex("3003020105"), kNodeDesc);
    ASSERT_NE(n.rec, nullptr);
    EXPECT_EQ(n.rec->value, 5);
    EXPECT_EQ(n.rec->child, nullptr);
}

// Contents only: no outer identifier and length, the input length taken as
// the contents length.
TEST(AsnTemplate, ContentsOnly) {
    Decoded<Inner> d(hex("020107 0402abcd"), kInnerDesc, SEC_ASN_CONTENTS_ONLY);
    ASSERT_NE(d.rec, nullptr);
    EXPECT_EQ(d.rec->id, 7);
    EXPECT_EQ(toHex(*encodeRecord(d.rec, kInnerDesc, SEC_ASN_CONTENTS_ONLY)), "0201070402abcd");
    EXPECT_EQ(toHex(*encodeRecord(d.rec, kInnerDesc)), "30070201070402abcd");
}

TEST(AsnTemplate, ChoiceMatchesByIdentifier) {
    struct Case {
        const char *in;
        bool ok;
        uint32_t index;
    };
    const Case cases[] = {
        {"020105", true, 0},
        {"8003616263", true, 1},
        {"a005 0403616263", true, 1}, // constructed IMPLICIT string in BER
        {"3006 020101 040100", true, 2},
        {"0403616263", false, 0}, // no alternative has this identifier
        {"3003 020101", false, 0}, // the pointer-held alternative fails inside
    };
    for (const Case &c : cases) {
        Decoded<Choice> d(hex(c.in), kChoiceDesc);
        EXPECT_EQ(d.rec != nullptr, c.ok) << c.in;
        if (d.rec != nullptr) {
            EXPECT_EQ(d.rec->index, c.index) << c.in;
            EXPECT_EQ(encodeRecord(d.rec, kChoiceDesc).has_value(), true);
        }
    }
}

// SET: members in any order, each at most once.
struct SetRec {
    AsnInt a;
    AsnOcts b;
    AsnBool c;
};
const AsnMemberDesc kSetMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_IMPLICIT, 0, offsetof(SetRec, a), 0, nullptr},
    {&AsnOctsDesc, 1, ASN_TAG_IMPLICIT, ASN_OPTIONAL, offsetof(SetRec, b), 0, nullptr},
    {&AsnBoolDesc, 0, ASN_TAG_NONE, 0, offsetof(SetRec, c), 0, nullptr},
};
const AsnTypeDesc kSetDesc = {kSetMembers, &AsnSetFuncs, ASN_UNIV, ASN_CONS, ASN_SET_TAG, 3, sizeof(SetRec), nullptr};

TEST(AsnTemplate, SetMembersInAnyOrder) {
    struct Case {
        const char *in;
        bool ok;
    };
    const Case cases[] = {
        {"3109 800105 8101aa 0101ff", true},
        {"3109 0101ff 8101aa 800105", true},
        {"3106 0101ff 800105", true},
        {"3106 8101aa 800105", false},            // mandatory c missing
        {"310c 800105 0101ff 800106 ", false},     // a twice (and the length off)
        {"3109 800105 800106 0101ff", false},      // a twice
        {"3109 800105 0401aa 0101ff", false},      // no member for 04
        {"3180 800105 0101ff 0000", false},        // indefinite SET
    };
    for (const Case &c : cases) {
        Decoded<SetRec> d(hex(c.in), kSetDesc);
        EXPECT_EQ(d.rec != nullptr, c.ok) << c.in;
        if (d.rec != nullptr) {
            EXPECT_EQ(d.rec->a, 5);
            EXPECT_EQ(d.rec->c, 1);
        }
    }
    Decoded<SetRec> d(hex("3109 0101ff 8101aa 800105"), kSetDesc);
    ASSERT_NE(d.rec, nullptr);
    // Written in the table's order.
    EXPECT_EQ(toHex(*encodeRecord(d.rec, kSetDesc)), "3109800105" "8101aa" "0101ff");
}

// Nesting of constructed types is bounded, so crafted input cannot run the
// decoder down the stack.
TEST(AsnTemplate, DeepNestingIsRefused) {
    // Node { i, Node { i + 1, ... } } with indefinite lengths.
    auto nested = [](int depth) {
        Bytes in;
        for (int i = 0; i < depth; i++) in.insert(in.end(), {0x30, 0x80, 0x02, 0x01, static_cast<uint8_t>(i)});
        for (int i = 0; i < depth; i++) in.insert(in.end(), {0x00, 0x00});
        return in;
    };
    {
        Decoded<Node> d(nested(30), kNodeDesc);
        ASSERT_NE(d.rec, nullptr);
        int depth = 0;
        for (Node *n = d.rec; n != nullptr; n = n->child) depth++;
        EXPECT_EQ(depth, 30);
    }
    MessageCapture msgs;
    for (int depth : {static_cast<int>(ASN_MAX_NESTING) + 1, 100000}) {
        Decoded<Node> d(nested(depth), kNodeDesc);
        EXPECT_EQ(d.rec, nullptr) << depth;
    }
    EXPECT_TRUE(msgs.saw("nested too deeply"));
    // Definite lengths, built from the inside out.
    auto wrapSeq = [](const Bytes &content) {
        Bytes out = {0x30};
        size_t len = content.size();
        if (len < 128) {
            out.push_back(static_cast<uint8_t>(len));
        } else {
            out.insert(out.end(), {0x83, static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
        }
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    Bytes top = wrapSeq(hex("020100"));
    for (int i = 0; i < 5000; i++) {
        Bytes content = hex("020101");
        content.insert(content.end(), top.begin(), top.end());
        top = wrapSeq(content);
    }
    Decoded<Node> deep(top, kNodeDesc);
    EXPECT_EQ(deep.rec, nullptr);
}

// A member whose tag number needs more identifier octets than the decoder
// reads back is refused when encoding, rather than written undecodable.
TEST(AsnTemplate, TagNumbersBeyondTheDecoderFailToEncode) {
    for (uint32_t number : {2097151u, 2097152u}) {
        const AsnMemberDesc members[] = {{&AsnIntDesc, number, ASN_TAG_IMPLICIT, 0, offsetof(Inner, id), 0, nullptr},
                                         {&AsnOctsDesc, 0, ASN_TAG_NONE, 0, offsetof(Inner, data), 0, nullptr}};
        const AsnTypeDesc type = {members, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2, sizeof(Inner), nullptr};
        uint8_t x = 'x';
        Inner in{5, AsnOcts{1, &x}};
        auto der = encodeRecord(&in, type);
        if (number < ASN_TAG_NUMBER_LIMIT) {
            ASSERT_TRUE(der.has_value());
            Decoded<Inner> back(*der, type);
            ASSERT_NE(back.rec, nullptr);
            EXPECT_EQ(back.rec->id, 5);
        } else {
            EXPECT_FALSE(der.has_value());
        }
    }
}

TEST(AsnTemplate, EntryPointArguments) {
    uint32_t len = 5;
    EXPECT_EQ(SEC_asnEncode(nullptr, &len, &kInnerDesc, 0), nullptr);
    EXPECT_EQ(len, 0u);
    Inner in{};
    EXPECT_EQ(SEC_asnEncode(&in, nullptr, &kInnerDesc, 0), nullptr);
    uint32_t used = 7;
    EXPECT_EQ(SEC_asnDecode(nullptr, 3, &used, &kInnerDesc, 0), nullptr);
    EXPECT_EQ(used, 0u);
    Bytes der = hex("3006020101040100");
    EXPECT_EQ(SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), nullptr, &kInnerDesc, 0), nullptr);
    EXPECT_EQ(SEC_asnDup(nullptr, &kInnerDesc, 0), nullptr);
    SEC_asnFree(nullptr, &kInnerDesc, 0);
}

} // namespace
