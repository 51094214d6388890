// Multiple-file commands against the test's own server, for the damaged
// directory listings a real server does not send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_result_blocks.h"
#include "sftp/sftp_ssh_fixture.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "support/test_support.h"

namespace {

using tavu_test::newestReason;
using tavu_test::StatusResult;

// The test's own server answers READDIR with a damaged NAME reply: the
// input fails with 14043 after the handle was closed, and nothing is read
// outside the reply.
TEST(MultiFakeServer, DamagedNameRepliesFailTheirInput) {
    using tavu_test::be32;
    using tavu_test::Bytes;
    using tavu_test::FakeSftpPeer;
    using tavu_test::join;
    using tavu_test::sshString;
    // A NAME entry is a file name, a long name and an attribute block; the flags word 0 says that
    // no attribute fields follow. This entry is sound and takes 9 + 13 + 4 = 26 bytes, so the
    // cases below can put damage before or after it.
    const Bytes entry = join({sshString("a.txt"), sshString("-rw a.txt"), be32(0)});
    // Each body starts with the entry count; the handler adds the type byte and request id. The
    // first case promises 1000 entries but has the 26 bytes of one. The long name length
    // 0xFFFFFFF0 plus 16 is 0 in 32 bits, so a bounds check that adds offset and length in 32 bits
    // would wrap. In "attributes beyond" the second entry's flags 0xF call for 28 bytes of fields
    // and 4 follow, so the damage is met only after one sound entry.
    const std::vector<std::pair<const char *, Bytes>> damaged = {
        {"count beyond the bytes", join({be32(1000), entry})},
        {"name length beyond", join({be32(1), be32(0x7FFFFFFF), Bytes(16, 'a')})},
        {"long name length beyond", join({be32(1), sshString("a"), be32(0xFFFFFFF0u), Bytes(16, 'b')})},
        {"attributes beyond", join({be32(2), entry, sshString("b"), sshString("b"), be32(0xF), be32(1)})},
        {"count of 2^32-1", join({be32(0xFFFFFFFFu), entry})},
    };
    for (const auto &k : damaged) {
        SCOPED_TRACE(k.first);
        FakeSftpPeer peer;
        bool listed = false;
        // Atomic because the handler raises it while the test body polls it further down; listed
        // is touched by the handler alone.
        std::atomic<int> closes{0};
        peer.setHandler([&](FakeSftpPeer &p, const tavu_test::SftpRequest &r) {
            // These are the SFTP request types: 11 OPENDIR, 12 READDIR, 4 CLOSE, 7 LSTAT and 17
            // STAT. The replies built by hand are 102, a handle, and 104, a NAME list.
            switch (r.type) {
            case 11:
                p.reply(join({Bytes{102}, be32(r.id), sshString("dh")}));
                break;
            case 12:
                // The first READDIR gets the damage and later ones get status 1, end of file, so a
                // client that overlooked the damage would reach the end of the listing instead of
                // waiting for a reply.
                if (!listed) {
                    listed = true;
                    p.reply(join({Bytes{104}, be32(r.id), k.second}));
                } else {
                    p.reply(FakeSftpPeer::status(r.id, 1));
                }
                break;
            case 4:
                closes++;
                p.reply(FakeSftpPeer::status(r.id, 0));
                break;
            case 7:
            case 17: {
                std::string path = r.text(0);
                bool dir = path == "/work" || path == "/work/d";
                p.reply(FakeSftpPeer::attrs(r.id, 1, dir ? 040755 : 0100644));
                break;
            }
            default:
                p.answer(r);
            }
        });
        peer.start();
        ASSERT_EQ(0, peer.connect());
        tavu_test::ResultBlocks blocks(peer.get(), 10, 10, 256);
        const char *in[] = {"d/*"};
        EXPECT_EQ(-1, tavu_sftp_delete_files(peer.get(), in, 1));
        EXPECT_EQ(TAVU_SFTP_ERR_MULTI_FAILED, newestReason());
        std::vector<StatusResult> got = blocks.takeStatus();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(TAVU_SFTP_ERR_STATUS_BAD_MESSAGE, got.back().code);
        EXPECT_EQ("d/*", got.back().path);
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
        // The peer may count the CLOSE after the command has returned, so poll for up to 100 steps
        // of 10 ms, about a second. Exactly one is then expected: none would leave the handle
        // open, two would close it twice.
        for (int i = 0; i < 100 && closes == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(1, closes.load());
        // listed and closes are declared after peer and so are destroyed before it; the peer is
        // stopped while the handler's references to them still hold.
        peer.stop();
    }
}

} // namespace

namespace {

using tavu_test::be32;
using tavu_test::Bytes;
using tavu_test::FakeSftpPeer;
using tavu_test::join;
using tavu_test::sshString;

// A server with "/work/d" holding the files names, answering READDIR once
// with readdirReply (built from the request id), then EOF; STAT of an entry
// is answered unless it names silentStat.
struct ListingServer {
    // Takes the request id because a reply must carry the id of the request it answers, and that
    // is not known when the test sets this up.
    std::function<Bytes(uint32_t)> readdirReply;
    std::string silentStat;
    std::atomic<int> closes{0};
    // Not reset by OPENDIR, so one object serves one listing: a second directory opened on it is
    // at its end at once.
    bool listed = false;

