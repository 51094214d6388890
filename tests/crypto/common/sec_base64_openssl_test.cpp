// Base64 decoding against OpenSSL's encoder and decoder.
#include <gtest/gtest.h>
#include <openssl/evp.h>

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

// OpenSSL's encoding, wrapped into lines of 64 characters.
std::string opensslEncode(const Bytes &data, const char *lineEnd) {
    // Four characters for each started group of three bytes, plus one for the terminator
    // EVP_EncodeBlock writes: 5 bytes need 8 + 1. The returned count leaves the terminator out, so
    // the resize drops it.
    std::string flat(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(flat.data()), data.data(), static_cast<int>(data.size()));
    flat.resize(static_cast<size_t>(n));
    std::string wrapped;
    // The last line gets an ending too, even when short; empty data gives an empty text.
    for (size_t i = 0; i < flat.size(); i += 64) wrapped += flat.substr(i, 64) + lineEnd;
    return wrapped;
}

Bytes opensslDecode(const std::string &text) {
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    Bytes out(text.size() + 3);
    int n = 0, m = 0;
    // Both 0 and 1 are success here, 0 meaning that the end of the data was seen, so only a
    // negative result is an error.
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
        // These lengths cover all three padding forms and texts of up to five lines.
        for (size_t len = 0; len <= 200; len++) {
            SCOPED_TRACE(len);
            Bytes data = rng.bytes(len);
            std::string text = opensslEncode(data, lineEnd);
            // Checks the reference text first, so a later mismatch points to our decoder.
            ASSERT_EQ(toHex(data), toHex(opensslDecode(text)));
            Decoded d = decode(text.c_str());
            // An empty text yields a null result with the length set to 0.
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

} // namespace
