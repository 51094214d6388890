// The session's file and memory commands through the exports, against
// OpenSSH's sshd: each command's main path and its refusals, with the public
// code the caller reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "public/session_sshd_fixture.h"

namespace {

using tavu_test::lastError;
using tavu_test::text;

class FileCommands : public tavu_test::SessionSshdTest {};

TEST_F(FileCommands, LocalWorkingDirectory) {
    SFTP_String wd;
    ASSERT_EQ(0, s_->getLocalWorkingDir(wd));
    EXPECT_EQ(text(wd), std::filesystem::current_path().string());
    ASSERT_EQ(0, s_->setLocalWorkingDir(SFTP_String(local().c_str())));
    ASSERT_EQ(0, s_->getLocalWorkingDir(wd));
    EXPECT_EQ(text(wd), local());
    // The process directory stays where it was.
    EXPECT_NE(std::filesystem::current_path().string(), local());

    expectError(s_->setLocalWorkingDir(SFTP_String("")), SFTP_ERR_INVALID_NAME, "empty");
    expectError(s_->setLocalWorkingDir(SFTP_String((local() + "/...").c_str())), SFTP_ERR_LOCAL_INVALID_PATH,
                "three dots");
    expectError(s_->setLocalWorkingDir(SFTP_String(std::string(1025, 'a').c_str())),
                SFTP_ERR_INVALID_INPUT_PARAMETER, "1025 characters");
    EXPECT_EQ(-1, s_->setLocalWorkingDir(SFTP_String((local() + "/missing").c_str())));
    EXPECT_NE(0, SFTP_getLastError());
    ASSERT_EQ(0, s_->getLocalWorkingDir(wd));
    EXPECT_EQ(text(wd), local());
}

TEST_F(FileCommands, TransferModeAndRemoteWorkingDirectory) {
    EXPECT_EQ(0, s_->setTransferMode(0));
    EXPECT_EQ(0, s_->setTransferMode(1));
    expectError(s_->setTransferMode(2), SFTP_ERR_INVALID_TRANSFER_MODE, "mode 2");
    SFTP_String wd;
    ASSERT_EQ(0, s_->getRemoteWorkingDir(wd));
    EXPECT_FALSE(text(wd).empty());
}

TEST_F(FileCommands, EveryCommandNeedsAConnectedSession) {
    s_->disconnect();
    SFTP_String wd;
    expectError(s_->getLocalWorkingDir(wd), SFTP_ERR_SESSION_NOT_ESTABLISHED, "getLocalWorkingDir");
    expectError(s_->getRemoteWorkingDir(wd), SFTP_ERR_SESSION_NOT_ESTABLISHED, "getRemoteWorkingDir");
    expectError(s_->setLocalWorkingDir(SFTP_String("/tmp")), SFTP_ERR_SESSION_NOT_ESTABLISHED, "setLocalWorkingDir");
    expectError(s_->setTransferMode(0), SFTP_ERR_SESSION_NOT_ESTABLISHED, "setTransferMode");
}

} // namespace
