// The session's commands over several names through the exports, against
// OpenSSH's sshd: local attributes (one name, a list, a directory larger
// than the result block), and the refusals of each with its public code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "public/session_sshd_fixture.h"

namespace {

using tavu_test::elements;
using tavu_test::names;
using tavu_test::text;

class MultiCommands : public tavu_test::SessionSshdTest {};

std::set<std::string> entryNames(const SFTP_Vector<SFTP_DirEntry> &v) {
    std::set<std::string> out;
    for (const SFTP_DirEntry &e : elements(v)) out.insert(text(e.name));
    return out;
}

TEST_F(MultiCommands, LocalAttributesOfOneFile) {
    write(local("a.txt"), std::string(1234, 'x'));
    ::chmod(local("a.txt").c_str(), 0640);
    SFTP_Vector<SFTP_DirEntry> r;
    ASSERT_EQ(0, s_->getLocalFileOrDirAttr(SFTP_String(local("a.txt").c_str()), r));
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(text(e[0].name), local("a.txt"));
    EXPECT_EQ(0u, e[0].result);
    EXPECT_EQ(1234u, e[0].attributes.sizeLow);
    EXPECT_EQ(0100640u, e[0].attributes.permissions);
    EXPECT_EQ('1', e[0].attributes.type);
    const std::string line = text(e[0].attributes.longName);
    EXPECT_EQ(0u, line.find("-rw-r----- 1234        ")) << line;
    EXPECT_EQ(line.size() - local("a.txt").size() - 2, line.rfind("  " + local("a.txt"))) << line;
}

// 150 entries: the 100-entry attribute block fills and is drained between
// calls, and no entry is lost or repeated.
TEST_F(MultiCommands, LocalDirectoryLargerThanTheResultBlock) {
    std::set<std::string> want = {".", ".."};
    for (int i = 0; i < 150; i++) {
        std::string n = "f" + std::to_string(i) + ".txt";
        write(local(n), "x");
        want.insert(n);
    }
    SFTP_Vector<SFTP_DirEntry> r;
    ASSERT_EQ(0, s_->getLocalFileOrDirAttr(SFTP_String(local().c_str()), r));
    EXPECT_EQ(152u, r.getSize());
    EXPECT_EQ(want, entryNames(r));
    for (const SFTP_DirEntry &e : elements(r)) EXPECT_EQ(0u, e.result) << text(e.name);
}

TEST_F(MultiCommands, LocalAttributesOfAList) {
    std::vector<std::string> list;
    for (int i = 0; i < 32; i++) {
        list.push_back(local("n" + std::to_string(i)));
        write(list.back(), std::string(static_cast<size_t>(i), 'y'));
    }
    SFTP_Vector<SFTP_DirEntry> r;
    ASSERT_EQ(0, s_->getLocalFileOrDirAttr(names(list), r)); // 32 names are accepted
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(32u, e.size());
    for (const SFTP_DirEntry &d : e) {
        std::string n = text(d.name);
        EXPECT_EQ(0u, d.result) << n;
        EXPECT_EQ(std::stoul(n.substr(1)), d.attributes.sizeLow) << n;
    }
    // A pattern in the list.
    ASSERT_EQ(0, s_->getLocalFileOrDirAttr(names({local("n1*")}), r));
    EXPECT_EQ((std::set<std::string>{"n1", "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19"}),
              entryNames(r));
    // The empty list reads the local working directory.
    ASSERT_EQ(0, s_->setLocalWorkingDir(SFTP_String(local().c_str())));
    ASSERT_EQ(0, s_->getLocalFileOrDirAttr(names({}), r));
    EXPECT_EQ(34u, r.getSize());
}

TEST_F(MultiCommands, LocalAttributesRefusals) {
    SFTP_Vector<SFTP_DirEntry> r;
    expectError(s_->getLocalFileOrDirAttr(SFTP_String(""), r), SFTP_ERR_INVALID_NAME, "empty name");
    expectError(s_->getLocalFileOrDirAttr(SFTP_String("a*.txt"), r), SFTP_ERR_INVALID_NAME, "wildcard");
    expectError(s_->getLocalFileOrDirAttr(SFTP_String("a[1].txt"), r), SFTP_ERR_INVALID_NAME, "bracket");
    expectError(s_->getLocalFileOrDirAttr(SFTP_String(std::string(1025, 'a').c_str()), r),
                SFTP_ERR_INVALID_INPUT_PARAMETER, "1025 characters");
    std::vector<std::string> many(33, local("x"));
    expectError(s_->getLocalFileOrDirAttr(names(many), r), SFTP_ERR_INVALID_INPUT_PARAMETER, "33 names");
    expectError(s_->getLocalFileOrDirAttr(names({std::string(1025, 'b')}), r), SFTP_ERR_INVALID_INPUT_PARAMETER,
                "a 1025-character name");

    // A missing file: one record with its code, and the same code for the
    // caller.
    ASSERT_EQ(-1, s_->getLocalFileOrDirAttr(SFTP_String(local("missing").c_str()), r));
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_NE(0u, e[0].result);
    EXPECT_EQ(static_cast<int>(e[0].result), SFTP_getLastError());

    // A pattern that matches nothing.
    ASSERT_EQ(-1, s_->getLocalFileOrDirAttr(names({local("*.none")}), r));
    EXPECT_EQ(SFTP_ERR_NO_SUCH_PATH, SFTP_getLastError());
}

} // namespace
