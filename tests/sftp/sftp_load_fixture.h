// The fixture of the load tests: sshd on 127.0.0.1, a remote and a local
// folder per test, connected SFTP contexts, and the library's locks created
// as its initialisation creates them.
#ifndef TAVU_TESTS_SFTP_LOAD_FIXTURE_H
#define TAVU_TESTS_SFTP_LOAD_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sftp/sftp_real_servers.h"
#include "ssh/tavu_ssh_lib.h"
#include "ssh/tavu_ssh_lock.h"

namespace tavu_test {

class LoadTest : public testing::Test {
  protected:
    // As the library's initialisation does: the locks that guard what the
    // sessions share (the error rings, the log).
    static void SetUpTestSuite() {
        ASSERT_EQ(0, tavu_ssh_lib_init());
        ASSERT_EQ(0, tavu_ssh_lock_create_all());
    }
    static void TearDownTestSuite() { tavu_ssh_lock_destroy_all(); }
    void SetUp() override {
        ASSERT_TRUE(tavu_test::SshKeys::get().ok()) << "ssh-keygen failed";
        tavu_test::RealServers &s = tavu_test::RealServers::get();
        ASSERT_TRUE(s.ok(tavu_test::ServerKind::Sshd)) << s.log(tavu_test::ServerKind::Sshd);
        port_ = s.port(tavu_test::ServerKind::Sshd);
        remote_ = std::filesystem::canonical(tavu_test::makeTempDir("tavu_load_remote_")).string();
        local_ = std::filesystem::canonical(tavu_test::makeTempDir("tavu_load_local_")).string();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(remote_, ec);
        std::filesystem::remove_all(local_, ec);
    }
    // A connected SFTP context with its own local folder, or null.
    std::unique_ptr<tavu_test::SshSftp> connect(const std::string &localDir) {
        auto c = std::make_unique<tavu_test::SshSftp>(port_, true, 10000);
        if (!c->ok() || c->connect() != 0 || tavu_sftp_set_local_work_dir(c->get(), localDir.c_str()) != 0)
            return nullptr;
        return c;
    }
    int port_ = -1;
    std::string remote_, local_;
};

} // namespace tavu_test

#endif
