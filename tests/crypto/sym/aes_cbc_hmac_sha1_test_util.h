// Test helpers of the one-pass AES-CBC and HMAC-SHA1: the sequence number's
// bytes and our two directions over CRYPT_ contexts, as the SSH layer holds
// them.
#ifndef TAVU_TEST_AES_CBC_HMAC_SHA1_TEST_UTIL_H
#define TAVU_TEST_AES_CBC_HMAC_SHA1_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/iface/tavu_crypt_sym.h"
#include "support/test_support.h"

namespace aeshmactest {

inline tavu_test::Bytes seqBytes(uint32_t seq) {
    return {static_cast<uint8_t>(seq >> 24), static_cast<uint8_t>(seq >> 16), static_cast<uint8_t>(seq >> 8),
            static_cast<uint8_t>(seq)};
}

struct Contexts {
    CRYPT_SYM_CTX *enc = nullptr, *dec = nullptr;
    Contexts(uint32_t cid, uint32_t keyLen, const tavu_test::Bytes &key, const tavu_test::Bytes &iv) {
        const uint32_t alg = TAVU_SYM_ALG(cid, TAVU_PAD_NONE);
        EXPECT_EQ(SEC_SUCCESS, CRYPT_encryptInit(&enc, alg, key.data(), keyLen, iv.data(), 16));
        EXPECT_EQ(SEC_SUCCESS, CRYPT_decryptInit(&dec, alg, key.data(), keyLen, iv.data(), 16));
    }
    ~Contexts() {
        uint8_t scratch[1024];
        uint32_t n = 0;
        CRYPT_encryptFinal(&enc, scratch, &n);
        CRYPT_decryptFinal(&dec, scratch, &n);
    }
    Contexts(const Contexts &) = delete;
    Contexts &operator=(const Contexts &) = delete;
};

} // namespace aeshmactest

#endif
