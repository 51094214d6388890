// Transfers against the test's own SFTP server for what real servers do not
// do on request: replies out of order, short DATA, refused WRITEs and
// CLOSEs, replies of the wrong type, hostile file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_local_files.h"
#include "sftp/sftp_ssh_fixture.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/ssh_socket_seam.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_packet.h"

namespace {

namespace fs = std::filesystem;
using tavu_test::Bytes;
using tavu_test::FakeSftpPeer;
using tavu_test::getFile;
using tavu_test::newestReason;
using tavu_test::putFile;
using tavu_test::ringCodes;
using tavu_test::SftpRequest;

// Offset and length of a READ, offset and data of a WRITE.
struct Io {
    uint64_t offset = 0;
    uint32_t length = 0;
    Bytes data;
};
Io parseIo(const SftpRequest &r) {
    size_t next = 0;
    r.str(0, &next);
    Io io;
    io.offset = r.u64(next);
    if (r.type == 5)
        io.length = r.u32(next + 8);
    else
        io.data = r.str(next + 8);
    return io;
}

class PeerTransfers : public testing::Test {
  protected:
    void SetUp() override { local_ = fs::canonical(tavu_test::makeTempDir("tavu_sftp_peer_")).string(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(local_, ec);
    }
    void begin(FakeSftpPeer &peer) {
        peer.start();
        ASSERT_EQ(0, peer.connect());
        ASSERT_EQ(0, tavu_sftp_set_local_work_dir(peer.get(), local_.c_str()));
    }
    std::string local(const std::string &n) const { return local_ + "/" + n; }
    std::string local_;
};

// Replies in another order than the requests (each pair swapped): every
// byte lands at its own offset, both ways.
TEST_F(PeerTransfers, RepliesOutOfOrder) {
    const size_t upSize = 30 * 32768 + 5;
    Bytes held;
    FakeSftpPeer peer; // after what its handler uses, so that it stops first
    peer.file = tavu_test::TestRng(1).bytes(40 * 31744 + 123);
    peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type != 5 && r.type != 6) return p.answer(r);
        Io io = parseIo(r);
        // The answer this request gets, sent now or after the next one.
        bool last = r.type == 5 ? io.offset + io.length >= p.file.size() : io.offset + io.data.size() >= upSize;
        Bytes answer;
        if (r.type == 5) {
            if (io.offset >= p.file.size()) {
                answer = FakeSftpPeer::status(r.id, 1);
            } else {
                size_t n = std::min<uint64_t>(io.length, p.file.size() - io.offset);
                answer = FakeSftpPeer::data(r.id, Bytes(p.file.begin() + static_cast<long>(io.offset),
                                                        p.file.begin() + static_cast<long>(io.offset + n)));
            }
        } else {
            if (p.written.size() < io.offset + io.data.size()) p.written.resize(io.offset + io.data.size());
            std::copy(io.data.begin(), io.data.end(), p.written.begin() + static_cast<long>(io.offset));
            answer = FakeSftpPeer::status(r.id, 0);
        }
        if (held.empty() && !last) {
            held = answer;
            return;
        }
        p.reply(answer);
        if (!held.empty()) p.reply(held);
        held.clear();
    });
    begin(peer);
    ASSERT_EQ(0, tavu_sftp_get_file(peer.get(), "/work/f", "down")) << ringCodes().size();
    EXPECT_TRUE(getFile(local("down")) == peer.file);
    Bytes buf(peer.file.size());
    uint32_t got = 0;
    ASSERT_EQ(0, tavu_sftp_get_file_content(peer.get(), "/work/f", buf.data(), static_cast<uint32_t>(buf.size()), &got));
    EXPECT_TRUE(buf == peer.file);
    Bytes up = tavu_test::TestRng(2).bytes(upSize);
    putFile(local("up"), up);
    ASSERT_EQ(0, tavu_sftp_put_file(peer.get(), "up", "/work/up"));
    EXPECT_TRUE(peer.written == up);
}

