// The identification exchange over a socket pair: the client's 41-byte
// line, the server lines accepted and refused, and a send resumed after a
// time-out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ssh/ssh_socket_seam.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_ver_ex.h"
#include "support/socket_pair.h"
#include "support/test_support.h"

namespace {

// The 41 bytes are 39 of text plus CR LF, so substr(0, 39) below is the line as v_c keeps it,
// without its line end.
const std::string kClientLine = "SSH-2.0-TAvu_CoreKitV2_SSH_SFTP_Ver_1.0\r\n";

// fds_[0] is the client's end, used by the session under test, and fds_[1] plays the server. Each
// test queues server bytes first and then runs the exchange on the same thread, so no peer thread
// is needed.
class VersionExchangeTest : public testing::Test {
  protected:
    void SetUp() override {
        tavu_test::sendSeam.reset();
        tavu_test::recvSeam.reset();
        ASSERT_TRUE(tavu_test::makeSocketPair(fds_));
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->socket = fds_[0];
        s_->response_timeout = 2000;
        s_->major = 1;
        s_->minor = TAVU_SSH_VER_START;
        tavu_ssh_error_clear();
    }
    void TearDown() override {
        tavu_test::sendSeam.reset();
        tavu_test::recvSeam.reset();
        tavu_ssh_free_session_context(&s_);
        tavu_test::socketClose(fds_[0]);
        tavu_test::socketClose(fds_[1]);
    }
    void serverSends(const std::string &text) {
        ASSERT_EQ(static_cast<long>(text.size()), tavu_test::socketSend(fds_[1], text.data(), text.size()));
    }
    // Takes what has arrived without waiting, so a silent client gives an empty string. The bytes
    // are consumed: a second call shows only what was sent since the first.
    std::string clientSent() {
        char buf[256];
        long n = tavu_test::socketRecvNow(fds_[1], buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    std::string vs() const { return std::string(reinterpret_cast<const char *>(s_->v_s.data), s_->v_s.len); }
    uint32_t lastCode() {
        uint32_t w = tavu_ssh_error_pop();
        return w & 0xFFFF;
    }

    TAVU_SOCKET fds_[2] = {TAVU_INVALID_SOCKET, TAVU_INVALID_SOCKET};
    tavu_ssh_session_ctx *s_ = nullptr;
};

TEST_F(VersionExchangeTest, LinesTheClientAccepts) {
    // The last case is the longest line accepted: 8 + 246 = 254 characters, and the LF is byte
    // 255.
    const struct {
        std::string line;
        std::string vs;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2\r\n", "SSH-2.0-OpenSSH_9.2"},
        {"SSH-1.99-Old\r\n", "SSH-1.99-Old"},
        {"SSH-2.0-NoCarriageReturn\n", "SSH-2.0-NoCarriageReturn"},
        {"SSH-2.0-" + std::string(254 - 8, 'x') + "\n", "SSH-2.0-" + std::string(254 - 8, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vs.substr(0, 30));
        // Every case needs a fresh session and socket pair. Ending the current fixture before
        // starting the next keeps the calls balanced with the SetUp and TearDown that gtest itself
        // runs around the body.
        TearDown();
        SetUp();
        serverSends(c.line + "after");
        ASSERT_EQ(0, tavu_ssh_version_exchange(s_));
        EXPECT_EQ(TAVU_SSH_VER_DONE, s_->minor);
        EXPECT_EQ(c.vs, vs());
        EXPECT_EQ(kClientLine, clientSent());
        EXPECT_EQ(kClientLine.substr(0, 39), std::string(reinterpret_cast<const char *>(s_->v_c.data), s_->v_c.len));
        // Not a byte past the line is read.
        char rest[8] = {};
        // Read from the client's own end: the five bytes of "after" must still be in the socket,
        // since they would belong to whatever follows the identification line.
        EXPECT_EQ(5, tavu_test::socketRecvNow(fds_[0], rest, sizeof rest));
    }
}

TEST_F(VersionExchangeTest, LinesTheClientRefuses) {
    const std::string cases[] = {
        "SSH-1.5-Old\r\n",
        "Welcome to the server\r\nSSH-2.0-x\r\n",
        "SSH-2.0-" + std::string(255 - 8, 'y') + "\n", // no LF within 255 bytes
    };
    for (const std::string &line : cases) {
        SCOPED_TRACE(line.substr(0, 30));
        TearDown();
        SetUp();
        serverSends(line);
        EXPECT_EQ(-1, tavu_ssh_version_exchange(s_));
        // One refusal leaves two error words, and they must pop in this order.
        EXPECT_EQ(tavu_ssh_error_word(13, TAVU_SSH_ERR_ID_RECV), tavu_ssh_error_pop());
        EXPECT_EQ(tavu_ssh_error_word(15, TAVU_SSH_ERR_ID_MISMATCH), tavu_ssh_error_pop());
        EXPECT_EQ(nullptr, s_->v_s.data);
    }
}

TEST_F(VersionExchangeTest, TimedOutSendContinuesWithTheRest) {
    // The seam lets ten bytes out and then reports a time-out, so the first call stops inside the
    // line.
    tavu_test::sendSeam.failAt = 10;
    tavu_test::sendSeam.failCode = TAVU_SOCK_ERR_TIMEDOUT;
    EXPECT_EQ(static_cast<int>(TAVU_SSH_ERR_TIMEOUT_WRITE), tavu_ssh_version_exchange(s_));
    EXPECT_EQ(TAVU_SSH_VER_SEND, s_->minor);
    EXPECT_EQ(kClientLine.substr(0, 10), clientSent());
    serverSends("SSH-2.0-peer\r\n");
    ASSERT_EQ(0, tavu_ssh_version_exchange(s_));
    // The ten bytes were drained above, so exactly the other 31 must show up here; a send
    // restarted from the beginning would repeat "SSH-2.0-TA".
    EXPECT_EQ(kClientLine.substr(10), clientSent());
    EXPECT_EQ("SSH-2.0-peer", vs());
}

TEST_F(VersionExchangeTest, TimedOutReceiveKeepsTheBytesRead) {
    // With no LF the line is incomplete, so the first call ends in a read time-out and the state
    // stays at receive.
    serverSends("SSH-2.0-par");
    EXPECT_EQ(static_cast<int>(TAVU_SSH_ERR_TIMEOUT_READ), tavu_ssh_version_exchange(s_));
    EXPECT_EQ(TAVU_SSH_VER_RECEIVE, s_->minor);
    serverSends("tial\r\n");
    ASSERT_EQ(0, tavu_ssh_version_exchange(s_));
    EXPECT_EQ("SSH-2.0-partial", vs());
    // The whole line appears once: resuming the receive must not send it again.
    EXPECT_EQ(kClientLine, clientSent());
}

} // namespace
