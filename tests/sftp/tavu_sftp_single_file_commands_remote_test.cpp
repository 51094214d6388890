// The remote single-file commands against OpenSSH's sshd and AsyncSSH's
// SFTP server on real folders (names with spaces and non-ASCII bytes), and
// against the test's own server for the replies real servers do not give.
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

class RemoteCommands : public tavu_test::RealServerTest {};

// Names as bytes: a space, UTF-8 and a byte that is no UTF-8 at all.
const char *const kNames[] = {"plain", "with space", "\xC3\xA4\xC3\xB6\xE2\x82\xAC", "raw\xFF\x01name"};

TEST_P(RemoteCommands, WorkingDirectoryAndAttributes) {
    tavu_sftp_ctx *ctx = c_->get();
    fs::create_directory(remote("sub dir"));
    putFile(remote("sub dir/f"), Bytes(1234, 1));
    ::chmod(remote("sub dir/f").c_str(), 0640);
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, remote_.c_str())) << c_->session()->causes;
    EXPECT_EQ(remote_, std::string(ctx->remote_work_dir));
    // Relative to the working directory, ".." resolved by the server.
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, "sub dir//"));
    EXPECT_EQ(remote("sub dir"), std::string(ctx->remote_work_dir));
    tavu_sftp_attrs a{};
    ASSERT_EQ(0, tavu_sftp_get_remote_file_attr(ctx, "f", &a));
    EXPECT_EQ(1234u, a.size_low);
    EXPECT_EQ(0100640u, a.permissions);
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, ".."));
    EXPECT_EQ(remote_, std::string(ctx->remote_work_dir));
    // A file, or nothing, is no working directory: the old one stays.
    EXPECT_EQ(-1, tavu_sftp_set_remote_work_dir(ctx, "sub dir/f"));
    EXPECT_EQ(TAVU_SFTP_ERR_NOT_DIRECTORY, newestReason());
    EXPECT_EQ(-1, tavu_sftp_set_remote_work_dir(ctx, "missing"));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    EXPECT_EQ(remote_, std::string(ctx->remote_work_dir));
    EXPECT_EQ(-1, tavu_sftp_get_remote_file_attr(ctx, "missing", &a));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
    // A link: LSTAT unless links are followed.
    ASSERT_EQ(0, ::symlink(remote("sub dir").c_str(), remote("link").c_str()));
    ASSERT_EQ(0, tavu_sftp_get_remote_file_attr(ctx, "link", &a));
    EXPECT_EQ(0120000u, a.permissions & 0170000u);
    ctx->follow_links = 1;
    ASSERT_EQ(0, tavu_sftp_get_remote_file_attr(ctx, "link", &a));
    EXPECT_EQ(040000u, a.permissions & 0170000u);
    ctx->follow_links = 0;
}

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
    EXPECT_FALSE(fs::is_symlink(remote("tl")));
    EXPECT_TRUE(fs::is_directory(remote("target")));
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
}

