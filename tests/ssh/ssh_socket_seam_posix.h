// The seam's way to the OS layer's own functions on POSIX: the next
// definition after the test program's, from the shared library.
#ifndef TAVU_TEST_SSH_SOCKET_SEAM_POSIX_H
#define TAVU_TEST_SSH_SOCKET_SEAM_POSIX_H

#include <dlfcn.h>

namespace tavu_test {

template <class Fn> Fn realOsal(const char *name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

} // namespace tavu_test

#endif
