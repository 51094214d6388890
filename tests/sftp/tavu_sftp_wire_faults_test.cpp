// Transfers with sshd through a TCP relay that misbehaves as networks do:
// a connection cut in the middle of a download or an upload, a stalled
// connection, one-byte delivery, a delay each way, and a flipped byte after
// the key exchange.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "sftp/sftp_real_servers.h"
#include "sftp/tavu_sftp_error_codes.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/tavu_ssh_error_codes.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "support/tcp_relay.h"

namespace {

using tavu_test::Bytes;
using tavu_test::getFile;
using tavu_test::putFile;
using tavu_test::ringCodes;
using tavu_test::ringHasCode;
using tavu_test::TcpRelay;

Bytes randomBytes(size_t n, uint64_t seed) { return tavu_test::TestRng(seed).bytes(n); }

std::string codesText() {
    std::string t;
    for (uint32_t c : ringCodes()) t += std::to_string(c) + " ";
    return t;
}

// An SSH session (publickey, sshd) and an SFTP context on it, over a
// connection through the relay; the session can be connected again on a
// new connection.
class Relayed {
  public:
    Relayed(int relayPort, uint32_t timeoutMs) : port_(relayPort) {
        session_ = tavu_ssh_get_session_context(nullptr);
        if (session_ == nullptr) return;
        session_->response_timeout = timeoutMs;
        const std::string user = tavu_test::currentUser();
        uint8_t *u = nullptr;
        EXPECT_EQ(0, tavu_sftp_malloc(&u, user.size()));
        std::memcpy(u, user.data(), user.size());
        session_->user = {static_cast<uint32_t>(user.size()), u};
        tavu_ssh_set_server_verify_cb(session_, [](const uint8_t *, uint32_t, const char *, char *, void *) { return 0; },
                                      nullptr);
        uint32_t len = 0;
        tavu_test::SshKeys &k = tavu_test::SshKeys::get();
        EXPECT_EQ(0, tavu_ssh_set_key_pair(session_, k.file("client_rsa").c_str(), k.file("client_rsa.pub").c_str(),
                                           reinterpret_cast<const uint8_t *>(""), &len));
    }
    ~Relayed() {
        if (ctx_ != nullptr) tavu_sftp_free_context(&ctx_);
        if (session_ != nullptr) tavu_ssh_release_session_context(&session_);
        if (fd_ >= 0) ::close(fd_);
    }
    Relayed(const Relayed &) = delete;
    Relayed &operator=(const Relayed &) = delete;

    // A new TCP connection, the SSH connect and the SFTP connect: 0 or -1.
    // After a broken connection the same contexts start again, as the
    // public connect does: the SFTP context is freed with its channel, the
    // SSH session reset to its identification exchange.
    int connect(const std::string &localDir) {
        if (fd_ >= 0) ::close(fd_);
        if (ctx_ != nullptr && ctx_->state != TAVU_SFTP_STATE_NONE) tavu_sftp_free_context(&ctx_);
        if (session_ != nullptr && session_->major != TAVU_SSH_STATE_IDLE) tavu_ssh_session_reset(session_);
        fd_ = tavu_test::connectLoopback(port_);
        if (fd_ < 0 || session_ == nullptr) return -1;
        session_->socket = fd_;
        if (tavu_ssh_session_connect(session_) != 0) {
            ADD_FAILURE() << "SSH connect: " << session_->causes;
            return -1;
        }
        if (ctx_ == nullptr) ctx_ = tavu_sftp_create_context(session_);
        if (ctx_ == nullptr || tavu_test::connectRepeating(ctx_) != 0) {
            ADD_FAILURE() << "SFTP connect: " << codesText();
            return -1;
        }
        return tavu_sftp_set_local_work_dir(ctx_, localDir.c_str());
    }
    tavu_sftp_ctx *get() const { return ctx_; }
    tavu_ssh_session_ctx *session() const { return session_; }

  private:
    int port_;
    int fd_ = -1;
    tavu_ssh_session_ctx *session_ = nullptr;
    tavu_sftp_ctx *ctx_ = nullptr;
};

int resumeYes(uint32_t, const char *, const char *, void *) { return 1; }

class WireFaults : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tavu_test::SshKeys::get().ok()) << "ssh-keygen failed";
        tavu_test::RealServers &s = tavu_test::RealServers::get();
        ASSERT_TRUE(s.ok(tavu_test::ServerKind::Sshd)) << s.log(tavu_test::ServerKind::Sshd);
        relay_ = std::make_unique<TcpRelay>(s.port(tavu_test::ServerKind::Sshd));
        ASSERT_GT(relay_->port(), 0);
        remote_ = std::filesystem::canonical(tavu_test::makeTempDir("tavu_wire_remote_")).string();
        local_ = std::filesystem::canonical(tavu_test::makeTempDir("tavu_wire_local_")).string();
    }
    void TearDown() override {
        relay_.reset();
        std::error_code ec;
        std::filesystem::remove_all(remote_, ec);
        std::filesystem::remove_all(local_, ec);
    }
    std::string remote(const std::string &n) const { return remote_ + "/" + n; }
    std::string local(const std::string &n) const { return local_ + "/" + n; }
    int download(Relayed &c, const std::string &name) {
        return tavu_sftp_get_file(c.get(), remote(name).c_str(), name.c_str());
    }
    int upload(Relayed &c, const std::string &name) {
        return tavu_sftp_put_file(c.get(), name.c_str(), remote(name).c_str());
    }

    std::unique_ptr<TcpRelay> relay_;
    std::string remote_, local_;
};

