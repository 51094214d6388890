// Multiple-file commands on the local side: the wildcard functions against
// the C library's fnmatch, and the listing of real folders through result
// blocks that fill several times.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sftp/sftp_result_blocks.h"
#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tavu_test::AttrResult;
using tavu_test::ResultBlocks;
using tavu_test::ringCodes;

// Every pair of these patterns and names is compared with fnmatch without
// escapes (no pattern holds a bracket expression, where the two differ on
// purpose: '[' matches itself here).
const char *const kPatterns[] = {"",     "*",     "**",   "***",  "?",     "??",   "???",    "*?",  "?*",
                                 "*?a",  "a?",    "?a",   "a*",   "*a",    "a*b",  "a**b",   "*a*", "a*b*c",
                                 "a?c",  "?a?",   "*.txt", "*.*", "*?*?*", "\\*",  "a\\b",   "\\",  "[",
                                 "a]",   "*b*b",  "ab*ab", "*ab", "a*a*a*a*b", ".*", "*.",  "? ",  "* *"};
// Chosen to go with the patterns: "ababab" makes the star of "ab*ab" take more than nothing, and
// "aaaaaaaaaa" lets "a*a*a*a*b" try its stars and still fail for want of a "b". ".txt" leaves
// nothing for the star of "*.txt", and "." and ".." check that a leading dot is no special case.
const char *const kNames[] = {"",      "a",     "b",      "ab",   "aa",   "aaa",    "abc",   "acb",
                              "a.txt", ".txt",  "x.txt.bak", "aXb", "aXbYc", "ba",  "*",     "\\*",
                              "a\\b",  "\\",    "[",      "a]",   "abab", "ababab", "aaaaaaaaaab", "aaaaaaaaaa",
                              ".",     "..",    "a ",     "a b",  "abcab", "x.",   "b.b.b"};

TEST(TavuSftpWildcard, AgreesWithFnmatchWithoutEscapes) {
    for (const char *p : kPatterns) {
        for (const char *n : kNames) {
            // fnmatch gives 0 for a match and another value otherwise, which is folded to -1 here.
            // FNM_NOESCAPE makes the backslash an ordinary character; without a flag for paths or
            // leading dots, '*' and '?' match '/' and '.' as well.
            int want = fnmatch(p, n, FNM_NOESCAPE) == 0 ? 0 : -1;
            EXPECT_EQ(want, tavu_sftp_wildcard_match(p, n)) << "pattern '" << p << "' name '" << n << "'";
        }
    }
}

TEST(TavuSftpWildcard, BracketsAndBackslashesMatchThemselves) {
    EXPECT_EQ(0, tavu_sftp_wildcard_match("[ab]", "[ab]"));
    // As a bracket expression this pattern would match "a"; here it matches only the four
    // characters "[ab]".
    EXPECT_EQ(-1, tavu_sftp_wildcard_match("[ab]", "a"));
    EXPECT_EQ(0, tavu_sftp_wildcard_match("[2024]*", "[2024] report"));
    // The pattern is an "a", a backslash and a star. The backslash must be there in the name and
    // the star still works as a wildcard, so "a*", which has no backslash, does not match.
    EXPECT_EQ(0, tavu_sftp_wildcard_match("a\\*", "a\\xyz"));
    EXPECT_EQ(-1, tavu_sftp_wildcard_match("a\\*", "a*"));
    // Upper and lower case differ. A null pattern or name is answered with -1, like a mismatch.
    EXPECT_EQ(-1, tavu_sftp_wildcard_match("A*", "abc"));
    EXPECT_EQ(-1, tavu_sftp_wildcard_match(nullptr, "a"));
    EXPECT_EQ(-1, tavu_sftp_wildcard_match("a", nullptr));
}

