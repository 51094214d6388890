// Transfers of a file and of a memory buffer through the exports, against
// OpenSSH's sshd: contents compared byte for byte, the refusals with their
// public codes, and a stop from another thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "public/session_sshd_fixture.h"

namespace {

using tavu_test::lastError;
using tavu_test::text;

class Transfers : public tavu_test::SessionSshdTest {
  protected:
    static std::string randomBytes(size_t n, uint64_t seed) {
        tavu_test::TestRng rng(seed);
        tavu_test::Bytes b = rng.bytes(n);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(Transfers, FileUpAndDown) {
    const std::string data = randomBytes(3 * 31744 + 17, 1);
    write(local("up.bin"), data);
    ASSERT_EQ(0, s_->putFile(SFTP_String(local("up.bin").c_str()), SFTP_String(remote("r.bin").c_str())));
    EXPECT_EQ(data, read(remote("r.bin")));
    ASSERT_EQ(0, s_->getFile(SFTP_String(remote("r.bin").c_str()), SFTP_String(local("down.bin").c_str())));
    EXPECT_EQ(data, read(local("down.bin")));

    // No remote name: the local file's name in the remote working directory.
    ASSERT_EQ(0, s_->setRemoteWorkingDir(SFTP_String(remote().c_str())));
    ASSERT_EQ(0, s_->putFile(SFTP_String(local("up.bin").c_str()), SFTP_String("")));
    EXPECT_EQ(data, read(remote("up.bin")));

    // A local name ending in '/' is a folder: the file keeps its remote name
    // there, and the local working directory stays as it was.
    std::filesystem::create_directory(local("into"));
    SFTP_String before, after;
    ASSERT_EQ(0, s_->getLocalWorkingDir(before));
    ASSERT_EQ(0, s_->getFile(SFTP_String(remote("r.bin").c_str()), SFTP_String((local("into") + "/").c_str())));
    EXPECT_EQ(data, read(local("into/r.bin")));
    ASSERT_EQ(0, s_->getLocalWorkingDir(after));
    EXPECT_EQ(text(before), text(after));
    expectError(s_->getFile(SFTP_String(remote("r.bin").c_str()), SFTP_String((local("nowhere") + "/").c_str())),
                SFTP_ERR_PERMISSION_DENIED, "missing local folder");
    EXPECT_FALSE(exists(local("nowhere")));
}

TEST_F(Transfers, Refusals) {
    write(local("a.bin"), "a");
    expectError(s_->putFile(SFTP_String(local("a.bin").c_str()), SFTP_String(remote("x*").c_str())),
                SFTP_ERR_LOCAL_WILDCARD_NOT_ALLOWED, "remote pattern");
    expectError(s_->putFile(SFTP_String(local("a?.bin").c_str()), SFTP_String("")), SFTP_ERR_INVALID_NAME,
                "local wildcard");
    expectError(s_->putFile(SFTP_String(""), SFTP_String("")), SFTP_ERR_INVALID_NAME, "empty local");
    expectError(s_->putFile(SFTP_String(local("a.bin").c_str()), SFTP_String(std::string(1025, 'r').c_str())),
                SFTP_ERR_INVALID_NAME, "remote of 1025");
    expectError(s_->getFile(SFTP_String(remote("a[1]").c_str()), SFTP_String("")), SFTP_ERR_INVALID_NAME,
                "remote wildcard");
    expectError(s_->getFile(SFTP_String(remote("a").c_str()), SFTP_String(local("b*").c_str())),
                SFTP_ERR_INVALID_FILENAME, "local pattern");
    expectError(s_->getFile(SFTP_String(remote("a").c_str()), SFTP_String(std::string(1025, 'l').c_str())),
                SFTP_ERR_INVALID_NAME, "local of 1025");
    // Failures of the transfer itself leave a real public code.
    EXPECT_EQ(-1, s_->putFile(SFTP_String(local("missing.bin").c_str()), SFTP_String(remote("m").c_str())));
    EXPECT_EQ(SFTP_ERR_INVALID_FILENAME, SFTP_getLastError());
    EXPECT_FALSE(exists(remote("m")));
    expectError(s_->getFile(SFTP_String(remote("missing").c_str()), SFTP_String(local("m").c_str())),
                SFTP_ERR_NO_SUCH_FILE, "missing remote file");
    EXPECT_FALSE(exists(local("m")));
}

TEST_F(Transfers, OverwriteAskedBeforeADownloadReplacesAFile) {
    write(remote("r"), "new");
    write(local("l"), "old");
    cb_.overwrite = false;
    expectError(s_->getFile(SFTP_String(remote("r").c_str()), SFTP_String(local("l").c_str())),
                SFTP_ERR_LOCAL_OVERWRITE_REJECTED, "refused");
    EXPECT_EQ("old", read(local("l")));
    cb_.overwrite = true;
    ASSERT_EQ(0, s_->getFile(SFTP_String(remote("r").c_str()), SFTP_String(local("l").c_str())));
    EXPECT_EQ("new", read(local("l")));
}

TEST_F(Transfers, MemoryUpAndDown) {
    const std::string full = randomBytes(102400, 2);
    uint32_t len = 102400;
    ASSERT_EQ(0, s_->putFile_Content(remote("m.bin").c_str(), full.data(), &len));
    EXPECT_EQ(full, read(remote("m.bin")));
    len = 102401;
    const std::string over = full + "x";
    expectError(s_->putFile_Content(remote("o.bin").c_str(), over.data(), &len), SFTP_ERR_INVALID_INPUT_PARAMETER,
                "102,401 bytes");
    len = 0;
    expectError(s_->putFile_Content(remote("o.bin").c_str(), over.data(), &len), SFTP_ERR_INVALID_INPUT_PARAMETER,
                "0 bytes");
    len = 5;
    expectError(s_->putFile_Content("", over.data(), &len), SFTP_ERR_INVALID_NAME, "empty name");
    EXPECT_FALSE(exists(remote("o.bin")));

    // Exactly 102,400 bytes come back whole.
    char *buffer = nullptr;
    uint32_t got = 0;
    ASSERT_EQ(0, s_->getFile_Content(remote("m.bin").c_str(), &buffer, &got));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(102400u, got);
    EXPECT_EQ(full, std::string(buffer, got));
    // The caller's block: the buffer pointer must be NULL on entry.
    expectError(s_->getFile_Content(remote("m.bin").c_str(), &buffer, &got), SFTP_ERR_INVALID_INPUT_PARAMETER,
                "buffer not NULL");
    tavu_sftp_free(buffer);
    buffer = nullptr;

    // One byte more does not fit.
    write(remote("big.bin"), over);
    EXPECT_EQ(-1, s_->getFile_Content(remote("big.bin").c_str(), &buffer, &got));
    EXPECT_NE(0, SFTP_getLastError());
    EXPECT_EQ(nullptr, buffer);

    // An empty file gives a 1-byte block holding 0.
    write(remote("empty"), "");
    ASSERT_EQ(0, s_->getFile_Content(remote("empty").c_str(), &buffer, &got));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(0u, got);
    EXPECT_EQ(0, buffer[0]);
    tavu_sftp_free(buffer);
    buffer = nullptr;

    expectError(s_->getFile_Content(remote("*.bin").c_str(), &buffer, &got), SFTP_ERR_INVALID_NAME, "wildcard");
    expectError(s_->getFile_Content("", &buffer, &got), SFTP_ERR_INVALID_NAME, "empty name");
    expectError(s_->getFile_Content(nullptr, &buffer, &got), SFTP_ERR_INVALID_INPUT_PARAMETER, "NULL name");
}

// A stop from another thread ends a running download with its own code.
TEST_F(Transfers, StopFromAnotherThread) {
    // Sparse: the server reads it fast, the disk holds almost nothing.
    write(remote("huge"), "");
    ASSERT_EQ(0, ::truncate(remote("huge").c_str(), 2000ll * 1024 * 1024));
    int rc = 0;
    int lastErrorCode = 0;
    std::thread t([&] {
        rc = s_->getFile(SFTP_String(remote("huge").c_str()), SFTP_String(local("huge").c_str()));
        lastErrorCode = SFTP_getLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, s_->stopCommand());
    t.join();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(SFTP_ERR_STOPPED, lastErrorCode);
    // The session is usable afterwards.
    SFTP_String wd;
    EXPECT_EQ(0, s_->getRemoteWorkingDir(wd));
}

} // namespace
