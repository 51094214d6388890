/*
 * Runs four threads against one global context and checks the result after they have joined. Each
 * thread works on its own address, so its key entries can be predicted exactly, while the
 * settings, the session ids and the log are shared. The main thread then compares the remaining
 * keys, the ids and the log files with what the rounds must have left behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/globalctx_fixture.h"
#include "ssh/ssh_key_files.h"

namespace fs = std::filesystem;

namespace {

using GlobalCtxThreads = GlobalCtxTest;

SFTP_String S(const std::string &s) { return SFTP_String(s.c_str()); }

std::string threadLine(int t, int seq) {
    // For thread 2 and number 5 the head is "t=2 seq=000005 " and the letter is 't', as 2 * 7 + 5
    // is 19. The factor 7 gives the four threads different letters for the same number, so mixed
    // lines show.
    char head[40];
    std::snprintf(head, sizeof head, "t=%d seq=%06d ", t, seq);
    return head + std::string(900, static_cast<char>('a' + (t * 7 + seq) % 26));
}

// Threads at once: known keys added, read, exported and deleted, settings
// changed and read, sessions registered, and log lines written while the
// log rotates. Every thread sees its own entries; every log line is whole,
// and each thread's lines come in order.
TEST_F(GlobalCtxThreads, ConcurrentUse) {
    const std::string key = tavu_test::KeyDir::get().sshKey("rsa") + ".pub";
    const std::string keyContent = slurp(key);
    const std::string log = path("app.log");
    ASSERT_EQ(0, ctx_->setLogFileWithSize(S(log), 1));

    // 1600 lines of at least 916 bytes come to more than 1048576, so the log has to rotate while
    // the threads are writing.
    const int threads = 4, rounds = 400;
    std::vector<std::vector<uint32_t>> ids(threads);
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it. The two result vectors
        // already have their full size, and each thread writes to its own element, so they need no
        // lock.
        pool.emplace_back([&, t] {
            int local = 0;
            std::string ip = "10.0." + std::to_string(t + 1) + ".1";
            std::string dest = path("export" + std::to_string(t) + ".pub");
            int dummy = 0;
            for (int i = 0; i < rounds; ++i) {
                uint32_t port = 1000 + static_cast<uint32_t>(i);
                if (ctx_->addServerKey(S(ip), port, S(key)) != 0) ++local;
                if (std::string(ctx_->getServerKey(S(ip), port).c_str()) != key) ++local;
                // Rounds divisible by 50 are even, and even rounds delete their entry in the next
                // step, so the export has to come first.
                if (i % 50 == 0 && ctx_->exportServerKey(S(ip), port, S(dest)) != 0) ++local;
                if (i % 2 == 0 && ctx_->deleteServerKey(S(ip), port) != 0) ++local;
                if (ctx_->setRekeyInterval(i % 2 == 0 ? 30 : 60) != 0) ++local;
                // Another thread may have set the value in between, so either of the two is right.
                uint32_t r = ctx_->getRekeyInterval();
                if (r != 30 && r != 60) ++local;
                // Gives 25 to 120, the whole accepted range.
                if (ctx_->setConnectionTimeout(25 + static_cast<uint32_t>(i % 96)) != 0) ++local;
                if (ctx_->getConnectionTimeout() < 25) ++local;
                // Happens 20 times per thread, so 80 ids are handed out in total.
                if (i % 20 == 0) ids[t].push_back(ctx_->registerSession(reinterpret_cast<SFTP_Session_Wrp_Impl *>(&dummy)));
                if (TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", threadLine(t, i).c_str()) != 0) ++local;
            }
            failures[t] = local;
        });
    }
    for (std::thread &th : pool) th.join();

    std::set<uint32_t> allIds;
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(0, failures[t]) << "thread " << t;
        EXPECT_EQ(keyContent, slurp(path("export" + std::to_string(t) + ".pub")));
        for (uint32_t id : ids[t]) EXPECT_TRUE(allIds.insert(id).second) << id;
        std::string ip = "10.0." + std::to_string(t + 1) + ".1";
        for (int i = 0; i < rounds; ++i) {
            std::string found;
            // The even rounds deleted their ports, the odd ones are still stored.
            EXPECT_EQ(i % 2 == 0 ? -1 : 0, ctx_->findServerKey(ip, 1000 + static_cast<uint32_t>(i), &found));
        }
    }
    EXPECT_EQ(*allIds.begin(), 1u);
    // The ids are distinct, so a lowest of 1 and a highest equal to their count mean that no
    // number was skipped.
    EXPECT_EQ(*allIds.rbegin(), static_cast<uint32_t>(allIds.size()));

    // Oldest file first; each thread's lines in order, all whole.
    std::map<int, std::vector<int>> seqs;
    bool rotated = false;
    for (const char *name : {"4app.log", "3app.log", "2app.log", "1app.log", "app.log"}) {
        if (!fs::exists(path(name))) continue;
        if (std::string(name) != "app.log") rotated = true;
        std::string content = slurp(path(name));
        EXPECT_LE(content.size(), 1u << 20) << name;
        size_t pos = 0;
        while (pos < content.size()) {
            size_t end = content.find('\n', pos);
            ASSERT_NE(std::string::npos, end) << name << ": last line not ended";
            std::string line = content.substr(pos, end - pos);
            ASSERT_EQ('[', line[0]) << name << ": " << line.substr(0, 60);
            size_t at = line.find("t=");
            // Other log text may contain "t=" as well, so " seq=" must follow exactly three
            // characters later. This and the digit read below hold for thread numbers of one
            // digit.
            if (at != std::string::npos && line.find(" seq=", at) == at + 3) {
                int t = line[at + 2] - '0';
                int seq = std::stoi(line.substr(at + 8, 6));
                EXPECT_EQ(threadLine(t, seq), line.substr(at)) << name;
                seqs[t].push_back(seq);
            }
            pos = end + 1;
        }
    }
    // Fewer lines than five files hold: every one of them is kept.
    EXPECT_TRUE(rotated);
    ASSERT_EQ(static_cast<size_t>(threads), seqs.size());
    for (auto &kv : seqs) {
        // The count is checked first because the loop below indexes by round.
        ASSERT_EQ(static_cast<size_t>(rounds), kv.second.size()) << kv.first;
        for (int i = 0; i < rounds; ++i) EXPECT_EQ(i, kv.second[static_cast<size_t>(i)]) << kv.first;
    }
}

} // namespace
