// Windows paths and directories through the OS layer: drive letters, '\'
// and '/', full paths, the working directory, and enumeration with the
// layer's own pattern rules over FindFirstFile.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/win_temp_dir.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::narrow;
using tavu_test::widen;

// Asks the system directly, in wide characters, and converts to the narrow form the layer uses, so
// that it can be the reference for the layer's own getcwd.
std::string cwd() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, buf);
    return narrow(std::wstring(buf, n));
}

struct PathCase {
    const char *in;
    const char *out; // "~" stands for the working directory, "@" for its drive ("C:")
};

class FullPathWin : public ::testing::TestWithParam<PathCase> {};

TEST_P(FullPathWin, ResolvedAsTheSystemDoes) {
    const PathCase &c = GetParam();
    const std::string here = cwd();
    std::string expected;
    // With D:\work as the working directory, "~\rel\x" becomes "D:\work\rel\x" and "@\top\x"
    // becomes "D:\top\x".
    for (const char *p = c.out; *p != '\0'; p++) {
        if (*p == '~') expected += here;
        else if (*p == '@') expected += here.substr(0, 2);
        else expected += *p;
    }
    char out[1024];
    ASSERT_EQ(0, tavu_sftp_fullpath(out, c.in, sizeof out)) << c.in;
    EXPECT_EQ(expected, out) << c.in;
}

// Both separators are accepted, but results use '\' alone. A closing separator is dropped except
// after a drive's root, where it belongs to the path. A path that starts with a separator but has
// no drive gets the one of the working directory.
INSTANTIATE_TEST_SUITE_P(
    Table, FullPathWin,
    ::testing::Values(PathCase{"C:\\", "C:\\"}, PathCase{"C:/", "C:\\"}, PathCase{"C:\\a\\b\\..\\c", "C:\\a\\c"},
                      PathCase{"C:/a/./b//c/", "C:\\a\\b\\c"}, PathCase{"C:\\a/b\\c\\", "C:\\a\\b\\c"},
                      PathCase{"C:\\..\\..", "C:\\"}, PathCase{"C:\\a\\..\\..\\b", "C:\\b"},
                      PathCase{"C:\\no\\such\\dir\\..\\file", "C:\\no\\such\\file"}, PathCase{"\\top\\x", "@\\top\\x"},
                      PathCase{"/top/./y", "@\\top\\y"}, PathCase{"rel\\x", "~\\rel\\x"}, PathCase{"rel/x/", "~\\rel\\x"},
                      PathCase{".", "~"}, PathCase{"", "~"}, PathCase{".\\a\\.\\..\\b\\", "~\\b"}));

