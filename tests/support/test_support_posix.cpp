// The helpers that wait on descriptors and run commands: POSIX only (the
// Windows build leaves out the tests that use them).
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>

namespace tavu_test {

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc > 0) return true;
        if (rc == 0) {
            ADD_FAILURE() << "no data from the peer within " << timeoutMs << " ms";
            return false;
        }
        if (errno != EINTR) return false;
    }
}

int runCommand(const std::string &cmd, std::string *out) {
    FILE *p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    int rc = ::pclose(p);
    if (out != nullptr) *out = s;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace tavu_test