// Each WRITE fills one channel packet of the size the server announced,
// its header included, and goes out as one CHANNEL_DATA; the last piece of
// the file too. The plain path fills WRITEs to the 32,768-byte limit and
// lets the channel cut them. Both ways the server gets every byte.
TEST_F(PeerTransfers, EachWriteFitsOneChannelPacket) {
    const uint32_t head = 4 + 1 + 4 + (4 + 2) + 8 + 4; // length, type, id, handle "h1", offset, data length
    for (uint32_t maxPacket : {32768u, 16384u, 5000u, 200u}) {
        SCOPED_TRACE(maxPacket);
        const uint32_t most = tavu_ssh_fast_paths() ? std::min(32768u, maxPacket - head) : 32768u;
        std::vector<std::pair<size_t, int>> writes; // data bytes, CHANNEL_DATA messages
        FakeSftpPeer peer;
        peer.maxPacket = maxPacket;
        peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 6) {
                std::lock_guard<std::mutex> g(p.lock);
                writes.emplace_back(parseIo(r).data.size(), r.pieces);
            }
            p.answer(r);
        });
        begin(peer);
        const size_t size = maxPacket >= 5000 ? 5 * size_t{most} + 77 : 2 * size_t{most} + 5;
        const Bytes up = tavu_test::TestRng(maxPacket).bytes(size);
        putFile(local("up"), up);
        ASSERT_EQ(0, tavu_sftp_put_file(peer.get(), "up", "/work/up"));
        EXPECT_TRUE(peer.written == up);
        std::lock_guard<std::mutex> g(peer.lock);
        ASSERT_EQ((size + most - 1) / most, writes.size());
        for (size_t i = 0; i < writes.size(); i++) {
            SCOPED_TRACE(i);
            const size_t expected = i + 1 < writes.size() ? most : size - i * size_t{most};
            EXPECT_EQ(expected, writes[i].first);
            EXPECT_EQ(static_cast<int>((head + expected + maxPacket - 1) / maxPacket), writes[i].second);
            if (tavu_ssh_fast_paths()) {
                EXPECT_EQ(1, writes[i].second);
            }
        }
    }
}

// READs go out four at a time in one channel message (the first round of
// twelve together), so that the server reads one message and the client
// makes one send for four replies, while eight or more stay in flight. The
// plain path and the packet log (which describes each request) send each
// READ alone. Every offset is asked for once and the file arrives whole.
TEST_F(PeerTransfers, ReadsGoOutInBatches) {
    for (bool log : {false, true}) {
        SCOPED_TRACE(log);
        std::vector<std::pair<int, uint64_t>> reads; // message, offset
        FakeSftpPeer peer;
        peer.file = tavu_test::TestRng(9).bytes(41 * 31744 + 100);
        peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 5) {
                std::lock_guard<std::mutex> g(p.lock);
                reads.emplace_back(r.message, parseIo(r).offset);
            }
            p.answer(r);
        });
        begin(peer);
        ASSERT_EQ(0, tavu_set_sftp_packet_log(peer.get(), log ? 1 : 0));
        ASSERT_EQ(0, tavu_sftp_get_file(peer.get(), "/work/f", "down"));
        EXPECT_TRUE(getFile(local("down")) == peer.file);
        fs::remove(local("down"));
        std::lock_guard<std::mutex> g(peer.lock);
        std::vector<uint64_t> offsets;
        std::map<int, size_t> perMessage;
        for (const auto &[message, offset] : reads) {
            offsets.push_back(offset);
            perMessage[message]++;
        }
        std::sort(offsets.begin(), offsets.end());
        ASSERT_EQ(42u, offsets.size());
        for (size_t i = 0; i < offsets.size(); i++) EXPECT_EQ(i * 31744, offsets[i]);
        const bool batched = tavu_ssh_fast_paths() && !log;
        size_t i = 0;
        for (const auto &[message, count] : perMessage) {
            SCOPED_TRACE(message);
            const size_t expected = !batched ? 1 : i == 0 ? 12 : i + 1 < perMessage.size() ? 4 : 42 - 12 - 4 * (i - 1);
            EXPECT_EQ(expected, count);
            i++;
        }
        EXPECT_EQ(batched ? 9u : 42u, perMessage.size());
    }
}

