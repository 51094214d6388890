// The socket pair of the fakes over Winsock: a listener on 127.0.0.1 with a
// port of the system's choice, one connect and one accept, the listener
// closed again.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/socket_pair.h"

#include <gtest/gtest.h>

namespace tavu_test {

namespace {

// Winsock counts its start-ups; one for the whole test program.
bool winsockStarted() {
    // A static local is initialised once, even with several threads calling, and the result is
    // kept for later calls.
    static const bool started = [] {
        WSADATA d;
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    return started;
}

// Small writes of a fake go out at once, as on a socketpair.
void noDelay(SOCKET s) {
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

// Winsock takes lengths as int. A larger request is clipped, which the caller sees as a short
// count.
int chunkOf(size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

} // namespace

bool makeSocketPair(TAVU_SOCKET ends[2]) {
    if (!winsockStarted()) {
        ADD_FAILURE() << "WSAStartup failed";
        return false;
    }
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then writes the chosen port into addr, which the
    // connect below uses.
    addr.sin_port = 0;
    int len = sizeof addr;
    bool ok = listener != INVALID_SOCKET && ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    if (ok) {
        client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // One thread can do both ends: the connect completes against the listener's backlog,
        // before accept is called.
        ok = client != INVALID_SOCKET && ::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    if (ok) {
        server = ::accept(listener, nullptr, nullptr);
        ok = server != INVALID_SOCKET;
    }
    // Saved before the closesocket calls, which could overwrite the last error.
    int err = WSAGetLastError();
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    if (!ok) {
        // Only the client can be open here: accept is the last step that can fail, so there is no
        // server socket to close.
        if (client != INVALID_SOCKET) ::closesocket(client);
        ADD_FAILURE() << "loopback socket pair failed, WSA error " << err;
        return false;
    }
    noDelay(client);
    noDelay(server);
    ends[0] = static_cast<TAVU_SOCKET>(client);
    ends[1] = static_cast<TAVU_SOCKET>(server);
    return true;
}

long socketSend(TAVU_SOCKET s, const void *buf, size_t n) {
    return ::send(static_cast<SOCKET>(s), static_cast<const char *>(buf), chunkOf(n), 0);
}

long socketRecv(TAVU_SOCKET s, void *buf, size_t n) {
    return ::recv(static_cast<SOCKET>(s), static_cast<char *>(buf), chunkOf(n), 0);
}

long socketRecvNow(TAVU_SOCKET s, void *buf, size_t n) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(static_cast<SOCKET>(s), &r);
    timeval now{0, 0};
    // A select with zero time-out stands in for a non-blocking receive. A closed peer also counts
    // as readable, so the receive below then returns 0 for the end of the stream.
    if (::select(0, &r, nullptr, nullptr, &now) != 1) return -1;
    return socketRecv(s, buf, n);
}

bool socketReadable(TAVU_SOCKET s, int timeoutMs) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(static_cast<SOCKET>(s), &r);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument, so 0 will do.
    int rc = ::select(0, &r, nullptr, nullptr, &tv);
    if (rc > 0) return true;
    if (rc == 0) ADD_FAILURE() << "no data from the peer within " << timeoutMs << " ms";
    return false;
}

void socketShutdown(TAVU_SOCKET s) { ::shutdown(static_cast<SOCKET>(s), SD_BOTH); }

void socketClose(TAVU_SOCKET &s) {
    if (s == TAVU_INVALID_SOCKET) return;
    ::closesocket(static_cast<SOCKET>(s));
    // Marking the handle invalid makes a second close do nothing, instead of hitting a handle the
    // system may have reused.
    s = TAVU_INVALID_SOCKET;
}

} // namespace tavu_test
