#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_zlib.h"
#include "ssh/ssh_packet_peer.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/ssh_socket_seam.h"
#include "support/socket_pair.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::PeerAlgo;
using tavu_test::PeerPacket;
using tavu_test::recvSeam;
using tavu_test::sendSeam;
using tavu_test::toHex;

const uint32_t kRemoteId = 7;

Bytes u32(uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes str(const std::string &t) { return cat({u32(static_cast<uint32_t>(t.size())), Bytes(t.begin(), t.end())}); }
Bytes dataMsg(uint32_t to, const Bytes &d) { return cat({Bytes{94}, u32(to), u32(static_cast<uint32_t>(d.size())), d}); }
Bytes confirmation(uint32_t to, uint32_t window, uint32_t maxPacket) {
    return cat({Bytes{91}, u32(to), u32(kRemoteId), u32(window), u32(maxPacket)});
}
Bytes adjust(uint32_t to, uint32_t add) { return cat({Bytes{93}, u32(to), u32(add)}); }

// Size on the wire of an unencrypted, unauthenticated packet (RFC 4253
// section 6: at least 4 bytes of padding, whole 8-byte blocks).
uint32_t plainPacketSize(uint32_t payload) {
    uint32_t pad = 8 - (payload + 5) % 8;
    if (pad < 4) pad += 8;
    return 5 + payload + pad;
}

bool hasWord(uint32_t id, uint32_t code) {
    for (uint32_t w : ringWords())
        if (w == tavu_ssh_error_word(id, code)) return true;
    return false;
}
uint32_t newestCode() {
    std::vector<uint32_t> w = ringWords();
    return w.empty() ? 0 : (w.front() & 0xFFFFu);
}

class ChannelTest : public testing::Test {
  protected:
    void SetUp() override {
        sendSeam.reset();
        recvSeam.reset();
        ASSERT_TRUE(tavu_test::makeSocketPair(fds_));
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->socket = fds_[0];
        s_->major = TAVU_SSH_STATE_CONNECTED;
        s_->rekey_interval = 0;
        s_->rekey_size = 0;
        s_->response_timeout = 5000; // a wait that is never answered fails the test
        peer_ = std::make_unique<tavu_test::PacketPeer>(fds_[1], PeerAlgo(), PeerAlgo());
        tavu_ssh_error_clear();
    }
    void TearDown() override {
        for (tavu_ssh_channel_ctx *&c : owned_) tavu_ssh_channel_free(&c);
        tavu_ssh_free_session_context(&s_);
        tavu_test::socketClose(fds_[0]);
        tavu_test::socketClose(fds_[1]);
        sendSeam.reset();
        recvSeam.reset();
    }
    tavu_ssh_channel_ctx *create(uint32_t window = 1024, uint32_t maxPacket = 32768) {
        tavu_ssh_channel_ctx *c = tavu_ssh_channel_create(s_, window, maxPacket);
        if (c != nullptr) owned_.push_back(c);
        return c;
    }
    // A channel with the "sftp" subsystem started, the server's window and
    // maximum packet as given.
    tavu_ssh_channel_ctx *started(uint32_t window, uint32_t maxPacket) {
        tavu_ssh_channel_ctx *c = create();
        peer_->send(confirmation(c->local_id, window, maxPacket));
        EXPECT_EQ(0, tavu_ssh_channel_open(c));
        peer_->read();
        peer_->send(cat({Bytes{99}, u32(c->local_id)}));
        EXPECT_EQ(0, tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP));
        peer_->read();
        return c;
    }
    Bytes fromClient() {
        PeerPacket p = peer_->read();
        EXPECT_TRUE(p.ok);
        return p.payload;
    }
    int write(tavu_ssh_channel_ctx *c, const Bytes &d) {
        return tavu_ssh_channel_write(c, d.data(), static_cast<uint32_t>(d.size()));
    }
    // Everything the client sent as CHANNEL_DATA, read until total bytes came.
    Bytes dataFromClient(uint32_t total, std::vector<uint32_t> *sizes) {
        Bytes all;
        while (all.size() < total) {
            Bytes m = fromClient();
            if (m.size() < 9 || m[0] != 94) {
                ADD_FAILURE() << "not CHANNEL_DATA: " << toHex(m);
                break;
            }
            EXPECT_EQ(toHex(u32(kRemoteId)), toHex(Bytes(m.begin() + 1, m.begin() + 5)));
            EXPECT_EQ(toHex(u32(static_cast<uint32_t>(m.size() - 9))), toHex(Bytes(m.begin() + 5, m.begin() + 9)));
            sizes->push_back(static_cast<uint32_t>(m.size() - 9));
            all.insert(all.end(), m.begin() + 9, m.end());
        }
        return all;
    }
    // Writes d completely while the peer reads (more than the socket holds);
    // what the peer received.
    Bytes writeWhileReading(tavu_ssh_channel_ctx *c, const Bytes &d, std::vector<uint32_t> *sizes) {
        Bytes sent;
        std::thread reader([&] { sent = dataFromClient(static_cast<uint32_t>(d.size()), sizes); });
        EXPECT_EQ(0, write(c, d));
        reader.join();
        return sent;
    }
    bool socketIsEmpty() {
        uint8_t b;
        return tavu_test::socketRecvNow(fds_[1], &b, 1) < 0;
    }

    TAVU_SOCKET fds_[2] = {TAVU_INVALID_SOCKET, TAVU_INVALID_SOCKET};
    tavu_ssh_session_ctx *s_ = nullptr;
    std::unique_ptr<tavu_test::PacketPeer> peer_;
    std::vector<tavu_ssh_channel_ctx *> owned_;
};