// DATA shorter than asked: the rest is asked for at the right offset, and
// no request waits for a second DATA. DATA longer than asked is refused.
TEST_F(PeerTransfers, ShortAndLongData) {
    std::mutex lock;
    std::map<uint64_t, int> asked; // offsets asked, how often
    std::atomic<bool> tooLong{false};
    FakeSftpPeer peer;
    peer.file = tavu_test::TestRng(3).bytes(5 * 31744 + 17);
    peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type != 5) return p.answer(r);
        Io io = parseIo(r);
        if (!tooLong) {
            std::lock_guard<std::mutex> g(lock);
            asked[io.offset]++;
        }
        if (io.offset >= p.file.size()) return p.reply(FakeSftpPeer::status(r.id, 1));
        size_t n = std::min<uint64_t>({io.length, p.file.size() - io.offset, 1000 + io.offset % 7});
        if (tooLong) n = io.length + 1;
        Bytes d(n, 0);
        for (size_t i = 0; i < n && io.offset + i < p.file.size(); i++) d[i] = p.file[io.offset + i];
        p.reply(FakeSftpPeer::data(r.id, d));
    });
    begin(peer);
    ASSERT_EQ(0, tavu_sftp_get_file(peer.get(), "/work/f", "down"));
    EXPECT_TRUE(getFile(local("down")) == peer.file);
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto &[offset, times] : asked) EXPECT_EQ(1, times) << offset;
    }
    tooLong = true;
    Bytes buf(peer.file.size());
    uint32_t got = 0;
    EXPECT_EQ(-1, tavu_sftp_get_file_content(peer.get(), "/work/f", buf.data(), static_cast<uint32_t>(buf.size()), &got));
    std::vector<uint32_t> codes = ringCodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(TAVU_SFTP_ERR_DOWNLOAD_CLOSED, codes[0]);
    EXPECT_EQ(TAVU_SFTP_ERR_DATA_TOO_LONG, codes[1]);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
}

// Only STATUS OK counts for a WRITE; a refused CLOSE fails the upload.
TEST_F(PeerTransfers, RefusedWritesAndClose) {
    struct Case {
        const char *name;
        int refuseWrite; // which WRITE (1-based) is answered badly, 0 none
        Bytes (*badWrite)(uint32_t id);
        bool refuseClose;
        std::vector<uint32_t> codes; // newest first
    } cases[] = {
        {"write failure", 3, [](uint32_t id) { return FakeSftpPeer::status(id, 4, "disk full"); }, false,
         {TAVU_SFTP_ERR_UPLOAD_CLOSED, TAVU_SFTP_ERR_STATUS_FAILURE}},
        {"write eof", 1, [](uint32_t id) { return FakeSftpPeer::status(id, 1); }, false,
         {TAVU_SFTP_ERR_UPLOAD_CLOSED, TAVU_SFTP_ERR_STATUS_EOF}},
        {"write code without a word", 2, [](uint32_t id) { return FakeSftpPeer::status(id, 14, "quota"); }, false,
         {TAVU_SFTP_ERR_UPLOAD_CLOSED, TAVU_SFTP_ERR_STATUS_FAILURE}},
        {"write answered with data", 2, [](uint32_t id) { return FakeSftpPeer::data(id, Bytes{1}); }, false,
         {TAVU_SFTP_ERR_UPLOAD_CLOSED, TAVU_SFTP_ERR_UNEXPECTED_PACKET}},
        {"close refused", 0, nullptr, true, {TAVU_SFTP_ERR_STATUS_FAILURE}},
    };
    Bytes up = tavu_test::TestRng(4).bytes(5 * 32768 + 3);
    putFile(local("up"), up);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> writes{0};
        std::atomic<int> closes{0};
        FakeSftpPeer peer;
        peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 6 && ++writes == c.refuseWrite) return p.reply(c.badWrite(r.id));
            if (r.type == 4) {
                closes++;
                if (c.refuseClose) return p.reply(FakeSftpPeer::status(r.id, 4, "write error at close"));
            }
            p.answer(r);
        });
        begin(peer);
        for (bool memory : {false, true}) {
            writes = 0;
            int rc = memory ? tavu_sftp_put_file_content(peer.get(), "/work/up", up.data(),
                                                         static_cast<uint32_t>(up.size()))
                            : tavu_sftp_put_file(peer.get(), "up", "/work/up");
            EXPECT_EQ(-1, rc);
            std::vector<uint32_t> codes = ringCodes();
            codes.resize(std::min(codes.size(), c.codes.size()));
            EXPECT_EQ(c.codes, codes);
            EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
        }
        EXPECT_EQ(2, closes.load()); // the remote file was closed each time
    }
}