// A pattern with thousands of '*' against a long name that does not match:
// no recursion, and the answer comes back at once.
TEST(TavuSftpWildcard, LongStarRunsNeedNoRecursion) {
    std::string name(20000, 'a');
    std::string pattern;
    // The pattern asks for 5000 times "a" with gaps and then a "b" that the name does not have. A
    // matcher that tried every way of sharing out the 20000 letters among the stars would not end
    // in useful time.
    for (int i = 0; i < 5000; i++) pattern += "*a";
    pattern += "b";
    EXPECT_EQ(-1, tavu_sftp_wildcard_match(pattern.c_str(), name.c_str()));
    // Without the final "b" the same pattern matches: 5000 letters are needed, 20000 are there,
    // and the stars take up the rest.
    EXPECT_EQ(0, tavu_sftp_wildcard_match((pattern.substr(0, pattern.size() - 1)).c_str(), name.c_str()));
    // More stars than the name has characters, so nearly all of them must match nothing.
    EXPECT_EQ(0, tavu_sftp_wildcard_match(std::string(100000, '*').c_str(), name.c_str()));
}

TEST(TavuSftpWildcard, HasWildcard) {
    // 0 means that a wildcard was found and -1 that there is none, so the result must not be used
    // as a plain truth value. Brackets and backslashes do not count, and neither an empty nor a
    // null text holds a wildcard.
    EXPECT_EQ(0, tavu_sftp_has_wildcard("a*"));
    EXPECT_EQ(0, tavu_sftp_has_wildcard("?"));
    EXPECT_EQ(-1, tavu_sftp_has_wildcard("a[b]\\"));
    EXPECT_EQ(-1, tavu_sftp_has_wildcard(""));
    EXPECT_EQ(-1, tavu_sftp_has_wildcard(nullptr));
}

