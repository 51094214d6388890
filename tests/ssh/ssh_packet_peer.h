// The other end of a session's socket, written without the library: it
// encodes and decodes SSH-2 binary packets (RFC 4253 section 6) with its
// own cipher, MAC and compression state per direction. Ciphers and MACs
// come from OpenSSL: a test that uses them includes
// ssh/ssh_packet_peer_openssl.h, which plugs them in; without it the peer
// speaks the plain ("none") directions only, which the Windows build runs.
#ifndef TAVU_TEST_SSH_PACKET_PEER_H
#define TAVU_TEST_SSH_PACKET_PEER_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ssh/ssh_zlib_stream.h"
#include "support/socket_pair.h"
#include "support/test_support.h"

namespace tavu_test {

// One direction's algorithms as the peer sees them.
struct PeerAlgo {
    const char *cipher = nullptr; // OpenSSL name, null for "none"
    Bytes key, iv;
    uint32_t block = 8;
    const char *mac = nullptr; // OpenSSL digest name, null for "none"
    Bytes macKey;
    uint32_t macLen = 0;
    bool zlib = false;
};

// A cipher direction of the peer, kept across packets.
class PeerCipher {
  public:
    virtual ~PeerCipher() = default;
    virtual bool ok() const = 0;
    virtual Bytes update(const Bytes &in) = 0;
};

// What ssh_packet_peer_openssl.h plugs in: the cipher by its name, the HMAC
// by its digest name, and the random padding.
struct PeerCrypto {
    std::unique_ptr<PeerCipher> (*cipher)(const char *name, const Bytes &key, const Bytes &iv, bool encrypt) = nullptr;
    Bytes (*hmac)(const char *digest, const Bytes &key, const Bytes &msg) = nullptr;
    void (*random)(uint8_t *buf, size_t n) = nullptr;
};
inline PeerCrypto peerCrypto;

class PeerDirection {
  public:
    PeerDirection(const PeerAlgo &a, bool encrypt) : a_(a) {
        if (a.cipher != nullptr) {
            if (peerCrypto.cipher == nullptr) {
                ADD_FAILURE() << "the peer's cipher needs ssh/ssh_packet_peer_openssl.h";
            } else {
                bool rc4 = std::string(a.cipher) == "RC4";
                cipher_ = peerCrypto.cipher(a.cipher, a.key, rc4 ? Bytes() : a.iv, encrypt);
                EXPECT_TRUE(cipher_->ok());
            }
        }
        if (a.mac != nullptr && peerCrypto.hmac == nullptr) ADD_FAILURE() << "the peer's MAC needs ssh/ssh_packet_peer_openssl.h";
        if (a.zlib) zlib_ = std::make_unique<ZlibStream>(encrypt);
    }

    const PeerAlgo &algo() const { return a_; }
    uint32_t seq = 0;

    Bytes crypt(const Bytes &in) { return cipher_ ? cipher_->update(in) : in; }
    Bytes mac(const Bytes &packet) {
        if (a_.mac == nullptr || peerCrypto.hmac == nullptr) return {};
        Bytes input(4);
        input[0] = uint8_t(seq >> 24), input[1] = uint8_t(seq >> 16), input[2] = uint8_t(seq >> 8),
        input[3] = uint8_t(seq);
        input.insert(input.end(), packet.begin(), packet.end());
        Bytes m = peerCrypto.hmac(a_.mac, a_.macKey, input);
        m.resize(a_.macLen);
        return m;
    }
    Bytes deflateOne(const Bytes &in) { return zlib_ ? zlib_->compress(in) : in; }
    Bytes inflateOne(const Bytes &in) { return zlib_ ? zlib_->decompress(in) : in; }

