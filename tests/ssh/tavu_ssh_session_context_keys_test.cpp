/*
 * Checks the three calls that install client keys in a session: from a private and a public file,
 * from an RSA private file alone, and from a PuTTY file. Each test makes its key files, calls a
 * setter with a passphrase or a callback, and compares the installed pair with what OpenSSL reads.
 * The setters share one convention: a null passphrase sends them to the callback, while a non-null
 * pointer with length 0 is an empty passphrase that was given. A refused call must leave the
 * installed private key in place, and replaced or released secrets must not be readable in freed
 * memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "ssh/ssh_key_files.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_session_context_keys.h"
#include "support/test_free_watch.h"

namespace {

using namespace tavu_test;

// The result points into the caller's string and is valid only as long as that string is.
const uint8_t *bytes(const std::string &p) { return reinterpret_cast<const uint8_t *>(p.data()); }
const uint8_t *bytes(const char *p) { return reinterpret_cast<const uint8_t *>(p); }

// What the passphrase callback saw, and what it answers.
struct CallbackState {
    int calls = 0;
    std::string file;
    std::string comment;
    bool hadComment = false;
    // By default the callback gives the passphrase that the encrypted test files were made with.
    std::string answer = kKeyPass;
    uint32_t answerLen = 0; // 0: the answer's length
    int result = 0;
};

int passphraseCb(const char *keyFile, const char *comment, uint8_t *buf, uint32_t *len, void *userData) {
    auto *s = static_cast<CallbackState *>(userData);
    s->calls++;
    s->file = keyFile;
    // Kept apart from the text, because a missing comment and an empty one would both be stored as
    // "".
    s->hadComment = comment != nullptr;
    s->comment = comment != nullptr ? comment : "";
    // Copies the answer's real size whatever length is reported next, so a callback can claim 300
    // bytes without writing 300.
    std::memcpy(buf, s->answer.data(), s->answer.size());
    *len = s->answerLen != 0 ? s->answerLen : static_cast<uint32_t>(s->answer.size());
    return s->result;
}

// Gives each test a fresh default context and short ways to the key files. The files from puttygen
// are encrypted, so loading them takes a passphrase or the callback.
class TavuSshSessionKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, ctx_);
    }
    // The wipe test has already released the context by the time this runs, and ctx_ is then null.
    void TearDown() override { tavu_ssh_free_session_context(&ctx_); }

    std::string key(const char *name) { return KeyDir::get().sshKey(name); }
    std::string pub(const char *name) { return key(name) + ".pub"; }
    // The output name is the same for every comment, so a test should stay with one comment text.
    std::string sshCom(const std::string &comment) {
        KeyDir &d = KeyDir::get();
        d.sshKey("rsa");
        return d.made("cb.sshcom", "puttygen rsa -O private-sshcom -o cb.sshcom -C '" + comment +
                                       "' --new-passphrase " + d.passFile());
    }
    std::string ppk(const std::string &comment) {
        KeyDir &d = KeyDir::get();
        d.sshKey("rsa");
        return d.made("cb.ppk", "puttygen rsa -O private --ppk-param version=2 -o cb.ppk -C '" + comment +
                                    "' --new-passphrase " + d.passFile());
    }
    // The context gets only the address of s, so s must live as long as the callback can be
    // called.
    void useCallback(CallbackState *s) { ASSERT_EQ(0, tavu_ssh_set_passphrase_cb(ctx_, passphraseCb, s)); }

    tavu_ssh_session_ctx *ctx_ = nullptr;
};

TEST_F(TavuSshSessionKeys, KeyPairFromPemAndPublicFile) {
    // The length goes in and out by address: the caller sets it for a given passphrase, and the
    // setter writes it when the callback supplies one.
    uint32_t len = static_cast<uint32_t>(kKeyPass.size());
    tavu_test::LogCapture log;
    ASSERT_EQ(0, tavu_ssh_set_key_pair(ctx_, key("rsa_pw").c_str(), pub("rsa_pw").c_str(), bytes(kKeyPass), &len));
    EXPECT_TRUE(log.has("key pair set success"));
    // OpenSSL opens the same encrypted file on its own, so the expected numbers do not come from
    // the code under test.
    OpenSslKey ref(tavu_test::opensslKey(key("rsa_pw"), kKeyPass.c_str()));
    tavu_test::expectSamePair(ctx_->client_prv_key, ref.key);
    tavu_test::expectSamePublic(ctx_->client_pub_key, ref.key);
    EXPECT_STREQ(key("rsa_pw").c_str(), ctx_->prv_key_file);
    EXPECT_STREQ(pub("rsa_pw").c_str(), ctx_->pub_key_file);
    ASSERT_EQ(kKeyPass.size(), ctx_->passphrase.len);
    EXPECT_EQ(0, std::memcmp(kKeyPass.data(), ctx_->passphrase.data, kKeyPass.size()));

    // A second pair replaces the first.
    len = 0;
    ASSERT_EQ(0, tavu_ssh_set_key_pair(ctx_, key("dsa").c_str(), pub("dsa").c_str(), bytes(""), &len));
    OpenSslKey dsa(tavu_test::opensslKey(key("dsa")));
    tavu_test::expectSamePair(ctx_->client_prv_key, dsa.key);
    EXPECT_EQ(0u, ctx_->passphrase.len);
    // An empty passphrase is stored as a non-null pointer with length 0, which keeps it distinct
    // from none at all.
    EXPECT_NE(nullptr, ctx_->passphrase.data);
}

TEST_F(TavuSshSessionKeys, PassphraseCallbackGetsTheSshComComment) {
    CallbackState s;
    useCallback(&s);
    std::string file = sshCom("laptop key");
    uint32_t len = 0;
    // The null pointer makes the setter ask the callback.
    ASSERT_EQ(0, tavu_ssh_set_key_pair(ctx_, file.c_str(), pub("rsa").c_str(), nullptr, &len));
    EXPECT_EQ(1, s.calls);
    EXPECT_EQ(file, s.file);
    EXPECT_TRUE(s.hadComment);
    EXPECT_EQ("laptop key", s.comment);
    // The setter reports the length of the callback's answer to its caller.
    EXPECT_EQ(kKeyPass.size(), len);
    OpenSslKey ref(tavu_test::opensslKey(key("rsa")));
    tavu_test::expectSamePair(ctx_->client_prv_key, ref.key);

    // A PEM file has no comment for the callback.
    len = 0;
    ASSERT_EQ(0, tavu_ssh_set_key_pair(ctx_, key("rsa_pw").c_str(), pub("rsa_pw").c_str(), nullptr, &len));
    // The same state object goes on counting, so 2 means one more call for this file.
    EXPECT_EQ(2, s.calls);
    EXPECT_FALSE(s.hadComment);
}

TEST_F(TavuSshSessionKeys, RefusedCallsKeepTheInstalledKeys) {
    uint32_t len = 0;
    ASSERT_EQ(0, tavu_ssh_set_key_pair(ctx_, key("rsa").c_str(), pub("rsa").c_str(), bytes(""), &len));
    // The address is enough to compare later: a setter that replaced the key, even by an equal
    // one, would install another object.
    SEC_PKEY_S *installed = ctx_->client_prv_key;
    CallbackState refusing;
    refusing.result = -1;
    CallbackState tooLong;
    // 300 is above the limit of 255 that the setters accept.
    tooLong.answerLen = 300;
    const std::string long256(256, 'p');

    // Each row is one refused call, with the word expected on top of the ring. A length of 5 with
    // a null pointer counts as no passphrase and gives 13004, just like length 0. In the mismatch
    // row both files are good, but they belong to different keys.
    struct Row {
        const char *what;
        std::string prv, pubFile;
        const uint8_t *pass;
        uint32_t len;
        CallbackState *cb;
        uint32_t major;
        std::vector<uint32_t> words;
    } rows[] = {
        {"mismatch", key("rsa"), pub("rsa_pw"), bytes(""), 0, nullptr, 0, {errWord(158, 13005)}},
        {"busy", key("rsa"), pub("rsa"), bytes(""), 0, nullptr, TAVU_SSH_STATE_CONNECTED, {errWord(158, 13006)}},
        {"length 256", key("rsa"), pub("rsa"), bytes(long256), 256, nullptr, 0, {errWord(158, 13001)}},
        {"no passphrase", key("rsa"), pub("rsa"), nullptr, 0, nullptr, 0, {errWord(158, 13004)}},
        {"length only", key("rsa"), pub("rsa"), nullptr, 5, nullptr, 0, {errWord(158, 13004)}},
        {"callback fails", key("rsa"), pub("rsa"), nullptr, 0, &refusing, 0, {errWord(158, 13007)}},
        {"callback too long", key("rsa"), pub("rsa"), nullptr, 0, &tooLong, 0, {errWord(158, 13007)}},
        {"no public file", key("rsa"), "", bytes(""), 0, nullptr, 0, {errWord(158, 13001)}},
        {"wrong passphrase", key("rsa_pw"), pub("rsa_pw"), bytes("nope"), 4, nullptr, 0, {errWord(158, 6001)}},
    };
    for (const Row &r : rows) {
        // Cleared directly, because the setter refuses a null callback. Otherwise a row without a
        // callback would be answered by the one from an earlier row.
        ctx_->passphrase_cb = nullptr;
        if (r.cb != nullptr) useCallback(r.cb);
        ctx_->major = r.major;
        // A copy, since the call takes the length by address and may write to it.
        uint32_t l = r.len;
        EXPECT_EQ(-1, tavu_ssh_set_key_pair(ctx_, r.prv.c_str(), r.pubFile.c_str(), r.pass, &l)) << r.what;
        // Back to idle before the checks, so a failed assertion does not leave the context marked
        // as connected.
        ctx_->major = 0;
        std::vector<uint32_t> words = ringWords();
        ASSERT_FALSE(words.empty()) << r.what;
        // Only the newest word is compared; the loaders may have left others below it.
        EXPECT_EQ(r.words[0], words[0]) << r.what;
        EXPECT_EQ(installed, ctx_->client_prv_key) << r.what;
    }
}

// 255 is the largest accepted length; the row with 256 bytes above marks the other side of the
// limit. The key file is plain, yet the passphrase is stored all the same.
TEST_F(TavuSshSessionKeys, PassphraseOf255BytesIsAccepted) {
    std::string p(255, 'p');
    uint32_t len = 255;
    EXPECT_EQ(0, tavu_ssh_set_key_pair(ctx_, key("rsa").c_str(), pub("rsa").c_str(), bytes(p), &len));
    ASSERT_EQ(255u, ctx_->passphrase.len);
    EXPECT_EQ(0, std::memcmp(p.data(), ctx_->passphrase.data, 255));
}

TEST_F(TavuSshSessionKeys, RsaPairFromThePrivateFileAlone) {
    uint32_t len = static_cast<uint32_t>(kKeyPass.size());
    ASSERT_EQ(0, session_client_rsa_private_key(ctx_, key("rsa_pw").c_str(), bytes(kKeyPass), &len));
    OpenSslKey ref(tavu_test::opensslKey(key("rsa_pw"), kKeyPass.c_str()));
    tavu_test::expectSamePair(ctx_->client_prv_key, ref.key);
    // No public file was named, so the public key must have come from the private one.
    tavu_test::expectSamePublic(ctx_->client_pub_key, ref.key);
    EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PUBLIC), CRYPT_PKEY_privORpub(ctx_->client_pub_key));
    EXPECT_STREQ(key("rsa_pw").c_str(), ctx_->prv_key_file);
    // With a single file, its name is recorded in both places.
    EXPECT_STREQ(key("rsa_pw").c_str(), ctx_->pub_key_file);

    len = 0;
    // A fresh context, so a null key after the failure proves that nothing was installed on the
    // way.
    tavu_ssh_session_ctx *other = tavu_ssh_get_session_context(nullptr);
    EXPECT_EQ(-1, session_client_rsa_private_key(other, key("dsa").c_str(), bytes(""), &len));
    // The loader refuses the DSA key with 6031 and the setter then adds its own 6001 on top.
    EXPECT_EQ((std::vector<uint32_t>{errWord(202, 6001), errWord(196, 6031)}), ringWords());
    EXPECT_EQ(nullptr, other->client_prv_key);
    ctx_->major = TAVU_SSH_STATE_CONNECTED;
    EXPECT_EQ(-1, session_client_rsa_private_key(ctx_, key("rsa").c_str(), bytes(""), &len));
    EXPECT_EQ(std::vector<uint32_t>{errWord(203, 13006)}, ringWords());
    // The state was forced by hand and is put back before the fixture frees the context.
    ctx_->major = 0;
    tavu_ssh_free_session_context(&other);
}

TEST_F(TavuSshSessionKeys, PuttyKeyWithPassphraseOrCallback) {
    std::string file = ppk("putty comment");
    uint32_t len = static_cast<uint32_t>(kKeyPass.size());
    ASSERT_EQ(0, tavu_ssh_set_putty_key(ctx_, file.c_str(), bytes(kKeyPass), &len));
    OpenSslKey ref(tavu_test::opensslKey(key("rsa")));
    tavu_test::expectSamePair(ctx_->client_prv_key, ref.key);
    tavu_test::expectSamePublic(ctx_->client_pub_key, ref.key);
    EXPECT_STREQ(file.c_str(), ctx_->prv_key_file);
    EXPECT_STREQ(file.c_str(), ctx_->pub_key_file);

    // An empty passphrase fails the MAC; then the callback is asked.
    len = 0;
    EXPECT_EQ(-1, tavu_ssh_set_putty_key(ctx_, file.c_str(), bytes(""), &len));
    std::vector<uint32_t> words = ringWords();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(errWord(159, 6001), words.front());
    // The MAC failure lies somewhere below the setter's word, so it is searched for rather than
    // expected at a fixed place.
    EXPECT_NE(words.end(), std::find(words.begin(), words.end(), errWord(190, 6015)));
    CallbackState s;
    useCallback(&s);
    // The null pointer below, not this zero, is what leads to the callback; the failed call above
    // had length 0 too.
    len = 0;
    ASSERT_EQ(0, tavu_ssh_set_putty_key(ctx_, file.c_str(), nullptr, &len));
    EXPECT_EQ(1, s.calls);
    EXPECT_TRUE(s.hadComment);
    EXPECT_EQ("putty comment", s.comment);
    tavu_test::expectSamePair(ctx_->client_prv_key, ref.key);

    uint32_t big = 256;
    EXPECT_EQ(-1, tavu_ssh_set_putty_key(ctx_, file.c_str(), bytes(kKeyPass), &big));
    // A single word means that the length was refused before the loader could add an error of its
    // own.
    EXPECT_EQ(std::vector<uint32_t>{errWord(159, 13001)}, ringWords());
}

TEST_F(TavuSshSessionKeys, PassphraseAndNamesAreWipedOnReplacementAndRelease) {
    std::string p = "a passphrase to look for";
    uint32_t len = static_cast<uint32_t>(p.size());
    ASSERT_EQ(0, tavu_ssh_set_key_pair(ctx_, key("rsa").c_str(), pub("rsa").c_str(), bytes(p), &len));
    // Looks for each secret in the recorded blocks and then empties the record, so the next stage
    // sees only its own blocks.
    auto expectNoneFreed = [](const std::vector<std::string> &secrets) {
        for (const auto &b : tavu_test::freedBlocks) {
            std::string text(b.begin(), b.end());
            for (const std::string &secret : secrets) EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
        }
        tavu_test::freedBlocks.clear();
    };
    tavu_test::freedBlocks.clear();
    tavu_test::freeWatch = true;
    // The temporary passphrase buffer and the replaced names and passphrase.
    len = static_cast<uint32_t>(kKeyPass.size());
    ASSERT_EQ(0, tavu_ssh_set_putty_key(ctx_, ppk("putty comment").c_str(), bytes(kKeyPass), &len));
    tavu_test::freeWatch = false;
    // The public file's name is the private one plus ".pub", so searching for the private path
    // covers both replaced names.
    expectNoneFreed({p, kKeyPass, key("rsa")});
    tavu_test::freeWatch = true;
    // The setter has finished, so what is recorded now comes from the release alone.
    tavu_ssh_free_session_context(&ctx_);
    tavu_test::freeWatch = false;
    // The PuTTY setter keeps the private key file's name where the public
    // one goes; release wipes both names.
    expectNoneFreed({kKeyPass, ppk("putty comment")});
}

} // namespace
