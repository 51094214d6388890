// Multiple-file commands against OpenSSH's sshd (internal-sftp) on real
// folders made by each test (the damaged directory listings a real server
// does not send: tavu_sftp_multiple_file_commands_peer_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sftp/sftp_result_blocks.h"
#include "sftp/sftp_ssh_fixture.h"
#include "sftp/sftp_ssh_session.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "ssh/ssh_servers.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tavu_test::newestReason;
using tavu_test::StatusResult;

// A file that cannot be opened also gives an empty string, so an empty result alone does not prove
// that the file exists.
std::string readAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Makes the missing parent folders first. The stream is a temporary, so it is flushed and closed
// at the end of the statement and the file is complete when the function returns.
void writeAll(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(tavu_test::TestRng &rng, size_t n) {
    tavu_test::Bytes b = rng.bytes(n);
    return std::string(b.begin(), b.end());
}

// Writes straight into a directory field of the context. The length must be strictly below the
// room so that a zero byte remains at the end, and the field is cleared first so that no tail of a
// longer old path survives. A failed ASSERT leaves only this helper; the calling test goes on.
void setDir(char *field, size_t room, const std::string &dir) {
    ASSERT_LT(dir.size(), room);
    std::memset(field, 0, room);
    std::memcpy(field, dir.data(), dir.size());
}

// One sshd for the whole file; each test gets its own session, remote and
// local folders, and result blocks of the public API's size.
class MultiSshdTest : public ::testing::Test {
  protected:
    // Started once for the suite, since the tests share nothing on it but the process: each works
    // in its own temporary folders over its own session.
    static void SetUpTestSuite() { server_ = new tavu_test::Sshd(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The order matters: keys and server are checked before the session uses them, and the working
    // directories are written after connect, so that connecting cannot overwrite them. canonical
    // resolves symbolic links in the temporary paths.
    void SetUp() override {
        ASSERT_TRUE(tavu_test::SshKeys::get().ok());
        ASSERT_TRUE(server_->ok()) << server_->log();
        remote_ = fs::canonical(tavu_test::makeTempDir("tavu_multi_remote_")).string();
        local_ = fs::canonical(tavu_test::makeTempDir("tavu_multi_local_")).string();
        c_ = std::make_unique<tavu_test::SshSftp>(server_->port(), true);
        ASSERT_TRUE(c_->ok());
        ASSERT_EQ(0, c_->connect()) << c_->session()->causes;
        setRemoteDir(remote_);
        setDir((*c_)->local_work_dir, sizeof(*c_)->local_work_dir, local_);
        blocks_ = std::make_unique<tavu_test::ResultBlocks>(c_->get(), 100, 100, 4096);
    }
    void TearDown() override {
        // The blocks were built on the session's context, so they go first. TearDown also runs
        // after a failed SetUp, when either pointer may still be null; reset then does nothing.
        blocks_.reset();
        c_.reset();
        // With an error code remove_all does not throw, so leftovers that cannot be removed do not
        // fail the test.
        std::error_code ec;
        fs::remove_all(remote_, ec);
        fs::remove_all(local_, ec);
    }
    void setRemoteDir(const std::string &dir) { setDir((*c_)->remote_work_dir, sizeof(*c_)->remote_work_dir, dir); }

    // Calls the command until it ends, emptying the status block after each
    // call; the status entries of all calls, and the number of calls that
    // stopped on a full status block.
    template <typename F>
    std::vector<StatusResult> runAll(F call, int *result, int *fullStops = nullptr) {
        std::vector<StatusResult> all;
        int stops = 0;
        for (int i = 0; i < 1000; i++) {
            int rc = call();
            // Read before the block is emptied, so that the reason is surely the one the command
            // left.
            uint32_t code = newestReason();
            std::vector<StatusResult> got = blocks_->takeStatus();
            all.insert(all.end(), got.begin(), got.end());
            // A full status block and the codes 2001 to 2003 mean that the command is to be called
            // again; success or another reason ends the loop. Only the full blocks are counted as
            // stops.
            if (rc == 0 || (code != TAVU_SFTP_ERR_STATUS_BLOCK_FULL && (code < 2001 || code > 2003))) {
                *result = rc;
                if (fullStops != nullptr) *fullStops = stops;
                return all;
            }
            if (code == TAVU_SFTP_ERR_STATUS_BLOCK_FULL) stops++;
        }
        ADD_FAILURE() << "the command never ended";
        return all;
    }
    std::vector<StatusResult> deleteFiles(const std::vector<const char *> &in, int *rc, int *stops = nullptr) {
        // The lambda takes the vector by reference, so in.data() is the same address on every
        // repeat, as a paused command demands.
        return runAll([&] { return tavu_sftp_delete_files(c_->get(), in.data(), static_cast<uint32_t>(in.size())); },
                      rc, stops);
    }
    // A path reported twice keeps its last code, so this map cannot show duplicates; tests that
    // care about them count the list itself.
    static std::map<std::string, uint32_t> codesByPath(const std::vector<StatusResult> &all) {
        std::map<std::string, uint32_t> m;
        for (const StatusResult &s : all) m[s.path] = s.code;
        return m;
    }

    static tavu_test::Sshd *server_;
    std::unique_ptr<tavu_test::SshSftp> c_;
    std::unique_ptr<tavu_test::ResultBlocks> blocks_;
    std::string remote_, local_;
};

tavu_test::Sshd *MultiSshdTest::server_ = nullptr;

// 250 matches with blocks of 100 entries: the attribute block fills while
// the directory is read, the status block fills twice; every file is acted
// on exactly once, under the index of its input.
TEST_F(MultiSshdTest, TwoHundredFiftyFilesFillBothBlocks) {
    std::set<std::string> want;
    for (int i = 0; i < 250; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%03d.dat", i);
        writeAll(remote_ + "/" + name, "x");
        want.insert(name);
    }
    // Neither file matches "many/f*": keep.txt must survive, and single.txt is deleted only
    // because the second input names it.
    writeAll(remote_ + "/many/keep.txt", "k");
    writeAll(remote_ + "/single.txt", "s");
    // rc starts at a value the test does not expect, because runAll leaves it untouched when it
    // gives up.
    int rc = 1, stops = 0;
    std::vector<const char *> in = {"many/f*", "single.txt"};
    std::vector<StatusResult> all = deleteFiles(in, &rc, &stops);
    EXPECT_EQ(0, rc) << (*c_)->session->causes;
    // 251 results at 100 a block: the command stops after 100 and after 200, and the last 51 come
    // with the call that ends it.
    EXPECT_EQ(2, stops);
    ASSERT_EQ(251u, all.size());
    // A multiset, because a set would hide a file that was reported twice.
    std::multiset<std::string> seen;
    for (const StatusResult &s : all) {
        EXPECT_EQ(0u, s.code) << s.path;
        if (s.path == "single.txt") {
            EXPECT_EQ(1u, s.index);
        } else {
            EXPECT_EQ(0u, s.index) << s.path;
            seen.insert(s.path);
        }
    }
    EXPECT_EQ(std::multiset<std::string>(want.begin(), want.end()), seen);
    EXPECT_TRUE(fs::exists(remote_ + "/many/keep.txt"));
    EXPECT_FALSE(fs::exists(remote_ + "/many/f000.dat"));
    EXPECT_FALSE(fs::exists(remote_ + "/single.txt"));
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, (*c_)->state);
}

// Patterns matching none, one and all, beside inputs that fail on their
// own: each gets its code, the others are done, and the command reports
// that some failed.
TEST_F(MultiSshdTest, MixedInputsGetTheirOwnCodes) {
    writeAll(remote_ + "/one.txt", "1");
    writeAll(remote_ + "/all/a", "a");
    writeAll(remote_ + "/all/b", "b");
    fs::create_directory(remote_ + "/adir");
    std::vector<const char *> in = {"none*", "one.*", "/proc/1/status", "missing.txt", "sub*/x", "all/*", "adir"};
    int rc = 0;
    std::vector<StatusResult> all = deleteFiles(in, &rc);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(TAVU_SFTP_ERR_MULTI_FAILED, newestReason());
    std::map<uint32_t, std::vector<std::pair<std::string, uint32_t>>> byInput;
    for (const StatusResult &s : all) byInput[s.index].push_back({s.path, s.code});
    // The server lists a directory in no fixed order, so "all/a" and "all/b" may come either way
    // round; sorting makes the rows comparable.
    for (auto &kv : byInput) std::sort(kv.second.begin(), kv.second.end());
    using Row = std::vector<std::pair<std::string, uint32_t>>;
    // An input that fails as a whole is reported under its own text, here the pattern, while a
    // match is reported as the directory part plus the name found.
    EXPECT_EQ((Row{{"none*", TAVU_SFTP_ERR_NO_MATCH}}), byInput[0]);
    EXPECT_EQ((Row{{"one.txt", 0}}), byInput[1]);
    EXPECT_EQ((Row{{"/proc/1/status", TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED}}), byInput[2]);
    EXPECT_EQ((Row{{"missing.txt", TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE}}), byInput[3]);
    EXPECT_EQ((Row{{"sub*/x", TAVU_SFTP_ERR_WILDCARD_DIR}}), byInput[4]);
    EXPECT_EQ((Row{{"all/a", 0}, {"all/b", 0}}), byInput[5]);
    EXPECT_EQ((Row{{"adir", TAVU_SFTP_ERR_IS_DIRECTORY}}), byInput[6]);
    EXPECT_FALSE(fs::exists(remote_ + "/one.txt"));
    EXPECT_TRUE(fs::exists(remote_ + "/adir"));
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, (*c_)->state);
}

// A directory of files of random sizes down and up again, byte for byte.
TEST_F(MultiSshdTest, GetAndPutFilesOfADirectory) {
    tavu_test::TestRng rng(16);
    std::map<std::string, std::string> files;
    // The sizes cover an empty file, a single byte, the lengths just below, at and just above
    // 31744, and 12 * 31744 + 1 = 380929. The other seven files get random sizes below 300000, the
    // same in each run because the generator's seed is fixed.
    const size_t sizes[] = {0, 1, 31743, 31744, 31745, 100000, 12 * 31744 + 1};
    for (size_t i = 0; i < 14; i++) {
        std::string name = "file" + std::to_string(i) + ".bin";
        files[name] = randomBytes(rng, i < 7 ? sizes[i] : rng.below(300000));
        writeAll(remote_ + "/src/" + name, files[name]);
    }
    std::vector<const char *> in = {"src/*"};
    int rc = 1;
    std::vector<StatusResult> all =
        runAll([&] { return tavu_sftp_get_files(c_->get(), in.data(), 1); }, &rc);
    ASSERT_EQ(0, rc) << (*c_)->session->causes;
    EXPECT_EQ(files.size(), all.size());
    // The download drops the directory part: "src/file0.bin" arrives as "file0.bin" in the local
    // working directory.
    for (const auto &kv : files) EXPECT_EQ(kv.second, readAll(local_ + "/" + kv.first)) << kv.first;

    // Up again from a local folder into the remote working directory.
    fs::create_directory(local_ + "/up");
    // Moved and not copied, so the upload has to find its files through the pattern's own
    // directory part.
    for (const auto &kv : files) fs::rename(local_ + "/" + kv.first, local_ + "/up/" + kv.first);
    std::vector<const char *> up = {"up/*.bin"};
    all = runAll([&] { return tavu_sftp_put_files(c_->get(), up.data(), 1); }, &rc);
    ASSERT_EQ(0, rc) << (*c_)->session->causes;
    EXPECT_EQ(files.size(), all.size());
    // Read from the working directory itself and not from src, where the originals still are and
    // would compare equal without an upload.
    for (const auto &kv : files) EXPECT_EQ(kv.second, readAll(remote_ + "/" + kv.first)) << kv.first;
}

// Names the server lists that would lead out of the local working directory
// fail on their own; the other files are downloaded.
TEST_F(MultiSshdTest, ServerNamesNeverLeaveTheLocalDirectory) {
    writeAll(remote_ + "/in/ok.txt", "fine");
    // On the server the backslash is an ordinary character and this is one file name. On a system
    // that takes it as a separator the name would lead to the parent folder, just as "c:" would
    // name a drive.
    writeAll(remote_ + "/in/..\\evil.txt", "evil");
    writeAll(remote_ + "/in/c:evil.txt", "evil");
    std::vector<const char *> in = {"in/*"};
    int rc = 0;
    std::vector<StatusResult> all = runAll([&] { return tavu_sftp_get_files(c_->get(), in.data(), 1); }, &rc);
    EXPECT_EQ(-1, rc);
    std::map<std::string, uint32_t> codes = codesByPath(all);
    // The map gives 0 for a path without an entry too, so it is the content check below that
    // proves the download.
    EXPECT_EQ(0u, codes["in/ok.txt"]);
    EXPECT_EQ(TAVU_SFTP_ERR_BAD_NAME, codes["in/..\\evil.txt"]);
    EXPECT_EQ(TAVU_SFTP_ERR_BAD_NAME, codes["in/c:evil.txt"]);
    EXPECT_EQ("fine", readAll(local_ + "/ok.txt"));
    // Lists the whole folder, so a refused file left there empty or under a changed name would
    // show as well.
    std::set<std::string> localNames;
    for (const auto &e : fs::directory_iterator(local_)) localNames.insert(e.path().filename().string());
    EXPECT_EQ(std::set<std::string>{"ok.txt"}, localNames);
    EXPECT_FALSE(fs::exists(fs::path(local_).parent_path() / "evil.txt"));
}

TEST_F(MultiSshdTest, DeleteDirectoriesEmptyAndNotEmpty) {
    fs::create_directories(remote_ + "/d1");
    fs::create_directories(remote_ + "/d2/inner");
    fs::create_directories(remote_ + "/dx");
    writeAll(remote_ + "/dfile", "f");
    // The inputs run in order: "d1" is gone before "d?" is listed, so that pattern finds d2 and
    // dx. "dfile" has too many characters for "d?" and fails by its own input. d2 is tried twice
    // and fails both times, because the content of a directory is not deleted with it.
    std::vector<const char *> in = {"d1", "d2", "d?", "dfile"};
    int rc = 0;
    std::vector<StatusResult> all = runAll(
        [&] { return tavu_sftp_delete_directories(c_->get(), in.data(), static_cast<uint32_t>(in.size())); }, &rc);
    EXPECT_EQ(-1, rc);
    std::map<uint32_t, std::map<std::string, uint32_t>> byInput;
    for (const StatusResult &s : all) byInput[s.index][s.path] = s.code;
    EXPECT_EQ(0u, byInput[0]["d1"]);
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_FAILURE, byInput[1]["d2"]); // not empty
    EXPECT_EQ(0u, byInput[2]["dx"]);
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_FAILURE, byInput[2]["d2"]);
    EXPECT_EQ(TAVU_SFTP_ERR_NOT_DIRECTORY, byInput[3]["dfile"]);
    EXPECT_FALSE(fs::exists(remote_ + "/d1"));
    EXPECT_FALSE(fs::exists(remote_ + "/dx"));
    EXPECT_TRUE(fs::exists(remote_ + "/d2/inner"));
    EXPECT_TRUE(fs::exists(remote_ + "/dfile"));
}

