/*
 * Tests that an injected allocation failure hits the chosen call and leaves its pointer null.
 */
#include <gtest/gtest.h>

#include "tavu_sftposal.h"

TEST(OsalMemory, FailureInjectionStopsTheKthAllocation) {
    void *a = nullptr, *b = nullptr, *c = nullptr;
    tavu_sftp_mem_fail_after(2);
    EXPECT_EQ(0, tavu_sftp_malloc(&a, 16));
    EXPECT_EQ(-1, tavu_sftp_malloc(&b, 16));
    EXPECT_EQ(nullptr, b);
    // 0 ends the injection, so the calloc succeeds; b owns nothing to free.
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(0, tavu_sftp_calloc(&c, 4, 4));
    for (int i = 0; i < 16; i++) EXPECT_EQ(0, static_cast<uint8_t *>(c)[i]);
    tavu_sftp_free(a);
    tavu_sftp_free(c);
}
