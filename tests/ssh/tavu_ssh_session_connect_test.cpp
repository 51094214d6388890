// The connect driver without a real server: its preconditions, the session
// report in the causes text, and a server that gives up during the key
// exchange.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ssh/ssh_packet_peer.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"
#include "support/socket_pair.h"
#include "support/test_support.h"

namespace {

using tavu_test::PeerAlgo;

// Gives each test a default session on one end of a socket pair, while the test itself plays the
// server on the other end, fds_[1]. No thread or network is needed, since whatever the server says
// can be queued before the session reads.
class ConnectTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tavu_test::makeSocketPair(fds_));
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->socket = fds_[0];
        // Far below the default of 600010, so a wait that nobody answers ends soon.
        s_->response_timeout = 3000;
        // Connecting without a user name is refused, so the tests start with one.
        setBytes(&s_->user, "bob");
    }
    void TearDown() override {
        tavu_ssh_free_session_context(&s_);
        // Both ends are closed here, after the context that refers to one of them has been freed.
        tavu_test::socketClose(fds_[0]);
        tavu_test::socketClose(fds_[1]);
    }
    static void setBytes(tavu_ssh_bytes *b, const std::string &t) {
        // The memory comes from the library's allocator because the context frees it later. The
        // old pointer is overwritten, so the field must be empty beforehand. No terminator is
        // stored; the length alone bounds the text.
        ASSERT_EQ(0, tavu_sftp_malloc(&b->data, t.size()));
        std::memcpy(b->data, t.data(), t.size());
        b->len = static_cast<uint32_t>(t.size());
    }
    bool ringHas(uint32_t word) {
        // Slots that are not filled stay 0, so the word searched for must not be 0.
        uint32_t all[TAVU_SSH_ERR_RING_SIZE] = {};
        tavu_ssh_error_get_all(all);
        for (uint32_t w : all)
            if (w == word) return true;
        return false;
    }
    // TearDown runs even when SetUp stops early, so both fields start out as "no socket" and "no
    // context".
    TAVU_SOCKET fds_[2] = {TAVU_INVALID_SOCKET, TAVU_INVALID_SOCKET};
    tavu_ssh_session_ctx *s_ = nullptr;
};

