#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/pem.h"
#include "crypto/pki/x509_pkey.h"
#include "crypto/pki/pki_test_keys.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::Bytes;

const uint8_t *pw(const char *s) { return reinterpret_cast<const uint8_t *>(s); }
uint32_t pwLen(const char *s) { return static_cast<uint32_t>(std::strlen(s)); }

// The DER of the block, or nullopt-like empty with ok false.
struct DerResult {
    bool ok;
    Bytes der;
};

DerResult readDer(const std::string &text, uint32_t index, const char *pass = nullptr) {
    uint32_t len = 12345;
    uint8_t *der = SEC_pemReadDer(text.c_str(), index, pass ? pw(pass) : nullptr, pass ? pwLen(pass) : 0, &len);
    if (der == nullptr) {
        EXPECT_EQ(0u, len);
        return {false, {}};
    }
    DerResult r{true, Bytes(der, der + len)};
    SEC_cleanse(der, len);
    tavu_sftp_free(der);
    return r;
}

std::string replaced(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

const char kRsaBegin[] = "-----BEGIN RSA PRIVATE KEY-----\n";
const char kRsaEnd[] = "-----END RSA PRIVATE KEY-----";

// The key of the block, encoded back to DER; empty when there is none.
Bytes decodeAndEncode(const std::string &text, uint32_t index, const char *pass = nullptr) {
    auto *key = static_cast<SEC_PKEY_S *>(
        SEC_decodePem(text.c_str(), index, pass ? pw(pass) : nullptr, pass ? pwLen(pass) : 0));
    if (key == nullptr) return {};
    EXPECT_EQ(index == SEC_PEM_RSA_PRIVATE_KEY ? CID_RSA : CID_DSA, key->type);
    uint32_t len = 0;
    uint8_t *der = SEC_encodePrivKey(key, &len);
    Bytes out = der ? Bytes(der, der + len) : Bytes();
    if (der != nullptr) {
        SEC_cleanse(der, len);
        tavu_sftp_free(der);
    }
    CRYPT_PKEY_free(key);
    return out;
}

struct FileCase {
    const char *file;
    uint32_t index;
};

// The block gives the DER the tool writes for the file, also through the key
// object and back.
void expectToolDer(const std::string &text, const FileCase &c, const char *pass) {
    Bytes want = pki_test::keyDer(c.file);
    ASSERT_FALSE(want.empty());
    DerResult got = readDer(text, c.index, pass);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(got.der));
    EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(decodeAndEncode(text, c.index, pass)));
}

TEST(PemRealFiles, PlainBlocksGiveTheDerTheToolsWrite) {
    PKI_REQUIRE_KEYS();
    const FileCase cases[] = {
        {"rsa.pem", SEC_PEM_RSA_PRIVATE_KEY},
        {"ssh_rsa", SEC_PEM_RSA_PRIVATE_KEY},
        {"dsa.pem", SEC_PEM_DSA_PRIVATE_KEY},
        {"ssh_dsa", SEC_PEM_DSA_PRIVATE_KEY},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.file);
        expectToolDer(pki_test::keyText(c.file), c, nullptr);
    }
}

TEST(PemRealFiles, EncryptedBlocksDecryptWithThePassword) {
    PKI_REQUIRE_KEYS();
    ASSERT_TRUE(tavu_test::loadOpenSslLegacy());
    const FileCase cases[] = {
        {"rsa_des3.pem", SEC_PEM_RSA_PRIVATE_KEY},   {"rsa_aes128.pem", SEC_PEM_RSA_PRIVATE_KEY},
        {"rsa_aes256.pem", SEC_PEM_RSA_PRIVATE_KEY}, {"rsa_des.pem", SEC_PEM_RSA_PRIVATE_KEY},
        {"ssh_rsa_pw", SEC_PEM_RSA_PRIVATE_KEY},     {"dsa_des3.pem", SEC_PEM_DSA_PRIVATE_KEY},
        {"ssh_dsa_pw", SEC_PEM_DSA_PRIVATE_KEY},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = pki_test::keyText(c.file);
        ASSERT_NE(std::string::npos, text.find("Proc-Type: 4,ENCRYPTED"));
        expectToolDer(text, c, pki_test::kPass);
        const Bytes want = pki_test::keyDer(c.file);
        // A wrong password almost always breaks the padding; when it does
        // not, the bytes are not the key.
        DerResult wrong = readDer(text, c.index, "pem-pasS");
        EXPECT_TRUE(!wrong.ok || wrong.der != want);
        EXPECT_EQ(nullptr, SEC_decodePem(text.c_str(), c.index, pw("pem-pasS"), 8));
    }
}