TEST_F(MultiSshdTest, ModifyPermissionSetsAndClearsBits) {
    // after is what adding 0700 and removing 0070 must give: 0600 becomes 0700, 0777 becomes 0707,
    // and 0704 stays. For 04644 the permission bits go to 0744 and then 0704, and the set-user-ID
    // bit is expected to be gone too.
    struct Case {
        const char *name;
        mode_t before;
        mode_t after;
    } cases[] = {{"p/a", 04644, 0704}, {"p/b", 0600, 0700}, {"p/c", 0777, 0707}, {"p/d", 0704, 0704}};
    for (const Case &k : cases) {
        writeAll(remote_ + "/" + k.name, "x");
        // Set explicitly, since the mode of a new file depends on the umask of the process.
        ASSERT_EQ(0, ::chmod((remote_ + "/" + k.name).c_str(), k.before));
    }
    std::vector<const char *> in = {"p/*"};
    int rc = 1;
    std::vector<StatusResult> all =
        runAll([&] { return tavu_sftp_modify_permission(c_->get(), in.data(), 0700, 0070, 1); }, &rc);
    EXPECT_EQ(0, rc) << (*c_)->session->causes;
    // p/d already has the wanted bits and still gets its status entry.
    EXPECT_EQ(4u, all.size());
    for (const Case &k : cases) {
        struct stat st;
        ASSERT_EQ(0, ::stat((remote_ + "/" + k.name).c_str(), &st));
        // The mask 07777 drops the file type but keeps the special bits, so a set-user-ID bit left
        // behind would be noticed.
        EXPECT_EQ(k.after, st.st_mode & 07777) << k.name;
    }
    // Refused bits, and the same command called again with other bits.
    const struct {
        uint32_t add, remove, code;
    } bad[] = {{01000, 0, TAVU_SFTP_ERR_PERM_RANGE},
               {0, 01000, TAVU_SFTP_ERR_PERM_RANGE},
               {0700, 0100, TAVU_SFTP_ERR_PERM_OVERLAP},
               {0, 0, TAVU_SFTP_ERR_PERM_EMPTY}};
    // 01000 lies outside 0777, 0700 and 0100 share the bit 0100, and two zeros would change
    // nothing. Each call gets the code for its own bits, so the refusal before it did not leave a
    // command under way.
    for (const auto &b : bad) {
        EXPECT_EQ(-1, tavu_sftp_modify_permission(c_->get(), in.data(), b.add, b.remove, 1));
        EXPECT_EQ(b.code, newestReason());
    }
}

