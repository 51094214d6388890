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

// Drives the single-name commands of a connected session and checks their effects against the file
// system itself. The session s_ comes from the fixture, and paths under remote() are opened
// directly by the test as well as through the server, so the sshd has to run on the same file
// system as the test process. Refusals go to expectError with the public code expected, and
// several are followed by a check that the earlier state survived. Tests that rely on relative
// names set the working directory first, since that setting lives in the session.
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
    // Here only a nonzero code is required, not a particular one. The read that follows shows that
    // none of the four failed changes above disturbed the folder set earlier.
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
    // No remote folder has been set in this test, so the value depends on where the server starts
    // the login; only its presence can be checked.
    ASSERT_EQ(0, s_->getRemoteWorkingDir(wd));
    EXPECT_FALSE(text(wd).empty());
}

TEST_F(FileCommands, EveryCommandNeedsAConnectedSession) {
    // The arguments below would be acceptable on a live session, so the refusals can come only
    // from the lost connection.
    s_->disconnect();
    SFTP_String wd;
    expectError(s_->getLocalWorkingDir(wd), SFTP_ERR_SESSION_NOT_ESTABLISHED, "getLocalWorkingDir");
    expectError(s_->getRemoteWorkingDir(wd), SFTP_ERR_SESSION_NOT_ESTABLISHED, "getRemoteWorkingDir");
    expectError(s_->setLocalWorkingDir(SFTP_String("/tmp")), SFTP_ERR_SESSION_NOT_ESTABLISHED, "setLocalWorkingDir");
    expectError(s_->setTransferMode(0), SFTP_ERR_SESSION_NOT_ESTABLISHED, "setTransferMode");
}

TEST_F(FileCommands, DirectoriesMadeAndRemoved) {
    ASSERT_EQ(0, s_->makeDirectory(SFTP_String(remote("d").c_str())));
    EXPECT_TRUE(std::filesystem::is_directory(remote("d")));
    expectError(s_->makeDirectory(SFTP_String(remote("d").c_str())), SFTP_ERR_FILE_ALREADY_EXISTS, "exists");
    expectError(s_->makeDirectory(SFTP_String(remote("a*b").c_str())), SFTP_ERR_INVALID_NAME, "wildcard");
    expectError(s_->makeDirectory(SFTP_String("")), SFTP_ERR_INVALID_NAME, "empty");

    // Neither x nor x/y exists yet, so one call has to create all three levels. The repeat below
    // fails because no level is left to create.
    ASSERT_EQ(0, s_->makeDeepDirectory(SFTP_String(remote("x/y/z").c_str())));
    EXPECT_TRUE(std::filesystem::is_directory(remote("x/y/z")));
    expectError(s_->makeDeepDirectory(SFTP_String(remote("x/y/z").c_str())), SFTP_ERR_FILE_ALREADY_EXISTS,
                "all exist");
    expectError(s_->makeDeepDirectory(SFTP_String(remote("p/[q]").c_str())), SFTP_ERR_INVALID_NAME, "bracket");

    // Only the last component goes: x/y stays behind, which is what makes the removal of x fail
    // next.
    ASSERT_EQ(0, s_->removeDirectory(SFTP_String(remote("x/y/z").c_str())));
    EXPECT_FALSE(exists(remote("x/y/z")));
    // The server's generic failure for a directory with entries.
    expectError(s_->removeDirectory(SFTP_String(remote("x").c_str())), SFTP_ERR_DIR_NOT_EMPTY, "not empty");
    EXPECT_TRUE(exists(remote("x/y")));
    write(remote("plain"), "p");
    // A plain file gets the same code as a missing name, so a caller can't tell the two apart from
    // this result.
    expectError(s_->removeDirectory(SFTP_String(remote("plain").c_str())), SFTP_ERR_NO_SUCH_FILE, "a plain file");
    expectError(s_->removeDirectory(SFTP_String(remote("gone").c_str())), SFTP_ERR_NO_SUCH_FILE, "missing");
    // The folder d still exists and would match this pattern; the name is refused instead of being
    // expanded.
    expectError(s_->removeDirectory(SFTP_String(remote("d?").c_str())), SFTP_ERR_INVALID_NAME, "wildcard");
}

