/*
 * Runs the session's packet reader and writer against a peer at the other end of a socket pair and
 * checks payloads, error words and session state after each step. The fixture owns the session and
 * both sockets; install gives session and peer the same keys, and a test then writes and lets the
 * peer read, or the other way round. The send and receive seams, the fake clock, the key exchange
 * driver and the thread's error words outlive a session, so SetUp puts them back to a known state.
 * The last two tests check plain mappings and need no sockets.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_zlib.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_packet_peer_openssl.h"
#include "ssh/ssh_socket_seam.h"
#include "ssh/ssh_test_channels.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::PeerAlgo;
using tavu_test::PeerPacket;
using tavu_test::recvSeam;
using tavu_test::sendSeam;
using tavu_test::toHex;

// One algorithm suite for both directions.
struct Suite {
    const char *label;
    const tavu_ssh_cipher_algo *cipher;
    // Name of the same cipher for the peer, null where the session's cipher is "none".
    const char *evp;
    const tavu_ssh_mac_algo *mac;
    // Digest name for the peer. The full and the 96-bit MACs share one name; the shorter length
    // comes from mac->mac_len.
    const char *md;
    bool zlib;
};

// Kept out of kSuites so that the tests of malformed headers can send bytes in the clear, with no
// cipher, MAC or compression in the way.
const Suite kNone = {"none", &tavu_ssh_cipher_none, nullptr, &tavu_ssh_mac_none, nullptr, false};

// Tests pick rows by index, so the order counts: kSuites[2] must have the 16-byte block and
// 12-byte MAC that the expected lengths rest on, and kSuites[5] must be the row with compression
// alone. Add new rows at the end.
const Suite kSuites[] = {
    {"aes256-cbc hmac-sha1", &tavu_ssh_cipher_aes256_cbc, "AES-256-CBC", &tavu_ssh_mac_hmac_sha1, "SHA1", false},
    {"aes192-cbc hmac-md5", &tavu_ssh_cipher_aes192_cbc, "AES-192-CBC", &tavu_ssh_mac_hmac_md5, "MD5", false},
    {"aes128-cbc hmac-sha1-96", &tavu_ssh_cipher_aes128_cbc, "AES-128-CBC", &tavu_ssh_mac_hmac_sha1_96, "SHA1",
     false},
    {"3des-cbc hmac-md5-96 zlib", &tavu_ssh_cipher_3des_cbc, "DES-EDE3-CBC", &tavu_ssh_mac_hmac_md5_96, "MD5", true},
    {"arcfour hmac-sha1 zlib", &tavu_ssh_cipher_arcfour, "RC4", &tavu_ssh_mac_hmac_sha1, "SHA1", true},
    {"none none zlib", &tavu_ssh_cipher_none, nullptr, &tavu_ssh_mac_none, nullptr, true},
};

// "none" and every suite above.
std::vector<const Suite *> everySuite() {
    // The loop below takes each suite by reference, so the stored pointers lead into kSuites
    // itself and stay valid after the return; with a copy they would dangle.
    std::vector<const Suite *> all = {&kNone};
    for (const Suite &suite : kSuites) all.push_back(&suite);
    return all;
}

Bytes cat(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes text(const std::string &t) { return Bytes(t.begin(), t.end()); }

// The size must be at least 1, since byte 0 is overwritten with the message type. The same seed
// gives the same bytes again.
Bytes payloadOf(uint8_t type, size_t size, uint64_t seed) {
    tavu_test::TestRng rng(seed);
    Bytes p = rng.bytes(size);
    p[0] = type;
    return p;
}

// SetUp and TearDown bracket one session. Tests with a table of cases also call them by hand,
// TearDown first, to start each case on a new session and socket pair; session, channel and view
// pointers from before such a restart are no longer valid.
class PacketTest : public testing::Test {
  protected:
    void SetUp() override {
        sendSeam.reset();
        recvSeam.reset();
        // The resting value, set again in TearDown, so that a time faked by one test does not
        // reach the next.
        tavu_test::fakeClock = -2;
        tavu_ssh_set_kex_driver_for_test(nullptr);
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
        s_ = tavu_ssh_get_session_context(nullptr);
        ASSERT_NE(nullptr, s_);
        s_->socket = fds_[0];
        s_->major = TAVU_SSH_STATE_CONNECTED;
        // With both limits at 0 the data tests run without a rekey of their own; the rekeying
        // tests set a limit or rekey_requested themselves.
        s_->rekey_interval = 0;
        s_->rekey_size = 0;
        // Timed, so that a reader waiting for bytes that never come fails
        // the test instead of hanging it.
        s_->response_timeout = 5000;
        // The error words belong to the thread, not the session, so words left by an earlier case
        // would otherwise be popped by this one.
        tavu_ssh_error_clear();
    }
    // The channels go first because clear needs the session they were added to. out_, cap_ and
    // len_ return to empty together, so the next read allocates again instead of using freed
    // memory; that matters when a test calls this by hand and goes on.
    void TearDown() override {
        channels_.clear(s_);
        tavu_ssh_free_session_context(&s_);
        tavu_sftp_free(out_);
        out_ = nullptr;
        cap_ = len_ = 0;
        ::close(fds_[0]);
        ::close(fds_[1]);
        sendSeam.reset();
        recvSeam.reset();
        tavu_test::fakeClock = -2;
        tavu_ssh_set_kex_driver_for_test(nullptr);
    }

    // Installs the suite in one direction of the session and returns the
    // peer's view of it.
    PeerAlgo install(tavu_ssh_direction_state *d, const Suite &suite, bool write, uint64_t seed) {
        // Key, IV and MAC key are drawn from one generator in this order and copied into the
        // PeerAlgo, so both ends start from the same secrets and a test gives the same bytes on
        // each run.
        tavu_test::TestRng rng(seed);
        PeerAlgo a;
        a.cipher = suite.evp;
        a.block = suite.cipher->block_size;
        a.key = rng.bytes(suite.cipher->key_len);
        a.iv = rng.bytes(suite.cipher->iv_len);
        d->cipher = suite.cipher;
        if (suite.cipher->encrypt_init != nullptr) {
            // The session encrypts what it writes and decrypts what it reads, so each direction
            // needs just one kind of context. A suite without encrypt_init, such as "none", gets
            // no context.
            int rc = write ? suite.cipher->encrypt_init(&d->cipher_ctx, suite.cipher, a.iv.data(), a.key.data())
                           : suite.cipher->decrypt_init(&d->cipher_ctx, suite.cipher, a.iv.data(), a.key.data());
            EXPECT_EQ(0, rc);
        }
        a.mac = suite.md;
        a.macLen = suite.mac->mac_len;
        a.macKey = rng.bytes(suite.mac->key_len);
        d->mac = suite.mac;
        if (suite.mac->set_key != nullptr) {
            // set_key gets the key in a block of its own from the library's allocator, and install
            // does not free it afterwards. The peer keeps its separate copy in a.macKey.
            uint8_t *key = nullptr;
            EXPECT_EQ(0, tavu_sftp_malloc(&key, a.macKey.size()));
            std::memcpy(key, a.macKey.data(), a.macKey.size());
            suite.mac->set_key(&d->mac_key, key);
        }
        a.zlib = suite.zlib;
        if (suite.zlib) {
            // The row and its stream belong together: ProcessingFailuresOfWritesDisconnect sets
            // the row without the stream just to make a write fail.
            d->comp = &tavu_ssh_comp_zlib;
            EXPECT_EQ(0, tavu_ssh_zlib_init(&d->comp_ctx, 6));
        }
        return a;
    }

    // Installs the suite in both directions. Seeds 1 and 2 give the directions different keys, so
    // mixing them up would show as a failed MAC or a garbled payload. The session holds fds_[0]
    // and the peer gets fds_[1].
    std::unique_ptr<tavu_test::PacketPeer> use(const Suite &suite) {
        PeerAlgo toPeer = install(&s_->write, suite, true, 1);
        PeerAlgo fromPeer = install(&s_->read, suite, false, 2);
        return std::make_unique<tavu_test::PacketPeer>(fds_[1], toPeer, fromPeer);
    }

    // A fresh session and socket pair with the suite installed.
    std::unique_ptr<tavu_test::PacketPeer> restart(const Suite &suite) {
        TearDown();
        SetUp();
        return use(suite);
    }

    // Starts with a buffer of 64 bytes and passes pointer and capacity by address, so that the
    // reader can put a larger one in their place; payloads of 100000 bytes come back this way. The
    // buffer is kept for later reads, but len_ is cleared so that an old length does not linger.
    int read(uint32_t channel, uint32_t type) {
        if (out_ == nullptr) {
            EXPECT_EQ(0, tavu_sftp_malloc(&out_, 64));
            cap_ = 64;
        }
        len_ = 0;
        return tavu_ssh_packet_read(s_, &out_, &cap_, &len_, channel, type);
    }
    // Makes a copy, which stays good after the next read. It covers reads into out_ only; a view
    // may lie elsewhere.
    Bytes got() const { return Bytes(out_, out_ + len_); }
    // A write that did not finish is recognised by its address and length, so a repeat must pass
    // the same Bytes object and not an equal copy.
    int write(const Bytes &payload) {
        return tavu_ssh_packet_write(s_, payload.data(), static_cast<uint32_t>(payload.size()));
    }
    // Writes the payload from the send buffer's room when the session offers
    // one (*inPlace), else as write does.
    int writeBuilt(const Bytes &payload, bool *inPlace) {
        const uint32_t n = static_cast<uint32_t>(payload.size());
        uint8_t *room = tavu_ssh_packet_room(s_, n);
        *inPlace = room != nullptr;
        if (room == nullptr) return write(payload);
        std::memcpy(room, payload.data(), n);
        return tavu_ssh_packet_write(s_, room, n);
    }
    // Works like read, but the payload is found through *view, with its length still in len_. The
    // view lasts only until the packet buffer is used again.
    int readView(const uint8_t **view, uint32_t type) {
        if (out_ == nullptr) {
            EXPECT_EQ(0, tavu_sftp_malloc(&out_, 64));
            cap_ = 64;
        }
        len_ = 0;
        return tavu_ssh_packet_read_view(s_, &out_, &cap_, &len_, view, 0, type);
    }

    // The context belongs to channels_, which TearDown clears, so its pointer must not be carried
    // over a restart.
    tavu_ssh_channel_ctx *addChannel(uint32_t id) { return channels_.add(s_, id); }

    // The error words of the thread, newest first.
    static std::vector<uint32_t> words() {
        std::vector<uint32_t> w;
        // Popping empties the list, so a second call finds nothing; a test that looks for several
        // words has to keep the vector.
        for (uint32_t x = tavu_ssh_error_pop(); x != 0; x = tavu_ssh_error_pop()) w.push_back(x);
        return w;
    }
    // For checks where the wanted word need not be the newest, as when a failure is followed by an
    // attempt to send a DISCONNECT.
    static bool hasWord(const std::vector<uint32_t> &w, uint32_t id, uint32_t code) {
        return std::find(w.begin(), w.end(), tavu_ssh_error_word(id, code)) != w.end();
    }

    // fds_[0] is the session's end and fds_[1] the peer's; TearDown closes both.
    int fds_[2] = {-1, -1};
    tavu_ssh_session_ctx *s_ = nullptr;
    // Allocated by read or readView, open to replacement by the packet reader, and freed in
    // TearDown.
    uint8_t *out_ = nullptr;
    uint32_t cap_ = 0, len_ = 0;
    tavu_test::TestChannels channels_;
};

// ---- Writing --------------------------------------------------------------------

TEST_F(PacketTest, PaddingAndLengthsOfWrittenPackets) {
    // packetLen counts the padding length byte, payload and padding; wireLen adds the 4-byte
    // length field and the MAC. For 10 bytes that is 1 + 10 + 9 = 20, then 24 on the wire. For 3
    // bytes, 3 + 5 = 8 is already a whole block, but padding is still required, so 8 more are
    // added: 1 + 3 + 8 = 12, then 16.
    struct Case {
        const Suite *suite;
        size_t payload;
        uint32_t packetLen, padLen, wireLen;
    } cases[] = {
        {&kNone, 10, 20, 9, 24},          // n + 5 = 15: pad 1 is below 4, so 9
        {&kSuites[2], 27, 44, 16, 48 + 12}, // n + 5 = 32 with 16-byte blocks: a whole block of padding
        {&kSuites[0], 11, 28, 16, 32 + 20}, // pad exactly 16 - 0 ... 11 + 5 = 16
        {&kNone, 3, 12, 8, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suite->label);
        // The framework has already run SetUp for the first case, so the old session and sockets
        // must go before new ones are made.
        TearDown();
        SetUp();
        auto peer = use(*c.suite);
        Bytes payload = payloadOf(94, c.payload, c.payload);
        ASSERT_EQ(0, write(payload));
        PeerPacket p = peer->read();
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(c.packetLen, p.packetLen);
        EXPECT_EQ(c.padLen, p.padLen);
        EXPECT_EQ(c.wireLen, p.wireLen);
        EXPECT_EQ(payload, p.payload);
        // The counter takes in the MAC: 48 + 12 = 60 for the second case.
        EXPECT_EQ(c.wireLen, s_->bytes_written);
        EXPECT_EQ(1u, s_->write.seq);
    }
}

TEST_F(PacketTest, WrittenPacketsDecodeWithOpenSslAndZlib) {
    for (const Suite &suite : kSuites) {
        SCOPED_TRACE(suite.label);
        TearDown();
        SetUp();
        auto peer = use(suite);
        uint32_t n = 0;
        // One session writes all these sizes, so cipher chaining, sequence number and compression
        // stream run on from packet to packet. The 2 bytes after 40000 show that a large packet
        // leaves nothing behind. uint8_t(size) repeats the low byte of the size, 64 for 40000.
        for (size_t size : {1u, 15u, 16u, 100u, 5000u, 40000u, 2u}) {
            // Repetitive payloads exercise compression, random ones do not.
            Bytes payload = (size % 2 == 0) ? Bytes(size, uint8_t(size)) : payloadOf(94, size, size);
            ASSERT_EQ(0, write(payload)) << size;
            PeerPacket p = peer->read();
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(payload, p.payload) << size;
            n++;
        }
        EXPECT_EQ(n, s_->write.seq);
        EXPECT_EQ(0u, s_->wt.total);
    }
}

// The cipher "none" leaves the padding readable. 100 + 5 = 105 needs 7 bytes to reach 112, and two
// random runs of 7 bytes agree by chance only once in 2^56.
TEST_F(PacketTest, PaddingIsRandom) {
    auto peer = use(kNone);
    Bytes payload = payloadOf(2, 100, 1);
    ASSERT_EQ(0, write(payload));
    ASSERT_EQ(0, write(payload));
    PeerPacket a = peer->read(), b = peer->read();
    ASSERT_EQ(a.padding.size(), b.padding.size());
    EXPECT_NE(toHex(a.padding), toHex(b.padding));
}

TEST_F(PacketTest, EmptyPayloadSendsNothing) {
    EXPECT_EQ(0, tavu_ssh_packet_write(s_, nullptr, 0));
    uint8_t one = 1;
    EXPECT_EQ(0, tavu_ssh_packet_write(s_, &one, 0));
    EXPECT_EQ(0, sendSeam.calls);
    // A number used up here would put the session ahead of the peer, and the next real packet
    // would fail the peer's MAC check.
    EXPECT_EQ(0u, s_->write.seq);
}

TEST_F(PacketTest, WouldBlockBeforeAnyByteSendsTheBuiltPacketNextTime) {
    auto peer = use(kSuites[0]);
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    Bytes payload = payloadOf(94, 300, 5);
    // failAt is an offset in the stream of bytes sent, so 0 makes the send fail before anything
    // has left.
    sendSeam.failAt = 0;
    sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    EXPECT_EQ(2001, write(payload));
    EXPECT_EQ(tavu_ssh_error_word(16, 2001), tavu_ssh_error_pop());
    // The number moves on when a packet is built, not when it is sent: it is 1 already, and the
    // repeated write leaves it at 1.
    EXPECT_EQ(1u, s_->write.seq);
    EXPECT_NE(0u, s_->wt.total);
    EXPECT_EQ(0u, s_->wt.sent);
    // The same packet goes out; nothing is built again.
    EXPECT_EQ(0, write(payload));
    EXPECT_EQ(1u, s_->write.seq);
    PeerPacket p = peer->read();
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(payload, p.payload);
    // The next packet carries the next sequence number (the peer's MAC check).
    Bytes next = payloadOf(94, 40, 6);
    EXPECT_EQ(0, write(next));
    EXPECT_EQ(next, peer->read().payload);
}

TEST_F(PacketTest, TimedOutPartialWriteSendsOnlyTheRestOfTheSamePayload) {
    auto peer = use(kSuites[2]);
    s_->response_timeout = 500;
    Bytes payload = payloadOf(94, 1000, 7);
    // Ten bytes go out and then the send times out, so the packet is left cut inside its first
    // cipher block.
    sendSeam.failAt = 10;
    sendSeam.failCode = TAVU_SOCK_ERR_TIMEDOUT;
    EXPECT_EQ(2002, write(payload));
    EXPECT_EQ(tavu_ssh_error_word(16, 2002), tavu_ssh_error_pop());
    EXPECT_EQ(10u, s_->wt.sent);
    EXPECT_EQ(10u, s_->bytes_written);

    Bytes other = payload; // same bytes, another pointer: not the same write
    EXPECT_EQ(-1, write(other));
    EXPECT_EQ(tavu_ssh_error_word(17, 7003), tavu_ssh_error_pop());
    EXPECT_EQ(10u, s_->wt.sent);
    // The length counts as well as the address: the first 999 of the 1000 bytes are another write
    // and are refused like the copy above.
    EXPECT_EQ(-1, tavu_ssh_packet_write(s_, payload.data(), 999));
    EXPECT_EQ(tavu_ssh_error_word(17, 7003), tavu_ssh_error_pop());

    EXPECT_EQ(0, write(payload));
    PeerPacket p = peer->read();
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(payload, p.payload);
    // The first ten bytes are counted once. 1000 + 5 needs 19 bytes of padding to reach 1024, and
    // the 12-byte MAC makes 1036, of which the repeated write sends the last 1026.
    EXPECT_EQ(p.wireLen, s_->bytes_written);
    EXPECT_EQ(1u, s_->write.seq);
}

TEST_F(PacketTest, SocketFailuresOfWritesResetTheSession) {
    // In blocking mode a would-block or time-out result cannot be reported as pending, so it
    // becomes 3022, the same code that an unlisted result such as -99 gets.
    struct Case {
        uint32_t timeout;
        int osResult;
        uint32_t code;
    } cases[] = {
        {TAVU_SSH_MODE_BLOCKING, TAVU_SOCK_ERR_WOULDBLOCK, 3022}, // no pending in blocking mode
        {TAVU_SSH_MODE_BLOCKING, TAVU_SOCK_ERR_TIMEDOUT, 3022},
        {500, TAVU_SOCK_ERR_CONNRESET, 3018},
        {TAVU_SSH_MODE_NON_BLOCKING, TAVU_SOCK_ERR_SHUTDOWN, 3013},
        {500, -99, 3022},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.osResult);
        TearDown();
        SetUp();
        use(kSuites[0]);
        s_->response_timeout = c.timeout;
        // The packet is 112 bytes and a 20-byte MAC, so the failure comes after 20 of 132 bytes.
        sendSeam.failAt = 20;
        sendSeam.failCode = c.osResult;
        EXPECT_EQ(7004, write(payloadOf(94, 100, 1)));
        EXPECT_EQ(tavu_ssh_error_word(16, c.code), tavu_ssh_error_pop());
        // The rest of a half-sent packet is of no use once the connection has failed, so the reset
        // drops the pending write as well as the keys, and the direction is back at the cipher
        // "none".
        EXPECT_EQ(0u, s_->major);
        EXPECT_EQ(0u, s_->wt.total);
        EXPECT_EQ(0u, s_->wt.sent);
        EXPECT_EQ(&tavu_ssh_cipher_none, s_->write.cipher);
        EXPECT_EQ(nullptr, s_->write.cipher_ctx);
    }
}

TEST_F(PacketTest, ProcessingFailuresOfWritesDisconnect) {
    // The error word is the same in any state, but the result is not: -1 while connected (5), and
    // 0 while idle (0) or disconnecting (7).
    struct Case {
        const char *what;
        bool zlib; // a compression row without its stream, else a cipher row without its context
        uint32_t major;
        int result;
        uint32_t id, code;
    } cases[] = {
        {"compression, connected", true, 5, -1, 16, 4008},
        {"compression, idle", true, 0, 0, 16, 4008},
        {"encryption, connected", false, 5, -1, 177, 4011},
        {"encryption, disconnecting", false, 7, 0, 177, 4011},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.zlib)
            s_->write.comp = &tavu_ssh_comp_zlib;
        else
            s_->write.cipher = &tavu_ssh_cipher_aes128_cbc;
        s_->major = c.major;
        EXPECT_EQ(c.result, write(payloadOf(94, 40, 1)));
        // The whole list is searched, because the DISCONNECT that fails next may leave words on
        // top of this one.
        EXPECT_TRUE(hasWord(words(), c.id, c.code));
        // The DISCONNECT fails the same way: nothing reaches the peer, and
        // the session is reset.
        EXPECT_EQ(0, sendSeam.calls);
        EXPECT_EQ(0u, s_->major);
        EXPECT_EQ(&tavu_ssh_comp_none, s_->write.comp);
        EXPECT_EQ(0u, s_->wt.total);
    }
}

// ---- Reading --------------------------------------------------------------------

TEST_F(PacketTest, PacketsFromOpenSslAndZlibAreRead) {
    for (const Suite &suite : kSuites) {
        SCOPED_TRACE(suite.label);
        TearDown();
        SetUp();
        auto peer = use(suite);
        uint32_t wire = 0;
        for (size_t size : {1u, 16u, 31u, 300u, 40000u, 100000u}) {
            Bytes payload = payloadOf(6, size, size + 3);
            // 100000 equal bytes shrink to very little under zlib, while the random payloads
            // hardly shrink at all, so both kinds are inflated. The fill starts at byte 1 to keep
            // the message type.
            if (size == 100000) std::fill(payload.begin() + 1, payload.end(), 0x41);
            Bytes packet = peer->outgoing().algo().zlib ? peer->encode(payload) : peer->encode(payload, size % 3);
            wire += static_cast<uint32_t>(packet.size());
            // Written from a thread because a large packet may not fit in the socket's buffers;
            // writeAll would then wait for a reader that had not started.
            std::thread t([&] { tavu_test::writeAll(fds_[1], packet); });
            int rc = read(0, 6);
            // Joined before the ASSERT, which leaves the test when it fails: destroying a
            // std::thread that is still joinable ends the program.
            t.join();
            ASSERT_EQ(0, rc) << size;
            EXPECT_EQ(payload, got()) << size;
        }
        EXPECT_EQ(wire, s_->bytes_read);
        EXPECT_EQ(6u, s_->read.seq);
        // Nothing of the last packet is left over, which is what lets the next read start at a
        // packet boundary.
        EXPECT_EQ(0u, s_->rd.remaining);
        EXPECT_EQ(0u, s_->rd.first_read);
    }
}

TEST_F(PacketTest, PendingReadsContinueWithTheMissingBytes) {
    auto peer = use(kSuites[0]);
    s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
    Bytes payload = payloadOf(6, 500, 9);
    Bytes packet = peer->encode(payload);
    // Cut inside the first block, at its end, and inside the rest.
    size_t cuts[] = {5, 16, 200, packet.size()};
    size_t sent = 0;
    for (size_t cut : cuts) {
        tavu_test::writeAll(fds_[1], Bytes(packet.begin() + static_cast<long>(sent), packet.begin() + static_cast<long>(cut)));
        sent = cut;
        // An incomplete packet gives 2003 and the session keeps the bytes it has, so the loop
        // sends only those from sent up to the next cut.
        int rc = read(0, 6);
        if (cut < packet.size()) {
            EXPECT_EQ(2003, rc) << cut;
            EXPECT_EQ(tavu_ssh_error_word(176, 2003), tavu_ssh_error_pop());
        } else {
            ASSERT_EQ(0, rc);
            EXPECT_EQ(payload, got());
        }
    }
    EXPECT_EQ(packet.size(), s_->bytes_read);
}

TEST_F(PacketTest, ShortCountsAndTimeOutsOfReceives) {
    auto peer = use(kSuites[3]);
    s_->response_timeout = 200;
    Bytes payload = payloadOf(6, 3000, 10);
    Bytes packet = peer->encode(payload);
    tavu_test::writeAll(fds_[1], packet);
    // At most 3 bytes come per receive, so even one cipher block takes several. At byte 100 the
    // receive times out twice in a row, which is why two reads return 2004 and the third finishes
    // the same packet.
    recvSeam.chunk = 3;
    recvSeam.failAt = 100;
    recvSeam.failCode = TAVU_SOCK_ERR_TIMEDOUT;
    recvSeam.failTimes = 2;
    EXPECT_EQ(2004, read(0, 6));
    EXPECT_EQ(tavu_ssh_error_word(176, 2004), tavu_ssh_error_pop());
    EXPECT_EQ(2004, read(0, 6));
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(payload, got());
    // A real time-out of the OS layer when nothing comes.
    EXPECT_EQ(2004, read(0, 6));
    // The read that timed out completed no packet, so the number stays at 1.
    EXPECT_EQ(1u, s_->read.seq);
}

// Many packets in one write: each read hands out one payload, and the
// receives take what the socket holds, not a packet's header and body each
// (on the plain path they do, two per packet).
TEST_F(PacketTest, ManyPacketsInOneWriteTakeFewReceives) {
    // One suite with nothing, one with cipher and MAC, and one that also compresses.
    for (const Suite *suite : {&kNone, &kSuites[0], &kSuites[3]}) {
        SCOPED_TRACE(suite->label);
        TearDown();
        SetUp();
        auto peer = use(*suite);
        std::vector<Bytes> payloads;
        Bytes wire;
        for (size_t i = 0; i < 24; i++) {
            // The multiplication and remainder come before the addition, so the sizes run from 1
            // to at most 3000: i = 0 gives 1, i = 1 gives 398, and i = 8 gives 1 + 3176 % 3000 =
            // 177.
            payloads.push_back(payloadOf(6, 1 + i * 397 % 3000, i));
            wire = cat(wire, peer->encode(payloads.back()));
        }
        ASSERT_LT(wire.size(), 100000u); // the socket pair holds it all
        tavu_test::writeAll(fds_[1], wire);
        for (const Bytes &p : payloads) {
            ASSERT_EQ(0, read(0, 6));
            EXPECT_EQ(p, got());
        }
        if (tavu_ssh_fast_paths()) {
            // The bound does not depend on the number of packets: 24 of them are cut out of what
            // one or two receives brought in.
            EXPECT_LE(recvSeam.calls, 2);
        } else {
            EXPECT_EQ(2 * 24, recvSeam.calls);
        }
        EXPECT_EQ(wire.size(), s_->bytes_read);
        EXPECT_EQ(24u, s_->read.seq);
    }
}

// A packet that arrives a byte at a time, then one packet and half of the
// next in one write: the half held back waits for its rest, and a time-out
// while it waits keeps what was read; then a packet larger than the bytes
// read ahead.
TEST_F(PacketTest, PacketsInPiecesAndTimeOutsWithBytesHeld) {
    auto peer = use(kSuites[0]);
    const Bytes first = payloadOf(6, 60, 1);
    const Bytes slow = peer->encode(first);
    // The writer must run beside the read: the read is meant to find the packet unfinished again
    // and again and to go on waiting within its 5000 ms.
    std::thread t([&] {
        for (uint8_t b : slow) {
            tavu_test::writeAll(fds_[1], Bytes{b});
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int rc = read(0, 6);
    t.join();
    ASSERT_EQ(0, rc);
    EXPECT_EQ(first, got());

    const Bytes second = payloadOf(6, 2000, 2), third = payloadOf(6, 3000, 3);
    const Bytes a = peer->encode(second), b = peer->encode(third);
    const size_t half = b.size() / 2;
    tavu_test::writeAll(fds_[1], cat(a, Bytes(b.begin(), b.begin() + static_cast<long>(half))));
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(second, got());
    s_->response_timeout = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(2004, read(0, 6));
    // Shows that the read waited for the missing half rather than giving up at once on the bytes
    // it held. The bound is 150 and not the full 200 ms, so small differences between clocks do
    // not matter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(tavu_ssh_error_word(176, 2004), tavu_ssh_error_pop());
    tavu_test::writeAll(fds_[1], Bytes(b.begin() + static_cast<long>(half), b.end()));
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(third, got());

    // A packet larger than what is read ahead: its start comes from the
    // bytes held, the rest straight from the socket.
    const Bytes big = payloadOf(6, 300000, 4);
    const Bytes c = peer->encode(big);
    std::thread w([&] { tavu_test::writeAll(fds_[1], c); });
    // Back from 200 ms, since 300000 bytes now arrive from another thread and a slow machine may
    // pause between pieces.
    s_->response_timeout = 5000;
    rc = read(0, 6);
    w.join();
    ASSERT_EQ(0, rc);
    EXPECT_EQ(big, got());
    // Bytes read ahead are counted once, whichever call took them from the socket.
    EXPECT_EQ(slow.size() + a.size() + b.size() + c.size(), s_->bytes_read);
    EXPECT_EQ(4u, s_->read.seq);
}

TEST_F(PacketTest, BlockingReadThatWouldBlockDisconnects) {
    use(kNone);
    s_->response_timeout = TAVU_SSH_MODE_BLOCKING;
    // The first receive reports would-block, which a blocking socket should not give; the session
    // takes it as a failed connection, not as a wait.
    recvSeam.failAt = 0;
    recvSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
    EXPECT_EQ(7004, read(0, 6));
    EXPECT_EQ(tavu_ssh_error_word(176, 3022), tavu_ssh_error_pop());
    EXPECT_EQ(0u, s_->major);
    // The peer closing the connection.
    TearDown();
    SetUp();
    ::shutdown(fds_[1], SHUT_WR);
    EXPECT_EQ(7004, read(0, 6));
    EXPECT_EQ(tavu_ssh_error_word(176, 3021), tavu_ssh_error_pop());
}

// A packet header in the clear (cipher "none"): length, padding length.
Bytes header(uint32_t packetLen, uint8_t padLen) {
    // Four bytes of length and one of padding length. The length does not count its own four
    // bytes, so packetLen 12 stands for 16 bytes before the MAC.
    Bytes h(5);
    tavu_ssh_put_uint32(h.data(), packetLen);
    h[4] = padLen;
    return h;
}

// A packet that is too long leaves two words, this one above kOverLimit; a malformed one leaves
// kInvalid.
const uint32_t kTooBig = tavu_ssh_error_word(176, 7002);
const uint32_t kOverLimit = tavu_ssh_error_word(66, 7029);
const uint32_t kInvalid = tavu_ssh_error_word(176, 8010);

TEST_F(PacketTest, LengthsFromThePeerAreCheckedBeforeUse) {
    // 0x100000 is refused because its own 4 bytes bring the packet to 1 MiB + 4. 0xFFFFFFFF + 4
    // would wrap to 3 in 32 bits, so the limit must hold without trusting that sum. header(3, 1)
    // describes 7 bytes, fewer than the 8 of the first block. In the padding rows 5 + 11 = 16
    // bytes match the length 12, leaving the padding as the only thing wrong.
    struct Case {
        const char *what;
        Bytes wire;
        std::vector<uint32_t> words; // newest first
    } cases[] = {
        {"whole packet over 1 MiB", cat(header(0x100000, 4), Bytes(3, 0)), {kTooBig, kOverLimit}},
        {"huge length", cat(header(0xFFFFFFFF, 4), Bytes(3, 0)), {kTooBig, kOverLimit}},
        {"ends inside its first block", cat(header(3, 1), Bytes(3, 0)), {kInvalid}},
        // RFC 4253 section 6: at least 4 bytes of padding, shorter than the packet.
        {"padding not below the length", cat(header(12, 12), Bytes(11, 0)), {kInvalid}},
        {"padding beyond the length", cat(header(12, 200), Bytes(11, 0)), {kInvalid}},
        {"padding of 3 bytes", cat(header(12, 3), Bytes(11, 0)), {kInvalid}},
        {"no padding", cat(header(12, 0), Bytes(11, 0)), {kInvalid}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        use(kNone);
        tavu_test::writeAll(fds_[1], c.wire);
        EXPECT_EQ(-1, read(0, 6));
        std::vector<uint32_t> w = words();
        // Older words may follow the expected ones, so only the newest are compared, in order.
        ASSERT_GE(w.size(), c.words.size());
        for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(c.words[i], w[i]) << i;
        EXPECT_EQ(0u, s_->rd.remaining);
        EXPECT_EQ(0u, s_->rd.first_size);
        // The length is refused before any buffer grows to it; otherwise a few bytes from the peer
        // could demand 4 GiB.
        EXPECT_LE(cap_, 0x100000u);
    }
}

// The padding check of an authenticated packet: the stream stays in step
// and the next packet is read.
TEST_F(PacketTest, ShortPaddingUnderAMacIsRefused) {
    auto peer = use(kSuites[0]);
    // 4 + 28 = 32 bytes: whole blocks, but 3 bytes of padding.
    Bytes plain = cat(cat(header(28, 3), payloadOf(6, 24, 1)), Bytes(3, 0));
    // seal gives this text a valid MAC, which leaves the padding as the only ground for refusal.
    // The refusal must still move the sequence number and the cipher chain on, or the good packet
    // below would fail.
    tavu_test::writeAll(fds_[1], peer->seal(plain));
    EXPECT_EQ(-1, read(0, 6));
    EXPECT_EQ(kInvalid, tavu_ssh_error_pop());
    // Exactly 4 bytes: accepted.
    plain = cat(cat(header(28, 4), payloadOf(6, 23, 1)), Bytes(4, 0));
    tavu_test::writeAll(fds_[1], peer->seal(plain));
    EXPECT_EQ(0, read(0, 6));
    // 28 less the padding length byte and 4 bytes of padding.
    EXPECT_EQ(23u, len_);
}

TEST_F(PacketTest, BlockCipherPacketsMustBeWholeBlocks) {
    auto peer = use(kSuites[2]);
    // 4 + 20 = 24 bytes: a multiple of 8, not of the 16-byte block.
    Bytes plain = cat(cat(header(20, 8), payloadOf(6, 11, 1)), Bytes(8, 0));
    // 1 + 11 + 8 = 20 agrees with the header, and 8 bytes of padding are enough, so the block size
    // is the only rule broken.
    tavu_test::writeAll(fds_[1], peer->seal(plain));
    EXPECT_EQ(-1, read(0, 6));
    EXPECT_EQ(kInvalid, tavu_ssh_error_pop());
}

TEST_F(PacketTest, MacMismatchDisconnects) {
    auto peer = use(kSuites[0]);
    Bytes packet = peer->encode(payloadOf(6, 50, 11));
    // The last byte belongs to the MAC, so the packet still decrypts to good text and only the
    // comparison can fail.
    packet.back() ^= 1;
    tavu_test::writeAll(fds_[1], packet);
    EXPECT_EQ(4009, read(0, 6));
    EXPECT_TRUE(hasWord(words(), 176, 4009));
    // The DISCONNECT went out under the session's keys.
    PeerPacket p = peer->read();
    ASSERT_TRUE(p.ok);
    // The layout is type 1, reason 5, a counted text of 12 bytes and an empty language tag.
    EXPECT_EQ(toHex(cat(cat(hex("01 00000005 0000000c"), text("MAC-MISMATCH")), hex("00000000"))), toHex(p.payload));
    // The reset comes after the DISCONNECT is sent; the other way round the peer would get it in
    // the clear and could not read it.
    EXPECT_EQ(0u, s_->major);
    EXPECT_EQ(&tavu_ssh_mac_none, s_->read.mac);
}

TEST_F(PacketTest, DecompressionFailuresDisconnect) {
    struct Case {
        const char *what;
        // The 2 MiB of zeros deflate to a few kilobytes, so the packet passes the length check and
        // only its inflated size goes over 1 MiB.
        bool bomb;
    } cases[] = {{"not a deflate stream", false}, {"expands beyond 1 MiB", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // This suite has neither cipher nor MAC, so the sealed 0xff bytes reach the decompressor
        // as they are.
        auto peer = use(kSuites[5]);
        // Not deflate: 10 bytes of 0xff, padded to 24 bytes.
        Bytes wire = c.bomb ? peer->encode(Bytes(2 << 20, 0))
                            : peer->seal(cat(cat(header(20, 9), Bytes(10, 0xff)), Bytes(9, 0)));
        std::thread t([&] { tavu_test::writeAll(fds_[1], wire); });
        EXPECT_EQ(4010, read(0, 6));
        t.join();
        EXPECT_TRUE(hasWord(words(), 176, 4010));
        PeerPacket p = peer->read();
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(toHex(cat(cat(hex("01 00000006 00000010"), text("UNCOMPRESS FAILS")), hex("00000000"))),
                  toHex(p.payload));
        EXPECT_EQ(0u, s_->major);
        // The output buffer stops growing at the limit instead of following the stream to its full
        // 2 MiB.
        EXPECT_LE(cap_, 0x100000u);
    }
}

// ---- Messages while waiting ---------------------------------------------------------

std::vector<std::string> g_banners, g_debugs;

TEST_F(PacketTest, TransportMessagesWhileWaiting) {
    auto peer = use(kSuites[1]);
    // The callbacks are lambdas without captures, passed as plain functions, so they write to
    // globals, which must be emptied first.
    g_banners.clear();
    g_debugs.clear();
    s_->banner_cb = [](const uint8_t *t, uint32_t n, void *) { g_banners.emplace_back(reinterpret_cast<const char *>(t), n); };
    s_->debug_cb = [](const uint8_t *t, uint32_t n, void *) { g_debugs.emplace_back(reinterpret_cast<const char *>(t), n); };
    addChannel(1);
    peer->send(hex("02 00000003 616263"));                                 // IGNORE
    peer->send(cat(cat(hex("35 00000005"), text("hello")), hex("00000000"))); // BANNER
    // The length field claims 255 bytes and two follow. The message is passed over: the callback
    // is not run and the read goes on.
    peer->send(hex("35 000000ff 6162"));                                    // BANNER running past its end
    peer->send(cat(cat(hex("04 01 00000004"), text("dbug")), hex("00000000"))); // DEBUG
    peer->send(hex("03 00000007"));                                         // UNIMPLEMENTED
    Bytes reply = hex("5e 00000001 00000002 6869");                         // CHANNEL_DATA for channel 1
    peer->send(reply);
    ASSERT_EQ(0, read(1, 94));
    EXPECT_EQ(reply, got());
    EXPECT_EQ(std::vector<std::string>{"hello"}, g_banners);
    EXPECT_EQ(std::vector<std::string>{"dbug"}, g_debugs);
    // The five messages handled inside the wait count as packets too, or the MAC of the sixth
    // would not match.
    EXPECT_EQ(6u, s_->read.seq);
}

TEST_F(PacketTest, WaitForUserauthSuccessAlsoTakesFailureAnd60) {
    auto peer = use(kNone);
    // A caller that waits for 52 must look at the first byte of the payload: 51 and 60 also end
    // the wait with result 0.
    for (uint8_t t : {51, 60, 52}) {
        Bytes msg = {t, 0, 0, 0, 0};
        peer->send(msg);
        ASSERT_EQ(0, read(0, 52)) << int(t);
        EXPECT_EQ(msg, got());
    }
    // Other waits do not take them.
    peer->send(hex("3c 00"));
    peer->send(hex("06 00000000"));
    // Here the 60 (0x3c) is passed over and the read goes on to the message of type 6.
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(hex("06 00000000"), got());
}

TEST_F(PacketTest, ServerDisconnectResetsTheSession) {
    auto peer = use(kSuites[0]);
    peer->send(cat(cat(hex("01 0000000b 00000003"), text("bye")), hex("00000000")));
    // The caller sees 7004 as result and as error word; the reason 11 sent by the peer appears in
    // neither.
    EXPECT_EQ(7004, read(0, 6));
    EXPECT_EQ(tavu_ssh_error_word(176, 7004), tavu_ssh_error_pop());
    EXPECT_EQ(0u, s_->major);
    EXPECT_EQ(nullptr, s_->read.cipher_ctx);
    // A wait for DISCONNECT itself takes it.
    TearDown();
    SetUp();
    peer = use(kNone);
    peer->send(hex("01 00000002 00000000 00000000"));
    EXPECT_EQ(0, read(0, 1));
}

TEST_F(PacketTest, ChannelMessagesGoToTheirChannels) {
    auto peer = use(kSuites[4]);
    tavu_ssh_channel_ctx *one = addChannel(1);
    tavu_ssh_channel_ctx *two = addChannel(2);
    two->remote_window = 1000;
    Bytes data2 = cat(hex("5e 00000002 00000004"), hex("01020304"));
    peer->send(data2);                                // queued for channel 2
    peer->send(hex("5d 00000002 00000064"));         // WINDOW_ADJUST +100 for channel 2
    peer->send(hex("5e 00000007 00000001 ff"));      // unknown channel: dropped
    peer->send(hex("5d 00000002"));                  // too short: refused by the channel
    // The read waits on channel 1, yet the malformed message for channel 2 ends it with -1. What
    // was handled before it stays in effect: the queued data and the window of 1000 + 100.
    ASSERT_EQ(-1, read(1, 94));
    EXPECT_EQ(tavu_ssh_error_word(43, 7007), tavu_ssh_error_pop());
    EXPECT_EQ(1100u, two->remote_window);
    ASSERT_NE(nullptr, two->queue->first);
    EXPECT_EQ(94, two->queue->first->type);
    EXPECT_EQ(data2, Bytes(two->queue->first->msg, two->queue->first->msg + two->queue->first->len));
    // Only the 4 data bytes are taken from the window, not the 9 bytes of type, channel and length
    // before them.
    EXPECT_EQ((1024u << 20) - 4, two->local_window_remaining);
    EXPECT_EQ(nullptr, one->queue->first);

    Bytes req = hex("62 00000001 00000004 65786974 00");
    peer->send(req); // any message for the awaited channel is the caller's
    // The message is of type 98 (0x62) though the wait was for 94, so the caller has to check the
    // type it was given.
    ASSERT_EQ(0, read(1, 94));
    EXPECT_EQ(req, got());
    // A channel message too short to name its channel is dropped.
    peer->send(hex("5e 0000"));
    peer->send(hex("06 00"));
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(hex("06 00"), got());
}

TEST_F(PacketTest, ChannelDataBelowTheWindowSendsAnAdjust) {
    auto peer = use(kSuites[0]);
    tavu_ssh_channel_ctx *two = addChannel(2);
    // 20 data bytes bring the window from 655370 to 655350, which is 10 below 20 * 32768 = 655360,
    // and that sets off the adjust.
    two->local_window_remaining = 20 * 32768 + 10;
    peer->send(cat(hex("5e 00000002 00000014"), Bytes(20, 7)));
    peer->send(hex("06 00"));
    ASSERT_EQ(0, read(0, 6));
    PeerPacket adjust = peer->read();
    ASSERT_TRUE(adjust.ok);
    // 0x66 is 102, the peer's number for the channel that is 2 on this side.
    Bytes expect = hex("5d 00000066");
    Bytes add(4);
    // The adjust asks for exactly what is missing from 1 GiB after the data was taken off, so the
    // window is full again.
    tavu_ssh_put_uint32(add.data(), (1024u << 20) - (20 * 32768 - 10));
    EXPECT_EQ(toHex(cat(expect, add)), toHex(adjust.payload));
    EXPECT_EQ(1024u << 20, two->local_window_remaining);
    EXPECT_EQ(0u, s_->window_adjust_pending);
}

TEST_F(PacketTest, ServerKexinitIsStoredAndStartsARekey) {
    auto peer = use(kSuites[0]);
    // Statics, because a lambda used as a plain function cannot capture locals. The values are set
    // again below, since a static's initialiser runs only once even if the test is repeated.
    static tavu_ssh_session_ctx *seen = nullptr;
    static uint32_t seenMajor = 0, seenMinor = 0;
    static std::string seenIs;
    seen = nullptr;
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *s) {
        seen = s;
        seenMajor = s->major;
        seenMinor = s->minor;
        seenIs = toHex(s->i_s.data, s->i_s.len);
        return 0;
    });
    s_->minor = 3;
    Bytes kexinit = payloadOf(20, 60, 12);
    peer->send(kexinit);
    peer->send(hex("06 00"));
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(hex("06 00"), got());
    EXPECT_EQ(s_, seen);
    // During the exchange the driver sees state 6, step 5. Afterwards the session is back at 5 and
    // at the step 3 it had before, so a caller halfway through its own steps can go on.
    EXPECT_EQ(6u, seenMajor);
    EXPECT_EQ(5u, seenMinor);
    // The stored message keeps its type byte, as the key exchange hash covers the whole KEXINIT
    // payload.
    EXPECT_EQ(toHex(kexinit), seenIs);
    EXPECT_EQ(5u, s_->major);
    EXPECT_EQ(3u, s_->minor);
    EXPECT_EQ(0u, s_->rekey_requested);
    EXPECT_EQ(0u, s_->server_kexinit_received);
}

// ---- Rekeying ----------------------------------------------------------------------

int g_driverCalls = 0;

TEST_F(PacketTest, RekeyStartsWhenBothDirectionsPassTheSize) {
    auto peer = use(kNone);
    g_driverCalls = 0;
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *s) {
        g_driverCalls++;
        // The counters are cleared before the driver runs, so the bytes of the exchange itself
        // count towards the next rekey.
        EXPECT_EQ(0u, s->bytes_written);
        EXPECT_EQ(0u, s->bytes_read);
        return 0;
    });
    s_->rekey_size = 200;
    ASSERT_EQ(0, write(payloadOf(94, 100, 1))); // 112 bytes written
    peer->read();
    peer->send(payloadOf(6, 80, 2)); // 96 bytes read: 208 together
    // The limit is checked at the start of a call, when only the 112 bytes written were counted.
    // This read takes the sum to 208, and it is the next write that finds 200 passed.
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(0, g_driverCalls);
    ASSERT_EQ(0, write(payloadOf(94, 10, 3)));
    EXPECT_EQ(1, g_driverCalls);
    // 10 + 5 = 15 bytes are padded to 24.
    EXPECT_EQ(24u, s_->bytes_written); // counted again from 0
    EXPECT_EQ(0u, s_->bytes_read);
    EXPECT_EQ(5u, s_->major);
    EXPECT_NE(0u, s_->rekey_start_time);
}

TEST_F(PacketTest, RekeyIntervalOnAWrappingClock) {
    // From 0xFFFFFFF0 to 0x10 the 32-bit clock moves 32 across its wrap, so an interval of 32 has
    // passed and one of 33 has not. A clock that goes from 100 back to 50 counts as 0x7FFFFFFF -
    // 50 elapsed. Reaching the interval exactly is enough: 2800 - 1000 = 1800 passes, 1799 does
    // not.
    struct Case {
        uint32_t start;
        long now;
        uint32_t interval;
        bool passed;
    } cases[] = {
        {0xFFFFFFF0u, 0x10, 32, true}, {0xFFFFFFF0u, 0x10, 33, false},
        {100, 50, 0x7FFFFFFF - 50, true}, {100, 50, 0x7FFFFFFF - 49, false},
        {1000, 2800, 1800, true}, {1000, 2799, 1800, false},
    };
    g_driverCalls = 0;
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *) {
        g_driverCalls++;
        return 0;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.now << " " << c.interval);
        s_->rekey_start_time = c.start;
        s_->rekey_interval = c.interval;
        tavu_test::fakeClock = c.now;
        int before = g_driverCalls;
        // 10 means that a rekey ran to its end within the check, and 0 that none was due.
        EXPECT_EQ(c.passed ? 10 : 0, tavu_ssh_check_rekey(s_));
        EXPECT_EQ(before + (c.passed ? 1 : 0), g_driverCalls);
    }
    // An interval that never started starts at the first check instead of
    // counting from the clock's origin.
    s_->rekey_start_time = 0;
    s_->rekey_interval = 1800;
    tavu_test::fakeClock = 50000;
    int before = g_driverCalls;
    EXPECT_EQ(0, tavu_ssh_check_rekey(s_));
    EXPECT_EQ(before, g_driverCalls);
    EXPECT_EQ(50000u, s_->rekey_start_time);
    // 50000 + 1800, the first moment at which the interval counted from the stored start has
    // passed.
    tavu_test::fakeClock = 51800;
    EXPECT_EQ(10, tavu_ssh_check_rekey(s_));
    EXPECT_EQ(before + 1, g_driverCalls);
    // A failing clock counts as not passed.
    tavu_ssh_error_clear();
    s_->rekey_start_time = 0;
    s_->rekey_interval = 1;
    tavu_test::fakeClock = -1;
    EXPECT_EQ(0, tavu_ssh_check_rekey(s_));
    EXPECT_EQ(tavu_ssh_error_word(20, 7005), tavu_ssh_error_pop());
    // A rekey that cannot read the clock to start does not start.
    s_->rekey_requested = 1;
    EXPECT_EQ(4001, tavu_ssh_check_rekey(s_));
    EXPECT_EQ(tavu_ssh_error_word(19, 7005), tavu_ssh_error_pop());
    EXPECT_EQ(5u, s_->major);
}

TEST_F(PacketTest, RekeyStartsOnlyWhereItMay) {
    g_driverCalls = 0;
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *) {
        g_driverCalls++;
        return 0;
    });
    // A connected session (5) may start on its own. In states 3 and 4 a rekey runs only when the
    // server's KEXINIT is already in, and in 1 and 2 not at all, even with one in. An nb_state
    // other than 0 holds it back as well.
    struct Case {
        uint32_t major, kexinit, nb;
        int result;
    } cases[] = {
        {5, 0, 0, 10}, {3, 1, 0, 10}, {4, 1, 0, 10}, {3, 0, 0, 0}, {4, 0, 0, 0}, {2, 1, 0, 0}, {1, 0, 0, 0},
        {5, 0, 2, 0}, // a message built by the caller waits to be resent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << " " << c.kexinit << " " << c.nb);
        s_->major = c.major;
        s_->minor = 14;
        s_->server_kexinit_received = c.kexinit;
        s_->nb_state = c.nb;
        s_->rekey_requested = 1;
        EXPECT_EQ(c.result, tavu_ssh_check_rekey(s_));
        // State, step and nb_state come out as they went in, whether or not the driver ran.
        EXPECT_EQ(c.major, s_->major);
        EXPECT_EQ(14u, s_->minor);
        EXPECT_EQ(c.nb, s_->nb_state);
        s_->rekey_requested = 0;
    }
    // One call for each row that expects 10.
    EXPECT_EQ(3, g_driverCalls);
    // During a disconnect nothing starts, and the check says so on the ring.
    s_->major = TAVU_SSH_STATE_DISCONNECTING;
    s_->rekey_requested = 1;
    tavu_ssh_error_clear();
    EXPECT_EQ(0, tavu_ssh_check_rekey(s_));
    EXPECT_EQ(tavu_ssh_error_word(40, 7004), tavu_ssh_error_pop());
}

TEST_F(PacketTest, PendingRekeyIsContinuedByTheNextCall) {
    g_driverCalls = 0;
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *s) {
        // Checked on both calls: the second one finds the session still in the exchange and does
        // not begin a new one.
        EXPECT_EQ(6u, s->major);
        if (++g_driverCalls == 1) {
            tavu_ssh_error_push(16, 2001);
            return 2001;
        }
        return 0;
    });
    auto peer = use(kNone);
    s_->rekey_requested = 1;
    s_->minor = 7;
    Bytes payload = payloadOf(94, 30, 1);
    EXPECT_EQ(2001, write(payload));
    EXPECT_EQ(tavu_ssh_error_word(75, 2001), tavu_ssh_error_pop());
    EXPECT_EQ(6u, s_->major);
    // The request stays set until the exchange is finished, and the state stays 6, so the next
    // call knows there is something to continue.
    EXPECT_EQ(1u, s_->rekey_requested);
    EXPECT_EQ(0u, s_->wt.total); // the caller's packet is not built yet
    // The repeated write first lets the driver finish, then builds and sends the packet within the
    // same call.
    EXPECT_EQ(0, write(payload));
    EXPECT_EQ(2, g_driverCalls);
    EXPECT_EQ(5u, s_->major);
    EXPECT_EQ(7u, s_->minor);
    EXPECT_EQ(payload, peer->read().payload);
}

TEST_F(PacketTest, FailedRekeyDisconnects) {
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *) {
        tavu_ssh_error_push(2, 1002);
        return -1;
    });
    auto peer = use(kSuites[0]);
    s_->rekey_requested = 1;
    EXPECT_EQ(7004, write(payloadOf(94, 30, 1)));
    std::vector<uint32_t> w = words();
    // The driver's own error word is on the list as well, so the word of the rekey is searched
    // for.
    EXPECT_TRUE(hasWord(w, 75, 4013));
    PeerPacket p = peer->read();
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(toHex(cat(cat(hex("01 00000003 00000012"), text("KEY-EXCHANGE FAILS")), hex("00000000"))),
              toHex(p.payload));
    EXPECT_EQ(0u, s_->major);
    // Cleared with the reset; a request left standing would carry over to whatever uses the
    // session next.
    EXPECT_EQ(0u, s_->rekey_requested);

    // A socket failure inside the rekey resets without a DISCONNECT.
    TearDown();
    SetUp();
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *) {
        tavu_ssh_error_push(16, 3018);
        // 7004 says that the connection is already gone, unlike the -1 above, so the rekey reports
        // 4012 instead of 4013.
        return 7004;
    });
    s_->rekey_requested = 1;
    EXPECT_EQ(7004, read(0, 6));
    EXPECT_EQ(tavu_ssh_error_word(75, 4012), tavu_ssh_error_pop());
    EXPECT_EQ(0u, s_->major);
}

TEST_F(PacketTest, AfterARekeyQueuedChannelMessagesAnswerTheWait) {
    tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *) { return 0; });
    auto peer = use(kNone);
    tavu_ssh_channel_ctx *one = addChannel(1);
    Bytes queued = hex("5e 00000001 00000001 aa");
    // Puts the message in the channel's queue, as would happen to data that arrives in the middle
    // of a key exchange.
    ASSERT_EQ(0, tavu_ssh_channel_dispatch(one, queued.data(), static_cast<uint32_t>(queued.size()), 94));
    s_->rekey_requested = 1;
    ASSERT_EQ(0, read(1, 94));
    EXPECT_EQ(queued, got());
    EXPECT_EQ(nullptr, one->queue->first);
    // The answer came from the queue. Without that look after the rekey, the read would wait on
    // the socket for a message that had already been taken from it.
    EXPECT_EQ(0, recvSeam.calls);

    s_->rekey_requested = 1;
    one->close_received = 1;
    // With the close already noted on the channel, a wait for 97 is over at once; the message will
    // not come a second time.
    EXPECT_EQ(0, read(1, 97));
    s_->rekey_requested = 1;
    one->remote_window = 32768;
    // The window is open already, so a wait for 93 ends at once too, but with -23 in place of 0.
    EXPECT_EQ(-23, read(1, 93));
    EXPECT_EQ(0, recvSeam.calls);
}

// ---- Payloads built in place and read where they were opened ----------------------

// Every remainder of the packet against the cipher block, twice over, and
// the largest channel message: built in the send buffer they go out as the
// copied ones do, on every suite; compression takes its own copy.
TEST_F(PacketTest, PayloadsBuiltInPlaceGoOutAsCopiedOnesDo) {
    for (const Suite *suite : everySuite()) {
        SCOPED_TRACE(suite->label);
        TearDown();
        SetUp();
        auto peer = use(*suite);
        // Ciphers with a smaller block, and "none", are padded to 8 bytes.
        const uint32_t block = suite->cipher->block_size < 8 ? 8 : suite->cipher->block_size;
        std::vector<size_t> sizes;
        for (size_t n = 1; n <= 2 * block + 1; n++) sizes.push_back(n);
        // 9 bytes of type, channel and length ahead of 32768 bytes of data.
        sizes.push_back(9 + 32768);
        for (size_t n : sizes) {
            Bytes payload = payloadOf(94, n, n);
            bool inPlace = false;
            ASSERT_EQ(0, writeBuilt(payload, &inPlace)) << n;
            // No room is offered when the fast paths are off or the suite compresses; writeBuilt
            // then falls back to an ordinary write, which must give the same packets.
            EXPECT_EQ(tavu_ssh_fast_paths() && !suite->zlib, inPlace) << n;
            PeerPacket p = peer->read();
            ASSERT_TRUE(p.ok) << n;
            EXPECT_EQ(payload, p.payload) << n;
            if (!suite->zlib) {
                EXPECT_EQ(n + 5 + p.padLen, p.packetLen + 4u) << n;
                // Padding lies between 4 and block + 3, so no packet carries a block more than it
                // needs.
                EXPECT_LT(p.padLen, 4 + block) << n;
            }
        }
        EXPECT_EQ(sizes.size(), s_->write.seq);
        EXPECT_EQ(0u, s_->wt.total);
    }
}

// An in-place payload that other packets must precede (answers owed to the
// server, a key exchange that writes its own) moves aside before they are
// built over it, and the repeated write sends it from there; one whose own
// send would block is sent again from the room.
TEST_F(PacketTest, InPlacePayloadsThatMustWaitMoveAside) {
    const uint32_t n = 5000;
    const Bytes payload = payloadOf(94, n, 9);
    // With the fast paths off no room is offered, and there is nothing in place to move, so the
    // refusal is all there is to check.
    if (!tavu_ssh_fast_paths()) {
        EXPECT_EQ(nullptr, tavu_ssh_packet_room(s_, n));
        return;
    }
    // Static so that the driver's lambda can use it without a capture.
    static const Bytes kKexMessage = payloadOf(20, 300, 5);
    struct Case {
        const char *label;
        bool rekey, reply;
        int64_t blockAt; // stream offset where a send would block, -1 never
        int first;       // result of the first write
        bool aside;      // the repeated write passes Wtbuffdata
    } cases[] = {
        {"key exchange", true, false, -1, 2001, true},
        {"owed answer", false, true, -1, 0, true},
        {"owed answer that would block", false, true, 0, 2001, true},
        {"own send that would block", false, false, 100, 2001, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        TearDown();
        SetUp();
        auto peer = use(kSuites[0]);
        g_driverCalls = 0;
        tavu_ssh_set_kex_driver_for_test([](tavu_ssh_session_ctx *s) {
            // The first call sends a packet of its own and stops as pending; the second lets the
            // exchange finish. That nested write happens while the caller's payload lies in the
            // send buffer, which is the clash under test.
            if (++g_driverCalls > 1) return 0;
            EXPECT_EQ(0, tavu_ssh_packet_write(s, kKexMessage.data(), static_cast<uint32_t>(kKexMessage.size())));
            tavu_ssh_error_push(16, 2001);
            return 2001;
        });
        s_->rekey_requested = k.rekey ? 1 : 0;
        const Bytes reply = hex("03 00000007");
        if (k.reply) tavu_ssh_queue_reply(s_, reply.data(), static_cast<uint32_t>(reply.size()));
        s_->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
        sendSeam.failAt = k.blockAt;
        sendSeam.failCode = TAVU_SOCK_ERR_WOULDBLOCK;
        uint8_t *room = tavu_ssh_packet_room(s_, n);
        ASSERT_NE(nullptr, room);
        std::memcpy(room, payload.data(), n);
        EXPECT_EQ(k.first, tavu_ssh_packet_write(s_, room, n));
        if (k.first != 0) {
            // After a pending write the payload may have moved, so the caller must ask for its
            // address; repeating with the old room pointer would name another write.
            const uint8_t *again = tavu_ssh_packet_resend_address(s_);
            EXPECT_EQ(k.aside, again == s_->wt_data.data);
            if (k.aside) {
                EXPECT_EQ(n, s_->wt_data.length);
            }
            EXPECT_EQ(0, tavu_ssh_packet_write(s_, again, n));
        }
        if (k.rekey) {
            // Order on the wire: the exchange's packet or the owed answer first, the caller's
            // payload last.
            EXPECT_EQ(kKexMessage, peer->read().payload);
        }
        if (k.reply) {
            EXPECT_EQ(reply, peer->read().payload);
        }
        EXPECT_EQ(payload, peer->read().payload);
        EXPECT_EQ(0u, s_->wt.total);
        EXPECT_EQ(0u, s_->wt.in_place);
        uint8_t b;
        // With nothing waiting, recv returns -1; a packet sent a second time would give 1.
        EXPECT_GT(0, ::recv(fds_[1], &b, 1, MSG_DONTWAIT)) << "nothing sent twice";
        tavu_ssh_error_clear();
    }
}

// Without compression a viewed payload is the decrypted packet itself; with
// it, the caller's buffer.
TEST_F(PacketTest, ViewedPayloadsAreReadWhereTheyWereOpened) {
    for (const Suite *suite : everySuite()) {
        SCOPED_TRACE(suite->label);
        TearDown();
        SetUp();
        auto peer = use(*suite);
        for (size_t size : {1u, 16u, 31u, 300u, 40000u}) {
            Bytes payload = payloadOf(6, size, size + 3);
            Bytes packet = suite->zlib ? peer->encode(payload) : peer->encode(payload, size % 3);
            std::thread t([&] { tavu_test::writeAll(fds_[1], packet); });
            const uint8_t *view = nullptr;
            int rc = readView(&view, 6);
            t.join();
            ASSERT_EQ(0, rc) << size;
            ASSERT_NE(nullptr, view);
            EXPECT_EQ(payload, Bytes(view, view + len_)) << size;
            // Opened in the packet buffer, or where it was received ahead.
            const bool inPayld = view == s_->rd.payld + 5;
            const bool inAhead = s_->rd.ahead != nullptr && view > s_->rd.ahead && view < s_->rd.ahead + s_->rd.ahead_cap;
            if (suite->zlib) {
                EXPECT_EQ(out_, view) << size;
            } else {
                EXPECT_TRUE(inPayld || inAhead) << size;
            }
        }
    }
}

// A reader holding a view copies it once, just before the next packet is
// read over it, whichever read comes next.
TEST_F(PacketTest, AHeldViewIsKeptOnceBeforeTheBufferIsReused) {
    auto peer = use(kSuites[0]);
    // The session gets only the address of h, so h must live until the callback has run.
    struct Holder {
        const uint8_t *view = nullptr;
        uint32_t len = 0;
        Bytes kept;
        int calls = 0;
    } h;
    const Bytes one = payloadOf(6, 3000, 1), two = payloadOf(6, 3000, 2), three = payloadOf(6, 10, 3);
    // All three packets fit in the socket's buffers, so no thread is needed, and later ones may
    // already be held when the first is viewed.
    for (const Bytes *p : {&one, &two, &three}) tavu_test::writeAll(fds_[1], peer->encode(*p));
    ASSERT_EQ(0, readView(&h.view, 6));
    h.len = len_;
    // Registering copies nothing. The callback runs when the buffer is about to be reused, while
    // view still points at the old bytes.
    tavu_ssh_packet_hold_view(
        s_,
        [](void *p) {
            auto *x = static_cast<Holder *>(p);
            x->kept.assign(x->view, x->view + x->len);
            x->calls++;
        },
        &h);
    EXPECT_EQ(0, h.calls);
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(two, got());
    EXPECT_EQ(1, h.calls);
    EXPECT_EQ(one, h.kept);
    // The registration is dropped once the callback has run, so the third packet does not call it
    // again and copy bytes that are no longer the first payload.
    EXPECT_EQ(nullptr, s_->rd.view_keep);
    ASSERT_EQ(0, read(0, 6));
    EXPECT_EQ(three, got());
    EXPECT_EQ(1, h.calls);
}

// Puts the fast paths as given for a scope, then back as they were (the
// suite runs once with them off).
class FastPathsScope {
  public:
    FastPathsScope() : was_(tavu_ssh_fast_paths() ? 1 : 0) {}
    // Runs also when an ASSERT leaves the test early, so a failing case does not change the
    // setting for the tests after it.
    ~FastPathsScope() { tavu_ssh_set_fast_paths_for_test(was_); }
    void set(bool on) { tavu_ssh_set_fast_paths_for_test(on ? 1 : 0); }

  private:
    int was_;
};

// Type 94, then channel and data length as 32-bit numbers with the high byte first: 9 bytes before
// the data.
Bytes channelData(uint32_t channel, const Bytes &d) {
    const uint32_t n = static_cast<uint32_t>(d.size());
    Bytes m = {94, uint8_t(channel >> 24), uint8_t(channel >> 16), uint8_t(channel >> 8), uint8_t(channel),
               uint8_t(n >> 24),          uint8_t(n >> 16),          uint8_t(n >> 8),          uint8_t(n)};
    return cat(m, d);
}

// A long stream of server data read in caller buffers of every size: packets
// of a few bytes up to larger than the read-ahead buffer, sent in pieces that
// end anywhere (inside a first block, a MAC, across packets), mixed with
// IGNORE messages and data for another channel that is read in between (so
// that data left where it was opened is kept before the buffer is reused),
// and the fast paths switched between packets (a packet opened in one pass
// after one opened in two, and back). Every byte arrives once, in order, on
// its channel.
TEST_F(PacketTest, ChannelDataStreamsArriveWholeInCallerBuffersOfAnySize) {
    for (const Suite *suite : everySuite()) {
        SCOPED_TRACE(suite->label);
        FastPathsScope paths;
        auto peer = restart(*suite);
        tavu_ssh_channel_ctx *c = addChannel(1);
        tavu_ssh_channel_ctx *other = addChannel(2);
        // Larger than the biggest data drawn below, which stays under 140000 + 60000.
        c->local_max_packet = 300000;
        tavu_test::TestRng rng(77);
        Bytes want, wantOther, wire;
        auto add = [&wire](const Bytes &packet) { wire.insert(wire.end(), packet.begin(), packet.end()); };
        for (int i = 0; i < 160; i++) {
            const uint32_t kind = rng.below(10);
            if (kind == 0) {
                add(peer->encode(Bytes{2, 0, 0, 0, 3, 1, 2, 3})); // IGNORE
                continue;
            }
            if (kind == 1) {
                Bytes d = rng.bytes(1 + rng.below(5000));
                wantOther.insert(wantOther.end(), d.begin(), d.end());
                add(peer->encode(channelData(2, d), rng.below(3)));
                continue;
            }
            const uint32_t pick = rng.below(20);
            // One packet in twenty is larger than 140000 bytes, four go up to 32768 and the others
            // stay below 3000. A draw of 0 gives a message with no data, which must not end or
            // upset the stream.
            const uint32_t n = pick == 0 ? 140000 + rng.below(60000) : pick < 5 ? rng.below(32769) : rng.below(3000);
            Bytes d = rng.bytes(n);
            want.insert(want.end(), d.begin(), d.end());
            add(peer->encode(channelData(1, d), rng.below(3)));
        }
        // The thread has a generator of its own, as has the read loop, so the drawn sizes do not
        // depend on how the threads take turns.
        std::thread t([&] {
            tavu_test::TestRng pieces(5);
            for (size_t off = 0; off < wire.size();) {
                const size_t k = std::min<size_t>(wire.size() - off, 1 + pieces.below(70000));
                tavu_test::writeAll(fds_[1], Bytes(wire.begin() + static_cast<long>(off),
                                                   wire.begin() + static_cast<long>(off + k)));
                off += k;
            }
        });
        Bytes got, gotOther;
        tavu_test::TestRng reads(9);
        while (got.size() < want.size() || gotOther.size() < wantOther.size()) {
            if (reads.below(5) == 0) paths.set(reads.below(2) != 0);
            // Picks a channel that still has data to come, since a read on a finished one would
            // wait for bytes that were never sent. While both have some left, about five reads in
            // six go to channel 1, so data for channel 2 has to be queued meanwhile.
            const bool first = gotOther.size() == wantOther.size() ||
                               (got.size() < want.size() && reads.below(6) != 0);
            Bytes &into = first ? got : gotOther;
            // About one read in three asks for up to 40000 bytes and the others for at most 100,
            // so many packets are used up over several reads.
            const uint32_t size = 1 + reads.below(reads.below(3) == 0 ? 40000 : 100);
            Bytes buf(size);
            const int n = tavu_ssh_channel_read(first ? c : other, buf.data(), size);
            // Marked as a failure with a break, not an ASSERT, so that the thread is joined before
            // the test is left.
            if (n <= 0) {
                ADD_FAILURE() << "read " << n << " on channel " << (first ? 1 : 2) << " after " << into.size()
                              << " bytes";
                break;
            }
            into.insert(into.end(), buf.begin(), buf.begin() + n);
        }
        t.join();
        ASSERT_EQ(want.size(), got.size());
        // Compared as a bool, since EXPECT_EQ would print both streams in full.
        EXPECT_TRUE(want == got) << "the stream differs";
        EXPECT_TRUE(wantOther == gotOther) << "the other channel's stream differs";
        EXPECT_EQ(0u, s_->rd.first_read) << "no packet left half read";
    }
}

// Channel writes of every size, to servers of every maximum packet, with
// answers owed to the server queued before some of them (so that a payload
// built in place moves aside) and the fast paths switched between writes (a
// packet sealed in one pass after one sealed in two, and back): the peer
// opens every packet and gets every byte once, in order.
TEST_F(PacketTest, ChannelWritesArriveWholeWhateverTheWayEachIsSealed) {
    for (const Suite *suite : everySuite()) {
        SCOPED_TRACE(suite->label);
        FastPathsScope paths;
        auto peer = restart(*suite);
        tavu_ssh_channel_ctx *c = addChannel(1);
        // 1 GiB, far above the 120 chunks of at most 70000 bytes, so no write has to wait for a
        // window adjust.
        c->remote_window = 1u << 30;
        tavu_test::TestRng rng(78);
        Bytes want;
        std::vector<Bytes> chunks;
        for (int i = 0; i < 120; i++) {
            chunks.push_back(rng.bytes(rng.below(4) == 0 ? 1 + rng.below(70000) : 1 + rng.below(3000)));
            want.insert(want.end(), chunks.back().begin(), chunks.back().end());
        }
        Bytes got;
        uint32_t answers = 0;
        // The peer reads while the session writes; otherwise the socket's buffers would fill up
        // and the writes would stall.
        std::thread t([&] {
            while (got.size() < want.size()) {
                tavu_test::PeerPacket p = peer->read();
                if (!p.ok) {
                    ADD_FAILURE() << "the peer could not read a packet";
                    return;
                }
                if (p.payload == hex("03 00000009")) answers++;
                // Passes over the answers and keeps the data behind the 9-byte header. An answer
                // is queued ahead of a chunk, so all of them have arrived by the time the last
                // data byte ends the loop.
                if (p.payload.size() < 9 || p.payload[0] != 94) continue;
                got.insert(got.end(), p.payload.begin() + 9, p.payload.end());
            }
        });
        tavu_test::TestRng writes(9);
        uint32_t queued = 0;
        for (const Bytes &chunk : chunks) {
            if (writes.below(5) == 0) paths.set(writes.below(2) != 0);
            if (writes.below(4) == 0) {
                const Bytes answer = hex("03 00000009");
                tavu_ssh_queue_reply(s_, answer.data(), static_cast<uint32_t>(answer.size()));
                queued++;
            }
            // About one write in three meets a small or odd limit between 1 and 40000, so a chunk
            // may be split into many packets.
            c->remote_max_packet = writes.below(3) == 0 ? 1 + writes.below(40000) : 32768;
            ASSERT_EQ(0, tavu_ssh_channel_write(c, chunk.data(), static_cast<uint32_t>(chunk.size())));
        }
        // The thread fills got and answers without a lock, so they may be looked at only after the
        // join.
        t.join();
        ASSERT_EQ(want.size(), got.size());
        EXPECT_TRUE(want == got) << "the stream differs";
        EXPECT_EQ(queued, answers);
    }
}

// ---- Socket modes and codes --------------------------------------------------------------

TEST(TavuSshPacketSocket, ModesFromTheResponseTimeout) {
    tavu_ssh_session_ctx s;
    // The mapping needs nothing but response_timeout, so a zeroed struct does in place of a real
    // session.
    std::memset(&s, 0, sizeof s);
    // Two values of the timeout stand for modes and set no time; the others are taken as
    // milliseconds, with 0 as a timed mode of no wait.
    struct Case {
        uint32_t timeout;
        int mode, ms;
    } cases[] = {{600010, TAVU_SOCK_BLOCKING, 0}, {600020, TAVU_SOCK_NONBLOCKING, 0}, {30000, TAVU_SOCK_TIMED, 30000},
                 {0, TAVU_SOCK_TIMED, 0}};
    for (const Case &c : cases) {
        s.response_timeout = c.timeout;
        // Neither value is an expected result, so an output left unset fails the test.
        int mode = -1, ms = -1;
        tavu_ssh_set_socket_mode(&s, &mode, &ms);
        EXPECT_EQ(c.mode, mode) << c.timeout;
        EXPECT_EQ(c.ms, ms) << c.timeout;
    }
}

TEST(TavuSshPacketSocket, SocketResultsMapToSshCodes) {
    // The codes follow the list without a gap: -21 gives 3003, -31 gives 3013 and -33 gives 3014.
    // -32 is left out because it is a pending result, checked at the end with -41.
    const int results[] = {-21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -33, -34, -35, -36, -37, -38, -39, -40};
    uint32_t code = 3003;
    for (int r : results) {
        EXPECT_EQ(code, tavu_ssh_map_socket_error(r, 1, TAVU_SOCK_TIMED)) << r;
        EXPECT_EQ(code, tavu_ssh_map_socket_error(r, 0, TAVU_SOCK_BLOCKING)) << r;
        code++;
    }
    // 19 results starting from 3003 end just below 3022, the code for results without one of their
    // own.
    EXPECT_EQ(3022u, code);
    // Results that are already SSH codes pass through unchanged; 3001 in the next list lies
    // outside that range and becomes 3022.
    for (int r : {3002, 4001, 7005}) EXPECT_EQ(uint32_t(r), tavu_ssh_map_socket_error(r, 0, TAVU_SOCK_TIMED));
    for (int r : {0, -1, -20, -42, 3001, 12345}) EXPECT_EQ(3022u, tavu_ssh_map_socket_error(r, 1, TAVU_SOCK_TIMED)) << r;
    struct Pending {
        int write, mode;
        uint32_t code;
    } pending[] = {{1, TAVU_SOCK_NONBLOCKING, 2001}, {1, TAVU_SOCK_TIMED, 2002},   {0, TAVU_SOCK_NONBLOCKING, 2003},
                   {0, TAVU_SOCK_TIMED, 2004},       {1, TAVU_SOCK_BLOCKING, 3022}, {0, TAVU_SOCK_BLOCKING, 3022}};
    // For -32 and -41 direction and mode decide: writes give 2001 or 2002, reads 2003 or 2004, and
    // blocking mode, which has no pending result, gives 3022.
    for (const Pending &p : pending)
        for (int r : {-32, -41}) EXPECT_EQ(p.code, tavu_ssh_map_socket_error(r, p.write, p.mode)) << r << " " << p.mode;
}

} // namespace
