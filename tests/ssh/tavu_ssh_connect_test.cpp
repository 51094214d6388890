/*
 * Exercises tavu_ssh_session_disconnect over a socket pair: the session context writes into one
 * end and a PacketPeer decodes packets from the other, so the checks cover both the bytes sent and
 * the state left in the context. The fixture puts the context straight into the connected state,
 * with no handshake. Tests then set pending-send fields by hand or make the shared send seam fail,
 * call disconnect, and read the peer in the order the messages must arrive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/ssh_packet_peer.h"
#include "ssh/ssh_socket_seam.h"
#include "support/socket_pair.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::PeerAlgo;
using tavu_test::toHex;

const uint8_t kBye[] = {'b', 'y', 'e'};
const uint8_t kEn[] = {'e', 'n'};

class DisconnectTest : public testing::Test {
  protected:
    void SetUp() override {
        tavu_test::sendSeam.reset();
        ASSERT_TRUE(tavu_test::makeSocketPair(fds_));
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->socket = fds_[0];
        s_->major = TAVU_SSH_STATE_CONNECTED;
        s_->rekey_interval = s_->rekey_size = 0;
        s_->response_timeout = 5000;
        peer_ = std::make_unique<tavu_test::PacketPeer>(fds_[1], PeerAlgo(), PeerAlgo());
        tavu_ssh_error_clear();
    }
    // Runs even when an ASSERT in SetUp stopped early, so the null and invalid-socket initial
    // values of the members matter here. The seam is shared between tests and has to be reset, or
    // a planned failure could reach the next one.
    void TearDown() override {
        tavu_test::sendSeam.reset();
        peer_.reset();
        tavu_ssh_free_session_context(&s_);
        tavu_test::socketClose(fds_[0]);
        tavu_test::socketClose(fds_[1]);
    }
    int disconnect(uint32_t reason) { return tavu_ssh_session_disconnect(s_, reason, kBye, 3, kEn, 2); }

    TAVU_SOCKET fds_[2] = {TAVU_INVALID_SOCKET, TAVU_INVALID_SOCKET};
    tavu_ssh_session_ctx *s_ = nullptr;
    std::unique_ptr<tavu_test::PacketPeer> peer_;
};

// Message number 1, reason 0x0b = 11, then two length-prefixed strings: 3 bytes "bye" and 2 bytes
// "en". It matches only a disconnect called with reason 11.
const Bytes kByeMessage = hex("01 0000000b 00000003 627965 00000002 656e");

TEST_F(DisconnectTest, SendsDisconnectAndResets) {
    // Nonzero seeds, so that a reset which wrongly cleared these fields would show.
    s_->bytes_written = 5;
    s_->rekey_requested = 1;
    s_->rekey_start_time = 77;
    ASSERT_EQ(0, disconnect(11));
    EXPECT_EQ(toHex(kByeMessage), toHex(peer_->read().payload));
    EXPECT_EQ(0u, s_->major);
    EXPECT_EQ(0u, s_->minor);
    // Configuration, socket, counters and the rekey request stay.
    EXPECT_EQ(fds_[0], s_->socket);
    EXPECT_EQ(1u, s_->rekey_requested);
    EXPECT_EQ(77u, s_->rekey_start_time);
    EXPECT_GT(s_->bytes_written, 5u);
    EXPECT_EQ(5u, s_->cipher_c2s.count); // the defaults, without "none"
}

TEST_F(DisconnectTest, NotConnectedIsRefused) {
    // State 0 is also what a completed disconnect leaves behind, so a second call on the same
    // session is refused too.
    for (uint32_t major : {0u, 8u}) {
        s_->major = major;
        EXPECT_EQ(-1, disconnect(11));
        EXPECT_EQ(tavu_ssh_error_word(5, 8007), tavu_ssh_error_pop());
        EXPECT_EQ(major, s_->major);
    }
    EXPECT_EQ(-1, tavu_ssh_session_disconnect(nullptr, 11, kBye, 3, kEn, 2));
}

TEST_F(DisconnectTest, PendingDisconnectIsSentFromTheKeptMessage) {
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    // Fails before the first byte leaves. The seam is not reset before the retry below, which
    // therefore relies on the failure happening once.
    tavu_test::sendSeam.failAt = 0;
    tavu_test::sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    EXPECT_EQ(2001, disconnect(11));
    EXPECT_EQ(7u, s_->major);
    EXPECT_EQ(24u, s_->minor);
    EXPECT_EQ(2u, s_->kex_nb_state);
    // Called again with other arguments: the kept message goes out.
    const uint8_t other[] = {'x'};
    // Had the message been rebuilt from these arguments, the peer would see reason 2 and "x"
    // instead of reason 11 and "bye".
    ASSERT_EQ(0, tavu_ssh_session_disconnect(s_, 2, other, 1, nullptr, 0));
    EXPECT_EQ(toHex(kByeMessage), toHex(peer_->read().payload));
    EXPECT_EQ(0u, s_->major);
}

TEST_F(DisconnectTest, MessagesLeftPendingGoFirst) {
    // A built message waiting to be resent.
    Bytes built = hex("5e 00000001 00000002 6869");
    std::memcpy(s_->wt_data.data, built.data(), built.size());
    s_->wt_data.length = static_cast<uint32_t>(built.size());
    s_->nb_state = TAVU_SSH_NB_PENDING;
    ASSERT_EQ(0, disconnect(11));
    EXPECT_EQ(built, peer_->read().payload);
    EXPECT_EQ(toHex(kByeMessage), toHex(peer_->read().payload));

    // A channel message built where it is sent from, cut after 100 bytes.
    s_->major = TAVU_SSH_STATE_CONNECTED;
    Bytes data = tavu_test::TestRng(8).bytes(3000);
    data[0] = 94;
    const uint32_t n = static_cast<uint32_t>(data.size());
    uint8_t *room = tavu_ssh_packet_room(s_, n);
    uint8_t *at = room != nullptr ? room : s_->wt_data.data;
    std::memcpy(at, data.data(), n);
    s_->wt_data.length = n;
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    tavu_test::sendSeam.failAt = 100;
    tavu_test::sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    EXPECT_EQ(2001, tavu_ssh_packet_write(s_, at, n));
    // Set by hand because the packet was written directly. The disconnect must finish the cut
    // packet before its own, or the peer could not decode the stream.
    s_->nb_state = TAVU_SSH_NB_PENDING;
    s_->response_timeout = 5000;
    ASSERT_EQ(0, disconnect(11));
    EXPECT_EQ(data, peer_->read().payload);
    EXPECT_EQ(toHex(kByeMessage), toHex(peer_->read().payload));
    tavu_ssh_error_clear();

    // A WINDOW_ADJUST waiting.
    s_->major = TAVU_SSH_STATE_CONNECTED;
    Bytes adjust = hex("5d 00000003 00001000");
    std::memcpy(s_->window_adjust_msg, adjust.data(), 9);
    s_->window_adjust_pending = 1;
    ASSERT_EQ(0, disconnect(11));
    EXPECT_EQ(adjust, peer_->read().payload);
    EXPECT_EQ(toHex(kByeMessage), toHex(peer_->read().payload));
    EXPECT_EQ(0u, s_->window_adjust_pending);

    // A key-exchange message left half done is dropped: DISCONNECT follows.
    s_->major = TAVU_SSH_STATE_CONNECTED;
    // The peer's first read must already be the disconnect, which shows that nothing was sent
    // ahead of it.
    s_->kex_nb_state = TAVU_SSH_NB_PENDING;
    s_->nb_state = TAVU_SSH_NB_PENDING;
    ASSERT_EQ(0, disconnect(11));
    EXPECT_EQ(toHex(kByeMessage), toHex(peer_->read().payload));
}

TEST_F(DisconnectTest, LongDescriptionsGrowTheKeyExchangeBuffer) {
    std::string text(20000, 'd');
    ASSERT_EQ(0, tavu_ssh_session_disconnect(s_, 3, reinterpret_cast<const uint8_t *>(text.data()),
                                             static_cast<uint32_t>(text.size()), nullptr, 0));
    Bytes payload = peer_->read().payload;
    // 1 + 4 + 4 + 20000 + 4 = 20013 bytes: the text starts at offset 9, and the last 4 bytes are
    // the length of the empty language string.
    ASSERT_EQ(1u + 4 + 4 + text.size() + 4, payload.size());
    EXPECT_EQ(std::string(payload.begin() + 9, payload.end() - 4), text);
}

} // namespace