TEST_F(ChannelTest, CreateChecksItsArguments) {
    struct Case {
        bool session;
        uint32_t window, maxPacket, code;
    } cases[] = {
        {false, 1024, 32768, 7012}, {true, 511, 32768, 7025}, {true, 1025, 32768, 7025},
        {true, 1024, 127, 7024},    {true, 1024, 32769, 7024},
    };
    for (const Case &k : cases) {
        tavu_ssh_error_clear();
        EXPECT_EQ(nullptr, tavu_ssh_channel_create(k.session ? s_ : nullptr, k.window, k.maxPacket));
        EXPECT_EQ(tavu_ssh_error_word(21, k.code), tavu_ssh_error_pop()) << k.window << " " << k.maxPacket;
    }
    tavu_ssh_channel_ctx *a = create(1024, 32768);
    tavu_ssh_channel_ctx *b = create(512, 128);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1u << 30, a->local_window_size);
    EXPECT_EQ(1u << 30, a->local_window_remaining);
    EXPECT_EQ(512u << 20, b->local_window_size);
    EXPECT_EQ(1u, a->local_id);
    EXPECT_EQ(2u, b->local_id);
    EXPECT_STREQ("session", a->type);
    EXPECT_EQ(TAVU_SSH_CHANNEL_IDLE, a->state);
    EXPECT_EQ(a, s_->channels->first);
    EXPECT_EQ(b, s_->channels->last);
    EXPECT_EQ(b, tavu_ssh_channel_find(s_, 2));
}

TEST_F(ChannelTest, OpenSubsystemDataEofAndClose) {
    tavu_ssh_channel_ctx *c = create();
    peer_->send(confirmation(1, 200000, 32768));
    ASSERT_EQ(0, tavu_ssh_channel_open(c));
    EXPECT_EQ(hex("5a 00000007 73657373696f6e 00000001 40000000 00008000"), fromClient());
    EXPECT_EQ(TAVU_SSH_CHANNEL_OPEN, c->state);
    EXPECT_EQ(kRemoteId, c->remote_id);
    EXPECT_EQ(200000u, c->remote_window);

    peer_->send(hex("63 00000001"));
    ASSERT_EQ(0, tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP));
    EXPECT_EQ(cat({hex("62 00000007"), str("subsystem"), hex("01"), str("sftp")}), fromClient());
    EXPECT_EQ(TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED, c->state);

    Bytes big = tavu_test::TestRng(3).bytes(100000);
    std::vector<uint32_t> sizes;
    EXPECT_EQ(big, writeWhileReading(c, big, &sizes));
    EXPECT_EQ((std::vector<uint32_t>{32768, 32768, 32768, 1696}), sizes);
    EXPECT_EQ(100000u, c->remote_window);

    // A 500-byte message read 100 bytes at a time: one socket read.
    Bytes reply = tavu_test::TestRng(4).bytes(500);
    peer_->send(dataMsg(1, reply));
    Bytes got;
    for (int i = 0; i < 5; i++) {
        uint8_t buf[100];
        ASSERT_EQ(100, tavu_ssh_channel_read(c, buf, sizeof buf)) << i;
        got.insert(got.end(), buf, buf + 100);
        if (i == 0) {
            EXPECT_EQ((1u << 30) - 500, c->local_window_remaining);
        }
    }
    EXPECT_EQ(reply, got);

    // After the server's EOF a read fails, a write and the close still run.
    peer_->send(hex("60 00000001"));
    uint8_t buf[16];
    EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_TRUE(hasWord(72, 7023));
    EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(tavu_ssh_error_word(41, 7023), ringWords().front());
    ASSERT_EQ(0, write(c, hex("0102")));
    EXPECT_EQ(dataMsg(kRemoteId, hex("0102")), fromClient());

    peer_->send(hex("61 00000001"));
    ASSERT_EQ(0, tavu_ssh_channel_close(c));
    EXPECT_EQ(hex("61 00000007"), fromClient());
    EXPECT_EQ(TAVU_SSH_CHANNEL_CLOSED, c->state);
    EXPECT_EQ(0u, s_->pending_channel_step);
    EXPECT_TRUE(socketIsEmpty());
}