TEST_P(RemoteCommands, NestedMkdir) {
    tavu_sftp_ctx *ctx = c_->get();
    ASSERT_EQ(0, tavu_sftp_set_remote_work_dir(ctx, remote_.c_str()));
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

TEST_P(RemoteCommands, PermissionChangeOfOnePath) {
    tavu_sftp_ctx *ctx = c_->get();
    putFile(remote("p"), Bytes(1, 1));
    ::chmod(remote("p").c_str(), 0600);
    ctx->state = TAVU_SFTP_STATE_MULTI_CHMOD;
    ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
    ASSERT_EQ(0, tavu_sftp_change_permission_one(ctx, remote("p").c_str(), 044, 0200));
    struct stat st {};
    ASSERT_EQ(0, ::stat(remote("p").c_str(), &st));
    EXPECT_EQ(0444u, st.st_mode & 0777u);
    ctx->minor_state = TAVU_SFTP_PATH_RESOLVE;
    ASSERT_EQ(0, tavu_sftp_change_permission_one(ctx, remote("p").c_str(), 044, 0)); // nothing to change
    ctx->state = TAVU_SFTP_STATE_IDLE;
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteCommands,
                         testing::Values(tavu_test::ServerKind::Sshd, tavu_test::ServerKind::AsyncSsh),
                         tavu_test::kindName);

// Paths made canonical against the remote working directory: "." and ".."
// stay for the server, runs of '/' fold, wildcards of the working directory
// are escaped while a multiple-file input is made canonical.
TEST(RemoteCanonicalPath, Forms) {
    tavu_test::SftpContext ctx;
    std::strcpy(ctx->remote_work_dir, "/home/u*");
    struct Case {
        const char *in;
        int32_t state;
        const char *out;
    } cases[] = {
        {"a//b/", TAVU_SFTP_STATE_IDLE, "/home/u*/a/b"},
        {"../x/./y", TAVU_SFTP_STATE_IDLE, "/home/u*/../x/./y"},
        {"//abs///p", TAVU_SFTP_STATE_IDLE, "/abs/p"},
        {"/", TAVU_SFTP_STATE_IDLE, "/"},
        {"q", TAVU_SFTP_STATE_CANONIFY_ESCAPED, "/home/u\\*/q"},
    };
    for (const Case &c : cases) {
        ctx->state = c.state;
        ASSERT_EQ(0, tavu_sftp_canonical_path(ctx.get(), c.in, static_cast<uint32_t>(std::strlen(c.in)), nullptr));
        EXPECT_EQ(std::string(c.out), std::string(ctx->canonical_path)) << c.in;
        char *copy = nullptr;
        ASSERT_EQ(0, tavu_sftp_canonical_path(ctx.get(), c.in, static_cast<uint32_t>(std::strlen(c.in)), &copy));
        EXPECT_EQ(std::string(c.out), std::string(copy));
        tavu_sftp_free(copy);
    }
    std::string longPath = "/" + std::string(4096, 'l');
    EXPECT_EQ(-1, tavu_sftp_canonical_path(ctx.get(), longPath.c_str(), static_cast<uint32_t>(longPath.size()), nullptr));
    EXPECT_EQ(TAVU_SFTP_ERR_PATH_TOO_LONG, newestReason());
    ASSERT_EQ(0, tavu_sftp_join_path(ctx.get(), "/d/", "n"));
    EXPECT_EQ("/d/n", std::string(ctx->canonical_path));
}

// The test's own server: replies real servers do not give.
TEST(RemoteCommandsPeer, NestedMkdirMakesOnlyWhatDoesNotExist) {
    // STAT of "/work/x" is refused with PERMISSION_DENIED: that is no
    // missing directory, so nothing is made.
    std::atomic<int> mkdirs{0};
    FakeSftpPeer peer;
    peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type == 17 && r.text(0) == "/work/x") return p.reply(FakeSftpPeer::status(r.id, 3, "denied"));
        if (r.type == 17 && r.text(0) == "/work/y") return p.reply(FakeSftpPeer::status(r.id, 2));
        if (r.type == 14) mkdirs++;
        p.answer(r);
    });
    peer.start();
    ASSERT_EQ(0, peer.connect());
    EXPECT_EQ(-1, tavu_sftp_make_deep_directory(peer.get(), "x/z"));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED, newestReason());
    EXPECT_EQ(0, mkdirs.load());
    EXPECT_EQ(0, tavu_sftp_make_deep_directory(peer.get(), "y"));
    peer.stop();
    EXPECT_EQ(1, mkdirs.load());
}

