// Base64 decoding against OpenSSL's encoder and decoder, and the grammar's
// invalid and early-stop cases.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// The result as bytes; `ok` false for a null result.
struct Decoded {
    bool ok;
    Bytes bytes;
    uint32_t length; // as stored by the decoder (sentinel when untouched)
};

constexpr uint32_t kUntouched = 0xDEADBEEF;

Decoded decode(const char *text) {
    Decoded d{false, {}, kUntouched};
    uint8_t *out = SEC_decodeBase64(text, &d.length);
    if (out != nullptr) {
        d.ok = true;
        d.bytes.assign(out, out + d.length);
        tavu_sftp_free(out);
    }
    return d;
}

// OpenSSL's encoding, wrapped into lines of 64 characters.
std::string opensslEncode(const Bytes &data, const char *lineEnd) {
    std::string flat(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(flat.data()), data.data(), static_cast<int>(data.size()));
    flat.resize(static_cast<size_t>(n));
    std::string wrapped;
    for (size_t i = 0; i < flat.size(); i += 64) wrapped += flat.substr(i, 64) + lineEnd;
    return wrapped;
}

Bytes opensslDecode(const std::string &text) {
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    Bytes out(text.size() + 3);
    int n = 0, m = 0;
    EXPECT_GE(EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(text.data()),
                               static_cast<int>(text.size())),
              0);
    EXPECT_EQ(1, EVP_DecodeFinal(ctx, out.data() + n, &m));
    EVP_ENCODE_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

TEST(SecBase64, AgreesWithOpenSslOnRandomData) {
    tavu_test::TestRng rng(0xB64);
    for (const char *lineEnd : {"\n", "\r\n"}) {
        for (size_t len = 0; len <= 200; len++) {
            SCOPED_TRACE(len);
            Bytes data = rng.bytes(len);
            std::string text = opensslEncode(data, lineEnd);
            ASSERT_EQ(toHex(data), toHex(opensslDecode(text)));
            Decoded d = decode(text.c_str());
            if (len == 0) {
                EXPECT_FALSE(d.ok);
                EXPECT_EQ(0u, d.length);
                continue;
            }
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(len, d.length);
            EXPECT_EQ(toHex(data), toHex(d.bytes));
        }
    }
}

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