// Replies of a type the request never gets are errors, never taken for a
// STATUS.
TEST_F(PeerTransfers, UnexpectedReplyTypes) {
    for (uint8_t asked : {uint8_t(16), uint8_t(17), uint8_t(3), uint8_t(5)}) {
        SCOPED_TRACE(int(asked));
        FakeSftpPeer peer;
        peer.file = Bytes(100, 7);
        peer.setHandler([asked](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == asked && r.id != 0 && !(asked == 16 && r.text(0) == "."))
                return p.reply(tavu_test::join({Bytes{200}, tavu_test::be32(r.id), tavu_test::be32(0)}));
            p.answer(r);
        });
        begin(peer);
        Bytes buf(100);
        uint32_t got = 0;
        EXPECT_EQ(-1, tavu_sftp_get_file_content(peer.get(), "/work/f", buf.data(), 100, &got));
        EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SFTP_ERR_UNEXPECTED_PACKET));
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
    }
}

// Names from the server that would become local file names outside the
// local working directory are refused; nothing is written anywhere.
TEST_F(PeerTransfers, HostileServerNamesAreRefused) {
    fs::create_directory(local("wd"));
    for (std::string name : {".\\..\\evil.txt", "..", ".", "", "c:evil", "a\\b"}) {
        SCOPED_TRACE(name);
        FakeSftpPeer peer;
        peer.file = Bytes(10, 1);
        peer.setHandler([name](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 16 && r.text(0) != ".") return p.reply(FakeSftpPeer::name(r.id, "/work/" + name));
            p.answer(r);
        });
        peer.start();
        ASSERT_EQ(0, peer.connect());
        ASSERT_EQ(0, tavu_sftp_set_local_work_dir(peer.get(), local("wd").c_str()));
        EXPECT_EQ(-1, tavu_sftp_get_file(peer.get(), "/work/f", nullptr));
        EXPECT_EQ(TAVU_SFTP_ERR_BAD_NAME, newestReason());
        EXPECT_TRUE(fs::is_empty(local("wd")));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(local_), fs::directory_iterator()));
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
    }
}

// Server refusals during the transfer: the cause, then 14071, and the
// handle is closed; an OPEN refused gives 14059 below the code.
TEST_F(PeerTransfers, RefusalsDuringTheTransfer) {
    std::atomic<int> closes{0};
    std::atomic<bool> denyOpen{false};
    FakeSftpPeer peer;
    peer.file = tavu_test::TestRng(9).bytes(100000);
    peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
        if (r.type == 5) return p.reply(FakeSftpPeer::status(r.id, 3, "denied"));
        if (r.type == 3 && denyOpen) return p.reply(FakeSftpPeer::status(r.id, 3, "denied"));
        if (r.type == 4) closes++;
        p.answer(r);
    });
    begin(peer);
    EXPECT_EQ(-1, tavu_sftp_get_file(peer.get(), "/work/f", "out"));
    std::vector<uint32_t> codes = ringCodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(TAVU_SFTP_ERR_DOWNLOAD_CLOSED, codes[0]);
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED, codes[1]);
    EXPECT_TRUE(getFile(local("out")).empty());
    denyOpen = true;
    EXPECT_EQ(-1, tavu_sftp_get_file(peer.get(), "/work/f", "out2"));
    codes = ringCodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED, codes[0]);
    EXPECT_EQ(TAVU_SFTP_ERR_OPEN_STATUS, codes[1]);
    EXPECT_FALSE(tavu_test::exists(local("out2")));
    peer.stop();
    EXPECT_EQ(1, closes.load());
}

// The connection lost while the first READ is still unanswered and later
// ones were stored: the local file keeps only the bytes that arrived
// without a gap, so that a resume cannot leave a hole behind a success.
TEST_F(PeerTransfers, LostConnectionLeavesNoGapInTheLocalFile) {
    std::vector<SftpRequest> reads;
    const Bytes file = tavu_test::TestRng(11).bytes(20 * 31744);
    {
        FakeSftpPeer peer;
        peer.file = file;
        peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type != 5) return p.answer(r);
            reads.push_back(r);
            if (reads.size() < 12) return; // all twelve are sent before any is answered
            for (const SftpRequest &q : reads) {
                Io io = parseIo(q);
                if (io.offset == 0) continue; // held back for ever
                p.reply(FakeSftpPeer::data(q.id, Bytes(p.file.begin() + static_cast<long>(io.offset),
                                                       p.file.begin() + static_cast<long>(io.offset + io.length))));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the client stores them
            tavu_test::socketShutdown(p.serverFd());
        });
        begin(peer);
        EXPECT_EQ(-1, tavu_sftp_get_file(peer.get(), "/work/f", "down"));
    } // the context is gone: whatever it still held is in the file
    const Bytes got = getFile(local("down"));
    ASSERT_LE(got.size(), file.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin())) << got.size() << " bytes, not a prefix";
}

