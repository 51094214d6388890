// cmake/wine-run, the cross-build's test runner, driven through a stand-in
// "wine" that follows a plan (one step a run: an exit code, or a death by a
// signal). Only Wine dying of a signal may be run again: a Windows program
// that crashes exits with its exception code cut to 8 bits (an integer
// division by zero gives 148, a stack overflow 253), and such a failure
// must never be retried into a pass.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

struct Case {
    const char *plan;   // one step a run
    int rc;             // wine-run's exit status
    const char *runs;   // how often "wine" was started
    const char *stdout; // what wine-run passed on
};

TEST(WineRun, RetriesOnlyWhenWineDiesOfASignal) {
    const std::string dir = tavu_test::makeTempDir("wine-run");
    const std::string fake = dir + "/wine";
    ASSERT_EQ(0, tavu_test::runCommand("cat > '" + fake + "' <<'EOF'\n"
                                       "#!/bin/sh\n"
                                       "n=$(( $(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1 ))\n"
                                       "echo $n > \"$FAKE_DIR/runs\"\n"
                                       "set -- $FAKE_PLAN; shift $((n - 1)); step=$1\n"
                                       "echo \"run $n\"\n"
                                       "ulimit -c 0\n"
                                       "case $step in\n"
                                       "exit:*) exit ${step#exit:} ;;\n"
                                       "signal:*) kill -${step#signal:} $$ ;;\n"
                                       "esac\n"
                                       "EOF\n"
                                       "chmod +x '" + fake + "'"));
    const Case cases[] = {
        {"exit:0", 0, "1", "run 1\n"},
        {"exit:1 exit:0", 1, "1", "run 1\n"},
        {"exit:148 exit:0", 148, "1", "run 1\n"}, // integer division by zero
        {"exit:253 exit:0", 253, "1", "run 1\n"}, // stack overflow
        {"exit:139 exit:0", 139, "1", "run 1\n"}, // a program's own exit(139)
        {"signal:11 exit:0", 0, "2", "run 2\n"},  // Wine crashed; the second run counts
        {"signal:6 exit:3", 3, "2", "run 2\n"},
        {"signal:11 signal:11", 139, "2", "run 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plan);
        ASSERT_EQ(0, tavu_test::runCommand("rm -f '" + dir + "/runs'"));
        std::string out;
        int rc = tavu_test::runCommand("PATH='" + dir + "':\"$PATH\" FAKE_DIR='" + dir + "' FAKE_PLAN='" + c.plan +
                                           "' '" TAVU_SOURCE_DIR "/cmake/wine-run' prog.exe 2>/dev/null",
                                       &out);
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(c.stdout, out);
        std::string runs;
        ASSERT_TRUE(tavu_test::readFile(dir + "/runs", &runs));
        EXPECT_EQ(std::string(c.runs) + "\n", runs);
    }
    tavu_test::runCommand("rm -rf '" + dir + "'");
}

} // namespace
