// TCP services of the OS layer over Windows Sockets 2: connect with a
// time-out, send and receive in blocking, non-blocking and timed modes.
//
// System libraries the OS layer needs on Windows (mingw ignores
// "#pragma comment(lib)"): ws2_32 (sockets), bcrypt (entropy).
#include <winsock2.h>
#include <ws2tcpip.h>

#include "osal/tavu_osal_win.h"

#include <cstring>

namespace {

// The last socket failure of each thread as its WSA error number (the
// system's own is changed by calls made in between).
thread_local int t_lastSockError = 0;

int fail(int err) {
    t_lastSockError = err;
    ::WSASetLastError(err);
    return -1;
}

bool validSocket(TAVU_SOCKET s) { return s >= 0 && s != TAVU_INVALID_SOCKET; }

SOCKET sys(TAVU_SOCKET s) { return static_cast<SOCKET>(s); }

bool toSockaddr(const TAVU_SOCKADDR_IN *in, int len, struct sockaddr_in *out) {
    if (in == nullptr || len < static_cast<int>(sizeof(TAVU_SOCKADDR_IN)) || in->family != TAVU_AF_INET)
        return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = in->port;
    out->sin_addr.s_addr = in->addr;
    return true;
}

// Waits until the socket is ready to read or write, or (writing) has
// failed to connect, which Windows reports as an exception; timeoutMs < 0
// waits without limit. 1 ready (the next call tells an error), 0 timed out,
// -1 failed (WSAGetLastError tells why).
int waitReady(SOCKET so, bool write, int timeoutMs) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(so, &ready);
    FD_SET(so, &failed);
    struct timeval tv;
    tv.tv_sec = timeoutMs < 0 ? 0 : timeoutMs / 1000;
    tv.tv_usec = timeoutMs < 0 ? 0 : (timeoutMs % 1000) * 1000;
    int rc = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, timeoutMs < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR) return -1;
    return rc > 0 ? 1 : 0;
}

bool setNonBlocking(SOCKET so, bool on) {
    u_long v = on ? 1 : 0;
    return ::ioctlsocket(so, FIONBIO, &v) == 0;
}

// A WSA error of a failed send or receive as the layer's negative code.
int mapError(int err) {
    switch (err) {
    case WSAEWOULDBLOCK: return TAVU_SOCK_ERR_WOULDBLOCK;
    case WSAENETDOWN: return TAVU_SOCK_ERR_NETDOWN;
    case WSAEACCES: return TAVU_SOCK_ERR_ACCES;
    case WSAEINTR: return TAVU_SOCK_ERR_INTR;
    case WSAEINPROGRESS:
    case WSAEALREADY: return TAVU_SOCK_ERR_INPROGRESS;
    case WSAEFAULT: return TAVU_SOCK_ERR_FAULT;
    case WSAENETRESET: return TAVU_SOCK_ERR_NETRESET;
    case WSAENOBUFS: return TAVU_SOCK_ERR_NOBUFS;
    case WSAENOTCONN: return TAVU_SOCK_ERR_NOTCONN;
    case WSAENOTSOCK:
    case WSAEBADF: return TAVU_SOCK_ERR_NOTSOCK;
    case WSAEOPNOTSUPP: return TAVU_SOCK_ERR_OPNOTSUPP;
    case WSAESHUTDOWN: return TAVU_SOCK_ERR_SHUTDOWN;
    case WSAEMSGSIZE: return TAVU_SOCK_ERR_MSGSIZE;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return TAVU_SOCK_ERR_UNREACH;
    case WSAEINVAL: return TAVU_SOCK_ERR_INVAL;
    case WSAECONNABORTED: return TAVU_SOCK_ERR_CONNABORTED;
    case WSAECONNRESET: return TAVU_SOCK_ERR_CONNRESET;
    case WSAETIMEDOUT: return TAVU_SOCK_ERR_CONNTIMEDOUT;
    default: return TAVU_SOCK_ERR_SYSTEM;
    }
}

// The transfer loop: try the call first, and only when it would block
// (timed mode) wait with what remains of the time-out and try again.
template <class Op> int tryTransfer(SOCKET so, int mode, int timeoutMs, bool write, Op op) {
    bool waited = false;
    int64_t deadline = 0;
    for (;;) {
        int n = op(so);
        if (n > 0) return n;
        if (n == 0) {
            t_lastSockError = 0;
            return TAVU_SOCK_ERR_CLOSED;
        }
        int err = ::WSAGetLastError();
        if (err == WSAEINTR) continue;
        if (mode != TAVU_SOCK_TIMED || err != WSAEWOULDBLOCK) {
            t_lastSockError = err;
            return mapError(err);
        }
        // The clock is read only once a wait is needed: the time-out counts
        // from the first call that would block.
        int left = -1;
        if (timeoutMs >= 0) {
            if (!waited) deadline = tavu_osal::nowMs() + timeoutMs;
            int64_t rest = deadline - tavu_osal::nowMs();
            // Readiness can be lost between select and the call: a wait that
            // has used up the time-out ends here.
            if (waited && rest <= 0) {
                t_lastSockError = WSAETIMEDOUT;
                return TAVU_SOCK_ERR_TIMEDOUT;
            }
            left = rest > 0 ? static_cast<int>(rest) : 0;
        }
        waited = true;
        int ready = waitReady(so, write, left);
        if (ready == 0) {
            t_lastSockError = WSAETIMEDOUT;
            return TAVU_SOCK_ERR_TIMEDOUT;
        }
        if (ready < 0) {
            err = ::WSAGetLastError();
            t_lastSockError = err;
            return mapError(err);
        }
    }
}