// A file that grows or shrinks on the server while it is read.
TEST_F(PeerTransfers, RemoteFileChangingSize) {
    for (long delta : {-40000L, 40000L}) {
        SCOPED_TRACE(delta);
        FakeSftpPeer peer;
        peer.file = tavu_test::TestRng(10).bytes(100000);
        long d = delta;
        peer.setHandler([d](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 3) p.file.resize(static_cast<size_t>(static_cast<long>(p.file.size()) + d));
            if (r.type == 17) return p.reply(FakeSftpPeer::attrs(r.id, 100000, 0100644)); // the size before

            p.answer(r);
        });
        begin(peer);
        Bytes buf(200000);
        uint32_t got = 0;
        EXPECT_EQ(-1, tavu_sftp_get_file_content(peer.get(), "/work/f", buf.data(), 200000, &got));
        EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SFTP_ERR_REMOTE_TAMPERED));
    }
}

} // namespace

namespace {

// What a peer's handler saw of the WRITEs of an upload: their offsets and
// data sizes, and the bytes of every request with its length field.
struct UploadLog {
    std::mutex lock;
    std::vector<std::pair<uint64_t, size_t>> writes;
    std::vector<int> pieces; // CHANNEL_DATA messages of each WRITE
    uint64_t requestBytes = 0;
    void record(const SftpRequest &r) {
        std::lock_guard<std::mutex> g(lock);
        requestBytes += 4 + 1 + (r.type == 1 ? 0 : 4) + r.body.size();
        if (r.type != 6) return;
        Io io = parseIo(r);
        writes.emplace_back(io.offset, io.data.size());
        pieces.push_back(r.pieces);
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock);
        writes.clear();
        pieces.clear();
        requestBytes = 0;
    }
};

// Uploads from a file and from memory, of sizes around one WRITE and around
// the server's window, with windows that the server gives back in steps:
// the file arrives byte for byte in WRITEs that are full but the last, in
// order; the byte counters count each request once; with the request log
// on, each logged WRITE is the one that went out.
TEST_F(PeerTransfers, UploadsAroundWritesAndWindows) {
    const uint32_t head = 4 + 1 + 4 + (4 + 2) + 8 + 4; // length, type, id, handle "h1", offset, data length
    struct Case {
        const char *label;
        uint32_t window, adjustEvery, maxPacket;
        bool log;
    } cases[] = {
        {"large window", 1u << 30, 0, 32768, false},
        {"window of a few WRITEs", 100000, 50000, 32768, false},
        {"window shorter than a WRITE", 20000, 20000, 32768, false},
        {"small packets", 1u << 30, 0, 5000, false},
        {"request log on", 100000, 50000, 32768, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        const uint32_t most = tavu_ssh_fast_paths() ? std::min(32768u, k.maxPacket - head) : 32768u;
        const size_t big = k.window < (1u << 30) ? k.window : 0;
        std::vector<size_t> sizes = {0, 1, most - 1, most, most + 1, 3 * size_t{most} + 11, 3u << 20};
        if (big != 0) sizes.insert(sizes.end(), {big - 1, big, big + 1});
        UploadLog seen;
        FakeSftpPeer peer;
        peer.window = k.window;
        peer.adjustEvery = k.adjustEvery;
        peer.maxPacket = k.maxPacket;
        peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
            seen.record(r);
            p.answer(r);
        });
        begin(peer);
        tavu_sftp_ctx *ctx = peer.get();
        struct Logged {
            tavu_sftp_ctx *ctx;
            std::vector<Bytes> writes; // the WRITEs as the log saw them
        } logged{ctx, {}};
        if (k.log) {
            ASSERT_EQ(0, tavu_set_sftp_packet_log(ctx, 1));
            auto cb = [](uint32_t type, uint32_t direction, const char *, uint32_t, void *d) {
                auto *l = static_cast<Logged *>(d);
                if (type == 6 && direction == 1)
                    l->writes.emplace_back(l->ctx->send_buffer, l->ctx->send_buffer + l->ctx->send_length);
                return 0;
            };
            ASSERT_EQ(0, tavu_set_sftp_packet_callback(ctx, cb, &logged));
        }
        for (size_t n : sizes) {
            for (bool memory : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << (memory ? " from memory" : " from a file"));
                const Bytes up = tavu_test::TestRng(n + 5).bytes(n);
                if (!memory) putFile(local("up"), up);
                {
                    std::lock_guard<std::mutex> g(peer.lock);
                    peer.written.clear();
                }
                seen.clear();
                logged.writes.clear();
                tavu_sftp_statistics before{}, after{};
                tavu_sftp_get_statistics(ctx, &before);
                const uint8_t none = 0;
                int rc = memory ? tavu_sftp_put_file_content(ctx, "/work/up", n == 0 ? &none : up.data(),
                                                             static_cast<uint32_t>(n))
                                : tavu_sftp_put_file(ctx, "up", "/work/up");
                ASSERT_EQ(0, rc) << ringCodes()[0];
                tavu_sftp_get_statistics(ctx, &after);
                std::lock_guard<std::mutex> g(seen.lock);
                std::lock_guard<std::mutex> g2(peer.lock);
                EXPECT_TRUE(peer.written == up);
                EXPECT_EQ(seen.requestBytes, after.bytes_sent - before.bytes_sent);
                ASSERT_EQ((n + most - 1) / most, seen.writes.size());
                for (size_t i = 0; i < seen.writes.size(); i++) {
                    EXPECT_EQ(i * uint64_t{most}, seen.writes[i].first) << i;
                    EXPECT_EQ(std::min<size_t>(most, n - i * size_t{most}), seen.writes[i].second) << i;
                    if (tavu_ssh_fast_paths() && k.window >= (1u << 30)) {
                        EXPECT_EQ(1, seen.pieces[i]) << i;
                    }
                }
                if (k.log) {
                    ASSERT_EQ(seen.writes.size(), logged.writes.size());
                    for (size_t i = 0; i < logged.writes.size(); i++) {
                        const Bytes &w = logged.writes[i];
                        ASSERT_EQ(head + seen.writes[i].second, w.size()) << i;
                        EXPECT_TRUE(Bytes(w.begin() + head, w.end()) ==
                                    Bytes(up.begin() + static_cast<long>(seen.writes[i].first),
                                          up.begin() + static_cast<long>(seen.writes[i].first + seen.writes[i].second)))
                            << i;
                    }
                }
            }
        }
    }
}

