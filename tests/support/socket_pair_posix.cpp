// The socket pair of the fakes over POSIX sockets.
#include "support/socket_pair.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavu_test {

// The ends are written only on success, so after a failure the caller's values stay as they were.
bool makeSocketPair(TAVU_SOCKET ends[2]) {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed, errno " << errno;
        return false;
    }
    ends[0] = fds[0];
    ends[1] = fds[1];
    return true;
}

long socketSend(TAVU_SOCKET s, const void *buf, size_t n) {
    // Without MSG_NOSIGNAL a send to a closed peer would raise SIGPIPE and end the whole test
    // program.
    return static_cast<long>(::send(static_cast<int>(s), buf, n, MSG_NOSIGNAL));
}

long socketRecv(TAVU_SOCKET s, void *buf, size_t n) { return static_cast<long>(::recv(static_cast<int>(s), buf, n, 0)); }

long socketRecvNow(TAVU_SOCKET s, void *buf, size_t n) {
    // The flag holds for this one call; the socket itself stays blocking.
    return static_cast<long>(::recv(static_cast<int>(s), buf, n, MSG_DONTWAIT));
}

bool socketReadable(TAVU_SOCKET s, int timeoutMs) { return waitReadable(static_cast<int>(s), timeoutMs); }

// The descriptor stays open and still needs socketClose.
void socketShutdown(TAVU_SOCKET s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }

void socketClose(TAVU_SOCKET &s) {
    if (s == TAVU_INVALID_SOCKET) return;
    ::close(static_cast<int>(s));
    s = TAVU_INVALID_SOCKET;
}

} // namespace tavu_test
