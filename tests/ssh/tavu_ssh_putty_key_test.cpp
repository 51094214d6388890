/*
 * Holds the loader for version 2 PuTTY key files against files that puttygen really writes and
 * against the numbers OpenSSL reads from the same source key. One helper makes a good file, the
 * text helpers derive altered copies from it, and the tests compare either the loaded pair or the
 * words left in the error ring. That ring outlives a single call, so it is cleared before a load
 * whose words are compared. The last test looks instead at the memory blocks recorded as freed
 * while a load runs.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "support/test_free_watch.h"

namespace {

using namespace tavu_test;


// A version 2 PuTTY file written by puttygen from an ssh-keygen key.
std::string ppk(const std::string &name, bool encrypted, const std::string &comment = "") {
    KeyDir &d = KeyDir::get();
    // The source key must exist before puttygen runs, because the command names it as its input.
    d.sshKey(name);
    // The name tells the variants apart, for example rsa_enc_c.ppk for an encrypted file with its
    // own comment. The comment's text is not part of it.
    std::string out = name + (encrypted ? "_enc" : "") + (comment.empty() ? "" : "_c") + ".ppk";
    std::string args = " -O private --ppk-param version=2 -o " + out;
    if (encrypted) args += " --new-passphrase " + d.passFile();
    // The comment stands between single quotes in the command, so it must not contain one.
    if (!comment.empty()) args += " -C '" + comment + "'";
    return d.made(out, "puttygen " + name + args);
}

// The file's lines with the one starting with prefix replaced.
std::string edited(const std::string &path, const std::string &prefix, const std::string &line) {
    // The lines keep their newline, so a replacement has to bring its own. If no line starts with
    // prefix, the text comes back unaltered.
    std::vector<std::string> ls = tavu_test::lines(readText(path));
    for (std::string &l : ls)
        if (l.rfind(prefix, 0) == 0) l = line;
    return tavu_test::join(ls);
}

// Gives ls.size(), which is no valid index, when no line starts with prefix.
size_t lineIndex(const std::vector<std::string> &ls, const std::string &prefix) {
    for (size_t i = 0; i < ls.size(); i++)
        if (ls[i].rfind(prefix, 0) == 0) return i;
    return ls.size();
}

TEST(TavuSshPuttyKeys, PuttygenFilesGiveTheNumbersOpenSslReads) {
    struct Row {
        const char *name;
        bool encrypted;
        std::string pass;
    } rows[] = {
        {"rsa", false, ""}, {"rsa", false, kKeyPass}, // a passphrase given for a plain file is not used
        {"rsa", true, kKeyPass}, {"dsa", false, ""},  {"dsa", true, kKeyPass},
    };
    for (const Row &r : rows) {
        OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().sshKey(r.name)));
        std::string path = ppk(r.name, r.encrypted);
        EXPECT_EQ(static_cast<uint32_t>(TAVU_PVT_KEY_FORMAT_UNKNOWN), tavu_get_pvt_key_format(path.c_str()));
        SEC_PKEY_S *pub = nullptr;
        // Words pushed by the probe or an earlier row would otherwise spoil the exact comparison
        // after the load.
        tavu_ssh_error_clear();
        // The final 1 admits DSA keys too; with 0 a DSA file is refused, as the dsa.ppk row of the
        // damage test shows.
        SEC_PKEY_S *key = tavu_load_pvt_key_putty(path.c_str(), passBytes(r.pass), passLen(r.pass), &pub, 1);
        EXPECT_EQ(std::vector<uint32_t>{}, ringWords()) << path;
        tavu_test::expectSamePair(key, ref.key);
        tavu_test::expectSamePublic(pub, ref.key);
        ASSERT_NE(nullptr, pub);
        EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PUBLIC), CRYPT_PKEY_privORpub(pub));
        EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(pub, key)) << path;
        // The public file from ssh-keygen is a second witness that the conversion kept the same
        // key.
        SEC_PKEY_S *fromFile = tavu_load_pub_key((KeyDir::get().file(r.name) + ".pub").c_str());
        EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(fromFile, key)) << path;
        CRYPT_PKEY_free(fromFile);
        CRYPT_PKEY_free(pub);
        CRYPT_PKEY_free(key);
    }
}

TEST(TavuSshPuttyKeys, LongCommentsAndCrLfFilesLoad) {
    std::string comment(200, 'c');
    // Five characters replace five, so the length stays 200 and blanks stand at positions 101 and
    // 103.
    comment.replace(100, 5, "a b z");
    std::string path = ppk("rsa", true, comment);
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "rb"));
    char skip[128];
    // The comment reader starts at the current file position, so the header and encryption lines
    // are read off first.
    ASSERT_NE(nullptr, tavu_sftp_fgets(skip, sizeof(skip), f));
    ASSERT_NE(nullptr, tavu_sftp_fgets(skip, sizeof(skip), f));
    char *got = nullptr;
    EXPECT_EQ(0, tavu_get_putty_key_comment(f, &got));
    tavu_sftp_fclose(f);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(comment, got);
    tavu_sftp_free(got);

    std::string crlf;
    // Drops the last character of each line, its newline, and ends the line with CR LF instead.
    // The MAC is kept as it was, so line ends must not count towards it.
    for (const std::string &l : tavu_test::lines(readText(path))) crlf += l.substr(0, l.size() - 1) + "\r\n";
    OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().sshKey("rsa")));
    for (const std::string &p : {path, variant("crlf.ppk", crlf)}) {
        SEC_PKEY_S *key = tavu_load_pvt_key_putty(p.c_str(), passBytes(kKeyPass), passLen(kKeyPass), nullptr, 0);
        tavu_test::expectSamePair(key, ref.key);
        CRYPT_PKEY_free(key);
    }
}

TEST(TavuSshPuttyKeys, DamagedOrForeignFilesAreRefused) {
    std::string plain = ppk("rsa", false);
    std::string enc = ppk("rsa", true);
    std::vector<std::string> ls = tavu_test::lines(readText(plain));
    size_t pubAt = lineIndex(ls, "Public-Lines: ");
    size_t macAt = lineIndex(ls, "Private-MAC: ");
    // Guards the index just below; lineIndex would give ls.size() for a file without a MAC line.
    ASSERT_LT(macAt, ls.size());
    std::string mac = ls[macAt];

    std::vector<std::string> line63 = ls;
    // Cuts the first base64 line of the public part from 64 characters to 63.
    line63[pubAt + 1] = line63[pubAt + 1].substr(0, 63) + "\n";
    std::vector<std::string> encLines = tavu_test::lines(readText(enc));
    size_t encMac = lineIndex(encLines, "Private-MAC: ");
    std::vector<std::string> short16 = encLines;
    std::string &lastPrivate = short16[encMac - 1];
    // The five characters are the newline and one base64 group of four. What is left still
    // decodes, but its length is no longer a multiple of the 16-byte AES block.
    lastPrivate = lastPrivate.substr(0, lastPrivate.size() - 5) + "\n"; // 3 bytes fewer
    std::vector<std::string> badComment = ls;
    // The MAC covers the comment as well, so a new comment under the old MAC must fail like a
    // wrong passphrase.
    badComment[lineIndex(ls, "Comment: ")] = "Comment: someone else's\n";

    struct Row {
        const char *name;
        std::string text;
        std::string pass;
        uint32_t anyType;
        std::vector<uint32_t> words; // newest first
    } rows[] = {
        {"wrongpass.ppk", readText(enc), "wrong pass", 1, {errWord(190, 6015)}},
        {"macshort.ppk", edited(plain, "Private-MAC: ", mac.substr(0, mac.size() - 3) + "\n"), "", 1,
         {errWord(190, 6015)}},
        {"macempty.ppk", edited(plain, "Private-MAC: ", "Private-MAC: \n"), "", 1, {errWord(190, 6015)}},
        {"macupper.ppk", edited(plain, "Private-MAC: ", "Private-MAC: " + [&] {
             // "Private-MAC: " has 13 characters, so only the digits after it are raised to
             // capitals. The row expects the comparison to be case-sensitive.
             std::string m = mac.substr(13);
             for (char &c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return m;
         }()), "", 1, {errWord(190, 6015)}},
        {"comment.ppk", tavu_test::join(badComment), "", 1, {errWord(190, 6015)}},
        {"lines0.ppk", edited(plain, "Public-Lines: ", "Public-Lines: 0\n"), "", 1, {errWord(76, 6013)}},
        {"lines65.ppk", edited(plain, "Public-Lines: ", "Public-Lines: 65\n"), "", 1, {errWord(76, 6013)}},
        {"line63.ppk", tavu_test::join(line63), "", 1, {errWord(76, 6013)}},
        {"notmultiple.ppk", tavu_test::join(short16), kKeyPass, 1, {errWord(76, 6014)}},
        {"dsa.ppk", readText(ppk("dsa", false)), "", 0, {errWord(196, 6031)}},
        {"version3.ppk", "PuTTY-User-Key-File-3: ssh-rsa\n" + tavu_test::join(std::vector<std::string>(ls.begin() + 1, ls.end())),
         "", 1, {errWord(76, 6013)}},
        {"badtype.ppk", "PuTTY-User-Key-File-2: ssh-ed25519\n" + tavu_test::join(std::vector<std::string>(ls.begin() + 1, ls.end())),
         "", 1, {errWord(76, 6013)}},
        {"badenc.ppk", edited(plain, "Encryption: ", "Encryption: aes128-cbc\n"), "", 1, {errWord(76, 6013)}},
    };
    for (const Row &r : rows) {
        tavu_ssh_error_clear();
        SEC_PKEY_S stale{};
        SEC_PKEY_S *pub = &stale; // must be cleared
        EXPECT_EQ(nullptr,
                  tavu_load_pvt_key_putty(variant(r.name, r.text).c_str(), passBytes(r.pass), passLen(r.pass), &pub, r.anyType))
            << r.name;
        EXPECT_EQ(nullptr, pub) << r.name;
        // The whole list is compared, so an additional word fails the row as much as a missing
        // one.
        EXPECT_EQ(r.words, ringWords()) << r.name;
    }
    tavu_ssh_error_clear();
    // Without any passphrase an encrypted file ends in the same MAC error as with a wrong one.
    EXPECT_EQ(nullptr, tavu_load_pvt_key_putty(enc.c_str(), nullptr, 0, nullptr, 1));
    EXPECT_EQ(std::vector<uint32_t>{errWord(190, 6015)}, ringWords());
    tavu_ssh_error_clear();
    EXPECT_EQ(nullptr, tavu_load_pvt_key_putty(KeyDir::get().file("absent.ppk").c_str(), nullptr, 0, nullptr, 1));
    // The failed open pushes 4005 first and the loader puts 6013 on top. The extra parentheses
    // keep the macro from splitting the braces at their comma.
    EXPECT_EQ((std::vector<uint32_t>{errWord(76, 6013), errWord(191, 4005)}), ringWords());
}

TEST(TavuSshPuttyKeys, KeyBytesAreWipedBeforeRelease) {
    OpenSslKey ref(tavu_test::opensslKey(KeyDir::get().sshKey("rsa")));
    // 32 hex digits are the first 16 bytes of the private exponent, enough to recognise it in a
    // block.
    std::string dHead = tavu_test::opensslNumber(ref.key, OSSL_PKEY_PARAM_RSA_D).substr(0, 32);
    for (bool encrypted : {false, true}) {
        std::string path = ppk("rsa", encrypted);
        std::string pass = encrypted ? kKeyPass : "";
        tavu_test::freedBlocks.clear();
        // The watch covers the load alone, so blocks freed by the helpers around it are not
        // recorded.
        tavu_test::freeWatch = true;
        SEC_PKEY_S *key = tavu_load_pvt_key_putty(path.c_str(), passBytes(pass), passLen(pass), nullptr, 1);
        tavu_test::freeWatch = false;
        ASSERT_NE(nullptr, key);
        // With nothing recorded the loop below would pass without having checked a block.
        EXPECT_FALSE(tavu_test::freedBlocks.empty());
        for (const auto &b : tavu_test::freedBlocks) {
            std::string h = tavu_test::toHex(b);
            // dHead is in capitals, and a search in the other case would miss a real match.
            for (char &c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(std::string::npos, h.find(dHead)) << path;
        }
        CRYPT_PKEY_free(key);
    }
}

} // namespace
