// The multi-file action commands through the exports, against OpenSSH's
// sshd: lists with patterns over more files than the result blocks hold, so
// the blocks fill and drain across calls; per-file failures reported with
// their public codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "public/session_sshd_fixture.h"

namespace {

using tavu_test::elements;
using tavu_test::names;
using tavu_test::text;

// Exercises the commands that act on many files in one call: delete, download, upload, directory
// removal and permission change. Each test builds its files directly on disk, passes a list or
// pattern to the session, then checks both the disk and the vector of results. That vector carries
// records only for files that failed, so full success leaves it empty, while one failure makes the
// call return -1 although the other files were processed. Transfers name no destination, so the
// working directory of the receiving side must be set beforehand.
class MultiActions : public tavu_test::SessionSshdTest {
  protected:
    // n files "f<i>.txt" in the folder, each holding its own name.
    static void makeFiles(const std::string &dir, int n) {
        std::filesystem::create_directories(dir);
        for (int i = 0; i < n; i++) writeFile(dir + "/f" + std::to_string(i) + ".txt", "f" + std::to_string(i));
    }
    // Counts regular files directly in the folder; subfolders such as dir.txt are left out, which
    // lets a test expect 0 while that folder remains.
    static size_t count(const std::string &dir) {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // Static so that makeFiles, itself static, can call it without a fixture object.
    static void writeFile(const std::string &p, const std::string &t) { tavu_test::writeFile(p, t); }
};

TEST_F(MultiActions, DeleteOver250FilesWithOneRefusal) {
    makeFiles(remote("del"), 260);
    std::filesystem::create_directory(remote("del/dir.txt")); // matches, but is no file
    SFTP_Vector<SFTP_FileResult> r;
    // The pattern matches 261 entries: 260 files and one directory. The directory's refusal must
    // not stop the run, so the files are all gone afterwards and a single record remains.
    ASSERT_EQ(-1, s_->deleteFiles(names({remote("del/*.txt")}), r));
    std::vector<SFTP_FileResult> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_NE(std::string::npos, text(e[0].name).find("dir.txt")) << text(e[0].name);
    EXPECT_EQ(SFTP_ERR_FILE_IS_A_DIRECTORY, e[0].result);
    EXPECT_EQ(SFTP_ERR_FILE_IS_A_DIRECTORY, SFTP_getLastError());
    EXPECT_EQ(0u, count(remote("del")));
    EXPECT_TRUE(std::filesystem::is_directory(remote("del/dir.txt")));
}

TEST_F(MultiActions, DownloadAndUploadOver250Files) {
    makeFiles(remote("src"), 260);
    std::filesystem::create_directories(local("dst"));
    // getFiles takes no target, so the files land in this folder.
    ASSERT_EQ(0, s_->setLocalWorkingDir(SFTP_String(local("dst").c_str())));
    SFTP_Vector<SFTP_FileResult> r;
    ASSERT_EQ(0, s_->getFiles(names({remote("src/*")}), r));
    EXPECT_EQ(0u, r.getSize());
    ASSERT_EQ(260u, count(local("dst")));
    // Every file holds its own name, so swapped contents would show. The samples take both ends
    // and the neighbours of multiples of 100, where a block boundary could lose or repeat a file.
    for (int i : {0, 99, 100, 199, 259}) EXPECT_EQ("f" + std::to_string(i), read(local("dst/f" + std::to_string(i) + ".txt")));

    std::filesystem::create_directories(remote("up"));
    ASSERT_EQ(0, s_->setRemoteWorkingDir(SFTP_String(remote("up").c_str())));
    ASSERT_EQ(0, s_->putFiles(names({local("dst/*.txt")}), r));
    EXPECT_EQ(0u, r.getSize());
    ASSERT_EQ(260u, count(remote("up")));
    for (int i : {0, 150, 259}) EXPECT_EQ("f" + std::to_string(i), read(remote("up/f" + std::to_string(i) + ".txt")));
}

// 32 names are accepted (the path list holds 32 pointers of the build's
// size), 33 refused; failing names come back with their codes.
TEST_F(MultiActions, ListsOfNames) {
    std::vector<std::string> list;
    for (int i = 0; i < 32; i++) {
        list.push_back(remote("n" + std::to_string(i)));
        tavu_test::writeFile(list.back(), "n");
    }
    // The file n5 was already created, but its place in the list now goes to a name that doesn't
    // exist. So 31 files are deleted, one name fails and n5 survives.
    list[5] = remote("missing");
    SFTP_Vector<SFTP_FileResult> r;
    ASSERT_EQ(-1, s_->deleteFiles(names(list), r));
    std::vector<SFTP_FileResult> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, e[0].result);
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, SFTP_getLastError());
    EXPECT_EQ(1u, count(remote())); // n5, which was not in the list
    EXPECT_TRUE(exists(remote("n5")));

