// Allocation failures injected at every allocation of a nested decode, encode
// and duplication of values OpenSSL encodes: each fails cleanly (null, the
// allocation code on the crypto error stack), and the sanitizers see no leak
// and no double free.
#include <gtest/gtest.h>

#include "crypto/common/sec_errstack.h"
#include "asn_openssl_util.h"
#include "asn_allocfail_fixture.h"
#include "asn_types_fixture.h"
#include "tavu_sftposal.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;

TEST_F(AllocFail, NestedDecode) {
    // The choice once inline (IA5String) and once pointer-held (Inner).
    std::string withInnerChoice = kFullOuterConf;
    size_t at = withInnerChoice.find("choice=IMPLICIT:0C,IA5STRING:x@y");
    ASSERT_NE(at, std::string::npos);
    withInnerChoice.replace(at, 32, "choice=SEQUENCE:inner2");
    for (const std::string &conf : {std::string(kFullOuterConf), withInnerChoice}) {
        Bytes der = opensslGenConf(conf);
        ASSERT_FALSE(der.empty());
        int failed = everyAllocation([&] {
            uint32_t used = 0;
            void *rec = SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), &used, &kOuterDesc, 0);
            if (rec == nullptr) {
                EXPECT_EQ(used, 0u);
                return false;
            }
            EXPECT_EQ(used, der.size());
            SEC_asnFree(rec, &kOuterDesc, 0);
            AsnFree(rec);
            return true;
        });
        EXPECT_GT(failed, 20);
    }
}

// The absent DEFAULT members are filled by duplicating their defaults, which
// allocates too.
TEST_F(AllocFail, DefaultsFilledWhileDecoding) {
    Bytes der = opensslGenConf("asn1=SEQUENCE:o\n[o]\nname=UTF8String:n\nchoice=INTEGER:3\nitems=SEQUENCE:e\n[e]\n");
    ASSERT_FALSE(der.empty());
    everyAllocation([&] {
        uint32_t used = 0;
        void *rec = SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), &used, &kOuterDesc, 0);
        if (rec == nullptr) return false;
        SEC_asnFree(rec, &kOuterDesc, 0);
        AsnFree(rec);
        return true;
    });
}

TEST_F(AllocFail, EncodeAndDuplicate) {
    Bytes der = opensslGenConf(kFullOuterConf);
    uint32_t used = 0;
    void *rec = SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), &used, &kOuterDesc, 0);
    ASSERT_NE(rec, nullptr);
    everyAllocation([&] {
        uint32_t len = 0;
        uint8_t *out = SEC_asnEncode(rec, &len, &kOuterDesc, 0);
        if (out == nullptr) {
            EXPECT_EQ(len, 0u);
            return false;
        }
        EXPECT_EQ(Bytes(out, out + len), der);
        AsnFree(out);
        return true;
    });
    everyAllocation([&] {
        void *copy = SEC_asnDup(rec, &kOuterDesc, 0);
        if (copy == nullptr) return false;
        SEC_asnFree(copy, &kOuterDesc, 0);
        AsnFree(copy);
        return true;
    });
    SEC_asnFree(rec, &kOuterDesc, 0);
    AsnFree(rec);
}

} // namespace
