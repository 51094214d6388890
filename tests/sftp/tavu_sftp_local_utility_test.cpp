// Local paths: the client's own forms (with and without a drive), paths
// made absolute by the OS layer, the local working directory and local
// attributes, checked against the C library's view of a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_support.h"

// Counts the OS layer's changes of the process directory: the library
// never makes one (the directory is shared by every thread of the process).
#include <dlfcn.h>
namespace {
// Plain process-wide count that the wrapper below raises. Tests compare it before and after their
// own calls, since earlier tests in the same run may already have raised it.
int g_chdirCalls = 0;
}
// Takes the place of the library's function of the same name: with C linkage the dynamic linker
// finds this definition in the executable first, so calls from the library land here too. That
// needs the real function to lie in a shared object that comes later in the search order, because
// RTLD_NEXT looks only there.
extern "C" int tavu_sftp_chdir(const char *path) {
    using Fn = int (*)(const char *);
    // Looked up once, on the first call, and kept for later ones.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tavu_sftp_chdir"));
    // Counted before the call goes on, so an attempt that fails counts as well.
    g_chdirCalls++;
    return real(path);
}

namespace {

namespace fs = std::filesystem;

// Returns an empty string when getcwd fails, which then compares unequal to every directory the
// tests expect.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// Forms input against the context's working directory; "<refused>" when
// refused.
std::string form(tavu_sftp_ctx *ctx, const std::string &input) {
    // Room for the whole working-directory buffer, the input and three characters more, so the
    // overlong inputs of the tests fit as well. The zero fill ends the text wherever the form
    // stops writing.
    std::vector<char> out(input.size() + sizeof ctx->local_work_dir + 3, '\0');
    uint32_t wdLen = static_cast<uint32_t>(std::strlen(ctx->local_work_dir));
    // On refusal the output is not looked at; just the result code decides.
    if (tavu_sftp_form_local_path(ctx, input.c_str(), static_cast<uint32_t>(input.size()), out.data(),
                                  ctx->local_work_dir, wdLen) != 0)
        return "<refused>";
    return out.data();
}

// Writes the context's fields directly instead of going through tavu_sftp_set_local_work_dir, so a
// drive such as "C:" can be tried on a system that has none and the directory need not exist. The
// memset calls supply the terminators that memcpy leaves out, so both texts must be shorter than
// their arrays.
void setWorkDir(tavu_sftp_ctx *ctx, const char *drive, const std::string &dir) {
    std::memset(ctx->drive_prefix, 0, sizeof ctx->drive_prefix);
    std::memcpy(ctx->drive_prefix, drive, std::strlen(drive));
    std::memset(ctx->local_work_dir, 0, sizeof ctx->local_work_dir);
    std::memcpy(ctx->local_work_dir, dir.data(), dir.size());
}

// The state is part of each case because it decides whether "." and ".." are resolved or kept.
struct FormCase {
    const char *input;
    int32_t state;
    const char *want;
};

// Shows that a drive in the input starts at that drive's root and not at the working directory:
// "C:dir" gives "C:/dir", although the working directory is "C:/data". Going up stops at the root:
// "x/../../../.." passes through "C:/data/x", "C:/data" and "C:/", and the last ".." changes
// nothing.
TEST(TavuSftpLocalPath, FormsWithDrives) {
    tavu_test::SftpContext c;
    setWorkDir(c.get(), "C:", "C:/data");
    const int32_t SET = TAVU_SFTP_STATE_SET_LOCAL_DIR;
    const int32_t IDLE = TAVU_SFTP_STATE_IDLE;
    const FormCase cases[] = {
        {"..\\x", SET, "C:/x"},
        {"/tmp", SET, "C:/tmp"},
        {"D:", SET, "D:/"},
        {"C:dir", SET, "C:/dir"},
        {"C:dir", IDLE, "C:/dir"},
        {"C:/a/../..", SET, "C:/"},
        {"x/../../../..", SET, "C:/"},
        {"./x/.", SET, "C:/data/x"},
        {"a/./b/../c", SET, "C:/data/a/c"},
        {"D:\\a\\b\\", IDLE, "D:/a/b"},
        {"a//b///c/", IDLE, "C:/data/a/b/c"},
        // Without the working-directory state "." and ".." stay.
        {"..\\x", IDLE, "C:/data/../x"},
        {"./y", IDLE, "C:/data/./y"},
        // Names that only look like components stay.
        {"..a/.b/...", SET, "C:/data/..a/.b/..."},
    };
    for (const FormCase &k : cases) {
        SCOPED_TRACE(std::string(k.input) + " in state " + std::to_string(k.state));
        c->state = k.state;
        EXPECT_EQ(k.want, form(c.get(), k.input));
    }
    // Against another base directory.
    std::string base = "C:/w/";
    char out[64] = {};
    // The lengths leave out the terminator: 9 for the input and 5 for "C:/w/". The base passed
    // here wins over the context's "C:/data", and its trailing separator is not doubled.
    ASSERT_EQ(0, tavu_sftp_form_local_path(c.get(), "a//b///c/", 9, out, base.c_str(), 5));
    EXPECT_STREQ("C:/w/a/b/c", out);
}

// With an empty drive prefix the same rules hold from "/": two steps up from "/home/u" reach the
// root and a third stays there. A backslash counts as a separator here too, so "a\b" becomes two
// components.
TEST(TavuSftpLocalPath, FormsWithoutDrives) {
    tavu_test::SftpContext c;
    setWorkDir(c.get(), "", "/home/u");
    const int32_t SET = TAVU_SFTP_STATE_SET_LOCAL_DIR;
    const int32_t IDLE = TAVU_SFTP_STATE_IDLE;
    const FormCase cases[] = {
        {"/tmp", SET, "/tmp"},         {"x", IDLE, "/home/u/x"},
        {"../..", SET, "/"},           {"/..", SET, "/"},
        {"../../../v", SET, "/v"},     {"../v", SET, "/home/v"},
        {"//a//", IDLE, "/a"},         {"/", IDLE, "/"},
        {"a\\b", IDLE, "/home/u/a/b"}, {".", SET, "/home/u"},
        {"/a/b/../../c", SET, "/c"},   {"/a/b/..", IDLE, "/a/b/.."},
    };
    for (const FormCase &k : cases) {
        SCOPED_TRACE(std::string(k.input) + " in state " + std::to_string(k.state));
        c->state = k.state;
        EXPECT_EQ(k.want, form(c.get(), k.input));
    }
}

TEST(TavuSftpLocalPath, FormedPathsStayBelow260Characters) {
    tavu_test::SftpContext c;
    setWorkDir(c.get(), "", "/w"); // 3 characters and the separator
    // Any state that is easy to recognise would do for the last check, which shows that a refusal
    // leaves the state alone.
    c->state = TAVU_SFTP_STATE_MULTI_LIST_LOCAL;
    // "/w/" is 3 characters, so 256 more make 259, the longest path accepted. With 257 the total
    // is 260 and the path is refused.
    EXPECT_EQ("/w/" + std::string(256, 'a'), form(c.get(), std::string(256, 'a')));
    // Emptied before each refused call, so that the comparison sees that call's code alone.
    tavu_ssh_error_clear();
    EXPECT_EQ("<refused>", form(c.get(), std::string(257, 'a')));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_FULL_PATH}, tavu_test::ringCodes());
    tavu_ssh_error_clear();
    EXPECT_EQ("<refused>", form(c.get(), std::string(300, 'a')));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_FULL_PATH}, tavu_test::ringCodes());
    EXPECT_EQ(TAVU_SFTP_STATE_MULTI_LIST_LOCAL, c->state);
}

