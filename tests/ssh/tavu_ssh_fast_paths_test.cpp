// The fast-path switch: the "_slowpaths" runs of CTest turn it off for the
// whole executable, the others leave it on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ssh/tavu_ssh_fast_paths.h"

TEST(TavuSshFastPaths, FollowTheTestEnvironmentAndRestore) {
    const char *v = std::getenv("TAVU_TEST_SLOW_PATHS");
    const bool slow = v != nullptr && std::strcmp(v, "1") == 0;
    EXPECT_EQ(!slow, tavu_ssh_fast_paths());
    const int before = tavu_ssh_set_fast_paths_for_test(slow ? 1 : 0);
    EXPECT_EQ(slow ? 0 : 1, before);
    EXPECT_EQ(slow, tavu_ssh_fast_paths());
    EXPECT_EQ(slow ? 1 : 0, tavu_ssh_set_fast_paths_for_test(before));
    EXPECT_EQ(!slow, tavu_ssh_fast_paths());
}