TEST(RemoteCommandsPeer, UnexpectedReplyTypeIsAnError) {
    for (uint8_t type : {uint8_t(17), uint8_t(7), uint8_t(13), uint8_t(14)}) {
        SCOPED_TRACE(int(type));
        FakeSftpPeer peer;
        peer.setHandler([type](FakeSftpPeer &p, const SftpRequest &r) {
            // A HANDLE where ATTRS or STATUS belongs: never a STATUS.
            if (r.type == type) return p.reply(tavu_test::join({Bytes{102}, tavu_test::be32(r.id), tavu_test::sshString("h")}));
            if (r.type == 17 && type == 14) return p.reply(FakeSftpPeer::status(r.id, 2));
            p.answer(r);
        });
        peer.start();
        ASSERT_EQ(0, peer.connect());
        tavu_sftp_attrs a{};
        int rc = type == 17 ? tavu_sftp_set_remote_work_dir(peer.get(), "/work")
               : type == 7  ? tavu_sftp_get_remote_file_attr(peer.get(), "/work/f", &a)
               : type == 13 ? tavu_sftp_delete_file(peer.get(), "/work/f")
                            : tavu_sftp_make_directory(peer.get(), "/work/n");
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(TAVU_SFTP_ERR_UNEXPECTED_PACKET, newestReason());
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
    }
}

// A STATUS code beyond the ones with a word of their own (8 and up) still
// leaves a reason: a failure never reads as error 0.
TEST(RemoteCommandsPeer, StatusCodesWithoutTheirOwnWordStillFail) {
    for (uint8_t type : {uint8_t(16), uint8_t(7)})
        for (uint32_t code : {8u, 10u, 31u}) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(code));
            FakeSftpPeer peer;
            peer.setHandler([type, code](FakeSftpPeer &p, const SftpRequest &r) {
                if (r.type == type && r.text(0) != ".") return p.reply(FakeSftpPeer::status(r.id, code, "no"));
                p.answer(r);
            });
            peer.start();
            ASSERT_EQ(0, peer.connect());
            tavu_ssh_error_clear();
            tavu_sftp_attrs a{};
            int rc = type == 16 ? tavu_sftp_set_remote_work_dir(peer.get(), "/work/d")
                                : tavu_sftp_get_remote_file_attr(peer.get(), "/work/f", &a);
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(TAVU_SFTP_ERR_STATUS_FAILURE, newestReason());
            EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
        }
}

// A rename cut by a pending condition and abandoned (a reconnect resets the
// context) leaves no source behind: the next rename moves its own file.
TEST(RemoteCommandsPeer, RenameNeverSendsAnOldSource) {
    std::mutex lock;
    std::vector<std::string> renames;
    std::atomic<bool> hold{true};
    std::atomic<int> realpaths{0};
    FakeSftpPeer peer;
    peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type == 18) {
            size_t next = 0;
            std::string from = r.text(0, &next);
            std::lock_guard<std::mutex> g(lock);
            renames.push_back(from + " -> " + r.text(next));
        }
        // The second REALPATH of the first rename is never answered.
        if (r.type == 16 && r.text(0) != "." && hold && ++realpaths == 2) return;
        p.answer(r);
    });
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_sftp_ctx *ctx = peer.get();
    peer.session()->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    const char *a = "/work/d1/a", *b = "/work/d2/b";
    int rc = tavu_sftp_rename(ctx, a, b);
    for (int i = 0; i < 200 && rc != 0 && ctx->rename_source == nullptr; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        rc = tavu_sftp_rename(ctx, a, b);
    }
    ASSERT_NE(nullptr, ctx->rename_source); // the source is kept while the rename is pending
    EXPECT_EQ(TAVU_SFTP_STATE_RENAME, ctx->state);
    // The application gives up: the session is reset and the SFTP channel
    // connected again.
    hold = false;
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_FULL);
    EXPECT_EQ(nullptr, ctx->rename_source);
    peer.session()->response_timeout = 3000;
    ASSERT_EQ(0, peer.connect());
    ASSERT_EQ(0, tavu_sftp_rename(ctx, "/work/c", "/work/d"));
    peer.stop();
    ASSERT_EQ(1u, renames.size());
    EXPECT_EQ("/work/c -> /work/d", renames[0]);
}

} // namespace