    // The handler keeps a pointer to this object, which must therefore stay where it is for as
    // long as the peer can still call it.
    void install(FakeSftpPeer &peer) {
        peer.setHandler([this](FakeSftpPeer &p, const tavu_test::SftpRequest &r) {
            switch (r.type) {
            case 11:
                p.reply(join({Bytes{102}, be32(r.id), sshString("dh")}));
                break;
            case 12:
                p.reply(listed ? FakeSftpPeer::status(r.id, 1) : readdirReply(r.id));
                // Set after the reply was chosen; set before, the first READDIR would already get
                // end of file.
                listed = true;
                break;
            case 4:
                // Counted before the reply is sent, so a client that has seen the reply can rely
                // on the count being raised.
                closes++;
                p.reply(FakeSftpPeer::status(r.id, 0));
                break;
            case 7:
            case 17: {
                std::string path = r.text(0);
                // Leaves the switch without a reply, so the client waits until its own time-out.
                if (!silentStat.empty() && path == silentStat) break;
                bool dir = path == "/work" || path == "/work/d";
                p.reply(FakeSftpPeer::attrs(r.id, 1, dir ? 040755 : 0100644));
                break;
            }
            default:
                p.answer(r);
            }
        });
    }
    // Gives up quietly after about a second, so callers must check closes themselves.
    void waitForClose() {
        for (int i = 0; i < 100 && closes == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

// The entries carry attribute flags 0, so a client learns no file type from the listing and has to
// ask for it, which is what silentStat needs. For {"a", "b"} the reply is 9 bytes of type, id and
// count 2, then 18 bytes for each entry, 45 in all.
Bytes nameReply(uint32_t id, const std::vector<std::string> &names) {
    Bytes b = join({Bytes{104}, be32(id), be32(static_cast<uint32_t>(names.size()))});
    for (const std::string &n : names) b = join({b, sshString(n), sshString("-rw " + n), be32(0)});
    return b;
}

// A READDIR refused by the server closes the handle and fails the input
// with the server's code.
TEST(MultiFakeServer, RefusedReaddirFailsItsInput) {
    FakeSftpPeer peer;
    ListingServer server;
    server.readdirReply = [](uint32_t id) { return FakeSftpPeer::status(id, 3, "denied"); };
    server.install(peer);
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_test::ResultBlocks blocks(peer.get(), 10, 10, 256);
    const char *in[] = {"d/*"};
    EXPECT_EQ(-1, tavu_sftp_delete_files(peer.get(), in, 1));
    EXPECT_EQ(TAVU_SFTP_ERR_MULTI_FAILED, newestReason());
    std::vector<StatusResult> got = blocks.takeStatus();
    // One entry only: a refused listing must not also be reported as a pattern without a match.
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED, got[0].code);
    server.waitForClose();
    EXPECT_EQ(1, server.closes.load());
    peer.stop();
}

// OPENDIR or READDIR refused with a code that has no word of its own fails
// its input with the generic failure, never with 0 (a success).
TEST(MultiFakeServer, RefusalWithoutItsOwnWordFailsTheInput) {
    // Four runs: each code is tried once as the answer to OPENDIR and once as the answer to
    // READDIR.
    for (bool atOpen : {true, false})
        for (uint32_t code : {8u, 31u}) {
            SCOPED_TRACE(std::string(atOpen ? "opendir " : "readdir ") + std::to_string(code));
            FakeSftpPeer peer;
            ListingServer server;
            server.readdirReply = [code](uint32_t id) { return FakeSftpPeer::status(id, code, "no"); };
            server.install(peer);
            if (atOpen)
                peer.setHandler([&server, code](FakeSftpPeer &p, const tavu_test::SftpRequest &r) {
                    // This handler replaces the one from install. No handle is given out here, so
                    // readdirReply is set but not reached in these runs.
                    if (r.type == 11) return p.reply(FakeSftpPeer::status(r.id, code, "no"));
                    if (r.type == 7 || r.type == 17) {
                        std::string path = r.text(0);
                        bool dir = path == "/work" || path == "/work/d";
                        return p.reply(FakeSftpPeer::attrs(r.id, 1, dir ? 040755 : 0100644));
                    }
                    if (r.type == 4) server.closes++;
                    p.answer(r);
                });
            peer.start();
            ASSERT_EQ(0, peer.connect());
            tavu_test::ResultBlocks blocks(peer.get(), 10, 10, 256);
            const char *in[] = {"d/*"};
            EXPECT_EQ(-1, tavu_sftp_delete_files(peer.get(), in, 1));
            std::vector<StatusResult> got = blocks.takeStatus();
            ASSERT_EQ(1u, got.size());
            EXPECT_EQ(TAVU_SFTP_ERR_STATUS_FAILURE, got[0].code);
            EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
            peer.stop();
        }
}

// A reply time-out while an entry's attributes are asked for closes the
// directory handle and ends the command; the next command works.
TEST(MultiFakeServer, TimeoutWhileAnEntryIsExaminedEndsTheCommand) {
    FakeSftpPeer peer(500);
    ListingServer server;
    server.readdirReply = [](uint32_t id) { return nameReply(id, {"a", "b"}); };
    // "a" is answered and "b" is not, so the time-out falls in the middle of the directory with
    // the handle still open.
    server.silentStat = "/work/d/b";
    server.install(peer);
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_test::ResultBlocks blocks(peer.get(), 10, 10, 256);
    const char *in[] = {"d/*"};
    EXPECT_EQ(-1, tavu_sftp_delete_files(peer.get(), in, 1));
    // The newest reason is the time-out itself and not MULTI_FAILED, because the whole command
    // ended and not just one input.
    EXPECT_EQ(TAVU_SFTP_ERR_COMMAND_TIMEOUT, newestReason());
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
    server.waitForClose();
    EXPECT_EQ(1, server.closes.load());
    const char *one[] = {"x.txt"};
    EXPECT_EQ(0, tavu_sftp_delete_files(peer.get(), one, 1)) << peer.session()->causes;
    std::vector<StatusResult> got = blocks.takeStatus();
    // Only "x.txt" is there: whatever the timed-out command had gathered for "a" must not show up
    // among the next command's results.
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("x.txt", got[0].path);
    EXPECT_EQ(0u, got[0].code);
    peer.stop();
}

// Repeated calls of a paused command must bring the same list, count and
// permission bits, and come only once the status block was emptied.
TEST(MultiFakeServer, RepeatedCallsCheckTheirInputs) {
    FakeSftpPeer peer;
    ListingServer server;
    server.readdirReply = [](uint32_t id) { return nameReply(id, {"a", "b", "c", "d", "e"}); };
    server.install(peer);
    peer.start();
    ASSERT_EQ(0, peer.connect());
    tavu_test::ResultBlocks blocks(peer.get(), 2, 2, 256);
    const char *in[] = {"d/*"};
    // Same text in another array, so the refusal below shows that lists are compared by address
    // and not by content.
    const char *copy[] = {"d/*"};
    ASSERT_EQ(-1, tavu_sftp_modify_permission(peer.get(), in, 0700, 0, 1));
    ASSERT_EQ(TAVU_SFTP_ERR_STATUS_BLOCK_FULL, newestReason());
    EXPECT_EQ(-1, tavu_sftp_modify_permission(peer.get(), in, 0700, 0, 1));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_BLOCK_STILL_FULL, newestReason());
    // Emptied first, so that the refusals below come from the changed argument and not from the
    // full block.
    size_t taken = blocks.takeStatus().size();
    EXPECT_EQ(-1, tavu_sftp_modify_permission(peer.get(), in, 0500, 0, 1));
    EXPECT_EQ(TAVU_SFTP_ERR_PERM_CHANGED, newestReason());
    EXPECT_EQ(-1, tavu_sftp_modify_permission(peer.get(), copy, 0700, 0, 1));
    EXPECT_EQ(TAVU_SFTP_ERR_LIST_CHANGED, newestReason());
    EXPECT_EQ(-1, tavu_sftp_delete_files(peer.get(), in, 1));
    EXPECT_EQ(TAVU_SFTP_ERR_WRONG_COMMAND, newestReason());
    // The refused calls left the command paused, so the right arguments can still carry it on.
    EXPECT_EQ(TAVU_SFTP_STATE_MULTI_CHMOD, peer->state);
    int rc = -1;
    // Three files are left and a call can report at most two; the limit of ten keeps a command
    // that makes no progress from looping forever.
    for (int i = 0; i < 10 && rc != 0; i++) {
        rc = tavu_sftp_modify_permission(peer.get(), in, 0700, 0, 1);
        taken += blocks.takeStatus().size();
    }
    EXPECT_EQ(0, rc);
    EXPECT_EQ(5u, taken);
    peer.stop();
}

} // namespace
