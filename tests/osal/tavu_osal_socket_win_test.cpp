// TCP through the OS layer over Windows Sockets: the modes and time-outs of
// send and receive, a peer's close, WSA error numbers and their codes.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tavu_sftposal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs on the steady clock, so a change of the system's time cannot shift a measured bound.
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The plain Winsock calls of the test's own peer, taken from ws2_32.dll at
// run time: only the OS layer links the socket library.
struct Winsock {
// One list drives both the member declarations and the loading, so a call added here gets its
// pointer and its address together.
#define TAVU_WS_CALLS(X)                                                                                              \
    X(socket) X(bind) X(listen) X(getsockname) X(accept) X(closesocket) X(send) X(recv) X(setsockopt) X(getsockopt) \
        X(shutdown) X(WSAStartup) X(WSACleanup) X(WSASetLastError)
// decltype does not evaluate its operand, so naming the function here takes its type from the
// header without making a link-time reference to it.
#define TAVU_WS_MEMBER(name) decltype(&::name) name = nullptr;
    TAVU_WS_CALLS(TAVU_WS_MEMBER)
    Winsock() {
        // The module is not freed again, so the pointers stay valid up to the closing WSACleanup.
        HMODULE m = ::LoadLibraryW(L"ws2_32.dll");
// #name turns the list entry into the export's name. The step through void * avoids compiler
// warnings about a cast between unlike function types.
#define TAVU_WS_LOAD(name) name = reinterpret_cast<decltype(&::name)>(reinterpret_cast<void *>(::GetProcAddress(m, #name)));
        TAVU_WS_CALLS(TAVU_WS_LOAD)
    }
};
// Loaded at first use; a function-local static is initialised once even when several threads get
// here together.
const Winsock &ws() {
    static const Winsock w;
    return w;
}

// Turns the listener's port to host order without tavu_sftp_htons, which is itself under test:
// 0x1600 becomes 0x0016, that is 22. The cast drops the bits the left shift pushes above 16.
uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Takes the port in host order and stores it in network order. Port 0 leaves the choice to the
// system when the address is bound.
TAVU_SOCKADDR_IN loopback(uint16_t port) {
    TAVU_SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.family = TAVU_AF_INET;
    a.port = tavu_sftp_htons(port);
    a.addr = tavu_sftp_inet_addr("127.0.0.1");
    return a;
}

// Winsock started for the whole test program; the layer's own start-up
// and clean-up are counted on top of it.
class WinsockEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(0, ws().WSAStartup(MAKEWORD(2, 2), &data));
    }
    void TearDown() override { ws().WSACleanup(); }
};
// The initialiser registers the environment before main runs the tests. GoogleTest then owns the
// object, so nothing here deletes it.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// A listening socket on 127.0.0.1 with a free port, made with the plain
// Winsock calls; it never answers what connects to it.
struct Listener {
    // GoogleTest's ASSERT macros do not work in a constructor, hence EXPECT throughout.
    Listener() {
        s = ws().socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = tavu_sftp_inet_addr("127.0.0.1");
        // sa was zeroed, so this binds port 0 and the system picks a free one; getsockname below
        // can read it back only after the bind.
        EXPECT_EQ(0, ws().bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
        EXPECT_EQ(0, ws().listen(s, 4));
        int len = sizeof sa;
        EXPECT_EQ(0, ws().getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len));
        port = swap16(sa.sin_port);
    }
    ~Listener() { ws().closesocket(s); }
    SOCKET s;
    // Host order, as loopback expects it.
    uint16_t port;
};