  private:
    PeerAlgo a_;
    std::unique_ptr<PeerCipher> cipher_;
    std::unique_ptr<ZlibStream> zlib_;
};

// Padding bytes of the peer's packets: OpenSSL's random bytes when plugged
// in, else a test generator (plain packets need no secrecy).
inline void peerPadding(uint8_t *buf, size_t n) {
    if (peerCrypto.random != nullptr) {
        peerCrypto.random(buf, n);
        return;
    }
    static TestRng rng(0x5EED5EEDu);
    Bytes b = rng.bytes(n);
    if (n > 0) std::memcpy(buf, b.data(), n);
}

// Full read/write helpers on a blocking socket; a read fails when the
// session sends nothing for a few seconds.
inline bool readExactly(TAVU_SOCKET fd, uint8_t *buf, size_t n) {
    while (n > 0) {
        if (!socketReadable(fd)) return false;
        long r = socketRecv(fd, buf, n);
        if (r <= 0) return false;
        buf += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
inline void writeAll(TAVU_SOCKET fd, const Bytes &b) {
    size_t off = 0;
    while (off < b.size()) {
        long r = socketSend(fd, b.data() + off, b.size() - off);
        ASSERT_GT(r, 0);
        off += static_cast<size_t>(r);
    }
}

// What the peer found in one packet it read.
struct PeerPacket {
    bool ok = false;
    uint32_t packetLen = 0, padLen = 0, wireLen = 0;
    Bytes padding;
    Bytes payload;
};

class PacketPeer {
  public:
    PacketPeer(TAVU_SOCKET fd, const PeerAlgo &toPeer, const PeerAlgo &fromPeer)
        : fd_(fd), in_(toPeer, false), out_(fromPeer, true) {}

    // Reads one packet the session wrote, checking its framing and MAC.
    PeerPacket read() {
        PeerPacket p;
        uint32_t first = in_.algo().block < 8 ? 8 : in_.algo().block;
        Bytes head(first);
        if (!readExactly(fd_, head.data(), first)) return p;
        Bytes plain = in_.crypt(head);
        p.packetLen = uint32_t(plain[0]) << 24 | uint32_t(plain[1]) << 16 | uint32_t(plain[2]) << 8 | plain[3];
        p.padLen = plain[4];
        EXPECT_LE(p.packetLen, 35000u * 8);
        EXPECT_EQ(0u, (p.packetLen + 4) % first) << "packet is not a whole number of blocks";
        EXPECT_GE(p.padLen, 4u);
        Bytes rest(p.packetLen + 4 - first + in_.algo().macLen);
        if (!rest.empty() && !readExactly(fd_, rest.data(), rest.size())) return p;
        Bytes encRest(rest.begin(), rest.end() - in_.algo().macLen);
        Bytes decRest = in_.crypt(encRest);
        plain.insert(plain.end(), decRest.begin(), decRest.end());
        Bytes mac(rest.end() - in_.algo().macLen, rest.end());
        EXPECT_EQ(toHex(in_.mac(plain)), toHex(mac)) << "MAC of packet " << in_.seq;
        in_.seq++;
        p.padding.assign(plain.end() - p.padLen, plain.end());
        Bytes compressed(plain.begin() + 5, plain.end() - p.padLen);
        p.payload = in_.inflateOne(compressed);
        p.wireLen = first + static_cast<uint32_t>(rest.size());
        p.ok = true;
        return p;
    }

    // A packet from the peer: padding to the block with at least 4 bytes
    // (more when extra is given), a fresh MAC.
    Bytes encode(const Bytes &payload, uint32_t extraBlocks = 0) {
        Bytes body = out_.deflateOne(payload);
        uint32_t block = out_.algo().block < 8 ? 8 : out_.algo().block;
        uint32_t pad = block - static_cast<uint32_t>((body.size() + 5) % block);
        if (pad < 4) pad += block;
        pad += extraBlocks * block;
        Bytes plain(5);
        uint32_t len = static_cast<uint32_t>(body.size()) + 1 + pad;
        plain[0] = uint8_t(len >> 24), plain[1] = uint8_t(len >> 16), plain[2] = uint8_t(len >> 8),
        plain[3] = uint8_t(len);
        plain[4] = static_cast<uint8_t>(pad);
        plain.insert(plain.end(), body.begin(), body.end());
        Bytes padding(pad);
        peerPadding(padding.data(), pad);
        plain.insert(plain.end(), padding.begin(), padding.end());
        return seal(plain);
    }
    // Encrypts and MACs a packet laid out by the caller (for malformed ones).
    Bytes seal(const Bytes &plain) {
        Bytes mac = out_.mac(plain);
        out_.seq++;
        Bytes wire = out_.crypt(plain);
        wire.insert(wire.end(), mac.begin(), mac.end());
        return wire;
    }
    void send(const Bytes &payload) { writeAll(fd_, encode(payload)); }
    PeerDirection &outgoing() { return out_; }

  private:
    TAVU_SOCKET fd_;
    PeerDirection in_;
    PeerDirection out_;
};

} // namespace tavu_test

#endif