// Working directories and inputs whose names hold '[', ']', '*' and spaces
// reach the server as they stand.
TEST_F(MultiSshdTest, DirectoryNamedWithWildcardCharacters) {
    const std::string odd = remote_ + "/data [2024] * ?x";
    writeAll(odd + "/a.txt", "a");
    writeAll(odd + "/b.txt", "b");
    writeAll(odd + "/in [b]/c.txt", "c");
    writeAll(odd + "/keep.log", "k");
    setRemoteDir(odd);
    std::vector<const char *> get = {"*.txt", "in [b]/*", "keep.log"};
    int rc = 1;
    std::vector<StatusResult> all = runAll([&] { return tavu_sftp_get_files(c_->get(), get.data(), 3); }, &rc);
    EXPECT_EQ(0, rc) << (*c_)->session->causes;
    EXPECT_EQ(4u, all.size());
    EXPECT_EQ("a", readAll(local_ + "/a.txt"));
    EXPECT_EQ("c", readAll(local_ + "/c.txt"));
    EXPECT_EQ("k", readAll(local_ + "/keep.log"));
    std::vector<const char *> del = {"*.txt", "in [b]/c.txt"};
    all = deleteFiles(del, &rc);
    EXPECT_EQ(0, rc) << (*c_)->session->causes;
    EXPECT_FALSE(fs::exists(odd + "/a.txt"));
    EXPECT_FALSE(fs::exists(odd + "/in [b]/c.txt"));
    EXPECT_TRUE(fs::exists(odd + "/keep.log"));
}

