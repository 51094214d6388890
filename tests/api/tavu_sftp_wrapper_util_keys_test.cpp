/*
 * Runs checkKeyWithPassphrase over private keys in PEM, SSH COM and PuTTY form, with right, wrong
 * and missing passphrases, and over files that hold no private key. The key files are produced
 * while the case table is being built, with puttygen converting from an existing key where another
 * format is needed. The loop then checks each file and compares only the verdict.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/tavu_sftp_wrapper_util.h"
#include "ssh/ssh_key_files.h"
#include "ssh/tavu_ssh_error.h"

namespace {

using tavu_test::KeyDir;

// Key files made by ssh-keygen and puttygen; the passphrase of the encrypted
// ones is "secret pass".
std::string puttygenFile(const std::string &from, const std::string &out, const std::string &args) {
    // The path returned by sshKey is dropped; the call is there so that the source key exists
    // before puttygen is told to read it.
    KeyDir &d = KeyDir::get();
    d.sshKey(from);
    return d.made(out, "puttygen " + from + " -o " + out + " " + args);
}

TEST(WrapperUtilKeys, KeyLoadsWithItsPassphrase) {
    KeyDir &d = KeyDir::get();
    // puttygen takes the name of a file holding the passphrase after this option, not the
    // passphrase itself.
    const std::string pass = " --new-passphrase " + d.passFile();
    struct Case {
        const char *name;
        std::string file;
        const char *passphrase;
        // When false, only RSA keys may pass: the DSA cases are refused even with the right
        // passphrase, and accepted once this is true.
        bool anyType;
        bool accepted;
    } cases[] = {
        {"PEM RSA, right passphrase", d.sshKey("rsa_pw"), "secret pass", true, true},
        {"PEM RSA, right passphrase, RSA only", d.sshKey("rsa_pw"), "secret pass", false, true},
        {"PEM RSA, wrong passphrase", d.sshKey("rsa_pw"), "secret pasS", true, false},
        {"PEM RSA, no passphrase given", d.sshKey("rsa_pw"), "", true, false},
        {"PEM RSA, not encrypted", d.sshKey("rsa"), "", false, true},
        {"PEM DSA, any type", d.sshKey("dsa_pw"), "secret pass", true, true},
        {"PEM DSA, RSA only", d.sshKey("dsa_pw"), "secret pass", false, false},
        {"SSH COM RSA, right passphrase", puttygenFile("rsa", "rsa_enc.sshcom", "-O private-sshcom" + pass),
         "secret pass", false, true},
        {"SSH COM RSA, wrong passphrase", puttygenFile("rsa", "rsa_enc.sshcom", "-O private-sshcom" + pass), "x",
         true, false},
        {"PuTTY RSA, right passphrase",
         puttygenFile("rsa", "rsa_enc.ppk", "-O private --ppk-param version=2" + pass), "secret pass", false, true},
        {"PuTTY RSA, wrong passphrase",
         puttygenFile("rsa", "rsa_enc.ppk", "-O private --ppk-param version=2" + pass), "secret", true, false},
        {"PuTTY DSA, any type", puttygenFile("dsa", "dsa.ppk", "-O private --ppk-param version=2"), "", true, true},
        {"PuTTY DSA, RSA only", puttygenFile("dsa", "dsa.ppk", "-O private --ppk-param version=2"), "", false,
         false},
        {"public key file", d.sshKey("rsa") + ".pub", "", true, false},
        {"no key at all", d.passFile(), "secret pass", true, false},
        {"absent file", d.file("absent"), "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accepted, checkKeyWithPassphrase(SFTP_String(c.file.c_str()), SFTP_String(c.passphrase), c.anyType));
        // Runs after accepted and refused cases alike, so that errors recorded by one load are not
        // carried into the next.
        tavu_ssh_error_free(0);
    }
}

} // namespace