TEST_F(WireFaults, OneByteDeliveryAndADelayEachWayStillMoveFiles) {
    const Bytes data = randomBytes(300000, 5);
    putFile(remote("down"), data);
    putFile(local("up"), data);
    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode == 0 ? "one byte at a time" : "20 ms each way");
        relay_->reset();
        if (mode == 0) relay_->faults.oneByte = true;
        else relay_->faults.delayMs = 20;
        Relayed c(relay_->port(), 10000);
        ASSERT_EQ(0, c.connect(local_));
        ASSERT_EQ(0, download(c, "down")) << codesText();
        EXPECT_TRUE(getFile(local("down")) == data);
        ASSERT_EQ(0, upload(c, "up")) << codesText();
        EXPECT_TRUE(getFile(remote("up")) == data);
        std::filesystem::remove(local("down"));
        std::filesystem::remove(remote("up"));
    }
}

// A cut in the middle fails with the connection code; a new connection
// resumes the file, which ends byte-identical.
TEST_F(WireFaults, CutTransfersFailWithTheConnectionCodeAndResume) {
    const Bytes data = randomBytes(3u << 20, 6);
    putFile(remote("down"), data);
    putFile(local("up"), data);
    for (bool down : {true, false}) {
        SCOPED_TRACE(down ? "download" : "upload");
        relay_->reset();
        Relayed c(relay_->port(), 5000);
        ASSERT_EQ(0, c.connect(local_));
        relay_->faults.cutAt = relay_->forwardedBothWays() + (1u << 20);
        tavu_ssh_error_clear();
        ASSERT_EQ(-1, down ? download(c, "down") : upload(c, "up"));
        // The socket's code (3001 to 3022): the connection broke.
        bool socketCode = false;
        for (uint32_t code : ringCodes()) socketCode = socketCode || tavu_ssh_is_socket_code(static_cast<int>(code));
        EXPECT_TRUE(socketCode) << codesText();
        const Bytes partial = down ? getFile(local("down")) : getFile(remote("up"));
        EXPECT_LT(partial.size(), data.size());
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), data.begin()));

        relay_->reset();
        Relayed again(relay_->port(), 5000);
        ASSERT_EQ(0, again.connect(local_));
        ASSERT_EQ(0, tavu_sftp_set_file_resume_callback(again.get(), resumeYes, nullptr));
        ASSERT_EQ(0, down ? download(again, "down") : upload(again, "up")) << codesText();
        EXPECT_TRUE((down ? getFile(local("down")) : getFile(remote("up"))) == data);
    }
}

// A stall longer than the session's time-out gives the time-out within the
// time-out plus a second; the same session then connects again.
TEST_F(WireFaults, StallGivesTheTimeOutAndTheSessionConnectsAgain) {
    const Bytes data = randomBytes(2u << 20, 7);
    putFile(remote("down"), data);
    const uint32_t timeoutMs = 2000;
    Relayed c(relay_->port(), timeoutMs);
    ASSERT_EQ(0, c.connect(local_));
    relay_->faults.stallAt = relay_->forwarded() + (512u << 10);
    tavu_ssh_error_clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(-1, download(c, "down"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(timeoutMs + 1000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(ringHasCode(TAVU_SSH_ERR_TIMEOUT_READ) || ringHasCode(TAVU_SFTP_ERR_COMMAND_TIMEOUT)) << codesText();

    relay_->reset();
    ASSERT_EQ(0, c.connect(local_));
    ASSERT_EQ(0, tavu_sftp_set_file_resume_callback(c.get(), resumeYes, nullptr));
    ASSERT_EQ(0, download(c, "down")) << codesText();
    EXPECT_TRUE(getFile(local("down")) == data);
}

// A flipped byte after the key exchange fails the MAC check; what reached
// the local file is the start of the real file, nothing from the damaged
// packet or after it.
TEST_F(WireFaults, FlippedByteGivesTheMacErrorAndNothingUnverifiedIsWritten) {
    const Bytes data = randomBytes(2u << 20, 8);
    putFile(remote("down"), data);
    Relayed c(relay_->port(), 5000);
    ASSERT_EQ(0, c.connect(local_));
    relay_->faults.flipAt = relay_->forwarded() + (700u << 10);
    tavu_ssh_error_clear();
    ASSERT_EQ(-1, download(c, "down"));
    EXPECT_TRUE(ringHasCode(TAVU_SSH_ERR_MAC_MISMATCH)) << codesText();
    const Bytes partial = getFile(local("down"));
    EXPECT_LT(partial.size(), data.size());
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), data.begin()));
}

} // namespace