// Cancel while the command waits for its caller to empty a full status
// block: the directory handle is closed, the rest is dropped, and the next
// command works.
TEST_F(MultiSshdTest, CancelInTheMiddleOfAFullBlock) {
    for (int i = 0; i < 250; i++) writeAll(remote_ + "/c/f" + std::to_string(i), "x");
    std::vector<const char *> in = {"c/*"};
    // Called directly and not through runAll, so that the command stays paused after its first 100
    // files.
    ASSERT_EQ(-1, tavu_sftp_delete_files(c_->get(), in.data(), 1));
    ASSERT_EQ(TAVU_SFTP_ERR_STATUS_BLOCK_FULL, newestReason());
    EXPECT_EQ(100u, blocks_->takeStatus().size());
    // The directory stays open on the server while the command is paused; the handle's length goes
    // to 0 when cancelling gives it up.
    EXPECT_NE(0u, (*c_)->dir_handle_len);
    ASSERT_EQ(0, tavu_sftp_cancel_multiple_command(c_->get()));
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, (*c_)->state);
    EXPECT_EQ(0u, (*c_)->dir_handle_len);
    EXPECT_EQ(nullptr, tavu_sftp_pop_status_entry(c_->get()));
    size_t left = 0;
    for (auto it = fs::directory_iterator(remote_ + "/c"); it != fs::directory_iterator(); ++it) left++;
    // 250 less the 100 reported: no file was deleted without its status having been handed out.
    EXPECT_EQ(150u, left);
    // Nothing is running any more, so a second cancel is refused instead of passing as a success.
    EXPECT_EQ(-1, tavu_sftp_cancel_multiple_command(c_->get()));
    EXPECT_EQ(TAVU_SFTP_ERR_CANCEL_IDLE, newestReason());

    int rc = 1;
    // Passes the array of the cancelled command again, which must count as a new command and not
    // as its continuation.
    std::vector<StatusResult> all = deleteFiles(in, &rc);
    EXPECT_EQ(0, rc) << (*c_)->session->causes;
    EXPECT_EQ(150u, all.size());
    EXPECT_TRUE(fs::is_empty(remote_ + "/c"));
}

} // namespace
