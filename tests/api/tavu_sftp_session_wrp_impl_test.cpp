// What a session writes into its SSH session context: the default and set
// algorithm lists through their maps, compression, user name and password;
// and the rates of the statistics.
#include <gtest/gtest.h>

#include <vector>

#include "api/tavu_sftp_session_wrp_impl.h"
#include "api/tavu_sftp_statistics_wrp_impl.h"
#include "ssh/tavu_ssh_algo.h"
#include "tavu_sftp_interface_functions_wrp.h"

namespace {

// Copies the first count entries of the fixed id array into a vector, so that whole lists compare
// with == and a mismatch is printed by gtest. Entries past count are ignored.
std::vector<uint32_t> ids(const tavu_ssh_algo_list &l) { return std::vector<uint32_t>(l.ids, l.ids + l.count); }

// Adds the elements one by one in the order given. The tests rely on that order, since the lists
// they read back are compared position by position.
SFTP_Vector<int> list(const std::vector<int> &in) {
    SFTP_Vector<int> v;
    for (int e : in) v.addElement(e);
    return v;
}

// Gives each test its own library initialisation and session, so no setting leaks from one test to
// the next. The tests change settings through s_ and read the outcome through ssh_, which points
// into the session and is usable only until TearDown frees it.
class SessionImplTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, SFTP_initLibrary());
        // The cast gives null both when no session came back and when it is of another class; the
        // assertion then ends SetUp and gtest skips the test body, though TearDown still runs with
        // s_ null.
        s_ = dynamic_cast<SFTP_Session_Wrp_Impl *>(SFTP_getNewSession());
        ASSERT_NE(nullptr, s_);
        ssh_ = s_->sshContext();
    }
    void TearDown() override {
        // The session goes before the library is shut down, the reverse of the order in SetUp.
        SFTP_freeSession(s_);
        SFTP_finiLibrary();
    }
    SFTP_Session_Wrp_Impl *s_ = nullptr;
    tavu_ssh_session_ctx *ssh_ = nullptr;
};

TEST_F(SessionImplTest, NewSessionOffersThePublicDefaultsAndNeverNone) {
    const std::vector<uint32_t> ciphers = {TAVU_SSH_CIPHER_3DES_CBC, TAVU_SSH_CIPHER_AES128_CBC,
                                           TAVU_SSH_CIPHER_AES192_CBC, TAVU_SSH_CIPHER_AES256_CBC,
                                           TAVU_SSH_CIPHER_ARCFOUR};
    const std::vector<uint32_t> macs = {TAVU_SSH_MAC_HMAC_SHA1, TAVU_SSH_MAC_HMAC_SHA1_96, TAVU_SSH_MAC_HMAC_MD5,
                                        TAVU_SSH_MAC_HMAC_MD5_96};
    EXPECT_EQ(ciphers, ids(ssh_->cipher_c2s));
    EXPECT_EQ(ciphers, ids(ssh_->cipher_s2c));
    EXPECT_EQ(macs, ids(ssh_->mac_c2s));
    EXPECT_EQ(macs, ids(ssh_->mac_s2c));
    // These loops state the rule apart from the exact lists above, so it stays checked when
    // someone edits the expected defaults.
    for (const tavu_ssh_algo_list *l : {&ssh_->cipher_c2s, &ssh_->cipher_s2c})
        for (uint32_t id : ids(*l)) EXPECT_NE(TAVU_SSH_CIPHER_NONE, id);
    for (const tavu_ssh_algo_list *l : {&ssh_->mac_c2s, &ssh_->mac_s2c})
        for (uint32_t id : ids(*l)) EXPECT_NE(TAVU_SSH_MAC_NONE, id);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_KEX_DH_GROUP1_SHA1, TAVU_SSH_KEX_DH_GROUP14_SHA1,
                                     TAVU_SSH_KEX_DH_GEX_SHA1}),
              ids(ssh_->kex));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_AUTH_PUBLICKEY, TAVU_SSH_AUTH_PASSWORD}), ids(ssh_->auth));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_COMP_NONE}), ids(ssh_->comp_c2s));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_COMP_NONE}), ids(ssh_->comp_s2c));
}

