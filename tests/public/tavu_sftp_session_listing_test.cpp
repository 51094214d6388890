// Remote attributes and long listings through the exports, against OpenSSH's
// sshd, compared with what ls shows on the server side for the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "public/session_sshd_fixture.h"

namespace {

using tavu_test::elements;
using tavu_test::names;
using tavu_test::text;

// Checks the attribute records that getFileOrDirAttr returns for one name, a directory, patterns
// and lists. Files are created straight on the server's file system, the call fills a vector of
// entries, and byName or elements turns that vector into something the test can search. For a
// whole directory the expected values come from parsing the output of ls in lsOf, so both sides
// describe the same files independently. Failures are checked twice: in the result of the entry
// concerned and in the last error code.
class Listing : public tavu_test::SessionSshdTest {};

struct LsLine {
    std::string mode;
    uint64_t size;
};

// ls -lan of the folder: mode text and size by name.
std::map<std::string, LsLine> lsOf(const std::string &dir) {
    std::string out;
    tavu_test::runCommand("LC_ALL=C ls -lan '" + dir + "'", &out);
    std::map<std::string, LsLine> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string mode, links, uid, gid, month, day, time, name;
        uint64_t size = 0;
        // The "total" line that ls prints first has too few fields, so an extraction fails and the
        // line is skipped. Reading stops after the time, leaving the name in the stream for
        // getline, which keeps the spaces inside "with space.txt".
        if (!(f >> mode >> links >> uid >> gid >> size >> month >> day >> time)) continue;
        std::getline(f, name);
        // Drops the one space that separates the time from the name.
        name = name.substr(1);
        // For a link ls prints "link -> small"; cutting at the arrow leaves "link", the name the
        // session reports.
        if (mode[0] == 'l') name = name.substr(0, name.find(" -> "));
        // Ten characters are the type and the nine permission bits; ls may append an eleventh
        // mark, for instance for an ACL, which would spoil the comparison.
        m[name] = {mode.substr(0, 10), size};
    }
    return m;
}

// Entries with equal names collapse into one, so comparing the map's size with the expected count
// also reveals a repeated entry that displaced another.
std::map<std::string, SFTP_DirEntry> byName(const SFTP_Vector<SFTP_DirEntry> &v) {
    std::map<std::string, SFTP_DirEntry> m;
    for (const SFTP_DirEntry &e : elements(v)) m[text(e.name)] = e;
    return m;
}

TEST_F(Listing, OnePlainFile) {
    write(remote("a.txt"), std::string(1234, 'a'));
    ::chmod(remote("a.txt").c_str(), 0644);
    SFTP_Vector<SFTP_DirEntry> r;
    ASSERT_EQ(0, s_->getFileOrDirAttr(SFTP_String(remote("a.txt").c_str()), r));
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(text(e[0].name), remote("a.txt"));
    EXPECT_EQ(0u, e[0].result);
    EXPECT_EQ(1234u, e[0].attributes.sizeLow);
    // The value holds the file type as well as the mode: 0100000 for a regular file plus 0644.
    EXPECT_EQ(0100644u, e[0].attributes.permissions);
    EXPECT_EQ('1', e[0].attributes.type);
    // The remote form: mode, uid and gid, size, date, name.
    std::ostringstream head;
    head << "-rw-r--r-- " << ::getuid();
    const std::string line = text(e[0].attributes.longName);
    // Finding the text at position 0 makes this a prefix check. The group id and the date are left
    // out of the expected text.
    EXPECT_EQ(0u, line.find(head.str())) << line;
    EXPECT_NE(std::string::npos, line.find("1234    ")) << line;
    EXPECT_NE(std::string::npos, line.find("  " + remote("a.txt"))) << line;
}

TEST_F(Listing, DirectoryMatchesTheServersLs) {
    write(remote("small"), "s");
    write(remote("big.bin"), std::string(100000, 'b'));
    write(remote("with space.txt"), "sp");
    ::chmod(remote("big.bin").c_str(), 0600);
    std::filesystem::create_directory(remote("sub"));
    ::chmod(remote("sub").c_str(), 0751);
    std::filesystem::create_symlink("small", remote("link"));
    // File i holds i bytes, so sizes run from 0 to 119 and an entry paired with the wrong
    // attributes shows up. With the five entries above and "." and "..", the listing has 127
    // names.
    for (int i = 0; i < 120; i++) write(remote("many" + std::to_string(i)), std::string(static_cast<size_t>(i), 'm'));

    SFTP_Vector<SFTP_DirEntry> r;
    ASSERT_EQ(0, s_->getFileOrDirAttr(SFTP_String(remote().c_str()), r));
    std::map<std::string, SFTP_DirEntry> got = byName(r);
    std::map<std::string, LsLine> want = lsOf(remote());
    ASSERT_EQ(want.size(), got.size());
    for (const auto &[name, ls] : want) {
        ASSERT_TRUE(got.count(name)) << name;
        const SFTP_DirEntry &e = got[name];
        EXPECT_EQ(0u, e.result) << name;
        // For the link, ls gives the length of its target text, 5 for "small", so the attributes
        // must be those of the link and not of the file behind it.
        EXPECT_EQ(ls.size, e.attributes.sizeLow) << name;
        // The server's own long name, and the mode as ls shows it.
        const std::string line = text(e.attributes.longName);
        EXPECT_EQ(ls.mode, line.substr(0, 10)) << name << ": " << line;
        EXPECT_NE(std::string::npos, line.find(name)) << line;
    }
    EXPECT_EQ('3', got["link"].attributes.type);
    EXPECT_EQ('2', got["sub"].attributes.type);
    EXPECT_EQ('1', got["big.bin"].attributes.type);
}

