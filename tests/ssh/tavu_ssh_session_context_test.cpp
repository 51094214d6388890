/*
 * Follows a session context from creation to release: its default lists and limits, the copy of a
 * caller's common context, the callback setters, and what release wipes and frees. The tests count
 * allocations and make a chosen one fail, which ties them to the number of allocations that
 * creation makes. Secrets are checked by recording freed blocks and searching them for known
 * markers. Contexts that are created successfully are released within the test, so the leak
 * checker can judge ownership.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_zlib.h"
#include "ssh/ssh_log_capture.h"
#include "support/test_free_watch.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// Turns a list of ids into the text that would go on the wire. An SSH name list starts with a
// four-byte length, which is skipped: "none,zlib" gives n = 13, and the 9 characters from offset 4
// are returned. The encoded list must fit into 512 bytes.
std::string listText(const tavu_ssh_algo_list &list, const tavu_ssh_algo_name *names, uint32_t rows) {
    uint8_t wire[512];
    uint32_t n = tavu_ssh_build_name_list(wire, list.ids, list.count, names, rows);
    return std::string(reinterpret_cast<char *>(wire) + 4, n - 4);
}

// Compares in hex and is true when no recorded block contains the secret, which includes the case
// of no blocks at all. It therefore means something only after a watched release, and the secret
// must not be empty, since empty text is found everywhere.
bool wiped(const Bytes &secret) {
    for (const Bytes &b : tavu_test::freedBlocks)
        if (toHex(b).find(toHex(secret)) != std::string::npos) return false;
    return true;
}

// The copy keeps the terminator, so it serves both as a C string for file names and as counted
// bytes. It comes from the library's allocator because the context will free it.
uint8_t *ownedCopy(const std::string &text) {
    uint8_t *p = nullptr;
    EXPECT_EQ(0, tavu_sftp_malloc(&p, text.size() + 1));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// A small DSA public key object (the numbers need not form a real group).
SEC_PKEY_S *dsaKey() {
    // The first number after the name, 0x17, is the one that the deep copy test looks for in the
    // copied parameters.
    Bytes blob = hex("00000007 7373682d647373 00000001 17 00000001 05 00000001 02 00000001 03");
    SEC_PKEY_S *key = nullptr;
    // This decoder reports success with a value other than 0, unlike the setters, where 0 is
    // success.
    EXPECT_NE(0u, tavu_ssh_hostkey_dss.decode_pub_blob(blob.data(), static_cast<uint32_t>(blob.size()), &key));
    return key;
}

// A server that offers only "none" finds no cipher or MAC in the defaults;
// a caller who names "none" still gets it.
TEST(TavuSshSessionContext, NoneOnlyWhenNamed) {
    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
    ASSERT_NE(nullptr, s);
    const uint32_t cipherNone[] = {TAVU_SSH_CIPHER_NONE};
    const uint32_t macNone[] = {TAVU_SSH_MAC_NONE};
    // The second list is what the server offers, and 0 is the answer when the two lists have
    // nothing in common.
    for (const tavu_ssh_algo_list *l : {&s->cipher_c2s, &s->cipher_s2c})
        EXPECT_EQ(0u, tavu_ssh_choose_algorithm(l, cipherNone, 1));
    for (const tavu_ssh_algo_list *l : {&s->mac_c2s, &s->mac_s2c}) EXPECT_EQ(0u, tavu_ssh_choose_algorithm(l, macNone, 1));
    // The server has no aes128-cbc, so the choice must pass over the caller's first entry and
    // reach "none". Each override touches one direction only.
    s->cipher_c2s = {{TAVU_SSH_CIPHER_AES128_CBC, TAVU_SSH_CIPHER_NONE}, 2};
    s->mac_s2c = {{TAVU_SSH_MAC_NONE}, 1};
    EXPECT_EQ(TAVU_SSH_CIPHER_NONE, tavu_ssh_choose_algorithm(&s->cipher_c2s, cipherNone, 1));
    EXPECT_EQ(TAVU_SSH_MAC_NONE, tavu_ssh_choose_algorithm(&s->mac_s2c, macNone, 1));
    EXPECT_NE(nullptr, tavu_ssh_find_cipher(TAVU_SSH_CIPHER_NONE)); // the rows stay
    EXPECT_NE(nullptr, tavu_ssh_find_mac(TAVU_SSH_MAC_NONE));
    tavu_ssh_free_session_context(&s);
}

TEST(TavuSshSessionContext, NewContextHasTheDefaults) {
    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
    ASSERT_NE(nullptr, s);
    // "none" stays in the tables but not in the default lists.
    EXPECT_EQ("aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc,arcfour",
              listText(s->cipher_c2s, tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT));
    EXPECT_EQ(listText(s->cipher_c2s, tavu_ssh_cipher_names, 6), listText(s->cipher_s2c, tavu_ssh_cipher_names, 6));
    EXPECT_EQ("hmac-sha1-96,hmac-sha1,hmac-md5-96,hmac-md5", listText(s->mac_c2s, tavu_ssh_mac_names, 5));
    EXPECT_EQ(listText(s->mac_c2s, tavu_ssh_mac_names, 5), listText(s->mac_s2c, tavu_ssh_mac_names, 5));
    // Unlike the ciphers and MACs, compression does offer "none" by default, and offers it first.
    EXPECT_EQ("none,zlib", listText(s->comp_c2s, tavu_ssh_comp_names, 2));
    EXPECT_EQ("none,zlib", listText(s->comp_s2c, tavu_ssh_comp_names, 2));
    EXPECT_EQ("diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1",
              listText(s->kex, tavu_ssh_kex_names, 3));
    EXPECT_EQ("ssh-rsa,ssh-dss", listText(s->hostkey, tavu_ssh_hostkey_names, 2));
    EXPECT_EQ("publickey,password,none", listText(s->auth, tavu_ssh_auth_names, 3));
    EXPECT_EQ(1u, s->comp_level);
    // The expected value is signed because the getter returns -1 on failure.
    EXPECT_EQ(600010, tavu_ssh_get_response_timeout(s));
    EXPECT_EQ(1800u, s->rekey_interval);
    // 0x40000000 is 1,073,741,824, or 2 to the power of 30.
    EXPECT_EQ(0x40000000u, s->rekey_size);
    EXPECT_EQ(0u, s->rekey_start_time);
    EXPECT_EQ(0u, s->major);
    // Both directions start with the "none" rows, as current and as pending choice, and not with
    // null pointers. The sequence numbers start at 0.
    for (const tavu_ssh_direction_state *d : {&s->write, &s->read}) {
        EXPECT_EQ(&tavu_ssh_cipher_none, d->cipher);
        EXPECT_EQ(&tavu_ssh_cipher_none, d->pending_cipher);
        EXPECT_EQ(&tavu_ssh_mac_none, d->mac);
        EXPECT_EQ(&tavu_ssh_mac_none, d->pending_mac);
        EXPECT_EQ(&tavu_ssh_comp_none, d->comp);
        EXPECT_EQ(&tavu_ssh_comp_none, d->pending_comp);
        EXPECT_EQ(0u, d->seq);
    }
    // These are the five buffers that the allocation test below counts.
    for (uint32_t cap : {s->rd_data.capacity, s->wt_data.capacity, s->kex_buf.capacity, s->wt.capacity,
                         s->rd.payld_cap})
        EXPECT_EQ(8192u, cap);
    // The list head is allocated at creation, while the list itself is still empty.
    ASSERT_NE(nullptr, s->channels);
    EXPECT_EQ(nullptr, s->channels->first);
    EXPECT_EQ(nullptr, s->password_cb);
    tavu_ssh_free_session_context(&s);
    // Freeing takes the address of the pointer and clears it, so the caller keeps no dangling
    // pointer.
    EXPECT_EQ(nullptr, s);
}

TEST(TavuSshSessionContext, EveryAllocationFailureGivesNullWithoutLeaks) {
    // The thread's error node exists before allocations start failing.
    tavu_ssh_error_push(1, 1);
    // The context, five buffers and the channel list head.
    for (uint64_t k = 1; k <= 7; k++) {
        SCOPED_TRACE(k);
        // The k-th allocation from here on fails: 1 is the context, 2 to 6 are the buffers and 7
        // is the list head.
        tavu_sftp_mem_fail_after(k);
        tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
        // Failing is switched off before the checks, which may need memory themselves.
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(nullptr, s);
        // Also takes the word off the ring, so the next round starts without it.
        EXPECT_EQ(tavu_ssh_error_word(121, 4002), tavu_ssh_error_pop());
    }
    // With the eighth allocation marked to fail, creation succeeds, which proves that it makes
    // exactly seven.
    tavu_sftp_mem_fail_after(8);
    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
    tavu_sftp_mem_fail_after(0);
    ASSERT_NE(nullptr, s);
    tavu_ssh_release_session_context(&s);
}

TEST(TavuSshSessionContext, ReleaseWipesSecretsAndFreesWhatItOwns) {
    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
    ASSERT_NE(nullptr, s);
    const std::string user = "user-name-marker", pass = "password-marker-1", newPass = "new-password-marker";
    const std::string phrase = "passphrase-marker", prvFile = "/keys/private-key-file-marker";
    // The length comes first and leaves out the terminator that ownedCopy adds.
    s->user = {static_cast<uint32_t>(user.size()), ownedCopy(user)};
    s->password = {static_cast<uint32_t>(pass.size()), ownedCopy(pass)};
    s->new_password = {static_cast<uint32_t>(newPass.size()), ownedCopy(newPass)};
    s->passphrase = {static_cast<uint32_t>(phrase.size()), ownedCopy(phrase)};
    // File names have no length field, so here the terminator is needed.
    s->prv_key_file = reinterpret_cast<char *>(ownedCopy(prvFile));
    s->pub_key_file = reinterpret_cast<char *>(ownedCopy("/keys/pub"));
    // Each key field gets an object of its own, because release frees the fields one by one.
    s->client_pub_key = dsaKey();
    s->client_prv_key = dsaKey();
    s->server_key_file = reinterpret_cast<char *>(ownedCopy("/keys/server"));
    s->server_key = dsaKey();
    // Negotiated state: a cipher context, MAC keys and a compression stream.
    Bytes macKey(20, 0xA5), pendingKey(16, 0x5A), cipherKey(32, 0x3C), iv(16, 0);
    uint8_t *k1 = nullptr, *k2 = nullptr;
    // The test does not free these two after set_key, so releasing the context has to.
    ASSERT_EQ(0, tavu_sftp_malloc(&k1, 20));
    ASSERT_EQ(0, tavu_sftp_malloc(&k2, 16));
    std::memcpy(k1, macKey.data(), 20);
    std::memcpy(k2, pendingKey.data(), 16);
    s->write.mac = &tavu_ssh_mac_hmac_sha1;
    tavu_ssh_mac_hmac_sha1.set_key(&s->write.mac_key, k1);
    // One MAC key is active on the write side and the other is pending on the read side. Release
    // must therefore reach both kinds of slot, including keys that were never taken into use.
    s->read.pending_mac = &tavu_ssh_mac_hmac_md5;
    tavu_ssh_mac_hmac_md5.set_key(&s->read.pending_mac_key, k2);
    s->write.cipher = &tavu_ssh_cipher_aes256_cbc;
    ASSERT_EQ(0, tavu_ssh_cipher_aes256_cbc.encrypt_init(&s->write.cipher_ctx, &tavu_ssh_cipher_aes256_cbc,
                                                         iv.data(), cipherKey.data()));
    s->read.comp = &tavu_ssh_comp_zlib;
    ASSERT_EQ(0, tavu_ssh_zlib_init(&s->read.comp_ctx, 6));
    const std::string secretK = "shared-secret-K-marker";
    s->k = {static_cast<uint32_t>(secretK.size()), ownedCopy(secretK)};
    // A password left in the outgoing payload buffer.
    std::memcpy(s->wt_data.data, pass.data(), pass.size());

    // The record is global and may still hold blocks from earlier tests.
    tavu_test::freedBlocks.clear();
    tavu_test::freeWatch = true;
    tavu_ssh_free_session_context(&s);
    tavu_test::freeWatch = false;
    EXPECT_EQ(nullptr, s);
    // The first password was also copied into the payload buffer, so searching for it covers that
    // buffer as well as the password field.
    for (const std::string &secret : {user, pass, newPass, phrase, prvFile, secretK})
        EXPECT_TRUE(wiped(Bytes(secret.begin(), secret.end()))) << secret;
    EXPECT_TRUE(wiped(macKey));
    EXPECT_TRUE(wiped(pendingKey));
    // The keys, texts and contexts are gone: the leak checker tells.
}

// Covers both levels of null: a pointer to a null context, and no pointer at all.
TEST(TavuSshSessionContext, ReleaseOfNullOnlyLogs) {
    tavu_test::LogCapture log;
    tavu_ssh_session_ctx *s = nullptr;
    tavu_ssh_release_session_context(&s);
    tavu_ssh_release_session_context(nullptr);
    EXPECT_TRUE(log.has("session context invalid"));
}

TEST(TavuSshSessionContext, CallbackSettersAndTimeoutGetter) {
    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
    ASSERT_NE(nullptr, s);
    // Lambdas without captures convert to plain function pointers, which is what the setters take
    // and what the casts below compare with.
    auto verify = [](const uint8_t *, uint32_t, const char *, char *, void *) { return 0; };
    auto password = [](const uint8_t *, uint32_t, uint8_t *, uint32_t *, void *) { return 0; };
    auto phrase = [](const char *, const char *, uint8_t *, uint32_t *, void *) { return 0; };
    int data = 0;

    tavu_ssh_error_push(1, 1); // the setters clear the ring first
    EXPECT_EQ(0, tavu_ssh_set_server_verify_cb(s, verify, &data));
    // A pop gives 0 on an empty ring, so the word pushed above is gone and the setter added none.
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    EXPECT_EQ(0, tavu_ssh_set_password_cb(s, password, &data));
    EXPECT_EQ(0, tavu_ssh_set_passphrase_cb(s, phrase, &data));
    EXPECT_EQ(static_cast<tavu_ssh_server_verify_cb>(verify), s->server_verify_cb);
    EXPECT_EQ(static_cast<tavu_ssh_password_cb>(password), s->password_cb);
    EXPECT_EQ(static_cast<tavu_ssh_passphrase_cb>(phrase), s->passphrase_cb);
    EXPECT_EQ(&data, s->server_verify_data);
    EXPECT_EQ(&data, s->password_data);
    EXPECT_EQ(&data, s->passphrase_data);

    // Values in braces are evaluated from left to right, so each setter has finished before the
    // pop beside it runs. The word in a row therefore belongs to the call in the same row.
    struct Case {
        int rc;
        uint32_t word;
    } cases[] = {
        {tavu_ssh_set_server_verify_cb(nullptr, verify, nullptr), tavu_ssh_error_pop()},
        {tavu_ssh_set_server_verify_cb(s, nullptr, nullptr), tavu_ssh_error_pop()},
        {tavu_ssh_set_password_cb(nullptr, password, nullptr), tavu_ssh_error_pop()},
        {tavu_ssh_set_password_cb(s, nullptr, nullptr), tavu_ssh_error_pop()},
        {tavu_ssh_set_passphrase_cb(nullptr, phrase, nullptr), tavu_ssh_error_pop()},
        {tavu_ssh_set_passphrase_cb(s, nullptr, nullptr), tavu_ssh_error_pop()},
    };
    // Each setter has its own number and appears twice, first with a null context and then with a
    // null callback.
    const uint32_t ids[] = {162, 162, 163, 163, 165, 165};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(-1, cases[i].rc) << i;
        EXPECT_EQ(tavu_ssh_error_word(ids[i], 13001), cases[i].word) << i;
    }
    // A failed setter keeps what was set.
    EXPECT_EQ(static_cast<tavu_ssh_password_cb>(password), s->password_cb);

    EXPECT_EQ(-1, tavu_ssh_get_response_timeout(nullptr));
    EXPECT_EQ(tavu_ssh_error_word(151, 13001), tavu_ssh_error_pop());
    s->response_timeout = 30000;
    EXPECT_EQ(30000, tavu_ssh_get_response_timeout(s));
    tavu_ssh_free_session_context(&s);
}

TEST(TavuSshSessionContext, CommonContextIsCopiedDeeply) {
    tavu_ssh_common_ctx c;
    // Whatever is not set below is zero or null when the context is created from it.
    std::memset(&c, 0, sizeof c);
    c.cipher_c2s = {{TAVU_SSH_CIPHER_AES128_CBC}, 1};
    c.mac_s2c = {{TAVU_SSH_MAC_HMAC_MD5, TAVU_SSH_MAC_NONE}, 2};
    c.auth = {{TAVU_SSH_AUTH_PASSWORD}, 1};
    c.comp_level = 7;
    std::string user = "alice", pass = "secret";
    // These fields point into local strings, which the library's allocator does not own. The
    // session must hold copies, or releasing it would free memory that belongs to the test.
    c.user = {5, reinterpret_cast<uint8_t *>(user.data())};
    c.password = {6, reinterpret_cast<uint8_t *>(pass.data())};
    char pubFile[] = "/k/id.pub", prvFile[] = "/k/id";
    c.pub_key_file = pubFile;
    c.prv_key_file = prvFile;
    c.client_pub_key = dsaKey();
    c.client_prv_key = dsaKey();
    c.response_timeout = 1234;
    c.rekey_interval = 60;
    c.rekey_size = 1000;
    int data = 0;
    c.banner_cb = [](const uint8_t *, uint32_t, void *) {};
    c.banner_data = &data;

    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(&c);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("aes128-cbc", listText(s->cipher_c2s, tavu_ssh_cipher_names, 6));
    EXPECT_EQ("hmac-md5,none", listText(s->mac_s2c, tavu_ssh_mac_names, 5));
    EXPECT_EQ("password", listText(s->auth, tavu_ssh_auth_names, 3));
    EXPECT_EQ(7u, s->comp_level);
    EXPECT_EQ("alice", std::string(reinterpret_cast<char *>(s->user.data), s->user.len));
    // Equal text at another address is what shows that the user name was copied.
    EXPECT_NE(reinterpret_cast<uint8_t *>(user.data()), s->user.data);
    EXPECT_EQ("secret", std::string(reinterpret_cast<char *>(s->password.data), s->password.len));
    EXPECT_STREQ("/k/id.pub", s->pub_key_file);
    EXPECT_NE(pubFile, s->pub_key_file);
    EXPECT_STREQ("/k/id", s->prv_key_file);
    ASSERT_NE(nullptr, s->client_pub_key);
    EXPECT_NE(c.client_pub_key, s->client_pub_key);
    EXPECT_EQ(CID_DSA, CRYPT_PKEY_type(s->client_prv_key));
    // The DSA parameters come along with the key.
    ASSERT_NE(nullptr, static_cast<SEC_DlKey_S *>(s->client_prv_key->body)->para);
    // 0x17 is the first number in the blob of dsaKey, so the copy holds the real parameters and
    // not just an empty structure.
    EXPECT_EQ(0x17, static_cast<SEC_DlKey_S *>(s->client_prv_key->body)->para->first.value[0]);
    EXPECT_EQ(1234u, s->response_timeout);
    EXPECT_EQ(60u, s->rekey_interval);
    EXPECT_EQ(1000u, s->rekey_size);
    // The callback and its data are handed on as plain pointers; only the texts and keys are
    // duplicated.
    EXPECT_EQ(c.banner_cb, s->banner_cb);
    EXPECT_EQ(&data, s->banner_data);
    tavu_ssh_free_session_context(&s);

    // Gives the thread its error node while allocations still work, so the failing rounds can
    // record their word.
    tavu_ssh_error_push(1, 1);
    // A copy that runs out of memory: the context is released and the
    // creation fails with 13008. Allocations 1 to 7 build the context.
    for (uint64_t k = 8; k <= 12; k++) {
        SCOPED_TRACE(k);
        // 8 is the first allocation after the seven of the bare context, so the values 8 to 12
        // interrupt the copy at five successive points.
        tavu_sftp_mem_fail_after(k);
        s = tavu_ssh_get_session_context(&c);
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(nullptr, s);
        // 13008 marks a failed copy, as opposed to 4002 when the context itself cannot be built.
        EXPECT_EQ(tavu_ssh_error_word(121, 13008), tavu_ssh_error_pop());
    }
    // The common context still owns its keys after the successful copy and the failed ones, so
    // they are freed here, once.
    CRYPT_PKEY_free(c.client_pub_key);
    CRYPT_PKEY_free(c.client_prv_key);
}

} // namespace
