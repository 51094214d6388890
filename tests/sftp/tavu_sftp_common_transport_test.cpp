// The request transport over a real SSH channel to the test's own server:
// replies cut by a time-out, requests the server does not take, stale
// replies, the stop test, pending writes resent unchanged, and the u64
// helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sftp/sftp_ssh_fixture.h"
#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "ssh/ssh_socket_seam.h"

namespace {

using tavu_test::Bytes;
using tavu_test::FakeSftpPeer;
using tavu_test::newestReason;
using tavu_test::SftpRequest;

std::string replyName(tavu_sftp_ctx *ctx, uint32_t len) {
    char out[256] = {};
    EXPECT_EQ(0, tavu_sftp_process_realpath(ctx, len, out, sizeof out));
    return out;
}

// A reply cut by a pause longer than the response time-out, in its length
// field or in its payload: the command times out, and the next command
// still finds its own reply (the rest of the cut one is read and skipped).
TEST(SftpTransport, ReplyCutByTimeoutKeepsTheFraming) {
    for (size_t cut : {2u, 7u}) {
        SCOPED_TRACE(cut);
        FakeSftpPeer peer(300);
        peer.setHandler([cut](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 16 && r.text(0) == "/slow") {
                Bytes all = FakeSftpPeer::framed(FakeSftpPeer::name(r.id, "/slow/answer"));
                p.sendRaw(Bytes(all.begin(), all.begin() + static_cast<long>(cut)));
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                p.sendRaw(Bytes(all.begin() + static_cast<long>(cut), all.end()));
                return;
            }
            p.answer(r);
        });
        peer.start();
        ASSERT_EQ(0, peer.connect());
        tavu_sftp_ctx *ctx = peer.get();

        ctx->state = TAVU_SFTP_STATE_GET_REMOTE_ATTR;
        ASSERT_EQ(0, tavu_sftp_send_realpath(ctx, "/slow"));
        uint32_t len = 0;
        EXPECT_EQ(-1, tavu_sftp_read_reply(ctx, &len));
        EXPECT_EQ(TAVU_SFTP_ERR_COMMAND_TIMEOUT, newestReason());
        EXPECT_EQ(-1, tavu_sftp_classify_error(ctx, -1));
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);

        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the rest has arrived
        ctx->state = TAVU_SFTP_STATE_GET_REMOTE_ATTR;
        ASSERT_EQ(0, tavu_sftp_send_realpath(ctx, "/fast"));
        ASSERT_EQ(0, tavu_sftp_read_reply(ctx, &len)) << newestReason();
        EXPECT_EQ(ctx->request_id, ctx->reply_id);
        EXPECT_EQ("/fast", replyName(ctx, len));
        ctx->state = TAVU_SFTP_STATE_IDLE;
    }
}

// The server stops reading: the write gives up after the response time-out
// with 14003 instead of asking to be called again forever, and the channel
// (with a request cut in the middle) is given up.
TEST(SftpTransport, WriteTimeoutEndsTheCommandAndTheChannel) {
    FakeSftpPeer peer(300);
    peer.setHandler([](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type == 16 && r.text(0) == "/block") {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return;
        }
        if (r.type == 16 && r.text(0).size() > 100) return; // never answered
        p.answer(r);
    });
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_sftp_ctx *ctx = peer.get();
    ctx->state = TAVU_SFTP_STATE_GET_REMOTE_ATTR;
    ASSERT_EQ(0, tavu_sftp_send_realpath(ctx, "/block"));
    const std::string big(30000, 'x');
    auto start = std::chrono::steady_clock::now();
    int rc = 0;
    for (int i = 0; i < 2000 && rc == 0; i++) rc = tavu_sftp_send_realpath(ctx, ("/" + big).c_str());
    ASSERT_EQ(-1, rc);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(TAVU_SFTP_ERR_COMMAND_TIMEOUT, newestReason());
    EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SSH_ERR_TIMEOUT_WRITE));
    EXPECT_EQ(-1, tavu_sftp_classify_error(ctx, -1));
    EXPECT_EQ(TAVU_SFTP_STATE_NONE, ctx->state);
    EXPECT_EQ(nullptr, ctx->channel);
}

// A reply whose id no request awaits (the CLOSE reply of an earlier
// transfer, say) is skipped and counted; the awaited one is taken.
TEST(SftpTransport, StaleRepliesAreSkipped) {
    FakeSftpPeer peer;
    peer.setHandler([](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type == 16 && r.text(0) == "/x") {
            p.reply(FakeSftpPeer::status(r.id - 1, 0));
            p.reply(FakeSftpPeer::status(r.id + 5, 0));
        }
        p.answer(r);
    });
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_sftp_ctx *ctx = peer.get();
    tavu_sftp_statistics before{}, after{};
    tavu_sftp_get_statistics(ctx, &before);
    ctx->state = TAVU_SFTP_STATE_GET_REMOTE_ATTR;
    ASSERT_EQ(0, tavu_sftp_send_realpath(ctx, "/x"));
    uint32_t len = 0;
    ASSERT_EQ(0, tavu_sftp_read_reply(ctx, &len));
    EXPECT_EQ("/x", replyName(ctx, len));
    tavu_sftp_get_statistics(ctx, &after);
    // REALPATH "/x": 4 + 1 + 4 + 4 + 2; two skipped STATUS of 17 bytes and the NAME.
    EXPECT_EQ(before.bytes_sent + 15, after.bytes_sent);
    EXPECT_EQ(before.bytes_received + 17 + 17 + len, after.bytes_received);
}

