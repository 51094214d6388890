/*
 * Tests loading public keys from OpenSSH one-line files and from SSH2 files, and saving server
 * keys in the one-line form. Good files are compared with the numbers OpenSSL reads from the
 * matching private key, while refused files are judged by the words they leave in the error ring.
 * Saved keys are loaded again and held against ssh-keygen or the original wire blob. The ring is
 * cleared before each call whose words are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_save_pub_key.h"
#include "support/test_support.h"

namespace {

using namespace tavu_test;


std::string ssh2File(const std::string &name) {
    KeyDir &d = KeyDir::get();
    // Called for its effect only: ssh-keygen -e below reads the .pub file, so the key pair must
    // exist first.
    d.sshKey(name);
    return d.made(name + ".ssh2", "ssh-keygen -e -f " + name + ".pub > " + name + ".ssh2");
}

TEST(TavuSshPubKeyFiles, OpenSshAndSsh2FilesGiveTheNumbersOpenSslReads) {
    for (const char *name : {"rsa", "dsa"}) {
        std::string prv = KeyDir::get().sshKey(name);
        // The reference comes from the private key file, so it does not depend on either public
        // file format under test.
        OpenSslKey ref(tavu_test::opensslKey(prv));
        ASSERT_NE(nullptr, ref.key);
        struct {
            std::string path;
            uint32_t format;
        } files[] = {{prv + ".pub", TAVU_PUB_KEY_FORMAT_OPENSSH}, {ssh2File(name), TAVU_PUB_KEY_FORMAT_SSH2}};
        for (const auto &f : files) {
            EXPECT_EQ(f.format, tavu_get_pub_key_format(f.path.c_str())) << f.path;
            SEC_PKEY_S *key = tavu_load_pub_key(f.path.c_str());
            tavu_test::expectSamePublic(key, ref.key);
            // expectSamePublic also gets a null key when loading fails; the guard keeps the kind
            // check from running on it.
            if (key != nullptr) {
                EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PUBLIC), CRYPT_PKEY_privORpub(key));
            }
            CRYPT_PKEY_free(key);
        }
    }
}

TEST(TavuSshPubKeyFiles, Ssh2HeaderVariantsAndLineEndsLoad) {
    std::vector<std::string> ls = tavu_test::lines(readText(ssh2File("rsa")));
    // The edits below go by line index, with BEGIN at 0, Comment at 1 and the body from 2, so the
    // layout is checked first.
    ASSERT_GE(ls.size(), 4u);
    ASSERT_EQ(0u, ls[1].rfind("Comment: ", 0));
    OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().sshKey("rsa")));

    std::vector<std::string> subject = ls;
    // Puts another header in front of Comment, so the loader has to pass over it.
    subject.insert(subject.begin() + 1, "Subject: someone\n");
    std::vector<std::string> continued = ls;
    // A backslash at the end of a header line means that the value goes on in the next line, which
    // therefore must not be read as a header or as base64.
    continued[1] = "Comment: \"first half \\\n";
    continued.insert(continued.begin() + 2, "second half\"\n");
    std::vector<std::string> blankLines = ls;
    // Index 3 lies behind the first body line, so the blank line falls inside the base64 text.
    blankLines.insert(blankLines.begin() + 3, "\n");
    std::string crlf;
    // Each line still carries its line feed; it is cut off and CR LF put in its place.
    for (std::string l : ls) crlf += l.substr(0, l.size() - 1) + "\r\n";

    for (const auto &[name, text] : std::vector<std::pair<std::string, std::string>>{
             {"subject.ssh2", tavu_test::join(subject)},
             {"continued.ssh2", tavu_test::join(continued)},
             {"blank.ssh2", tavu_test::join(blankLines)},
             {"crlf.ssh2", crlf}}) {
        SEC_PKEY_S *key = tavu_load_pub_key(variant(name, text).c_str());
        tavu_test::expectSamePublic(key, ref.key);
        CRYPT_PKEY_free(key);
    }
}

TEST(TavuSshPubKeyFiles, RefusedFilesLeaveTheirErrorWords) {
    std::string rsaLine = readText(KeyDir::get().sshKey("rsa") + ".pub");
    std::string b64 = rsaLine.substr(8, rsaLine.find(' ', 8) - 8);
    std::vector<std::string> ssh2 = tavu_test::lines(readText(ssh2File("rsa")));
    std::string endless = tavu_test::join(ssh2);
    endless.pop_back(); // END line without its line feed
    std::vector<std::string> noComment = ssh2;
    noComment[1] = "Remark without colon\n";
    std::vector<std::string> notComment = ssh2;
    // Well formed, but no longer a Comment header. It is refused with 6010, while the line without
    // a colon gives 6003.
    notComment[1] = "x-tag: value\n";

    struct Row {
        const char *name;
        std::string text;
        std::vector<uint32_t> words; // newest first
    } rows[] = {
        {"nocomment.pub", "ssh-rsa " + b64 + "\n", {errWord(55, 6003)}},
        {"short.pub", "ssh-rsa ", {errWord(55, 6003)}},
        {"mismatch.pub", "ssh-dss " + b64 + " c\n", {errWord(55, 6003)}},
        {"garbage.pub", "ssh-rsa !!!! c\n", {errWord(55, 6006)}},
        {"unknown.pub", "ecdsa-sha2-nistp256 AAAA c\n", {errWord(56, 6007)}},
        {"endless.ssh2", endless, {errWord(54, 4007), errWord(170, 4007)}},
        {"nocolon.ssh2", tavu_test::join(noComment), {errWord(54, 6003)}},
        {"notcomment.ssh2", tavu_test::join(notComment), {errWord(54, 6010)}},
    };
    // In "mismatch.pub" the line says ssh-dss while the blob inside names ssh-rsa, so the two are
    // compared. "short.pub" ends right after the type, and "!!!!" decodes to nothing.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        EXPECT_EQ(nullptr, tavu_load_pub_key(variant(r.name, r.text).c_str())) << r.name;
        // The order counts too: for "endless.ssh2" the line reader pushes its word first and the
        // loader adds its own on top, so 54 comes before 170.
        EXPECT_EQ(r.words, ringWords()) << r.name;
    }
    tavu_ssh_error_clear();
    EXPECT_EQ(nullptr, tavu_load_pub_key(KeyDir::get().file("absent.pub").c_str()));
    // A file that cannot be opened and an unknown key type both end with one word from 56, before
    // either format's own reader, 54 or 55, reports anything.
    EXPECT_EQ(std::vector<uint32_t>{errWord(56, 4005)}, ringWords());
}

TEST(TavuSshPubKeyFiles, BodyLongerThanItsLimitIsRefused) {
    std::vector<std::string> ls = tavu_test::lines(readText(ssh2File("rsa")));
    // Keeps the BEGIN and Comment lines, so only the body differs from a file that loads.
    std::vector<std::string> longBody(ls.begin(), ls.begin() + 2);
    // 70 lines of 64 characters make 4480 characters of base64. 'A' belongs to the alphabet, so
    // the characters themselves are no reason to refuse the file.
    for (int i = 0; i < 70; i++) longBody.push_back(std::string(64, 'A') + "\n");
    longBody.push_back(ls.back());
    tavu_ssh_error_clear();
    EXPECT_EQ(nullptr, tavu_load_sshcom_pub_key(variant("long.ssh2", tavu_test::join(longBody)).c_str()));
    EXPECT_EQ(std::vector<uint32_t>{errWord(54, 4007)}, ringWords());
}

TEST(TavuSshSavedServerKeys, SavedFileReadsBackAndSshKeygenAgrees) {
    // Has to be in place before the first save, since the messages checked at the end are logged
    // inside the loop.
    tavu_test::LogCapture log;
    for (const char *name : {"rsa", "dsa"}) {
        std::string pub = KeyDir::get().sshKey(name) + ".pub";
        SEC_PKEY_S *key = tavu_load_pub_key(pub.c_str());
        ASSERT_NE(nullptr, key);
        char *text = tavu_get_server_key_text(key);
        ASSERT_NE(nullptr, text);
        std::string saved = KeyDir::get().file(std::string(name) + ".saved");
        ASSERT_EQ(0, tavu_save_server_pub_key(saved.c_str(), key->type, text));
        std::string line = readText(pub);
        // The saved line has no line feed at its end. Its fixed comment is needed, because the
        // loader refuses a line that stops after the base64 text, as the "nocomment.pub" row
        // shows.
        EXPECT_EQ(line.substr(0, 8) + text + " TAVU-SSH-SFTP Saved Public Key", readText(saved));

        SEC_PKEY_S *again = tavu_load_pub_key(saved.c_str());
        OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().file(name)));
        tavu_test::expectSamePublic(again, ref.key);
        CRYPT_PKEY_free(again);

        std::string a, b;
        ASSERT_EQ(0, tavu_test::runCommand("ssh-keygen -l -f '" + pub + "'", &a));
        ASSERT_EQ(0, tavu_test::runCommand("ssh-keygen -l -f '" + saved + "'", &b)) << b;
        // ssh-keygen -l prints the bit count, the fingerprint and then the comment. Only the part
        // up to the second space is compared, because the saved file has a different comment.
        EXPECT_EQ(a.substr(0, a.find(' ', a.find(' ') + 1)), b.substr(0, b.find(' ', b.find(' ') + 1)));
        tavu_sftp_free(text);
        CRYPT_PKEY_free(key);
    }
    EXPECT_TRUE(log.has("Server Public key file is of type DSA"));
    EXPECT_TRUE(log.has("Server Public key file is saved"));
}

TEST(TavuSshSavedServerKeys, FailuresAreReported) {
    struct Row {
        const char *name;
        std::string file;
        const char *text;
        std::vector<uint32_t> words;
    } rows[] = {
        {"no name", "", "AAAA", {errWord(46, 6003)}},
        {"no folder", KeyDir::get().file("none/x.pub"), "AAAA", {errWord(46, 4005)}},
        {"empty text", KeyDir::get().file("empty.saved"), "", {errWord(46, 6002)}},
    };
    // An empty file name, a folder that does not exist and an empty key text each give -1 with a
    // single word of their own.
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, tavu_save_server_pub_key(r.file.c_str(), CID_RSA, r.text)) << r.name;
        EXPECT_EQ(r.words, ringWords()) << r.name;
    }
    tavu_ssh_error_clear();
    EXPECT_EQ(-1, tavu_save_server_pub_key(nullptr, CID_RSA, "AAAA"));
}

// Wire-format pieces for the blobs below.
Bytes be32(uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// Puts a 4-byte big-endian length in front: "ssh-rsa" becomes 00 00 00 07 and its 7 characters.
Bytes sshString(const Bytes &b) {
    Bytes out = be32(static_cast<uint32_t>(b.size()));
    out.insert(out.end(), b.begin(), b.end());
    return out;
}
// An mpint of size bytes whose top bit is set: a sign byte goes first.
Bytes topBitMpint(uint32_t size, uint8_t fill) {
    Bytes v(size, fill);
    // 0xC1 sets the top bit whatever the fill is, which is why the zero byte below is needed. A
    // size of 516 thus becomes 517 bytes behind the length 00 00 02 05.
    v[0] = 0xC1;
    v.insert(v.begin(), 0);
    return sshString(v);
}

// A server key taken from the wire with a 516-byte number whose top bit is
// set is saved with its sign byte (517 bytes) and always loads again.
TEST(TavuSshPubKeyFiles, SavedKeyWithFullSizeNumbersLoadsAgain) {
    struct Case {
        const char *what;
        const tavu_ssh_hostkey_algo *row;
        uint32_t type;
        // In wire order: e and n for RSA; p, q, g and y for DSA. The full-size number moves from
        // place to place so that each reader step meets it. In "dsa all" the blob has 11 + 4 * 521
        // = 2095 bytes, which is 2796 characters of base64 that the file loader must still take.
        std::vector<Bytes> numbers;
    } cases[] = {
        {"rsa e", &tavu_ssh_hostkey_rsa, CID_RSA, {topBitMpint(516, 0x11), topBitMpint(256, 0x22)}},
        {"dsa q", &tavu_ssh_hostkey_dss, CID_DSA,
         {topBitMpint(128, 1), topBitMpint(516, 2), topBitMpint(128, 3), topBitMpint(128, 4)}},
        {"dsa g", &tavu_ssh_hostkey_dss, CID_DSA,
         {topBitMpint(128, 1), topBitMpint(20, 2), topBitMpint(516, 3), topBitMpint(128, 4)}},
        {"dsa y", &tavu_ssh_hostkey_dss, CID_DSA,
         {topBitMpint(128, 1), topBitMpint(20, 2), topBitMpint(128, 3), topBitMpint(516, 4)}},
        {"dsa all", &tavu_ssh_hostkey_dss, CID_DSA,
         {topBitMpint(516, 1), topBitMpint(516, 2), topBitMpint(516, 3), topBitMpint(516, 4)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = c.row->name;
        Bytes blob = sshString(Bytes(name.begin(), name.end()));
        for (const Bytes &n : c.numbers) blob.insert(blob.end(), n.begin(), n.end());
        SEC_PKEY_S *wire = nullptr;
        // The decoder returns the number of bytes it used; equality with the blob size shows that
        // nothing was left over.
        ASSERT_EQ(blob.size(), c.row->decode_pub_blob(blob.data(), static_cast<uint32_t>(blob.size()), &wire));
        char *text = tavu_get_server_key_text(wire);
        ASSERT_NE(nullptr, text);
        const std::string file = KeyDir::get().file(std::string("saved_") + c.what);
        EXPECT_EQ(0, tavu_save_server_pub_key(file.c_str(), c.type, text));
        SEC_PKEY_S *loaded = tavu_load_pub_key(file.c_str());
        EXPECT_NE(nullptr, loaded);
        EXPECT_EQ(1, tavu_ssh_same_public_key(wire, loaded));
        // The file holds the wire's blob byte for byte.
        uint32_t againLen = 0;
        uint8_t *again = tavu_ssh_public_key_blob(loaded, &againLen);
        EXPECT_EQ(toHex(blob), toHex(Bytes(again, again + againLen)));
        tavu_sftp_free(again);
        tavu_sftp_free(text);
        CRYPT_PKEY_free(wire);
        CRYPT_PKEY_free(loaded);
    }
}

} // namespace
