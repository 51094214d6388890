// SFTP connect and disconnect against the test's own server, for the
// refusals a real server does not make, and the checks of the arguments.
#include <gtest/gtest.h>

#include "sftp/sftp_ssh_fixture.h"
#include "sftp/tavu_sftp_misc_commands.h"

namespace {

using tavu_test::newestReason;

TEST(SftpConnect, OtherVersionIsRefusedAndTheChannelFreed) {
    for (uint32_t v : {4u, 6u}) {
        tavu_test::FakeSftpPeer peer;
        peer.version = v;
        peer.start();
        EXPECT_EQ(-1, peer.connect());
        EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SFTP_ERR_VERSION));
        EXPECT_EQ(TAVU_SFTP_STATE_NONE, peer->state);
        EXPECT_EQ(nullptr, peer->channel);
        EXPECT_EQ(nullptr, peer.session()->channels->first);
    }
}

TEST(SftpConnect, PreconditionsAndStatisticsArguments) {
    EXPECT_EQ(-1, tavu_sftp_connect(nullptr));
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, newestReason());
    EXPECT_EQ(-1, tavu_sftp_disconnect(nullptr));
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, newestReason());
    tavu_sftp_statistics st{};
    EXPECT_EQ(-1, tavu_sftp_get_statistics(nullptr, &st));
    tavu_test::SftpContext ctx;
    EXPECT_EQ(-1, tavu_sftp_get_statistics(ctx.get(), nullptr));
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, newestReason());
    // Never connected: nothing to disconnect.
    EXPECT_EQ(-1, tavu_sftp_disconnect(ctx.get()));
    EXPECT_EQ(TAVU_SFTP_ERR_WRONG_COMMAND, newestReason());
    // Over an SSH session that is not connected the channel does not open:
    // the context starts again from nothing.
    EXPECT_EQ(-1, tavu_sftp_connect(ctx.get()));
    EXPECT_EQ(TAVU_SFTP_STATE_NONE, ctx->state);
    EXPECT_EQ(nullptr, ctx->channel);
}

} // namespace
