// The statistics of a session read on one thread while the session's
// download runs on another: byte counts that only grow and a rate for the
// running command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "api/session_sshd_connect.h"
#include "support/test_support.h"
#include "tavu_sftp_interface_functions_wrp.h"

namespace {


// Polls the statistics from the main thread while a second thread downloads 4 MiB over the same
// session, so the counters are read while they are being changed.
TEST(SessionStatisticsThreads, ReadWhileADownloadRuns) {
    tavu_test::Sshd sshd;
    ASSERT_TRUE(sshd.ok());
    ASSERT_EQ(0, SFTP_initLibrary());
    const std::string dir = tavu_test::makeTempDir("tavu_stats_threads_");
    const std::string remote = dir + "/big.bin";
    tavu_test::writeFile(remote, std::string(4u << 20, 'q'));

    tavu_test::AcceptAllHostKeys cb;
    SFTP_Session_Wrp_Impl *s = tavu_test::connectedSession(sshd, &cb);
    SFTP_Statistics_Wrp *st = SFTP_getStatistics();
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, st);
    const uint32_t id = static_cast<uint32_t>(s->getSessionId());
    ASSERT_NE(0u, id);

    std::atomic<bool> done{false};
    // A plain int is enough here: the download thread writes it and the main thread reads it only
    // after the join.
    int rc = -1;
    std::thread download([&] {
        s->startStatistics();
        // A result other than 0 may just mean that the transfer is still pending;
        // checkCommandResult returns 0 as long as the call is to be repeated.
        while ((rc = tavu_sftp_get_file(s->sftpContext(), remote.c_str(), (dir + "/copy.bin").c_str())) != 0 &&
               s->checkCommandResult("Get File") == 0) {
        }
        s->stopStatistics();
        // Set after the statistics are stopped, so the main thread leaves its loop only once the
        // command is closed.
        done = true;
    });
    uint32_t last = 0;
    bool sawRate = false;
    int reads = 0;
    while (!done) {
        SFTP_ConnStatistics now;
        ASSERT_EQ(0, st->getConnStatistics(id, &now));
        // Equal values are allowed, as two reads may fall between two packets.
        EXPECT_GE(now.bytesReceived, last);
        last = now.bytesReceived;
        sawRate = sawRate || now.downloadRate > 0.0f;
        reads++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    download.join();
    ASSERT_EQ(0, rc);
    EXPECT_GT(reads, 0);
    // A very fast download may end before a rate was seen, so a missing rate counts as a failure
    // only from three reads on.
    EXPECT_TRUE(sawRate || reads < 3);
    SFTP_ConnStatistics after;
    ASSERT_EQ(0, st->getConnStatistics(id, &after));
    // The connection's total includes protocol overhead and the replies to the connect, so the
    // file size is only a lower bound.
    EXPECT_GE(after.bytesReceived, 4u << 20);
    EXPECT_EQ(0.0f, after.downloadRate);

    EXPECT_EQ(0, s->disconnect());
    SFTP_freeSession(s);
    SFTP_freeStatistics(st);
    SFTP_finiLibrary();
    std::filesystem::remove_all(dir);
}

} // namespace
