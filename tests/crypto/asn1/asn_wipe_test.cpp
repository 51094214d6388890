// Key numbers pass through the engine's buffers and records: every block the
// engine releases, while encoding, after decoding and on a failing decode,
// has been wiped first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_template.h"
#include "asn_openssl_util.h"
#include "support/test_free_watch.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;

const std::string kMarker = "SECRETKEYNUMBER!";

// Num    ::= SEQUENCE { x INTEGER }
// Holder ::= SEQUENCE { nums SEQUENCE OF Num, extra [0] EXPLICIT Num OPTIONAL, tail NULL }
struct Num {
    SEC_BigInt_S x;
};
struct Holder {
    SEC_List_S nums;
    Num *extra;
    AsnNull tail;
};
const AsnMemberDesc kNumMembers[] = {{&AsnBigIntDesc, 0, ASN_TAG_NONE, 0, offsetof(Num, x), 0, nullptr}};
const AsnTypeDesc kNumDesc = {kNumMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 1, sizeof(Num), nullptr};
const AsnMemberDesc kNumListMembers[] = {{&kNumDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
const AsnTypeDesc kNumListDesc = {kNumListMembers, &AsnSeqOfFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 1, sizeof(SEC_List_S), nullptr};
const AsnMemberDesc kHolderMembers[] = {
    {&kNumListDesc, 0, ASN_TAG_NONE, 0, offsetof(Holder, nums), 0, nullptr},
    {&kNumDesc, 0, ASN_TAG_EXPLICIT, ASN_POINTER | ASN_OPTIONAL, offsetof(Holder, extra), 0, nullptr},
    {&AsnNullDesc, 0, ASN_TAG_NONE, 0, offsetof(Holder, tail), 0, nullptr},
};
const AsnTypeDesc kHolderDesc = {kHolderMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 3, sizeof(Holder), nullptr};

// SET OF OCTET STRING with the wiping release.
const AsnMemberDesc kSecretSetMembers[] = {{&AsnOctsWipeDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
const AsnTypeDesc kSecretSetDesc = {kSecretSetMembers, &AsnSetOfFuncs, ASN_UNIV, ASN_CONS, ASN_SET_TAG, 1, sizeof(SEC_List_S), nullptr};

// How many released blocks still hold the marker.
size_t blocksWithMarker() {
    size_t n = 0;
    for (const auto &b : tavu_test::freedBlocks)
        if (std::search(b.begin(), b.end(), kMarker.begin(), kMarker.end()) != b.end()) n++;
    return n;
}

// Watches the releases of op.
template <class Op> size_t leakedBy(Op op) {
    tavu_test::freedBlocks.clear();
    tavu_test::freeWatch = true;
    op();
    tavu_test::freeWatch = false;
    return blocksWithMarker();
}

std::string markerHex(int repeats) {
    std::string h;
    for (int i = 0; i < repeats; i++)
        for (unsigned char c : kMarker) {
            static const char *d = "0123456789ABCDEF";
            h += d[c >> 4];
            h += d[c & 15];
        }
    return h;
}

TEST(AsnWipe, EncodingBuffersAreWipedBeforeRelease) {
    // DSA-style numbers long enough that the encoding spans several blocks.
    SEC_DlPara_S para{};
    for (SEC_BigInt_S *n : {&para.first, &para.second, &para.third}) {
        n->length = 31 * static_cast<uint32_t>(kMarker.size());
        for (uint32_t i = 0; i < n->length; i++) n->value[i] = static_cast<uint8_t>(kMarker[i % kMarker.size()]);
    }
    uint8_t *der = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(leakedBy([&] { der = SEC_asnEncode(&para, &len, &AsnDsaParaDesc, 0); }), 0u);
    ASSERT_NE(der, nullptr);
    EXPECT_GT(len, ASN_BUF_BLOCK);
    SEC_cleanse(der, len);
    AsnFree(der);

    // SET OF encodes every element apart before sorting them.
    SEC_List_S set{};
    for (int i = 0; i < 3; i++) {
        auto *o = static_cast<AsnOcts *>(AsnAlloc(sizeof(AsnOcts)));
        std::string v = kMarker + std::to_string(i);
        AsnOcts src{static_cast<uint32_t>(v.size()), reinterpret_cast<uint8_t *>(v.data())};
        ASSERT_EQ(AsnOctsCopy(o, &src), 0u);
        ASSERT_EQ(SEC_listAdd(&set, o, SEC_LIST_POS_END), 0u);
    }
    EXPECT_EQ(leakedBy([&] { der = SEC_asnEncode(&set, &len, &kSecretSetDesc, 0); }), 0u);
    ASSERT_NE(der, nullptr);
    SEC_cleanse(der, len);
    AsnFree(der);
    EXPECT_EQ(leakedBy([&] { SEC_asnFree(&set, &kSecretSetDesc, 0); }), 0u);
}

TEST(AsnWipe, DecodedRecordsAreWipedBeforeRelease) {
    const std::string conf = "asn1=SEQUENCE:holder\n[holder]\nnums=SEQUENCE:nums\nextra=EXPLICIT:0C,SEQUENCE:num\n"
                             "tail=NULL\n[nums]\nn1=SEQUENCE:num\nn2=SEQUENCE:num\n[num]\nx=INTEGER:0x" +
                             markerHex(2) + "\n";
    Bytes good = opensslGenConf(conf);
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(good[good.size() - 2], 0x05);

    // Released by the caller after a successful decode.
    uint32_t used = 0;
    Holder *rec = nullptr;
    EXPECT_EQ(leakedBy([&] {
                  rec = static_cast<Holder *>(
                      SEC_asnDecode(good.data(), static_cast<uint32_t>(good.size()), &used, &kHolderDesc, 0));
              }),
              0u);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->extra, nullptr);
    EXPECT_EQ(rec->nums.count, 2u);
    EXPECT_EQ(leakedBy([&] { SEC_asnFree(rec, &kHolderDesc, 0); }), 0u);
    SEC_cleanse(rec, sizeof *rec);
    AsnFree(rec);

    // Released by the decoder when the last member fails: the list elements
    // and the pointer-held member were complete by then.
    Bytes bad = good;
    bad.back() = 0x01;
    bad.push_back(0x00);
    bad[1]++;
    EXPECT_EQ(leakedBy([&] {
                  EXPECT_EQ(SEC_asnDecode(bad.data(), static_cast<uint32_t>(bad.size()), &used, &kHolderDesc, 0),
                            nullptr);
              }),
              0u);
}

} // namespace
