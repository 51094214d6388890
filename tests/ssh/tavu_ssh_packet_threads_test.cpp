/*
 * Runs several SSH sessions at once, one per thread, and checks that each still exchanges intact
 * encrypted packets. Every thread builds its own socket pair, session, keys and test peer, so what
 * they share is the library's global state, including the locks created before the first thread
 * starts. Within a thread the traffic is lockstep: the session writes, the peer decodes and
 * compares, then the peer replies and the session reads.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/ssh_packet_peer_openssl.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::PeerAlgo;

// Sessions on several threads share the library's random generator for
// their padding, under the "Crypt Random" lock.
TEST(TavuSshPacketThreads, SessionsOnThreadsWriteAndReadIndependently) {
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    const int kSessions = 4, kPackets = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; t++) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t] {
            int fds[2];
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
            tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
            ASSERT_NE(nullptr, s);
            s->socket = fds[0];
            s->major = TAVU_SSH_STATE_CONNECTED;
            s->rekey_interval = s->rekey_size = 0;
            s->response_timeout = 5000;
            // Seeds run from 100 to 103, so each session gets its own repeatable keys and
            // payloads.
            tavu_test::TestRng rng(100 + t);
            PeerAlgo a[2];
            tavu_ssh_direction_state *dirs[2] = {&s->write, &s->read};
            // Index 0 is the session's write direction and index 1 its read direction, hence
            // encrypt_init for the first and decrypt_init for the second.
            for (int d = 0; d < 2; d++) {
                a[d].cipher = "AES-128-CBC";
                a[d].block = 16;
                a[d].key = rng.bytes(16);
                a[d].iv = rng.bytes(16);
                a[d].mac = "SHA1";
                a[d].macLen = 20;
                a[d].macKey = rng.bytes(20);
                const tavu_ssh_cipher_algo &c = tavu_ssh_cipher_aes128_cbc;
                dirs[d]->cipher = &c;
                if (d == 0)
                    ASSERT_EQ(0, c.encrypt_init(&dirs[d]->cipher_ctx, &c, a[d].iv.data(), a[d].key.data()));
                else
                    ASSERT_EQ(0, c.decrypt_init(&dirs[d]->cipher_ctx, &c, a[d].iv.data(), a[d].key.data()));
                uint8_t *key = nullptr;
                ASSERT_EQ(0, tavu_sftp_malloc(&key, 20));
                std::memcpy(key, a[d].macKey.data(), 20);
                dirs[d]->mac = &tavu_ssh_mac_hmac_sha1;
                tavu_ssh_mac_hmac_sha1.set_key(&dirs[d]->mac_key, key);
            }
            tavu_test::PacketPeer peer(fds[1], a[0], a[1]);
            uint8_t *out = nullptr;
            uint32_t cap = 0, len = 0;
            // The buffer starts at 64 bytes, while payloads can be far longer, so the read gets
            // the addresses of out and cap to enlarge it.
            ASSERT_EQ(0, tavu_sftp_malloc(&out, 64));
            cap = 64;
            for (int i = 0; i < kPackets; i++) {
                // The added 1 keeps the payload from being empty, so payload[0] exists.
                Bytes payload = rng.bytes(1 + rng.below(2000));
                payload[0] = 94;
                ASSERT_EQ(0, tavu_ssh_packet_write(s, payload.data(), static_cast<uint32_t>(payload.size())));
                tavu_test::PeerPacket p = peer.read();
                ASSERT_TRUE(p.ok);
                EXPECT_EQ(payload, p.payload);
                // The peer answers on the same session.
                payload[0] = 6;
                // The reply's first byte, 6, matches the last argument of the read that follows.
                peer.send(payload);
                ASSERT_EQ(0, tavu_ssh_packet_read(s, &out, &cap, &len, 0, 6));
                EXPECT_EQ(payload, Bytes(out, out + len));
            }
            tavu_sftp_free(out);
            tavu_ssh_free_session_context(&s);
            ::close(fds[0]);
            ::close(fds[1]);
        });
    }
    // All threads must finish before the locks they use are destroyed.
    for (std::thread &t : threads) t.join();
    tavu_ssh_lock_destroy_all();
}

} // namespace
