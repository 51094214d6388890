/*
 * Checks the settings of the global context: numeric options with their ranges, the client key
 * file, and the log with its level, callback and rotation. Most setters are tested by reading the
 * value back, and refusals by the error ring and by the earlier value still being in place. The
 * log tests write real lines and then read the files from disk, so they rely on each line having
 * reached the file when the call returns. A log file can be set once until the settings are reset
 * and the log is closed, which fixes the order of calls in those tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "api/globalctx_fixture.h"
#include "ssh/ssh_key_files.h"

namespace fs = std::filesystem;

namespace {

using Settings = GlobalCtxTest;

// Each setter with values at and just beyond its bounds: accepted values are
// read back, refused ones leave a single 25009 and the earlier value.
TEST_F(Settings, ValidationTable) {
    // The rows trace these ranges: rekeyInterval 0 or 30 to 60, rekeySize 0 or 512 to 1024,
    // timeout 25 to 120 with 0 refused, ignoreTimer 0 or 5 to 120, logLevel 0 to 4. The rows run
    // against one context, so a value accepted in one row is the earlier value for the next.
    struct Case {
        const char *setter;
        uint32_t value;
        bool accepted;
    } cases[] = {
        {"rekeyInterval", 0, true},   {"rekeyInterval", 30, true},   {"rekeyInterval", 60, true},
        {"rekeyInterval", 29, false}, {"rekeyInterval", 61, false},  {"rekeyInterval", 1, false},
        {"rekeySize", 0, true},       {"rekeySize", 512, true},      {"rekeySize", 1024, true},
        {"rekeySize", 511, false},    {"rekeySize", 1025, false},    {"timeout", 25, true},
        {"timeout", 120, true},       {"timeout", 24, false},        {"timeout", 121, false},
        {"timeout", 0, false},        {"ignoreTimer", 0, true},      {"ignoreTimer", 5, true},
        {"ignoreTimer", 120, true},   {"ignoreTimer", 4, false},     {"ignoreTimer", 121, false},
        {"logLevel", 0, true},        {"logLevel", 4, true},         {"logLevel", 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
        std::string s = c.setter;
        uint32_t before = 0, after = 0;
        // The setter's name in the row picks a matching pair of getter and setter, so the checks
        // below are written once for all five options.
        std::function<uint32_t()> get;
        std::function<int(uint32_t)> set;
        if (s == "rekeyInterval") {
            get = [&] { return ctx_->getRekeyInterval(); };
            set = [&](uint32_t v) { return ctx_->setRekeyInterval(v); };
        } else if (s == "rekeySize") {
            get = [&] { return ctx_->getRekeySize(); };
            set = [&](uint32_t v) { return ctx_->setRekeySize(v); };
        } else if (s == "timeout") {
            get = [&] { return ctx_->getConnectionTimeout(); };
            set = [&](uint32_t v) { return ctx_->setConnectionTimeout(v); };
        } else if (s == "ignoreTimer") {
            // This option has no getter, so the other three settings are folded into one number
            // that changes if one of them is touched. When these rows are reached the settings
            // hold 120, 60 and 1024, which gives 1092 before and after the call.
            get = [&] { return ctx_->getConnectionTimeout() ^ ctx_->getRekeyInterval() ^ ctx_->getRekeySize(); };
            set = [&](uint32_t v) { return ctx_->setIgnoreTimer(v); };
        } else {
            get = [&] {
                // 99 lies outside the valid levels, so an output left unwritten cannot pass for an
                // accepted value.
                uint32_t l = 99;
                EXPECT_EQ(0, ctx_->getLogLevel(&l));
                return l;
            };
            set = [&](uint32_t v) { return ctx_->setLogLevel(v); };
        }
        before = get();
        // Cleared after the first read, so that the words collected below come from the setter
        // alone.
        tavu_ssh_error_clear();
        int rc = set(c.value);
        std::vector<uint32_t> words = ringWords(); // the getters may clear the ring
        after = get();
        if (c.accepted) {
            EXPECT_EQ(0, rc);
            if (s == "ignoreTimer")
                EXPECT_EQ(before, after); // stores nothing
            else
                EXPECT_EQ(c.value, after);
            EXPECT_TRUE(words.empty());
        } else {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(before, after);
            if (s == "logLevel") {
                // ASSERT leaves the test when the count is wrong, so the next line does not index
                // an empty vector. That line compares the low 16 bits and leaves the upper half of
                // the word open.
                ASSERT_EQ(1u, words.size()); // the log's own word
                EXPECT_EQ(12001u, words[0] & 0xFFFFu);
            } else {
                EXPECT_EQ(apiWord(25009), words);
            }
        }
    }
}

TEST_F(Settings, DefaultsKeepAliveAndReset) {
    EXPECT_EQ(0u, ctx_->getRekeyInterval());
    EXPECT_EQ(0u, ctx_->getRekeySize());
    EXPECT_EQ(120u, ctx_->getConnectionTimeout());
    EXPECT_EQ(1, ctx_->getKeepAlive());
    EXPECT_EQ(0, ctx_->setKeepAlive(0));
    EXPECT_EQ(0, ctx_->getKeepAlive());
    // The number is stored as given and not turned into 0 or 1, so 7 is read back as 7.
    EXPECT_EQ(0, ctx_->setKeepAlive(7));
    EXPECT_EQ(7, ctx_->getKeepAlive());
    EXPECT_EQ(0, ctx_->setUnusedOption(12345));

    // The values set from here on differ from the defaults checked above, otherwise the reset
    // could not be seen.
    ASSERT_EQ(0, ctx_->setRekeyInterval(45));
    ASSERT_EQ(0, ctx_->setRekeySize(600));
    ASSERT_EQ(0, ctx_->setConnectionTimeout(30));
    ASSERT_EQ(0, ctx_->setLogLevel(4));
    std::string key = tavu_test::KeyDir::get().sshKey("rsa");
    ASSERT_EQ(0, ctx_->setGlobalClientPvtKeyFile(SFTP_String(key.c_str()), SFTP_String("")));
    ctx_->resetSettings();
    EXPECT_EQ(0u, ctx_->getRekeyInterval());
    EXPECT_EQ(0u, ctx_->getRekeySize());
    EXPECT_EQ(120u, ctx_->getConnectionTimeout());
    EXPECT_EQ(1, ctx_->getKeepAlive());
    // Filled beforehand, so that the empty strings found after the call must have been written by
    // it.
    SFTP_String k("x"), p("y");
    ASSERT_EQ(0, ctx_->getGlobalClientPvtKeyFile(&k, &p));
    EXPECT_EQ(0, k.length());
    EXPECT_EQ(0, p.length());
    uint32_t level = 0;
    ASSERT_EQ(0, ctx_->getLogLevel(&level));
    EXPECT_EQ(4u, level); // the log level is not reset
}

// Before initialisation every method fails with nothing pushed, apart from
// getLogLevel (the log's default level 2) and setUnusedOption.
TEST_F(Settings, NotInitialised) {
    setLibraryInitialised(false);
    std::string key = tavu_test::KeyDir::get().sshKey("rsa");
    SFTP_String ip("10.0.0.1"), file(key.c_str());
    EXPECT_EQ(-1, ctx_->setRekeyInterval(30));
    // 29 is out of range while 30 above is valid, and both fail without a word on the ring. The
    // check for initialisation therefore comes before the range check, and no 25009 is pushed.
    EXPECT_EQ(-1, ctx_->setRekeyInterval(29));
    EXPECT_EQ(-1, ctx_->setRekeySize(512));
    EXPECT_EQ(-1, ctx_->setConnectionTimeout(30));
    EXPECT_EQ(-1, ctx_->setIgnoreTimer(4));
    EXPECT_EQ(-1, ctx_->setKeepAlive(0));
    EXPECT_EQ(-1, ctx_->setGlobalClientPvtKeyFile(file, SFTP_String("")));
    EXPECT_EQ(-1, ctx_->addServerKey(ip, 22, file));
    EXPECT_EQ(-1, ctx_->exportServerKey(ip, 22, SFTP_String(path("out").c_str())));
    EXPECT_EQ(-1, ctx_->deleteServerKey(ip, 22));
    EXPECT_EQ(0, ctx_->getServerKey(ip, 22).length());
    EXPECT_EQ(-1, ctx_->setLogFile(SFTP_String(path("a.log").c_str())));
    EXPECT_EQ(-1, ctx_->setLogFileWithSize(SFTP_String(path("a.log").c_str()), 1));
    EXPECT_EQ(-1, ctx_->setLogLevel(3));
    EXPECT_EQ(-1, ctx_->setLogCallback(nullptr));
    EXPECT_EQ(0, ctx_->setUnusedOption(1));
    EXPECT_TRUE(ringWords().empty());
    // The refused calls must not have created the log file either.
    EXPECT_FALSE(fs::exists(path("a.log")));
    uint32_t level = 0;
    EXPECT_EQ(0, ctx_->getLogLevel(&level));
    EXPECT_EQ(2u, level);
    EXPECT_EQ(-1, ctx_->getLogLevel(nullptr));
}

TEST_F(Settings, ClientKeyFile) {
    tavu_test::KeyDir &d = tavu_test::KeyDir::get();
    const std::string rsa = d.sshKey("rsa"), rsaPw = d.sshKey("rsa_pw"), dsaPw = d.sshKey("dsa_pw");
    // Reads file name and passphrase back as a pair, so one comparison covers both. The lambda
    // returns a value, which is why it uses EXPECT: the ASSERT macros need a void function.
    auto stored = [&] {
        SFTP_String k, p;
        EXPECT_EQ(0, ctx_->getGlobalClientPvtKeyFile(&k, &p));
        return std::make_pair(std::string(k.c_str()), std::string(p.c_str()));
    };
    ASSERT_EQ(0, ctx_->setGlobalClientPvtKeyFile(SFTP_String(rsaPw.c_str()), SFTP_String("secret pass")));
    EXPECT_TRUE(ringWords().empty());
    EXPECT_EQ(std::make_pair(rsaPw, std::string("secret pass")), stored());

    // Every row must leave the pair stored above untouched. A missing file stands in the second
    // row because an encrypted key given without its passphrase would be accepted: with an empty
    // passphrase the file is merely opened.
    struct Case {
        const char *name;
        std::string file;
        const char *passphrase;
    } refused[] = {
        {"wrong passphrase", rsaPw, "secret pasS"},
        {"encrypted key without passphrase opens, so another unreadable file", path("absent"), ""},
        {"empty name", "", ""},
        {"name of 1025 characters", std::string(1025, 'k'), ""},
        {"a passphrase for a key that has none", d.passFile(), "secret pass"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, ctx_->setGlobalClientPvtKeyFile(SFTP_String(c.file.c_str()), SFTP_String(c.passphrase)));
        EXPECT_EQ(apiWord(25009), ringWords());
        EXPECT_EQ(std::make_pair(rsaPw, std::string("secret pass")), stored());
    }

    // DSA keys are accepted too; a key without passphrase need only open.
    ASSERT_EQ(0, ctx_->setGlobalClientPvtKeyFile(SFTP_String(dsaPw.c_str()), SFTP_String("secret pass")));
    EXPECT_EQ(std::make_pair(dsaPw, std::string("secret pass")), stored());
    ASSERT_EQ(0, ctx_->setGlobalClientPvtKeyFile(SFTP_String(rsa.c_str()), SFTP_String("")));
    EXPECT_EQ(std::make_pair(rsa, std::string("")), stored());
    std::string longName = dir_;
    // Builds a path of exactly 1024 characters, the longest one accepted, from directories of 200,
    // as file systems commonly limit a single name to 255. If dir_ has 20 characters, the length
    // grows through 221, 422 and 623 to 824, where another 201 would pass the limit.
    while (longName.size() + 201 < 1024) {
        longName += "/" + std::string(200, 'd');
        fs::create_directory(longName);
    }
    // The slash takes one character and the name the rest: from 824 that is 199 characters, which
    // makes 1024.
    longName += "/" + std::string(1024 - longName.size() - 1, 'n');
    // The content is no key at all, yet the call below succeeds, because without a passphrase
    // nothing is decoded.
    writeFile(longName, "x");
    ASSERT_EQ(1024u, longName.size());
    EXPECT_EQ(0, ctx_->setGlobalClientPvtKeyFile(SFTP_String(longName.c_str()), SFTP_String("")));
}

TEST_F(Settings, LogFileOncePerInitialisation) {
    const std::string a = path("a.log"), b = path("b.log");
    // Sizes 3 and 0 are refused. None of the failed attempts up to the first success uses up the
    // one log file allowed.
    EXPECT_EQ(-1, ctx_->setLogFileWithSize(SFTP_String(a.c_str()), 3));
    EXPECT_EQ(apiWord(25009), ringWords());
    EXPECT_EQ(-1, ctx_->setLogFileWithSize(SFTP_String(a.c_str()), 0));
    EXPECT_EQ(apiWord(25009), ringWords());
    EXPECT_EQ(-1, ctx_->setLogFile(SFTP_String("")));
    EXPECT_EQ(apiWord(25009), ringWords());
    EXPECT_EQ(-1, ctx_->setLogFile(SFTP_String(std::string(1025, 'l').c_str())));
    EXPECT_EQ(apiWord(25009), ringWords());
    // A file that cannot be made: the log's own codes give way to 25009.
    EXPECT_EQ(-1, ctx_->setLogFile(SFTP_String(path("no/such/dir.log").c_str())));
    EXPECT_EQ(apiWord(25009), ringWords());

    // A zero byte inside the path: the file opened would not be the one
    // rotated.
    const std::string withZero = a + std::string(1, '\0') + "tail";
    // Passed with its length, since a plain C string would end at the zero byte and name a valid
    // path.
    EXPECT_EQ(-1, ctx_->setLogFile(SFTP_String(withZero.data(), withZero.size())));
    EXPECT_EQ(apiWord(25009), ringWords());
    EXPECT_FALSE(fs::exists(a));

    ASSERT_EQ(0, ctx_->setLogFile(SFTP_String(a.c_str())));
    EXPECT_EQ(-1, ctx_->setLogFile(SFTP_String(b.c_str())));
    EXPECT_EQ(apiWord(25011), ringWords());
    EXPECT_EQ(-1, ctx_->setLogFileWithSize(SFTP_String(a.c_str()), 1));
    EXPECT_EQ(apiWord(25011), ringWords());
    ASSERT_EQ(0, ctx_->setRekeyInterval(30)); // logged at level 3
    EXPECT_EQ(std::string::npos, slurp(a).find("setRekeyInterval")); // level 2 by default
    ASSERT_EQ(0, ctx_->setLogLevel(3));
    ASSERT_EQ(0, ctx_->setRekeyInterval(30));
    // The search text must match the logged message letter for letter, including its spelling. The
    // log is still open here, so the line must have been flushed.
    EXPECT_NE(std::string::npos, slurp(a).find("API : setRekeyInterval successful. ReyKeyInterval: 30"));

    // As after a shutdown and a new initialisation.
    ctx_->resetSettings();
    ASSERT_EQ(0, tavu_ssh_log_close_file());
    EXPECT_EQ(0, ctx_->setLogFile(SFTP_String(b.c_str())));
}

// Numbered lines of a fixed length, so that every file can be checked line
// by line.
std::string numbered(int n) {
    // The head is 12 characters long and 990 equal letters follow, 1002 in all. The letter depends
    // on the number, 'a' for 0 and 'b' for 27, so a mix of two neighbouring lines does not match.
    char head[32];
    std::snprintf(head, sizeof head, "seq=%07d ", n);
    return head + std::string(990, static_cast<char>('a' + n % 26));
}

// The sequence numbers of a log file; every line must be whole.
std::vector<int> lineNumbers(const std::string &content) {
    std::vector<int> out;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        EXPECT_NE(std::string::npos, end) << "last line not ended";
        if (end == std::string::npos) break;
        std::string line = content.substr(pos, end - pos);
        // The log puts its own text in front of the message, so the comparison starts at "seq=".
        size_t at = line.find("seq=");
        EXPECT_NE(std::string::npos, at) << line.substr(0, 80);
        if (at != std::string::npos) {
            // The seven digits after "seq=" give the number, 27 for "seq=0000027". The whole
            // message is then rebuilt from it and compared, which finds cut or mixed lines.
            int n = std::stoi(line.substr(at + 4, 7));
            EXPECT_EQ(numbered(n), line.substr(at)) << "line " << n << " damaged";
            out.push_back(n);
        }
        pos = end + 1;
    }
    return out;
}

TEST_F(Settings, LogRotatesIntoFourNumberedBackups) {
    const std::string log = path("app.log");
    ASSERT_EQ(0, ctx_->setLogFileWithSize(SFTP_String(log.c_str()), 1));
    // Size 1 means 1048576 bytes. With the newline a line takes at least 1003 bytes, so a file
    // holds at most 1045 of them.
    const int64_t limit = 1 << 20;
    int n = 0;
    // A failed ASSERT returns from the lambda and not from the test.
    auto put = [&] { ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", numbered(n++).c_str())); };

    // Up to the limit nothing rotates.
    while (!fs::exists(path("1app.log"))) {
        put();
        ASSERT_LE(static_cast<int64_t>(fs::file_size(log)), limit);
    }
    const int firstCount = n;
    // One more line, with its prefix below 1100 bytes, would not have fitted: the log must not
    // rotate earlier than needed.
    EXPECT_GT(static_cast<int64_t>(fs::file_size(path("1app.log"))) + 1100, limit);
    // A rotation is noticed by the next backup number turning up: with rotations at 1 the loop
    // waits for 2app.log, and so on up to 4app.log. The fifth one adds no file, so it is
    // recognised by the content of 4app.log changing. The inner loop raises n before each write,
    // which leaves n at the last number written, and the outer ++n moves on to the next free one.
    for (int rotations = 1; rotations < 5; ++n) {
        bool had = fs::exists(path(std::to_string(rotations + 1) + "app.log"));
        ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", numbered(n).c_str()));
        if (!had && fs::exists(path(std::to_string(rotations + 1) + "app.log"))) ++rotations;
        if (rotations == 4) {
            // The fifth rotation: the oldest backup goes.
            std::string oldest = slurp(path("4app.log"));
            while (slurp(path("4app.log")) == oldest) ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", numbered(++n).c_str()));
            ++rotations;
        }
    }
    put();
    EXPECT_FALSE(fs::exists(path("5app.log")));

    // Oldest to newest: whole lines, in order, each file within the limit;
    // the first file's lines are gone.
    std::vector<int> all;
    for (const char *name : {"4app.log", "3app.log", "2app.log", "1app.log", "app.log"}) {
        SCOPED_TRACE(name);
        std::string content = slurp(path(name));
        EXPECT_LE(static_cast<int64_t>(content.size()), limit);
        std::vector<int> nums = lineNumbers(content);
        ASSERT_FALSE(nums.empty());
        all.insert(all.end(), nums.begin(), nums.end());
    }
    // No line is lost across a rotation: the kept ones run without a gap.
    EXPECT_GE(all.front(), firstCount - 1);
    // Number firstCount - 1 caused the first rotation and opened the second file, so the kept
    // lines may start there. From then on each number must follow the one before it.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i - 1] + 1, all[i]);
    EXPECT_EQ(n - 1, all.back());
}

// Backslash before slash, and the digit goes in front of the file name.
TEST_F(Settings, RotationNamesTheGenerationsBesideTheFile) {
    fs::create_directory(path("sub"));
    const std::string log = path("sub/x.txt");
    ASSERT_EQ(0, ctx_->setLogFile(SFTP_String(log.c_str())));
    // Generation 2 is left out on purpose. The rotation drops "four", moves 3 to 4 and 1 to 2, and
    // turns the current log into 1, so a gap in the row must not stop the other moves.
    writeFile(path("sub/4x.txt"), "four");
    writeFile(path("sub/3x.txt"), "three");
    writeFile(path("sub/1x.txt"), "one");
    ASSERT_EQ(0, TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "current"));
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, log.c_str(), "ab+"));
    // The handle is passed by address because it is replaced by one for the new, empty file. The
    // caller goes on writing to that one and closes it.
    ASSERT_EQ(0, ctx_->rotateLogFile(&f));
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(3u, tavu_sftp_fwrite("new", 3, f));
    tavu_sftp_fclose(f);
    EXPECT_EQ("three", slurp(path("sub/4x.txt")));
    EXPECT_FALSE(fs::exists(path("sub/3x.txt")));
    EXPECT_EQ("one", slurp(path("sub/2x.txt")));
    EXPECT_NE(std::string::npos, slurp(path("sub/1x.txt")).find("current"));
    EXPECT_EQ("new", slurp(log));
}

// Without a log path there is nothing to rotate; the handle stays.
TEST_F(Settings, RotationWithoutPathLeavesTheFile) {
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, path("loose.log").c_str(), "wb"));
    TAVU_FILE *before = f;
    // 77 is a marker: after the failure neither the size nor the handle may have changed, and the
    // caller still has to close the file.
    int32_t size = 77;
    EXPECT_EQ(-1, logFileFullCB_Wrp(&f, &size));
    EXPECT_EQ(before, f);
    EXPECT_EQ(77, size);
    tavu_sftp_fclose(f);
}

// Kept at namespace scope because the callback is a plain function and cannot capture anything.
// The text is copied by its length, as the pointer need not stay valid after the call.
std::vector<std::string> g_seen;
void seen(uint32_t, const char *text, uint32_t length, const char *, int) { g_seen.emplace_back(text, length); }

TEST_F(Settings, LogCallback) {
    g_seen.clear();
    ASSERT_EQ(0, ctx_->setLogCallback(seen));
    EXPECT_EQ(-1, ctx_->setRekeySize(1));
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ("API : setRekeySize - Invalid Input - ReKey Size: 1", g_seen[0]);
    ASSERT_EQ(0, ctx_->setLogCallback(nullptr));
    // Refused as before, but with the callback removed the count of messages must stay at 1.
    EXPECT_EQ(-1, ctx_->setRekeySize(1));
    EXPECT_EQ(1u, g_seen.size());
}

} // namespace