// A connected context whose local working directory is a fresh folder.
class SftpListLocalTest : public ::testing::Test {
  protected:
    // No server is involved: the state is set by hand to the one in which a command may start. The
    // error ring is cleared so that codes left by an earlier test are not taken for this one's.
    void SetUp() override {
        root_ = fs::canonical(tavu_test::makeTempDir("tavu_sftp_multi_")).string();
        setWorkDir(root_);
        c_->state = TAVU_SFTP_STATE_IDLE;
        tavu_ssh_error_clear();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void setWorkDir(const std::string &dir) {
        // Strictly below the size, so that the cleared field keeps at least one zero byte after
        // the path.
        ASSERT_LT(dir.size(), sizeof c_->local_work_dir);
        std::memset(c_->local_work_dir, 0, sizeof c_->local_work_dir);
        std::memcpy(c_->local_work_dir, dir.data(), dir.size());
    }
    // Makes the parent folders as needed and fills the file with size bytes. The stream is a
    // temporary and closes at once, so the size is right when the listing looks at it.
    void touch(const std::string &rel, size_t size = 0) {
        fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
        std::ofstream(root_ + "/" + rel, std::ios::binary) << std::string(size, 'x');
    }
    // Lists until the command ends; the entries of every call, in order.
    std::vector<std::vector<AttrResult>> listAll(ResultBlocks &blocks, const std::vector<const char *> &inputs,
                                                 int *result, std::vector<std::vector<uint32_t>> *rings = nullptr) {
        // One inner vector for each call, so that tests can see how the entries were split as well
        // as which ones came.
        std::vector<std::vector<AttrResult>> calls;
        for (int i = 0; i < 100; i++) {
            int rc = tavu_sftp_list_local_files(c_.get(), inputs.data(), static_cast<uint32_t>(inputs.size()));
            // Copied straight after the call, before the block is emptied, so that each ring
            // belongs to its own call.
            if (rings != nullptr) rings->push_back(ringCodes());
            calls.push_back(blocks.takeAttrs());
            // Goes on only while the newest code, at index 0, says that the attribute block is
            // full. The test for an empty ring comes first because there would be no index 0 to
            // read.
            if (rc == 0 || ringCodes().empty() || ringCodes()[0] != TAVU_SFTP_ERR_ATTR_BLOCK_FULL) {
                *result = rc;
                return calls;
            }
        }
        // Reached after 100 calls without an end; *result then keeps the value the caller gave it.
        ADD_FAILURE() << "the listing never ended";
        return calls;
    }

    tavu_test::SftpContext c_;
    std::string root_;
};

TEST_F(SftpListLocalTest, TwoHundredFiftyMatchesFillTheBlockTwice) {
    std::set<std::string> want;
    for (int i = 0; i < 250; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.c", i);
        // Each file is as long as its number, so the size reported later shows whether the
        // attributes belong to the name beside them.
        touch(name, static_cast<size_t>(i));
        want.insert(name);
    }
    touch("other.txt");
    ResultBlocks blocks(c_.get(), 100, 100, 4096);
    std::vector<const char *> inputs = {"*.c"};
    int rc = 1;
    std::vector<std::vector<uint32_t>> rings;
    auto calls = listAll(blocks, inputs, &rc, &rings);
    EXPECT_EQ(0, rc);
    // 250 matches at 100 a block: two calls stop on a full block with 100 entries each, and the
    // third ends the command with 50.
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(100u, calls[0].size());
    EXPECT_EQ(100u, calls[1].size());
    EXPECT_EQ(50u, calls[2].size());
    EXPECT_EQ(TAVU_SFTP_ERR_ATTR_BLOCK_FULL, rings[0][0]);
    // The last call succeeded and left no codes, not even those of the two stops before it.
    EXPECT_TRUE(rings[2].empty());
    std::multiset<std::string> seen;
    for (const auto &call : calls) {
        for (const AttrResult &e : call) {
            seen.insert(e.path);
            EXPECT_EQ(0u, e.code);
            EXPECT_EQ(0u, e.index);
            // In SFTP attributes the four flag bits stand for size, owner and group, permissions
            // and times, so a local file is expected to carry the same fields as a remote one.
            EXPECT_EQ(0xFu, e.attrs.flags);
            // Takes the three digits out of the name: "f007.c" gives "007", read as decimal 7, the
            // file's length in bytes.
            EXPECT_EQ(static_cast<uint32_t>(std::stoi(e.path.substr(1, 3))), e.attrs.size_low) << e.path;
        }
    }
    EXPECT_EQ(std::multiset<std::string>(want.begin(), want.end()), seen);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->state);
    // The open local directory is kept in the context between calls, so it must be gone once the
    // command has ended.
    EXPECT_EQ(nullptr, c_->local_dir);
}

// A block filled by the last name of the last input ends the command.
TEST_F(SftpListLocalTest, ABlockFilledByTheLastNameFinishes) {
    for (int i = 0; i < 4; i++) touch("d/f" + std::to_string(i));
    ResultBlocks blocks(c_.get(), 2, 2, 64);
    std::vector<const char *> inputs = {"d/f?"};
    int rc = 1;
    // Four names in blocks of two: the second call fills the block with its last entry and must
    // still return 0. A full block is a reason to stop only when another name follows; otherwise
    // the caller would be sent into a third call with nothing to fetch.
    auto calls = listAll(blocks, inputs, &rc);
    EXPECT_EQ(0, rc);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(2u, calls[1].size());
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->state);
}

