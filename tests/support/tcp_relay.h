// A TCP relay on 127.0.0.1 between a client and a server, for wire-fault
// tests: it forwards each accepted connection to the server's port and can
// cut it after a number of bytes, stall it, deliver it one byte at a time,
// delay each chunk, or flip one byte of the server's stream.
#ifndef TAVU_TEST_TCP_RELAY_H
#define TAVU_TEST_TCP_RELAY_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tavu_test {

class TcpRelay {
  public:
    // The faults, read by the relay at every chunk; a test may change them
    // while a connection runs. Byte counts are of the server-to-client
    // stream of the current connection.
    struct Faults {
        std::atomic<uint64_t> cutAt{UINT64_MAX};   // both sockets closed after this many bytes (both ways)
        std::atomic<uint64_t> stallAt{UINT64_MAX}; // nothing more forwarded (either way) after this many
        std::atomic<uint64_t> flipAt{UINT64_MAX};  // this byte (0-based) goes out XORed with 0x01
        std::atomic<bool> oneByte{false};          // every send carries one byte
        std::atomic<int> delayMs{0};               // each chunk waits this long, each way
    };

    explicit TcpRelay(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~TcpRelay() {
        stopping_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard<std::mutex> hold(lock_);
        for (std::thread &t : pumps_) t.join();
        ::close(listen_);
    }
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    int port() const { return port_; }
    Faults faults;
    // Server-to-client bytes, and bytes both ways, forwarded on the current
    // connection.
    uint64_t forwarded() const { return down_.load(); }
    uint64_t forwardedBothWays() const { return total_.load(); }
    // Clears every fault and the count (for a clean next connection).
    void reset() {
        faults.cutAt = UINT64_MAX;
        faults.stallAt = UINT64_MAX;
        faults.flipAt = UINT64_MAX;
        faults.oneByte = false;
        faults.delayMs = 0;
    }

  private:
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) continue;
            int server = connectServer();
            if (server < 0) {
                ::close(client);
                continue;
            }
            down_ = 0;
            total_ = 0;
            std::lock_guard<std::mutex> hold(lock_);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
        }
    }
    int connectServer() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(serverPort_));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static bool sendAll(int fd, const uint8_t *p, size_t n, bool oneByte) {
        while (n > 0) {
            ssize_t k = ::send(fd, p, oneByte ? 1 : n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    // Both directions of one connection until either side ends, a cut, or
    // the relay stops.
    void pump(int client, int server) {
        uint8_t buf[16384];
        bool open = true;
        while (open && !stopping_) {
            if (down_.load() >= faults.stallAt.load()) {
                // Stalled: the connection stays open, nothing moves.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            for (int side = 0; side < 2 && open; side++) {
                if ((p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const bool down = side == 1; // server to client
                if (down_.load() >= faults.stallAt.load()) continue;
                size_t room = sizeof buf;
                const uint64_t cut = faults.cutAt.load();
                if (cut != UINT64_MAX && cut > total_.load())
                    room = static_cast<size_t>(std::min<uint64_t>(room, cut - total_.load()));
                const uint64_t stall = faults.stallAt.load();
                if (down && stall != UINT64_MAX) room = static_cast<size_t>(std::min<uint64_t>(room, stall - down_));
                ssize_t n = ::recv(p[side].fd, buf, room, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                if (down) {
                    const uint64_t at = down_.load(), flip = faults.flipAt.load();
                    if (flip >= at && flip < at + static_cast<uint64_t>(n)) buf[flip - at] ^= 0x01;
                }
                const int delay = faults.delayMs.load();
                if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                if (!sendAll(down ? client : server, buf, static_cast<size_t>(n), faults.oneByte.load())) {
                    open = false;
                    break;
                }
                if (down) down_ += static_cast<uint64_t>(n);
                total_ += static_cast<uint64_t>(n);
                if (total_.load() >= faults.cutAt.load()) open = false;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    int serverPort_;
    int listen_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> down_{0}, total_{0};
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> pumps_;
};

} // namespace tavu_test

#endif
