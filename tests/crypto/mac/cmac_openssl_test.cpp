// CMAC against OpenSSL's as the oracle: random keys and messages, fed in
// random pieces, every message on the same object.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <vector>

#include "crypto/mac/cmac_test_object.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

using cmac_test::Cmac;
using cmac_test::Kind;

std::string opensslCmac(const char *cipher, const Bytes &key, const Bytes &msg) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    // The CMAC is generic in OpenSSL, so the block cipher is chosen by name. Length 0 makes the
    // constructor measure the string, and the end marker closes the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char *>(cipher), 0),
        OSSL_PARAM_construct_end()};
    // Sixteen bytes fit the longer AES tag; triple DES writes 8, so outLen decides how much is
    // returned.
    uint8_t out[16];
    size_t outLen = 0;
    EXPECT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), params));
    EXPECT_EQ(1, EVP_MAC_update(ctx, msg.data(), msg.size()));
    EXPECT_EQ(1, EVP_MAC_final(ctx, out, &outLen, sizeof out));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return toHex(out, outLen);
}

TEST(Cmac, AgreesWithOpenSsl) {
    const struct {
        Kind kind;
        const char *cipher;
        size_t keyLen;
    } ciphers[] = {
        {Kind::Aes, "AES-128-CBC", 16},
        {Kind::Aes, "AES-192-CBC", 24},
        {Kind::Aes, "AES-256-CBC", 32},
        {Kind::Tdes, "DES-EDE3-CBC", 24},
    };
    // The fixed seed repeats the same keys, messages and cuts on each run, so a failure can be
    // reproduced.
    tavu_test::TestRng rng(0xC3AC);
    for (const auto &c : ciphers) {
        Bytes key = rng.bytes(c.keyLen);
        Cmac m(c.kind);
        // Keyed once for 150 messages: each final must leave the object ready for the next message
        // under the same key.
        ASSERT_EQ(1u, m.setKey(key));
        for (int round = 0; round < 150; round++) {
            Bytes msg = rng.bytes(rng.below(200));
            std::vector<size_t> pieces;
            // One time in four the cutting stops early, and a piece may be empty. For 100 bytes
            // the pieces could be 30, 0 and 50; mac() then feeds the remaining 20 in its last
            // update.
            for (size_t left = msg.size(); left > 0 && rng.below(4) != 0;) {
                size_t p = rng.below(static_cast<uint32_t>(left) + 1);
                pieces.push_back(p);
                left -= p;
            }
            EXPECT_EQ(opensslCmac(c.cipher, key, msg), m.mac(msg, pieces))
                << c.cipher << " " << msg.size() << " bytes in " << pieces.size() + 1 << " pieces";
        }
    }
}

} // namespace
