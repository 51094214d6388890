// Load against sshd: eight sessions in eight threads each moving 16 MiB up
// and down at the same time, files identical (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_load_fixture.h"
#include "sftp/tavu_sftp_upload_download.h"

namespace {

using tavu_test::Bytes;
using tavu_test::getFile;
using tavu_test::putFile;

class Load : public tavu_test::LoadTest {};

TEST_F(Load, EightSessionsInEightThreadsMove16MiBBothWays) {
    // TAVU_LOAD_MIB (default 16) sets the size; CI's ThreadSanitizer run
    // uses less, to keep within its time.
    constexpr int kSessions = 8;
    const char *env = std::getenv("TAVU_LOAD_MIB");
    const size_t kSize = static_cast<size_t>(env != nullptr ? std::atoi(env) : 16) << 20;
    std::vector<Bytes> data;
    for (int i = 0; i < kSessions; i++) {
        data.push_back(tavu_test::TestRng(100 + i).bytes(kSize));
        const std::string dir = local_ + "/" + std::to_string(i);
        std::filesystem::create_directory(dir);
        putFile(dir + "/up", data[i]);
        putFile(remote_ + "/down" + std::to_string(i), data[i]);
    }
    std::vector<int> results(kSessions, -99);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; i++) {
        threads.emplace_back([&, i] {
            const std::string n = std::to_string(i);
            std::unique_ptr<tavu_test::SshSftp> c = connect(local_ + "/" + n);
            if (c == nullptr) return;
            int rc = tavu_sftp_put_file(c->get(), "up", (remote_ + "/up" + n).c_str());
            if (rc == 0) rc = tavu_sftp_get_file(c->get(), (remote_ + "/down" + n).c_str(), "down");
            results[i] = rc;
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kSessions; i++) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i);
        ASSERT_EQ(0, results[i]);
        EXPECT_TRUE(getFile(remote_ + "/up" + n) == data[i]);
        EXPECT_TRUE(getFile(local_ + "/" + n + "/down") == data[i]);
    }
}

} // namespace
