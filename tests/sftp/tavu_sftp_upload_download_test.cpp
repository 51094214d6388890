// Downloads and uploads against OpenSSH's sshd and AsyncSSH's SFTP server:
// every size around the request and window boundaries in both directions,
// to and from files and memory, compared byte for byte with what the
// server's file system holds; the callbacks; refusals; resume after a
// dropped connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sftp/sftp_real_servers.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/ssh_server_session.h"
#include "ssh/ssh_socket_seam.h"
#include "ssh/tavu_ssh_fast_paths.h"

namespace {

using tavu_test::Bytes;
using tavu_test::exists;
using tavu_test::getFile;
using tavu_test::newestReason;
using tavu_test::putFile;
using tavu_test::RealServerTest;
using tavu_test::ringCodes;

Bytes randomBytes(size_t n, uint64_t seed) { return tavu_test::TestRng(seed).bytes(n); }

const size_t kSizes[] = {0,          1,          31743,      31744,           31745,          12 * 31744 - 1,
                         12 * 31744, 12 * 31744 + 1, 5u << 20};

class Transfers : public RealServerTest {};

// Every size both ways, file and memory.
TEST_P(Transfers, EverySizeBothWaysByteForByte) {
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        const Bytes data = randomBytes(n, n + 1);
        const std::string tag = std::to_string(n);
        putFile(remote("src" + tag), data);

        ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("src" + tag).c_str(), ("down" + tag).c_str()))
            << c_->session()->causes;
        EXPECT_TRUE(getFile(local("down" + tag)) == data);

        Bytes buf(n + 7, 0xEE);
        uint32_t got = 0;
        ASSERT_EQ(0, tavu_sftp_get_file_content(c_->get(), remote("src" + tag).c_str(), buf.data(),
                                                static_cast<uint32_t>(buf.size()), &got))
            << c_->session()->causes;
        ASSERT_EQ(n, got);
        EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + static_cast<long>(n)) == data);
        EXPECT_EQ(0xEE, buf[n]); // nothing past the file

        ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), ("down" + tag).c_str(), remote("up" + tag).c_str()))
            << c_->session()->causes;
        EXPECT_TRUE(getFile(remote("up" + tag)) == data);

        const uint8_t none = 0;
        ASSERT_EQ(0, tavu_sftp_put_file_content(c_->get(), remote("mem" + tag).c_str(), n == 0 ? &none : data.data(),
                                                static_cast<uint32_t>(n)))
            << c_->session()->causes;
        EXPECT_TRUE(getFile(remote("mem" + tag)) == data);
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->get()->state);
    }
}

// Names without a directory part: the remote working directory and the
// local working directory; the remote file's own name when no local name is
// given; a remote name ending in '/' names the file before it.
TEST_P(Transfers, DefaultNamesAndWorkingDirectories) {
    const Bytes data = randomBytes(1000, 9);
    putFile(remote("plain.bin"), data);
    ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("plain.bin").c_str(), nullptr)) << c_->session()->causes;
    EXPECT_TRUE(getFile(local("plain.bin")) == data);
    std::filesystem::create_directory(local("sub"));
    ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("plain.bin").c_str(), "sub/copy.bin"));
    EXPECT_TRUE(getFile(local("sub/copy.bin")) == data);
    ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), "sub/copy.bin", (remote("renamed.bin") + "/").c_str()));
    EXPECT_TRUE(getFile(remote("renamed.bin")) == data);
    // Without a remote name the file goes to the remote working directory.
    std::strcpy(c_->get()->remote_work_dir, remote_.c_str());
    ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), "plain.bin", nullptr));
    EXPECT_TRUE(getFile(remote("plain.bin")) == data);
    ASSERT_EQ(0, tavu_sftp_put_file_content(c_->get(), "relative.bin", data.data(), 1000));
    EXPECT_TRUE(getFile(remote("relative.bin")) == data);
}

struct Answer {
    int value = 0;
    int calls = 0;
    std::string name;
};
int overwriteCb(const char *name, void *data) {
    auto *a = static_cast<Answer *>(data);
    a->calls++;
    a->name = name;
    return a->value;
}