TEST_F(ChannelTest, RefusalsOfTheServer) {
    tavu_ssh_channel_ctx *c = create();
    peer_->send(cat({hex("5c 00000001 00000002"), str("no more sessions"), str("")}));
    EXPECT_EQ(-1, tavu_ssh_channel_open(c));
    EXPECT_EQ(tavu_ssh_error_word(23, 7009), ringWords().front());
    EXPECT_EQ(TAVU_SSH_CHANNEL_IDLE, c->state);
    EXPECT_EQ(0u, s_->pending_channel_step);
    fromClient();
    // Opened again, it is confirmed this time.
    peer_->send(confirmation(1, 1000, 1000));
    ASSERT_EQ(0, tavu_ssh_channel_open(c));
    fromClient();
    peer_->send(hex("64 00000001"));
    EXPECT_EQ(-1, tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP));
    EXPECT_EQ(tavu_ssh_error_word(32, 7014), ringWords().front());
    EXPECT_EQ(TAVU_SSH_CHANNEL_OPEN, c->state);
    fromClient();
    // The server closes the channel while the client waits for the reply.
    peer_->send(hex("61 00000001"));
    EXPECT_EQ(-1, tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP));
    EXPECT_EQ(tavu_ssh_error_word(74, 7022), ringWords().front());
    fromClient();
    EXPECT_EQ(-1, tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP));
    EXPECT_EQ(tavu_ssh_error_word(41, 7022), ringWords().front());
    // The close is still allowed and needs no second CLOSE from the server.
    ASSERT_EQ(0, tavu_ssh_channel_close(c));
    EXPECT_EQ(hex("61 00000007"), fromClient());
    EXPECT_TRUE(socketIsEmpty());
}

TEST_F(ChannelTest, OperationGuard) {
    tavu_ssh_channel_ctx *c = create();
    uint8_t buf[4] = {};
    struct Case {
        uint32_t major;
        uint32_t word;
    } cases[] = {
        {TAVU_SSH_STATE_DISCONNECTING, tavu_ssh_error_word(40, 7018)},
        {TAVU_SSH_STATE_USER_AUTH, tavu_ssh_error_word(40, 7028)},
        {TAVU_SSH_STATE_IDLE, tavu_ssh_error_word(40, 7028)},
    };
    for (const Case &k : cases) {
        s_->major = k.major;
        EXPECT_EQ(-1, tavu_ssh_channel_open(c));
        EXPECT_EQ(k.word, ringWords().front());
        EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
        EXPECT_EQ(k.word, ringWords().front());
    }
    s_->major = TAVU_SSH_STATE_CONNECTED;
    EXPECT_EQ(-1, tavu_ssh_channel_open(nullptr));
    EXPECT_EQ(tavu_ssh_error_word(23, 7012), ringWords().front());
    EXPECT_EQ(-1, tavu_ssh_channel_read(c, nullptr, 4));
    EXPECT_EQ(tavu_ssh_error_word(34, 7012), ringWords().front());
    EXPECT_EQ(-1, tavu_ssh_channel_write(c, buf, sizeof buf));
    EXPECT_EQ(tavu_ssh_error_word(37, 7016), ringWords().front());
    EXPECT_EQ(-1, tavu_ssh_channel_subsystem(c, 1));
    EXPECT_EQ(tavu_ssh_error_word(32, 7012), ringWords().front());
    EXPECT_EQ(-1, tavu_ssh_channel_subsystem(c, 0));
    EXPECT_EQ(tavu_ssh_error_word(32, 7008), ringWords().front());
    EXPECT_EQ(-1, tavu_ssh_channel_close(c));
    EXPECT_EQ(tavu_ssh_error_word(37, 7016), ringWords().front());
    EXPECT_TRUE(socketIsEmpty());
}

TEST_F(ChannelTest, PendingOpenResumesAndKeepsOthersOut) {
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    tavu_ssh_channel_ctx *c = create();
    tavu_ssh_channel_ctx *other = create();
    sendSeam.failAt = 0;
    sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    EXPECT_EQ(-1, tavu_ssh_channel_open(c));
    EXPECT_EQ(2001u, newestCode());
    EXPECT_EQ(TAVU_SSH_CHANNEL_IDLE, c->state);
    EXPECT_EQ(TAVU_SSH_CHANNEL_OP_OPEN, s_->pending_channel_step);
    EXPECT_EQ(-1, tavu_ssh_channel_open(other));
    EXPECT_EQ(tavu_ssh_error_word(40, 7021), ringWords().front());
    EXPECT_EQ(-1, tavu_ssh_channel_close(c));
    EXPECT_EQ(tavu_ssh_error_word(40, 7020), ringWords().front());
    // Sent now; the reply has not come yet (the socket would block).
    EXPECT_EQ(-1, tavu_ssh_channel_open(c));
    EXPECT_EQ(2003u, newestCode());
    EXPECT_EQ(TAVU_SSH_CHANNEL_OPEN_SENT, c->state);
    EXPECT_EQ(hex("5a 00000007 73657373696f6e 00000001 40000000 00008000"), fromClient());
    peer_->send(confirmation(1, 5000, 4000));
    ASSERT_EQ(0, tavu_ssh_channel_open(c));
    EXPECT_EQ(0u, s_->pending_channel_step);
    EXPECT_EQ(4000u, c->remote_max_packet);
    EXPECT_TRUE(socketIsEmpty()); // one OPEN only
}

