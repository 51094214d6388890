// The remote single-file commands against OpenSSH's sshd and AsyncSSH's
// SFTP server on real folders (names with spaces and non-ASCII bytes); the
// replies real servers do not give: tavu_sftp_single_file_commands_peer_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_real_servers.h"
#include "sftp/sftp_ssh_fixture.h"
#include "sftp/tavu_sftp_common_paths.h"
#include "sftp/tavu_sftp_single_file_commands.h"

namespace {

namespace fs = std::filesystem;
using tavu_test::Bytes;
using tavu_test::FakeSftpPeer;
using tavu_test::newestReason;
using tavu_test::putFile;
using tavu_test::SftpRequest;

// Runs the remote single-file commands over a live connection and checks each outcome from two
// sides: the return code with the newest error reason, and the real folder on disk. remote_ serves
// both as the path sent to the server and as the local path that the file system calls inspect, so
// client and checks look at the same files. Tests that use relative names first set the remote
// working directory, because those names resolve against it. Refused commands return -1, and the
// context has to be idle again afterwards.
class RemoteCommands : public tavu_test::RealServerTest {};

// Names as bytes: a space, UTF-8 and a byte that is no UTF-8 at all.
const char *const kNames[] = {"plain", "with space", "\xC3\xA4\xC3\xB6\xE2\x82\xAC", "raw\xFF\x01name"};

// The steps depend on their order: the working directory moves from remote_ into "sub dir" and
// back, and "f" resolves only while it is "sub dir".
TEST_P(RemoteCommands, WorkingDirectoryAndAttributes) {
    tavu_sftp_ctx *ctx = c_->get();
    fs::create_directory(remote("sub dir"));
    putFile(remote("sub dir/f"), Bytes(1234, 1));
    ::chmod(remote("sub dir/f").c_str(), 0640);
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, remote_.c_str())) << c_->session()->causes;
    EXPECT_EQ(remote_, std::string(ctx->remote_work_dir));
    // Relative to the working directory, ".." resolved by the server.
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, "sub dir//"));
    // The two trailing slashes of "sub dir//" are gone from the stored path.
    EXPECT_EQ(remote("sub dir"), std::string(ctx->remote_work_dir));
    tavu_sftp_attrs a{};
    ASSERT_EQ(0, tavu_sftp_get_remote_file_attr(ctx, "f", &a));
    EXPECT_EQ(1234u, a.size_low);
    // Type and mode bits arrive together: 0100000 for a regular file plus the 0640 set by chmod.
    EXPECT_EQ(0100640u, a.permissions);
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, ".."));
    EXPECT_EQ(remote_, std::string(ctx->remote_work_dir));
    // A file, or nothing, is no working directory: the old one stays.
    EXPECT_EQ(-1, tavu_sftp_set_remote_work_dir(ctx, "sub dir/f"));
    EXPECT_EQ(TAVU_SFTP_ERR_NOT_DIRECTORY, newestReason());
    EXPECT_EQ(-1, tavu_sftp_set_remote_work_dir(ctx, "missing"));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    // Still the directory reached through "..", so neither failed call replaced it.
    EXPECT_EQ(remote_, std::string(ctx->remote_work_dir));
    EXPECT_EQ(-1, tavu_sftp_get_remote_file_attr(ctx, "missing", &a));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
    // A link: LSTAT unless links are followed.
    ASSERT_EQ(0, ::symlink(remote("sub dir").c_str(), remote("link").c_str()));
    ASSERT_EQ(0, tavu_sftp_get_remote_file_attr(ctx, "link", &a));
    // The mask 0170000 keeps only the file type: 0120000 is a symbolic link, 040000 a directory.
    EXPECT_EQ(0120000u, a.permissions & 0170000u);
    // From here the same call on the same name reports the link's target instead.
    ctx->follow_links = 1;
    ASSERT_EQ(0, tavu_sftp_get_remote_file_attr(ctx, "link", &a));
    EXPECT_EQ(040000u, a.permissions & 0170000u);
    ctx->follow_links = 0;
}

