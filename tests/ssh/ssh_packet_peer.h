// The other end of a session's socket, written with OpenSSL and zlib only:
// it encodes and decodes SSH-2 binary packets (RFC 4253 section 6) with its
// own cipher, MAC and compression state per direction.
#ifndef TAVU_TEST_SSH_PACKET_PEER_H
#define TAVU_TEST_SSH_PACKET_PEER_H

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "ssh/ssh_oracle.h"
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

class PeerDirection {
  public:
    PeerDirection(const PeerAlgo &a, bool encrypt) : a_(a) {
        if (a.cipher != nullptr) {
            bool rc4 = std::string(a.cipher) == "RC4";
            cipher_ = std::make_unique<EvpStream>(a.cipher, a.key, rc4 ? Bytes() : a.iv, encrypt);
            EXPECT_TRUE(cipher_->ok());
        }
        if (a.zlib) zlib_ = std::make_unique<ZlibStream>(encrypt);
    }

    const PeerAlgo &algo() const { return a_; }
    uint32_t seq = 0;

    Bytes crypt(const Bytes &in) { return cipher_ ? cipher_->update(in) : in; }
    Bytes mac(const Bytes &packet) {
        if (a_.mac == nullptr) return {};
        Bytes input(4);
        input[0] = uint8_t(seq >> 24), input[1] = uint8_t(seq >> 16), input[2] = uint8_t(seq >> 8),
        input[3] = uint8_t(seq);
        input.insert(input.end(), packet.begin(), packet.end());
        Bytes m = opensslHmac(a_.mac, a_.macKey, input);
        m.resize(a_.macLen);
        return m;
    }
    Bytes deflateOne(const Bytes &in) { return zlib_ ? zlib_->compress(in) : in; }
    Bytes inflateOne(const Bytes &in) { return zlib_ ? zlib_->decompress(in) : in; }

  private:
    PeerAlgo a_;
    std::unique_ptr<EvpStream> cipher_;
    std::unique_ptr<ZlibStream> zlib_;
};

// Full read/write helpers on a blocking descriptor; a read fails when the
// session sends nothing for a few seconds.
inline bool readExactly(int fd, uint8_t *buf, size_t n) {
    while (n > 0) {
        if (!waitReadable(fd)) return false;
        ssize_t r = ::recv(fd, buf, n, 0);
        if (r <= 0) return false;
        buf += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
inline void writeAll(int fd, const Bytes &b) {
    size_t off = 0;
    while (off < b.size()) {
        ssize_t r = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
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
    PacketPeer(int fd, const PeerAlgo &toPeer, const PeerAlgo &fromPeer)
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
        RAND_bytes(padding.data(), static_cast<int>(pad));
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
    int fd_;
    PeerDirection in_;
    PeerDirection out_;
};

} // namespace tavu_test

#endif
