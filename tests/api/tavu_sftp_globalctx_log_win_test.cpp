// The log file named the Windows way: a path with a drive letter and '\'
// (or '/') is written, and its rotation puts the numbered generations
// beside it in the same folder.
#include <gtest/gtest.h>

#include <string>

#include "api/globalctx_fixture.h"
#include "support/win_temp_dir.h"

namespace {

class LogPathWin : public GlobalCtxTest {
  protected:
    std::string slurpOrAbsent(const std::string &p) {
        std::string s;
        return tavu_test::readFile(p, &s) ? s : "<absent>";
    }
    tavu_test::WinTempDir win_{"tavu_log_path_"};
};

TEST_F(LogPathWin, LogFileWithDriveAndBackslashesRotatesBesideItself) {
    ASSERT_FALSE(win_.path().empty());
    const std::string logs = win_ / "logs";
    ASSERT_EQ(0, tavu_sftp_mkdir(logs.c_str()));
    const std::string log = logs + "\\app.log";
    ASSERT_EQ(':', log[1]);
    ASSERT_EQ(0, ctx_->setLogFile(SFTP_String(log.c_str())));
    ASSERT_EQ(0, ctx_->setLogLevel(3));
    ASSERT_EQ(0, ctx_->setRekeyInterval(30));
    EXPECT_NE(std::string::npos, slurpOrAbsent(log).find("API : setRekeyInterval successful"));

    for (int round = 1; round <= 2; round++) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, log.c_str(), "ab+"));
        ASSERT_EQ(0, ctx_->rotateLogFile(&f));
        ASSERT_NE(nullptr, f);
        const std::string line = "after rotation " + std::to_string(round);
        ASSERT_EQ(line.size(), tavu_sftp_fwrite(line.data(), line.size(), f));
        tavu_sftp_fclose(f);
        EXPECT_EQ(line, slurpOrAbsent(log));
    }
    // Generation 1 holds what the file held before the last rotation, and 2
    // the first log text; nothing landed outside the folder.
    EXPECT_EQ("after rotation 1", slurpOrAbsent(logs + "\\1app.log"));
    EXPECT_NE(std::string::npos, slurpOrAbsent(logs + "\\2app.log").find("setRekeyInterval"));
    EXPECT_EQ("<absent>", slurpOrAbsent(win_ / "1app.log"));
    EXPECT_EQ("<absent>", slurpOrAbsent(win_ / "1logs\\app.log"));
}

// The rotation the log itself asks for when the file reaches its size.
TEST_F(LogPathWin, FullLogRotatesIntoItsFolder) {
    ASSERT_FALSE(win_.path().empty());
    const std::string log = win_ / "full.log";
    ASSERT_EQ(0, ctx_->setLogFileWithSize(SFTP_String(log.c_str()), 1));
    const std::string line(1000, 'l');
    for (int n = 0; n < 1100 && slurpOrAbsent(win_ / "1full.log") == "<absent>"; n++)
        ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%04d %s", n, line.c_str()));
    const std::string first = slurpOrAbsent(win_ / "1full.log");
    ASSERT_NE("<absent>", first) << "no rotation after 1.1 MB";
    EXPECT_NE(std::string::npos, first.find("0000 l"));
    ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "after"));
    EXPECT_NE(std::string::npos, slurpOrAbsent(log).find("after"));
}

} // namespace
