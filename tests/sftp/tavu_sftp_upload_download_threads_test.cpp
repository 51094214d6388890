// A 64 MiB transfer stopped from another thread, and the byte counters
// read from another thread while a transfer runs, against OpenSSH's sshd.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sftp/sftp_real_servers.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_upload_download.h"

namespace {

using tavu_test::Bytes;
using tavu_test::getFile;
using tavu_test::putFile;

// A worker thread runs the transfer while the test thread polls its statistics, requests a stop
// once enough bytes have moved and joins the worker. The result, the context's state and a small
// follow-up download are checked only after the join. Both passes share one context, so the upload
// starts on one that has already been stopped.
class StopTest : public tavu_test::RealServerTest {};

TEST_P(StopTest, StopDuringA64MebibyteTransfer) {
    const size_t n = 64u << 20;
    const Bytes data = tavu_test::TestRng(5).bytes(n);
    putFile(remote("big"), data);
    putFile(local("big_src"), data);
    tavu_sftp_ctx *ctx = c_->get();
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        std::atomic<bool> done{false};
        int rc = 0;
        std::vector<uint32_t> codes;
        std::thread worker([&] {
            rc = download ? tavu_sftp_get_file(ctx, remote("big").c_str(), "big")
                          : tavu_sftp_put_file(ctx, "big_src", remote("big_up").c_str());
            // rc and codes are plain variables, so the test thread reads them only after join,
            // which orders these writes before its reads.
            codes = tavu_test::ringCodes();
            done = true;
        });
        // Counters read meanwhile only grow and are never torn.
        uint64_t last = 0;
        for (int i = 0; i < 100000 && !done; i++) {
            tavu_sftp_statistics st{};
            ASSERT_EQ(0, tavu_sftp_get_statistics(ctx, &st));
            uint64_t moved = download ? st.bytes_received : st.bytes_sent;
            EXPECT_GE(moved, last);
            last = moved;
            // Leaving the loop just past 2 MiB means about 62 of the 64 MiB are still to move when
            // the stop is requested.
            if (moved > (2u << 20)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        tavu_sftp_stop_command(ctx);
        worker.join();
        ASSERT_EQ(-1, rc) << "finished before the stop";
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(TAVU_SFTP_ERR_STOPPED, codes.front());
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
        EXPECT_EQ(nullptr, ctx->local_file);
        // The next command runs normally: the stop is not kept.
        Bytes small = tavu_test::TestRng(6).bytes(100000);
        putFile(remote("small"), small);
        // The content is the same in both passes, so a separate name keeps the first pass's file
        // from satisfying the second comparison.
        const std::string name = download ? "small_1" : "small_2";
        ASSERT_EQ(0, tavu_sftp_get_file(ctx, remote("small").c_str(), name.c_str())) << c_->session()->causes;
        EXPECT_TRUE(getFile(local(name)) == small);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, StopTest, testing::Values(tavu_test::ServerKind::Sshd), tavu_test::kindName);

} // namespace