// A write that stops after some messages (at a message boundary or inside
// one) continues with the rest of the same bytes and nothing twice.
TEST_F(ChannelTest, PendingWriteResendsOnlyTheRest) {
    struct Case {
        const char *label;
        int64_t failAfter; // bytes of the stream that go out first
    } cases[] = {
        {"after two messages", 2 * int64_t(plainPacketSize(9 + 32768))},
        {"inside the third message", 2 * int64_t(plainPacketSize(9 + 32768)) + 1000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        tavu_ssh_channel_ctx *c = started(1u << 30, 32768);
        s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
        Bytes big = tavu_test::TestRng(9).bytes(100000);
        sendSeam.reset();
        sendSeam.failAt = k.failAfter;
        sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
        EXPECT_EQ(-1, write(c, big));
        EXPECT_EQ(2001u, newestCode());
        EXPECT_EQ(65536u, c->pending_sent);
        Bytes other = big;
        EXPECT_EQ(-1, write(c, other));
        EXPECT_EQ(tavu_ssh_error_word(34, 7015), ringWords().front());
        EXPECT_EQ(-1, tavu_ssh_channel_open(c));
        EXPECT_EQ(tavu_ssh_error_word(40, 7020), ringWords().front());
        std::vector<uint32_t> sizes;
        EXPECT_EQ(big, writeWhileReading(c, big, &sizes));
        EXPECT_EQ((std::vector<uint32_t>{32768, 32768, 32768, 1696}), sizes);
        EXPECT_TRUE(socketIsEmpty());
        EXPECT_EQ(0u, s_->pending_channel_step);
        s_->response_timeout = 5000;
    }
}

// Subsystem and close: a send that would block and a reply not yet there
// each leave the step to the next call, which sends nothing twice.
TEST_F(ChannelTest, PendingSubsystemAndCloseResume) {
    tavu_ssh_channel_ctx *c = create();
    peer_->send(confirmation(1, 1000, 1000));
    ASSERT_EQ(0, tavu_ssh_channel_open(c));
    fromClient();
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    struct Step {
        const char *label;
        int (*call)(tavu_ssh_channel_ctx *);
        uint32_t op;
        Bytes request, reply;
        uint32_t stateAfter;
    } steps[] = {
        {"subsystem", [](tavu_ssh_channel_ctx *x) { return tavu_ssh_channel_subsystem(x, 0); },
         TAVU_SSH_CHANNEL_OP_SUBSYSTEM, cat({hex("62 00000007"), str("subsystem"), hex("01"), str("sftp")}),
         hex("63 00000001"), TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED},
        {"close", tavu_ssh_channel_close, TAVU_SSH_CHANNEL_OP_CLOSE, hex("61 00000007"), hex("61 00000001"),
         TAVU_SSH_CHANNEL_CLOSED},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(k.label);
        sendSeam.failAt = sendSeam.moved;
        sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
        sendSeam.failTimes = 1;
        EXPECT_EQ(-1, k.call(c));
        EXPECT_EQ(2001u, newestCode());
        EXPECT_EQ(k.op, s_->pending_channel_step);
        EXPECT_TRUE(socketIsEmpty());
        EXPECT_EQ(-1, k.call(c));
        EXPECT_EQ(2003u, newestCode());
        EXPECT_EQ(k.request, fromClient());
        peer_->send(k.reply);
        ASSERT_EQ(0, k.call(c));
        EXPECT_EQ(k.stateAfter, c->state);
        EXPECT_EQ(0u, s_->pending_channel_step);
        EXPECT_TRUE(socketIsEmpty());
    }
}

TEST_F(ChannelTest, WriteKeepsToTheServersWindow) {
    // A window smaller than the server's packet size is used as it is.
    tavu_ssh_channel_ctx *c = started(1000, 32768);
    Bytes d = tavu_test::TestRng(5).bytes(3000);
    // Other messages for the channel that come before the adjust are kept.
    peer_->send(dataMsg(1, hex("aabb")));
    peer_->send(adjust(1, 1500));
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    EXPECT_EQ(-1, write(c, d));
    EXPECT_EQ(2003u, newestCode()); // the window is shut again, no adjust yet
    EXPECT_EQ(2500u, c->pending_sent);
    EXPECT_EQ(0u, c->remote_window);
    peer_->send(adjust(1, 100000));
    ASSERT_EQ(0, write(c, d));
    std::vector<uint32_t> sizes;
    EXPECT_EQ(d, dataFromClient(3000, &sizes));
    EXPECT_EQ((std::vector<uint32_t>{1000, 1500, 500}), sizes);
    EXPECT_EQ(99500u, c->remote_window);
    uint8_t buf[8];
    ASSERT_EQ(2, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(hex("aabb"), Bytes(buf, buf + 2));
}

// The server's EOF ends a write that waits for window; once the channel is
// closed and opened again, other data may be written.
TEST_F(ChannelTest, EofDuringAWindowWaitAndReopen) {
    tavu_ssh_channel_ctx *c = started(4, 32768);
    Bytes d = hex("00112233445566778899");
    peer_->send(hex("60 00000001"));
    EXPECT_EQ(-1, write(c, d));
    EXPECT_EQ(tavu_ssh_error_word(72, 7023), ringWords().front());
    EXPECT_EQ(4u, c->pending_sent);
    EXPECT_EQ(dataMsg(kRemoteId, hex("00112233")), fromClient());
    EXPECT_EQ(-1, write(c, hex("01")));
    EXPECT_EQ(tavu_ssh_error_word(34, 7015), ringWords().front());
    peer_->send(hex("61 00000001"));
    ASSERT_EQ(0, tavu_ssh_channel_close(c));
    EXPECT_EQ(hex("61 00000007"), fromClient());

    peer_->send(confirmation(1, 1000, 32768));
    ASSERT_EQ(0, tavu_ssh_channel_open(c));
    fromClient();
    peer_->send(hex("63 00000001"));
    ASSERT_EQ(0, tavu_ssh_channel_subsystem(c, 0));
    fromClient();
    ASSERT_EQ(0, write(c, hex("01")));
    EXPECT_EQ(dataMsg(kRemoteId, hex("01")), fromClient());
}

// Server data the caller's buffer does not take at once is handed out by
// the next reads in order, also when other packets were read meanwhile (a
// write waiting for the server's window reads one over the packet buffer).
TEST_F(ChannelTest, DataTheCallerLeavesIsHandedOutNext) {
    struct Case {
        const char *label;
        uint32_t first; // bytes the first read asks for
        bool otherRead;
    } cases[] = {
        {"one byte, then the rest", 1, false},
        {"a length field first", 4, false},
        {"all but one byte", 2999, false},
        {"a length field, then a window wait", 4, true},
        {"one byte, then a window wait", 1, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        tavu_ssh_channel_ctx *c = started(k.otherRead ? 0 : 1u << 30, 32768);
        const Bytes d = tavu_test::TestRng(k.first).bytes(3000);
        peer_->send(dataMsg(c->local_id, d));
        Bytes got(k.first);
        ASSERT_EQ(static_cast<int>(k.first), tavu_ssh_channel_read(c, got.data(), k.first));
        if (k.otherRead) {
            peer_->send(adjust(c->local_id, 100));
            ASSERT_EQ(0, write(c, hex("0102")));
            EXPECT_EQ(dataMsg(kRemoteId, hex("0102")), fromClient());
        }
        while (got.size() < d.size()) {
            uint8_t buf[1000];
            int n = tavu_ssh_channel_read(c, buf, sizeof buf);
            ASSERT_GT(n, 0);
            got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(d, got);
        EXPECT_EQ(0u, c->view_len);
        EXPECT_EQ(nullptr, s_->rd.view_holder);
        EXPECT_EQ((1u << 30) - 3000, c->local_window_remaining);
        // The next message starts where this one ended.
        peer_->send(dataMsg(c->local_id, hex("aabbcc")));
        uint8_t buf[8];
        ASSERT_EQ(3, tavu_ssh_channel_read(c, buf, sizeof buf));
        EXPECT_EQ(hex("aabbcc"), Bytes(buf, buf + 3));
    }
}

// Messages of exactly the window and the maximum packet: a write of the
// server's whole window goes as one message, one byte more waits for the
// window; server data of the local maximum packet is read whole, or one
// byte short and then the last byte.
TEST_F(ChannelTest, DataExactlyAtTheWindowAndMaximumPacket) {
    tavu_ssh_channel_ctx *c = started(32768, 32768);
    const Bytes whole = tavu_test::TestRng(21).bytes(32768);
    std::vector<uint32_t> sizes;
    EXPECT_EQ(whole, writeWhileReading(c, whole, &sizes));
    EXPECT_EQ((std::vector<uint32_t>{32768}), sizes);
    EXPECT_EQ(0u, c->remote_window);
    peer_->send(adjust(c->local_id, 32768));
    peer_->send(adjust(c->local_id, 1));
    const Bytes more = tavu_test::TestRng(22).bytes(32769);
    sizes.clear();
    EXPECT_EQ(more, writeWhileReading(c, more, &sizes));
    EXPECT_EQ((std::vector<uint32_t>{32768, 1}), sizes);

    for (uint32_t ask : {32768u, 32767u}) {
        SCOPED_TRACE(ask);
        const Bytes in = tavu_test::TestRng(ask).bytes(32768);
        peer_->send(dataMsg(c->local_id, in));
        Bytes got(32768);
        ASSERT_EQ(static_cast<int>(ask), tavu_ssh_channel_read(c, got.data(), ask));
        if (ask < 32768) {
            ASSERT_EQ(1, tavu_ssh_channel_read(c, got.data() + ask, 1));
        }
        EXPECT_EQ(in, got);
    }
    EXPECT_TRUE(socketIsEmpty());
}

TEST_F(ChannelTest, ZeroMaximumPacketOfTheServerRefusesWrites) {
    tavu_ssh_channel_ctx *c = started(1000, 0);
    EXPECT_EQ(-1, write(c, hex("01")));
    EXPECT_EQ(tavu_ssh_error_word(80, 7026), ringWords().front());
    EXPECT_EQ(0u, s_->pending_channel_step);
}

TEST_F(ChannelTest, LowLocalWindowIsRestoredBeforeTheNextRead) {
    tavu_ssh_channel_ctx *c = started(1000, 32768);
    const uint32_t low = 20 * 32768;
    c->local_window_remaining = low; // as if the server had used the rest
    peer_->send(dataMsg(1, Bytes(100, 0x5a)));
    uint8_t buf[200];
    ASSERT_EQ(100, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(low - 100, c->local_window_remaining);
    EXPECT_TRUE(socketIsEmpty());
    peer_->send(dataMsg(1, Bytes(10, 0x5b)));
    ASSERT_EQ(10, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(adjust(kRemoteId, (1u << 30) - (low - 100)), fromClient());
    EXPECT_EQ((1u << 30) - 10, c->local_window_remaining);
}

TEST_F(ChannelTest, LengthsOfServerDataAreChecked) {
    tavu_ssh_channel_ctx *c = started(1000, 32768);
    uint8_t buf[64];
    // A data length past the end of the message.
    peer_->send(cat({hex("5e 00000001"), u32(40), Bytes(10, 1)}));
    EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(tavu_ssh_error_word(72, 7007), ringWords().front());
    peer_->send(hex("5e 00000001 0000"));
    EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(tavu_ssh_error_word(72, 7007), ringWords().front());
    // An empty message hands out nothing; the next one is read.
    peer_->send(dataMsg(1, {}));
    peer_->send(dataMsg(1, hex("0a0b0c")));
    ASSERT_EQ(3, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(hex("0a0b0c"), Bytes(buf, buf + 3));
    // A window adjust past 2^32 - 1 stops there.
    c->remote_window = 0xFFFFFF00u;
    peer_->send(adjust(1, 0x1000));
    peer_->send(dataMsg(1, hex("01")));
    ASSERT_EQ(1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(0xFFFFFFFFu, c->remote_window);
}

TEST_F(ChannelTest, FreeUnlinksAndForgetsTheChannel) {
    tavu_ssh_channel_ctx *a = create();
    tavu_ssh_channel_ctx *b = create();
    tavu_ssh_channel_ctx *d = create();
    owned_.clear();
    ASSERT_EQ(0, tavu_ssh_channel_dispatch(b, hex("63 00000002").data(), 5, 99));
    s_->pending_channel_step = TAVU_SSH_CHANNEL_OP_OPEN;
    s_->pending_channel = b;
    s_->window_adjust_channel = b;
    tavu_ssh_channel_free(&b);
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0u, s_->pending_channel_step);
    EXPECT_EQ(nullptr, s_->pending_channel);
    EXPECT_EQ(nullptr, s_->window_adjust_channel);
    EXPECT_EQ(a->next, d);
    EXPECT_EQ(d->prev, a);
    EXPECT_EQ(nullptr, tavu_ssh_channel_find(s_, 2));
    // After a session cleanup the channels are detached and still freed.
    tavu_ssh_channel_cleanup(s_);
    EXPECT_EQ(nullptr, a->session);
    tavu_ssh_channel_free(&a);
    tavu_ssh_channel_free(&d);
    EXPECT_EQ(nullptr, s_->channels->first);
    tavu_ssh_channel_free(nullptr);
    tavu_ssh_channel_free(&a);
}

// Requests of the server that want a reply are answered while the client
// waits for data, as RFC 4253 and 4254 ask: a server's keep-alive must not
// end a session that waits on a slow reply.
TEST_F(ChannelTest, RequestsOfTheServerAreAnswered) {
    tavu_ssh_channel_ctx *c = started(100000, 32768);
    const uint32_t unknownSeq = peer_->outgoing().seq;
    peer_->send(hex("0a 00"));                                   // a type nobody defined
    peer_->send(cat({Bytes{96 + 54}, u32(1)}));                    // one past the channel types
    peer_->send(cat({Bytes{80}, str("keepalive@openssh.com"), hex("01")}));
    peer_->send(cat({Bytes{80}, str("no-reply@example.com"), hex("00")}));
    peer_->send(cat({Bytes{98}, u32(1), str("keepalive@openssh.com"), hex("01")}));
    peer_->send(cat({Bytes{98}, u32(1), str("exit-status"), hex("00 00000000")}));
    peer_->send(cat({Bytes{98}, u32(1), str("cut short")}));     // no want-reply byte: no answer
    peer_->send(dataMsg(1, hex("a1a2")));
    uint8_t buf[8];
    ASSERT_EQ(2, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(hex("a1a2"), Bytes(buf, buf + 2));
    EXPECT_EQ(cat({Bytes{3}, u32(unknownSeq)}), fromClient());
    EXPECT_EQ(cat({Bytes{3}, u32(unknownSeq + 1)}), fromClient());
    EXPECT_EQ(hex("52"), fromClient());
    EXPECT_EQ(cat({Bytes{100}, u32(kRemoteId)}), fromClient());
    EXPECT_TRUE(socketIsEmpty());
    // The session goes on.
    ASSERT_EQ(0, write(c, hex("0102")));
    EXPECT_EQ(dataMsg(kRemoteId, hex("0102")), fromClient());
}

// An answer whose write would block waits; the next write of the caller
// sends it first, then its own message.
TEST_F(ChannelTest, AnswerThatCannotGoWaitsForTheNextWrite) {
    tavu_ssh_channel_ctx *c = started(100000, 32768);
    peer_->send(cat({Bytes{98}, u32(1), str("keepalive@openssh.com"), hex("01")}));
    peer_->send(dataMsg(1, hex("b1")));
    sendSeam.failAt = sendSeam.moved;
    sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    uint8_t buf[8];
    ASSERT_EQ(1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_TRUE(socketIsEmpty());
    EXPECT_EQ(1u, s_->reply_count);
    ASSERT_EQ(0, write(c, hex("0304")));
    EXPECT_EQ(0u, s_->reply_count);
    EXPECT_EQ(cat({Bytes{100}, u32(kRemoteId)}), fromClient());
    EXPECT_EQ(dataMsg(kRemoteId, hex("0304")), fromClient());
}

// During a key exchange only its own messages may go: the answer waits.
TEST_F(ChannelTest, AnswersWaitOutsideTheConnectedState) {
    s_->major = TAVU_SSH_STATE_USER_AUTH;
    peer_->send(cat({Bytes{80}, str("keepalive@openssh.com"), hex("01")}));
    peer_->send(hex("34"));
    ASSERT_EQ(0, tavu_ssh_packet_read(s_, &s_->rd_data.data, &s_->rd_data.capacity, &s_->rd_data.length, 0, 52));
    EXPECT_TRUE(socketIsEmpty());
    EXPECT_EQ(1u, s_->reply_count);
    s_->major = TAVU_SSH_STATE_CONNECTED;
    ASSERT_EQ(0, tavu_ssh_packet_write(s_, hex("02 00000000").data(), 5));
    EXPECT_EQ(hex("52"), fromClient());
    EXPECT_EQ(hex("02 00000000"), fromClient());
}

// The server's stderr (EXTENDED_DATA) uses up window and is dropped; it
// never reaches the data stream.
TEST_F(ChannelTest, ExtendedDataUsesWindowAndIsDropped) {
    tavu_ssh_channel_ctx *c = started(100000, 32768);
    const uint32_t full = c->local_window_remaining;
    peer_->send(cat({Bytes{95}, u32(1), u32(1), str(std::string(1000, 'e'))}));
    peer_->send(dataMsg(1, hex("c1c2c3")));
    uint8_t buf[16];
    ASSERT_EQ(3, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(hex("c1c2c3"), Bytes(buf, buf + 3));
    EXPECT_EQ(full - 1003, c->local_window_remaining);
    // Near the end of the window, extended data makes the client adjust it.
    c->local_window_remaining = 20 * 32768 + 10;
    peer_->send(cat({Bytes{95}, u32(1), u32(1), str(std::string(20, 'e'))}));
    peer_->send(dataMsg(1, hex("d1")));
    ASSERT_EQ(1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(adjust(kRemoteId, full - (20 * 32768 - 10)), fromClient());
    // A cut-short message is refused.
    peer_->send(cat({Bytes{95}, u32(1), u32(1), u32(50), Bytes(10, 'e')}));
    EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
    EXPECT_EQ(tavu_ssh_error_word(72, 7007), ringWords().front());
}

// Data beyond the local maximum packet or the window left is a protocol
// error, whether it comes to the read or is queued meanwhile. (The read
// restores a window below one packet before it reads, so only queued data
// can meet a short window.)
TEST_F(ChannelTest, ServerDataBeyondPacketOrWindowIsRefused) {
    auto message = [](uint8_t type, uint32_t to, uint32_t size) {
        Bytes d(size, 0x33);
        return type == 94 ? dataMsg(to, d) : cat({Bytes{95}, u32(to), u32(1), u32(size), d});
    };
    uint8_t buf[64];
    for (uint8_t type : {94, 95}) {
        SCOPED_TRACE(int(type));
        tavu_ssh_channel_ctx *c = started(100000, 32768);
        const uint32_t full = c->local_window_remaining;
        peer_->send(message(type, c->local_id, 32769));
        EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
        EXPECT_TRUE(hasWord(72, 7007));
        EXPECT_EQ(full, c->local_window_remaining);
        tavu_ssh_error_clear();
    }
    struct Case {
        uint32_t window;
        uint32_t size;
        uint8_t type;
    } cases[] = {
        {1u << 30, 32769, 94}, {1u << 30, 32769, 95}, // more than the maximum packet
        {1000, 1001, 94},      {1000, 1001, 95},      // more than the window left
    };
    tavu_ssh_channel_ctx *c = started(100000, 32768);
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.window << " " << k.size << " " << int(k.type));
        tavu_ssh_channel_ctx *other = started(100000, 32768);
        other->local_window_remaining = k.window;
        other->close_sent = 1; // no window adjust for it meanwhile
        peer_->send(message(k.type, other->local_id, k.size));
        EXPECT_EQ(-1, tavu_ssh_channel_read(c, buf, sizeof buf));
        EXPECT_TRUE(hasWord(k.type == 94 ? 42 : 72, 7007));
        EXPECT_EQ(k.window, other->local_window_remaining);
        tavu_ssh_error_clear();
    }
    // Data that fits is still taken.
    peer_->send(dataMsg(c->local_id, hex("e1")));
    ASSERT_EQ(1, tavu_ssh_channel_read(c, buf, sizeof buf));
}

// A server that allows packets beyond the client's buffers: a large write
// goes out in chunks of at most 32 KiB.
TEST_F(ChannelTest, LargeWriteToAServerWithHugePacketsIsChunked) {
    tavu_ssh_channel_ctx *c = started(64u << 20, 4u << 20);
    Bytes big = tavu_test::TestRng(9).bytes(1300000);
    std::vector<uint32_t> sizes;
    EXPECT_EQ(big, writeWhileReading(c, big, &sizes));
    for (uint32_t n : sizes) EXPECT_LE(n, 32768u);
    EXPECT_EQ(40u, sizes.size());
    EXPECT_EQ((64u << 20) - 1300000, c->remote_window);
}


// The write room: a message written there goes out as one CHANNEL_DATA,
// byte for byte, also when its send would block and is repeated with the
// same address, or an owed answer must go first; the room is refused when
// the write could not send the message whole from there.
TEST_F(ChannelTest, WriteRoomSendsTheMessageWhereItLies) {
    if (!tavu_ssh_fast_paths()) {
        tavu_ssh_channel_ctx *c = started(100000, 32768);
        EXPECT_EQ(nullptr, tavu_ssh_channel_write_room(c, 100));
        return;
    }
    struct Send {
        const char *label;
        uint32_t len;
        int64_t blockAt; // stream bytes sent before a send would block, -1 never
        bool reply;      // an answer owed to the server goes first
    } sends[] = {
        {"one byte", 1, -1, false},
        {"the largest chunk", 32768, -1, false},
        {"would block inside it", 20000, 700, false},
        {"would block before it", 20000, 0, false},
        {"after an owed answer", 3000, -1, true},
        {"owed answer and its send would block", 3000, 0, true},
    };
    tavu_ssh_channel_ctx *c = started(1u << 30, 32768);
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    for (const Send &k : sends) {
        SCOPED_TRACE(k.label);
        const Bytes reply = hex("52");
        if (k.reply) tavu_ssh_queue_reply(s_, reply.data(), 1);
        const Bytes msg = tavu_test::TestRng(k.len).bytes(k.len);
        uint8_t *room = tavu_ssh_channel_write_room(c, k.len);
        ASSERT_NE(nullptr, room);
        std::memcpy(room, msg.data(), k.len);
        sendSeam.reset();
        sendSeam.failAt = k.blockAt;
        sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
        sendSeam.failTimes = 1;
        const uint32_t before = c->remote_window;
        int rc = tavu_ssh_channel_write(c, room, k.len);
        if (k.blockAt >= 0) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(2001u, newestCode());
            EXPECT_EQ(nullptr, tavu_ssh_channel_write_room(c, k.len)); // the cut message goes first
            rc = tavu_ssh_channel_write(c, room, k.len);
        }
        ASSERT_EQ(0, rc);
        if (k.reply) {
            EXPECT_EQ(reply, fromClient());
        }
        EXPECT_EQ(dataMsg(kRemoteId, msg), fromClient());
        EXPECT_TRUE(socketIsEmpty());
        EXPECT_EQ(before - k.len, c->remote_window);
        EXPECT_EQ(0u, s_->pending_channel_step);
    }
    sendSeam.reset();
    s_->response_timeout = 5000;

    struct Refusal {
        const char *label;
        uint32_t window, maxPacket, len;
        std::function<void(tavu_ssh_channel_ctx *, tavu_ssh_session_ctx *)> set;
    } refusals[] = {
        {"nothing to write", 100000, 32768, 0, nullptr},
        {"beyond the server's packet", 100000, 1000, 1001, nullptr},
        {"beyond the server's window", 1000, 32768, 1001, nullptr},
        {"beyond the write chunk", 64u << 20, 4u << 20, 32769, nullptr},
        {"window adjust due", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *x, tavu_ssh_session_ctx *) { x->local_window_remaining = 20 * 32768 - 1; }},
        {"window adjust waiting", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *, tavu_ssh_session_ctx *t) { t->window_adjust_pending = 1; }},
        {"other operation half done", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *, tavu_ssh_session_ctx *t) { t->pending_channel_step = TAVU_SSH_CHANNEL_OP_OPEN; }},
        {"key exchange under way", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *, tavu_ssh_session_ctx *t) { t->major = TAVU_SSH_STATE_REKEY; }},
        {"compression", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *, tavu_ssh_session_ctx *t) { t->write.comp = &tavu_ssh_comp_zlib; }},
        {"closed by the server", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *x, tavu_ssh_session_ctx *) { x->close_received = 1; }},
        {"subsystem not started", 100000, 32768, 10,
         [](tavu_ssh_channel_ctx *x, tavu_ssh_session_ctx *) { x->state = TAVU_SSH_CHANNEL_OPEN; }},
    };
    for (const Refusal &k : refusals) {
        SCOPED_TRACE(k.label);
        tavu_ssh_channel_ctx *x = started(k.window, k.maxPacket);
        if (k.len > 0) {
            EXPECT_NE(nullptr, tavu_ssh_channel_write_room(x, k.len - 1)); // one byte less fits
        }
        const tavu_ssh_session_ctx saved = *s_;
        if (k.set) k.set(x, s_);
        tavu_ssh_error_clear();
        EXPECT_EQ(nullptr, tavu_ssh_channel_write_room(x, k.len));
        EXPECT_TRUE(ringWords().empty());
        s_->major = saved.major;
        s_->window_adjust_pending = saved.window_adjust_pending;
        s_->pending_channel_step = saved.pending_channel_step;
        s_->write.comp = saved.write.comp;
        x->state = TAVU_SSH_CHANNEL_DATA_ALLOWED;
        x->close_received = 0;
    }
}

} // namespace