// Every line break of the text as CR LF, as files written on Windows have.
std::string withCrLf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The tools' files with CR LF line ends read as they do with LF ends.
TEST(PemRealFiles, CrLfLineEndsReadLikeLineFeeds) {
    PKI_REQUIRE_KEYS();
    ASSERT_TRUE(tavu_test::loadOpenSslLegacy());
    const FileCase cases[] = {
        {"rsa_aes128.pem", SEC_PEM_RSA_PRIVATE_KEY}, {"rsa_des3.pem", SEC_PEM_RSA_PRIVATE_KEY},
        {"rsa.pem", SEC_PEM_RSA_PRIVATE_KEY},        {"ssh_rsa_pw", SEC_PEM_RSA_PRIVATE_KEY},
        {"dsa_des3.pem", SEC_PEM_DSA_PRIVATE_KEY},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = withCrLf(pki_test::keyText(c.file));
        ASSERT_NE(std::string::npos, text.find("-----\r\n"));
        expectToolDer(text, c, pki_test::kPass);
    }
}

// The key that `openssl enc` derives (one iteration of the digest) for a
// cipher.
Bytes opensslEncKey(const char *cipher, const char *pass, const char *saltHex, const char *md = "md5") {
    std::string out;
    std::string salt = saltHex ? std::string("-S ") + saltHex : "-nosalt";
    int rc = tavu_test::runCommand(std::string("openssl enc -") + cipher + " -md " + md + " " + salt + " -k '" + pass +
                                       "' -P 2>/dev/null",
                                   &out);
    EXPECT_EQ(0, rc);
    size_t at = out.find("key=");
    if (at == std::string::npos) return {};
    size_t end = out.find('\n', at);
    return tavu_test::hex(out.substr(at + 4, end - at - 4));
}

TEST(PemDeriveKey, MatchesOpensslEnc) {
    struct Case {
        const char *opensslName;
        CID cid;
        uint32_t keyLen;
    };
    const Case cases[] = {
        {"aes-256-cbc", CID_AES256_CBC, 32}, {"aes-192-cbc", CID_AES192_CBC, 24},
        {"aes-128-cbc", CID_AES128_CBC, 16}, {"des-ede3-cbc", CID_DES_EDE3_CBC, 24},
    };
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case &c : cases) {
        for (const char *pass : {"pass", "a much longer passphrase than one digest block holds"}) {
            for (bool withSalt : {true, false}) {
                SCOPED_TRACE(std::string(c.opensslName) + " " + pass + (withSalt ? " salted" : " unsalted"));
                Bytes want = opensslEncKey(c.opensslName, pass, withSalt ? "0102030405060708" : nullptr);
                ASSERT_EQ(c.keyLen, want.size());
                uint8_t key[40];
                std::memset(key, 0xEE, sizeof key);
                ASSERT_EQ(0u, SEC_deriveKeyFromPwd(pw(pass), key, c.cid, CID_MD5, withSalt ? salt : nullptr,
                                                   pwLen(pass)));
                EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(key, c.keyLen));
                EXPECT_EQ(0xEE, key[c.keyLen]) << "nothing past the key length";
            }
        }
    }
    // Other digests follow the same rule.
    uint8_t key[32];
    Bytes want = opensslEncKey("aes-256-cbc", "pass", "0102030405060708", "sha256");
    ASSERT_EQ(0u, SEC_deriveKeyFromPwd(pw("pass"), key, CID_AES256_CBC, CID_SHA256, salt, 4));
    EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(key, 32));
}

