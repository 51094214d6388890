// SFTP contexts over SSH sessions for the transport, connection and command
// tests (sftp/sftp_ssh_session.h adds the ones with real servers):
// - FakeSftpPeer: the server end of a socket pair, written here with the
//   test's packet peer, that answers channel messages and SFTP requests
//   through a handler, so that a test can pause in the middle of a reply,
//   answer out of order or refuse a step.
#ifndef TAVU_TESTS_SFTP_SSH_FIXTURE_H
#define TAVU_TESTS_SFTP_SSH_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_connect_disconnect.h"
#include "sftp/tavu_sftp_context.h"
#include "ssh/ssh_packet_peer.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_session_context_keys.h"
#include "support/socket_pair.h"
#include "support/test_support.h"

namespace tavu_test {

inline Bytes be32(uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be64(uint64_t v) {
    Bytes b = be32(static_cast<uint32_t>(v >> 32));
    Bytes l = be32(static_cast<uint32_t>(v));
    b.insert(b.end(), l.begin(), l.end());
    return b;
}
inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes sshString(const Bytes &d) { return join({be32(static_cast<uint32_t>(d.size())), d}); }
inline Bytes sshString(const std::string &t) { return sshString(Bytes(t.begin(), t.end())); }
inline uint32_t getBe32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The newest reason code on the calling thread's ring (left there).
inline uint32_t newestReason() {
    uint32_t w = tavu_ssh_error_pop();
    if (w != 0) tavu_ssh_error_push(w >> 16, w & 0xFFFF);
    return w & 0xFFFF;
}
inline bool ringHasCode(uint32_t code) {
    for (uint32_t c : ringCodes())
        if (c == code) return true;
    return false;
}

// The SFTP connect, repeated while it reports a pending condition.
inline int connectRepeating(tavu_sftp_ctx *ctx) {
    int rc = -1;
    for (int i = 0; i < 1000; i++) {
        rc = tavu_sftp_connect(ctx);
        uint32_t c = newestReason();
        if (rc == 0 || c < 2001 || c > 2003) break;
    }
    return rc;
}

// One SFTP request as the fake server received it.
struct SftpRequest {
    uint8_t type = 0;
    uint32_t id = 0;
    Bytes body;     // after the id (after the type for INIT)
    int pieces = 0; // the CHANNEL_DATA messages that carried it
    int message = 0; // the count of CHANNEL_DATA messages when it was whole
    // Fields of the body.
    uint32_t u32(size_t at) const { return getBe32(body.data() + at); }
    uint64_t u64(size_t at) const { return (uint64_t(u32(at)) << 32) | u32(at + 4); }
    Bytes str(size_t at, size_t *next = nullptr) const {
        uint32_t n = u32(at);
        if (next != nullptr) *next = at + 4 + n;
        return Bytes(body.begin() + at + 4, body.begin() + at + 4 + n);
    }
    std::string text(size_t at, size_t *next = nullptr) const {
        Bytes b = str(at, next);
        return std::string(b.begin(), b.end());
    }
};

// The server end of a plain (no cipher, no MAC) SSH connection carrying
// one SFTP channel. The handler sees each SFTP request; by default a small
// SFTP server answers it from one in-memory file.
class FakeSftpPeer {
  public:
    using Handler = std::function<void(FakeSftpPeer &, const SftpRequest &)>;

    explicit FakeSftpPeer(uint32_t timeoutMs = 3000) {
        EXPECT_TRUE(makeSocketPair(fds_));
        session_ = tavu_ssh_get_session_context(nullptr);
        session_->socket = fds_[0];
        session_->major = TAVU_SSH_STATE_CONNECTED;
        session_->rekey_interval = 0;
        session_->rekey_size = 0;
        session_->response_timeout = timeoutMs;
        ctx_ = tavu_sftp_create_context(session_);
        peer_ = std::make_unique<PacketPeer>(fds_[1], PeerAlgo(), PeerAlgo());
    }
    // The server end for contexts someone else owns (a public session's):
    // they are wired to the socket pair and left to their owner.
    FakeSftpPeer(tavu_ssh_session_ctx *session, tavu_sftp_ctx *ctx, uint32_t timeoutMs = 3000) : owned_(false) {
        EXPECT_TRUE(makeSocketPair(fds_));
        session_ = session;
        session_->socket = fds_[0];
        session_->major = TAVU_SSH_STATE_CONNECTED;
        session_->rekey_interval = 0;
        session_->rekey_size = 0;
        session_->response_timeout = timeoutMs;
        ctx_ = ctx;
        peer_ = std::make_unique<PacketPeer>(fds_[1], PeerAlgo(), PeerAlgo());
    }
    ~FakeSftpPeer() { stop(); }
    FakeSftpPeer(const FakeSftpPeer &) = delete;
    FakeSftpPeer &operator=(const FakeSftpPeer &) = delete;

    void setHandler(Handler h) { handler_ = std::move(h); }
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // Ends the server: the client's socket is shut, the thread joined.
    void stop() {
        if (owned_ && ctx_ != nullptr) tavu_sftp_free_context(&ctx_);
        if (owned_ && session_ != nullptr) tavu_ssh_free_session_context(&session_);
        ctx_ = nullptr;
        session_ = nullptr;
        if (fds_[0] != TAVU_INVALID_SOCKET) socketShutdown(fds_[0]);
        if (thread_.joinable()) thread_.join();
        for (TAVU_SOCKET &fd : fds_) socketClose(fd);
    }
    int connect() { return connectRepeating(ctx_); }

    tavu_sftp_ctx *get() const { return ctx_; }
    tavu_sftp_ctx *operator->() const { return ctx_; }
    tavu_ssh_session_ctx *session() const { return session_; }
    TAVU_SOCKET serverFd() const { return fds_[1]; }

    // Sends bytes of the SFTP stream (length fields included) as one
    // CHANNEL_DATA.
    void sendRaw(const Bytes &stream) { send(join({Bytes{94}, be32(localId_), sshString(stream)})); }
    // Sends one SFTP reply (type, id and fields), its length put in front.
    void reply(const Bytes &packet) { sendRaw(framed(packet)); }
    static Bytes framed(const Bytes &packet) { return join({be32(static_cast<uint32_t>(packet.size())), packet}); }
    // Sends one SSH message of any type.
    void message(const Bytes &payload) { send(payload); }

    static Bytes status(uint32_t id, uint32_t code, const std::string &msg = "") {
        return join({Bytes{101}, be32(id), be32(code), sshString(msg), sshString("")});
    }
    static Bytes data(uint32_t id, const Bytes &d) { return join({Bytes{103}, be32(id), sshString(d)}); }
    static Bytes name(uint32_t id, const std::string &n) {
        return join({Bytes{104}, be32(id), be32(1), sshString(n), sshString(n), be32(0)});
    }
    static Bytes attrs(uint32_t id, uint64_t size, uint32_t perms) {
        return join({Bytes{105}, be32(id), be32(0x5), be64(size), be32(perms)});
    }

    // The default server: version 3, "/work" as the working directory,
    // every other path a regular file holding `file`; WRITEs land in
    // `written`.
    void answer(const SftpRequest &r) {
        switch (r.type) {
        case 1:
            reply(join({Bytes{2}, be32(version)}));
            break;
        case 16: {
            std::string p = r.text(0);
            reply(name(r.id, p == "." ? "/work" : p));
            break;
        }
        case 7:
        case 17: {
            std::string p = r.text(0);
            bool dir = p == "/work" || p == "/";
            reply(attrs(r.id, dir ? 4096 : file.size(), dir ? 040755 : 0100644));
            break;
        }
        case 3:
            reply(join({Bytes{102}, be32(r.id), sshString("h1")}));
            break;
        case 5: {
            size_t next = 0;
            r.str(0, &next);
            uint64_t off = r.u64(next);
            uint32_t len = r.u32(next + 8);
            if (off >= file.size()) {
                reply(status(r.id, 1, "EOF"));
            } else {
                size_t n = std::min<uint64_t>(len, file.size() - off);
                reply(data(r.id, Bytes(file.begin() + off, file.begin() + off + n)));
            }
            break;
        }
        case 6: {
            size_t next = 0;
            r.str(0, &next);
            uint64_t off = r.u64(next);
            Bytes d = r.str(next + 8);
            std::lock_guard<std::mutex> g(lock);
            if (written.size() < off + d.size()) written.resize(off + d.size());
            std::copy(d.begin(), d.end(), written.begin() + static_cast<long>(off));
            reply(status(r.id, 0));
            break;
        }
        default:
            reply(status(r.id, 0));
            break;
        }
    }

    Bytes file;
    Bytes written;
    uint32_t version = 3;
    uint32_t maxPacket = 32768; // announced in the channel's confirmation
    uint32_t window = 1u << 30; // announced in the channel's confirmation
    uint32_t adjustEvery = 0;   // data bytes after which the window is given back (0: never)
    std::vector<uint8_t> others; // types of the messages that are not the channel's, in order
    std::mutex lock;
    std::vector<uint8_t> types; // request types in the order received
    std::atomic<int> channelCloses{0};

  private:
    // Sends one SSH message; a client that has gone meanwhile is no failure
    // (the test ended while late replies were on their way).
    void send(const Bytes &payload) {
        Bytes wire = peer_->encode(payload);
        size_t off = 0;
        while (off < wire.size()) {
            long r = socketSend(fds_[1], wire.data() + off, wire.size() - off);
            if (r <= 0) return;
            off += static_cast<size_t>(r);
        }
    }
    void run() {
        Bytes stream;
        int pieces = 0;
        int messages = 0;
        uint32_t used = 0; // window used since it was last given back
        for (;;) {
            PeerPacket p = peer_->read();
            if (!p.ok || p.payload.empty()) return;
            const Bytes &m = p.payload;
            switch (m[0]) {
            case 90: // CHANNEL_OPEN: string type, sender, window, max packet
                localId_ = getBe32(m.data() + 1 + 4 + getBe32(m.data() + 1));
                send(join({Bytes{91}, be32(localId_), be32(7), be32(window), be32(maxPacket)}));
                break;
            case 98:
                send(join({Bytes{99}, be32(localId_)}));
                break;
            case 97:
                channelCloses++;
                send(join({Bytes{97}, be32(localId_)}));
                break;
            case 94: {
                uint32_t n = getBe32(m.data() + 5);
                stream.insert(stream.end(), m.begin() + 9, m.begin() + 9 + n);
                pieces++;
                messages++;
                used += n;
                if (adjustEvery != 0 && used >= adjustEvery) {
                    send(join({Bytes{93}, be32(localId_), be32(used)}));
                    used = 0;
                }
                while (stream.size() >= 4) {
                    uint32_t len = getBe32(stream.data());
                    if (stream.size() < 4 + len) break;
                    SftpRequest r;
                    r.type = stream[4];
                    size_t bodyAt = r.type == 1 ? 5 : 9;
                    if (r.type != 1) r.id = getBe32(stream.data() + 5);
                    r.body.assign(stream.begin() + static_cast<long>(bodyAt), stream.begin() + 4 + len);
                    stream.erase(stream.begin(), stream.begin() + 4 + len);
                    r.pieces = pieces;
                    r.message = messages;
                    pieces = stream.empty() ? 0 : 1;
                    {
                        std::lock_guard<std::mutex> g(lock);
                        types.push_back(r.type);
                    }
                    if (handler_)
                        handler_(*this, r);
                    else
                        answer(r);
                }
                break;
            }
            case 93:
                break;
            default: {
                std::lock_guard<std::mutex> g(lock);
                others.push_back(m[0]);
                break;
            }
            }
        }
    }

    bool owned_ = true;
    TAVU_SOCKET fds_[2] = {TAVU_INVALID_SOCKET, TAVU_INVALID_SOCKET};
    tavu_ssh_session_ctx *session_ = nullptr;
    tavu_sftp_ctx *ctx_ = nullptr;
    std::unique_ptr<PacketPeer> peer_;
    std::thread thread_;
    Handler handler_;
    uint32_t localId_ = 0;
};

} // namespace tavu_test

#endif