// Gives each test a connected pair: client_ is driven through the layer and server_ through plain
// Winsock, so one end is always independent of the code under test.
class OsalSocketWin : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, tavu_sftp_socket_startup());
        client_ = tavu_sftp_socket();
        ASSERT_NE(TAVU_INVALID_SOCKET, client_);
        TAVU_SOCKADDR_IN a = loopback(listener_.port);
        ASSERT_EQ(0, tavu_sftp_sockconnect(client_, &a, sizeof a, 5));
        // The system completes the handshake for a listening socket by itself, so connecting first
        // and accepting afterwards on the same thread does not deadlock.
        server_ = ws().accept(listener_.s, nullptr, nullptr);
        ASSERT_NE(INVALID_SOCKET, server_);
    }
    // GoogleTest calls this even when an ASSERT stopped SetUp half way, so both handles are
    // compared with their invalid value before they are closed.
    void TearDown() override {
        if (client_ != TAVU_INVALID_SOCKET) tavu_sftp_sockclose(client_);
        if (server_ != INVALID_SOCKET) ws().closesocket(server_);
        EXPECT_EQ(0, tavu_sftp_socket_cleanup());
    }
    // Resetting the handle keeps TearDown from closing it a second time, when the number might
    // already belong to another socket.
    void closeServer() {
        ws().closesocket(server_);
        server_ = INVALID_SOCKET;
    }
    // Reads exactly n bytes at the server end (a few seconds at most).
    std::string serverRead(int n) {
        // Windows takes this option as a DWORD of milliseconds, not as a timeval. It bounds each
        // recv call, not the loop as a whole.
        DWORD ms = 5000;
        ws().setsockopt(server_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
        std::string s(static_cast<size_t>(n), '\0');
        int got = 0;
        // TCP keeps no message borders, so one recv may bring only part of the text. On a close or
        // an error the loop stops and the shorter string shows up in the caller's comparison.
        while (got < n) {
            int r = ws().recv(server_, &s[static_cast<size_t>(got)], n - got, 0);
            if (r <= 0) break;
            got += r;
        }
        s.resize(static_cast<size_t>(got));
        return s;
    }

    // Constructed before SetUp and destroyed after TearDown, so outside the layer's own start-up
    // and clean-up; it relies on WinsockEnvironment for Winsock to be running.
    Listener listener_;
    TAVU_SOCKET client_ = TAVU_INVALID_SOCKET;
    SOCKET server_ = INVALID_SOCKET;
};

TEST_F(OsalSocketWin, MovesBytesInEveryMode) {
    for (int mode : {TAVU_SOCK_BLOCKING, TAVU_SOCK_NONBLOCKING, TAVU_SOCK_TIMED}) {
        ASSERT_EQ(5, tavu_sftp_send(client_, "hello", 5, mode, 1000)) << mode;
        EXPECT_EQ("hello", serverRead(5));
        ASSERT_EQ(3, ws().send(server_, "abc", 3, 0));
        char buf[16] = {};
        int got = 0;
        // A non-blocking receive may run before the bytes have crossed the loopback, so "would
        // block" counts as nothing yet and is tried again, up to 200 times with 5 ms between. Any
        // other result ends the loop.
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
    // Sending nothing succeeds with 0, while an unknown mode or a negative length gets the
    // argument code.
    EXPECT_EQ(0, tavu_sftp_send(client_, "x", 0, TAVU_SOCK_BLOCKING, 0));
    EXPECT_EQ(TAVU_SOCK_ERR_INVAL, tavu_sftp_send(client_, "x", 1, 7, 0));
    EXPECT_EQ(TAVU_SOCK_ERR_INVAL, tavu_sftp_recv(client_, nullptr, -1, TAVU_SOCK_BLOCKING, 0));
}

// A peer that never answers: the timed receive gives the time-out code
// within its bounds, a check of 0 ms and the non-blocking mode at once.
TEST_F(OsalSocketWin, ReceiveTimesOutUnderWinsock) {
    char buf[8];
    struct Case {
        int mode;
        int timeoutMs;
        int code;
        // Bounds in seconds. The lower one of a real wait sits 10 ms under its time-out to allow
        // for timer rounding: 300 ms gives 0.29.
        double atLeast, below;
    };
    // 1200 ms crosses a whole second: a wait that lost either the second or the remaining 200 ms
    // would miss 1.19. The non-blocking case passes 5000 ms to show that its mode ignores the
    // time-out.
    const Case cases[] = {
        {TAVU_SOCK_TIMED, 300, TAVU_SOCK_ERR_TIMEDOUT, 0.29, 3.0},
        {TAVU_SOCK_TIMED, 1200, TAVU_SOCK_ERR_TIMEDOUT, 1.19, 4.0},
        {TAVU_SOCK_TIMED, 0, TAVU_SOCK_ERR_TIMEDOUT, 0.0, 1.0},
        {TAVU_SOCK_NONBLOCKING, 5000, TAVU_SOCK_ERR_WOULDBLOCK, 0.0, 1.0},
    };
    for (const Case &k : cases) {
        auto t = Clock::now();
        EXPECT_EQ(k.code, tavu_sftp_recv(client_, buf, sizeof buf, k.mode, k.timeoutMs)) << k.timeoutMs;
        double took = secondsSince(t);
        EXPECT_GE(took, k.atLeast) << k.timeoutMs;
        EXPECT_LT(took, k.below) << k.timeoutMs;
        // The returned code is the layer's own, but the last error is the WSA number behind it.
        EXPECT_EQ(k.code == TAVU_SOCK_ERR_TIMEDOUT ? WSAETIMEDOUT : WSAEWOULDBLOCK, tavu_sftp_sock_last_error());
    }
    // The connection is still sound afterwards.
    ASSERT_EQ(2, ws().send(server_, "ok", 2, 0));
    EXPECT_EQ(2, tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_BLOCKING, 0));
}

