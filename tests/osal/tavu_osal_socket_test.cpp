#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tavu_sftposal.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TAVU_SOCKADDR_IN loopback(uint16_t port) {
    TAVU_SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.family = TAVU_AF_INET;
    a.port = tavu_sftp_htons(port);
    a.addr = tavu_sftp_inet_addr("127.0.0.1");
    return a;
}

// A listening socket on 127.0.0.1 with a free port, made with the plain
// system calls so the layer is tested against them.
struct Listener {
    explicit Listener(int backlog = 4) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
        EXPECT_EQ(0, ::listen(fd, backlog));
        socklen_t len = sizeof sa;
        EXPECT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len));
        port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd;
    uint16_t port;
};

// A port on 127.0.0.1 where nothing listens: bound once, then released.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    socklen_t len = sizeof sa;
    EXPECT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len));
    ::close(fd);
    return ntohs(sa.sin_port);
}

// A connected pair: client through the layer, server end from accept().
class OsalSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        // The default action of SIGPIPE kills the process: a send that raised
        // it would end this test program.
        std::signal(SIGPIPE, SIG_DFL);
        ASSERT_EQ(0, tavu_sftp_socket_startup());
        client_ = tavu_sftp_socket();
        ASSERT_NE(TAVU_INVALID_SOCKET, client_);
        TAVU_SOCKADDR_IN a = loopback(listener_.port);
        ASSERT_EQ(0, tavu_sftp_sockconnect(client_, &a, sizeof a, 5));
        server_ = ::accept(listener_.fd, nullptr, nullptr);
        ASSERT_GE(server_, 0);
    }
    void TearDown() override {
        if (client_ != TAVU_INVALID_SOCKET) tavu_sftp_sockclose(client_);
        if (server_ >= 0) ::close(server_);
        EXPECT_EQ(0, tavu_sftp_socket_cleanup());
    }
    void closeServer() {
        ::close(server_);
        server_ = -1;
    }

    Listener listener_;
    TAVU_SOCKET client_ = TAVU_INVALID_SOCKET;
    int server_ = -1;
};

TEST_F(OsalSocket, MovesBytesInEveryMode) {
    for (int mode : {TAVU_SOCK_BLOCKING, TAVU_SOCK_NONBLOCKING, TAVU_SOCK_TIMED}) {
        ASSERT_EQ(5, tavu_sftp_send(client_, "hello", 5, mode, 1000)) << mode;
        char buf[16] = {};
        ASSERT_EQ(5, ::recv(server_, buf, 5, MSG_WAITALL));
        EXPECT_STREQ("hello", buf);
        ASSERT_EQ(3, ::send(server_, "abc", 3, 0));
        // Give the bytes time to arrive for the non-blocking receive.
        std::memset(buf, 0, sizeof buf);
        int got = 0;
        for (int i = 0; i < 200 && got == 0; i++) {
            got = tavu_sftp_recv(client_, buf, sizeof buf, mode, 1000);
            if (got == TAVU_SOCK_ERR_WOULDBLOCK) {
                got = 0;
                tavu_sftp_sleep_ms(5);
            }
        }
        ASSERT_EQ(3, got) << mode;
        EXPECT_STREQ("abc", buf);
    }
    EXPECT_EQ(0, tavu_sftp_send(client_, "x", 0, TAVU_SOCK_BLOCKING, 0));
    EXPECT_EQ(TAVU_SOCK_ERR_INVAL, tavu_sftp_send(client_, "x", 1, 7, 0));
}

TEST_F(OsalSocket, NonBlockingReceiveWouldBlockAtOnce) {
    char buf[8];
    auto t = Clock::now();
    EXPECT_EQ(TAVU_SOCK_ERR_WOULDBLOCK, tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_NONBLOCKING, 5000));
    EXPECT_LT(secondsSince(t), 1.0);
}

TEST_F(OsalSocket, TimedReceiveTimesOut) {
    char buf[8];
    auto t = Clock::now();
    EXPECT_EQ(TAVU_SOCK_ERR_TIMEDOUT, tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_TIMED, 300));
    double took = secondsSince(t);
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, 3.0);
    // 0 only looks.
    EXPECT_EQ(TAVU_SOCK_ERR_TIMEDOUT, tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_TIMED, 0));
}

TEST_F(OsalSocket, TimedReceiveGetsDataThatArrivesLater) {
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(4, ::send(server_, "late", 4, 0));
    });
    char buf[8] = {};
    int rc = tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_TIMED, 5000);
    late.join();
    EXPECT_EQ(4, rc);
    EXPECT_STREQ("late", buf);
}

TEST_F(OsalSocket, PeerCloseIsReportedNotZero) {
    ASSERT_EQ(2, ::send(server_, "hi", 2, 0));
    closeServer();
    char buf[8] = {};
    // Data sent before the close still arrives first.
    EXPECT_EQ(2, tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_TIMED, 2000));
    for (int mode : {TAVU_SOCK_BLOCKING, TAVU_SOCK_NONBLOCKING, TAVU_SOCK_TIMED})
        EXPECT_EQ(TAVU_SOCK_ERR_CLOSED, tavu_sftp_recv(client_, buf, sizeof buf, mode, 2000)) << mode;
}