TEST_F(SftpListLocalTest, PatternsMatchingNoneOneAndAll) {
    touch("a.txt", 3);
    touch("b.txt");
    touch("c.log");
    ResultBlocks blocks(c_.get(), 100, 100, 256);
    // a.txt is matched by three of the inputs and is reported under each: matches are not merged
    // across inputs.
    std::vector<const char *> inputs = {"*.none", "a.*", "*", "a.txt"};
    int rc = 0;
    auto calls = listAll(blocks, inputs, &rc);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(-1, rc);
    // The call still ends with -1 because "*.none" found nothing, although the other three inputs
    // were listed in full.
    EXPECT_EQ(TAVU_SFTP_ERR_MULTI_FAILED, ringCodes()[0]);
    std::map<uint32_t, std::multiset<std::string>> byInput;
    for (const AttrResult &e : calls[0]) {
        byInput[e.index].insert(e.path);
        EXPECT_EQ(e.index == 0 ? TAVU_SFTP_ERR_NO_MATCH : 0u, e.code) << e.path;
        if (e.path == "a.txt") {
            EXPECT_EQ(3u, e.attrs.size_low);
        }
    }
    EXPECT_EQ(std::multiset<std::string>{"*.none"}, byInput[0]);
    EXPECT_EQ(std::multiset<std::string>{"a.txt"}, byInput[1]);
    // The listing does not skip "." and "..".
    EXPECT_EQ((std::multiset<std::string>{".", "..", "a.txt", "b.txt", "c.log"}), byInput[2]);
    EXPECT_EQ(std::multiset<std::string>{"a.txt"}, byInput[3]);
}

TEST_F(SftpListLocalTest, MixedInputsCarryTheirOwnCodes) {
    touch("sub/x.c");
    touch("sub/y.c");
    touch("sub/z.h");
    touch("file");
    fs::create_directory(root_ + "/empty");
    ResultBlocks blocks(c_.get(), 100, 100, 256);
    // A null pointer in the list fails as one input and does not stop those after it. The empty
    // string stands for the working directory itself, and "sub" and "sub/" both list the folder's
    // content.
    std::vector<const char *> inputs = {"missing.txt", "dir*/x.c", nullptr, "sub/*.c", "", "sub", "file/*",
                                        "empty/x*", "sub/", "empty/*"};
    int rc = 0;
    auto calls = listAll(blocks, inputs, &rc);
    // Everything fits into one block, so this one call holds the results of each input, failed or
    // not.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(-1, rc);
    std::map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> byInput;
    for (const AttrResult &e : calls[0]) byInput[e.index].push_back({e.code, e.path});
    using Row = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ((Row{{TAVU_SFTP_ERR_LOCAL_STAT, "missing.txt"}}), byInput[0]);
    EXPECT_EQ((Row{{TAVU_SFTP_ERR_WILDCARD_DIR, "dir*/x.c"}}), byInput[1]);
    // There is no text to repeat for a null input, so its entry has an empty path and is known by
    // its index.
    EXPECT_EQ((Row{{TAVU_SFTP_ERR_ENTRY_NO_NAME, ""}}), byInput[2]);
    // Gathered into sets because a folder is read in no fixed order.
    std::set<std::string> c3;
    for (auto &p : byInput[3]) c3.insert(p.second);
    EXPECT_EQ((std::set<std::string>{"x.c", "y.c"}), c3);
    std::set<std::string> c4;
    for (auto &p : byInput[4]) c4.insert(p.second);
    EXPECT_EQ((std::set<std::string>{".", "..", "sub", "file", "empty"}), c4);
    EXPECT_EQ(5u, byInput[5].size()); // ".", "..", x.c, y.c, z.h
    EXPECT_EQ((Row{{TAVU_SFTP_ERR_NOT_DIRECTORY, "file/*"}}), byInput[6]);
    EXPECT_EQ((Row{{TAVU_SFTP_ERR_NO_MATCH, "empty/x*"}}), byInput[7]);
    EXPECT_EQ(5u, byInput[8].size());
    // The listing shows "." and ".." of an empty folder.
    std::sort(byInput[9].begin(), byInput[9].end());
    EXPECT_EQ((Row{{0, "."}, {0, ".."}}), byInput[9]);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->state);
}