TEST_F(OsalSocketWin, TimedReceiveGetsDataThatArrivesLater) {
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(4, ws().send(server_, "late", 4, 0));
    });
    char buf[8] = {};
    int rc = tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_TIMED, 5000);
    // The thread uses server_, so it must end before TearDown closes that socket; destroying a
    // std::thread that is still joinable would also terminate the program.
    late.join();
    EXPECT_EQ(4, rc);
    EXPECT_STREQ("late", buf);
}

TEST_F(OsalSocketWin, PeerCloseIsReportedNotZero) {
    ASSERT_EQ(2, ws().send(server_, "hi", 2, 0));
    // Ends only the sending direction, behind the queued "hi", so the client must still get those
    // 2 bytes before it sees the end.
    ws().shutdown(server_, SD_SEND);
    char buf[8] = {};
    EXPECT_EQ(2, tavu_sftp_recv(client_, buf, sizeof buf, TAVU_SOCK_TIMED, 2000));
    // Blocking comes first and waits for the end of the stream to arrive. That state lasts, so the
    // non-blocking call after it reports the close and not "would block".
    for (int mode : {TAVU_SOCK_BLOCKING, TAVU_SOCK_NONBLOCKING, TAVU_SOCK_TIMED})
        EXPECT_EQ(TAVU_SOCK_ERR_CLOSED, tavu_sftp_recv(client_, buf, sizeof buf, mode, 2000)) << mode;
}

TEST_F(OsalSocketWin, SendingToAGonePeerFails) {
    closeServer();
    int rc = 0;
    // A first send can succeed, since it only fills the local buffer; the peer's reset arrives
    // later. Hence up to 100 tries, 10 ms apart.
    for (int i = 0; i < 100; i++) {
        rc = tavu_sftp_send(client_, "data", 4, TAVU_SOCK_BLOCKING, 0);
        if (rc < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Which of the three codes comes back depends on how far the reset has got when the send runs.
    EXPECT_TRUE(rc == TAVU_SOCK_ERR_SHUTDOWN || rc == TAVU_SOCK_ERR_CONNRESET || rc == TAVU_SOCK_ERR_CONNABORTED)
        << rc;
    EXPECT_NE(0, tavu_sftp_sock_last_error());
}

TEST_F(OsalSocketWin, FullSendBufferWouldBlockOrTimesOut) {
    // Small buffers at both ends fill up soon, as nothing reads at the server.
    int small = 4096;
    ws().setsockopt(static_cast<SOCKET>(client_), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&small),
                 sizeof small);
    ws().setsockopt(server_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&small), sizeof small);
    std::vector<char> chunk(65536, 'z');
    int rc = 0;
    long long total = 0;
    // A non-blocking send may take part of a chunk, so rc is added up. The limit of 10000 rounds
    // ends the test with a positive rc, and so a failure, if the send never refuses.
    for (int i = 0; i < 10000; i++) {
        rc = tavu_sftp_send(client_, chunk.data(), static_cast<int>(chunk.size()), TAVU_SOCK_NONBLOCKING, 0);
        if (rc < 0) break;
        total += rc;
    }
    EXPECT_EQ(TAVU_SOCK_ERR_WOULDBLOCK, rc) << "after " << total << " bytes";
    auto t = Clock::now();
    // The buffer is still full from the loop above, so the timed send has to use up its 200 ms.
    EXPECT_EQ(TAVU_SOCK_ERR_TIMEDOUT,
              tavu_sftp_send(client_, chunk.data(), static_cast<int>(chunk.size()), TAVU_SOCK_TIMED, 200));
    EXPECT_GE(secondsSince(t), 0.19);
    EXPECT_LT(secondsSince(t), 3.0);
}

TEST(OsalSocketConnectWin, RefusedOnANonListeningPort) {
    ASSERT_EQ(0, tavu_sftp_socket_startup());
    uint16_t port;
    {
        // Lives only inside this block: its destructor closes the socket, which leaves a port
        // number that was free a moment ago and has no listener.
        Listener gone;
        port = gone.port;
    }
    TAVU_SOCKET s = tavu_sftp_socket();
    ASSERT_NE(TAVU_INVALID_SOCKET, s);
    TAVU_SOCKADDR_IN a = loopback(port);
    auto t = Clock::now();
    EXPECT_EQ(-1, tavu_sftp_sockconnect(s, &a, sizeof a, 5));
    // Windows retries a refused connect before reporting it, so the answer need not be immediate.
    EXPECT_LT(secondsSince(t), 4.0);
    EXPECT_EQ(WSAECONNREFUSED, tavu_sftp_sock_last_error());
    EXPECT_EQ(0, tavu_sftp_sockclose(s));
    EXPECT_EQ(0, tavu_sftp_socket_cleanup());
}