// Non-blocking uploads whose sends would block in the middle of WRITEs,
// that owe the server answers (its keep-alives) or that rekey every 200 KB
// under a key exchange that first reports pending: every call is repeated
// until done, each WRITE goes out once, and the file arrives byte for byte.
int g_kexCalls = 0;
TEST_F(PeerTransfers, WritesThatMustWaitAreSentOnce) {
    struct Case {
        const char *label;
        int64_t blockAt; // stream offset of the sends that would block, -1 never
        bool keepAlives, rekey;
    } cases[] = {
        {"sends that would block", 70000, false, false},
        {"owed answers", -1, true, false},
        {"owed answers whose sends would block", 70000, true, false},
        {"key exchanges", -1, false, true},
        {"key exchanges and sends that would block", 150000, false, true},
    };
    const Bytes up = tavu_test::TestRng(31).bytes((1u << 20) + 9);
    putFile(local("up"), up);
    for (const Case &k : cases) {
        for (bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.label << (memory ? " from memory" : " from a file"));
            UploadLog seen;
            std::atomic<int> writes{0};
            FakeSftpPeer peer;
            peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
                seen.record(r);
                if (r.type == 6 && k.keepAlives && ++writes % 3 == 1)
                    p.message(tavu_test::join({Bytes{80}, tavu_test::sshString("keepalive@openssh.com"), Bytes{1}}));
                p.answer(r);
            });
            begin(peer);
            tavu_sftp_ctx *ctx = peer.get();
            tavu_ssh_session_ctx *s = peer.session();
            g_kexCalls = 0;
            if (k.rekey) {
                s->rekey_size = 200000;
                tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *x) {
                    // Its own message, then a pending return; done when called again.
                    if (++g_kexCalls % 2 == 0) return 0;
                    // It is built where the caller's payload was, and sent
                    // whole (a wait of its own would need a read of its own).
                    static const Bytes kKexinit(40, 20);
                    const uint32_t mode = x->response_timeout;
                    x->response_timeout = 3000;
                    EXPECT_EQ(0, tavu_ssh_packet_write(x, kKexinit.data(), static_cast<uint32_t>(kKexinit.size())));
                    x->response_timeout = mode;
                    tavu_ssh_error_push(16, 2001);
                    return 2001;
                });
            }
            s->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
            tavu_test::sendSeam.reset();
            tavu_test::sendSeam.failAt = k.blockAt;
            tavu_test::sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
            tavu_test::sendSeam.failTimes = 3;
            int rc = -1;
            long pendings = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (rc != 0 && std::chrono::steady_clock::now() < deadline) {
                rc = memory ? tavu_sftp_put_file_content(ctx, "/work/up", up.data(), static_cast<uint32_t>(up.size()))
                            : tavu_sftp_put_file(ctx, "up", "/work/up");
                const uint32_t code = newestReason();
                if (rc == 0 || code < TAVU_SSH_ERR_NONBLOCK_WRITE || code > TAVU_SSH_ERR_NONBLOCK_READ) break;
                pendings++;
            }
            tavu_test::sendSeam.reset();
            tavu_ssh_set_kex_driver_for_test(nullptr);
            ASSERT_EQ(0, rc) << ringCodes()[0];
            EXPECT_GT(pendings, 0);
            s->response_timeout = 3000;
            peer.stop();
            EXPECT_TRUE(peer.written == up);
            std::vector<uint64_t> offsets;
            for (const auto &w : seen.writes) offsets.push_back(w.first);
            std::sort(offsets.begin(), offsets.end());
            EXPECT_TRUE(std::adjacent_find(offsets.begin(), offsets.end()) == offsets.end()) << "a WRITE went twice";
            const int kexinits = static_cast<int>(std::count(peer.others.begin(), peer.others.end(), 20));
            const int refusals = static_cast<int>(std::count(peer.others.begin(), peer.others.end(), 82));
            EXPECT_EQ(k.rekey ? g_kexCalls / 2 : 0, kexinits);
            if (k.rekey) {
                EXPECT_GE(kexinits, 4);
            }
            EXPECT_EQ(k.keepAlives ? (writes.load() + 2) / 3 : 0, refusals);
        }
    }
}

