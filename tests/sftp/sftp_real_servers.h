// OpenSSH's sshd (internal-sftp) and AsyncSSH's SFTP server, started once
// per test program on 127.0.0.1, with a remote folder and a local folder
// per test; the files are compared through the C library.
#ifndef TAVU_TESTS_SFTP_REAL_SERVERS_H
#define TAVU_TESTS_SFTP_REAL_SERVERS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "sftp/sftp_local_files.h"
#include "sftp/sftp_ssh_fixture.h"
#include "sftp/sftp_ssh_session.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/ssh_servers.h"

namespace tavu_test {

enum class ServerKind { Sshd, AsyncSsh };

inline std::string kindName(const testing::TestParamInfo<ServerKind> &i) {
    return i.param == ServerKind::Sshd ? "Sshd" : "AsyncSsh";
}

// The servers of the program, started on first use.
class RealServers {
  public:
    static RealServers &get() {
        static RealServers s;
        return s;
    }
    int port(ServerKind k) const { return k == ServerKind::Sshd ? sshd_->port() : async_->port(); }
    bool ok(ServerKind k) const { return k == ServerKind::Sshd ? sshd_->ok() : async_->ok(); }
    std::string log(ServerKind k) const { return k == ServerKind::Sshd ? sshd_->log() : async_->log(); }
    const std::string &asyncDir() const { return asyncDir_; }

  private:
    RealServers() {
        asyncDir_ = std::filesystem::canonical(makeTempDir("tavu_sftp_async_")).string();
        sshd_ = std::make_unique<Sshd>();
        async_ = std::make_unique<AsyncSshServer>(SshKeys::get().file("host_rsa"), "none", "",
                                                  "diffie-hellman-group1-sha1", "aes128-cbc", "hmac-sha1", "none",
                                                  asyncDir_);
    }
    std::string asyncDir_;
    std::unique_ptr<Sshd> sshd_;
    std::unique_ptr<AsyncSshServer> async_;
};

// A connected SFTP context to one of the servers, with its own remote and
// local folders (the local one is the context's local working directory).
class RealServerTest : public testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SshKeys::get().ok());
        RealServers &s = RealServers::get();
        ASSERT_TRUE(s.ok(GetParam())) << s.log(GetParam());
        remote_ = std::filesystem::canonical(makeTempDir("tavu_sftp_remote_")).string();
        local_ = std::filesystem::canonical(makeTempDir("tavu_sftp_local_")).string();
        c_ = connectNew();
        ASSERT_NE(nullptr, c_);
    }
    void TearDown() override {
        c_.reset();
        std::error_code ec;
        std::filesystem::remove_all(remote_, ec);
        std::filesystem::remove_all(local_, ec);
    }
    std::unique_ptr<SshSftp> connectNew(uint32_t timeoutMs = 10000) {
        auto c = std::make_unique<SshSftp>(RealServers::get().port(GetParam()), GetParam() == ServerKind::Sshd,
                                           timeoutMs);
        if (!c->ok() || c->connect() != 0) {
            ADD_FAILURE() << "connect failed: " << c->session()->causes;
            return nullptr;
        }
        if (tavu_sftp_set_local_work_dir(c->get(), local_.c_str()) != 0) {
            ADD_FAILURE() << "local working directory";
            return nullptr;
        }
        return c;
    }
    std::string remote(const std::string &name) const { return remote_ + "/" + name; }
    std::string local(const std::string &name) const { return local_ + "/" + name; }

    std::string remote_, local_;
    std::unique_ptr<SshSftp> c_;
};

} // namespace tavu_test

#endif