TEST_F(SftpListLocalTest, RepeatedCallsMustPassTheSameList) {
    for (int i = 0; i < 5; i++) touch("f" + std::to_string(i));
    ResultBlocks blocks(c_.get(), 2, 2, 64);
    std::vector<const char *> inputs = {"f*"};
    // The copy holds the very same string pointers in another array, so its refusal shows that the
    // address of the array is what counts.
    std::vector<const char *> copy = inputs;
    ASSERT_EQ(-1, tavu_sftp_list_local_files(c_.get(), inputs.data(), 1));
    EXPECT_EQ(TAVU_SFTP_ERR_ATTR_BLOCK_FULL, ringCodes()[0]);
    // The block not emptied, another list, another count, another command.
    EXPECT_EQ(-1, tavu_sftp_list_local_files(c_.get(), inputs.data(), 1));
    // The whole ring is compared: each refused call leaves its own code alone, with nothing of the
    // call before.
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_ATTR_BLOCK_STILL_FULL}, ringCodes());
    // Takes the first two names out of the block, so that the next refusals are about the
    // arguments and not about a block still full.
    blocks.takeAttrs();
    EXPECT_EQ(-1, tavu_sftp_list_local_files(c_.get(), copy.data(), 1));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_LIST_CHANGED}, ringCodes());
    EXPECT_EQ(-1, tavu_sftp_list_local_files(c_.get(), inputs.data(), 0));
    // A count of 0 is refused as a bad parameter even while a command is paused.
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, ringCodes());
    // The refused calls have not ended the command, so it can go on from the third name.
    EXPECT_EQ(TAVU_SFTP_STATE_MULTI_LIST_LOCAL, c_->state);
    // The same list goes on where it stopped: every name once in all.
    std::multiset<std::string> seen;
    int rc = -1;
    for (int i = 0; i < 10 && rc != 0; i++) {
        rc = tavu_sftp_list_local_files(c_.get(), inputs.data(), 1);
        for (const AttrResult &e : blocks.takeAttrs()) seen.insert(e.path);
    }
    EXPECT_EQ(0, rc);
    // Five files less the two already taken. The multiset would count a repeated name twice, so 3
    // also rules out repeats.
    EXPECT_EQ(3u, seen.size()); // the first call's two were taken above
}

TEST_F(SftpListLocalTest, RefusedBeforeConnectAndWithoutInputs) {
    ResultBlocks blocks(c_.get(), 2, 2, 64);
    const char *in[] = {"*"};
    EXPECT_EQ(-1, tavu_sftp_list_local_files(nullptr, in, 1));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, ringCodes());
    EXPECT_EQ(-1, tavu_sftp_list_local_files(c_.get(), nullptr, 1));
    // The state is set by hand, first to that of a context without a connection and then to that
    // of another command under way; each gets its own code.
    c_->state = TAVU_SFTP_STATE_NONE;
    EXPECT_EQ(-1, tavu_sftp_list_local_files(c_.get(), in, 1));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_NOT_ESTABLISHED}, ringCodes());
    c_->state = TAVU_SFTP_STATE_RENAME;
    EXPECT_EQ(-1, tavu_sftp_list_local_files(c_.get(), in, 1));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_WRONG_COMMAND}, ringCodes());
}

TEST_F(SftpListLocalTest, NamesLongerThanThePathSizeAreCut) {
    touch("d/abcdefghijkl");
    touch("d/short");
    // Paths have room for 8 bytes. "abcdefghijkl" keeps its first 8 letters and gets the code for
    // a cut name, while "short" with 5 fits. One cut name is enough for the command to return -1.
    ResultBlocks blocks(c_.get(), 10, 10, 8);
    std::vector<const char *> inputs = {"d/*"};
    int rc = 0;
    auto calls = listAll(blocks, inputs, &rc);
    EXPECT_EQ(-1, rc);
    std::map<std::string, uint32_t> codes;
    // The local listing reports bare names, without the "d/" of the input, so these are the keys
    // looked up below.
    for (const AttrResult &e : calls[0]) codes[e.path] = e.code;
    EXPECT_EQ(TAVU_SFTP_ERR_OUTPUT_TRUNCATED, codes["abcdefgh"]);
    EXPECT_EQ(0u, codes["short"]);
}

