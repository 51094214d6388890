// Reading an encrypted PEM block leaves neither the password, the derived
// key nor the decrypted DER in any block the library frees, whether the
// password is right or wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/pem.h"
#include "crypto/pki/pki_test_keys.h"
#include "support/test_free_watch.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::Bytes;

bool contains(const std::vector<uint8_t> &block, const Bytes &needle) {
    if (needle.empty() || block.size() < needle.size()) return false;
    for (size_t i = 0; i + needle.size() <= block.size(); i++)
        if (std::memcmp(block.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

// The key `openssl enc` derives for the cipher, password and salt.
Bytes derivedKey(const std::string &cipher, const std::string &saltHex) {
    std::string out;
    EXPECT_EQ(0, tavu_test::runCommand("openssl enc -" + cipher + " -md md5 -S " + saltHex + " -k " +
                                           pki_test::kPass + " -P 2>/dev/null",
                                       &out));
    size_t at = out.find("key=");
    if (at == std::string::npos) return {};
    return tavu_test::hex(out.substr(at + 4, out.find('\n', at) - at - 4));
}

TEST(PemWipe, NoFreedBlockHoldsTheKeyOrThePlaintext) {
    PKI_REQUIRE_KEYS();
    struct Case {
        const char *file;
        const char *cipher;
        const char *dekName;
    };
    const Case cases[] = {
        {"rsa_des3.pem", "des-ede3-cbc", "DES-EDE3-CBC,"},
        {"rsa_aes256.pem", "aes-256-cbc", "AES-256-CBC,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = pki_test::keyText(c.file);
        const size_t ivAt = text.find(c.dekName) + std::strlen(c.dekName);
        const Bytes key = derivedKey(c.cipher, text.substr(ivAt, 16));
        ASSERT_FALSE(key.empty());
        const Bytes der = pki_test::keyDer(c.file);
        ASSERT_GT(der.size(), 200u);
        // Windows of the plaintext: its start, middle and end.
        const Bytes pieces[] = {Bytes(der.begin(), der.begin() + 16),
                                Bytes(der.begin() + 100, der.begin() + 116), Bytes(der.end() - 16, der.end())};

        // The last variant decrypts, then fails on its END line.
        std::string badEnd = text;
        badEnd.replace(badEnd.find("-----END RSA PRIVATE KEY"), 24, "-----END RSA PRIVATE KEZ");
        struct Variant {
            const char *pass;
            const std::string *text;
            bool ok;
        };
        const Variant variants[] = {{pki_test::kPass, &text, true}, {"wrong-pass", &text, false},
                                    {pki_test::kPass, &badEnd, false}};
        for (const Variant &v : variants) {
            SCOPED_TRACE(std::string(v.pass) + (v.ok ? "" : " (fails)"));
            tavu_test::freedBlocks.clear();
            tavu_test::freeWatch = true;
            uint32_t len = 0;
            uint8_t *out = SEC_pemReadDer(v.text->c_str(), SEC_PEM_RSA_PRIVATE_KEY,
                                          reinterpret_cast<const uint8_t *>(v.pass),
                                          static_cast<uint32_t>(std::strlen(v.pass)), &len);
            tavu_test::freeWatch = false;
            if (v.ok) {
                ASSERT_NE(nullptr, out);
                EXPECT_EQ(der, Bytes(out, out + len));
            }
            if (out != nullptr) {
                SEC_cleanse(out, len);
                tavu_sftp_free(out);
            }
            if (v.ok) {
                // The whole road to a key object: the DER, the decoder's
                // records and the converter's copies are wiped as well.
                tavu_test::freeWatch = true;
                void *key = SEC_decodePem(v.text->c_str(), SEC_PEM_RSA_PRIVATE_KEY,
                                          reinterpret_cast<const uint8_t *>(v.pass),
                                          static_cast<uint32_t>(std::strlen(v.pass)));
                tavu_test::freeWatch = false;
                EXPECT_NE(nullptr, key);
                CRYPT_PKEY_free(static_cast<SEC_PKEY_S *>(key));
            }
            ASSERT_FALSE(tavu_test::freedBlocks.empty());
            for (const std::vector<uint8_t> &block : tavu_test::freedBlocks) {
                EXPECT_FALSE(contains(block, Bytes(key.begin(), key.begin() + 8))) << "derived key";
                EXPECT_FALSE(contains(block, Bytes(v.pass, v.pass + std::strlen(v.pass)))) << "password";
                for (const Bytes &piece : pieces) EXPECT_FALSE(contains(block, piece)) << "plaintext";
            }
        }
    }
}

} // namespace