// A stop asked from another thread: no new request goes out but a CLOSE
// does, no reply is read but the HANDLE of an OPEN; a stop while no command
// runs is dropped.
TEST(SftpTransport, StopFlag) {
    FakeSftpPeer peer;
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_sftp_ctx *ctx = peer.get();
    tavu_sftp_statistics before{}, after{};

    std::thread([ctx] { tavu_sftp_stop_command(ctx); }).join();
    EXPECT_EQ(-1, tavu_sftp_is_stopped(ctx)); // idle: dropped
    EXPECT_EQ(0u, ctx->stop_flag);

    ctx->state = TAVU_SFTP_STATE_GET_FILE;
    std::thread([ctx] { tavu_sftp_stop_command(ctx); }).join();
    EXPECT_EQ(0, tavu_sftp_is_stopped(ctx));
    tavu_sftp_get_statistics(ctx, &before);
    EXPECT_EQ(-1, tavu_sftp_send_realpath(ctx, "/a"));
    EXPECT_EQ(TAVU_SFTP_ERR_STOPPED, newestReason());
    tavu_sftp_get_statistics(ctx, &after);
    EXPECT_EQ(before.bytes_sent, after.bytes_sent);

    ctx->file_handle_len = 2;
    std::memcpy(ctx->file_handle, "h1", 2);
    EXPECT_EQ(-1, tavu_sftp_close_file_handle(ctx));
    EXPECT_EQ(TAVU_SFTP_ERR_STOPPED, newestReason());
    tavu_sftp_get_statistics(ctx, &after);
    EXPECT_EQ(before.bytes_sent + 15, after.bytes_sent); // the CLOSE went out

    uint32_t len = 0;
    EXPECT_EQ(-1, tavu_sftp_read_reply(ctx, &len));
    EXPECT_EQ(TAVU_SFTP_ERR_STOPPED, newestReason());
    ctx->minor_state = 35; // waiting for a HANDLE: still read
    EXPECT_EQ(0, tavu_sftp_read_reply(ctx, &len));
    EXPECT_EQ(TAVU_SSH_FXP_STATUS, ctx->recv_buffer[0]);
    ctx->state = TAVU_SFTP_STATE_IDLE;
}

// A write refused as would-block is written again byte for byte with the
// same request id when called again.
TEST(SftpTransport, PendingWriteIsResentUnchanged) {
    FakeSftpPeer peer;
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_sftp_ctx *ctx = peer.get();
    peer.session()->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    ctx->state = TAVU_SFTP_STATE_GET_REMOTE_ATTR;
    tavu_test::sendSeam.reset();
    tavu_test::sendSeam.failAt = tavu_test::sendSeam.moved + 10; // inside the packet
    tavu_test::sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    EXPECT_EQ(-1, tavu_sftp_send_realpath(ctx, "/again"));
    EXPECT_EQ(TAVU_SSH_ERR_NONBLOCK_WRITE, newestReason());
    EXPECT_EQ(TAVU_SFTP_PENDING_WRITE, ctx->pending_kind);
    uint32_t id = ctx->request_id;
    Bytes kept(ctx->send_buffer, ctx->send_buffer + ctx->send_length);
    EXPECT_EQ(0, tavu_sftp_send_realpath(ctx, "/other")); // the cut request goes out, not a new one
    EXPECT_EQ(id, ctx->request_id);
    EXPECT_EQ(kept, Bytes(ctx->send_buffer, ctx->send_buffer + ctx->send_length));
    tavu_test::sendSeam.reset();
    uint32_t len = 0;
    int rc = -1;
    for (int i = 0; i < 100000 && rc != 0; i++) rc = tavu_sftp_read_reply(ctx, &len);
    ASSERT_EQ(0, rc);
    EXPECT_EQ("/again", replyName(ctx, len));
    ctx->state = TAVU_SFTP_STATE_IDLE;
}

TEST(SftpTransport, U64Helpers) {
    struct Case {
        uint32_t low, high, add, low2, high2;
    } adds[] = {{1, 0, 2, 3, 0}, {0xFFFFFFFFu, 0, 1, 0, 1}, {0xFFFFFFF0u, 7, 0x20, 0x10, 8},
                {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0}};
    for (const Case &c : adds) {
        uint32_t l = c.low, h = c.high;
        tavu_sftp_u64_add(&l, &h, c.add);
        EXPECT_EQ(c.low2, l);
        EXPECT_EQ(c.high2, h);
    }
    EXPECT_EQ(-1, tavu_sftp_u64_compare(5, 0, 0, 1));
    EXPECT_EQ(0, tavu_sftp_u64_compare(0, 1, 5, 0));
    EXPECT_EQ(0, tavu_sftp_u64_compare(5, 1, 5, 1));
    EXPECT_EQ(-1, tavu_sftp_u64_compare(4, 1, 5, 1));
    EXPECT_EQ(0, tavu_sftp_u64_equal(4, 1, 4, 1));
    EXPECT_EQ(-1, tavu_sftp_u64_equal(4, 1, 4, 2));
}

} // namespace