// Remote paths lose doubled and trailing separators, but "." and ".." stay. A lone "/" is kept
// although it is also a trailing separator.
TEST(TavuSftpLocalPath, RemotePathsKeepTheirDotComponents) {
    tavu_test::SftpContext c;
    c->state = TAVU_SFTP_STATE_DELETE_FILE;
    const std::pair<const char *, const char *> cases[] = {
        {"/a//b/./../c/", "/a/b/./../c"}, {"/", "/"}, {"//", "/"}, {"a///", "a"}, {"", ""}, {"C:/x/..", "C:/x/.."},
    };
    for (const auto &k : cases) {
        std::string p = k.first;
        // Works in place, as the result is never longer than the input in these cases. The string
        // object keeps its old size, so the check reads it as C text up to the new terminator.
        tavu_sftp_normalize_path(c.get(), p.data());
        EXPECT_STREQ(k.second, p.c_str()) << k.first;
    }
}

TEST(TavuSftpLocalPath, WildcardsEscapedAndSlashesTurned) {
    char out[64];
    // A backslash goes before each of "*", "?", "[", "]" and the backslash itself. Text made of
    // such characters alone would double, which the output buffer must allow for.
    tavu_sftp_escape_wildcards(out, "/d*r/a?b[c]d\\e");
    EXPECT_STREQ("/d\\*r/a\\?b\\[c\\]d\\\\e", out);
    char path[] = "a\\b\\c\\d";
    // The 4 is a count of characters: the backslashes at offsets 1 and 3 are turned, the one at
    // offset 5 lies beyond it and stays.
    tavu_sftp_to_forward_slashes(4, path);
    EXPECT_STREQ("a/b/c\\d", path);
}

