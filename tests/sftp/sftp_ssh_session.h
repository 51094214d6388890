// An SFTP context over a real SSH session: SshSftp, an SSH session
// authenticated with sshd (publickey) or AsyncSSH ("none"), and an SFTP
// context on it, connected or not.
#ifndef TAVU_TESTS_SFTP_SSH_SESSION_H
#define TAVU_TESTS_SFTP_SSH_SESSION_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sftp/sftp_ssh_fixture.h"
#include "ssh/ssh_servers.h"

namespace tavu_test {

// An SFTP context on an SSH session to a server on 127.0.0.1.
class SshSftp {
  public:
    // publickey with the test's client key (sshd) when withKey, else "none"
    // authentication (AsyncSSH).
    SshSftp(int port, bool withKey, uint32_t timeoutMs = 10000) {
        fd_ = connectLoopback(port);
        session_ = tavu_ssh_get_session_context(nullptr);
        if (session_ == nullptr || fd_ < 0) return;
        session_->socket = fd_;
        session_->response_timeout = timeoutMs;
        const std::string user = withKey ? currentUser() : "tester";
        uint8_t *u = nullptr;
        EXPECT_EQ(0, tavu_sftp_malloc(&u, user.size() + 1));
        std::memcpy(u, user.data(), user.size());
        session_->user = {static_cast<uint32_t>(user.size()), u};
        tavu_ssh_set_server_verify_cb(session_, [](const uint8_t *, uint32_t, const char *, char *, void *) { return 0; },
                                      nullptr);
        if (withKey) {
            uint32_t len = 0;
            SshKeys &k = SshKeys::get();
            EXPECT_EQ(0, tavu_ssh_set_key_pair(session_, k.file("client_rsa").c_str(),
                                               k.file("client_rsa.pub").c_str(), reinterpret_cast<const uint8_t *>(""),
                                               &len));
        }
        if (tavu_ssh_session_connect(session_) != 0) {
            ADD_FAILURE() << "SSH connect failed: " << session_->causes;
            return;
        }
        ctx_ = tavu_sftp_create_context(session_);
    }
    ~SshSftp() {
        if (ctx_ != nullptr) tavu_sftp_free_context(&ctx_);
        if (session_ != nullptr) tavu_ssh_release_session_context(&session_);
        if (fd_ >= 0) ::close(fd_);
    }
    SshSftp(const SshSftp &) = delete;
    SshSftp &operator=(const SshSftp &) = delete;

    bool ok() const { return ctx_ != nullptr; }
    int connect() { return connectRepeating(ctx_); }
    tavu_sftp_ctx *get() const { return ctx_; }
    tavu_sftp_ctx *operator->() const { return ctx_; }
    tavu_ssh_session_ctx *session() const { return session_; }
    // Closes the TCP connection under the session (a dropped connection).
    void dropConnection() { ::shutdown(fd_, SHUT_RDWR); }

  private:
    int fd_ = -1;
    tavu_ssh_session_ctx *session_ = nullptr;
    tavu_sftp_ctx *ctx_ = nullptr;
};

} // namespace tavu_test

#endif
