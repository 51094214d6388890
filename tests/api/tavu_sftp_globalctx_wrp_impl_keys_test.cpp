/*
 * Exercises the server key table and the session registry of the global context through its public
 * methods. A key file is stored under an address and a port and is then read, exported or deleted
 * by that pair. A failing call is judged by its return value and by the error word it leaves on
 * the ring, and several refused exports also by what happened to the destination. The tests use
 * real key files from KeyDir and files written into the fixture's own directory. The registry test
 * depends on the order of its calls, because ids are handed out by counting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/globalctx_fixture.h"
#include "ssh/ssh_key_files.h"

namespace fs = std::filesystem;

namespace {

using ServerKeys = GlobalCtxTest;

// Public keys made by ssh-keygen.
std::string pubKey(const char *name) { return tavu_test::KeyDir::get().sshKey(name) + ".pub"; }

SFTP_String S(const std::string &s) { return SFTP_String(s.c_str()); }

TEST_F(ServerKeys, AddGetReplaceDelete) {
    const std::string rsa = pubKey("rsa"), dsa = pubKey("dsa"), ec = pubKey("ec");
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 22, S(rsa)));
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 2222, S(dsa)));
    // Another address on the same port is another server.
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.2"), 22, S(ec)));
    EXPECT_STREQ(rsa.c_str(), ctx_->getServerKey(S("10.0.0.1"), 22).c_str());
    EXPECT_STREQ(dsa.c_str(), ctx_->getServerKey(S("10.0.0.1"), 2222).c_str());
    EXPECT_STREQ(ec.c_str(), ctx_->getServerKey(S("10.0.0.2"), 22).c_str());
    EXPECT_TRUE(ringWords().empty());

    // Adding again replaces the file of that one entry.
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 22, S(ec)));
    EXPECT_STREQ(ec.c_str(), ctx_->getServerKey(S("10.0.0.1"), 22).c_str());
    ASSERT_EQ(0, ctx_->deleteServerKey(S("10.0.0.1"), 22));
    // A missing entry comes back as an empty string, so the word 25010 on the ring is what tells
    // the caller why.
    EXPECT_EQ(0, ctx_->getServerKey(S("10.0.0.1"), 22).length());
    EXPECT_EQ(apiWord(25010), ringWords());
    EXPECT_EQ(-1, ctx_->deleteServerKey(S("10.0.0.1"), 22)); // it was the only entry of that pair
    EXPECT_EQ(apiWord(25010), ringWords());
    EXPECT_STREQ(dsa.c_str(), ctx_->getServerKey(S("10.0.0.1"), 2222).c_str());

    std::string found;
    EXPECT_EQ(0, ctx_->findServerKey("10.0.0.2", 22, &found));
    EXPECT_EQ(ec, found);
    EXPECT_EQ(-1, ctx_->findServerKey("10.0.0.1", 22, &found));

    // The entry for port 2222 was still there a few lines up, so the miss after this call shows
    // that a reset empties the key table.
    ctx_->resetSettings();
    EXPECT_EQ(-1, ctx_->findServerKey("10.0.0.1", 2222, &found));
}

TEST_F(ServerKeys, UnknownPairGivesItsPublicCode) {
    EXPECT_EQ(0, ctx_->getServerKey(S("10.1.2.3"), 22).length());
    EXPECT_EQ(0x640019u, publicError());
}

TEST_F(ServerKeys, InputChecks) {
    const std::string rsa = pubKey("rsa");
    const std::string longName(1025, 'f');
    // Each row has one bad input. 0x80000016 is negative as a 32-bit int and has 22 in its low 16
    // bits, so a port narrowed to 16 bits before the range check would pass as 22.
    struct Case {
        const char *name;
        const char *ip;
        uint32_t port;
        std::string file;
    } cases[] = {
        {"port 0", "10.0.0.1", 0, rsa},
        {"port 65536", "10.0.0.1", 65536, rsa},
        {"port beyond an int", "10.0.0.1", 0x80000016u, rsa},
        {"broadcast", "255.255.255.255", 22, rsa},
        {"three numbers", "10.0.0", 22, rsa},
        {"trailing blank", "10.0.0.1 ", 22, rsa},
        {"empty address", "", 22, rsa},
        {"absent key file", "10.0.0.1", 22, path("absent.pub")},
        {"empty key file name", "10.0.0.1", 22, ""},
        {"key file name of 1025 characters", "10.0.0.1", 22, longName},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, ctx_->addServerKey(S(c.ip), c.port, S(c.file)));
        EXPECT_EQ(apiWord(25009), ringWords());
        // Rows that carry the good key file have a bad address or port, which the other three
        // methods must refuse too. The remaining rows have a valid pair and only a bad file name,
        // an argument that delete and get do not take.
        if (c.file == rsa) {
            EXPECT_EQ(-1, ctx_->deleteServerKey(S(c.ip), c.port));
            EXPECT_EQ(apiWord(25009), ringWords());
            EXPECT_EQ(0, ctx_->getServerKey(S(c.ip), c.port).length());
            EXPECT_EQ(apiWord(25009), ringWords());
            EXPECT_EQ(-1, ctx_->exportServerKey(S(c.ip), c.port, S(path("out.pub"))));
            EXPECT_EQ(apiWord(25009), ringWords());
        }
    }
    // 65535 is the highest port accepted. The entry exists, so the refusal that follows can only
    // come from the 1025 characters of the destination name.
    ASSERT_EQ(0, ctx_->addServerKey(S("127.0.0.1"), 65535, S(rsa)));
    EXPECT_EQ(-1, ctx_->exportServerKey(S("127.0.0.1"), 65535, S(longName)));
    EXPECT_EQ(apiWord(25009), ringWords());
    EXPECT_FALSE(fs::exists(path("out.pub")));
}

TEST_F(ServerKeys, ExportCopiesTheKeyFile) {
    const std::string rsa = pubKey("rsa");
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 22, S(rsa)));
    // The old content is made longer than the key file, so that a copy written over it without
    // truncation would leave a tail of 'o' characters.
    writeFile(path("old.pub"), std::string(5000, 'o')); // overwritten, not appended to
    ASSERT_EQ(0, ctx_->exportServerKey(S("10.0.0.1"), 22, S(path("old.pub"))));
    EXPECT_TRUE(ringWords().empty());
    EXPECT_EQ(slurp(rsa), slurp(path("old.pub")));
    // ssh-keygen reads the copy as the same key.
    std::string a, b;
    // The -l option prints the fingerprint, so equal output means the same key.
    ASSERT_EQ(0, tavu_test::runCommand("ssh-keygen -l -f '" + rsa + "'", &a));
    ASSERT_EQ(0, tavu_test::runCommand("ssh-keygen -l -f '" + path("old.pub") + "'", &b));
    EXPECT_EQ(a, b);

    EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.2"), 22, S(path("x.pub"))));
    EXPECT_EQ(apiWord(25010), ringWords());
    EXPECT_FALSE(fs::exists(path("x.pub")));
}

TEST_F(ServerKeys, ExportOntoItselfIsRefused) {
    fs::create_directory(path("keys"));
    const std::string key = path("keys/srv.pub");
    // The entry points to a copy in the test's directory. An export onto itself that went through
    // could empty its source, and here that would hit the copy and not the key shared by other
    // tests.
    fs::copy_file(pubKey("dsa"), key);
    const std::string content = slurp(key);
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 22, S(key)));
    // This spelling must be refused with the same code even where the file system tells upper from
    // lower case, so the paths are compared without regard to case.
    const std::string upper = dir_ + "/KEYS/SRV.PUB";
    for (const std::string &dest : {key, path("keys/../keys/./srv.pub"), path("keys//srv.pub"), upper}) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.1"), 22, S(dest)));
        EXPECT_EQ(0x64001fu, publicError());
        EXPECT_EQ(content, slurp(key));
    }
    // Relative to the working directory.
    fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process. The checks up to its restoration are
    // EXPECT ones, which carry on after a failure, so the old directory is put back.
    fs::current_path(path("keys"));
    EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.1"), 22, S("srv.pub")));
    EXPECT_EQ(apiWord(25016), ringWords());
    fs::current_path(cwd);
    EXPECT_EQ(content, slurp(key));
}

TEST_F(ServerKeys, ExportSizeBoundsAndFailures) {
    const std::string big = path("big.pub"), limit = path("limit.pub"), empty = path("empty.pub");
    // The limit for an export is 1048576 bytes inclusive: this file has one byte more and is
    // refused, the next one has exactly that many and is copied.
    writeFile(big, std::string((1u << 20) + 1, 'b'));
    writeFile(limit, std::string(1u << 20, 'l'));
    writeFile(empty, "");
    // All three files are accepted here, whatever their size. The size counts only when the key is
    // exported.
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 1, S(big)));
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 2, S(limit)));
    ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 3, S(empty)));

    EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.1"), 1, S(path("big.copy"))));
    EXPECT_EQ(apiWord(25000), ringWords());
    EXPECT_FALSE(fs::exists(path("big.copy")));

    ASSERT_EQ(0, ctx_->exportServerKey(S("10.0.0.1"), 2, S(path("limit.copy"))));
    EXPECT_EQ(slurp(limit), slurp(path("limit.copy")));
    ASSERT_EQ(0, ctx_->exportServerKey(S("10.0.0.1"), 3, S(path("empty.copy"))));
    EXPECT_TRUE(fs::exists(path("empty.copy")));
    EXPECT_EQ(0u, fs::file_size(path("empty.copy")));

    // The key file went away after it was added.
    fs::remove(limit);
    // The export reads the key file at the time of the call, so an entry whose file is gone fails
    // like one whose file is too big, with 25000.
    EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.1"), 2, S(path("gone.copy"))));
    EXPECT_EQ(apiWord(25000), ringWords());

    // A destination that cannot be made.
    EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.1"), 3, S(path("no/dir/k.pub"))));
    EXPECT_EQ(apiWord(25009), ringWords());

    // A device that takes no data: the copy is not reported as made.
    if (fs::exists("/dev/full")) {
        ASSERT_EQ(0, ctx_->addServerKey(S("10.0.0.1"), 4, S(pubKey("rsa"))));
        // On Linux /dev/full can be opened but writes to it fail for lack of space. The error
        // therefore comes after the destination was opened, and gives 4006 where a failed open
        // gave 25009.
        EXPECT_EQ(-1, ctx_->exportServerKey(S("10.0.0.1"), 4, S("/dev/full")));
        EXPECT_EQ(apiWord(4006), ringWords());
    }
}

TEST_F(ServerKeys, SessionRegistry) {
    int a = 0, b = 0;
    // The pointers lead to plain ints, so the registry may store and return them but must not
    // follow them.
    auto *sa = reinterpret_cast<SFTP_Session_Wrp_Impl *>(&a);
    auto *sb = reinterpret_cast<SFTP_Session_Wrp_Impl *>(&b);
    EXPECT_EQ(1u, ctx_->registerSession(sa));
    EXPECT_EQ(2u, ctx_->registerSession(sb));
    SFTP_Session_Wrp_Impl *found = nullptr;
    ctx_->findSession(1, &found);
    EXPECT_EQ(sa, found);
    ctx_->unregisterSession(1);
    // The variable still holds the first session from the lookup before, so the null seen next was
    // written by findSession on its miss.
    ctx_->findSession(1, &found);
    EXPECT_EQ(nullptr, found);
    ctx_->findSession(2, &found);
    EXPECT_EQ(sb, found);
    EXPECT_EQ(3u, ctx_->registerSession(sa)); // ids are not reused
    // An unknown id is ignored.
    ctx_->unregisterSession(99);

    ctx_->resetSettings();
    ctx_->findSession(2, &found);
    EXPECT_EQ(nullptr, found);
    ctx_->unregisterSession(2); // a session that outlived the reset
    // The reset restarts the numbering along with emptying the registry, so the next id is 1 and
    // not 4.
    EXPECT_EQ(1u, ctx_->registerSession(sb));
}

} // namespace