// A working directory holding wildcard characters, brackets and spaces is
// an ordinary directory: only the input's own components are patterns.
TEST_F(SftpListLocalTest, WorkingDirectoryWithWildcardCharacters) {
    const std::string odd = root_ + "/we [2024] * ?x";
    // Makes the odd working directory too, as the parent of "in [b]".
    fs::create_directories(odd + "/in [b]");
    std::ofstream(odd + "/a.c") << "a";
    std::ofstream(odd + "/in [b]/b.c") << "b";
    setWorkDir(odd);
    ResultBlocks blocks(c_.get(), 10, 10, 256);
    // The empty input and the two through "in [b]" check that neither the working directory nor a
    // directory part with brackets is taken as a pattern: each must find just what is in its own
    // folder.
    std::vector<const char *> inputs = {"*.c", "", "in [b]/*", "in [b]/b.c"};
    int rc = 1;
    auto calls = listAll(blocks, inputs, &rc);
    EXPECT_EQ(0, rc);
    std::map<uint32_t, std::set<std::string>> byInput;
    for (const AttrResult &e : calls[0]) byInput[e.index].insert(e.path);
    EXPECT_EQ(std::set<std::string>{"a.c"}, byInput[0]);
    EXPECT_EQ((std::set<std::string>{".", "..", "a.c", "in [b]"}), byInput[1]);
    EXPECT_EQ((std::set<std::string>{".", "..", "b.c"}), byInput[2]);
    EXPECT_EQ(std::set<std::string>{"b.c"}, byInput[3]);
}

} // namespace

namespace {

// Cancel while the listing waits for its caller: the local enumeration is
// ended, entries not taken are dropped, and the next listing starts anew.
TEST_F(SftpListLocalTest, CancelWhileTheBlockIsFull) {
    for (int i = 0; i < 7; i++) touch("f" + std::to_string(i));
    ResultBlocks blocks(c_.get(), 3, 3, 64);
    std::vector<const char *> inputs = {"f*"};
    // Nothing has been started yet, so there is nothing to cancel and the call is refused.
    EXPECT_EQ(-1, tavu_sftp_cancel_multiple_command(c_.get()));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_CANCEL_IDLE}, ringCodes());
    ASSERT_EQ(-1, tavu_sftp_list_local_files(c_.get(), inputs.data(), 1));
    // Seven files and room for three: the command is paused with its local directory still open.
    EXPECT_NE(nullptr, c_->local_dir);
    ASSERT_EQ(0, tavu_sftp_cancel_multiple_command(c_.get()));
    EXPECT_EQ(nullptr, c_->local_dir);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c_->state);
    // The three entries the caller had not taken are gone after the cancel, so they cannot mix
    // with those of the next listing.
    EXPECT_EQ(nullptr, tavu_sftp_pop_attr_entry(c_.get()));
    int rc = 1;
    // The same array is passed again, yet the listing starts from the first name: the 7 entries
    // include the three that were dropped.
    auto calls = listAll(blocks, inputs, &rc);
    EXPECT_EQ(0, rc);
    size_t total = 0;
    for (const auto &call : calls) total += call.size();
    EXPECT_EQ(7u, total);
    // Refusals: not connected, not a multiple-file command.
    c_->state = TAVU_SFTP_STATE_RENAME;
    EXPECT_EQ(-1, tavu_sftp_cancel_multiple_command(c_.get()));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_CANCEL_NOT_MULTI}, ringCodes());
    c_->state = TAVU_SFTP_STATE_NONE;
    EXPECT_EQ(-1, tavu_sftp_cancel_multiple_command(c_.get()));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_NOT_ESTABLISHED}, ringCodes());
    EXPECT_EQ(-1, tavu_sftp_cancel_multiple_command(nullptr));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, ringCodes());
}

} // namespace