// A connected context whose local working directory is a fresh folder.
class SftpLocalDirTest : public ::testing::Test {
  protected:
    // The order matters: the process must already be in the new folder when the context takes its
    // working directory from it. The ring is cleared last, so tests start without codes from the
    // setup.
    void SetUp() override {
        saved_ = cwd();
        // Made canonical because getcwd reports a path without symbolic links, and the tests
        // compare the two as text.
        dir_ = fs::canonical(tavu_test::makeTempDir("tavu_sftp_local_")).string();
        ASSERT_EQ(0, chdir(dir_.c_str()));
        ASSERT_EQ(0, tavu_sftp_init_local_work_dir(c_.get()));
        c_->state = TAVU_SFTP_STATE_IDLE;
        tavu_ssh_error_clear();
    }
    // Leaves the folder before removing it, so the process is not left in a directory that no
    // longer exists. The error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        EXPECT_EQ(0, chdir(saved_.c_str()));
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Returns a copy, as a later call may grow the buffer behind local_path.
    std::string transferPath(const std::string &input) {
        if (tavu_sftp_set_transfer_local_path(c_.get(), input.c_str()) != 0) return "<refused>";
        return c_->local_path;
    }

    tavu_test::SftpContext c_;
    std::string saved_;
    std::string dir_;
};

TEST_F(SftpLocalDirTest, WorkingDirectoryStartsAtTheProcessDirectory) {
    EXPECT_EQ(dir_, std::string(c_->local_work_dir));
    EXPECT_EQ(dir_, std::string(c_->process_dir));
    EXPECT_EQ(0, c_->drive_prefix[0]); // these paths have no drive
}

// Here "sub/../f" is resolved although the state is idle, where tavu_sftp_form_local_path alone
// would keep the dots. The named files need not exist.
TEST_F(SftpLocalDirTest, TransferPathsAreMadeAbsoluteByTheOsLayer) {
    fs::create_directory(dir_ + "/sub");
    const std::pair<std::string, std::string> cases[] = {
        {"file", dir_ + "/file"},    {"sub/../f", dir_ + "/f"}, {"./sub//g", dir_ + "/sub/g"}, {"a\\b", dir_ + "/a/b"},
        {"/abs/./x/../y", "/abs/y"}, {"name:", "<refused>"},    {"C:a:b", "<refused>"},        {"ab:c", "<refused>"},
    };
    for (const auto &k : cases) EXPECT_EQ(k.second, transferPath(k.first)) << k.first;
    // Both refusals look alike in the table above, so their codes are told apart here: a name
    // ending in a colon is a bad name, while a second colon after a drive fails as a full path.
    tavu_ssh_error_clear();
    transferPath("name:");
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_BAD_NAME}, tavu_test::ringCodes());
    tavu_ssh_error_clear();
    transferPath("C:a:b");
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_FULL_PATH}, tavu_test::ringCodes());

    // A name longer than the buffer grows it.
    std::string longName(600, 'n');
    EXPECT_EQ(dir_ + "/" + longName, transferPath(longName));
    // The 2 stands for the separator between folder and name and for the terminator.
    EXPECT_GE(c_->local_path_capacity, longName.size() + dir_.size() + 2);
}

