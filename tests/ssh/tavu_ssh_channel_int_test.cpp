/*
 * Drives the receiving half of a channel with no server or socket: each test builds SSH channel
 * messages as hex bytes and hands them straight to the dispatcher. The dispatcher changes the
 * channel's queue, windows, flags and state, and pushes words on the error stack, which the tests
 * pop to check. Queued messages leave again through tavu_ssh_channel_take_queued, which looks them
 * up by message type. Every message names channel 1 in its first field, the id SetUp gives to c_.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/ssh_test_channels.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;

// The session is set to connected by hand, so no handshake runs. TearDown clears the channels
// first because that call still needs the session, which is freed after it.
class ChannelQueueTest : public testing::Test {
  protected:
    void SetUp() override {
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->major = TAVU_SSH_STATE_CONNECTED;
        c_ = add(1);
    }
    void TearDown() override {
        channels_.clear(s_);
        tavu_ssh_free_session_context(&s_);
    }
    tavu_ssh_channel_ctx *add(uint32_t id) { return channels_.add(s_, id); }
    // The type argument is the message's own first byte, so m must not be empty.
    int dispatch(const Bytes &m) {
        return tavu_ssh_channel_dispatch(c_, m.data(), static_cast<uint32_t>(m.size()), m[0]);
    }
    std::vector<uint8_t> queuedTypes() const {
        std::vector<uint8_t> t;
        for (tavu_ssh_channel_packet *p = c_->queue->first; p != nullptr; p = p->next) t.push_back(p->type);
        return t;
    }
    tavu_ssh_session_ctx *s_ = nullptr;
    tavu_ssh_channel_ctx *c_ = nullptr;
    tavu_test::TestChannels channels_;
};

TEST_F(ChannelQueueTest, MessagesAreQueuedInOrderAndTakenByType) {
    Bytes confirm = hex("5b 00000001 00000009 00100000 00008000");
    Bytes data = hex("5e 00000001 00000003 616263");
    Bytes success = hex("63 00000001");
    ASSERT_EQ(0, dispatch(data));
    ASSERT_EQ(0, dispatch(confirm));
    ASSERT_EQ(0, dispatch(success));
    EXPECT_EQ((std::vector<uint8_t>{94, 91, 99}), queuedTypes());
    // Only the payload counts against the window: the message is 12 bytes long, but the 9 bytes of
    // type, channel id and length are free, so 1073741824 drops by 3.
    EXPECT_EQ((1u << 30) - 3, c_->local_window_remaining);

    uint8_t *out = nullptr;
    uint32_t cap = 64, len = 0;
    ASSERT_EQ(0, tavu_sftp_malloc(&out, cap));
    ASSERT_EQ(0, tavu_ssh_channel_take_queued(c_, 91, &out, &cap, &len));
    EXPECT_EQ(confirm, Bytes(out, out + len));
    // Asking for a type that is not queued fails and leaves the other entries in place, as the two
    // later takes show.
    EXPECT_EQ(-1, tavu_ssh_channel_take_queued(c_, 97, &out, &cap, &len));
    // A buffer too small takes over the queued copy.
    uint8_t *small = nullptr;
    // Two bytes cannot hold the 12-byte data message, so both the pointer and the capacity are
    // replaced; the capacity reads 12 afterwards.
    uint32_t smallCap = 2;
    ASSERT_EQ(0, tavu_sftp_malloc(&small, smallCap));
    ASSERT_EQ(0, tavu_ssh_channel_take_queued(c_, 94, &small, &smallCap, &len));
    EXPECT_EQ(data, Bytes(small, small + len));
    EXPECT_EQ(data.size(), smallCap);
    EXPECT_EQ((std::vector<uint8_t>{99}), queuedTypes());
    ASSERT_EQ(0, tavu_ssh_channel_take_queued(c_, 99, &out, &cap, &len));
    // Both ends must be null once the last entry is gone, or a later append could link to a
    // removed packet.
    EXPECT_EQ(nullptr, c_->queue->first);
    EXPECT_EQ(nullptr, c_->queue->last);
    tavu_sftp_free(out);
    tavu_sftp_free(small);
}

TEST_F(ChannelQueueTest, FailuresAnswerTheirRequests) {
    ASSERT_EQ(0, dispatch(hex("5c 00000001 00000001 00000000 00000000"))); // OPEN_FAILURE
    ASSERT_EQ(0, dispatch(hex("64 00000001")));                            // FAILURE
    uint8_t *out = nullptr;
    uint32_t cap = 64, len = 0;
    ASSERT_EQ(0, tavu_sftp_malloc(&out, cap));
    // A caller waiting for success (99) also gets the failure (100) and tells them apart by the
    // first byte. The same holds for 91 and 92 below. The takes run against arrival order, so
    // position in the queue does not matter.
    ASSERT_EQ(0, tavu_ssh_channel_take_queued(c_, 99, &out, &cap, &len));
    EXPECT_EQ(100, out[0]);
    ASSERT_EQ(0, tavu_ssh_channel_take_queued(c_, 91, &out, &cap, &len));
    EXPECT_EQ(92, out[0]);
    tavu_sftp_free(out);
}

TEST_F(ChannelQueueTest, EofCloseAndWindowAdjust) {
    // Starts from an empty error stack, so that each pop below returns the word pushed by the
    // dispatch just before it.
    tavu_ssh_error_clear();
    ASSERT_EQ(0, dispatch(hex("60 00000001")));
    EXPECT_EQ(1, c_->eof_received);
    // End-of-file and close report through the error stack even though dispatch returns 0.
    EXPECT_EQ(tavu_ssh_error_word(71, 7023), tavu_ssh_error_pop());
    ASSERT_EQ(0, dispatch(hex("61 00000001")));
    EXPECT_EQ(1, c_->close_received);
    EXPECT_EQ(tavu_ssh_error_word(45, 7022), tavu_ssh_error_pop());
    EXPECT_EQ((std::vector<uint8_t>{96, 97}), queuedTypes());
    // The server's close alone is not enough: the state changes only once both sides have sent
    // theirs.
    EXPECT_NE(uint32_t(TAVU_SSH_CHANNEL_CLOSED), c_->state);
    // With our close sent, the server's close ends the channel.
    c_->close_sent = 1;
    ASSERT_EQ(0, dispatch(hex("61 00000001")));
    EXPECT_EQ(uint32_t(TAVU_SSH_CHANNEL_CLOSED), c_->state);
    // Closing also drops the 96 and 97 entries that were still waiting.
    EXPECT_EQ(nullptr, c_->queue->first);
    // A closed channel stores nothing more.
    EXPECT_EQ(-1, dispatch(hex("5e 00000001 00000000")));
    EXPECT_EQ(tavu_ssh_error_word(42, 7007), tavu_ssh_error_pop());

    c_->remote_window = 0xFFFFFF00u;
    ASSERT_EQ(0, dispatch(hex("5d 00000001 00000010")));
    EXPECT_EQ(0xFFFFFF10u, c_->remote_window);
    // 0xFFFFFF10 + 0x1000 would wrap to 0xF10 in 32 bits; the window stops at the maximum instead.
    ASSERT_EQ(0, dispatch(hex("5d 00000001 00001000")));
    EXPECT_EQ(0xFFFFFFFFu, c_->remote_window) << "a window never wraps";
    // Ignored types.
    EXPECT_EQ(0, dispatch(hex("5f 00000001 00000001 00000001 41")));
    EXPECT_EQ(0, dispatch(hex("62 00000001")));
}

TEST_F(ChannelQueueTest, ChannelDataIsCheckedAgainstItsMessage) {
    // The first message claims 4 data bytes but carries 2; the second ends after 2 of the 4 length
    // bytes.
    struct Case {
        const char *what;
        Bytes msg;
    } cases[] = {
        {"length past the end", hex("5e 00000001 00000004 6162")},
        {"no length", hex("5e 00000001 0000")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(-1, dispatch(c.msg));
        EXPECT_EQ(tavu_ssh_error_word(42, 7007), tavu_ssh_error_pop());
        EXPECT_EQ(nullptr, c_->queue->first);
        // A refused message must cost no window, so the full initial 1 << 30 is still there.
        EXPECT_EQ(1u << 30, c_->local_window_remaining);
    }
    // More data than the window left is a protocol error: refused, not
    // queued, the window as it was.
    c_->local_window_remaining = 2;
    c_->session = nullptr; // no WINDOW_ADJUST without a session
    EXPECT_EQ(-1, dispatch(hex("5e 00000001 00000003 616263")));
    EXPECT_EQ(tavu_ssh_error_word(42, 7007), tavu_ssh_error_pop());
    EXPECT_EQ(nullptr, c_->queue->first);
    EXPECT_EQ(2u, c_->local_window_remaining);
    c_->session = s_;
}

TEST_F(ChannelQueueTest, CleanupDetachesEveryChannel) {
    tavu_ssh_channel_ctx *two = add(2);
    // Gives channel 1 a queued entry, so the empty queue checked after the cleanup proves that it
    // was dropped.
    ASSERT_EQ(0, dispatch(hex("63 00000001")));
    EXPECT_EQ(two, tavu_ssh_channel_find(s_, 2));
    EXPECT_EQ(c_, tavu_ssh_channel_find(s_, 1));
    EXPECT_EQ(nullptr, tavu_ssh_channel_find(s_, 3));
    tavu_ssh_channel_cleanup(s_);
    EXPECT_EQ(nullptr, s_->channels->first);
    EXPECT_EQ(nullptr, tavu_ssh_channel_find(s_, 1));
    // Cleanup unlinks the channels but does not free them, so both pointers can still be read
    // here.
    for (tavu_ssh_channel_ctx *c : {c_, two}) {
        EXPECT_EQ(nullptr, c->session);
        EXPECT_EQ(uint32_t(TAVU_SSH_CHANNEL_CLOSED), c->state);
        EXPECT_EQ(nullptr, c->queue->first);
    }
}

} // namespace
