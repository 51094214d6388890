// 64 MiB downloads and uploads, file and memory, against OpenSSH's sshd and
// AsyncSSH's SFTP server, compared byte for byte. Labelled "slow": each
// server takes about 40 seconds under the sanitizers.
#include <gtest/gtest.h>

#include "sftp/sftp_real_servers.h"
#include "sftp/tavu_sftp_upload_download.h"

namespace {

using tavu_test::Bytes;
using tavu_test::getFile;
using tavu_test::putFile;

class BigTransfers : public tavu_test::RealServerTest {};

TEST_P(BigTransfers, SixtyFourMebibytesBothWays) {
    const size_t n = 64u << 20;
    const Bytes data = tavu_test::TestRng(64).bytes(n);
    putFile(remote("big"), data);
    ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("big").c_str(), "big")) << c_->session()->causes;
    EXPECT_TRUE(getFile(local("big")) == data);
    ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), "big", remote("big_up").c_str())) << c_->session()->causes;
    EXPECT_TRUE(getFile(remote("big_up")) == data);
    Bytes buf(n);
    uint32_t got = 0;
    ASSERT_EQ(0, tavu_sftp_get_file_content(c_->get(), remote("big").c_str(), buf.data(), n, &got));
    EXPECT_EQ(n, got);
    EXPECT_TRUE(buf == data);
    ASSERT_EQ(0, tavu_sftp_put_file_content(c_->get(), remote("big_mem").c_str(), data.data(), n));
    EXPECT_TRUE(getFile(remote("big_mem")) == data);
}

INSTANTIATE_TEST_SUITE_P(Servers, BigTransfers,
                         testing::Values(tavu_test::ServerKind::Sshd, tavu_test::ServerKind::AsyncSsh),
                         tavu_test::kindName);

} // namespace