TEST_F(ConnectTest, PreconditionsLeaveTheSessionAsItWas) {
    const struct {
        // During a rekey the earlier state is in savedMajor: REKEY with CONNECTED saved counts as
        // already connected.
        uint32_t major, savedMajor;
        bool user;
        uint32_t code;
    } cases[] = {
        {TAVU_SSH_STATE_CONNECTED, 0, true, TAVU_SSH_ERR_CONN_ALREADY},
        {TAVU_SSH_STATE_REKEY, TAVU_SSH_STATE_CONNECTED, true, TAVU_SSH_ERR_CONN_ALREADY},
        {TAVU_SSH_STATE_DISCONNECTING, 0, true, TAVU_SSH_ERR_CONN_DISCONNECTING},
        {TAVU_SSH_STATE_IDLE, 0, false, TAVU_SSH_ERR_CONN_NO_USER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        s_->major = c.major;
        s_->saved_major = c.savedMajor;
        // The name is not put back, so the row without a user has to be the last one.
        if (!c.user) tavu_ssh_bytes_wipe_free(&s_->user);
        EXPECT_EQ(-1, tavu_ssh_session_connect(s_));
        EXPECT_EQ(tavu_ssh_error_word(1, c.code), tavu_ssh_error_pop());
        // A pop from an empty ring gives 0, so this shows that exactly one word was pushed.
        EXPECT_EQ(0u, tavu_ssh_error_pop());
        EXPECT_EQ(c.major, s_->major);
    }
    EXPECT_EQ(-1, tavu_ssh_session_connect(nullptr));
    EXPECT_EQ(tavu_ssh_error_word(1, TAVU_SSH_ERR_CONN_INVALID_CTX), tavu_ssh_error_pop());
}

// The server answers the identification and then disconnects: the failure
// is reported and the session is idle again.
TEST_F(ConnectTest, ServerDisconnectDuringKeyExchange) {
    const std::string line = "SSH-2.0-scripted\r\n";
    // The identification and the message after it wait in the socket before connect is called, so
    // one thread can play both sides.
    ASSERT_EQ(static_cast<long>(line.size()), tavu_test::socketSend(fds_[1], line.data(), line.size()));
    tavu_test::PacketPeer peer(fds_[1], PeerAlgo(), PeerAlgo());
    peer.send(tavu_test::hex("01 00000002 00000004 6e6f7065 00000000"));
    EXPECT_EQ(-1, tavu_ssh_session_connect(s_));
    // The ring is searched as a whole, since the position of the word among others from the same
    // failure does not matter here.
    EXPECT_TRUE(ringHas(tavu_ssh_error_word(176, TAVU_SSH_ERR_SESSION_DISCONNECTED)));
    EXPECT_EQ(TAVU_SSH_STATE_IDLE, s_->major);
    EXPECT_EQ(nullptr, s_->v_s.data);
    EXPECT_NE(nullptr, std::strstr(s_->causes, "Ssh connection failed for Session context"));
}

TEST_F(ConnectTest, ReportTexts) {
    // The first argument picks the report: a timeout code gives the short failure text without the
    // states, -1 adds the error and the states, and 0 gives the success text.
    tavu_ssh_session_dump(static_cast<int>(TAVU_SSH_ERR_TIMEOUT_WRITE), s_);
    std::string t = s_->causes;
    // The context's address in hexadecimal after "0x", on every target.
    char addr[32];
    std::snprintf(addr, sizeof addr, "0x%" PRIxPTR " \n", reinterpret_cast<uintptr_t>(s_));
    // Position 0 means that the report starts with this text, not merely contains it.
    EXPECT_EQ(0u, t.find(std::string("\nSsh connection failed for Session context ") + addr)) << t;
    EXPECT_NE(std::string::npos, t.find("\tNon-Block error : 2002 "));
    EXPECT_EQ(std::string::npos, t.find("Current States"));

    tavu_ssh_error_clear();
    tavu_ssh_error_push(9, TAVU_SSH_ERR_AUTH_SERVER_KEY_VERIFY);
    s_->major = 2;
    s_->minor = 8;
    tavu_ssh_session_dump(-1, s_);
    t = s_->causes;
    EXPECT_NE(std::string::npos, t.find("\tError code: 5007, Description: Server key verification failed\n"));
    EXPECT_NE(std::string::npos, t.find("Major state: 2, Minor state: 8,"));
    EXPECT_NE(std::string::npos, t.find("\t\tKEY_EX          : diffie-hellman-group1-sha1,"));
    EXPECT_NE(std::string::npos, t.find("\t\tAuthentication Supported: "));
    // The word can still be popped, so the report reads the ring without emptying it.
    EXPECT_EQ(tavu_ssh_error_word(9, TAVU_SSH_ERR_AUTH_SERVER_KEY_VERIFY), tavu_ssh_error_pop());

    // The rows are set by hand because no negotiation has run; the report takes the selected names
    // from them.
    s_->kex_row = &tavu_ssh_kex_dh_gex_sha1;
    s_->hostkey_row = &tavu_ssh_hostkey_dss;
    tavu_ssh_session_dump(0, s_);
    t = s_->causes;
    EXPECT_EQ(0u, t.find(std::string("\nSsh connection passed for Session context: ") + addr)) << t;
    EXPECT_NE(std::string::npos, t.find("\tSelected key exchange   : diffie-hellman-group-exchange-sha1\n"));
    EXPECT_NE(std::string::npos, t.find("\tSelected host key type  : ssh-dss\n"));
    EXPECT_NE(std::string::npos, t.find("\tSelecetd ENCRYP_ALG_CS  : none \n"));

    // A report longer than the field is cut at 2,047 characters.
    setBytes(&s_->v_s, "SSH-2.0-" + std::string(3000, 'v'));
    // The text just set has 8 + 3000 = 3,008 characters and overflows the field by itself,
    // whatever else the report contains.
    tavu_ssh_session_dump(0, s_);
    EXPECT_EQ(2047u, std::strlen(s_->causes));
}

} // namespace