TEST_P(Transfers, OverwriteCallbackDecides) {
    const Bytes data = randomBytes(40000, 3);
    const Bytes old = randomBytes(100, 4);
    putFile(remote("f"), data);
    putFile(local("f"), old);
    // Without a callback an existing local file is kept.
    EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), remote("f").c_str(), "f"));
    EXPECT_EQ(TAVU_SFTP_ERR_LOCAL_EXISTS, newestReason());
    EXPECT_TRUE(getFile(local("f")) == old);
    Answer a;
    a.value = -1;
    ASSERT_EQ(0, tavu_sftp_set_file_overwrite_callback(c_->get(), overwriteCb, &a));
    EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), remote("f").c_str(), "f"));
    EXPECT_EQ(TAVU_SFTP_ERR_OVERWRITE_REFUSED, newestReason());
    EXPECT_EQ(1, a.calls);
    EXPECT_EQ("f", a.name);
    EXPECT_TRUE(getFile(local("f")) == old);
    a.value = 0;
    ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("f").c_str(), "f"));
    EXPECT_EQ(2, a.calls);
    EXPECT_TRUE(getFile(local("f")) == data);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->get()->state);
    // The remote handle of the refused downloads was closed: the server
    // still works normally.
    ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), "f", remote("g").c_str()));
}

// Missing files and refusals give their codes and leave nothing locally.
TEST_P(Transfers, MissingFilesAndRefusals) {
    EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), remote("missing").c_str(), "out"));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    EXPECT_FALSE(exists(local("out")));
    Bytes buf(10);
    uint32_t got = 0;
    EXPECT_EQ(-1, tavu_sftp_get_file_content(c_->get(), remote("missing").c_str(), buf.data(), 10, &got));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    EXPECT_EQ(-1, tavu_sftp_put_file(c_->get(), "missing_local", remote("x").c_str()));
    EXPECT_EQ(TAVU_SFTP_ERR_LOCAL_STAT, newestReason());
    // Into a remote folder that does not exist.
    putFile(local("l"), randomBytes(10, 1));
    EXPECT_EQ(-1, tavu_sftp_put_file(c_->get(), "l", remote("nodir/x").c_str()));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestReason());
    // A buffer smaller than the file: refused before OPEN.
    putFile(remote("eleven"), randomBytes(11, 2));
    EXPECT_EQ(-1, tavu_sftp_get_file_content(c_->get(), remote("eleven").c_str(), buf.data(), 10, &got));
    EXPECT_EQ(TAVU_SFTP_ERR_CONTENT_BUFFER_SMALL, newestReason());
    // A directory is not a file.
    EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), remote_.c_str(), "out"));
    EXPECT_EQ(TAVU_SFTP_ERR_IS_DIRECTORY, newestReason());
    EXPECT_FALSE(exists(local("out")));
    std::filesystem::create_directory(local("adir"));
    EXPECT_EQ(-1, tavu_sftp_put_file(c_->get(), "adir", remote("x").c_str()));
    EXPECT_EQ(TAVU_SFTP_ERR_IS_DIRECTORY, newestReason());
    EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), remote("eleven").c_str(), "adir"));
    EXPECT_EQ(TAVU_SFTP_ERR_IS_DIRECTORY, newestReason());
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->get()->state);
    // Arguments.
    EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), "", "x"));
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, newestReason());
    EXPECT_EQ(-1, tavu_sftp_get_file_content(c_->get(), "x", buf.data(), 0, &got));
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, newestReason());
    EXPECT_EQ(-1, tavu_sftp_put_file_content(c_->get(), "x", nullptr, 1));
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, newestReason());
}

// A local file that cannot take the bytes (a full device): the download
// fails, also when the bytes were only buffered until the end.
TEST_P(Transfers, LocalWriteFailureIsReported) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Answer a;
    ASSERT_EQ(0, tavu_sftp_set_file_overwrite_callback(c_->get(), overwriteCb, &a));
    for (size_t n : {100u, 200000u}) {
        SCOPED_TRACE(n);
        putFile(remote("f"), randomBytes(n, 12));
        EXPECT_EQ(-1, tavu_sftp_get_file(c_->get(), remote("f").c_str(), "/dev/full"));
        EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SFTP_ERR_LOCAL_WRITE));
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->get()->state);
    }
}

struct ResumeRecord {
    int answer = 1;
    int calls = 0;
    uint32_t direction = 9;
};
int resumeCb(uint32_t direction, const char *, const char *, void *data) {
    auto *r = static_cast<ResumeRecord *>(data);
    r->calls++;
    r->direction = direction;
    return r->answer;
}

