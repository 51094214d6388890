// The example client run as a program against OpenSSH's sshd: the host key
// checked against its known-keys file, and failures printed with the public
// code and its description.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ssh/ssh_servers.h"
#include "support/test_support.h"

namespace {

using tavu_test::SshKeys;

class ExampleClient : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sshd().ok()) << "sshd did not start";
        dir_ = tavu_test::makeTempDir("tavu_example_client_");
        known_ = dir_ + "/known_keys";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static tavu_test::Sshd &sshd() {
        static tavu_test::Sshd server;
        return server;
    }
    // Runs the client with the test's key and known-keys file; stdout and
    // stderr together in *out.
    int run(const std::string &args, std::string *out, const std::string &extra = "") {
        const std::string cmd = "timeout 60 '" TAVU_BINARY_DIR "/examples/tavu-sftp-example' 127.0.0.1 " +
                                std::to_string(sshd().port()) + " " + tavu_test::currentUser() + " --key '" +
                                SshKeys::get().file("client_rsa") + "' --known-keys '" + known_ + "' " + extra + " " +
                                args + " 2>&1";
        return tavu_test::runCommand(cmd, out);
    }
    std::string dir_, known_;
};

TEST_F(ExampleClient, HostKeyIsCheckedAgainstTheKnownKeysFile) {
    std::string out;
    // Unknown server: refused, nothing recorded.
    EXPECT_EQ(1, run("mkdir '" + dir_ + "/a'", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("is not known")) << out;
    EXPECT_NE(std::string::npos, out.find("code 0x400014")) << out;
    EXPECT_FALSE(std::filesystem::exists(known_));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/a"));

    // --accept-new records it, and the command runs.
    ASSERT_EQ(0, run("mkdir '" + dir_ + "/a'", &out, "--accept-new")) << out;
    EXPECT_NE(std::string::npos, out.find("Added the host key")) << out;
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/a"));
    std::string recorded;
    ASSERT_TRUE(tavu_test::readFile(known_, &recorded));
    EXPECT_EQ(0u, recorded.find("[127.0.0.1]:" + std::to_string(sshd().port()) + " ssh-")) << recorded;

    // Known now: no question, no new line.
    ASSERT_EQ(0, run("mkdir '" + dir_ + "/c'", &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("host key")) << out;
    std::string again;
    tavu_test::readFile(known_, &again);
    EXPECT_EQ(recorded, again);

    // Another key recorded for the same server: refused even with
    // --accept-new.
    tavu_test::writeFile(known_, "[127.0.0.1]:" + std::to_string(sshd().port()) + " ssh-rsa " +
                                     tavu_test::pubKeyBase64(SshKeys::get().file("other_rsa.pub")) + "\n");
    EXPECT_EQ(1, run("mkdir '" + dir_ + "/b'", &out, "--accept-new")) << out;
    EXPECT_NE(std::string::npos, out.find("is not the one recorded")) << out;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/b"));
}

TEST_F(ExampleClient, FailuresArePrintedWithTheirPublicCode) {
    std::string out;
    ASSERT_EQ(0, run("mkdir '" + dir_ + "/d'", &out, "--accept-new")) << out;
    EXPECT_EQ(1, run("rm '" + dir_ + "/missing'", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("error: rm " + dir_ + "/missing: ")) << out;
    EXPECT_NE(std::string::npos, out.find("(code 0x2)")) << out;

    EXPECT_EQ(2, run("cat x", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("usage:")) << out;
    const std::string cmd = "env -u TAVU_NO_SUCH_VAR '" TAVU_BINARY_DIR "/examples/tavu-sftp-example' 127.0.0.1 22 u "
                            "--password-env TAVU_NO_SUCH_VAR ls 2>&1";
    EXPECT_EQ(2, tavu_test::runCommand(cmd, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("TAVU_NO_SUCH_VAR is not set")) << out;
}

} // namespace
