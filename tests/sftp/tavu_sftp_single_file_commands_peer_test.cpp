// The remote single-file commands against the test's own server, for the
// replies real servers do not give, and the canonical forms of remote paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_ssh_fixture.h"
#include "sftp/tavu_sftp_common_paths.h"
#include "sftp/tavu_sftp_single_file_commands.h"

namespace {

using tavu_test::Bytes;
using tavu_test::FakeSftpPeer;
using tavu_test::newestReason;
using tavu_test::SftpRequest;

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