TEST_F(OsalSocket, SendingToAGonePeerFailsWithoutSigpipe) {
    closeServer();
    // The first sends may still be taken by the kernel; once the peer's reset
    // is back, every send fails. The process must survive all of them.
    int rc = 0;
    for (int i = 0; i < 100; i++) {
        rc = tavu_sftp_send(client_, "data", 4, TAVU_SOCK_BLOCKING, 0);
        if (rc < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(rc == TAVU_SOCK_ERR_SHUTDOWN || rc == TAVU_SOCK_ERR_CONNRESET) << rc;
    EXPECT_NE(0, tavu_sftp_sock_last_error());
}

TEST_F(OsalSocket, FullSendBufferWouldBlockOrTimesOut) {
    int small = 4096;
    ASSERT_EQ(0, ::setsockopt(static_cast<int>(client_), SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    ASSERT_EQ(0, ::setsockopt(server_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
    std::vector<char> chunk(65536, 'z');
    int rc = 0;
    long total = 0;
    for (int i = 0; i < 10000; i++) {
        rc = tavu_sftp_send(client_, chunk.data(), static_cast<int>(chunk.size()), TAVU_SOCK_NONBLOCKING, 0);
        if (rc < 0) break;
        total += rc;
    }
    EXPECT_EQ(TAVU_SOCK_ERR_WOULDBLOCK, rc) << "after " << total << " bytes";
    auto t = Clock::now();
    EXPECT_EQ(TAVU_SOCK_ERR_TIMEDOUT,
              tavu_sftp_send(client_, chunk.data(), static_cast<int>(chunk.size()), TAVU_SOCK_TIMED, 200));
    EXPECT_GE(secondsSince(t), 0.19);
}

TEST(OsalSocketConnect, RefusedOnANonListeningPort) {
    TAVU_SOCKET s = tavu_sftp_socket();
    ASSERT_NE(TAVU_INVALID_SOCKET, s);
    TAVU_SOCKADDR_IN a = loopback(freePort());
    auto t = Clock::now();
    EXPECT_EQ(-1, tavu_sftp_sockconnect(s, &a, sizeof a, 5));
    EXPECT_LT(secondsSince(t), 3.0);
    EXPECT_EQ(ECONNREFUSED, tavu_sftp_sock_last_error());
    EXPECT_EQ(0, tavu_sftp_sockclose(s));
}

// A listener whose accept queue is full drops new handshakes on Linux, so a
// connect to it waits until its time-out passes.
TEST(OsalSocketConnect, TimesOutInSeconds) {
    Listener full(0);
    std::vector<TAVU_SOCKET> socks;
    int rc = 0;
    double took = 0;
    for (int i = 0; i < 4 && rc == 0; i++) {
        TAVU_SOCKET s = tavu_sftp_socket();
        ASSERT_NE(TAVU_INVALID_SOCKET, s);
        socks.push_back(s);
        TAVU_SOCKADDR_IN a = loopback(full.port);
        auto t = Clock::now();
        rc = tavu_sftp_sockconnect(s, &a, sizeof a, 1);
        took = secondsSince(t);
    }
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(ETIMEDOUT, tavu_sftp_sock_last_error());
    EXPECT_GE(took, 0.95);
    EXPECT_LT(took, 3.0);
    for (TAVU_SOCKET s : socks) tavu_sftp_sockclose(s);
}

TEST(OsalSocketConnect, BindAndKeepAlive) {
    TAVU_SOCKET s = tavu_sftp_socket();
    ASSERT_NE(TAVU_INVALID_SOCKET, s);
    TAVU_SOCKADDR_IN local = loopback(0);
    EXPECT_EQ(0, tavu_sftp_sockbind(s, &local, sizeof local));
    EXPECT_EQ(-1, tavu_sftp_sockbind(s, &local, sizeof local)); // already bound
    EXPECT_EQ(0, tavu_sftp_set_keepalive(s, 1));
    int v = 0;
    socklen_t len = sizeof v;
    ASSERT_EQ(0, ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_KEEPALIVE, &v, &len));
    EXPECT_EQ(1, v);
    EXPECT_EQ(0, tavu_sftp_sockclose(s));

    // An address of no interface here cannot be bound (bind sends nothing).
    s = tavu_sftp_socket();
    TAVU_SOCKADDR_IN foreign = loopback(0);
    foreign.addr = tavu_sftp_inet_addr("192.0.2.1");
    EXPECT_EQ(-1, tavu_sftp_sockbind(s, &foreign, sizeof foreign));
    EXPECT_EQ(EADDRNOTAVAIL, tavu_sftp_sock_last_error());
    EXPECT_EQ(-1, tavu_sftp_sockbind(s, &local, 8)); // short record
    EXPECT_EQ(0, tavu_sftp_sockclose(s));
}

// 1 when fd has bytes to read, else 0.
int readable(int fd) {
    char b;
    return ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 1 ? 1 : 0;
}

int noDelay(int fd) {
    int v = -1;
    socklen_t len = sizeof v;
    EXPECT_EQ(0, ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len));
    return v;
}

TEST_F(OsalSocket, NoDelayTurnsOnAndOff) {
    const int fd = static_cast<int>(client_);
    EXPECT_EQ(0, noDelay(fd)); // off by default
    EXPECT_EQ(0, tavu_sftp_set_nodelay(client_, 1));
    EXPECT_EQ(1, noDelay(fd));
    EXPECT_EQ(0, tavu_sftp_set_nodelay(client_, 0));
    EXPECT_EQ(0, noDelay(fd));
}

// A receive that waits for the peer sends the ACK the kernel would delay
// (in request-and-reply traffic it waits tens of milliseconds for a reply
// to carry it, while a peer with Nagle's delay holds its next small segment
// until the ACK comes): the socket leaves the delayed-ACK mode. A receive
// that finds data, or a non-blocking one, leaves the mode as it is; the
// blocking receive still waits for its byte.
TEST_F(OsalSocket, ReceiveThatWaitsAcknowledgesAtOnce) {
    const int fd = static_cast<int>(client_);
    auto quickAck = [&] {
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(0, ::getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &v, &len));
        return v;
    };
    struct Case {
        int mode;
        int timeoutMs;
        bool dataThere;
        int result;
        int quickAfter;
    } cases[] = {
        {TAVU_SOCK_TIMED, 50, false, TAVU_SOCK_ERR_TIMEDOUT, 1},
        {TAVU_SOCK_TIMED, 50, true, 1, 0},
        {TAVU_SOCK_BLOCKING, 0, false, 1, 1}, // the byte comes 50 ms later
        {TAVU_SOCK_BLOCKING, 0, true, 1, 0},
        {TAVU_SOCK_NONBLOCKING, 0, false, TAVU_SOCK_ERR_WOULDBLOCK, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.dataThere ? " with data" : " without data"));
        // Request and reply rounds put the connection in delayed-ACK mode.
        char buf[16];
        for (int i = 0; i < 5; i++) {
            ASSERT_EQ(10, ::send(server_, "0123456789", 10, 0));
            ASSERT_EQ(10, tavu_sftp_recv(client_, buf, 10, TAVU_SOCK_TIMED, 2000));
            ASSERT_EQ(10, tavu_sftp_send(client_, "abcdefghij", 10, TAVU_SOCK_BLOCKING, 0));
            ASSERT_EQ(10, ::recv(server_, buf, 10, MSG_WAITALL));
        }
        if (c.dataThere) {
            ASSERT_EQ(1, ::send(server_, "d", 1, 0));
            for (int i = 0; i < 200 && readable(fd) == 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(0, quickAck()) << "the kernel did not delay ACKs";
        std::thread late;
        if (c.mode == TAVU_SOCK_BLOCKING && !c.dataThere) late = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(1, ::send(server_, "z", 1, 0));
        });
        EXPECT_EQ(c.result, tavu_sftp_recv(client_, buf, 1, c.mode, c.timeoutMs));
        if (late.joinable()) late.join();
        EXPECT_EQ(c.quickAfter, quickAck());
    }
}

TEST(OsalSocketConnect, NoDelayRefusedOnWhatIsNotTcp) {
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    EXPECT_EQ(-1, tavu_sftp_set_nodelay(fds[0], 1));
    EXPECT_NE(0, tavu_sftp_sock_last_error());
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(-1, tavu_sftp_set_nodelay(TAVU_INVALID_SOCKET, 1));
    EXPECT_EQ(EBADF, tavu_sftp_sock_last_error());
}

TEST(OsalSocketConnect, BadHandlesAreNotSockets) {
    char buf[4];
    EXPECT_EQ(TAVU_SOCK_ERR_NOTSOCK, tavu_sftp_recv(TAVU_INVALID_SOCKET, buf, 4, TAVU_SOCK_BLOCKING, 0));
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    EXPECT_EQ(TAVU_SOCK_ERR_NOTSOCK, tavu_sftp_send(fds[1], "a", 1, TAVU_SOCK_BLOCKING, 0));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(OsalSocketAddr, DottedTextToNetworkOrder) {
    EXPECT_EQ(htonl(0x7F000001u), tavu_sftp_inet_addr("127.0.0.1"));
    EXPECT_EQ(htonl(0x0A000001u), tavu_sftp_inet_addr("10.0.0.1"));
    EXPECT_EQ(0xFFFFFFFFu, tavu_sftp_inet_addr("255.255.255.255"));
    for (const char *bad : std::initializer_list<const char *>{"", "1.2.3", "256.1.1.1", "a.b.c.d", "1.2.3.4 ", nullptr})
        EXPECT_EQ(0xFFFFFFFFu, tavu_sftp_inet_addr(bad)) << (bad ? bad : "(null)");
    EXPECT_EQ(htons(22), tavu_sftp_htons(22));
}

} // namespace
