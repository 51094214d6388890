// TCP services of the OS layer over POSIX sockets: connect with a time-out,
// send and receive in blocking, non-blocking and timed modes.
#include "tavu_sftposal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

thread_local int t_lastSockError = 0;

int fail(int err) {
    t_lastSockError = err;
    errno = err;
    return -1;
}

bool toSockaddr(const TAVU_SOCKADDR_IN *in, int len, struct sockaddr_in *out) {
    if (in == nullptr || len < static_cast<int>(sizeof(TAVU_SOCKADDR_IN)) || in->family != TAVU_AF_INET)
        return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = in->port;
    out->sin_addr.s_addr = in->addr;
    return true;
}

int64_t nowMs() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until fd is ready for events; timeoutMs < 0 waits without limit.
// 1 ready (or in error, which the next call reports), 0 timed out, -1 failed.
int waitReady(int fd, short events, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
    for (;;) {
        int left = timeoutMs < 0 ? -1 : static_cast<int>(deadline - nowMs() > 0 ? deadline - nowMs() : 0);
        struct pollfd p;
        p.fd = fd;
        p.events = events;
        p.revents = 0;
        int rc = ::poll(&p, 1, left);
        if (rc > 0) return 1;
        if (rc == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// errno of a failed send or receive as the layer's negative code.
int mapErrno(int err) {
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return TAVU_SOCK_ERR_WOULDBLOCK;
    case ENETDOWN: return TAVU_SOCK_ERR_NETDOWN;
    case EACCES:
    case EPERM: return TAVU_SOCK_ERR_ACCES;
    case EINTR: return TAVU_SOCK_ERR_INTR;
    case EINPROGRESS:
    case EALREADY: return TAVU_SOCK_ERR_INPROGRESS;
    case EFAULT: return TAVU_SOCK_ERR_FAULT;
    case ENETRESET: return TAVU_SOCK_ERR_NETRESET;
    case ENOBUFS:
    case ENOMEM: return TAVU_SOCK_ERR_NOBUFS;
    case ENOTCONN: return TAVU_SOCK_ERR_NOTCONN;
    case ENOTSOCK:
    case EBADF: return TAVU_SOCK_ERR_NOTSOCK;
    case EOPNOTSUPP: return TAVU_SOCK_ERR_OPNOTSUPP;
    case ESHUTDOWN:
    case EPIPE: return TAVU_SOCK_ERR_SHUTDOWN;
    case EMSGSIZE: return TAVU_SOCK_ERR_MSGSIZE;
    case EHOSTUNREACH:
    case ENETUNREACH: return TAVU_SOCK_ERR_UNREACH;
    case EINVAL: return TAVU_SOCK_ERR_INVAL;
    case ECONNABORTED: return TAVU_SOCK_ERR_CONNABORTED;
    case ECONNRESET: return TAVU_SOCK_ERR_CONNRESET;
    case ETIMEDOUT: return TAVU_SOCK_ERR_CONNTIMEDOUT;
    default: return TAVU_SOCK_ERR_SYSTEM;
    }
}

// A receiver that has waited a while for the peer acknowledges at once what
// it has: the kernel holds the ACK back (tens of milliseconds) for a reply
// to ride on, while a peer with Nagle's delay holds its next small segment
// until that ACK comes. Waits shorter than this end without it, so a bulk
// transfer (data every fraction of a millisecond) sends no extra ACKs. Not
// TCP, or no such option: nothing to do.
const int kAckAfterMs = 2;

void acknowledgeNow(int fd) {
#ifdef TCP_QUICKACK
    int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#else
    (void)fd;
#endif
}

// waitReady for a receive, acknowledging once it has waited kAckAfterMs.
int waitToReceive(int fd, int timeoutMs) {
    if (timeoutMs >= 0 && timeoutMs <= kAckAfterMs) return waitReady(fd, POLLIN, timeoutMs);
    int ready = waitReady(fd, POLLIN, kAckAfterMs);
    if (ready != 0) return ready;
    acknowledgeNow(fd);
    return waitReady(fd, POLLIN, timeoutMs < 0 ? -1 : timeoutMs - kAckAfterMs);
}

// One transfer in the given mode. op moves bytes with the given flags and
// returns what send/recv return. The call is tried first: data already there
// (or room to send) costs one call, and timed mode polls only when it would
// block, with what remains of the time-out. A blocking receive that would
// block waits a moment for data before it blocks in the call, so that a
// longer wait acknowledges first.
template <class Op> int transfer(TAVU_SOCKET s, int len, int mode, int timeoutMs, short events, Op op) {
    if (len < 0) return TAVU_SOCK_ERR_INVAL;
    if (s < 0 || s > INT32_MAX) return TAVU_SOCK_ERR_NOTSOCK;
    if (len == 0) return 0;
    int fd = static_cast<int>(s);
    const bool receiving = events == POLLIN;
    int flags;
    switch (mode) {
    case TAVU_SOCK_BLOCKING: flags = receiving ? MSG_DONTWAIT : 0; break;
    case TAVU_SOCK_NONBLOCKING:
    case TAVU_SOCK_TIMED: flags = MSG_DONTWAIT; break;
    default: return TAVU_SOCK_ERR_INVAL;
    }
    bool waited = false;
    int64_t deadline = 0;
    for (;;) {
        ssize_t n = op(fd, flags);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) {
            t_lastSockError = 0;
            return TAVU_SOCK_ERR_CLOSED;
        }
        int err = errno;
        if (err == EINTR) continue;
        const bool wouldBlock = err == EAGAIN || err == EWOULDBLOCK;
        if (mode == TAVU_SOCK_BLOCKING && receiving && wouldBlock && !waited) {
            // Then wait in the call itself (a failed wait shows there).
            waited = true;
            if (waitReady(fd, POLLIN, kAckAfterMs) == 0) acknowledgeNow(fd);
            flags = 0;
            continue;
        }
        if (mode != TAVU_SOCK_TIMED || !wouldBlock) {
            t_lastSockError = err;
            return mapErrno(err);
        }
        // The clock is read only once a wait is needed: the time-out counts
        // from the first call that would block.
        int left = -1;
        if (timeoutMs >= 0) {
            if (!waited) deadline = nowMs() + timeoutMs;
            int64_t rest = deadline - nowMs();
            // Readiness can be lost between poll and the call: a wait that
            // has used up the time-out ends here.
            if (waited && rest <= 0) {
                t_lastSockError = ETIMEDOUT;
                return TAVU_SOCK_ERR_TIMEDOUT;
            }
            left = rest > 0 ? static_cast<int>(rest) : 0;
        }
        waited = true;
        int ready = receiving ? waitToReceive(fd, left) : waitReady(fd, events, left);
        if (ready == 0) {
            t_lastSockError = ETIMEDOUT;
            return TAVU_SOCK_ERR_TIMEDOUT;
        }
        if (ready < 0) {
            t_lastSockError = errno;
            return mapErrno(errno);
        }
    }
}

} // namespace