// A transfer cut by a dropped connection is resumed on a new connection
// and ends byte-identical.
TEST_P(Transfers, ResumeAfterDroppedConnection) {
    const size_t n = 5u << 20;
    const Bytes data = randomBytes(n, 77);
    putFile(remote("down"), data);
    putFile(local("up"), data);
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        std::unique_ptr<tavu_test::SshSftp> c = connectNew();
        ASSERT_NE(nullptr, c);
        std::atomic<bool> done{false};
        int rc = 0;
        std::thread worker([&] {
            rc = download ? tavu_sftp_get_file(c->get(), remote("down").c_str(), "down")
                          : tavu_sftp_put_file(c->get(), "up", remote("up").c_str());
            done = true;
        });
        const std::string watched = download ? local("down") : remote("up");
        for (int i = 0; i < 20000 && !done; i++) {
            std::error_code ec;
            if (std::filesystem::exists(watched, ec) && std::filesystem::file_size(watched, ec) > (1u << 20)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        c->dropConnection();
        worker.join();
        ASSERT_EQ(-1, rc) << "the transfer ended before the connection was dropped";
        size_t partial = download ? getFile(local("down")).size() : getFile(remote("up")).size();
        EXPECT_LT(partial, n);

        std::unique_ptr<tavu_test::SshSftp> again = connectNew();
        ASSERT_NE(nullptr, again);
        ResumeRecord r;
        ASSERT_EQ(0, tavu_sftp_set_file_resume_callback(again->get(), resumeCb, &r));
        int rc2 = download ? tavu_sftp_get_file(again->get(), remote("down").c_str(), "down")
                           : tavu_sftp_put_file(again->get(), "up", remote("up").c_str());
        ASSERT_EQ(0, rc2) << again->session()->causes;
        EXPECT_EQ(1, r.calls);
        EXPECT_EQ(download ? 0u : 1u, r.direction);
        EXPECT_TRUE((download ? getFile(local("down")) : getFile(remote("up"))) == data);
        tavu_sftp_statistics st{};
        tavu_sftp_get_statistics(again->get(), &st);
        // Only the rest went over the new connection.
        EXPECT_LT(download ? st.bytes_received : st.bytes_sent, n - partial + (1u << 18));
    }
}

// A resume callback that says no starts the file anew; an upload onto an
// existing remote file without one truncates it.
TEST_P(Transfers, ResumeRefusedStartsAnew) {
    const Bytes data = randomBytes(70000, 5);
    putFile(remote("f"), data);
    putFile(local("f"), randomBytes(50, 6));
    Answer a;
    ResumeRecord r;
    r.answer = 0;
    ASSERT_EQ(0, tavu_sftp_set_file_overwrite_callback(c_->get(), overwriteCb, &a));
    ASSERT_EQ(0, tavu_sftp_set_file_resume_callback(c_->get(), resumeCb, &r));
    ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("f").c_str(), "f"));
    EXPECT_EQ(1, r.calls);
    EXPECT_EQ(1, a.calls);
    EXPECT_TRUE(getFile(local("f")) == data);
    putFile(remote("g"), randomBytes(200000, 7));
    ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), "f", remote("g").c_str()));
    EXPECT_EQ(2, r.calls);
    EXPECT_TRUE(getFile(remote("g")) == data);
    // A local file shorter than the remote one cannot be resumed.
    r.answer = 1;
    putFile(local("short"), randomBytes(10, 8));
    EXPECT_EQ(-1, tavu_sftp_put_file(c_->get(), "short", remote("g").c_str()));
    EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SFTP_ERR_LOCAL_READ));
    EXPECT_TRUE(getFile(remote("g")) == data);
}

// A local file longer than the remote one cannot be resumed: the download
// fails at once and leaves the local file as it was, instead of asking for
// data past the end for ever.
TEST_P(Transfers, ResumeOfLongerLocalFileFails) {
    const Bytes data = randomBytes(70000, 21);
    const Bytes longer = randomBytes(100000, 22);
    putFile(remote("f"), data);
    putFile(local("f"), longer);
    ResumeRecord r;
    ASSERT_EQ(0, tavu_sftp_set_file_resume_callback(c_->get(), resumeCb, &r));
    std::atomic<bool> done{false};
    int rc = 0;
    bool told = false; // the error ring belongs to the worker's thread
    std::thread worker([&] {
        rc = tavu_sftp_get_file(c_->get(), remote("f").c_str(), "f");
        told = tavu_test::ringHasCode(TAVU_SFTP_ERR_REMOTE_TAMPERED);
        done = true;
    });
    for (int i = 0; i < 200 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool returned = done;
    if (!returned) c_->dropConnection(); // ends the loop so that the test can go on
    worker.join();
    ASSERT_TRUE(returned) << "the download did not end";
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(1, r.calls);
    EXPECT_TRUE(told);
    EXPECT_TRUE(getFile(local("f")) == longer);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->get()->state);
}

