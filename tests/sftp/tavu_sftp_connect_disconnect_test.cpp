// SFTP connect and disconnect against OpenSSH's sshd (internal-sftp) and
// AsyncSSH's SFTP server on 127.0.0.1 (the refusals a real server does not
// make: tavu_sftp_connect_disconnect_peer_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sftp/sftp_ssh_fixture.h"
#include "sftp/sftp_ssh_session.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "ssh/ssh_servers.h"

namespace {

namespace fs = std::filesystem;
using tavu_test::newestReason;

// Connect, the state on the way, statistics, and disconnect with the
// channel freed.
void connectAndDisconnect(tavu_test::SshSftp &c, const std::string &expectedDir) {
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(0, c.connect()) << c.session()->causes;
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c->state);
    EXPECT_NE(nullptr, c->channel);
    EXPECT_EQ(expectedDir, std::string(c->remote_work_dir));
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), std::string(c->local_work_dir));

    tavu_sftp_statistics st{};
    ASSERT_EQ(0, tavu_sftp_get_statistics(c.get(), &st));
    // INIT (9 bytes) and REALPATH "." (14 bytes); VERSION and NAME back.
    EXPECT_EQ(23u, st.bytes_sent);
    EXPECT_GT(st.bytes_received, 5u);

    // A second connect on the idle context is refused and changes nothing.
    EXPECT_EQ(-1, tavu_sftp_connect(c.get()));
    EXPECT_EQ(TAVU_SFTP_ERR_ALREADY_CONNECTED, newestReason());
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c->state);

    ASSERT_EQ(0, tavu_sftp_disconnect(c.get()));
    EXPECT_EQ(TAVU_SFTP_STATE_NONE, c->state);
    EXPECT_EQ(nullptr, c->channel);
    EXPECT_EQ(nullptr, c.session()->channels->first); // the SSH channel was really freed
    ASSERT_EQ(0, tavu_sftp_get_statistics(c.get(), &st));
    EXPECT_EQ(0u, st.bytes_sent);
    EXPECT_EQ(0u, st.bytes_received);
    EXPECT_EQ(-1, tavu_sftp_disconnect(c.get()));
    EXPECT_EQ(TAVU_SFTP_ERR_WRONG_COMMAND, newestReason());

    // The same SSH session carries a new SFTP channel.
    ASSERT_EQ(0, c.connect()) << c.session()->causes;
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c->state);
}

TEST(SftpConnect, Sshd) {
    ASSERT_TRUE(tavu_test::SshKeys::get().ok());
    tavu_test::Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    tavu_test::SshSftp c(server.port(), true);
    std::error_code ec;
    std::string home = fs::canonical(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root", ec).string();
    connectAndDisconnect(c, home);
}

TEST(SftpConnect, AsyncSsh) {
    ASSERT_TRUE(tavu_test::SshKeys::get().ok());
    std::string dir = fs::canonical(tavu_test::makeTempDir("tavu_sftp_async_")).string();
    tavu_test::AsyncSshServer server(tavu_test::SshKeys::get().file("host_rsa"), "none", "",
                                     "diffie-hellman-group1-sha1", "aes128-cbc", "hmac-sha1", "none", dir);
    ASSERT_TRUE(server.ok()) << server.log();
    tavu_test::SshSftp c(server.port(), false);
    connectAndDisconnect(c, dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
