#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "crypto/pki/pem.h"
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

struct FileCase {
    const char *file;
    uint32_t index;
};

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
        Bytes want = pki_test::keyDer(c.file);
        ASSERT_FALSE(want.empty());
        DerResult got = readDer(pki_test::keyText(c.file), c.index);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(got.der));
    }
}

// Variations of one real plain RSA file; ok rows must still give its DER.
TEST(PemFrame, EdgeCases) {
    PKI_REQUIRE_KEYS();
    const std::string base = pki_test::keyText("rsa.pem");
    const Bytes want = pki_test::keyDer("rsa.pem");
    ASSERT_EQ(0u, base.find(kRsaBegin));
    const std::string body = base.substr(std::strlen(kRsaBegin));
    auto withHeaders = [&](const std::string &headers) { return kRsaBegin + headers + body; };
    std::string badChar = base;
    badChar[std::strlen(kRsaBegin) + 10] = '*';

    struct Case {
        const char *name;
        std::string text;
        uint32_t index;
        bool ok;
    };
    const Case cases[] = {
        {"as written", base, SEC_PEM_RSA_PRIVATE_KEY, true},
        {"label of another row", base, SEC_PEM_DSA_PRIVATE_KEY, false},
        {"index past the table", base, SEC_PEM_LABEL_COUNT, false},
        {"text before the block", "Bag Attributes\nsome: words\n" + base, SEC_PEM_RSA_PRIVATE_KEY, true},
        {"USER block anywhere", base + "-----BEGIN USER RSA PRIVATE KEY-----\n", SEC_PEM_RSA_PRIVATE_KEY, false},
        {"no BEGIN line", body, SEC_PEM_RSA_PRIVATE_KEY, false},
        {"label not followed by five dashes",
         replaced(base, "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY----"),
         SEC_PEM_RSA_PRIVATE_KEY, false},
        {"END of another label", replaced(base, kRsaEnd, "-----END DSA PRIVATE KEY-----"),
         SEC_PEM_RSA_PRIVATE_KEY, false},
        {"END without its dashes", replaced(base, kRsaEnd, "-----END RSA PRIVATE KEY"), SEC_PEM_RSA_PRIVATE_KEY,
         false},
        {"no END line", replaced(base, kRsaEnd, ""), SEC_PEM_RSA_PRIVATE_KEY, false},
        {"blanks between END and the label", replaced(base, kRsaEnd, "-----END   RSA PRIVATE KEY-----"),
         SEC_PEM_RSA_PRIVATE_KEY, true},
        {"Proc-Type MIC-ONLY", withHeaders("Proc-Type: 4,MIC-ONLY\n"), SEC_PEM_RSA_PRIVATE_KEY, true},
        {"MIC-ONLY and Content-Domain", withHeaders("Proc-Type: 4,MIC-ONLY\nContent-Domain:RFC822\n"),
         SEC_PEM_RSA_PRIVATE_KEY, true},
        {"Proc-Type number 3", withHeaders("Proc-Type: 3,MIC-ONLY\n"), SEC_PEM_RSA_PRIVATE_KEY, false},
        {"Proc-Type without a number", withHeaders("Proc-Type: x,MIC-ONLY\n"), SEC_PEM_RSA_PRIVATE_KEY, false},
        {"no blank after the colon", withHeaders("Proc-Type:4,MIC-ONLY\n"), SEC_PEM_RSA_PRIVATE_KEY, false},
        {"Proc-Type MIC-CLEAR", withHeaders("Proc-Type: 4,MIC-CLEAR\n"), SEC_PEM_RSA_PRIVATE_KEY, false},
        {"text ends inside Proc-Type", std::string(kRsaBegin) + "Proc-Type:4", SEC_PEM_RSA_PRIVATE_KEY, false},
        {"character outside Base64", badChar, SEC_PEM_RSA_PRIVATE_KEY, false},
        {"empty body", std::string(kRsaBegin) + kRsaEnd + "\n", SEC_PEM_RSA_PRIVATE_KEY, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DerResult got = readDer(c.text, c.index);
        EXPECT_EQ(c.ok, got.ok);
        if (c.ok && got.ok) {
            EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(got.der));
        }
        if (!c.ok) {
            EXPECT_EQ(nullptr, SEC_decodePem(c.text.c_str(), c.index, nullptr, 0));
        }
    }
    uint32_t len = 7;
    EXPECT_EQ(nullptr, SEC_pemReadDer(nullptr, SEC_PEM_RSA_PRIVATE_KEY, nullptr, 0, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(nullptr, SEC_decodePem(nullptr, SEC_PEM_RSA_PRIVATE_KEY, nullptr, 0));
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
