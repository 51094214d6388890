/*
 * Checks two things the OS layer answers for each thread on Linux: the thread id, compared with
 * the kernel's own, and the last socket error. Worker threads store what they see, and the main
 * thread reads it only after joining them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tavu_sftposal.h"

namespace {

TEST(OsalThreads, ThreadIdsAreTheKernelsAndDistinct) {
    constexpr int kThreads = 8;
    std::vector<uint32_t> ids(kThreads), kernel(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] {
            // Each thread writes only its own slot of a vector sized beforehand, so no lock is
            // needed.
            ids[i] = tavu_sftp_get_thread_id();
            kernel[i] = static_cast<uint32_t>(::gettid());
            // All alive at once, so the kernel cannot reuse an id.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(kernel, ids);
    std::set<uint32_t> distinct(ids.begin(), ids.end());
    distinct.insert(tavu_sftp_get_thread_id());
    EXPECT_EQ(static_cast<size_t>(kThreads + 1), distinct.size());
    // On Linux the main thread's id equals the process id, so this holds only while the test body
    // runs on the main thread.
    EXPECT_EQ(static_cast<uint32_t>(::getpid()), tavu_sftp_get_thread_id()); // the main thread
}

TEST(OsalThreads, SocketErrorIsKeptPerThread) {
    TAVU_SOCKADDR_IN bad{};
    ASSERT_EQ(-1, tavu_sftp_sockbind(TAVU_INVALID_SOCKET, &bad, sizeof bad));
    int mine = tavu_sftp_sock_last_error();
    EXPECT_NE(0, mine);
    int theirs = -1;
    std::thread([&] { theirs = tavu_sftp_sock_last_error(); }).join();
    EXPECT_EQ(0, theirs);
    EXPECT_EQ(mine, tavu_sftp_sock_last_error());
}

} // namespace