// Non-blocking sockets: every call that meets a pending condition returns
// it and is repeated with the same arguments, as the public API does; the
// transfers still end byte-identical.
TEST_P(Transfers, PendingReturnsAreRepeated) {
    const size_t n = (1u << 20) + 7;
    const Bytes data = randomBytes(n, 11);
    putFile(remote("nb"), data);
    putFile(local("nb_src"), data);
    c_->session()->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    tavu_sftp_ctx *ctx = c_->get();
    Bytes buf(n);
    uint32_t got = 0;
    // The same pointers on every repeated call.
    const std::string src = remote("nb"), up = remote("nb_up"), mem = remote("nb_mem");
    const std::function<int()> steps[] = {
        [&] { return tavu_sftp_get_file(ctx, src.c_str(), "nb_down"); },
        [&] { return tavu_sftp_get_file_content(ctx, src.c_str(), buf.data(), n, &got); },
        [&] { return tavu_sftp_put_file(ctx, "nb_src", up.c_str()); },
        [&] { return tavu_sftp_put_file_content(ctx, mem.c_str(), data.data(), n); },
    };
    long pendings = 0;
    for (const auto &step : steps) {
        // Besides the waits the sockets meet by themselves, a few calls in
        // each direction are made to find the socket busy.
        tavu_test::sendSeam.reset();
        tavu_test::recvSeam.reset();
        for (tavu_test::SocketSeam *seam : {&tavu_test::sendSeam, &tavu_test::recvSeam}) {
            seam->failAt = 300;
            seam->failCode = TAVU_SOCK_ERR_WOULDBLOCK;
            seam->failTimes = 3;
        }
        int rc = -1;
        for (long i = 0; i < 50000000 && rc != 0; i++) {
            rc = step();
            uint32_t code = newestReason();
            if (rc == 0 || code < TAVU_SSH_ERR_NONBLOCK_WRITE || code > TAVU_SSH_ERR_NONBLOCK_READ) break;
            pendings++;
        }
        ASSERT_EQ(0, rc) << c_->session()->causes;
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, ctx->state);
    }
    tavu_test::sendSeam.reset();
    tavu_test::recvSeam.reset();
    EXPECT_GE(pendings, 4 * 2 * 3); // the pending paths really ran
    EXPECT_TRUE(getFile(local("nb_down")) == data);
    EXPECT_TRUE(buf == data);
    EXPECT_TRUE(getFile(remote("nb_up")) == data);
    EXPECT_TRUE(getFile(remote("nb_mem")) == data);
}

// The client rekeys every 512 KiB while files go both ways: the replies
// and window adjusts in flight around each key exchange, some of them
// received ahead with its NEWKEYS, are opened with the keys they were sent
// under, and both files arrive byte for byte.
TEST_P(Transfers, RekeysWhileDataIsInFlight) {
    tavu_test::CountRekeys count;
    c_->session()->rekey_size = 512 * 1024;
    const Bytes data = randomBytes(4u << 20, 77);
    putFile(remote("rk_src"), data);
    ASSERT_EQ(0, tavu_sftp_get_file(c_->get(), remote("rk_src").c_str(), "rk_down")) << c_->session()->causes;
    EXPECT_TRUE(getFile(local("rk_down")) == data);
    const int afterDownload = tavu_test::rekeys();
    EXPECT_GE(afterDownload, 5);
    ASSERT_EQ(0, tavu_sftp_put_file(c_->get(), "rk_down", remote("rk_up").c_str())) << c_->session()->causes;
    EXPECT_TRUE(getFile(remote("rk_up")) == data);
    EXPECT_GE(tavu_test::rekeys() - afterDownload, 5);
}

// The WRITEs of an upload as they go out: each one's data bytes and the SSH
// packets the session had written before it (taken from the request log's
// callback, called just before the request is sent).
struct WriteTrace {
    struct Write {
        uint32_t bytes, data, seq; // SFTP packet bytes, data bytes, SSH packets before it
    };
    tavu_sftp_ctx *ctx = nullptr;
    std::vector<Write> writes;
    uint32_t closeAt = 0; // SSH packets before the CLOSE
    static int record(uint32_t type, uint32_t direction, const char *, uint32_t, void *data) {
        auto *t = static_cast<WriteTrace *>(data);
        if (direction != 1) return 0;
        const uint32_t seq = t->ctx->session->write.seq;
        const uint8_t *p = t->ctx->send_buffer;
        if (type == 6) {
            // length, type, id, string handle, uint64 offset, string data
            const uint32_t handle = tavu_test::getBe32(p + 9);
            t->writes.push_back({t->ctx->send_length, tavu_test::getBe32(p + 13 + handle + 8), seq});
        }
        if (type == 4 && !t->writes.empty() && t->closeAt == 0) t->closeAt = seq;
        return 0;
    }
};

