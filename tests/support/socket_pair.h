// A connected pair of stream sockets for in-process fake peers, and the few
// calls a fake needs on them. POSIX: socketpair(AF_UNIX). Windows has no
// socketpair: a loopback TCP connection on 127.0.0.1 made with Winsock.
// Both ends are blocking sockets the OS layer can use as a session's socket.
#ifndef TAVU_TEST_SOCKET_PAIR_H
#define TAVU_TEST_SOCKET_PAIR_H

#include <cstddef>

#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace tavu_test {

// Fills both ends; false (with a test failure) when the pair cannot be made.
bool makeSocketPair(TAVU_SOCKET ends[2]);

// One send or receive call: bytes moved, 0 at the end of the stream, below
// 0 on failure. A send to a closed peer fails rather than raising a signal.
long socketSend(TAVU_SOCKET s, const void *buf, size_t n);
long socketRecv(TAVU_SOCKET s, void *buf, size_t n);
// A receive that does not wait: bytes moved, 0 at the end of the stream,
// below 0 when nothing is there yet.
long socketRecvNow(TAVU_SOCKET s, void *buf, size_t n);

// Waits until s has bytes to read (or its end); false, with a test
// failure, after timeoutMs.
bool socketReadable(TAVU_SOCKET s, int timeoutMs = kPeerTimeoutMs);

// Shuts both directions (the other end reads its end of stream).
void socketShutdown(TAVU_SOCKET s);
// Closes s and sets it to TAVU_INVALID_SOCKET; nothing when already so.
void socketClose(TAVU_SOCKET &s);

} // namespace tavu_test

#endif
