// Connection statistics of a session after and during a transfer against
// sshd: the byte counts of the connection and the rate of the command in
// progress. The download runs through the SFTP client on the session's own
// context, framed as the session's file commands frame theirs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "api/session_sshd_connect.h"
#include "support/test_support.h"
#include "tavu_sftp_interface_functions_wrp.h"

namespace {



TEST(SessionStatistics, BytesAndRatesAroundADownload) {
    tavu_test::Sshd sshd;
    ASSERT_TRUE(sshd.ok());
    ASSERT_EQ(0, SFTP_initLibrary());
    const std::string dir = tavu_test::makeTempDir("tavu_stats_");
    const std::string remote = dir + "/big.bin";
    const uint32_t size = 1u << 20;
    tavu_test::writeFile(remote, std::string(size, 'z'));

    tavu_test::AcceptAllHostKeys cb;
    SFTP_Session_Wrp_Impl *s = tavu_test::connectedSession(sshd, &cb);
    SFTP_Statistics_Wrp *st = SFTP_getStatistics();
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, st);
    const uint32_t id = static_cast<uint32_t>(s->getSessionId());
    ASSERT_NE(0u, id);

    SFTP_ConnStatistics before;
    ASSERT_EQ(0, st->getConnStatistics(id, &before));
    EXPECT_EQ(0.0f, before.downloadRate);
    EXPECT_GT(before.bytesReceived, 0u); // the connect's own replies
    EXPECT_STREQ("127.0.0.1", before.serverIP.c_str());
    EXPECT_EQ(static_cast<uint32_t>(sshd.port()), before.serverPort);
    EXPECT_EQ(id, before.sessionId);

    auto start = std::chrono::steady_clock::now();
    s->startStatistics();
    int rc;
    while ((rc = tavu_sftp_get_file(s->sftpContext(), remote.c_str(), (dir + "/copy.bin").c_str())) != 0 &&
           s->checkCommandResult("Get File") == 0) {
    }
    ASSERT_EQ(0, rc);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SFTP_ConnStatistics during;
    ASSERT_EQ(0, st->getConnStatistics(id, &during));
    s->stopStatistics();
    EXPECT_GE(during.bytesReceived - before.bytesReceived, size);
    // Kilobytes per second of the command so far, a command under a second
    // counting as one second.
    const double kb = (during.bytesReceived - before.bytesReceived) / 1024.0;
    EXPECT_LE(during.downloadRate, kb * 1.0001);
    EXPECT_GE(during.downloadRate, kb / (seconds + 1.0) * 0.999);
    EXPECT_GT(during.uploadRate, 0.0f); // the READ requests
    EXPECT_LT(during.uploadRate, during.downloadRate);

    SFTP_ConnStatistics after;
    ASSERT_EQ(0, st->getConnStatistics(id, &after));
    EXPECT_EQ(0.0f, after.downloadRate);
    EXPECT_EQ(0.0f, after.uploadRate);
    EXPECT_EQ(during.bytesReceived, after.bytesReceived);
    EXPECT_EQ(during.bytesSent, after.bytesSent);

    EXPECT_EQ(0, s->disconnect());
    SFTP_freeSession(s);
    SFTP_freeStatistics(st);
    SFTP_finiLibrary();
    std::filesystem::remove_all(dir);
}

} // namespace