// Against each server's announced maximum packet (32,768 for both): every
// WRITE of an upload, the last piece too, goes out as one SSH packet and
// fills it; the plain path sends WRITEs of 32,768 data bytes, two packets
// each. The file arrives byte for byte.
TEST_P(Transfers, EachWriteIsOneSshPacket) {
    tavu_sftp_ctx *ctx = c_->get();
    const uint32_t maxPacket = ctx->channel->remote_max_packet;
    ASSERT_GT(maxPacket, 1024u);
    WriteTrace trace;
    trace.ctx = ctx;
    ASSERT_EQ(0, tavu_set_sftp_packet_log(ctx, 1));
    ASSERT_EQ(0, tavu_set_sftp_packet_callback(ctx, WriteTrace::record, &trace));
    const Bytes data = randomBytes(9 * 32768 + 1000, 21);
    putFile(local("w_src"), data);
    ASSERT_EQ(0, tavu_sftp_put_file(ctx, "w_src", remote("w_up").c_str())) << c_->session()->causes;
    EXPECT_TRUE(getFile(remote("w_up")) == data);
    ASSERT_GE(trace.writes.size(), 10u);
    ASSERT_NE(0u, trace.closeAt);
    const uint32_t head = trace.writes[0].bytes - trace.writes[0].data;
    const uint32_t most = tavu_ssh_fast_paths() ? std::min(32768u, maxPacket - head) : 32768u;
    uint64_t total = 0;
    for (size_t i = 0; i < trace.writes.size(); i++) {
        SCOPED_TRACE(i);
        const WriteTrace::Write &w = trace.writes[i];
        const bool last = i + 1 == trace.writes.size();
        const uint32_t next = last ? trace.closeAt : trace.writes[i + 1].seq;
        if (!last) {
            EXPECT_EQ(most, w.data);
        }
        EXPECT_EQ(head + w.data, w.bytes);
        EXPECT_EQ((w.bytes + maxPacket - 1) / maxPacket, next - w.seq);
        if (tavu_ssh_fast_paths()) {
            EXPECT_EQ(1u, next - w.seq);
        }
        total += w.data;
    }
    EXPECT_EQ(data.size(), total);
    if (!tavu_ssh_fast_paths()) {
        EXPECT_EQ(2u, trace.writes[1].seq - trace.writes[0].seq); // the runt the fast path saves
    }
    EXPECT_EQ(0, tavu_set_sftp_packet_log(ctx, 0));
}

// Uploads of sizes around one WRITE (as many data bytes as fit the
// server's packet) and around the server's window as the session starts,
// from a file and from memory: each arrives byte for byte.
TEST_P(Transfers, UploadsAroundOneWriteAndTheWindow) {
    tavu_sftp_ctx *ctx = c_->get();
    const uint32_t head = 4 + 1 + 4 + (4 + ctx->file_handle_len) + 8 + 4;
    ASSERT_GT(ctx->channel->remote_max_packet, 1024u);
    const size_t window = std::max(ctx->channel->remote_initial_window, ctx->channel->remote_window);
    ASSERT_GT(window, 100000u) << ctx->channel->remote_initial_window << " " << ctx->channel->remote_window;
    // The handle is not known before the first OPEN (sshd's take 4 bytes):
    // the sizes reach a few bytes either way.
    const size_t most = tavu_ssh_fast_paths() ? std::min<size_t>(32768, ctx->channel->remote_max_packet - head - 4)
                                              : 32768;
    for (size_t n : {most - 8, most - 1, most, most + 1, most + 8, 2 * most + 3, window - 1, window, window + 1}) {
        for (bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (memory ? " from memory" : " from a file"));
            const Bytes data = randomBytes(n, n + 3);
            if (!memory) putFile(local("aw_src"), data);
            int rc = memory ? tavu_sftp_put_file_content(ctx, remote("aw_up").c_str(), data.data(),
                                                         static_cast<uint32_t>(n))
                            : tavu_sftp_put_file(ctx, "aw_src", remote("aw_up").c_str());
            ASSERT_EQ(0, rc) << c_->session()->causes;
            EXPECT_TRUE(getFile(remote("aw_up")) == data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Transfers,
                         testing::Values(tavu_test::ServerKind::Sshd, tavu_test::ServerKind::AsyncSsh),
                         tavu_test::kindName);

} // namespace