extern "C" {

TAVU_SOCKET tavu_sftp_socket(void) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        fail(errno);
        return TAVU_INVALID_SOCKET;
    }
    return static_cast<TAVU_SOCKET>(fd);
}

int tavu_sftp_sockbind(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len) {
    struct sockaddr_in sa;
    if (s < 0 || !toSockaddr(addr, len, &sa)) return fail(EINVAL);
    if (::bind(static_cast<int>(s), reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) return fail(errno);
    return 0;
}

int tavu_sftp_set_keepalive(TAVU_SOCKET s, int on) {
    int v = on ? 1 : 0;
    if (s < 0) return fail(EBADF);
    if (::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) != 0) return fail(errno);
    return 0;
}

int tavu_sftp_set_nodelay(TAVU_SOCKET s, int on) {
    int v = on ? 1 : 0;
    if (s < 0) return fail(EBADF);
    if (::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) return fail(errno);
    return 0;
}

int tavu_sftp_sockconnect(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len, int timeoutSec) {
    struct sockaddr_in sa;
    if (s < 0 || !toSockaddr(addr, len, &sa)) return fail(EINVAL);
    int fd = static_cast<int>(s);
    int oldFlags = ::fcntl(fd, F_GETFL);
    if (oldFlags < 0) return fail(errno);
    // Always connect non-blocking and wait with poll: an interrupted blocking
    // connect cannot be restarted, and the time-out needs it anyway.
    if (::fcntl(fd, F_SETFL, oldFlags | O_NONBLOCK) != 0) return fail(errno);
    int err = 0;
    if (::connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        err = errno;
        if (err == EINPROGRESS || err == EINTR) {
            int waitMs = timeoutSec <= 0 ? -1 : (timeoutSec > INT32_MAX / 1000 ? INT32_MAX : timeoutSec * 1000);
            int ready = waitReady(fd, POLLOUT, waitMs);
            if (ready == 0) {
                err = ETIMEDOUT;
            } else if (ready < 0) {
                err = errno;
            } else {
                socklen_t elen = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) err = errno;
            }
        }
    }
    ::fcntl(fd, F_SETFL, oldFlags);
    if (err != 0) return fail(err);
    return 0;
}

int tavu_sftp_send(TAVU_SOCKET s, const void *buf, int len, int mode, int timeoutMs) {
    if (buf == nullptr && len > 0) return TAVU_SOCK_ERR_FAULT;
    return transfer(s, len, mode, timeoutMs, POLLOUT, [&](int fd, int flags) {
        // MSG_NOSIGNAL: a peer that went away gives EPIPE, not SIGPIPE.
        return ::send(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    });
}

int tavu_sftp_recv(TAVU_SOCKET s, void *buf, int len, int mode, int timeoutMs) {
    if (buf == nullptr && len > 0) return TAVU_SOCK_ERR_FAULT;
    return transfer(s, len, mode, timeoutMs, POLLIN,
                    [&](int fd, int flags) { return ::recv(fd, buf, static_cast<size_t>(len), flags); });
}

int tavu_sftp_sockclose(TAVU_SOCKET s) {
    if (s < 0) return fail(EBADF);
    if (::close(static_cast<int>(s)) != 0) return fail(errno);
    return 0;
}

uint32_t tavu_sftp_inet_addr(const char *text) {
    struct in_addr a;
    if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
    return a.s_addr;
}

uint16_t tavu_sftp_htons(uint16_t v) { return htons(v); }

int tavu_sftp_sock_last_error(void) { return t_lastSockError; }

} // extern "C"
