// Local paths of the SFTP client on Windows: the working directory taken
// with its drive letter, transfer paths made absolute by the OS layer from
// drive forms and '\', and working directories, listings and attributes
// named the Windows way. The client writes every local path with '/'.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "support/win_temp_dir.h"

namespace {

// Works byte by byte, which suits UTF-8: the byte of '\' never occurs inside a longer character.
std::string forward(std::string path) {
    for (char &c : path)
        if (c == '\\') c = '/';
    return path;
}

// The count returned leaves out the terminator and is 0 on failure, which gives an empty string.
std::string processDir() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, buf);
    return tavu_test::narrow(std::wstring(buf, n));
}

// A connected context whose process and local working directory is a fresh
// folder below the Windows temporary folder ("C:\...\Temp\...").
class SftpLocalDirWin : public ::testing::Test {
  protected:
    // The process must enter the folder before the context takes its working directory from it.
    // The expected forms are derived from the path afterwards, once with '/' and once as the drive
    // alone.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        saved_ = processDir();
        ASSERT_TRUE(::SetCurrentDirectoryW(dir_.wide().c_str()));
        ASSERT_EQ(0, tavu_sftp_init_local_work_dir(c_.get()));
        c_->state = TAVU_SFTP_STATE_IDLE;
        tavu_ssh_error_clear();
        wd_ = forward(dir_.path());
        drive_ = wd_.substr(0, 2);
    }
    // Runs before the members are destroyed, so the process is out of the folder by then; Windows
    // does not remove a directory that is some process's current one.
    void TearDown() override { ::SetCurrentDirectoryW(tavu_test::widen(saved_).c_str()); }
    std::string transferPath(const std::string &input) {
        if (tavu_sftp_set_transfer_local_path(c_.get(), input.c_str()) != 0) return "<refused>";
        return c_->local_path;
    }
    // The binary mode keeps the size equal to the bytes given. A failed ASSERT here ends this
    // helper alone and marks the test as failed; the caller goes on.
    void makeFile(const std::string &path, const std::string &bytes) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "wb"));
        tavu_sftp_fwrite(bytes.data(), bytes.size(), f);
        ASSERT_EQ(0, tavu_sftp_fclose(f));
    }

    // Declared before the context and so destroyed after it.
    tavu_test::WinTempDir dir_{"tavu_sftp_local_"};
    tavu_test::SftpContext c_;
    std::string saved_;
    std::string wd_;    // the folder with '/'
    std::string drive_; // "C:"
};

TEST_F(SftpLocalDirWin, WorkingDirectoryKeepsItsDrive) {
    // Makes sure the temporary folder has a drive letter, as the other tests cut the path after
    // two characters.
    ASSERT_EQ(':', wd_[1]);
    EXPECT_EQ(wd_, std::string(c_->local_work_dir));
    EXPECT_EQ(wd_, std::string(c_->process_dir));
    EXPECT_EQ(drive_, std::string(c_->drive_prefix, 2));
}

// The refused cases have a colon where no drive can be: at the end of a longer name, or a second
// one after the drive.
TEST_F(SftpLocalDirWin, TransferPathsFromDriveFormsAndBackslashes) {
    const std::string back = dir_.path();
    const std::string underDrive = back.substr(2); // "\Users\...\Temp\..." without "C:"
    const std::pair<std::string, std::string> cases[] = {
        {"file", wd_ + "/file"},
        {"sub\\..\\f", wd_ + "/f"},
        {".\\sub\\\\g", wd_ + "/sub/g"},
        {back + "\\x", wd_ + "/x"},
        {back + "/y/../z", wd_ + "/z"},
        {drive_ + underDrive + "\\w", wd_ + "/w"},    // "C:\..." as given
        {drive_ + underDrive.substr(1) + "\\v", wd_ + "/v"}, // "C:Users\...": a '\' goes after the drive
        {underDrive + "\\u", wd_ + "/u"},                    // "\..." on the process's drive
        {"/top/./t", drive_ + "/top/t"},
        {drive_ + "\\", drive_ + "/"},
        {"name:", "<refused>"},
        {drive_ + "a:b", "<refused>"},
    };
    for (const auto &k : cases) EXPECT_EQ(k.second, transferPath(k.first)) << k.first;
}

