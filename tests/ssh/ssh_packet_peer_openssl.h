// The packet peer of ssh/ssh_packet_peer.h with OpenSSL's ciphers, HMACs
// and random padding plugged in (Linux only: the Windows build has no
// OpenSSL).
#ifndef TAVU_TEST_SSH_PACKET_PEER_OPENSSL_H
#define TAVU_TEST_SSH_PACKET_PEER_OPENSSL_H

#include <openssl/rand.h>

#include <memory>

#include "ssh/ssh_oracle.h"
#include "ssh/ssh_packet_peer.h"

namespace tavu_test {

class EvpPeerCipher : public PeerCipher {
  public:
    EvpPeerCipher(const char *name, const Bytes &key, const Bytes &iv, bool encrypt) : s_(name, key, iv, encrypt) {}
    bool ok() const override { return s_.ok(); }
    Bytes update(const Bytes &in) override { return s_.update(in); }

  private:
    EvpStream s_;
};

// Plugged in before main, for every test of the program.
inline const bool peerOpenSslPlugged = [] {
    peerCrypto.cipher = [](const char *name, const Bytes &key, const Bytes &iv,
                           bool encrypt) -> std::unique_ptr<PeerCipher> {
        return std::make_unique<EvpPeerCipher>(name, key, iv, encrypt);
    };
    peerCrypto.hmac = opensslHmac;
    peerCrypto.random = [](uint8_t *buf, size_t n) { ASSERT_EQ(1, RAND_bytes(buf, static_cast<int>(n))); };
    return true;
}();

} // namespace tavu_test

#endif
