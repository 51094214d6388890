// The template engine on records of the fixture types: OpenSSL's encodings
// decoded and written back byte for byte, records built here written as
// OpenSSL writes them, and the engine's rules for absent, OPTIONAL and DEFAULT
// members, SET, SET OF order, CHOICE and nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crypto/asn1/asn_member.h"
#include "crypto/common/sec_errstack.h"
#include "asn_openssl_util.h"
#include "asn_types_fixture.h"
#include "tavu_sftposal.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// Encodes a record with SEC_asnEncode; nullopt when it fails.
std::optional<Bytes> encodeRecord(void *record, const AsnTypeDesc &type, uint8_t flags = 0) {
    uint32_t len = 12345;
    uint8_t *der = SEC_asnEncode(record, &len, &type, flags);
    if (der == nullptr) {
        EXPECT_EQ(len, 0u);
        return std::nullopt;
    }
    EXPECT_EQ(der[len], 0) << "trailing zero";
    Bytes out(der, der + len);
    AsnFree(der);
    return out;
}

// A decoded record that releases itself.
template <class T> struct Decoded {
    T *rec = nullptr;
    const AsnTypeDesc *type = nullptr;
    uint32_t used = 0;
    Decoded(const Bytes &in, const AsnTypeDesc &t, uint8_t flags = 0) : type(&t) {
        rec = static_cast<T *>(SEC_asnDecode(in.data(), static_cast<uint32_t>(in.size()), &used, &t, flags));
    }
    ~Decoded() {
        if (rec != nullptr) {
            SEC_asnFree(rec, type, 0);
            AsnFree(rec);
        }
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
};

Bytes octsBytes(const AsnOcts &o) { return o.octs ? Bytes(o.octs, o.octs + o.octetLen) : Bytes{}; }

template <class T> std::vector<T *> listItems(const SEC_List_S &l) {
    std::vector<T *> out;
    for (SEC_ListNode_S *n = l.first; n != nullptr; n = n->next) out.push_back(static_cast<T *>(n->data));
    return out;
}

// Records built by hand own their parts through the allocator, so that
// SEC_asnFree releases them like decoded ones.
template <class T> T *newRecord() { return static_cast<T *>(AsnAlloc(sizeof(T))); }

AsnOcts newOcts(const Bytes &b) {
    AsnOcts o{0, nullptr};
    AsnOcts src{static_cast<uint32_t>(b.size()), const_cast<uint8_t *>(b.data())};
    uint8_t dummy = 0;
    if (b.empty()) src.octs = &dummy;
    EXPECT_EQ(AsnOctsCopy(&o, &src), 0u);
    return o;
}

void addInt(SEC_List_S *l, AsnInt v) {
    AsnInt *p = newRecord<AsnInt>();
    *p = v;
    ASSERT_EQ(SEC_listAdd(l, p, SEC_LIST_POS_END), 0u);
}

TEST(AsnTemplate, OpenSslStructureDecodesAndEncodesBack) {
    Bytes der = opensslGenConf(kFullOuterConf);
    ASSERT_FALSE(der.empty());
    Decoded<Outer> d(der, kOuterDesc);
    ASSERT_NE(d.rec, nullptr);
    EXPECT_EQ(d.used, der.size());
    Outer &o = *d.rec;
    ASSERT_NE(o.version, nullptr);
    EXPECT_EQ(*o.version, 2);
    EXPECT_EQ(o.flag, 0);
    EXPECT_EQ(octsBytes(o.name), hex("68c3a96c6c6f"));
    ASSERT_NE(o.inner, nullptr);
    EXPECT_EQ(o.inner->id, 1);
    EXPECT_EQ(octsBytes(o.inner->data), hex("0102"));
    EXPECT_EQ(o.choice.index, 1u);
    EXPECT_EQ(octsBytes(o.choice.text), Bytes({'x', '@', 'y'}));
    auto items = listItems<Inner>(o.items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(o.items.count, 3u);
    EXPECT_EQ(items[1]->id, -300);
    EXPECT_EQ(octsBytes(items[1]->data), Bytes({'a', 'b', 'c'}));
    ASSERT_NE(o.tags, nullptr);
    auto tags = listItems<AsnInt>(*o.tags);
    ASSERT_EQ(tags.size(), 3u);
    // OpenSSL wrote the SET in DER order: 0, -1, 256.
    EXPECT_EQ(*tags[0], 0);
    EXPECT_EQ(*tags[1], -1);
    EXPECT_EQ(*tags[2], 256);
    ASSERT_NE(o.alg, nullptr);
    EXPECT_EQ(toHex(octsBytes(o.alg->algorithm)), "608648016503040201");
    EXPECT_NE(o.alg->parameters, nullptr); // NULL parameters
    EXPECT_EQ(octsBytes(o.note), hex("cafe"));

    EXPECT_EQ(encodeRecord(d.rec, kOuterDesc), der);

    // SEC_asnDup gives an equal record.
    Outer *copy = static_cast<Outer *>(SEC_asnDup(d.rec, &kOuterDesc, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(encodeRecord(copy, kOuterDesc), der);
    SEC_asnFree(copy, &kOuterDesc, 0);
    AsnFree(copy);
}

// Only the mandatory members: the absent OPTIONAL ones stay null, the
// DEFAULT ones receive their defaults, and writing back leaves both out.
TEST(AsnTemplate, AbsentOptionalAndDefaultMembers) {
    Bytes der = opensslGenConf(R"(asn1=SEQUENCE:outer
[outer]
name=UTF8String:n
choice=INTEGER:7
items=SEQUENCE:empty
[empty]
)");
    ASSERT_FALSE(der.empty());
    Decoded<Outer> d(der, kOuterDesc);
    ASSERT_NE(d.rec, nullptr);
    Outer &o = *d.rec;
    ASSERT_NE(o.version, nullptr);
    EXPECT_NE(o.version, &kVersionDefault);
    EXPECT_EQ(*o.version, 0);
    EXPECT_EQ(o.flag, 1);
    EXPECT_EQ(o.inner, nullptr);
    EXPECT_EQ(o.choice.index, 0u);
    EXPECT_EQ(o.choice.num, 7);
    EXPECT_EQ(o.items.count, 0u);
    EXPECT_EQ(o.tags, nullptr);
    EXPECT_EQ(o.alg, nullptr);
    EXPECT_EQ(o.note.octs, nullptr);
    EXPECT_EQ(encodeRecord(d.rec, kOuterDesc), der);

    // A version equal to the default is not written; another value is.
    *o.version = 3;
    o.flag = 0;
    Bytes withVersion = opensslGenConf(R"(asn1=SEQUENCE:outer
[outer]
version=EXPLICIT:0C,INTEGER:3
flag=BOOLEAN:FALSE
name=UTF8String:n
choice=INTEGER:7
items=SEQUENCE:empty
[empty]
)");
    EXPECT_EQ(encodeRecord(d.rec, kOuterDesc), withVersion);
}

// A record built here is written exactly as OpenSSL's generator writes the
// same value, SET OF sorted into DER order whatever the list's order.
TEST(AsnTemplate, BuiltRecordMatchesOpenSsl) {
    Outer *o = newRecord<Outer>();
    o->version = newRecord<AsnInt>();
    *o->version = 2;
    o->flag = 0;
    o->name = newOcts(hex("68c3a96c6c6f"));
    o->inner = newRecord<Inner>();
    o->inner->id = 1;
    o->inner->data = newOcts(hex("0102"));
    o->choice.index = 1;
    o->choice.text = newOcts(Bytes({'x', '@', 'y'}));
    for (auto [id, data] : {std::pair<AsnInt, Bytes>{1, hex("0102")}, {-300, Bytes({'a', 'b', 'c'})}, {1, hex("0102")}}) {
        Inner *in = newRecord<Inner>();
        in->id = id;
        in->data = newOcts(data);
        ASSERT_EQ(SEC_listAdd(&o->items, in, SEC_LIST_POS_END), 0u);
    }
    o->tags = newRecord<SEC_List_S>();
    addInt(o->tags, 256);
    addInt(o->tags, -1);
    addInt(o->tags, 0);
    o->alg = newRecord<AsnAlgId>();
    o->alg->algorithm = newOcts(hex("608648016503040201"));
    o->note = newOcts(hex("cafe"));

    EXPECT_EQ(encodeRecord(o, kOuterDesc), opensslGenConf(kFullOuterConf));
    SEC_asnFree(o, &kOuterDesc, 0);
    // The release clears what it freed: a second one does nothing.
    EXPECT_EQ(o->version, nullptr);
    EXPECT_EQ(o->items.first, nullptr);
    EXPECT_EQ(o->tags, nullptr);
    SEC_asnFree(o, &kOuterDesc, 0);
    AsnFree(o);
}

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

TEST(AsnTemplate, SetOfOrderAndEmptySet) {
    const std::vector<AsnInt> cases[] = {{-1, 0}, {0, -1}, {256, 127, -129}, {5, 5}, {300, -300, 0, 127, -128, 128}, {}};
    for (const auto &values : cases) {
        SEC_List_S l{};
        std::string conf = "asn1=SET:set\n[set]\n";
        int i = 0;
        for (AsnInt v : values) {
            addInt(&l, v);
            conf += "v" + std::to_string(i++) + "=INTEGER:" + std::to_string(v) + "\n";
        }
        EXPECT_EQ(encodeRecord(&l, kIntSetDesc), opensslGenConf(conf)) << values.size();
        SEC_asnFree(&l, &kIntSetDesc, 0);
    }
    SEC_List_S empty{};
    EXPECT_EQ(toHex(*encodeRecord(&empty, kIntSetDesc)), "3100");
    // The shorter of two encodings that share a prefix sorts first.
    EXPECT_LT(DCmpSetOfElems(hex("040141").data(), 3, hex("04024142").data(), 4), 0);
    EXPECT_GT(DCmpSetOfElems(hex("04024142").data(), 4, hex("040141").data(), 3), 0);
    EXPECT_EQ(DCmpSetOfElems(hex("0201ff").data(), 3, hex("0201ff").data(), 3), 0);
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

// A CHOICE under an IMPLICIT member entry writes the chosen alternative with
// the entry's tag; the static member table is not touched, so the next plain
// encoding still uses the alternative's own identifier.
TEST(AsnTemplate, ChoiceUnderImplicitTag) {
    AsnMemberDesc implicitEntry{&kChoiceDesc, 2, ASN_TAG_IMPLICIT, 0, 0, 0, nullptr};
    AsnMemberDesc plainEntry{&kChoiceDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr};
    Choice c{};
    c.index = 0;
    c.num = 5;
    auto underImplicit = encodeWith([&](AsnBuf *b) { return DEncChoice(b, &c, &implicitEntry); });
    EXPECT_EQ(underImplicit, opensslGen("IMPLICIT:2C,INTEGER:5"));
    auto plain = encodeWith([&](AsnBuf *b) { return DEncChoice(b, &c, &plainEntry); });
    EXPECT_EQ(plain, opensslGen("INTEGER:5"));
    EXPECT_EQ(kChoiceMembers[0].tagging, ASN_TAG_NONE);
    EXPECT_EQ(kChoiceMembers[1].tagNum, 0u);

    uint8_t text[] = {'a', 'b'};
    c.index = 1;
    c.text = AsnOcts{2, text};
    EXPECT_EQ(encodeWith([&](AsnBuf *b) { return DEncChoice(b, &c, &implicitEntry); }),
              opensslGen("IMPLICIT:2C,IA5STRING:ab"));
    EXPECT_EQ(encodeWith([&](AsnBuf *b) { return DEncChoice(b, &c, &plainEntry); }),
              opensslGen("IMPLICIT:0C,IA5STRING:ab"));
    // A null value is refused unless the entry is exactly OPTIONAL.
    AsnMemberDesc optionalEntry{&kChoiceDesc, 0, ASN_TAG_NONE, ASN_OPTIONAL, 0, 0, nullptr};
    EXPECT_EQ(encodeWith([&](AsnBuf *b) { return DEncChoice(b, nullptr, &optionalEntry); }), Bytes{});
    EXPECT_FALSE(encodeWith([&](AsnBuf *b) { return DEncChoice(b, nullptr, &plainEntry); }).has_value());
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

// A failing member decoder releases what it decoded and clears it; the
// parent's release that follows frees nothing twice (run under the
// sanitizers).
TEST(AsnTemplate, FailureInsideNestedMembersReleasesOnce) {
    Bytes good = opensslGenConf(kFullOuterConf);
    ASSERT_FALSE(good.empty());
    // Break the last element of items (its OCTET STRING becomes a NULL), the
    // IA5String of the choice, and the parameters of the algorithm.
    const std::pair<Bytes, Bytes> breaks[] = {
        {hex("0403616263"), hex("0503616263")},
        {hex("8003784079"), hex("8003788079")},
        {hex("0500"), hex("0501")},
    };
    for (const auto &[from, to] : breaks) {
        Bytes bad = good;
        auto it = std::search(bad.begin(), bad.end(), from.begin(), from.end());
        ASSERT_NE(it, bad.end());
        std::copy(to.begin(), to.end(), it);
        Decoded<Outer> d(bad, kOuterDesc);
        EXPECT_EQ(d.rec, nullptr);
        EXPECT_EQ(d.used, 0u);
    }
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
