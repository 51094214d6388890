// Load against sshd: many sequential connect, transfer and disconnect
// cycles leave no descriptors, threads or allocated bytes behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator statistics (their runtime defines it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sftp/sftp_load_fixture.h"
#include "sftp/tavu_sftp_upload_download.h"

namespace {

using tavu_test::Bytes;
using tavu_test::getFile;
using tavu_test::putFile;

class Load : public tavu_test::LoadTest {};

// Bytes held by live allocations: the sanitizers' allocator when one runs
// (mallinfo2 does not see it), else the C library's.
size_t liveBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

size_t countEntries(const char *dir) {
    size_t n = 0;
    if (DIR *d = ::opendir(dir)) {
        while (::readdir(d) != nullptr) n++;
        ::closedir(d);
    }
    return n;
}

// Cycles: TAVU_LOAD_CYCLES (default 1,000). The first cycles fill the
// caches of the process (the OpenSSL oracle, the log, the servers' keys);
// the counts after them must not grow.
TEST_F(Load, SequentialCyclesLeaveNothingBehind) {
    const char *env = std::getenv("TAVU_LOAD_CYCLES");
    const int cycles = env != nullptr ? std::atoi(env) : 1000;
    const Bytes data = tavu_test::TestRng(9).bytes(64u << 10);
    putFile(remote_ + "/down", data);
    putFile(local_ + "/up", data);
    auto cycle = [&] {
        std::unique_ptr<tavu_test::SshSftp> c = connect(local_);
        ASSERT_NE(nullptr, c);
        ASSERT_EQ(0, tavu_sftp_put_file(c->get(), "up", (remote_ + "/up").c_str()));
        std::error_code ec;
        std::filesystem::remove(local_ + "/down", ec);
        ASSERT_EQ(0, tavu_sftp_get_file(c->get(), (remote_ + "/down").c_str(), "down"));
        ASSERT_EQ(0, tavu_sftp_disconnect(c->get()));
    };
    for (int i = 0; i < 5; i++) ASSERT_NO_FATAL_FAILURE(cycle());
    const size_t fds = countEntries("/proc/self/fd"), threads = countEntries("/proc/self/task");
    const size_t bytes = liveBytes();
    for (int i = 5; i < cycles; i++) ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
    EXPECT_EQ(fds, countEntries("/proc/self/fd"));
    EXPECT_EQ(threads, countEntries("/proc/self/task"));
    // A little slack for the allocator's own bookkeeping; a leak of one
    // block per cycle would show many times over.
    EXPECT_LT(liveBytes(), bytes + (64u << 10)) << "allocated bytes grew over " << cycles << " cycles";
    EXPECT_TRUE(getFile(local_ + "/down") == data);
}

} // namespace