TEST(OsalPathWin, FullPathFailsWhenTheResultDoesNotFit) {
    char out[8];
    EXPECT_EQ(0, tavu_sftp_fullpath(out, "C:\\abcd", sizeof out)); // 7 characters and the zero
    EXPECT_STREQ("C:\\abcd", out);
    // 8 characters would need 9 bytes; as on POSIX, the buffer is emptied and not left with a cut
    // path.
    EXPECT_EQ(-1, tavu_sftp_fullpath(out, "C:\\abcde", sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0, tavu_sftp_fullpath(out, "C:\\abcdefghij\\..", sizeof out)); // the result counts
    EXPECT_STREQ("C:\\", out);
    EXPECT_EQ(-1, tavu_sftp_fullpath(out, nullptr, sizeof out));
    // The byte 0xFF cannot occur in UTF-8, so this name has no wide form to hand to the system.
    EXPECT_EQ(-1, tavu_sftp_fullpath(out, "C:\\bad\xFF", sizeof out));
}

TEST(OsalPathWin, SeparatorsAndAbsolutePaths) {
    EXPECT_EQ('\\', tavu_sftp_file_sep_char());
    struct Case {
        const char *path;
        int absolute;
    };
    // 0 means yes. "C:dir" counts although it is relative to the drive's own directory: the drive
    // letter is enough. What stands before the colon must be a letter, so "1:x" and ":x" do not
    // count.
    const Case cases[] = {{"C:\\etc", 0}, {"C:/etc", 0}, {"c:\\", 0}, {"C:dir", 0}, {"\\etc", 0}, {"/etc", 0},
                          {"etc", -1},    {".\\etc", -1}, {"", -1},   {"1:x", -1},  {":x", -1}};
    for (const Case &k : cases) EXPECT_EQ(k.absolute, tavu_sftp_check_initial_path_seprator(k.path)) << k.path;
    EXPECT_EQ(-1, tavu_sftp_check_initial_path_seprator(nullptr));
    EXPECT_EQ(0, tavu_sftp_check_path_seprator("a\\b", 1));
    EXPECT_EQ(0, tavu_sftp_check_path_seprator("a/b", 1));
    // The colon after a drive letter does not count as a separator.
    EXPECT_EQ(-1, tavu_sftp_check_path_seprator("C:dir", 2));
    EXPECT_EQ(-1, tavu_sftp_check_path_seprator("a\\", 5)); // past the end
}

class OsalDirWin : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running without a directory.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    void touch(const std::string &name) const {
        // CREATE_NEW fails if the name is taken. Windows normally ignores case in file names, so
        // names used together in a test must differ in more than case.
        HANDLE h = ::CreateFileW(widen(dir_ / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << name;
        ::CloseHandle(h);
    }
    // Opening delivers the first name, hence the insert before the first read, and an open that
    // fails must leave the handle null. The result is empty both for no match and for a missing
    // directory. nameSize must stay within the 512 bytes of the local buffer.
    static std::multiset<std::string> list(const std::string &pattern, size_t nameSize = 256) {
        std::multiset<std::string> names;
        TAVU_DIR *d = nullptr;
        char name[512];
        if (tavu_sftp_opendir(pattern.c_str(), &d, name, nameSize) != 0) {
            EXPECT_EQ(nullptr, d);
            return names;
        }
        do names.insert(name);
        while (tavu_sftp_readdir(d, name, nameSize) == 0);
        EXPECT_NE(0, tavu_sftp_readdir(d, name, nameSize)) << "the end stays the end";
        EXPECT_EQ(0, tavu_sftp_closedir(d));
        return names;
    }
    tavu_test::WinTempDir dir_{"tavu_osal_dir_"};
};

// The system's own matching would find other names: "*.*" names without a
// dot, "a?" the name "a", and short 8.3 names. The layer's pattern rules
// hold here as on every platform.
TEST_F(OsalDirWin, PatternsSelectAsOnEveryPlatform) {
    for (const char *n : {"a", "ab", "a.txt", "b.txt", "noext", "A.TXT2", "long name.text"}) touch(n);
    ASSERT_EQ(0, tavu_sftp_mkdir((dir_ / "sub").c_str()));
    using S = std::multiset<std::string>;
    const std::string d = dir_.path();
    struct Case {
        std::string pattern;
        S names;
    };
    // "long name.text" may also have a short name such as LONGNA~1.TEX, which the system would
    // find for "*.tex"; the layer must look at the long name and find nothing. The last row ends
    // in a separator, and its empty pattern matches no name.
    const Case cases[] = {
        {d + "\\*", S{".", "..", "a", "ab", "a.txt", "b.txt", "noext", "A.TXT2", "long name.text", "sub"}},
        {d + "\\*.*", S{".", "..", "a.txt", "b.txt", "A.TXT2", "long name.text"}},
        {d + "\\a?", S{"ab"}},
        {d + "/?.txt", S{"a.txt", "b.txt"}},
        {d + "\\*.txt", S{"a.txt", "b.txt"}},
        {d + "\\*.tex", S{}},
        {d + "\\sub\\*", S{".", ".."}},
        {d + "/sub/*", S{".", ".."}},
        {d + "\\missing\\*", S{}},
        {d + "\\", S{}},
    };
    for (const Case &k : cases) EXPECT_EQ(k.names, list(k.pattern)) << k.pattern;
}

TEST_F(OsalDirWin, BarePatternsLookInTheWorkingDirectory) {
    touch("only.one");
    const std::string before = cwd();
    ASSERT_EQ(0, tavu_sftp_chdir(dir_.path().c_str()));
    auto bare = list("*.one");
    // This works because the chdir above also set the current directory of that drive.
    auto drive = list(dir_.path().substr(0, 2) + "*.one"); // "C:*.one": the drive's own directory
    // Windows does not delete a directory that is a process's working directory, so the test must
    // leave it before the cleanup.
    ASSERT_EQ(0, tavu_sftp_chdir(before.c_str()));
    EXPECT_EQ((std::multiset<std::string>{"only.one"}), bare);
    EXPECT_EQ((std::multiset<std::string>{"only.one"}), drive);
}

TEST_F(OsalDirWin, NamesThatDoNotFitAreSkippedNotCut) {
    touch("short");
    touch("\xC3\xA4\xC3\xA4\xC3\xA4"); // three characters, six bytes
    using S = std::multiset<std::string>;
    // The size counts bytes, not characters: the second name needs six and a zero, so 7 is just
    // enough. At 6 it is skipped while "short", with five and a zero, still fits. Counting
    // characters would wrongly let it in.
    EXPECT_EQ((S{".", "..", "short", "\xC3\xA4\xC3\xA4\xC3\xA4"}), list(dir_ / "*", 7));
    EXPECT_EQ((S{".", "..", "short"}), list(dir_ / "*", 6));
    EXPECT_EQ((S{".", ".."}), list(dir_ / "*", 5));
}

TEST_F(OsalDirWin, ChdirGetcwdAndMkdirWithDriveLetters) {
    const std::string before = cwd();
    char buf[1024];
    ASSERT_EQ(0, tavu_sftp_getcwd(buf, sizeof buf));
    EXPECT_EQ(before, buf);
    EXPECT_EQ(':', buf[1]);
    // Two bytes hold one character and the zero, less than the shortest path with a drive.
    EXPECT_EQ(-1, tavu_sftp_getcwd(buf, 2)); // does not fit

    // The letter outside ASCII takes the name through the conversion in both directions: to wide
    // characters for mkdir and chdir, and back again in getcwd.
    const std::string sub = dir_ / "n\xC3\xBC";
    EXPECT_EQ(0, tavu_sftp_mkdir(sub.c_str()));
    EXPECT_EQ(-1, tavu_sftp_mkdir(sub.c_str()));
    // The same directory written with '/' throughout, to enter it by a spelling the system does
    // not return.
    std::string forward = sub;
    for (char &c : forward)
        if (c == '\\') c = '/';
    ASSERT_EQ(0, tavu_sftp_chdir(forward.c_str()));
    ASSERT_EQ(0, tavu_sftp_getcwd(buf, sizeof buf));
    EXPECT_EQ(sub, buf); // the system's form, with '\'
    ASSERT_EQ(0, tavu_sftp_chdir(before.c_str()));
    EXPECT_EQ(-1, tavu_sftp_chdir((dir_ / "none").c_str()));
    touch("file");
    EXPECT_EQ(-1, tavu_sftp_chdir((dir_ / "file").c_str()));

    EXPECT_EQ(0, tavu_sftp_check_dir_access(sub.c_str()));
    // The separator must stay: "C:" alone would mean the drive's current directory and not its
    // root.
    EXPECT_EQ(0, tavu_sftp_check_dir_access(dir_.path().substr(0, 3).c_str())); // "C:\"
    EXPECT_EQ(-1, tavu_sftp_check_dir_access((dir_ / "none").c_str()));
    // A file is refused here just as chdir refuses it above.
    EXPECT_EQ(-1, tavu_sftp_check_dir_access((dir_ / "file").c_str()));
    EXPECT_EQ(-1, tavu_sftp_check_dir_access(nullptr));
    // None of the checks has moved the process.
    EXPECT_EQ(before, cwd());
}

} // namespace