    // The count is checked for the list as a whole, so the call is refused with the general
    // parameter code and not with a record per name.
    list.push_back(remote("n32"));
    expectError(s_->deleteFiles(names(list), r), SFTP_ERR_INVALID_INPUT_PARAMETER, "33 names");
    expectError(s_->deleteFiles(names({}), r), SFTP_ERR_EMPTY_LIST, "empty list");
    expectError(s_->getFiles(names({}), r), SFTP_ERR_EMPTY_LIST, "empty list");
    expectError(s_->putFiles(names({std::string(1025, 'p')}), r), SFTP_ERR_INVALID_INPUT_PARAMETER, "long name");
}

TEST_F(MultiActions, RemoveDirectories) {
    for (const char *d : {"e1", "e2", "full"}) std::filesystem::create_directories(remote(d));
    tavu_test::writeFile(remote("full/x"), "x");
    SFTP_Vector<SFTP_FileResult> r;
    // The folder that fails stands between two empty ones, so the removal of e2 proves that the
    // run goes on after an error.
    ASSERT_EQ(-1, s_->removeDirectory(names({remote("e1"), remote("full"), remote("e2")}), r));
    std::vector<SFTP_FileResult> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_NE(std::string::npos, text(e[0].name).find("full"));
    EXPECT_EQ(SFTP_ERR_DIR_NOT_EMPTY, e[0].result);
    EXPECT_FALSE(exists(remote("e1")));
    EXPECT_FALSE(exists(remote("e2")));
    EXPECT_TRUE(exists(remote("full/x")));
}

TEST_F(MultiActions, ChangePermission) {
    for (const char *n : {"a.txt", "b.txt", "c.log"}) {
        tavu_test::writeFile(remote(n), n);
        ::chmod(remote(n).c_str(), 0644);
    }
    auto mode = [&](const char *n) {
        struct stat st {};
        ::stat(remote(n).c_str(), &st);
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky. If stat fails, the zeroed struct yields 0, which none of the expected modes
        // equals.
        return st.st_mode & 07777;
    };
    SFTP_Vector<SFTP_FileResult> r;
    // Owner class set to read only: 0644 becomes 0444.
    ASSERT_EQ(0, s_->changeFilePermission(SFTP_String(remote("a.txt").c_str()), 0700, 0444, 0, r));
    EXPECT_EQ(0444u, mode("a.txt"));
    // Add execute for everyone to the text files.
    ASSERT_EQ(0, s_->changeFilePermission(SFTP_String(remote("*.txt").c_str()), 0777, 0111, 1, r));
    EXPECT_EQ(0555u, mode("a.txt"));
    EXPECT_EQ(0755u, mode("b.txt"));
    EXPECT_EQ(0644u, mode("c.log"));
    // Remove group and other read.
    ASSERT_EQ(0, s_->changeFilePermission(SFTP_String(remote("c.log").c_str()), 077, 0444, 2, r));
    EXPECT_EQ(0600u, mode("c.log"));

    expectError(s_->changeFilePermission(SFTP_String(remote("a.txt").c_str()), 0700, 0444, 3, r),
                SFTP_ERR_INVALID_CHMOD_TYPE, "type 3");
    expectError(s_->changeFilePermission(SFTP_String(remote("a.txt").c_str()), 0, 0444, 0, r),
                SFTP_ERR_INVALID_USER_PERMISSION, "mask 0");
    // The bits in the accepted calls repeat across all three classes, as in 0444 or 0111. Bits for
    // the owner alone are refused even though the mask selects just the owner; the choice of class
    // belongs in the mask.
    expectError(s_->changeFilePermission(SFTP_String(remote("a.txt").c_str()), 0700, 0400, 0, r),
                SFTP_ERR_INVALID_FILE_PERMISSION, "bits 0400");
    expectError(s_->changeFilePermission(SFTP_String(""), 0700, 0444, 0, r), SFTP_ERR_INVALID_NAME, "empty");
    ASSERT_EQ(-1, s_->changeFilePermission(SFTP_String(remote("missing").c_str()), 0700, 0444, 0, r));
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, SFTP_getLastError());
}

} // namespace