// Names are compared as sets because a directory is read in no fixed order.
TEST_F(SftpLocalDirTest, LocalDirectoryEnumeration) {
    fs::create_directory(dir_ + "/d");
    std::set<std::string> want = {".", ".."};
    for (const char *n : {"one", "two", "three"}) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the folder is listed.
        std::ofstream(dir_ + "/d/" + n) << n;
        want.insert(n);
    }
    ASSERT_EQ(0, tavu_sftp_open_local_dir(c_.get(), "d"));
    ASSERT_NE(nullptr, c_->local_dir);
    // Opening already reads the first entry into local_name; a loop that started with an empty set
    // would miss it.
    std::set<std::string> seen = {c_->local_name};
    while (tavu_sftp_readdir(c_->local_dir, c_->local_name, sizeof c_->local_name) == 0) seen.insert(c_->local_name);
    EXPECT_EQ(want, seen);
    // Again with a trailing separator, then a folder that is not there.
    ASSERT_EQ(0, tavu_sftp_open_local_dir(c_.get(), (dir_ + "/d/").c_str()));
    EXPECT_EQ(-1, tavu_sftp_open_local_dir(c_.get(), "missing"));
    // The listing opened just before was never read to its end, so null here shows that a failed
    // open does not leave the earlier handle in the context.
    EXPECT_EQ(nullptr, c_->local_dir);
}

TEST_F(SftpLocalDirTest, LocalAttributesAreTheFileSystems) {
    std::ofstream(dir_ + "/f") << std::string(1234, 'x');
    ASSERT_EQ(0, chmod((dir_ + "/f").c_str(), 0604));
    for (const std::string &name : {std::string("f"), dir_ + "/f", std::string(".")}) {
        SCOPED_TRACE(name);
        struct stat st;
        ASSERT_EQ(0, ::stat(name[0] == '/' ? name.c_str() : (dir_ + "/" + name).c_str(), &st));
        tavu_sftp_attrs a;
        // Filled with a pattern, so a field the call leaves unwritten does not pass for zero.
        std::memset(&a, 0xAA, sizeof a);
        ASSERT_EQ(0, tavu_sftp_get_local_file_attr(c_.get(), name.c_str(), &a));
        EXPECT_EQ(0xFu, a.flags);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), (static_cast<uint64_t>(a.size_high) << 32) | a.size_low);
        // The whole mode is expected, file type bits included, and not just the 0604 set above.
        EXPECT_EQ(st.st_mode, a.permissions);
        EXPECT_EQ(st.st_uid, a.uid);
        EXPECT_EQ(st.st_gid, a.gid);
        EXPECT_EQ(static_cast<uint32_t>(st.st_mtime), a.mtime_low);
        EXPECT_EQ(static_cast<uint32_t>(st.st_atime), a.atime_low);
        EXPECT_EQ(0u, a.mtime_high + a.atime_high);
    }
    tavu_sftp_attrs a = {};
    EXPECT_EQ(-1, tavu_sftp_get_local_file_attr(c_.get(), "missing", &a));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_LOCAL_STAT}, tavu_test::ringCodes());
    EXPECT_EQ(-1, tavu_sftp_get_local_file_attr(c_.get(), "f", nullptr));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, tavu_test::ringCodes());
    // The arguments are the ones that worked above; the state alone causes this refusal.
    c_->state = TAVU_SFTP_STATE_CONNECTING;
    EXPECT_EQ(-1, tavu_sftp_get_local_file_attr(c_.get(), "f", &a));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_NOT_ESTABLISHED}, tavu_test::ringCodes());
}

