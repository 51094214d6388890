/*
 * Exercises the example client's helper code in process, without a server: command line parsing,
 * the key type read out of a blob, the known-keys file, and the progress and fingerprint text.
 * Parsing and recording a key both report through a string that is empty on success and not empty
 * on failure. The key and known-keys tests work in a temporary directory and remove it at the end,
 * and one of them needs ssh-keygen to be installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/tavu_sftp_example_cli.h"
#include "support/test_support.h"

namespace {

using tavu_example::KnownKeys;
using tavu_example::Options;

// The arguments are taken by value because argv needs writable strings. The pointers are collected
// after the insert, which may move the strings. No null pointer closes argv, so the parser has to
// go by the count.
std::string parse(std::vector<std::string> args, Options &o) {
    args.insert(args.begin(), "tavu-sftp-example");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    return tavu_example::parseArguments(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(ExampleCli, AcceptedCommandLines) {
    Options o;
    ASSERT_EQ("", parse({"127.0.0.1", "2222", "alice", "--key", "id_rsa", "get", "/r/a.bin", "a.bin"}, o));
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 2222);
    EXPECT_EQ(o.user, "alice");
    EXPECT_EQ(o.keyFile, "id_rsa");
    EXPECT_EQ(o.command, "get");
    EXPECT_EQ(o.args, (std::vector<std::string>{"/r/a.bin", "a.bin"}));
    EXPECT_FALSE(o.acceptNew);

    // Options may also come first. o still holds the values of the first parse, so neither its key
    // file nor its two operands may leak into this one.
    ASSERT_EQ("", parse({"--password-env", "PW", "--known-keys", "kk", "--accept-new", "10.0.0.1", "22", "bob", "ls"},
                        o));
    EXPECT_EQ(o.passwordEnv, "PW");
    EXPECT_EQ(o.knownKeys, "kk");
    EXPECT_TRUE(o.acceptNew);
    EXPECT_EQ(o.command, "ls");
    EXPECT_TRUE(o.args.empty());

    // After the command a name may start with a dash.
    ASSERT_EQ("", parse({"10.0.0.1", "22", "bob", "--key", "k", "rm", "-odd-name"}, o));
    EXPECT_EQ(o.args, (std::vector<std::string>{"-odd-name"}));
}

TEST(ExampleCli, RefusedCommandLines) {
    // Ports 0 and 65536 lie just outside the range 1 to 65535. The later rows break the rules on
    // port digits, command names, operand counts, option values and option names.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"127.0.0.1", "22", "u", "ls"},                                       // no credentials
        {"127.0.0.1", "22", "u", "--key", "k", "--password-env", "P", "ls"}, // both
        {"127.0.0.1", "0", "u", "--key", "k", "ls"},
        {"127.0.0.1", "65536", "u", "--key", "k", "ls"},
        {"127.0.0.1", "22x", "u", "--key", "k", "ls"},
        {"127.0.0.1", "22", "u", "--key", "k", "cat", "f"},
        {"127.0.0.1", "22", "u", "--key", "k", "get"},
        {"127.0.0.1", "22", "u", "--key", "k", "mkdir", "a", "b"},
        {"127.0.0.1", "22", "u", "--key", "k", "ls", "a", "b"},
        {"127.0.0.1", "22", "u", "--key"},
        {"--verbose", "127.0.0.1", "22", "u", "--key", "k", "ls"},
    };
    for (const auto &args : bad) {
        // Fresh for each row, so that a key or command from an earlier row cannot fill a gap.
        Options o;
        std::string joined;
        for (const std::string &a : args) joined += a + " ";
        EXPECT_NE("", parse(args, o)) << joined;
    }
}

// The blob of a key made by ssh-keygen names its type.
TEST(ExampleCli, KeyTypeOfABlob) {
    const std::string dir = tavu_test::makeTempDir("tavu_example_cli");
    for (const char *type : {"rsa", "dsa"}) {
        const std::string key = dir + "/" + type;
        ASSERT_EQ(0, tavu_test::runCommand("ssh-keygen -q -N '' -t " + std::string(type) + " -f '" + key +
                                           "' </dev/null"));
        std::string pub;
        ASSERT_TRUE(tavu_test::readFile(key + ".pub", &pub));
        const std::string algo = pub.substr(0, pub.find(' '));
        // In "ssh-rsa AAAA... comment" the type has 7 characters, so the blob starts at 8 and runs
        // to the second space.
        const std::string b64 = pub.substr(algo.size() + 1, pub.find(' ', algo.size() + 1) - algo.size() - 1);
        EXPECT_EQ(tavu_example::keyTypeOfBlob(b64), algo);
    }
    EXPECT_EQ(tavu_example::keyTypeOfBlob(""), "");
    // Decodes to six 0xFF bytes: a length field of 0xFFFFFFFF with two bytes behind it.
    EXPECT_EQ(tavu_example::keyTypeOfBlob("////////"), "");
    std::filesystem::remove_all(dir);
}

TEST(ExampleCli, KnownKeysRecordAndRefuseChangedKeys) {
    const std::string dir = tavu_test::makeTempDir("tavu_example_cli");
    // "sub" does not exist yet and has to be created before the first key can be recorded.
    KnownKeys kk(dir + "/sub/known_keys");
    const std::string keyA = "AAAAB3NzaC1yc2EAAAADAQABAAAAgQC1";
    const std::string keyB = "AAAAB3NzaC1yc2EAAAADAQABAAAAgQC2";
    EXPECT_EQ(kk.check("127.0.0.1", 2222, keyA), KnownKeys::UNKNOWN); // no file yet
    ASSERT_EQ("", kk.add("127.0.0.1", 2222, keyA));
    EXPECT_EQ(kk.check("127.0.0.1", 2222, keyA), KnownKeys::KNOWN);
    EXPECT_EQ(kk.check("127.0.0.1", 2222, keyB), KnownKeys::CHANGED);
    EXPECT_EQ(kk.check("127.0.0.1", 2223, keyA), KnownKeys::UNKNOWN); // another port is another server
    EXPECT_EQ(kk.check("10.0.0.1", 2222, keyA), KnownKeys::UNKNOWN);
    ASSERT_EQ("", kk.add("127.0.0.1", 2223, keyB));
    std::string text;
    ASSERT_TRUE(tavu_test::readFile(kk.path(), &text));
    // add() is given no key type, so "ssh-rsa" comes from the blob. Two lines also show that the
    // checks in between recorded nothing.
    EXPECT_EQ(text, "[127.0.0.1]:2222 ssh-rsa " + keyA + "\n[127.0.0.1]:2223 ssh-rsa " + keyB + "\n");
    // Comments and blank lines are skipped.
    tavu_test::runCommand("printf '# [127.0.0.1]:9 ssh-rsa X\\n\\n' >> '" + kk.path() + "'");
    EXPECT_EQ(kk.check("127.0.0.1", 9, "X"), KnownKeys::UNKNOWN);
    EXPECT_EQ(kk.check("127.0.0.1", 2223, keyB), KnownKeys::KNOWN);
    std::filesystem::remove_all(dir);
}

TEST(ExampleCli, ProgressLine) {
    using tavu_example::progressLine;
    // 10 MiB in 2 seconds is 5 MiB/s, and the 40 MiB left take 8 seconds more.
    EXPECT_EQ(progressLine(10485760, 52428800, 2.0), "10.0 MiB of 50.0 MiB ( 20%)  5.0 MiB/s  0:08 left");
    EXPECT_EQ(progressLine(52428800, 52428800, 4.0), "50.0 MiB of 50.0 MiB (100%)  12.5 MiB/s  0:00 left");
    // With a rate of zero no time left can be worked out, hence the dashes.
    EXPECT_EQ(progressLine(0, 1000, 1.5), "0 B of 1000 B (  0%)  0 B/s  --:-- left");
    // A total of 0 means the size is not known: no percentage and no time left.
    EXPECT_EQ(progressLine(3 * 1024 * 1024, 0, 3.0), "3.0 MiB  1.0 MiB/s");
    EXPECT_EQ(progressLine(1024, 1024ull * 1024 * 1024 * 10, 1.0).substr(0, 32), "1.0 KiB of 10.0 GiB (  0%)  1.0 ");
    EXPECT_EQ(tavu_example::hexFingerprint(reinterpret_cast<const uint8_t *>("\x01\xab\xff"), 3), "01:ab:ff");
}

} // namespace
