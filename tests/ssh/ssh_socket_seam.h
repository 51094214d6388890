// Include in exactly one file of a test program: replaces the OS layer's
// send, receive and clock there, so that a test can make a socket call
// would-block, time out or fail after a given number of bytes, move fewer
// bytes per call, or set the clock. Everything else passes through to the
// real OS layer.
#ifndef TAVU_TEST_SSH_SOCKET_SEAM_H
#define TAVU_TEST_SSH_SOCKET_SEAM_H

#include <cstdint>

#include "tavu_sftposal.h"

// realOsal<Fn>(name): the OS layer's own function of that name.
#ifdef _WIN32
#include "ssh/ssh_socket_seam_win.h"
#else
#include "ssh/ssh_socket_seam_posix.h"
#endif

namespace tavu_test {

struct SocketSeam {
    int64_t failAt = -1; // stream offset at which calls fail (-1: never)
    int failCode = 0;    // the OS layer's result while failing
    int failTimes = 1;   // how many calls fail before the stream moves on
    int chunk = 0;       // most bytes one call moves (0: no limit)
    int64_t moved = 0;   // bytes moved so far
    int calls = 0;       // calls made
    void reset() { *this = SocketSeam(); }
};

inline SocketSeam sendSeam, recvSeam;
inline long fakeClock = -2; // -2: the real clock

template <class Fn> int seamCall(SocketSeam &seam, int len, Fn real) {
    seam.calls++;
    if (seam.failAt >= 0 && seam.moved >= seam.failAt && seam.failTimes > 0) {
        seam.failTimes--;
        return seam.failCode;
    }
    int n = len;
    if (seam.chunk > 0 && n > seam.chunk) n = seam.chunk;
    if (seam.failAt >= 0 && seam.failTimes > 0 && seam.moved < seam.failAt && seam.moved + n > seam.failAt)
        n = static_cast<int>(seam.failAt - seam.moved);
    int r = real(n);
    if (r > 0) seam.moved += r;
    return r;
}

} // namespace tavu_test

extern "C" int tavu_sftp_send(TAVU_SOCKET s, const void *buf, int len, int mode, int timeoutMs) {
    using Fn = int (*)(TAVU_SOCKET, const void *, int, int, int);
    static Fn real = tavu_test::realOsal<Fn>("tavu_sftp_send");
    return tavu_test::seamCall(tavu_test::sendSeam, len, [&](int n) { return real(s, buf, n, mode, timeoutMs); });
}

extern "C" int tavu_sftp_recv(TAVU_SOCKET s, void *buf, int len, int mode, int timeoutMs) {
    using Fn = int (*)(TAVU_SOCKET, void *, int, int, int);
    static Fn real = tavu_test::realOsal<Fn>("tavu_sftp_recv");
    return tavu_test::seamCall(tavu_test::recvSeam, len, [&](int n) { return real(s, buf, n, mode, timeoutMs); });
}

extern "C" long tavu_sftp_clock(void) {
    using Fn = long (*)(void);
    static Fn real = tavu_test::realOsal<Fn>("tavu_sftp_clock");
    return tavu_test::fakeClock != -2 ? tavu_test::fakeClock : real();
}

#endif