TEST_F(SftpLocalDirWin, SettingTheWorkingDirectoryTheWindowsWay) {
    // Made one level at a time, the parent first.
    ASSERT_EQ(0, tavu_sftp_mkdir((dir_ / "sub").c_str()));
    ASSERT_EQ(0, tavu_sftp_mkdir((dir_ / "sub\\deeper").c_str()));
    makeFile(dir_ / "afile", "x");
    struct Case {
        std::string path;
        int result;
        std::string wd; // afterwards
        uint32_t code;
    };
    // Each case starts from the directory the one before left. The two failures keep "sub/deeper",
    // a drive with or without '\' means its root, and the last case returns to the folder by its
    // full path.
    const Case cases[] = {
        {"sub\\deeper", 0, wd_ + "/sub/deeper", 0},
        {"..\\..", 0, wd_, 0},
        {dir_ / "sub", 0, wd_ + "/sub", 0},
        {wd_ + "/sub/deeper/./", 0, wd_ + "/sub/deeper", 0},
        {dir_ / "afile", -1, wd_ + "/sub/deeper", TAVU_SFTP_ERR_NOT_DIRECTORY},
        {dir_ / "missing", -1, wd_ + "/sub/deeper", TAVU_SFTP_ERR_FULL_PATH},
        {drive_ + "\\", 0, drive_ + "/", 0},
        {drive_, 0, drive_ + "/", 0},
        {"..", 0, drive_ + "/", 0}, // never above the drive's root
        {dir_.path(), 0, wd_, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(k.result, tavu_sftp_set_local_work_dir(c_.get(), k.path.c_str()));
        EXPECT_EQ(k.wd, std::string(c_->local_work_dir));
        EXPECT_EQ(k.code == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{k.code}, tavu_test::ringCodes());
        // Compared with '\', as Windows reports it, unlike the client's own '/' form above.
        EXPECT_EQ(dir_.path(), processDir()); // the process stays where it was
    }
}

TEST_F(SftpLocalDirWin, ListingsAndAttributesOfWindowsPaths) {
    ASSERT_EQ(0, tavu_sftp_mkdir((dir_ / "d").c_str()));
    std::set<std::string> want = {".", ".."};
    // The third name holds a two-byte UTF-8 character, so it matches only if names survive both
    // creating the file and listing it.
    for (const char *n : {"one", "two", "dr\xC3\xA9i"}) {
        makeFile(dir_ / ("d\\" + std::string(n)), n);
        want.insert(n);
    }
    // The same folder named relative, absolute with a trailing '\', and absolute with '/'.
    for (const std::string &name : {std::string("d"), dir_ / "d\\", forward(dir_ / "d")}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(0, tavu_sftp_open_local_dir(c_.get(), name.c_str()));
        // The first name is already there after opening; the loop reads the rest.
        std::set<std::string> seen = {c_->local_name};
        while (tavu_sftp_readdir(c_->local_dir, c_->local_name, sizeof c_->local_name) == 0)
            seen.insert(c_->local_name);
        EXPECT_EQ(want, seen);
    }

    makeFile(dir_ / "f", std::string(1234, 'x'));
    for (const std::string &name : {std::string("f"), dir_ / "f", forward(dir_ / "f")}) {
        SCOPED_TRACE(name);
        tavu_sftp_attrs a;
        // A pattern other than zero, so that the size_high check below proves the field was
        // written.
        std::memset(&a, 0xAA, sizeof a);
        ASSERT_EQ(0, tavu_sftp_get_local_file_attr(c_.get(), name.c_str(), &a));
        EXPECT_EQ(0xFu, a.flags);
        EXPECT_EQ(1234u, a.size_low);
        EXPECT_EQ(0u, a.size_high);
        // In octal, a regular file that everyone may read and write.
        EXPECT_EQ(0100666u, a.permissions);
    }
    tavu_sftp_attrs a = {};
    // The ring must hold this one code, so the successful calls before it may not have left any.
    EXPECT_EQ(-1, tavu_sftp_get_local_file_attr(c_.get(), (dir_ / "missing").c_str(), &a));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_LOCAL_STAT}, tavu_test::ringCodes());
}

} // namespace