// Each pass removes all it created before the next name starts, so the last delete can expect a
// missing path.
TEST_P(RemoteCommands, MakeDeleteAndRenameWithAnyName) {
    tavu_sftp_ctx *ctx = c_->get();
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, remote_.c_str()));
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        const std::string n = name;
        ASSERT_EQ(0, tavu_sftp_make_directory(ctx, n.c_str())) << c_->session()->causes;
        EXPECT_TRUE(fs::is_directory(remote(n)));
        EXPECT_EQ(-1, tavu_sftp_make_directory(ctx, n.c_str()));
        EXPECT_EQ(TAVU_SFTP_ERR_MKDIR_EXISTS, newestReason());
        // The name appears in both path parts, for example "with space/file with space", so its
        // special bytes are tested in the middle and at the end of a path.
        putFile(remote(n + "/file " + n), Bytes(10, 2));
        EXPECT_EQ(-1, tavu_sftp_make_directory(ctx, (n + "/file " + n).c_str()));
        EXPECT_EQ(TAVU_SFTP_ERR_MKDIR_IS_FILE, newestReason());

        ASSERT_EQ(0, tavu_sftp_rename(ctx, (n + "/file " + n).c_str(), (n + "/moved " + n).c_str()));
        EXPECT_FALSE(tavu_test::exists(remote(n + "/file " + n)));
        EXPECT_TRUE(tavu_test::exists(remote(n + "/moved " + n)));

        // Wrong kinds are refused before anything is removed.
        EXPECT_EQ(-1, tavu_sftp_delete_file(ctx, n.c_str()));
        EXPECT_EQ(TAVU_SFTP_ERR_IS_DIRECTORY, newestReason());
        EXPECT_EQ(-1, tavu_sftp_delete_directory(ctx, (n + "/moved " + n).c_str()));
        EXPECT_EQ(TAVU_SFTP_ERR_NOT_DIRECTORY, newestReason());
        // A directory that is not empty is refused by the server.
        EXPECT_EQ(-1, tavu_sftp_delete_directory(ctx, n.c_str()));
        EXPECT_TRUE(fs::is_directory(remote(n)));

        // The file has to go first, since the directory can be removed only once it is empty.
        ASSERT_EQ(0, tavu_sftp_delete_file(ctx, (n + "/moved " + n).c_str()));
        EXPECT_FALSE(tavu_test::exists(remote(n + "/moved " + n)));
        ASSERT_EQ(0, tavu_sftp_delete_directory(ctx, n.c_str()));
        EXPECT_FALSE(tavu_test::exists(remote(n)));
        EXPECT_EQ(-1, tavu_sftp_delete_file(ctx, n.c_str()));
        EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    }
    // A link to a directory is removed as a file; its target stays.
    fs::create_directory(remote("target"));
    ASSERT_EQ(0, ::symlink(remote("target").c_str(), remote("tl").c_str()));
    ASSERT_EQ(0, tavu_sftp_delete_file(ctx, "tl"));
    // is_symlink looks at the link itself without following it, so the surviving target cannot
    // hide a failed delete.
    EXPECT_FALSE(fs::is_symlink(remote("tl")));
    EXPECT_TRUE(fs::is_directory(remote("target")));
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
}

TEST_P(RemoteCommands, NestedMkdir) {
    tavu_sftp_ctx *ctx = c_->get();
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, remote_.c_str()));
    // None of the three levels exists yet, so one call has to create each parent before its child.
    ASSERT_EQ(0, tavu_sftp_make_deep_directory(ctx, "a b/\xC3\xA4/c")) << c_->session()->causes;
    EXPECT_TRUE(fs::is_directory(remote("a b/\xC3\xA4/c")));
    // Only the missing part is made; all there already: 14022.
    ASSERT_EQ(0, tavu_sftp_make_deep_directory(ctx, (remote_ + "/a b/\xC3\xA4/d/e").c_str()));
    EXPECT_TRUE(fs::is_directory(remote("a b/\xC3\xA4/d/e")));
    EXPECT_EQ(-1, tavu_sftp_make_deep_directory(ctx, "a b/\xC3\xA4"));
    EXPECT_EQ(TAVU_SFTP_ERR_DEEP_MKDIR_EXISTS, newestReason());
    // A prefix that is a file.
    putFile(remote("file"), Bytes(1, 1));
    EXPECT_EQ(-1, tavu_sftp_make_deep_directory(ctx, "file/x/y"));
    EXPECT_EQ(TAVU_SFTP_ERR_MKDIR_IS_FILE, newestReason());
    EXPECT_FALSE(tavu_test::exists(remote("file/x")));
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
}

// This calls a single step of the multi-file chmod directly, so the test sets the state and minor
// state that the step starts from.
TEST_P(RemoteCommands, PermissionChangeOfOnePath) {
    tavu_sftp_ctx *ctx = c_->get();
    putFile(remote("p"), Bytes(1, 1));
    ::chmod(remote("p").c_str(), 0600);
    ctx->state = TAVU_SFTP_STATE_MULTI_CHMOD;
    ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
    // The first mask is added and the second removed: 0600 with 044 gives 0644, and without 0200
    // that leaves 0444.
    ASSERT_EQ(0, tavu_sftp_change_permission_one(ctx, remote("p").c_str(), 044, 0200));
    struct stat st {};
    ASSERT_EQ(0, ::stat(remote("p").c_str(), &st));
    EXPECT_EQ(0444u, st.st_mode & 0777u);
    // The second call has to start from path resolution again. The file is at 0444, which already
    // contains 044, and a zero mask removes nothing.
    ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
    ASSERT_EQ(0, tavu_sftp_change_permission_one(ctx, remote("p").c_str(), 044, 0)); // nothing to change
    // The state was set by hand above, so it is put back by hand too.
    ctx->state = TAVU_SFTP_STATE_IDLE;
}

// Each test body runs once per server kind, so its expectations have to hold for both servers.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteCommands,
                         testing::Values(tavu_test::ServerKind::Sshd, tavu_test::ServerKind::AsyncSsh),
                         tavu_test::kindName);

} // namespace