TEST(OsalSocketConnectWin, OptionsBindAndBadHandles) {
    ASSERT_EQ(0, tavu_sftp_socket_startup());
    TAVU_SOCKET s = tavu_sftp_socket();
    ASSERT_NE(TAVU_INVALID_SOCKET, s);
    TAVU_SOCKADDR_IN local = loopback(0);
    EXPECT_EQ(0, tavu_sftp_sockbind(s, &local, sizeof local));
    EXPECT_EQ(-1, tavu_sftp_sockbind(s, &local, sizeof local)); // already bound
    EXPECT_EQ(WSAEINVAL, tavu_sftp_sock_last_error());
    EXPECT_EQ(-1, tavu_sftp_sockbind(s, &local, 8)); // short record
    // Pairs each setter of the layer with the level and name under which plain getsockopt reads
    // the same option back.
    struct Option {
        int level, name;
        int (*set)(TAVU_SOCKET, int);
    };
    for (const Option &o : {Option{SOL_SOCKET, SO_KEEPALIVE, tavu_sftp_set_keepalive},
                            Option{IPPROTO_TCP, TCP_NODELAY, tavu_sftp_set_nodelay}}) {
        const int level = o.level, name = o.name;
        auto set = o.set;
        for (int on : {1, 0}) {
            EXPECT_EQ(0, set(s, on));
            // Starts as the opposite of the expected value, so a getsockopt that wrote nothing
            // would fail the check: on = 1 starts with v = 0.
            BOOL v = !on;
            int len = sizeof v;
            ASSERT_EQ(0, ws().getsockopt(static_cast<SOCKET>(s), level, name, reinterpret_cast<char *>(&v), &len));
            EXPECT_EQ(on, v != 0) << name;
        }
    }
    EXPECT_EQ(0, tavu_sftp_sockclose(s));

    char buf[4];
    EXPECT_EQ(TAVU_SOCK_ERR_NOTSOCK, tavu_sftp_recv(TAVU_INVALID_SOCKET, buf, 4, TAVU_SOCK_BLOCKING, 0));
    // Must stay ahead of any new socket, as Windows may give the same number out again.
    EXPECT_EQ(TAVU_SOCK_ERR_NOTSOCK, tavu_sftp_send(s, "a", 1, TAVU_SOCK_BLOCKING, 0)); // closed
    EXPECT_EQ(WSAENOTSOCK, tavu_sftp_sock_last_error());
    EXPECT_EQ(-1, tavu_sftp_set_keepalive(TAVU_INVALID_SOCKET, 1));
    EXPECT_EQ(0, tavu_sftp_socket_cleanup());
}

TEST(OsalSocketAddrWin, DottedTextToNetworkOrder) {
    // Network order is the bytes as written, here on a little-endian machine.
    EXPECT_EQ(0x0100007Fu, tavu_sftp_inet_addr("127.0.0.1"));
    EXPECT_EQ(0x0100000Au, tavu_sftp_inet_addr("10.0.0.1"));
    // Stricter than the system's inet_addr, which accepts a three-part address such as "1.2.3".
    for (const char *bad : {"", "1.2.3", "256.1.1.1", "a.b.c.d", "1.2.3.4 "})
        EXPECT_EQ(0xFFFFFFFFu, tavu_sftp_inet_addr(bad)) << bad;
    EXPECT_EQ(0xFFFFFFFFu, tavu_sftp_inet_addr(nullptr));
    EXPECT_EQ(0x1600, tavu_sftp_htons(22));
}

// The last failure is kept per thread, apart from the system's own number.
TEST(OsalSocketAddrWin, LastErrorIsKeptPerThread) {
    TAVU_SOCKADDR_IN bad{};
    ASSERT_EQ(-1, tavu_sftp_sockbind(TAVU_INVALID_SOCKET, &bad, sizeof bad));
    int mine = tavu_sftp_sock_last_error();
    EXPECT_NE(0, mine);
    // Clears the system's number on this thread, so the last check can pass only if the layer
    // keeps its own copy.
    ws().WSASetLastError(0);
    // Starts at -1, so the 0 expected below must have been written by the new thread, which has
    // had no failure.
    int theirs = -1;
    std::thread([&] { theirs = tavu_sftp_sock_last_error(); }).join();
    EXPECT_EQ(0, theirs);
    EXPECT_EQ(mine, tavu_sftp_sock_last_error());
}

} // namespace
