/*
 * Runs the logger from several threads at once and checks that no message is lost, torn or mixed
 * with another, first through a callback and then through a log file. Each test sets its sink,
 * calls logFromThreads, which joins its workers before it returns, and only then looks at the
 * result, so the looking needs no lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"
#include "support/test_support.h"

namespace {

// Touched only inside the log's callback, which runs under the "Log" lock.
std::vector<std::string> g_lines;
void collect(uint32_t, const char *text, uint32_t length, const char *, int) { g_lines.emplace_back(text, length); }

class TavuSshLogThreads : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, tavu_ssh_lock_create_all()); }
    // The callback and the file are let go while the locks still exist, since the log uses its
    // lock around them; the locks go last.
    void TearDown() override {
        tavu_ssh_log_set_callback(nullptr);
        tavu_ssh_log_close_file();
        tavu_ssh_error_free(1);
        tavu_ssh_lock_destroy_all();
    }
};

void logFromThreads(int threads, int perThread) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([t, perThread] {
            for (int k = 0; k < perThread; k++) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "thread %d message %d end", t, k);
                // Runs for k = 0, 50, 100 and 150 of 200, so that a read of the level falls among
                // the writes of the other threads.
                if (k % 50 == 0) tavu_ssh_log_get_level();
            }
        });
    }
    for (auto &th : pool) th.join();
}

TEST_F(TavuSshLogThreads, CallbackSeesEveryMessageWhole) {
    g_lines.clear();
    tavu_ssh_log_set_callback(collect);
    logFromThreads(8, 200);
    ASSERT_EQ(1600u, g_lines.size());
    // next[t] is the message number expected next from thread t; lines of different threads may
    // mix in any order.
    std::vector<int> next(8, 0);
    for (const std::string &line : g_lines) {
        int t = -1, k = -1;
        char end[4] = {};
        ASSERT_EQ(3, std::sscanf(line.c_str(), "thread %d message %d %3s", &t, &k, end)) << line;
        ASSERT_EQ(std::string("end"), end);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 8);
        EXPECT_EQ(next[t]++, k); // each thread's messages in its own order
    }
}

TEST_F(TavuSshLogThreads, FileLinesDoNotInterleave) {
    std::string dir = tavu_test::makeTempDir("tavu_ssh_logt_");
    std::string path = dir + "/t.log";
    ASSERT_EQ(0, tavu_ssh_log_set_file(path.c_str()));
    logFromThreads(6, 150);
    ASSERT_EQ(0, tavu_ssh_log_close_file());
    std::string content;
    ASSERT_TRUE(tavu_test::readFile(path, &content));
    std::istringstream in(content);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        count++;
        ASSERT_NE(std::string::npos, line.find("]thread ")) << line;
        // The check above has found at least eight characters, so size() - 4 cannot wrap below
        // zero here.
        ASSERT_EQ(" end", line.substr(line.size() - 4)) << line;
    }
    // 6 threads with 150 messages each.
    EXPECT_EQ(900, count);
    std::filesystem::remove_all(dir);
}

} // namespace
