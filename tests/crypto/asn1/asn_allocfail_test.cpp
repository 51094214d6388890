// Allocation failures injected at every allocation of a nested decode, encode
// and duplication: each fails cleanly (null, the allocation code on the crypto
// error stack), and the sanitizers see no leak and no double free.
#include <gtest/gtest.h>

#include "crypto/common/sec_errstack.h"
#include "asn_test_util.h"
#include "asn_types_fixture.h"
#include "tavu_sftposal.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;

constexpr uint32_t kMallocCode = (SEC_ERRSTACK_MODULE << 16) | SEC_ERRSTACK_MALLOC;

// Empties the calling thread's stack; true when the allocation code was on it.
bool drainSawMalloc() {
    bool saw = false;
    for (uint32_t e; (e = SEC_errStackPop()) != 0;) saw = saw || e == kMallocCode;
    return saw;
}

class AllocFail : public ::testing::Test {
  protected:
    void SetUp() override {
        // The thread's error-stack node exists before allocations start failing.
        SEC_errStackPush(1, 1);
        drainSawMalloc();
    }
    void TearDown() override { tavu_sftp_mem_fail_after(0); }

    // Runs op with the k-th allocation failing, for every k until op no
    // longer meets a failure; returns how many k failed.
    template <class Op> int everyAllocation(Op op) {
        uint64_t before = tavu_sftp_mem_alloc_count();
        EXPECT_TRUE(op()) << "succeeds without failures";
        uint64_t allocations = tavu_sftp_mem_alloc_count() - before;
        EXPECT_GT(allocations, 0u);
        int failed = 0;
        for (uint64_t k = 1; k <= allocations; k++) {
            tavu_sftp_mem_fail_after(k);
            bool ok = op();
            tavu_sftp_mem_fail_after(0);
            EXPECT_FALSE(ok) << "allocation " << k << " of " << allocations;
            EXPECT_TRUE(drainSawMalloc()) << "allocation " << k;
            failed += ok ? 0 : 1;
        }
        return failed;
    }
};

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

// A large encoding grows its chain over many 1,024-byte nodes, and a BER
// constructed string grows the string stack.
TEST_F(AllocFail, ChainGrowthAndStringStack) {
    Bytes big(5000, 0x41);
    Inner in{7, AsnOcts{static_cast<uint32_t>(big.size()), big.data()}};
    everyAllocation([&] {
        uint32_t len = 0;
        uint8_t *out = SEC_asnEncode(&in, &len, &kInnerDesc, 0);
        if (out == nullptr) return false;
        AsnFree(out);
        return true;
    });
    Bytes ber = {0x30, 0x80, 0x02, 0x01, 0x07, 0x24, 0x80};
    for (int i = 0; i < 300; i++) ber.insert(ber.end(), {0x04, 0x01, static_cast<uint8_t>(i)});
    ber.insert(ber.end(), {0x00, 0x00, 0x00, 0x00});
    everyAllocation([&] {
        uint32_t used = 0;
        void *rec = SEC_asnDecode(ber.data(), static_cast<uint32_t>(ber.size()), &used, &kInnerDesc, 0);
        if (rec == nullptr) return false;
        SEC_asnFree(rec, &kInnerDesc, 0);
        AsnFree(rec);
        return true;
    });
}

} // namespace
