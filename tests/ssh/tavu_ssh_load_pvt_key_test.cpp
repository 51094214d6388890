/*
 * Tests loading RSA and DSA private keys from PEM files written by ssh-keygen and from SSH COM
 * files written by puttygen. A loaded key is compared with the numbers OpenSSL reads and paired
 * with its public key file; damaged or unsuitable files must give null and, where listed, exact
 * error words. Most tests go through tavu_load_pvt_key, which finds the format first and then runs
 * the matching reader. The last test watches the blocks released during a load for remains of the
 * key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "support/test_free_watch.h"

namespace {

using namespace tavu_test;



// An SSH COM key file written by puttygen from an ssh-keygen key, with or
// without the passphrase.
std::string sshComFile(const std::string &name, bool encrypted) {
    // puttygen reads the ssh-keygen file, so sshKey is called first. The plain and the encrypted
    // output have different names and can exist side by side.
    KeyDir &d = KeyDir::get();
    d.sshKey(name);
    std::string out = name + (encrypted ? "_enc.sshcom" : ".sshcom");
    std::string pass = encrypted ? " --new-passphrase " + d.passFile() : "";
    return d.made(out, "puttygen " + name + " -O private-sshcom -o " + out + pass);
}

// 1 when the pair matches the public key file ssh-keygen wrote.
uint32_t pairsWithPubFile(const SEC_PKEY_S *key, const std::string &name) {
    // The public half is loaded from its own file, so a private key whose numbers agree only among
    // themselves does not pass.
    SEC_PKEY_S *pub = tavu_load_pub_key((KeyDir::get().file(name) + ".pub").c_str());
    uint32_t r = CRYPT_PKEY_checkKeyPairEx(pub, key);
    CRYPT_PKEY_free(pub);
    return r;
}

TEST(TavuSshPvtKeyFiles, PemKeysGiveTheNumbersOpenSslReads) {
    struct Row {
        const char *name;
        std::string pass;
    } rows[] = {{"rsa", ""}, {"rsa_pw", kKeyPass}, {"dsa", ""}, {"dsa_pw", kKeyPass}};
    for (const Row &r : rows) {
        std::string path = KeyDir::get().sshKey(r.name);
        OpenSslKey ref(tavu_test::opensslKey(path, r.pass.c_str()));
        EXPECT_EQ(static_cast<uint32_t>(TAVU_PVT_KEY_FORMAT_OPENSSH), tavu_get_pvt_key_format(path.c_str()));
        // The last argument 1 admits any supported key type; with 0 only RSA is accepted, as the
        // restriction rows further down show.
        SEC_PKEY_S *key = tavu_load_pvt_key(path.c_str(), passBytes(r.pass), passLen(r.pass), 1);
        tavu_test::expectSamePair(key, ref.key);
        EXPECT_EQ(1u, pairsWithPubFile(key, r.name)) << r.name;
        CRYPT_PKEY_free(key);
    }
}

TEST(TavuSshPvtKeyFiles, PemWithCrLfLineEndsLoads) {
    std::string text;
    for (const std::string &l : tavu_test::lines(readText(KeyDir::get().sshKey("rsa_pw"))))
        text += l.substr(0, l.size() - 1) + "\r\n";
    // The key with a passphrase is used so that the line ends are tried together with decryption.
    // The final 0 also shows that an RSA key passes the RSA-only setting.
    SEC_PKEY_S *key = tavu_load_pvt_key(variant("crlf.pem", text).c_str(), passBytes(kKeyPass), passLen(kKeyPass), 0);
    OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().sshKey("rsa_pw"), kKeyPass.c_str()));
    tavu_test::expectSamePair(key, ref.key);
    CRYPT_PKEY_free(key);
}

TEST(TavuSshPvtKeyFiles, SshComKeysFromPuttygenLoad) {
    for (const char *name : {"rsa", "dsa"}) {
        OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().sshKey(name)));
        for (bool encrypted : {false, true}) {
            std::string path = sshComFile(name, encrypted);
            EXPECT_EQ(static_cast<uint32_t>(TAVU_PVT_KEY_FORMAT_SSH_COM), tavu_get_pvt_key_format(path.c_str()));
            std::string pass = encrypted ? kKeyPass : "";
            SEC_PKEY_S *key = tavu_load_pvt_key(path.c_str(), passBytes(pass), passLen(pass), 1);
            tavu_test::expectSamePair(key, ref.key);
            EXPECT_EQ(1u, pairsWithPubFile(key, name)) << name << encrypted;
            // For this format the loader leaves entries 5 and 6 of numbers empty, so code that
            // uses such a key cannot count on them. The pair check above succeeds without them.
            if (key != nullptr && key->type == CID_RSA) {
                const auto *rsa = static_cast<const SEC_RsaKey_S *>(key->body);
                EXPECT_EQ(0u, rsa->numbers[5].length);
                EXPECT_EQ(0u, rsa->numbers[6].length);
            }
            CRYPT_PKEY_free(key);
        }
    }
}

TEST(TavuSshPvtKeyFiles, WrongPassphrasesAndTypeRestrictionsFail) {
    struct Row {
        const char *what;
        std::string path;
        std::string pass;
        // 0 restricts the load to RSA. A value of 1 does not open it to every type: the EC row is
        // still refused.
        uint32_t anyType;
        std::vector<uint32_t> words; // newest first; empty: not checked
    } rows[] = {
        {"sshcom wrong passphrase", sshComFile("rsa", true), "wrong", 1, {errWord(78, 6019)}},
        {"sshcom dsa, rsa only", sshComFile("dsa", false), "", 0, {errWord(196, 6031)}},
        {"pem dsa, rsa only", KeyDir::get().sshKey("dsa"), "", 0, {errWord(196, 6031)}},
        {"pem wrong passphrase", KeyDir::get().sshKey("rsa_pw"), "wrong", 1, {}},
        {"pem ec key", KeyDir::get().sshKey("ec"), "", 1, {errWord(58, 6012), errWord(57, 6003)}},
    };
    // A DSA key under the RSA-only setting gives the same word, 196 with 6031, for both file
    // formats.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        EXPECT_EQ(nullptr, tavu_load_pvt_key(r.path.c_str(), passBytes(r.pass), passLen(r.pass), r.anyType))
            << r.what;
        // Here an empty list skips the comparison; the row then asks only for the null result.
        if (!r.words.empty()) {
            EXPECT_EQ(r.words, ringWords()) << r.what;
        }
    }
}

TEST(TavuSshPvtKeyFiles, EncryptedFilesWithoutPassphraseFail) {
    struct Row {
        std::string path;
        std::vector<uint32_t> words; // empty: not checked
    } rows[] = {
        {sshComFile("rsa", true), {errWord(78, 6019)}},
        {KeyDir::get().sshKey("rsa_pw"), {}},
    };
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        // No passphrase at all must fail cleanly with a null pointer and length 0. For the SSH COM
        // file the word is the same as for a wrong passphrase, so callers cannot tell the two
        // apart.
        EXPECT_EQ(nullptr, tavu_load_pvt_key(r.path.c_str(), nullptr, 0, 1)) << r.path;
        if (!r.words.empty()) {
            EXPECT_EQ(r.words, ringWords()) << r.path;
        }
    }
}

TEST(TavuSshPvtKeyFiles, UnknownAndShortFirstLinesAreRefused) {
    KeyDir &d = KeyDir::get();
    // puttygen below reads the file "rsa", so the key has to be made first.
    d.sshKey("rsa");
    std::string ppk = d.made("plain.ppk", "puttygen rsa -O private -o plain.ppk --ppk-param version=2");
    struct Row {
        std::string path;
        std::vector<uint32_t> words;
    } rows[] = {
        {ppk, {errWord(77, 6018), errWord(61, 6007)}},
        {variant("short.key", "-----BEGIN KEY-----\nAAAA\n"), {errWord(77, 6018), errWord(61, 6003)}},
        {d.file("absent.key"), {errWord(77, 6018), errWord(61, 4005)}},
        {variant("empty.key", ""), {errWord(77, 6018), errWord(61, 4007)}},
    };
    tavu_test::LogCapture log;
    // Every refusal leaves two words. The older one, from 61, gives the reason: 6007 for an
    // unknown header, 6003 for a first line that is too short, 4005 for a file that cannot be
    // opened and 4007 for an empty one. The loader then puts 77 with 6018 on top.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        EXPECT_EQ(nullptr, tavu_load_pvt_key(r.path.c_str(), nullptr, 0, 1)) << r.path;
        EXPECT_EQ(r.words, ringWords()) << r.path;
    }
    EXPECT_TRUE(log.has("Invalid header in the private key"));
    EXPECT_TRUE(log.has("Loading the private key failed due to unknown format"));
}

TEST(TavuSshPvtKeyFiles, BrokenSshComFilesAreRefused) {
    std::vector<std::string> ls = tavu_test::lines(readText(sshComFile("rsa", false)));
    ASSERT_GE(ls.size(), 4u);
    std::vector<std::string> noComment = ls;
    noComment[1] = "Subject: x\n";
    // Only BEGIN, Comment and END remain, so the headers are in order and the base64 text is
    // empty.
    std::vector<std::string> noBody = {ls.front(), ls[1], ls.back()};
    std::vector<std::string> badMagic = ls;
    // The first base64 character holds the top six bits of the first byte. 'A' sets them to zero,
    // so the text still decodes to the same length but starts with a different number.
    badMagic[2] = "A" + badMagic[2].substr(1);
    std::vector<std::string> typeCut = ls;
    // Leaves one body line between Comment and END.
    typeCut.erase(typeCut.begin() + 3, typeCut.end() - 1); // key type string cut
    std::vector<std::string> dataCut = ls;
    // Leaves three body lines, enough for the fields at the start but not for the key data they
    // announce.
    dataCut.erase(dataCut.begin() + 5, dataCut.end() - 1); // key data shorter than it says

    struct Row {
        const char *name;
        std::string text;
        std::vector<uint32_t> words;
    } rows[] = {
        {"nocomment.sshcom", tavu_test::join(noComment), {errWord(60, 6011), errWord(59, 6008), errWord(171, 6003)}},
        {"nobody.sshcom", tavu_test::join(noBody), {errWord(60, 6011), errWord(59, 6002)}},
        {"magic.sshcom", tavu_test::join(badMagic), {errWord(60, 6003)}},
        {"typecut.sshcom", tavu_test::join(typeCut), {errWord(60, 6010)}},
        {"datacut.sshcom", tavu_test::join(dataCut), {}},
    };
    // Words pile up from the inside out: for the missing Comment, 171 pushes first, then 59, then
    // 60, so the list reads 60, 59, 171.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        EXPECT_EQ(nullptr, tavu_load_pvt_key(variant(r.name, r.text).c_str(), nullptr, 0, 1)) << r.name;
        // Compared for every row, unlike in the passphrase tests: the empty list of
        // "datacut.sshcom" means that the load fails without pushing a word.
        EXPECT_EQ(r.words, ringWords()) << r.name;
    }
}

TEST(TavuSshPvtKeyFiles, SshComCommentsLoseTheirQuotesAndContinuations) {
    std::vector<std::string> ls = tavu_test::lines(readText(sshComFile("rsa", false)));
    // Joining drops the backslash and the line feed and adds nothing: "a\", "b\" and "c" give
    // "abc". The space in "first line second line" is the one that stood before the backslash.
    struct Row {
        std::vector<std::string> commentLines;
        const char *expected; // null: no comment
    } rows[] = {
        {{"Comment: \"imported key\"\n"}, "imported key"},
        {{"Comment: plain\n"}, "plain"},
        {{"Comment: \"first line \\\n", "second line\"\n"}, "first line second line"},
        {{"Comment: \"a\\\n", "b\\\n", "c\"\n"}, "abc"},
        {{"Comment: \"" + std::string(1030, 'x') + "\\\n", "tail\n"}, nullptr},
        {{"Comment: \"" + std::string(1030, 'x') + "\"\n"}, nullptr},
    };
    std::string long1030(1030, 'x');
    for (const Row &r : rows) {
        std::vector<std::string> file = {ls[0]};
        file.insert(file.end(), r.commentLines.begin(), r.commentLines.end());
        // Index 2 is the first body line, so the new header lines replace the single Comment line
        // and the key data stays as it was.
        file.insert(file.end(), ls.begin() + 2, ls.end());
        std::string path = variant("comment.sshcom", tavu_test::join(file));
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "r"));
        // Reads from a freshly opened stream, so it has to get past the BEGIN line by itself. The
        // returned string belongs to the caller and is released at the end of the loop.
        char *comment = tavu_get_ssh_com_key_comment(f);
        tavu_sftp_fclose(f);
        if (r.expected == nullptr) {
            // The 1,030-character value is over the joining limit; it is
            // taken only when it ends with its quote.
            bool quoted = r.commentLines.size() == 1;
            // The one-line row ends with its quote and yields all 1030 characters; the two-line
            // row would need joining and yields null.
            EXPECT_EQ(quoted, comment != nullptr);
            if (comment != nullptr) {
                EXPECT_EQ(long1030, comment);
            }
        } else {
            ASSERT_NE(nullptr, comment) << r.expected;
            EXPECT_STREQ(r.expected, comment);
            // The key still loads behind the longer comment.
            SEC_PKEY_S *key = tavu_load_pvt_key(path.c_str(), nullptr, 0, 1);
            EXPECT_NE(nullptr, key) << r.expected;
            CRYPT_PKEY_free(key);
        }
        tavu_sftp_free(comment);
    }
}

TEST(TavuSshPvtKeyFiles, DecryptedKeyBytesAreWipedBeforeRelease) {
    struct Row {
        std::string path;
        std::string ref;
        std::string pass;
    } rows[] = {
        {sshComFile("rsa", true), "rsa", kKeyPass},
        {sshComFile("rsa", false), "rsa", ""},
        {KeyDir::get().sshKey("rsa_pw"), "rsa_pw", kKeyPass},
    };
    for (const Row &r : rows) {
        // The plain path from file is enough here, since building the rows has already made these
        // keys.
        OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().file(r.ref), r.pass.c_str()));
        std::string d = tavu_test::opensslNumber(ref.key, OSSL_PKEY_PARAM_RSA_D);
        // Two hex digits stand for one byte, so 32 digits are 16 bytes, long enough that a chance
        // match is out of the question.
        std::string dHead = d.substr(0, 32); // 16 bytes of the private exponent
        std::string bodyLine;
        // The first line longer than 60 characters that does not start with '-' stands for the
        // file's text; its first 60 characters are searched for below.
        for (const std::string &l : tavu_test::lines(readText(r.path)))
            if (bodyLine.empty() && l.size() > 60 && l[0] != '-') bodyLine = l.substr(0, 60);
        ASSERT_FALSE(bodyLine.empty());
        tavu_test::freedBlocks.clear();
        // Switched on only around the load, so that blocks freed by the test itself or by OpenSSL
        // for the reference are not recorded.
        tavu_test::freeWatch = true;
        SEC_PKEY_S *key = tavu_load_pvt_key(r.path.c_str(), passBytes(r.pass), passLen(r.pass), 1);
        tavu_test::freeWatch = false;
        ASSERT_NE(nullptr, key) << r.path;
        // Without recorded blocks the loop below would pass while checking nothing.
        EXPECT_FALSE(tavu_test::freedBlocks.empty());
        for (const auto &b : tavu_test::freedBlocks) {
            std::string h = tavu_test::toHex(b);
            // The OpenSSL number is compared in capital hex digits, so the block's digits are
            // raised to match; otherwise the search could miss a real hit.
            for (char &c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(std::string::npos, h.find(dHead)) << r.path;
            // Nor the file's text, which holds the key.
            EXPECT_EQ(std::string::npos, std::string(b.begin(), b.end()).find(bodyLine)) << r.path;
        }
        // Freed after the watch has ended, so this test covers the loader's working buffers and
        // not the release of the key itself.
        CRYPT_PKEY_free(key);
    }
}

} // namespace