TEST(PemDeriveKey, RefusesUnknownSizes) {
    uint8_t key[32];
    const uint8_t salt[8] = {};
    EXPECT_EQ(static_cast<uint32_t>(SEC_ERR_INVALID_ALGID),
              SEC_deriveKeyFromPwd(pw("pass"), key, CID_AES256_CBC, CID_HMAC_MD5, salt, 4));
    EXPECT_EQ(static_cast<uint32_t>(SEC_ERR_INVALID_ALGID),
              SEC_deriveKeyFromPwd(pw("pass"), key, CID_RSA, CID_MD5, salt, 4));
    // RC4 takes 16 bytes: the first MD5 block.
    uint8_t rc4[16];
    ASSERT_EQ(0u, SEC_deriveKeyFromPwd(pw("pass"), rc4, CID_RC4, CID_MD5, salt, 4));
    uint8_t md[16];
    Bytes in = {'p', 'a', 's', 's', 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(1, EVP_Digest(in.data(), in.size(), md, nullptr, EVP_md5(), nullptr));
    EXPECT_EQ(tavu_test::toHex(md, 16), tavu_test::toHex(rc4, 16));
}

// Variations of real plain and encrypted RSA files; ok rows must still give
// the file's DER.
TEST(PemFrame, EdgeCases) {
    PKI_REQUIRE_KEYS();
    const std::string base = pki_test::keyText("rsa.pem");
    const Bytes want = pki_test::keyDer("rsa.pem");
    ASSERT_EQ(0u, base.find(kRsaBegin));
    const std::string body = base.substr(std::strlen(kRsaBegin));
    auto withHeaders = [&](const std::string &headers) { return kRsaBegin + headers + body; };
    std::string badChar = base;
    badChar[std::strlen(kRsaBegin) + 10] = '*';

    // Encrypted: the tool's DES-EDE3-CBC and AES-128-CBC files.
    const std::string des3 = pki_test::keyText("rsa_des3.pem");
    const Bytes want3 = pki_test::keyDer("rsa_des3.pem");
    const std::string aes = pki_test::keyText("rsa_aes128.pem");
    const size_t ivAt = des3.find("DES-EDE3-CBC,") + 13;
    ASSERT_EQ('\n', des3.at(ivAt + 16));
    const std::string iv = des3.substr(ivAt, 16);
    const std::string dek = "DEK-Info: DES-EDE3-CBC," + iv;
    const size_t aesIvAt = aes.find("AES-128-CBC,") + 12;
    ASSERT_EQ('\n', aes.at(aesIvAt + 32));
    std::string ivCut = iv.substr(0, 15);
    std::string ivBad = iv;
    ivBad[3] = 'x';

    struct Case {
        const char *name;
        std::string text;
        uint32_t index;
        const char *pass;
        const Bytes *der; // null: the block is refused
    };
    const char *pass = pki_test::kPass;
    const uint32_t rsaRow = SEC_PEM_RSA_PRIVATE_KEY;
    const Case cases[] = {
        {"as written", base, rsaRow, nullptr, &want},
        {"label of another row", base, SEC_PEM_DSA_PRIVATE_KEY, nullptr, nullptr},
        {"index past the table", base, SEC_PEM_LABEL_COUNT, nullptr, nullptr},
        {"text before the block", "Bag Attributes\nsome: words\n" + base, rsaRow, nullptr, &want},
        {"USER block anywhere", base + "-----BEGIN USER RSA PRIVATE KEY-----\n", rsaRow, nullptr, nullptr},
        {"no BEGIN line", body, rsaRow, nullptr, nullptr},
        {"label not followed by five dashes",
         replaced(base, "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY----"), rsaRow, nullptr,
         nullptr},
        {"END of another label", replaced(base, kRsaEnd, "-----END DSA PRIVATE KEY-----"), rsaRow, nullptr, nullptr},
        {"END without its dashes", replaced(base, kRsaEnd, "-----END RSA PRIVATE KEY"), rsaRow, nullptr, nullptr},
        {"no END line", replaced(base, kRsaEnd, ""), rsaRow, nullptr, nullptr},
        {"blanks between END and the label", replaced(base, kRsaEnd, "-----END   RSA PRIVATE KEY-----"), rsaRow,
         nullptr, &want},
        {"Proc-Type MIC-ONLY", withHeaders("Proc-Type: 4,MIC-ONLY\n"), rsaRow, nullptr, &want},
        {"MIC-ONLY and Content-Domain", withHeaders("Proc-Type: 4,MIC-ONLY\nContent-Domain:RFC822\n"), rsaRow,
         nullptr, &want},
        {"Proc-Type number 3", withHeaders("Proc-Type: 3,MIC-ONLY\n"), rsaRow, nullptr, nullptr},
        {"Proc-Type without a number", withHeaders("Proc-Type: x,MIC-ONLY\n"), rsaRow, nullptr, nullptr},
        {"no blank after the colon", withHeaders("Proc-Type:4,MIC-ONLY\n"), rsaRow, nullptr, nullptr},
        {"Proc-Type MIC-CLEAR", withHeaders("Proc-Type: 4,MIC-CLEAR\n"), rsaRow, nullptr, nullptr},
        {"text ends inside Proc-Type", std::string(kRsaBegin) + "Proc-Type:4", rsaRow, nullptr, nullptr},
        {"character outside Base64", badChar, rsaRow, nullptr, nullptr},
        {"empty body", std::string(kRsaBegin) + kRsaEnd + "\n", rsaRow, nullptr, nullptr},

        {"encrypted as written", des3, rsaRow, pass, &want3},
        {"encrypted, wrong label", des3, SEC_PEM_DSA_PRIVATE_KEY, pass, nullptr},
        {"encrypted, no password", des3, rsaRow, nullptr, nullptr},
        {"encrypted, ENCRYPTED without blank after the colon",
         replaced(des3, "Proc-Type: 4,ENCRYPTED", "Proc-Type:4,ENCRYPTED"), rsaRow, pass, nullptr},
        {"encrypted, no DEK-Info", replaced(des3, dek + "\n", ""), rsaRow, pass, nullptr},
        {"encrypted, no blank after DEK-Info:", replaced(des3, "DEK-Info: ", "DEK-Info:"), rsaRow, pass, nullptr},
        {"encrypted, lower-case cipher name", replaced(des3, "DES-EDE3-CBC", "des-ede3-cbc"), rsaRow, pass, nullptr},
        {"encrypted, unknown cipher name", replaced(des3, "DES-EDE3-CBC", "DES-EDE3-CBD"), rsaRow, pass, nullptr},
        {"encrypted, a digest named as cipher", replaced(des3, "DES-EDE3-CBC", "MD5"), rsaRow, pass, nullptr},
        {"encrypted, cipher name longer than any",
         replaced(des3, "DES-EDE3-CBC", "DES-EDE3-CBC" + std::string(5000, 'X')), rsaRow, pass, nullptr},
        {"encrypted, missing comma", replaced(des3, "DES-EDE3-CBC,", "DES-EDE3-CBC "), rsaRow, pass, nullptr},
        {"encrypted, IV of 15 hex digits", replaced(des3, iv + "\n", ivCut + "\n"), rsaRow, pass, nullptr},
        {"encrypted, IV with a non-hex digit", replaced(des3, iv, ivBad), rsaRow, pass, nullptr},
        {"encrypted, IV longer than needed", replaced(des3, iv, iv + "abcd"), rsaRow, pass, &want3},
        {"encrypted, AES IV of 8 bytes", replaced(aes, aes.substr(aesIvAt, 32), aes.substr(aesIvAt, 16)), rsaRow,
         pass, nullptr},
        {"encrypted, no line feed after the IV", des3.substr(0, ivAt + 16), rsaRow, pass, nullptr},
        {"encrypted, CR LF after the IV", replaced(des3, iv + "\n", iv + "\r\n"), rsaRow, pass, &want3},
        {"encrypted, two CRs after the IV", replaced(des3, iv + "\n", iv + "\r\r\n"), rsaRow, pass, nullptr},
        {"encrypted, CR inside the IV", replaced(des3, iv + "\n", iv.substr(0, 8) + "\r" + iv.substr(8) + "\n"),
         rsaRow, pass, nullptr},
        {"encrypted, blank before CR LF", replaced(des3, iv + "\n", iv + " \r\n"), rsaRow, pass, nullptr},
        {"encrypted, CR without LF after the IV", replaced(des3, iv + "\n\n", iv + "\r\r"), rsaRow, pass, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DerResult got = readDer(c.text, c.index, c.pass);
        EXPECT_EQ(c.der != nullptr, got.ok);
        if (c.der != nullptr && got.ok) {
            EXPECT_EQ(tavu_test::toHex(*c.der), tavu_test::toHex(got.der));
            EXPECT_EQ(tavu_test::toHex(*c.der), tavu_test::toHex(decodeAndEncode(c.text, c.index, c.pass)));
        }
        if (c.der == nullptr) {
            EXPECT_EQ(nullptr, SEC_decodePem(c.text.c_str(), c.index, c.pass ? pw(c.pass) : nullptr,
                                             c.pass ? pwLen(c.pass) : 0));
        }
    }
    // An empty password is not tried.
    uint32_t len = 7;
    EXPECT_EQ(nullptr, SEC_pemReadDer(des3.c_str(), rsaRow, pw(""), 0, &len));
    EXPECT_EQ(nullptr, SEC_pemReadDer(nullptr, rsaRow, nullptr, 0, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(nullptr, SEC_decodePem(nullptr, rsaRow, nullptr, 0));
}

// The rows without a decoder read the block but give no object.
TEST(PemFrame, RowsWithoutDecoderGiveNull) {
    for (uint32_t index : {SEC_PEM_OCSP_REQUEST, SEC_PEM_OCSP_RESPONSE}) {
        std::string label = SEC_pemLabels[index].label;
        std::string text = "-----BEGIN " + label + "-----\nMAMCAQE=\n-----END " + label + "-----\n";
        DerResult got = readDer(text, index);
        ASSERT_TRUE(got.ok) << label;
        EXPECT_EQ("3003020101", tavu_test::toHex(got.der));
        EXPECT_EQ(nullptr, SEC_decodePem(text.c_str(), index, nullptr, 0)) << label;
    }
}

// A valid key whose DER happens to end in 0D 0A keeps those bytes.
TEST(PemFrame, DerEndingInCrLfIsKept) {
    PKI_REQUIRE_KEYS();
    std::string text;
    Bytes want;
    ASSERT_TRUE(pki_test::dsaKeyEndingInCrLf(&text, &want));
    DerResult got = readDer(text, SEC_PEM_DSA_PRIVATE_KEY);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(got.der));
    // The key loads whole: its private value still ends in 0D 0A.
    auto *key = static_cast<SEC_PKEY_S *>(SEC_decodePem(text.c_str(), SEC_PEM_DSA_PRIVATE_KEY, nullptr, 0));
    ASSERT_NE(nullptr, key);
    const SEC_BigInt_S &x = static_cast<SEC_DlKey_S *>(key->body)->priv;
    ASSERT_GE(x.length, 2u);
    EXPECT_EQ("0d0a", tavu_test::toHex(x.value + x.length - 2, 2));
    CRYPT_PKEY_free(key);
    EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(decodeAndEncode(text, SEC_PEM_DSA_PRIVATE_KEY)));
}

TEST(PemHex, MatchesLibcrypto) {
    const char *good[] = {"00ff10", "ABCDEFabcdef0123456789", "0102030405060708", "7f"};
    for (const char *text : good) {
        SCOPED_TRACE(text);
        uint32_t count = static_cast<uint32_t>(std::strlen(text));
        long refLen = 0;
        unsigned char *ref = OPENSSL_hexstr2buf(text, &refLen);
        ASSERT_NE(nullptr, ref);
        uint8_t *got = SEC_hexToBytes(count, text);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(tavu_test::toHex(ref, static_cast<size_t>(refLen)), tavu_test::toHex(got, count / 2));
        EXPECT_EQ(0, got[count / 2]) << "the extra byte stays zero";
        OPENSSL_free(ref);
        tavu_sftp_free(got);
    }
}

TEST(PemHex, RefusesWhatIsNotHex) {
    struct Case {
        const char *text;
        uint32_t count;
    };
    const Case cases[] = {
        {"0g", 2}, {"abc", 3}, {"12 4", 4}, {"ab", 4}, {"0x12", 4}, {"123", 3},
    };
    for (const Case &c : cases) EXPECT_EQ(nullptr, SEC_hexToBytes(c.count, c.text)) << c.text;
    // Only count characters are read: the rest of the text may be anything.
    uint8_t *part = SEC_hexToBytes(2, "ABzz");
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(0xAB, part[0]);
    tavu_sftp_free(part);
    uint8_t *empty = SEC_hexToBytes(0, "");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty[0]);
    tavu_sftp_free(empty);
    EXPECT_EQ(nullptr, SEC_hexToBytes(2, nullptr));
}

} // namespace