TEST_F(Listing, PatternsInTheLastComponent) {
    for (const char *n : {"a.txt", "b.txt", "c.log"}) write(remote(n), n);
    SFTP_Vector<SFTP_DirEntry> r;
    ASSERT_EQ(0, s_->getFileOrDirAttr(names({remote("*.txt")}), r));
    std::map<std::string, SFTP_DirEntry> got = byName(r);
    // Matches of a pattern are reported by bare name, without the folder that was part of the
    // pattern.
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), [&] {
        std::set<std::string> k;
        for (auto &p : got) k.insert(p.first);
        return k;
    }());

    // Nothing matches: one record for the pattern.
    ASSERT_EQ(-1, s_->getFileOrDirAttr(names({remote("*.none")}), r));
    EXPECT_EQ(SFTP_ERR_LOCAL_NO_WILDCARD_MATCH, SFTP_getLastError());
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(SFTP_ERR_LOCAL_NO_WILDCARD_MATCH, e[0].result);
    EXPECT_EQ(remote("*.none"), text(e[0].name));

    // A wildcard in a directory component.
    ASSERT_EQ(-1, s_->getFileOrDirAttr(names({remote() + "/r*/a.txt"}), r));
    e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(SFTP_ERR_LOCAL_INVALID_PATH, e[0].result);
    EXPECT_EQ(SFTP_ERR_LOCAL_INVALID_PATH, SFTP_getLastError());

    // A list: each name in turn, a failing one reported and the rest kept.
    ASSERT_EQ(-1, s_->getFileOrDirAttr(names({remote("a.txt"), remote("missing"), remote("c.log")}), r));
    got = byName(r);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(0u, got[remote("a.txt")].result);
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, got[remote("missing")].result);
    EXPECT_EQ(0u, got[remote("c.log")].result);
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, SFTP_getLastError());
}

TEST_F(Listing, LinksFollowedOnlyWithTheFlag) {
    std::filesystem::create_directory(remote("target"));
    write(remote("target/inside"), "i");
    std::filesystem::create_directory_symlink(remote("target"), remote("dirlink"));
    SFTP_Vector<SFTP_DirEntry> r;
    // With flag 1 the link is followed and the listing shows the contents of target; with 0 the
    // single record describes the link itself, type '3'.
    ASSERT_EQ(0, s_->getFileOrDirAttr(names({remote("dirlink")}), r, 1));
    std::map<std::string, SFTP_DirEntry> got = byName(r);
    EXPECT_TRUE(got.count("inside")) << r.getSize();
    ASSERT_EQ(0, s_->getFileOrDirAttr(names({remote("dirlink")}), r, 0));
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ('3', e[0].attributes.type);
    ASSERT_EQ(0, s_->getFileOrDirAttr(SFTP_String(remote("dirlink").c_str()), r));
    EXPECT_EQ(1u, r.getSize()); // the one-name form reports the link
    expectError(s_->getFileOrDirAttr(names({remote("dirlink")}), r, 2), SFTP_ERR_INVALID_INPUT_PARAMETER, "flag 2");
}

TEST_F(Listing, Refusals) {
    SFTP_Vector<SFTP_DirEntry> r;
    expectError(s_->getFileOrDirAttr(SFTP_String(""), r), SFTP_ERR_INVALID_NAME, "empty");
    expectError(s_->getFileOrDirAttr(SFTP_String(remote("*.txt").c_str()), r), SFTP_ERR_INVALID_NAME,
                "wildcard in the one-name form");
    expectError(s_->getFileOrDirAttr(SFTP_String(std::string(1025, 'a').c_str()), r),
                SFTP_ERR_INVALID_INPUT_PARAMETER, "1025");
    // The list form accepts at most 32 names, so 33 is the smallest count refused, even though
    // each name is valid.
    expectError(s_->getFileOrDirAttr(names(std::vector<std::string>(33, remote())), r),
                SFTP_ERR_INVALID_INPUT_PARAMETER, "33 names");
    // Unlike the refusals above, this name passes the checks and fails on the server, so a record
    // with the code is returned as well.
    ASSERT_EQ(-1, s_->getFileOrDirAttr(SFTP_String(remote("missing").c_str()), r));
    std::vector<SFTP_DirEntry> e = elements(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, e[0].result);
    EXPECT_EQ(SFTP_ERR_NO_SUCH_FILE, SFTP_getLastError());
    // The empty list reads the remote working directory.
    write(remote("only"), "o");
    // The folder has to be set first, because the empty list that follows carries no path of its
    // own.
    ASSERT_EQ(0, s_->setRemoteWorkingDir(SFTP_String(remote().c_str())));
    ASSERT_EQ(0, s_->getFileOrDirAttr(names({}), r));
    EXPECT_TRUE(byName(r).count("only"));
}

} // namespace