TEST_F(SessionImplTest, ListsAreMappedOntoTheSshIdentifiers) {
    // One call has to fill both directions, which is why the client-to-server and server-to-client
    // lists are both read back.
    ASSERT_EQ(0, s_->setCipher(list({SFTP_CIPHER_AES256_CBC})));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_CIPHER_AES256_CBC}), ids(ssh_->cipher_c2s));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_CIPHER_AES256_CBC}), ids(ssh_->cipher_s2c));
    // MD5-96 comes before SHA1 here, the opposite of the default order, so the check shows that
    // the caller's order is kept and not the map's.
    ASSERT_EQ(0, s_->setMAC(list({SFTP_MAC_HMAC_MD5_96, SFTP_MAC_HMAC_SHA1})));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_MAC_HMAC_MD5_96, TAVU_SSH_MAC_HMAC_SHA1}), ids(ssh_->mac_s2c));
    ASSERT_EQ(0, s_->setAuthType(list({SFTP_AUTH_PASSWORD})));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_AUTH_PASSWORD}), ids(ssh_->auth));
    ASSERT_EQ(0, s_->setKeyExchange(list({SFTP_KEX_DH_GROUP_EXCHANGE_SHA1})));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_KEX_DH_GEX_SHA1}), ids(ssh_->kex));
    // A refused list leaves the context's list alone.
    EXPECT_EQ(-1, s_->setCipher(list({SFTP_CIPHER_AES128_CBC, SFTP_CIPHER_AES128_CBC})));
    // The refused call named AES128 twice; AES256 from the first call is still in place, so
    // validation has to finish before anything is written to the context.
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_CIPHER_AES256_CBC}), ids(ssh_->cipher_c2s));
}

TEST_F(SessionImplTest, MapSkipsNumbersWithoutARow) {
    uint32_t out[4];
    // Starts at 9 so that a count the function failed to write would not pass for the expected 2.
    uint32_t n = 9;
    // The middle number 0x12345 has no row. The other two are packed without a gap, 0x20005 into
    // out[0] and 0x20001 into out[1], and the count covers only what was written.
    mapAlgorithmList({0x20005, 0x12345, 0x20001}, SFTP_CIPHER_MAP, 5, out, 4, &n);
    ASSERT_EQ(2u, n);
    EXPECT_EQ(TAVU_SSH_CIPHER_ARCFOUR, out[0]);
    EXPECT_EQ(TAVU_SSH_CIPHER_AES128_CBC, out[1]);
}

TEST_F(SessionImplTest, Compression) {
    // Cleared first, so that the 6 read back below can only come from setCompression.
    ssh_->comp_level = 0;
    ASSERT_EQ(0, s_->setCompression(6));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_COMP_ZLIB}), ids(ssh_->comp_c2s));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_COMP_ZLIB}), ids(ssh_->comp_s2c));
    EXPECT_EQ(6u, ssh_->comp_level);
    // Level 0 turns compression off through the algorithm lists alone. Code that wants to know
    // whether compression is on must look at the lists, since comp_level still holds the earlier
    // 6.
    ASSERT_EQ(0, s_->setCompression(0));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SSH_COMP_NONE}), ids(ssh_->comp_c2s));
    EXPECT_EQ(6u, ssh_->comp_level); // left as it was
}

TEST_F(SessionImplTest, UserNameAndPasswordReachTheSshContext) {
    ASSERT_EQ(0, s_->setServerDetails("10.0.0.1", 22, "carol"));
    // The string is built from data and len, so a wrong length shows up as well as wrong bytes.
    EXPECT_EQ(std::string("carol"), std::string(reinterpret_cast<char *>(ssh_->user.data), ssh_->user.len));
    ASSERT_EQ(0, s_->setPassword("s3cret"));
    EXPECT_EQ(std::string("s3cret"),
              std::string(reinterpret_cast<char *>(ssh_->password.data), ssh_->password.len));
    // The empty password is an empty string, not one zero byte.
    ASSERT_EQ(0, s_->setPassword(""));
    // A non-null pointer with length 0 keeps an empty password distinct from one that has no data
    // at all.
    ASSERT_NE(nullptr, ssh_->password.data);
    EXPECT_EQ(0u, ssh_->password.len);
}

// The snapshot is filled by position. As the cases show, the first value is the received count
// when the command began, the third the start time, the fourth and fifth the current received and
// sent counts, and the last the current time.
struct RateCase {
    SFTP_StatisticsSnapshot s;
    float up, down;
};

TEST(StatisticsRates, KilobytesPerSecondOfTheRunningCommand) {
    const RateCase cases[] = {
        // 1 MiB received in a 4-second command.
        {{0, 0, 100, 1048576, 0, 104}, 0.0f, 256.0f},
        // Under a second counts as one second.
        {{0, 0, 100, 10240, 2048, 100}, 2.0f, 10.0f},
        // No command running.
        {{0, 0, 0, 10240, 2048, 100}, 0.0f, 0.0f},
        // Counters that wrapped in 32 bits.
        {{0xFFFFFC00u, 0, 7, 1024, 0, 8}, 0.0f, 2.0f},
    };
    // For the first case 1048576 bytes / 1024 / (104 - 100) seconds gives 256. In the wrapped case
    // 1024 - 0xFFFFFC00 is 2048 in unsigned 32-bit arithmetic, which over one second gives 2.
    for (const RateCase &c : cases) {
        // The -1 start values make an output that was never written fail, above all in the case
        // where both rates must be 0.
        float up = -1, down = -1;
        computeRates(c.s, &up, &down);
        EXPECT_FLOAT_EQ(c.up, up);
        EXPECT_FLOAT_EQ(c.down, down);
    }
}

} // namespace
