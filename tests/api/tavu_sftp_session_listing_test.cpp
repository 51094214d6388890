// Directory listings of a session against a scripted server: replies the
// listing never expects must fail the listing, not be skipped over.
#include <gtest/gtest.h>

#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/sftp_ssh_fixture.h"
#include "tavu_sftp_interface_functions_wrp.h"

namespace {

using tavu_test::Bytes;
using tavu_test::FakeSftpPeer;

// The scripted peer is attached to the SSH and SFTP contexts that belong to the session, so it has
// to be destroyed before the session is freed.
class SessionListingFake : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, SFTP_initLibrary());
        s_ = dynamic_cast<SFTP_Session_Wrp_Impl *>(SFTP_getNewSession());
        ASSERT_NE(nullptr, s_);
        peer_ = std::make_unique<FakeSftpPeer>(s_->sshContext(), s_->sftpContext());
    }
    void TearDown() override {
        peer_.reset();
        SFTP_freeSession(s_);
        SFTP_finiLibrary();
    }
    SFTP_Session_Wrp_Impl *s_ = nullptr;
    std::unique_ptr<FakeSftpPeer> peer_;
};

TEST_F(SessionListingFake, ReplyOfAnotherTypeToReaddirFailsTheListing) {
    int readdirs = 0;
    // The handler replaces the peer's answers for two request types only. Its counter is captured
    // by reference and read after the listing.
    peer_->setHandler([&readdirs](FakeSftpPeer &p, const tavu_test::SftpRequest &r) {
        if (r.type == 11) { // OPENDIR
            // 102 is the SFTP type of a HANDLE reply; it carries the request's id and the handle
            // "d1".
            p.reply(tavu_test::join({Bytes{102}, tavu_test::be32(r.id), tavu_test::sshString("d1")}));
        } else if (r.type == 12) { // READDIR: an ATTRS reply, then the end
            // The wrong replies carry the right request id, so only their type can be the reason
            // to refuse them. The end follows on the third request, so a client that skipped them
            // would finish and report success.
            if (readdirs++ < 2)
                p.reply(FakeSftpPeer::attrs(r.id, 10, 0100644));
            else
                p.reply(FakeSftpPeer::status(r.id, 1, "EOF"));
        } else {
            p.answer(r);
        }
    });
    peer_->start();
    ASSERT_EQ(0, peer_->connect());
    SFTP_Vector<SFTP_DirEntry> results;
    EXPECT_EQ(-1, s_->getFileOrDirAttr(SFTP_String("/work"), results));
    // One READDIR proves that the first wrong reply ended the listing.
    EXPECT_EQ(1, readdirs);
    ASSERT_GE(results.getSize(), 1u);
    SFTP_DirEntry last;
    ASSERT_EQ(0, results.getElement(last, results.getSize() - 1));
    // The failure is also reported in the results: the last entry carries a code other than 0.
    EXPECT_NE(0u, last.result);
}

} // namespace
