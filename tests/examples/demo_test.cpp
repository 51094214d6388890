// scripts/demo run as a user runs it, on the build under test: it must go
// through every step.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

TEST(Demo, UploadsListsDownloadsAndCompares) {
    std::string out;
    // The demo stops its server on every way out; the time limit only
    // guards the suite against a hang.
    int rc = tavu_test::runCommand("timeout 110 '" TAVU_SOURCE_DIR "/scripts/demo' '" TAVU_BINARY_DIR "' 2>&1", &out);
    ASSERT_EQ(0, rc) << out;
    for (const char *step : {"Starting sshd on 127.0.0.1", "Uploading it with the example client",
                             "Listing the server's folder", "Downloading it again",
                             "the copy is identical (52428800 bytes)", "Stopping the server", "demo finished"})
        EXPECT_NE(std::string::npos, out.find(step)) << step << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("52428800")) << out; // the listing shows the file's size
}

} // namespace