TEST_F(FileCommands, DeleteAndRename) {
    write(remote("f.txt"), "abc");
    ASSERT_EQ(0, s_->deleteFile(SFTP_String(remote("f.txt").c_str())));
    EXPECT_FALSE(exists(remote("f.txt")));
    expectError(s_->deleteFile(SFTP_String(remote("f.txt").c_str())), SFTP_ERR_NO_SUCH_FILE, "missing");
    expectError(s_->deleteFile(SFTP_String(remote("a[1].txt").c_str())), SFTP_ERR_INVALID_NAME, "bracket");
    std::filesystem::create_directory(remote("dir"));
    // A directory has its own code here, unlike removeDirectory on a plain file, which reports a
    // missing file.
    expectError(s_->deleteFile(SFTP_String(remote("dir").c_str())), SFTP_ERR_FILE_IS_A_DIRECTORY, "a directory");
    EXPECT_TRUE(exists(remote("dir")));

    write(remote("old"), "content");
    ASSERT_EQ(0, s_->renameFile(SFTP_String(remote("old").c_str()), SFTP_String(remote("new").c_str())));
    EXPECT_FALSE(exists(remote("old")));
    EXPECT_EQ("content", read(remote("new")));
    // '[' is an ordinary character for a rename.
    ASSERT_EQ(0, s_->renameFile(SFTP_String(remote("new").c_str()), SFTP_String(remote("b[1]").c_str())));
    EXPECT_EQ("content", read(remote("b[1]")));
    // A wildcard in the new name gives a different code from the SFTP_ERR_INVALID_NAME that
    // deleteFile and makeDirectory return for theirs.
    expectError(s_->renameFile(SFTP_String(remote("b[1]").c_str()), SFTP_String(remote("c*").c_str())),
                SFTP_ERR_LOCAL_INVALID_PATH, "wildcard");
    expectError(s_->renameFile(SFTP_String(remote("b[1]").c_str()), SFTP_String("")), SFTP_ERR_INVALID_NAME,
                "empty new name");
    // An overlong new name counts as an invalid name, while deleteFile reports the same length as
    // an invalid input parameter.
    expectError(s_->renameFile(SFTP_String(remote("b[1]").c_str()), SFTP_String(std::string(1025, 'n').c_str())),
                SFTP_ERR_INVALID_NAME, "new name of 1025 characters");
    expectError(s_->renameFile(SFTP_String(remote("none").c_str()), SFTP_String(remote("x").c_str())),
                SFTP_ERR_NO_SUCH_FILE, "missing source");
}

TEST_F(FileCommands, RemoteWorkingDirectoryAndRelativeNames) {
    // This must come before makeDirectory("rel"), because the relative name is resolved against
    // the session's remote folder.
    ASSERT_EQ(0, s_->setRemoteWorkingDir(SFTP_String(remote().c_str())));
    SFTP_String wd;
    ASSERT_EQ(0, s_->getRemoteWorkingDir(wd));
    EXPECT_EQ(text(wd), remote());
    ASSERT_EQ(0, s_->makeDirectory(SFTP_String("rel")));
    EXPECT_TRUE(std::filesystem::is_directory(remote("rel")));
    // The local counterpart answers an empty name with SFTP_ERR_INVALID_NAME; callers that handle
    // both need to expect two codes.
    expectError(s_->setRemoteWorkingDir(SFTP_String("")), SFTP_ERR_INVALID_INPUT_PARAMETER, "empty");
    EXPECT_EQ(-1, s_->setRemoteWorkingDir(SFTP_String(remote("missing").c_str())));
    EXPECT_NE(0, SFTP_getLastError());
    ASSERT_EQ(0, s_->getRemoteWorkingDir(wd));
    EXPECT_EQ(text(wd), remote());
}

// A name of exactly 1,024 characters passes the length check (the server
// then refuses it); one more is refused before anything is sent.
TEST_F(FileCommands, NameLengthLimit) {
    // The leading slash counts: 1 + 1023 = 1024 characters, and the "n" appended below makes 1025.
    const std::string name1024 = "/" + std::string(1023, 'n');
    EXPECT_EQ(-1, s_->deleteFile(SFTP_String(name1024.c_str())));
    EXPECT_NE(SFTP_ERR_INVALID_INPUT_PARAMETER, SFTP_getLastError());
    expectError(s_->deleteFile(SFTP_String((name1024 + "n").c_str())), SFTP_ERR_INVALID_INPUT_PARAMETER, "1025");
    expectError(s_->makeDirectory(SFTP_String((name1024 + "n").c_str())), SFTP_ERR_INVALID_INPUT_PARAMETER, "1025");
}

} // namespace
