/*
 * Checks the SSH log from the level gate to the bytes in the file: header, callback, message and
 * file size limits, rotation, and the words that failing calls put in the error ring. Tests send
 * output to a file in a temporary directory or to captureLog, mostly write through logText, and
 * compare the result. The size tests first measure a line with lineLength, then prepare a file
 * that ends exactly one line below the limit. Log settings are shared by the whole process, so
 * TearDown puts them back for the next test.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace fs = std::filesystem;

namespace {

// One callback call, copied while the callback runs, so that tests can look at it after the log
// call has returned.
struct Logged {
    uint32_t level;
    std::string text;   // as many characters as the length said
    char after;         // the character just behind them
    std::string file;   // "(null)" for NULL
    int line;
};
std::vector<Logged> g_logged;

void captureLog(uint32_t level, const char *text, uint32_t length, const char *file, int line) {
    // Reading text[length] is valid because the log leaves its line feed behind the counted
    // characters. A null file is replaced first, since a std::string cannot be built from a null
    // pointer.
    g_logged.push_back({level, std::string(text, length), text[length], file ? file : "(null)", line});
}

std::string slurp(const std::string &path) {
    std::string s;
    EXPECT_TRUE(tavu_test::readFile(path, &s)) << path;
    return s;
}

uint32_t popWord() { return tavu_ssh_error_pop(); }

// All messages come from one call site, so every header has the same length.
int logText(uint32_t level, const std::string &text) {
    // The text goes in as an argument of "%s", so percent signs in it would not be taken as
    // conversions. The result is 0 when the message was written and -1 when it was dropped.
    return tavu_ssh_log_message(level, "/src/ssh/tavu_ssh_kex.cpp", 4242, "%s", text.c_str());
}

class TavuSshLog : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = tavu_test::makeTempDir("tavu_ssh_log_");
        g_logged.clear();
    }
    void TearDown() override {
        tavu_ssh_log_set_callback(nullptr);
        tavu_ssh_log_set_full_callback(nullptr);
        // Closing fails and puts a word in the error ring when no file is open, as after the
        // callback-only tests. The ring is therefore freed after this call, and its result is not
        // checked.
        tavu_ssh_log_close_file();
        tavu_ssh_log_set_level(TAVU_SSH_LOG_ERROR);
        tavu_ssh_log_set_max_size(10);
        tavu_ssh_error_free(1);
        fs::remove_all(dir_);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Length of one line from logText, header included, for a text of n
    // characters.
    size_t lineLength(size_t n) {
        // Call this with no callback set, which would take the text instead of the file, and
        // before the test sets its own log file, because setting the probe replaces the file in
        // use. The result counts header, text and line feed.
        std::string probe = path("probe.log");
        EXPECT_EQ(0, tavu_ssh_log_set_file(probe.c_str()));
        EXPECT_EQ(0, logText(TAVU_SSH_LOG_ERROR, std::string(n, 'p')));
        EXPECT_EQ(0, tavu_ssh_log_close_file());
        size_t len = slurp(probe).size();
        fs::remove(probe);
        return len;
    }

    std::string dir_;
};

TEST_F(TavuSshLog, DefaultLevelGatesMessages) {
    EXPECT_EQ(TAVU_SSH_LOG_ERROR, tavu_ssh_log_get_level());
    tavu_ssh_log_set_callback(captureLog);
    // A message passes when its level is not above the configured one: with 2 configured, level 2
    // passes and 3 does not. Level 0 passes even when 0 is configured, and level 5 fails even at
    // 4.
    struct Case {
        uint32_t configured, level;
        int expect;
    } cases[] = {
        {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, -1}, {2, 4, -1}, {2, 5, -1},
        {4, 3, 0}, {4, 4, 0}, {4, 5, -1}, {0, 0, 0}, {0, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.configured << "/" << c.level);
        ASSERT_EQ(0, tavu_ssh_log_set_level(c.configured));
        g_logged.clear();
        EXPECT_EQ(c.expect, TAVU_SSH_LOG(c.level, "message %d", 7));
        EXPECT_EQ(c.expect == 0 ? 1u : 0u, g_logged.size());
        // The query answers 0 for enabled and -1 for disabled, so its result must not be used as a
        // truth value.
        EXPECT_EQ(c.expect == 0 ? 0 : -1, tavu_ssh_log_is_enabled(c.level));
    }
}

TEST_F(TavuSshLog, NoOutputNothingIsWritten) {
    ASSERT_EQ(0, tavu_ssh_log_set_level(TAVU_SSH_LOG_DEBUG));
    // At DEBUG the levels 0 to 4 pass the gate, so their -1 comes from having neither a file nor a
    // callback. Level 5 would be refused in any case.
    for (uint32_t level = 0; level <= 5; level++) EXPECT_EQ(-1, TAVU_SSH_LOG(level, "lost"));
}

TEST_F(TavuSshLog, FileLineHeader) {
    std::string p = path("a.log");
    ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
    time_t before = std::time(nullptr);
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_FATAL, "/work/src/ssh/tavu_ssh_packet.cpp", 321, "value %d/%s", 5, "x"));
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_ERROR, nullptr, 321, "no file"));
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_ERROR, "plain.cpp", 0, "no line"));
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_ERROR, "plain.cpp", 9, "%s", ""));
    time_t after = std::time(nullptr);
    std::string content = slurp(p);

    char tid[32];
    // The header shows the kernel's thread id in pointer form, so the expected text is made with
    // the same conversion.
    std::snprintf(tid, sizeof tid, "%p", reinterpret_cast<void *>(static_cast<uintptr_t>(syscall(SYS_gettid))));
    // Groups 1 to 6 are time, level name, thread id, file, line and text. File and line form one
    // optional part, because the header leaves out both when the file is null or the line is 0.
    std::regex lineRe(R"(\[([^\]]*)\]:\[([A-Z]+)\]:\[([^\]]*)\]:(?:\[([^\]]*)\]:\[(\d+)\])?(.*)\n)");
    std::vector<std::smatch> lines;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), lineRe); it != std::sregex_iterator(); ++it)
        lines.push_back(*it);
    ASSERT_EQ(4u, lines.size()) << content;
    size_t consumed = 0;
    for (auto &m : lines) consumed += m.length();
    // The matches together must cover the whole content; otherwise stray bytes between two lines
    // would go unnoticed by the regex search.
    EXPECT_EQ(content.size(), consumed) << content;

    // The time text is the C ctime form without its line end.
    std::string t0 = std::string(std::ctime(&before)).substr(0, 24);
    // std::ctime reuses one static buffer, so the text for the first time had to be copied before
    // this call.
    std::string t1 = std::string(std::ctime(&after)).substr(0, 24);
    struct Want {
        const char *level, *file, *line, *text;
    } want[] = {
        {"FATAL", "tavu_ssh_packet.cpp", "321", "value 5/x"},
        {"ERROR", "", "", "no file"},
        {"ERROR", "", "", "no line"},
        {"ERROR", "plain.cpp", "9", ""},
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const std::smatch &m = lines[i];
        // The clock may move to the next second while the messages are written, so the time before
        // and the time after are both accepted.
        EXPECT_TRUE(m[1] == t0 || m[1] == t1) << m[1];
        EXPECT_EQ(want[i].level, m[2].str());
        EXPECT_EQ(tid, m[3].str());
        // A group that took no part in the match yields an empty string, which is what the rows
        // without file and line expect.
        EXPECT_EQ(want[i].file, m[4].str());
        EXPECT_EQ(want[i].line, m[5].str());
        EXPECT_EQ(want[i].text, m[6].str());
    }
}

TEST_F(TavuSshLog, CallbackGetsTheTextWithoutHeader) {
    tavu_ssh_log_set_callback(captureLog);
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_ERROR, "/a/b/tavu_ssh_auth.cpp", 17, "pointer %p", nullptr));
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_FATAL, nullptr, 5, "x"));
    ASSERT_EQ(0, tavu_ssh_log_message(TAVU_SSH_LOG_ERROR, "flat.cpp", 0, "y"));
    ASSERT_EQ(3u, g_logged.size());
    char nil[32];
    // How a null pointer prints depends on the C library, so the expected text is produced here
    // instead of being written out.
    std::snprintf(nil, sizeof nil, "pointer %p", nullptr);
    EXPECT_EQ(nil, g_logged[0].text);
    EXPECT_EQ('\n', g_logged[0].after); // the line feed is not counted
    EXPECT_EQ("tavu_ssh_auth.cpp", g_logged[0].file);
    EXPECT_EQ(17, g_logged[0].line);
    EXPECT_EQ(TAVU_SSH_LOG_ERROR, g_logged[0].level);
    EXPECT_EQ("(null)", g_logged[1].file);
    EXPECT_EQ(TAVU_SSH_LOG_FATAL, g_logged[1].level);
    EXPECT_EQ("flat.cpp", g_logged[2].file);
    // With a callback set the file gets nothing.
    std::string p = path("b.log");
    ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
    ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "to the callback"));
    // Reading succeeds because setting the file has already created it; it is just empty.
    EXPECT_EQ("", slurp(p));
}

TEST_F(TavuSshLog, MessageThatDoesNotFitIsDroppedWhole) {
    // Without header (callback): a text of 2,301 characters plus its line
    // feed and terminator fills the 2,303-character buffer exactly.
    tavu_ssh_log_set_callback(captureLog);
    EXPECT_EQ(0, logText(TAVU_SSH_LOG_ERROR, std::string(2301, 'a')));
    ASSERT_EQ(1u, g_logged.size());
    EXPECT_EQ(2301u, g_logged[0].text.size());
    EXPECT_EQ(-1, logText(TAVU_SSH_LOG_ERROR, std::string(2302, 'b')));
    EXPECT_EQ(-1, logText(TAVU_SSH_LOG_ERROR, std::string(5000, 'c')));
    EXPECT_EQ(1u, g_logged.size());
    tavu_ssh_log_set_callback(nullptr);

    // With header (file): the same limit counts the header too.
    size_t header = lineLength(1) - 2;
    std::string p = path("c.log");
    ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
    // Header and text make 2,302 characters here; line feed and terminator bring that to 2,304,
    // one more than the buffer holds. One character less fits, and the file then gets 2,302 bytes,
    // as the terminator is not written.
    EXPECT_EQ(-1, logText(TAVU_SSH_LOG_ERROR, std::string(2302 - header, 'd')));
    EXPECT_EQ("", slurp(p));
    EXPECT_EQ(0, logText(TAVU_SSH_LOG_ERROR, std::string(2301 - header, 'e')));
    std::string content = slurp(p);
    EXPECT_EQ(2302u, content.size());
    EXPECT_EQ(std::string(2301 - header, 'e') + "\n", content.substr(header));
}

// An existing file is appended to and its length counts: a file just short
// of the limit takes one more line, the next one starts the file again and
// nothing of the old content remains behind it.
TEST_F(TavuSshLog, SizeLimitWithoutCallbackStartsTheFileAgain) {
    const size_t len = lineLength(40);
    // The smallest and the largest limit the setter accepts, in units of 1,048,576 bytes.
    for (uint32_t mb : {1u, 10u}) {
        SCOPED_TRACE(mb);
        const size_t limit = static_cast<size_t>(mb) << 20;
        std::string p = path("limit.log");
        {
            std::FILE *f = std::fopen(p.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fputs("old content\n", f);
            std::fclose(f);
            fs::resize_file(p, limit - len); // sparse: zeros after the text
        }
        ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
        ASSERT_EQ(0, tavu_ssh_log_set_max_size(mb));
        std::string first(40, '1'), second(40, '2'), third(40, '3');
        // Reaching the limit is still allowed; only a message that would pass it starts the file
        // again.
        ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, first)); // reaches the limit exactly
        std::string content = slurp(p);
        ASSERT_EQ(limit, content.size());
        EXPECT_EQ("old content\n", content.substr(0, 12));
        // The last 41 bytes are the 40 text characters and the line feed.
        EXPECT_EQ(first + "\n", content.substr(limit - 41));

        ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, second)); // would pass it
        content = slurp(p);
        // The file must be cut, not just rewound: after a rewind its size would still be the
        // limit, with old bytes behind the new line.
        ASSERT_EQ(len, content.size());
        EXPECT_EQ(second + "\n", content.substr(len - 41));

        ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, third));
        content = slurp(p);
        // The counted size has to start again together with the file, or this message would cut it
        // once more instead of being appended.
        ASSERT_EQ(2 * len, content.size());
        EXPECT_EQ(third + "\n", content.substr(2 * len - 41));
        ASSERT_EQ(0, tavu_ssh_log_close_file());
        fs::remove(p);
    }
}

// The log file is named relative to the working directory, which changes
// (the SFTP client steps into local folders to test them). Starting the file
// again at its limit must still cut the file the log was writing, not make a
// new one in whatever folder is current then.
TEST_F(TavuSshLog, SizeLimitStartsTheSameFileAgainAfterAChdir) {
    const size_t len = lineLength(40);
    const size_t limit = 1u << 20;
    char home[4096];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the results are checked.
    ASSERT_EQ(0, tavu_sftp_getcwd(home, sizeof home));
    fs::create_directory(path("elsewhere"));
    ASSERT_EQ(0, tavu_sftp_chdir(dir_.c_str()));
    {
        std::FILE *f = std::fopen("rel.log", "wb");
        ASSERT_NE(nullptr, f);
        std::fclose(f);
        fs::resize_file("rel.log", limit - len);
    }
    ASSERT_EQ(0, tavu_ssh_log_set_file("rel.log"));
    ASSERT_EQ(0, tavu_ssh_log_set_max_size(1));
    ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, std::string(40, '1'))); // reaches the limit
    ASSERT_EQ(0, tavu_sftp_chdir(path("elsewhere").c_str()));
    // The result is kept and checked later, because a failing ASSERT here would leave the test
    // with the process still in the other folder.
    int rc = logText(TAVU_SSH_LOG_ERROR, std::string(40, '2')); // passes it
    ASSERT_EQ(0, tavu_sftp_chdir(home));
    EXPECT_EQ(0, rc);
    EXPECT_FALSE(fs::exists(path("elsewhere/rel.log")));
    std::string content = slurp(path("rel.log"));
    ASSERT_EQ(len, content.size());
    EXPECT_EQ(std::string(40, '2') + "\n", content.substr(len - 41));
}

// The number of the descriptor open on path, or -1.
int openDescriptorOf(const std::string &path) {
    // The links under /proc/self/fd show resolved paths, so the wanted path is resolved too. The
    // file must exist, or canonical throws.
    const fs::path want = fs::canonical(path);
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        fs::path target = fs::read_symlink(entry.path(), ec);
        // The entry's own name is the descriptor number.
        if (!ec && target == want) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// A close that fails still releases the stream: the log must not keep the
// released handle and write through it later.
TEST_F(TavuSshLog, FailedCloseOfTheOldFileLeavesNoHandleBehind) {
    std::string p = path("first.log");
    ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
    int fd = openDescriptorOf(p);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::close(fd)); // the stream's own close now fails (EBADF)
    std::string q = path("second.log");
    // Setting a new file closes the old one first. When that fails the call ends with the error
    // word of a failed close, and the new file does not become the output either.
    EXPECT_EQ(-1, tavu_ssh_log_set_file(q.c_str()));
    EXPECT_EQ((70u << 16) | 12005u, popWord());
    EXPECT_EQ(-1, logText(TAVU_SSH_LOG_ERROR, "nowhere to go"));
    // The second attempt succeeds because the released handle was dropped, so there is no old file
    // left to close.
    ASSERT_EQ(0, tavu_ssh_log_set_file(q.c_str()));
    ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, "second"));
    EXPECT_NE(std::string::npos, slurp(q).find("]second\n"));
}

// Shared between the test and rotate, since the callback receives only the file and the size and
// has no argument for the test's own data.
struct Rotation {
    int calls = 0;
    int32_t sizeSeen = 0;
    std::string next;
    bool fail = false;
} g_rotation;

// Replaces the log's file through the two pointers. The old file is closed and the pointer cleared
// before anything can fail, so a failed rotation hands back no closed handle. On success the size
// becomes 0 to match the newly opened file.
int rotate(TAVU_FILE **file, int32_t *size) {
    g_rotation.calls++;
    g_rotation.sizeSeen = *size;
    tavu_sftp_fclose(*file);
    *file = nullptr;
    if (g_rotation.fail) return -1;
    if (tavu_sftp_fopen(file, g_rotation.next.c_str(), "wtn+") != 0) return -1;
    *size = 0;
    return 0;
}

// The message that crosses the limit opens the file the rotation left; when
// the rotation fails, it alone is dropped.
TEST_F(TavuSshLog, SizeLimitWithCallbackMovesTheCrossingMessageToTheFreshFile) {
    const size_t len = lineLength(40);
    const size_t limit = 1u << 20;
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "rotation fails" : "rotation succeeds");
        std::string p = path(fail ? "full2.log" : "full.log");
        // Starts the call count again, so each of the two runs can expect exactly one rotation.
        g_rotation = {};
        g_rotation.next = path(fail ? "next2.log" : "next.log");
        g_rotation.fail = fail;
        {
            std::FILE *f = std::fopen(p.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fclose(f);
            fs::resize_file(p, limit - len);
        }
        ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
        ASSERT_EQ(0, tavu_ssh_log_set_max_size(1));
        ASSERT_EQ(0, tavu_ssh_log_set_full_callback(rotate));
        ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, std::string(40, '1')));
        EXPECT_EQ(0, g_rotation.calls);
        // This message would pass the limit and triggers the rotation. The call returns 0 in both
        // runs, also when the rotation fails.
        ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, std::string(40, '2')));
        EXPECT_EQ(1, g_rotation.calls);
        // The size handed to the callback already includes the crossing message, although the old
        // file never receives it: 1,048,576 plus one line.
        EXPECT_EQ(static_cast<int32_t>(limit + len), g_rotation.sizeSeen);
        logText(TAVU_SSH_LOG_ERROR, std::string(40, '3'));
        logText(TAVU_SSH_LOG_ERROR, std::string(40, '4'));
        EXPECT_EQ(1, g_rotation.calls);

        std::string old = slurp(p);
        // Exactly the limit in both runs, so none of the later messages went to the old file, even
        // when no new one was opened.
        ASSERT_EQ(limit, old.size());
        EXPECT_EQ(std::string(40, '1') + "\n", old.substr(limit - 41));
        if (fail) {
            EXPECT_FALSE(fs::exists(g_rotation.next));
            EXPECT_EQ(std::string::npos, old.find(std::string(40, '2')));
        } else {
            std::string fresh = slurp(g_rotation.next);
            // The crossing message and the two after it, one line each; their texts end at len, 2
            // * len and 3 * len.
            ASSERT_EQ(3 * len, fresh.size());
            EXPECT_EQ(std::string(40, '2') + "\n", fresh.substr(len - 41, 41));
            EXPECT_EQ(std::string(40, '3') + "\n", fresh.substr(2 * len - 41, 41));
            EXPECT_EQ(std::string(40, '4') + "\n", fresh.substr(3 * len - 41));
        }
        // The result is ignored, because after a failed rotation there may be no file to close.
        tavu_ssh_log_close_file();
    }
}

TEST_F(TavuSshLog, SetFile) {
    // One character above the longest accepted name. Empty and null names below give the same
    // error word.
    std::string tooLong(1025, 'a');
    EXPECT_EQ(-1, tavu_ssh_log_set_file(tooLong.c_str()));
    EXPECT_EQ((70u << 16) | 12003u, popWord());
    EXPECT_EQ(-1, tavu_ssh_log_set_file(""));
    EXPECT_EQ((70u << 16) | 12003u, popWord());
    EXPECT_EQ(-1, tavu_ssh_log_set_file(nullptr));
    EXPECT_EQ((70u << 16) | 12003u, popWord());
    // 1,024 characters pass the length check; such a name cannot be opened.
    std::string longest = "/tmp/" + std::string(1019, 'n');
    // "/tmp/" and 1,019 letters make 1,024 characters. The open then fails, as a single path
    // component on Linux is usually limited to 255 bytes, so the error word differs from that of
    // the length check.
    EXPECT_EQ(-1, tavu_ssh_log_set_file(longest.c_str()));
    EXPECT_EQ((70u << 16) | 12004u, popWord());
    std::string missingDir = path("no/such/dir.log");
    EXPECT_EQ(-1, tavu_ssh_log_set_file(missingDir.c_str()));
    EXPECT_EQ((70u << 16) | 12004u, popWord());
    // Popping an empty ring gives 0, so each failed call above left exactly one word.
    EXPECT_EQ(0u, popWord());

    std::string p = path("existing.log");
    {
        std::FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs("kept line\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
    ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, "appended"));
    // Setting another file closes this one.
    std::string q = path("other.log");
    ASSERT_EQ(0, tavu_ssh_log_set_file(q.c_str()));
    ASSERT_EQ(0, logText(TAVU_SSH_LOG_ERROR, "elsewhere"));
    std::string content = slurp(p);
    EXPECT_EQ(0u, content.find("kept line\n"));
    EXPECT_NE(std::string::npos, content.find("]appended\n"));
    EXPECT_EQ(std::string::npos, content.find("elsewhere"));
    EXPECT_NE(std::string::npos, slurp(q).find("]elsewhere\n"));
}

TEST_F(TavuSshLog, CloseFile) {
    EXPECT_EQ(-1, tavu_ssh_log_close_file());
    EXPECT_EQ((70u << 16) | 12005u, popWord());
    std::string p = path("d.log");
    ASSERT_EQ(0, tavu_ssh_log_set_file(p.c_str()));
    EXPECT_EQ(0, tavu_ssh_log_close_file());
    // Closing removes the output, so a message that passes the level gate is still refused.
    EXPECT_EQ(-1, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "no output now"));
    EXPECT_EQ("", slurp(p));
}

TEST_F(TavuSshLog, SettersCheckTheirInput) {
    // Both setters have the same signature, so one table drives them. The values lie at and just
    // outside the accepted ranges, 1 to 10 for the size and 0 to 4 for the level.
    struct Case {
        int (*call)(uint32_t);
        uint32_t value;
        uint32_t word; // 0: succeeds
    } cases[] = {
        {tavu_ssh_log_set_max_size, 0, (69u << 16) | 12002u},
        {tavu_ssh_log_set_max_size, 11, (69u << 16) | 12002u},
        {tavu_ssh_log_set_max_size, 1, 0},
        {tavu_ssh_log_set_max_size, 10, 0},
        {tavu_ssh_log_set_level, 5, (68u << 16) | 12001u},
        {tavu_ssh_log_set_level, 0xFFFFFFFF, (68u << 16) | 12001u},
        {tavu_ssh_log_set_level, 4, 0},
        {tavu_ssh_log_set_level, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        tavu_ssh_error_push(1, 1001); // each setter clears the ring first
        EXPECT_EQ(c.word == 0 ? 0 : -1, c.call(c.value));
        std::vector<uint32_t> want;
        // On success the ring must be empty; on failure it holds the new word alone, without the
        // 1/1001 pushed before.
        if (c.word != 0) want.push_back(c.word);
        EXPECT_EQ(want, ringWords());
    }
    ASSERT_EQ(0, tavu_ssh_log_set_level(3));
    EXPECT_EQ(-1, tavu_ssh_log_set_level(7));
    tavu_ssh_error_push(1, 1001);
    EXPECT_EQ(3u, tavu_ssh_log_get_level()); // unchanged by the failure; ring cleared
    EXPECT_TRUE(ringWords().empty());
    // Setting the callback leaves the ring alone.
    tavu_ssh_error_push(1, 1001);
    EXPECT_EQ(0, tavu_ssh_log_set_callback(nullptr));
    EXPECT_EQ(1u, ringWords().size());
}

// Needs no fixture, as the names depend on the argument alone. Values from 5 upwards, the largest
// included, give "UNKNOWN".
TEST(TavuSshLogNames, Levels) {
    const char *names[] = {"DISABLED", "FATAL", "ERROR", "INFO", "DEBUG", "UNKNOWN", "UNKNOWN"};
    for (uint32_t level = 0; level < 7; level++) EXPECT_STREQ(names[level], tavu_ssh_log_level_name(level));
    EXPECT_STREQ("UNKNOWN", tavu_ssh_log_level_name(0xFFFFFFFF));
}

// Unlike the standard snprintf, a text that does not fit is not shortened. Seven characters and
// the terminator fill the 8 bytes; an eighth character makes the call return -1 and leaves an
// empty string.
TEST(TavuSshSnprintfBounded, NeverCuts) {
    char buf[8];
    EXPECT_EQ(7, tavu_ssh_snprintf_bounded(buf, sizeof buf, "%s", "1234567"));
    EXPECT_STREQ("1234567", buf);
    EXPECT_EQ(3, tavu_ssh_snprintf_bounded(buf, sizeof buf, "%d", 123));
    EXPECT_EQ(-1, tavu_ssh_snprintf_bounded(buf, sizeof buf, "%s", "12345678"));
    EXPECT_STREQ("", buf);
    // A size of 0 has no room even for the terminator, so this fails too.
    EXPECT_EQ(-1, tavu_ssh_snprintf_bounded(buf, 0, "%s", "x"));
}

} // namespace
