// The template engine on records of the fixture types against OpenSSL:
// OpenSSL's encodings decoded and written back byte for byte, and records
// built here written as OpenSSL writes them.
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

} // namespace
