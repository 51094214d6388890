// Linked into the SSH, SFTP and API test executables: with
// TAVU_TEST_SLOW_PATHS=1 in the environment (CTest's "_slowpaths" runs) the
// whole executable runs over the plain paths that the fast ones stand in for.
#include <cstdlib>
#include <cstring>

#include "ssh/tavu_ssh_fast_paths.h"

namespace {

[[maybe_unused]] const bool g_slowPaths = [] {
    const char *v = std::getenv("TAVU_TEST_SLOW_PATHS");
    const bool slow = v != nullptr && std::strcmp(v, "1") == 0;
    if (slow) tavu_ssh_set_fast_paths_for_test(0);
    return slow;
}();

} // namespace
