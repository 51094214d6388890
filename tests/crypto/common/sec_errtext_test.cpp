// Error texts by code, the error-code log and the library log's levels.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

// The codes are built from 0x73 in the top byte, the module in the next and an index in the low 16
// bits, so 0x7302000e is module 2, index 14. In modules 1 and 2 index 0 has an empty text, which
// is not the same as null, and the first index past the last text gives null. The texts are
// compared to the letter, spelling included.
TEST(SecErrText, TextsByCode) {
    struct Case {
        SEC_ErrCode code;
        const char *text; // null: no text
    } cases[] = {
        {0x73010021, "Invalid argument"},
        {0x73010000, ""},
        {0x73010001, "Add recipient failed"},
        {0x73010015, "Dulicate data in list"},
        {0x73010023, "Invalid Base64"},
        {0x73010024, "Invalid CID"},
        {0x73010030, "Invalid position"},
        {0x73010035, "Invalis salt length"},
        {0x7301003a, "Key generaton failed"},
        {0x73010048, "Memory allocation failed"},
        {0x7301004e, "HW do not support this operation"},
        {0x7301004f, nullptr},
        {0x7301ffff, nullptr},
        {0x73020000, ""},
        {0x73020001, "Invalid PKEY"},
        {0x7302000a, "Inavlid public key exponent length"},
        {0x7302000b, "Inavlid public key modulus length"},
        {0x7302000d, "SEC_PKEY_S structure does not have the key pointer"},
        {0x7302000e, "Input data size is larger than key size or data is larger than key modulus"},
        {0x7302000f, nullptr},
        {0x73000001, nullptr}, // module 0 has no texts
        {0x73030001, nullptr}, // modules 3 to 14 have no text hook
        {0x730a0003, nullptr},
        {0x730e0001, nullptr},
        {0x730f0001, nullptr},
        {0x72010021, nullptr}, // not a library code
        {0x00010021, nullptr},
        {0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // Both look-ups must give the same answer for each code, with or without a text.
        for (const char *got : {SEC_getErrorText(c.code), SEC_lookupErrorText(c.code)}) {
            if (c.text == nullptr)
                EXPECT_EQ(nullptr, got);
            else
                EXPECT_STREQ(c.text, got);
        }
    }
}

TEST(SecErrText, EveryIndexUpToTheLastHasAText) {
    // 78 is 0x4e, the last index with a text in module 1, and 14 is 0x0e, the last in module 2.
    // Counting starts at 1 because the text of index 0 is empty.
    for (uint32_t i = 1; i <= 78; i++) {
        const char *t = SEC_getErrorText(0x73010000 | i);
        ASSERT_NE(nullptr, t) << i;
        EXPECT_NE('\0', t[0]) << i;
    }
    for (uint32_t i = 1; i <= 14; i++) {
        const char *t = SEC_getErrorText(0x73020000 | i);
        ASSERT_NE(nullptr, t) << i;
        EXPECT_NE('\0', t[0]) << i;
    }
}

TEST(SecLog, ErrorCodeLogWritesOnlyCodesWithText) {
    // Nothing configures an output, so a written message reports -1.
    EXPECT_EQ(-1, SEC_logErrorCode("sec_errtext_test", __LINE__, SEC_ERR_INVALID_ARG));
    // A code without a text returns 0 because no write is tried. The null file name in the last
    // call is therefore no obstacle either.
    EXPECT_EQ(0, SEC_logErrorCode("sec_errtext_test", __LINE__, 0x730a0003));
    EXPECT_EQ(0, SEC_logErrorCode("sec_errtext_test", __LINE__, 0x7301004f));
    EXPECT_EQ(0, SEC_logErrorCode(nullptr, 0, 0));
}

TEST(SecLog, LevelsAndWrites) {
    const char *names[] = {"DISABLED", "FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE", "ALL"};
    for (int level = 0; level <= 7; level++) {
        EXPECT_STREQ(names[level], SEC_logLevelName(level));
        // The check lets levels 0 to 2 pass and refuses the rest. SEC_logWrite gives -1 on both
        // sides of that border, so its result alone does not tell a refused level from a missing
        // output.
        EXPECT_EQ(level <= 2 ? 0 : -1, SEC_logLevelCheck(level)) << level;
        EXPECT_EQ(-1, SEC_logWrite(level, "f.cpp", 1, "%s %d", "x", level));
    }
    EXPECT_STREQ("UNKNOWN", SEC_logLevelName(8));
    EXPECT_STREQ("UNKNOWN", SEC_logLevelName(-1));
    EXPECT_EQ(-1, SEC_logWrite(8, nullptr, 0, "x"));
}

TEST(SecLog, WriterWaitsForTheInitialisationLock) {
    // The lock has to exist before it can be taken, and it must be held before the writer starts,
    // or the message could slip through first.
    ASSERT_EQ(0, tavu_sftp_create_atomic_glbInitLock());
    ASSERT_EQ(0, tavu_sftp_acquire_glbInitLock());
    std::atomic<bool> done{false};
    std::thread writer([&done] {
        SEC_logWrite(SEC_LOG_ERROR, "f.cpp", 1, "held");
        done = true;
    });
    // The pause gives the writer time to reach the lock. A slow thread start can't make the next
    // check fail, it only makes it prove less.
    tavu_sftp_sleep_ms(50);
    EXPECT_FALSE(done.load());
    // Releasing has to come before the join, since the writer ends only once it gets the lock; the
    // other order would hang the test.
    tavu_sftp_release_glbInitLock();
    writer.join();
    EXPECT_TRUE(done.load());
}

} // namespace
