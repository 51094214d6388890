// The fixture of the ASN.1 allocation-failure tests: runs an operation with
// each of its allocations failing in turn.
#ifndef TAVU_TEST_ASN_ALLOCFAIL_FIXTURE_H
#define TAVU_TEST_ASN_ALLOCFAIL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace asn_test {

inline constexpr uint32_t kMallocCode = (SEC_ERRSTACK_MODULE << 16) | SEC_ERRSTACK_MALLOC;

// Empties the calling thread's stack; true when the allocation code was on it.
inline bool drainSawMalloc() {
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

} // namespace asn_test

#endif