TEST_F(SftpLocalDirTest, SettingTheWorkingDirectory) {
    fs::create_directories(dir_ + "/sub/deeper");
    std::ofstream(dir_ + "/afile") << "x";
    struct Case {
        const char *path;
        int result;
        std::string wd; // afterwards
        uint32_t code;
    };
    // The cases run in order and each starts where the one before ended: "../.." leads back from
    // "sub/deeper" to the folder, and the three failures after it leave it there. "tmp" gives
    // "/tmp" because the "/" before it succeeded.
    const Case cases[] = {
        {"sub", 0, dir_ + "/sub", 0},
        {"deeper/./", 0, dir_ + "/sub/deeper", 0},
        {"../..", 0, dir_, 0},
        {"afile", -1, dir_, TAVU_SFTP_ERR_NOT_DIRECTORY},
        {"missing", -1, dir_, TAVU_SFTP_ERR_FULL_PATH},
        {"", -1, dir_, TAVU_SFTP_ERR_INVALID_PARAM},
        {"sub\\deeper", 0, dir_ + "/sub/deeper", 0},
        {"/", 0, "/", 0},
        {"tmp", 0, "/tmp", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(k.result, tavu_sftp_set_local_work_dir(c_.get(), k.path));
        EXPECT_EQ(k.wd, std::string(c_->local_work_dir));
        EXPECT_EQ(k.code == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{k.code}, tavu_test::ringCodes());
        EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->state);
        EXPECT_EQ(dir_, cwd()); // the process stays where it was
    }
    // A path of 260 characters or more is refused and the state kept.
    ASSERT_EQ(0, tavu_sftp_set_local_work_dir(c_.get(), dir_.c_str()));
    // Set by hand; no transfer runs in this test.
    c_->state = TAVU_SFTP_STATE_GET_FILE; // a download waits on a pending read
    EXPECT_EQ(-1, tavu_sftp_set_local_work_dir(c_.get(), std::string(300, 'p').c_str()));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_FULL_PATH}, tavu_test::ringCodes());
    EXPECT_EQ(TAVU_SFTP_STATE_GET_FILE, c_->state);
    // It needs only a connected context, whatever runs.
    EXPECT_EQ(0, tavu_sftp_set_local_work_dir(c_.get(), "sub"));
    EXPECT_EQ(TAVU_SFTP_STATE_GET_FILE, c_->state);
    c_->state = TAVU_SFTP_STATE_NONE;
    EXPECT_EQ(-1, tavu_sftp_set_local_work_dir(c_.get(), ".."));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_NOT_ESTABLISHED}, tavu_test::ringCodes());
}

TEST_F(SftpLocalDirTest, ApplicationsOwnCurrentDirectoryIsPutBack) {
    // The application moved after connect; the test of the new working
    // directory must leave it where it moved to, not where it was.
    fs::create_directory(dir_ + "/elsewhere");
    fs::create_directory(dir_ + "/target");
    ASSERT_EQ(0, chdir((dir_ + "/elsewhere").c_str()));
    // "target" is found below the context's own working directory, which is still the folder from
    // SetUp, and not below "elsewhere", where the process is now.
    ASSERT_EQ(0, tavu_sftp_set_local_work_dir(c_.get(), "target"));
    EXPECT_EQ(dir_ + "/target", std::string(c_->local_work_dir));
    EXPECT_EQ(dir_ + "/elsewhere", cwd());
}

TEST_F(SftpLocalDirTest, ProcessDirectoryIsNeverChanged) {
    fs::create_directory(dir_ + "/target");
    // One success and one failure follow, so both ways through the call are covered. The count
    // sees changes made through tavu_sftp_chdir; the cwd() checks in the tests above cover where
    // the process ends up.
    int before = g_chdirCalls;
    ASSERT_EQ(0, tavu_sftp_set_local_work_dir(c_.get(), "target"));
    EXPECT_EQ(-1, tavu_sftp_set_local_work_dir(c_.get(), "missing"));
    EXPECT_EQ(before, g_chdirCalls);
    EXPECT_EQ(dir_ + "/target", std::string(c_->local_work_dir));
}

TEST_F(SftpLocalDirTest, DirectoryWithoutSearchPermissionIsRefused) {
    // Root passes the permission check, so the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root enters any directory";
    fs::create_directory(dir_ + "/closed");
    // Read and write without the search bit: the folder exists and is a directory, but it cannot
    // be entered.
    ASSERT_EQ(0, chmod((dir_ + "/closed").c_str(), 0600));
    EXPECT_EQ(-1, tavu_sftp_set_local_work_dir(c_.get(), "closed"));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_CHDIR_DENIED}, tavu_test::ringCodes());
    EXPECT_EQ(dir_, std::string(c_->local_work_dir));
    // Gives the owner full access again before TearDown removes the tree.
    chmod((dir_ + "/closed").c_str(), 0700);
}

} // namespace
