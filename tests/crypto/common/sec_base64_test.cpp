// Base64 decoding: the grammar's invalid and early-stop cases.
#include <gtest/gtest.h>

#include <string>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_errstack.h"
#include "sec_base64_decoded.h"
#include "tavu_sftposal.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

using base64test::decode;
using base64test::Decoded;
using base64test::kUntouched;

TEST(SecBase64, Grammar) {
    struct Case {
        const char *text;
        const char *bytes; // null: the result is null and the length untouched
    } cases[] = {
        {"QUJD", "414243"},
        {"QUI=", "4142"},
        {"QQ==", "41"},
        {"QU JD\r\n", "414243"},
        {"\r\n Q U\nJ\rD", "414243"},
        {"QUJD!QUJD", "414243"},  // a bad character at the start of a group ends the text
        {"QUJD=QUJD", "414243"},
        {"QQ==QUJD", "41"},       // text after the padding is ignored
        {"QUI=QUJD", "4142"},
        {"QQ==\n!!", "41"},
        {"QQ", nullptr},
        {"Q", nullptr},
        {"QQ=", nullptr},
        {"Q!==", nullptr},
        {"QQ!=", nullptr},
        {"QUJ!", nullptr},
        {"QQ= =", nullptr},       // no separator is skipped inside the padding
        {"QUJDQ", nullptr},
        {"QU\tJD", nullptr},      // a tab is not a separator
        {"Q===", nullptr},
        {"+/+/", "fbffbf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Decoded d = decode(c.text);
        if (c.bytes == nullptr) {
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(kUntouched, d.length);
        } else {
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(c.bytes, toHex(d.bytes));
        }
    }
}

TEST(SecBase64, NothingToDecodeGivesZeroLength) {
    for (const char *text : {"", " \r\n ", "=", "!QUJD", "====", "\n=QUJD"}) {
        SCOPED_TRACE(text);
        Decoded d = decode(text);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(0u, d.length);
    }
    Decoded d = decode(nullptr);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(0u, d.length);
    EXPECT_EQ(nullptr, SEC_decodeBase64("QUJD", nullptr));
}

TEST(SecBase64, CharValues) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int c = 0; c < 256; c++) {
        size_t at = c == 0 ? std::string::npos : alphabet.find(static_cast<char>(c));
        uint32_t expected = at == std::string::npos ? 64 : static_cast<uint32_t>(at);
        EXPECT_EQ(expected, tavu_base64_char_value(static_cast<uint8_t>(c))) << c;
    }
}

TEST(SecBase64, AllocationFailurePushesOntoTheErrorStack) {
    // The thread's error-stack node exists first: making it needs memory too.
    SEC_errStackPush(1, 1);
    while (SEC_errStackPop() != 0) {
    }
    tavu_sftp_mem_fail_after(1);
    Decoded d = decode("QUJD");
    tavu_sftp_mem_fail_after(0);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(kUntouched, d.length);
    EXPECT_EQ(55u << 16 | 1001u, SEC_errStackPop());
    EXPECT_EQ(0u, SEC_errStackPop());
}

} // namespace
