/*
 * Checks the OS layer's path and directory calls on a POSIX system: normalising paths as text,
 * testing separators, listing by pattern, and changing, creating and probing directories. The
 * directory tests share a fixture that gives each test its own temporary directory, and a list()
 * helper that runs a whole open, read and close cycle. Results are compared with fixed tables,
 * with the C library's fnmatch or with the system's own working directory. That directory belongs
 * to the whole process, so tests that change it go back to the old one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

// Asks the system directly and not the layer, so it can serve as the reference for the layer's own
// getcwd.
std::string cwd() {
    char buf[4096];
    EXPECT_NE(nullptr, ::getcwd(buf, sizeof buf));
    return buf;
}

struct PathCase {
    const char *in;
    const char *out; // a leading "~" stands for the working directory
};

class FullPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FullPath, NormalisesLexically) {
    const PathCase &c = GetParam();
    std::string expected = c.out;
    if (!expected.empty() && expected[0] == '~') {
        std::string here = cwd();
        // With /home/u as the working directory, "~/rel/x" becomes "/home/u/rel/x". If it is the
        // root, its slash is dropped so that the result is "/rel/x" and not "//rel/x", while a
        // lone "~" stays "/".
        expected = expected.size() == 1 ? here : (here == "/" ? "" : here) + expected.substr(1);
    }
    char out[4096];
    ASSERT_EQ(0, tavu_sftp_fullpath(out, c.in, sizeof out)) << c.in;
    EXPECT_EQ(expected, out) << c.in;
}

// The work is done on the text alone, so directories that do not exist are no obstacle. ".." at
// the root stays at the root, and "..b" or "..." are ordinary names.
INSTANTIATE_TEST_SUITE_P(
    Table, FullPath,
    ::testing::Values(PathCase{"/", "/"}, PathCase{"/a/b/c", "/a/b/c"}, PathCase{"/a/b/../c", "/a/c"},
                      PathCase{"/a/./b//c/", "/a/b/c"}, PathCase{"//x///y", "/x/y"}, PathCase{"/../..", "/"},
                      PathCase{"/a/../../b", "/b"}, PathCase{"/a/b/..", "/a"}, PathCase{"/a/..b/.c/...", "/a/..b/.c/..."},
                      PathCase{"/no/such/dir/../file", "/no/such/file"}, PathCase{"rel/x", "~/rel/x"},
                      PathCase{".", "~"}, PathCase{"", "~"}, PathCase{"./a/./../b/", "~/b"}));

TEST(OsalPath, FullPathFailsWhenTheResultDoesNotFit) {
    char out[8];
    EXPECT_EQ(0, tavu_sftp_fullpath(out, "/abc/de", sizeof out)); // 7 characters and the zero
    EXPECT_STREQ("/abc/de", out);
    // 8 characters would need 9 bytes. The buffer then holds an empty string, not a cut path that
    // might name something else.
    EXPECT_EQ(-1, tavu_sftp_fullpath(out, "/abc/def", sizeof out));
    EXPECT_STREQ("", out);
    // What counts is the result, not the input.
    EXPECT_EQ(0, tavu_sftp_fullpath(out, "/abc/defghij/..", sizeof out));
    EXPECT_STREQ("/abc", out);
    EXPECT_EQ(-1, tavu_sftp_fullpath(out, nullptr, sizeof out));
}

// These checks answer 0 for yes and -1 for no, so their result must not be used as a truth value.
// Backslashes and drive letters have no special meaning here.
TEST(OsalPath, SeparatorTests) {
    EXPECT_EQ('/', tavu_sftp_file_sep_char());
    EXPECT_EQ(0, tavu_sftp_check_initial_path_seprator("/etc"));
    EXPECT_EQ(-1, tavu_sftp_check_initial_path_seprator("etc"));
    EXPECT_EQ(-1, tavu_sftp_check_initial_path_seprator("C:/etc"));
    EXPECT_EQ(-1, tavu_sftp_check_initial_path_seprator(""));
    EXPECT_EQ(0, tavu_sftp_check_path_seprator("a/b", 1));
    EXPECT_EQ(-1, tavu_sftp_check_path_seprator("a\\b", 1));
    EXPECT_EQ(-1, tavu_sftp_check_path_seprator("a/b", 0));
    EXPECT_EQ(-1, tavu_sftp_check_path_seprator("a/", 5)); // past the end
}

class OsalDir : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = tavu_test::makeTempDir("tavu_osal_dir_"); }
    void TearDown() override { tavu_test::runCommand("rm -rf '" + dir_ + "'"); }
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
    void touch(const std::string &name) const {
        FILE *f = std::fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fclose(f);
    }
    // Every name the enumeration of the pattern yields; empty when it fails.
    static std::multiset<std::string> list(const std::string &pattern, size_t nameSize = 256) {
        // A multiset, so that a name delivered twice does not go unnoticed. nameSize must not
        // exceed the 512 bytes of the buffer below.
        std::multiset<std::string> names;
        TAVU_DIR *d = nullptr;
        char name[512];
        // Opening already delivers the first name. A pattern without a match therefore fails here,
        // just as a missing directory does, and no handle may be left behind.
        if (tavu_sftp_opendir(pattern.c_str(), &d, name, nameSize) != 0) {
            EXPECT_EQ(nullptr, d);
            return names;
        }
        // The name from the open goes in before the first read; a plain while loop would lose it.
        do names.insert(name);
        while (tavu_sftp_readdir(d, name, nameSize) == 0);
        EXPECT_NE(0, tavu_sftp_readdir(d, name, nameSize)) << "the end stays the end";
        EXPECT_EQ(0, tavu_sftp_closedir(d));
        return names;
    }
    std::string dir_;
};

TEST_F(OsalDir, PatternsSelectEntries) {
    for (const char *n : {"a.txt", "b.txt", "ab.log", ".hidden", "A.TXT2"}) touch(n);
    ASSERT_EQ(0, tavu_sftp_mkdir((dir_ + "/sub").c_str()));
    using S = std::multiset<std::string>;
    EXPECT_EQ((S{".", "..", "a.txt", "b.txt", "ab.log", ".hidden", "A.TXT2", "sub"}), list(dir_ + "/*"));
    EXPECT_EQ((S{"a.txt", "b.txt"}), list(dir_ + "/*.txt"));
    EXPECT_EQ((S{"a.txt", "b.txt"}), list(dir_ + "/?.txt"));
    // "A.TXT2" is not among the results: matching respects case.
    EXPECT_EQ((S{"a.txt", "ab.log"}), list(dir_ + "/a*"));
    EXPECT_EQ((S{"ab.log"}), list(dir_ + "/ab.log"));
    EXPECT_EQ((S{".", ".."}), list(dir_ + "/sub/*"));
    EXPECT_EQ(S{}, list(dir_ + "/*.zip"));
    EXPECT_EQ(S{}, list(dir_ + "/missing/*"));
    // Nothing follows the slash, and an empty pattern matches no name.
    EXPECT_EQ(S{}, list(dir_ + "/"));
}

TEST_F(OsalDir, BarePatternLooksInTheWorkingDirectory) {
    touch("only.one");
    const std::string before = cwd();
    ASSERT_EQ(0, tavu_sftp_chdir(dir_.c_str()));
    auto names = list("*.one");
    // The way back comes before the comparison, since TearDown is about to remove the directory
    // the process is standing in.
    ASSERT_EQ(0, tavu_sftp_chdir(before.c_str()));
    EXPECT_EQ((std::multiset<std::string>{"only.one"}), names);
    EXPECT_EQ(1u, list("/*").count("tmp")); // right under the root
}

TEST_F(OsalDir, NamesThatDoNotFitAreSkippedNotCut) {
    touch("short");
    touch("a-much-longer-name");
    using S = std::multiset<std::string>;
    EXPECT_EQ((S{".", "..", "short"}), list(dir_ + "/*", 10));
    // "short" takes 6 bytes with its closing zero, so it just fits here and is left out at 5.
    EXPECT_EQ((S{".", "..", "short"}), list(dir_ + "/*", 6));
    EXPECT_EQ((S{".", ".."}), list(dir_ + "/*", 5));
    // The sole match does not fit, so the open itself has to fail rather than deliver an empty or
    // cut name.
    EXPECT_EQ(S{}, list(dir_ + "/s*", 5));
}

// '*' and '?' as the C library's fnmatch reads them (no '[' in the patterns,
// no flags: a leading dot is matched like any other character).
TEST_F(OsalDir, WildcardsAgreeWithFnmatch) {
    // A fixed seed keeps the names and patterns the same from run to run.
    tavu_test::TestRng rng(7);
    std::set<std::string> files;
    // Three characters in lengths 1 to 5 give 363 names, two of which are skipped below because
    // they exist in every directory. That is ample for 40 different ones, so the loop ends.
    while (files.size() < 40) {
        std::string n;
        size_t len = 1 + rng.below(5);
        for (size_t i = 0; i < len; i++) n += "ab."[rng.below(3)];
        if (n == "." || n == "..") continue;
        files.insert(n);
    }
    for (const auto &n : files) touch(n);
    for (int round = 0; round < 200; round++) {
        std::string pat;
        size_t len = 1 + rng.below(5);
        for (size_t i = 0; i < len; i++) pat += "ab.*?"[rng.below(5)];
        std::multiset<std::string> expected;
        for (const auto &n : files)
            if (::fnmatch(pat.c_str(), n.c_str(), 0) == 0) expected.insert(n);
        // The listing contains these two without their being created, so they are matched
        // separately.
        for (const char *n : {".", ".."})
            if (::fnmatch(pat.c_str(), n, 0) == 0) expected.insert(n);
        EXPECT_EQ(expected, list(dir_ + "/" + pat)) << pat;
    }
}

TEST_F(OsalDir, ChdirGetcwdAndMkdir) {
    const std::string before = cwd();
    char buf[4096];
    ASSERT_EQ(0, tavu_sftp_getcwd(buf, sizeof buf));
    EXPECT_EQ(before, buf);
    // Two bytes hold one character and the zero, enough for the root and nothing else.
    EXPECT_EQ(-1, tavu_sftp_getcwd(buf, 2)); // does not fit

    const std::string sub = dir_ + "/new";
    EXPECT_EQ(0, tavu_sftp_mkdir(sub.c_str()));
    EXPECT_EQ(-1, tavu_sftp_mkdir(sub.c_str()));
    ASSERT_EQ(0, tavu_sftp_chdir(sub.c_str()));
    ASSERT_EQ(0, tavu_sftp_getcwd(buf, sizeof buf));
    // The system returns a path with symbolic links resolved, so this holds only if the temporary
    // directory's path contains none.
    EXPECT_EQ(sub, buf);
    ASSERT_EQ(0, tavu_sftp_chdir(before.c_str()));
    EXPECT_EQ(-1, tavu_sftp_chdir((dir_ + "/none").c_str()));

    touch("file");
    EXPECT_EQ(-1, tavu_sftp_chdir((dir_ + "/file").c_str()));

    // Whether a directory could be entered, asked without entering it.
    EXPECT_EQ(0, tavu_sftp_check_dir_access(sub.c_str()));
    EXPECT_EQ(-1, tavu_sftp_check_dir_access((dir_ + "/none").c_str()));
    EXPECT_EQ(-1, tavu_sftp_check_dir_access(nullptr));
    EXPECT_EQ(before, cwd());
}

// What is not a directory cannot be entered, whatever its execute bits say:
// the check answers as the change itself does.
TEST_F(OsalDir, CheckDirAccessRefusesFiles) {
    touch("plain");
    touch("program");
    ASSERT_EQ(0, ::chmod((dir_ + "/plain").c_str(), 0644));
    // A bare test for execute permission would let this one pass.
    ASSERT_EQ(0, ::chmod((dir_ + "/program").c_str(), 0755));
    for (const char *name : {"plain", "program"}) {
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(-1, tavu_sftp_chdir(path.c_str())) << name;
        EXPECT_EQ(-1, tavu_sftp_check_dir_access(path.c_str())) << name;
        // errno is still the one set by the check, so a caller can learn the reason behind the -1.
        EXPECT_EQ(ENOTDIR, errno) << name;
    }
    EXPECT_EQ(0, tavu_sftp_check_dir_access(dir_.c_str()));
}

// Access denied is told apart from other failures. Root passes every
// permission check, so the refused change is tried as "nobody" in a child.
TEST_F(OsalDir, ChdirTellsAccessDenied) {
    const std::string locked = dir_ + "/locked";
    ASSERT_EQ(0, tavu_sftp_mkdir(locked.c_str()));
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0700));
    // The parent is opened to others so that "nobody" gets as far as "locked" and it is that
    // directory which refuses.
    ASSERT_EQ(0, ::chmod(dir_.c_str(), 0755));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Dropping root cannot be undone, hence the child process. Exit code 100 is reserved for a
        // failed drop and becomes a skip below. _exit leaves without running the exit handlers
        // inherited from the test program.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(100);
        // The check that does not enter tells the same.
        ::_exit(tavu_sftp_chdir(locked.c_str()) == -2 && tavu_sftp_check_dir_access(locked.c_str()) == -2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

} // namespace
