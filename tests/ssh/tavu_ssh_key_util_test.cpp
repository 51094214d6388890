/*
 * Checks the SSH base64 coder, the mpint writer and the readers and writers of RSA and DSA
 * public-key blobs against OpenSSL, ssh-keygen and hand-built input. The key tests run in a
 * circle: the base64 field of an ssh-keygen line is decoded to a blob, a key is loaded from it or
 * from the file, and the key is written back for comparison. Tests that compare the error ring
 * clear it before each row, since words stay there from one call to the next. Buffers from the
 * library go back through tavu_sftp_free and keys through CRYPT_PKEY_free.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_save_pub_key.h"
#include "support/test_support.h"

namespace {

using namespace tavu_test;

// Copies the decoder's buffer and releases it, so callers hold no library memory. A failed decode
// and an empty one both give empty Bytes; only ok tells them apart. The odd start value of len
// makes a success that leaves the length unset show up as a wrong size.
Bytes decoded(const char *text, bool *ok = nullptr) {
    uint32_t len = 12345;
    uint8_t *out = tavu_base64_decode(text, &len);
    if (ok != nullptr) *ok = out != nullptr;
    Bytes b;
    if (out != nullptr) b.assign(out, out + len);
    tavu_sftp_free(out);
    return b;
}

// A null result becomes "<null>", which cannot be mistaken for real output because '<' is not in
// the base64 alphabet.
std::string encoded(const Bytes &b) {
    char *t = tavu_encode_base64(b.data(), static_cast<uint32_t>(b.size()));
    std::string s = t == nullptr ? "<null>" : t;
    tavu_sftp_free(t);
    return s;
}

// EVP_EncodeBlock writes a closing NUL that its return value does not count. Hence the extra byte,
// which the resize cuts off again: 4 input bytes need 4 * ((4 + 2) / 3) + 1 = 9 bytes, and n is 8.
std::string opensslEncode(const Bytes &b) {
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The public-key blob of a one-line OpenSSH public key text.
Bytes blobOfPubLine(const std::string &line) {
    // Takes the field between the first two spaces: in "ssh-rsa AAAA c", a is 7 and b is 12, so 4
    // characters from index 8 are taken. With no second space, b is npos and substr simply runs to
    // the end of the line.
    size_t a = line.find(' ');
    size_t b = line.find(' ', a + 1);
    return decoded(line.substr(a + 1, b - a - 1).c_str());
}


// RFC 4648 section 10.
TEST(TavuSshBase64, PublishedVectorsBothWays) {
    // Lengths 1 to 6 meet each padding case twice: two "=", one "=" and none.
    const std::pair<const char *, const char *> rows[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(bytesOf(r.first), decoded(r.second)) << r.second;
        EXPECT_EQ(r.second, encoded(bytesOf(r.first))) << r.first;
    }
}

TEST(TavuSshBase64, EncodingMatchesOpenSslOverManyLengths) {
    tavu_test::TestRng rng(20);
    // A wrong encoding stops the test, because decoding a wrong text would say nothing more about
    // the decoder.
    for (size_t len = 1; len < 200; len++) {
        Bytes b = rng.bytes(len);
        std::string text = encoded(b);
        ASSERT_EQ(opensslEncode(b), text) << len;
        EXPECT_EQ(b, decoded(text.c_str())) << len;
    }
    // Zero bytes encode to a null pointer, not to an empty string, so callers have to be ready for
    // null.
    EXPECT_EQ("<null>", encoded(Bytes()));
}

TEST(TavuSshBase64, SeparatorsAreSkippedAndBadGroupsFail) {
    struct Row {
        const char *text;
        bool ok;
        const char *hexOut;
        // True when the failure must push the word for 62 and 6010. The other failures must leave
        // the ring empty, so a null result alone does not promise an error word.
        bool pushes6010;
    } rows[] = {
        {"Zm9v\nYmFy", true, "666f6f626172", false},
        {" Zm 9v\r\nYg==", true, "666f6f62", false},
        {"Zm9vYg==trailing", true, "666f6f62", false}, // the padding ends the data
        {"!Zm9v", false, "", false},                   // nothing decoded: no data, no error
        {"", false, "", false},
        {"Z", false, "", true},          // second character missing
        {"Z!9v", false, "", true},       // second outside the alphabet
        {"Zm=v", false, "", true},       // third "=", fourth not
        {"Zm!v", false, "", false},      // third outside the alphabet
        {"Zm9!", false, "", false},      // fourth outside the alphabet
        {"Zm9vYm", false, "", false},    // unpadded end
    };
    // A failure in a later group discards the earlier ones: "Zm9vYm" has a good first group worth
    // "foo", yet the result is null. Separators may fall inside a group, as in " Zm 9v", which
    // still gives 666f6f.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        bool ok = false;
        Bytes out = decoded(r.text, &ok);
        EXPECT_EQ(r.ok, ok) << r.text;
        EXPECT_EQ(r.hexOut, toHex(out)) << r.text;
        // Stays empty for rows that push nothing, so the comparison also catches an unexpected
        // word.
        std::vector<uint32_t> expected;
        if (r.pushes6010) expected.push_back(errWord(62, 6010));
        EXPECT_EQ(expected, ringWords()) << r.text;
    }
}

// One atom is four characters, and the return value is the number of bytes written, with 0 for a
// bad atom. For "Zm8=" the values are 25, 38 and 60: 25 * 4 + 38 / 16 is 0x66, and (38 % 16) * 16
// + 60 / 4 is 0x6f, so two bytes come out. Unlike the full decoder, the atom decoder does not skip
// a line feed.
TEST(TavuSshBase64, AtomsDecodeOneToThreeBytes) {
    struct Row {
        const char *atom;
        uint32_t n;
        const char *hexOut;
    } rows[] = {
        {"Zm9v", 3, "666f6f"}, {"Zm8=", 2, "666f"}, {"Zg==", 1, "66"}, {"////", 3, "ffffff"},
        {"=m9v", 0, ""},       {"Z=9v", 0, ""},     {"Zm=v", 0, ""},   {"Zm9!", 0, ""},
        {"Z\n9v", 0, ""},
    };
    for (const Row &r : rows) {
        uint8_t out[3] = {0};
        uint32_t n = tavu_base64_decode_atom(r.atom, out);
        EXPECT_EQ(r.n, n) << r.atom;
        // Only the n reported bytes are compared, so what a refused atom leaves in out does not
        // matter.
        EXPECT_EQ(r.hexOut, toHex(out, n)) << r.atom;
    }
}

// RFC 4251 section 5, the non-negative examples.
TEST(TavuSshBlob, NumbersAreWrittenAsMpints) {
    // Zero is a bare length of 0 with no value byte. 0x80 has its top bit set and would read as
    // negative, so a 00 goes in front and the length becomes 2; 0x09 has that bit clear and stays
    // at 8 bytes.
    const std::pair<const char *, const char *> rows[] = {
        {"", "00000000"},
        {"09a378f9b2e332a7", "0000000809a378f9b2e332a7"},
        {"80", "000000020080"},
    };
    for (const auto &r : rows) {
        SEC_BigInt_S n{};
        Bytes v = hex(r.first);
        n.length = static_cast<uint32_t>(v.size());
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes.
        if (!v.empty()) std::memcpy(n.value, v.data(), v.size());
        uint8_t out[32];
        uint32_t w = tavu_load_parameter(out, &n);
        EXPECT_EQ(r.second, toHex(out, w));
    }
}

class TavuSshKeyBlobs : public ::testing::Test {
  protected:
    std::string pubLine(const char *name) { return tavu_test::readText(KeyDir::get().sshKey(name) + ".pub"); }
};

TEST_F(TavuSshKeyBlobs, BlobsOfKeysReadFromFilesEqualThoseOfSshKeygen) {
    for (const char *name : {"rsa", "dsa"}) {
        // This has to come before the load below: sshKey provides the key files, while file only
        // names a path.
        std::string line = pubLine(name);
        SEC_PKEY_S *key = tavu_load_pub_key((KeyDir::get().file(name) + ".pub").c_str());
        ASSERT_NE(nullptr, key) << name;
        uint32_t len = 0;
        uint8_t *blob = key->type == CID_RSA ? tavu_calc_rsa_pubkey_Blob(key, &len)
                                             : tavu_calc_dsa_pubkey_blob(key, &len);
        ASSERT_NE(nullptr, blob);
        EXPECT_EQ(toHex(blobOfPubLine(line)), toHex(blob, len)) << name;
        tavu_sftp_free(blob);

        char *text = tavu_get_server_key_text(key);
        ASSERT_NE(nullptr, text);
        // "ssh-rsa " and "ssh-dss " are both 8 characters long, so the base64 field starts at
        // index 8 for either type.
        EXPECT_EQ(line.substr(8, line.find(' ', 8) - 8), text) << name;
        tavu_sftp_free(text);
        CRYPT_PKEY_free(key);
    }
}

TEST_F(TavuSshKeyBlobs, RsaBlobWithSignByteGivesTheModulusBits) {
    // ssh-keygen writes n of a 1024-bit key as 129 bytes behind a 0x00.
    Bytes blob = blobOfPubLine(pubLine("rsa"));
    // The loader expects the blob without its type string, which takes 11 bytes: a 4-byte length
    // and the 7 characters of "ssh-rsa".
    SEC_PKEY_S *key = tavu_load_key_from_blob(blob.data() + 11, CID_RSA, static_cast<uint32_t>(blob.size() - 11));
    ASSERT_NE(nullptr, key);
    const auto *rsa = static_cast<const SEC_RsaKey_S *>(key->body);
    EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PUBLIC), rsa->kind);
    EXPECT_EQ(1024u, rsa->bits);
    // The sign byte must not be counted: 128 * 8 gives 1024 bits, whereas 129 bytes would give
    // 1032.
    EXPECT_EQ(128u, rsa->numbers[0].length);
    CRYPT_PKEY_free(key);
}

TEST_F(TavuSshKeyBlobs, ExponentWithItsTopBitSetGetsASignByte) {
    // A modulus from ssh-keygen with e = 0x8001: ssh-keygen itself must
    // accept the line the library writes for it.
    Bytes blob = blobOfPubLine(pubLine("rsa"));
    SEC_PKEY_S *key = tavu_load_key_from_blob(blob.data() + 11, CID_RSA, static_cast<uint32_t>(blob.size() - 11));
    ASSERT_NE(nullptr, key);
    auto *rsa = static_cast<SEC_RsaKey_S *>(key->body);
    // The exponent is changed inside the loaded key. Only the first length bytes of value count,
    // so anything behind the two new bytes is ignored.
    rsa->numbers[1].length = 2;
    rsa->numbers[1].value[0] = 0x80;
    rsa->numbers[1].value[1] = 0x01;
    char *text = tavu_get_server_key_text(key);
    ASSERT_NE(nullptr, text);
    std::string path = KeyDir::get().file("e8001.pub");
    tavu_test::writeText(path, std::string("ssh-rsa ") + text + " e8001\n");
    std::string out;
    // ssh-keygen -l returns a non-zero status for a line it cannot read; 2>&1 puts its complaint
    // into out for the failure message.
    EXPECT_EQ(0, tavu_test::runCommand("ssh-keygen -l -f '" + path + "' 2>&1", &out)) << out;
    Bytes written = decoded(text);
    // The exponent field follows the 11 bytes of the type string: four length bytes saying 3, then
    // 00 80 01, which makes the 7 bytes from 11 to 17.
    EXPECT_EQ("00000003008001", toHex(Bytes(written.begin() + 11, written.begin() + 18)));
    tavu_sftp_free(text);
    CRYPT_PKEY_free(key);
}

TEST(TavuSshKeyBlobReaders, MalformedBlobsAreInvalidKeys) {
    // Blobs after their type string.
    struct Row {
        const char *name;
        uint32_t type;
        const char *blob;
    } rows[] = {
        {"rsa: nothing", CID_RSA, ""},
        {"rsa: short length", CID_RSA, "000001"},
        {"rsa: empty e", CID_RSA, "00000000 00000001 05"},
        {"rsa: e takes the rest", CID_RSA, "00000003 010001"},
        {"rsa: e past the end", CID_RSA, "00000009 010001"},
        {"rsa: no n length", CID_RSA, "00000001 03 0000"},
        {"rsa: n past the end", CID_RSA, "00000001 03 00000003 c5"},
        {"dsa: nothing", CID_DSA, ""},
        {"dsa: y missing", CID_DSA, "00000001 17 00000001 05 00000001 02"},
        {"dsa: g past the end", CID_DSA, "00000001 17 00000001 05 00000002 02"},
    };
    // Each row breaks one length rule. In "e takes the rest" the length 3 uses up all the bytes
    // and leaves none for n; in "n past the end" the length says 3 but one byte follows.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        Bytes b = hex(r.blob);
        EXPECT_EQ(nullptr, tavu_load_key_from_blob(b.data(), r.type, static_cast<uint32_t>(b.size()))) << r.name;
        // Exactly one word is expected. Its first part depends on the requested type, 50 for RSA
        // and 51 for DSA.
        EXPECT_EQ(std::vector<uint32_t>{errWord(r.type == CID_RSA ? 50 : 51, 6010)}, ringWords()) << r.name;
    }
}

TEST(TavuSshKeyBlobReaders, LongNumbersAreRefusedAndLeadingZerosSkipped) {
    // n of 517 bytes after two leading zeros is one byte too long; 516 fit.
    for (uint32_t nLen : {516u, 517u}) {
        Bytes b = hex("00000001 03");
        // The length field counts the two zeros as well: for 516 it is 518, written 00 00 02 06.
        // The size limit applies to what remains after the zeros are skipped.
        uint32_t len = nLen + 2;
        b.insert(b.end(), {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                           static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
        b.insert(b.end(), {0, 0});
        // 0xc5 has its top bit set, so the modulus has exactly 8 bits per byte and the expected
        // 516 * 8 holds.
        b.insert(b.end(), nLen, 0xc5);
        SEC_PKEY_S *key = tavu_load_key_from_blob(b.data(), CID_RSA, static_cast<uint32_t>(b.size()));
        EXPECT_EQ(nLen == 516, key != nullptr) << nLen;
        if (key != nullptr) {
            EXPECT_EQ(516u * 8, static_cast<const SEC_RsaKey_S *>(key->body)->bits);
        }
        CRYPT_PKEY_free(key);
    }
    // DSA: the leading zeros of every number are skipped, as on the wire.
    Bytes d = hex("00000002 0017 00000002 0005 00000001 02 00000001 03");
    SEC_PKEY_S *key = tavu_load_key_from_blob(d.data(), CID_DSA, static_cast<uint32_t>(d.size()));
    ASSERT_NE(nullptr, key);
    const auto *dl = static_cast<const SEC_DlKey_S *>(key->body);
    EXPECT_EQ("17", toHex(dl->para->first.value, dl->para->first.length));
    EXPECT_EQ("05", toHex(dl->para->second.value, dl->para->second.length));
    EXPECT_EQ("03", toHex(dl->pub.value, dl->pub.length));
    CRYPT_PKEY_free(key);
    // The bytes that just loaded as DSA are refused under another type, so the loader goes by the
    // type it is given and accepts no ECDSA.
    EXPECT_EQ(nullptr, tavu_load_key_from_blob(d.data(), CID_ECDSA, static_cast<uint32_t>(d.size())));
}

TEST(TavuSshKeyBlobWriters, KeysWithoutTheirNumbersGiveNoBlob) {
    uint32_t len = 0;
    EXPECT_EQ(nullptr, tavu_calc_rsa_pubkey_Blob(nullptr, &len));
    SEC_PKEY_S *dsa = CRYPT_PKEY_new();
    ASSERT_NE(nullptr, dsa);
    SEC_DlKey_S *body = nullptr;
    // The zeroed body has no parameters and a public value of length 0, which is the half-built
    // key the writers must answer with null.
    ASSERT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof(SEC_DlKey_S)));
    body->kind = SEC_PKEY_KIND_PUBLIC;
    dsa->type = CID_DSA;
    dsa->body = body;
    EXPECT_EQ(nullptr, tavu_calc_dsa_pubkey_blob(dsa, &len));
    // The body here is an SEC_DlKey_S, so the RSA writer has to turn the key down by its type
    // before it reads the body as an RSA key.
    EXPECT_EQ(nullptr, tavu_calc_rsa_pubkey_Blob(dsa, &len));
    EXPECT_EQ(nullptr, tavu_get_server_key_text(dsa));
    CRYPT_PKEY_free(dsa);
}

TEST(TavuSshKeyUtil, StripCrAndDigestOverTwoParts) {
    // An array and not a literal pointer, since the text is changed in place. All four CRs go,
    // including the doubled one and the one with no line feed after it, so 9 characters become 5.
    char text[] = "a\r\nb\r\r\nc\r";
    tavu_strip_cr(text);
    EXPECT_STREQ("a\nb\nc", text);
    uint8_t out[20];
    uint32_t outLen = 0;
    // The two parts are hashed as one stream: "ab" and "c" must give the SHA-1 of "abc".
    ASSERT_EQ(0, tavu_digest_two_parts(CID_SHA1, reinterpret_cast<const uint8_t *>("ab"), 2,
                                       reinterpret_cast<const uint8_t *>("c"), 1, out, &outLen));
    EXPECT_EQ(toHex(tavu_test::opensslDigest("SHA1", bytesOf("abc"))), toHex(out, outLen));
    // A cipher id names no digest, so the call fails.
    EXPECT_EQ(-1, tavu_digest_two_parts(CID_AES128_CBC, nullptr, 0, nullptr, 0, out, &outLen));
}

} // namespace