// One transfer in the given mode. The non-blocking and timed modes switch
// the socket to non-blocking for the call only (Windows has no per-call
// flag for it) and back to blocking, as the layer's sockets are made.
// Windows has no per-call "acknowledge now" either (its delayed-ACK
// frequency is a setting of the whole socket), so a receive that would
// block simply waits.
template <class Op> int transfer(TAVU_SOCKET s, int len, int mode, int timeoutMs, bool write, Op op) {
    if (len < 0) return TAVU_SOCK_ERR_INVAL;
    if (!validSocket(s)) return TAVU_SOCK_ERR_NOTSOCK;
    if (len == 0) return 0;
    if (mode != TAVU_SOCK_BLOCKING && mode != TAVU_SOCK_NONBLOCKING && mode != TAVU_SOCK_TIMED)
        return TAVU_SOCK_ERR_INVAL;
    SOCKET so = sys(s);
    if (mode == TAVU_SOCK_BLOCKING) return tryTransfer(so, mode, timeoutMs, write, op);
    if (!setNonBlocking(so, true)) {
        int err = ::WSAGetLastError();
        t_lastSockError = err;
        return mapError(err);
    }
    int rc = tryTransfer(so, mode, timeoutMs, write, op);
    setNonBlocking(so, false);
    return rc;
}

} // namespace

extern "C" {

TAVU_SOCKET tavu_sftp_socket(void) {
    SOCKET so = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (so == INVALID_SOCKET) {
        fail(::WSAGetLastError());
        return TAVU_INVALID_SOCKET;
    }
    return static_cast<TAVU_SOCKET>(so);
}

int tavu_sftp_sockbind(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len) {
    struct sockaddr_in sa;
    if (!validSocket(s) || !toSockaddr(addr, len, &sa)) return fail(WSAEINVAL);
    if (::bind(sys(s), reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) return fail(::WSAGetLastError());
    return 0;
}

int tavu_sftp_set_keepalive(TAVU_SOCKET s, int on) {
    BOOL v = on ? TRUE : FALSE;
    if (!validSocket(s)) return fail(WSAENOTSOCK);
    if (::setsockopt(sys(s), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&v), sizeof v) != 0)
        return fail(::WSAGetLastError());
    return 0;
}

int tavu_sftp_set_nodelay(TAVU_SOCKET s, int on) {
    BOOL v = on ? TRUE : FALSE;
    if (!validSocket(s)) return fail(WSAENOTSOCK);
    if (::setsockopt(sys(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&v), sizeof v) != 0)
        return fail(::WSAGetLastError());
    return 0;
}

int tavu_sftp_sockconnect(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len, int timeoutSec) {
    struct sockaddr_in sa;
    if (!validSocket(s) || !toSockaddr(addr, len, &sa)) return fail(WSAEINVAL);
    SOCKET so = sys(s);
    // Connect non-blocking and wait with select: the time-out needs it.
    if (!setNonBlocking(so, true)) return fail(::WSAGetLastError());
    int err = 0;
    if (::connect(so, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        err = ::WSAGetLastError();
        if (err == WSAEWOULDBLOCK || err == WSAEINPROGRESS) {
            int waitMs = timeoutSec <= 0 ? -1 : (timeoutSec > INT32_MAX / 1000 ? INT32_MAX : timeoutSec * 1000);
            int ready = waitReady(so, true, waitMs);
            if (ready == 0) {
                err = WSAETIMEDOUT;
            } else if (ready < 0) {
                err = ::WSAGetLastError();
            } else {
                int soErr = 0;
                int elen = sizeof soErr;
                if (::getsockopt(so, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soErr), &elen) != 0)
                    soErr = ::WSAGetLastError();
                err = soErr;
            }
        }
    }
    setNonBlocking(so, false);
    if (err != 0) return fail(err);
    return 0;
}

int tavu_sftp_send(TAVU_SOCKET s, const void *buf, int len, int mode, int timeoutMs) {
    if (buf == nullptr && len > 0) return TAVU_SOCK_ERR_FAULT;
    return transfer(s, len, mode, timeoutMs, true,
                    [&](SOCKET so) { return ::send(so, static_cast<const char *>(buf), len, 0); });
}

int tavu_sftp_recv(TAVU_SOCKET s, void *buf, int len, int mode, int timeoutMs) {
    if (buf == nullptr && len > 0) return TAVU_SOCK_ERR_FAULT;
    return transfer(s, len, mode, timeoutMs, false,
                    [&](SOCKET so) { return ::recv(so, static_cast<char *>(buf), len, 0); });
}

int tavu_sftp_sockclose(TAVU_SOCKET s) {
    if (!validSocket(s)) return fail(WSAENOTSOCK);
    if (::closesocket(sys(s)) != 0) return fail(::WSAGetLastError());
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