// A local file that shrinks or grows while it is uploaded (changed when the
// server sees the first WRITE): the upload fails with the local read error
// instead of sending fewer or more bytes than the size it announced, and the
// remote file is closed; what went out is the file's start, byte for byte.
TEST_F(PeerTransfers, LocalFileChangingDuringAnUpload) {
    struct Case {
        const char *label;
        void (*change)(const std::string &path);
    } cases[] = {
        {"shrinks", [](const std::string &path) { fs::resize_file(path, 100000); }},
        {"grows", [](const std::string &path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        const Bytes up = tavu_test::TestRng(41).bytes(4u << 20);
        putFile(local("changing"), up);
        std::atomic<int> writes{0}, closes{0};
        const std::string path = local("changing");
        FakeSftpPeer peer;
        peer.setHandler([&](FakeSftpPeer &p, const SftpRequest &r) {
            if (r.type == 6 && ++writes == 1) k.change(path);
            if (r.type == 4) closes++;
            p.answer(r);
        });
        begin(peer);
        EXPECT_EQ(-1, tavu_sftp_put_file(peer.get(), "changing", "/work/up"));
        EXPECT_TRUE(tavu_test::ringHasCode(TAVU_SFTP_ERR_LOCAL_READ));
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
        peer.stop();
        EXPECT_EQ(1, closes.load());
        ASSERT_LE(peer.written.size(), up.size());
        EXPECT_TRUE(Bytes(up.begin(), up.begin() + static_cast<long>(peer.written.size())) == peer.written);
    }
}

// A remote name longer than a canonical path can hold is refused before
// anything is asked of the server, never written past the path.
TEST(PeerTransfersNames, RemoteNameLongerThanAPathIsRefused) {
    FakeSftpPeer peer;
    peer.start();
    ASSERT_EQ(0, peer.connect());
    for (size_t n : {size_t(4096), size_t(4097), size_t(6000)}) {
        SCOPED_TRACE(n);
        const std::string name(n, 'a');
        const uint8_t data[3] = {1, 2, 3};
        EXPECT_EQ(-1, tavu_sftp_put_file_content(peer.get(), name.c_str(), data, 3));
        EXPECT_EQ(TAVU_SFTP_ERR_JOINED_TOO_LONG, newestReason());
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, peer->state);
    }
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(0, tavu_sftp_put_file_content(peer.get(), "/work/short", data, 3));
    peer.stop();
}

} // namespace
