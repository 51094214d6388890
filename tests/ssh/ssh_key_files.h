// Key files made at test time by the real tools (ssh-keygen, puttygen) in a
// temporary folder, and OpenSSL's reading of the same keys as the reference
// for the numbers the library reads.
#ifndef TAVU_TESTS_SSH_KEY_FILES_H
#define TAVU_TESTS_SSH_KEY_FILES_H

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "support/test_support.h"

namespace tavu_test {

// A folder of key files; each is made once, on first use.
class KeyDir {
  public:
    static KeyDir &get() {
        static KeyDir dir;
        return dir;
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // Runs a shell command in the folder; true on exit status 0.
    bool run(const std::string &cmd) {
        std::string out;
        int rc = runCommand("cd '" + path_ + "' && " + cmd + " 2>&1", &out);
        if (rc != 0) ADD_FAILURE() << cmd << " failed: " << out;
        return rc == 0;
    }

    // ssh-keygen keys in PEM form with their .pub files: "rsa" (1024 bits,
    // no passphrase), "rsa_pw" (2048 bits, passphrase "secret pass"),
    // "dsa" (no passphrase), "dsa_pw" (passphrase "secret pass"), "ec".
    std::string sshKey(const std::string &name) {
        if (made_.count(name) == 0) {
            std::string spec = name == "rsa"      ? "-t rsa -b 1024 -N ''"
                               : name == "rsa_pw" ? "-t rsa -b 2048 -N 'secret pass'"
                               : name == "dsa"    ? "-t dsa -N ''"
                               : name == "dsa_pw" ? "-t dsa -N 'secret pass'"
                                                  : "-t ecdsa -N ''";
            run("ssh-keygen -q -m PEM " + spec + " -C 'made for " + name + "' -f " + name);
            made_[name] = true;
        }
        return file(name);
    }

    // A file made once by a shell command that writes `name` in the folder.
    std::string made(const std::string &name, const std::string &cmd) {
        if (made_.count(name) == 0) {
            run(cmd);
            made_[name] = true;
        }
        return file(name);
    }

    // The passphrase file of the tools.
    std::string passFile() { return made("pass.txt", "printf 'secret pass\\n' > pass.txt"); }

  private:
    KeyDir() : path_(makeTempDir("tavu_keyfiles_")) {}
    ~KeyDir() { runCommand("rm -rf '" + path_ + "'"); }
    std::string path_;
    std::map<std::string, bool> made_;
};

// The passphrase of the encrypted keys.
inline const std::string kKeyPass = "secret pass";

inline const uint8_t *passBytes(const std::string &p) { return reinterpret_cast<const uint8_t *>(p.data()); }
inline uint32_t passLen(const std::string &p) { return static_cast<uint32_t>(p.size()); }

// An error word as the ring holds it.
inline uint32_t errWord(uint32_t func, uint32_t code) { return func << 16 | code; }

inline std::string readText(const std::string &path) {
    std::string s;
    readFile(path, &s);
    return s;
}

inline void writeText(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Writes a variant of a key file into the key folder; returns its path.
inline std::string variant(const std::string &name, const std::string &text) {
    std::string path = KeyDir::get().file(name);
    writeText(path, text);
    return path;
}

// Lines of a text, each with its line feed.
inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l + "\n");
    return out;
}

inline std::string join(const std::vector<std::string> &ls) {
    std::string s;
    for (const std::string &l : ls) s += l;
    return s;
}

// OpenSSL's reading of a PEM private key file; null when it fails.
inline EVP_PKEY *opensslKey(const std::string &path, const char *pass = nullptr) {
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return nullptr;
    EVP_PKEY *key = PEM_read_PrivateKey(f, nullptr, nullptr, const_cast<char *>(pass));
    std::fclose(f);
    return key;
}

// A number of an OpenSSL key in upper-case hex without leading zeros ("0"
// for zero), or "" when the key has no such number.
inline std::string opensslNumber(const EVP_PKEY *key, const char *name) {
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return "";
    char *h = BN_bn2hex(bn);
    std::string s(h);
    OPENSSL_free(h);
    BN_free(bn);
    return s;
}

// The same form of one of the library's numbers.
inline std::string numberHex(const SEC_BigInt_S &n) {
    BIGNUM *bn = BN_bin2bn(n.value, static_cast<int>(n.length), nullptr);
    char *h = BN_bn2hex(bn);
    std::string s(h);
    OPENSSL_free(h);
    BN_free(bn);
    return s;
}

struct OpenSslKey {
    EVP_PKEY *key;
    explicit OpenSslKey(EVP_PKEY *k) : key(k) {}
    ~OpenSslKey() { EVP_PKEY_free(key); }
    OpenSslKey(const OpenSslKey &) = delete;
    OpenSslKey &operator=(const OpenSslKey &) = delete;
};

// Compares the public numbers of a library key with OpenSSL's key.
inline void expectSamePublic(const SEC_PKEY_S *key, const EVP_PKEY *ref) {
    ASSERT_NE(nullptr, key);
    ASSERT_NE(nullptr, ref);
    if (EVP_PKEY_get_base_id(ref) == EVP_PKEY_RSA) {
        ASSERT_EQ(static_cast<uint32_t>(CID_RSA), key->type);
        const auto *rsa = static_cast<const SEC_RsaKey_S *>(key->body);
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_RSA_N), numberHex(rsa->numbers[0]));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_RSA_E), numberHex(rsa->numbers[1]));
        EXPECT_EQ(static_cast<uint32_t>(EVP_PKEY_get_bits(ref)), rsa->bits);
    } else {
        ASSERT_EQ(static_cast<uint32_t>(CID_DSA), key->type);
        const auto *dl = static_cast<const SEC_DlKey_S *>(key->body);
        ASSERT_NE(nullptr, dl->para);
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_FFC_P), numberHex(dl->para->first));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_FFC_Q), numberHex(dl->para->second));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_FFC_G), numberHex(dl->para->third));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_PUB_KEY), numberHex(dl->pub));
    }
}

// Compares a library key pair with OpenSSL's private key: the public
// numbers, the private ones, and for RSA the primes and qInv (the CRT
// exponents dP and dQ are left empty by the key-file readers).
inline void expectSamePair(const SEC_PKEY_S *key, const EVP_PKEY *ref) {
    expectSamePublic(key, ref);
    if (key == nullptr || ref == nullptr) return;
    if (key->type == CID_RSA) {
        const auto *rsa = static_cast<const SEC_RsaKey_S *>(key->body);
        EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PRIVATE), rsa->kind);
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_RSA_D), numberHex(rsa->numbers[2]));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_RSA_FACTOR1), numberHex(rsa->numbers[3]));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_RSA_FACTOR2), numberHex(rsa->numbers[4]));
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_RSA_COEFFICIENT1), numberHex(rsa->numbers[7]));
    } else {
        const auto *dl = static_cast<const SEC_DlKey_S *>(key->body);
        EXPECT_EQ(static_cast<uint32_t>(SEC_PKEY_KIND_PRIVATE), dl->kind);
        EXPECT_EQ(opensslNumber(ref, OSSL_PKEY_PARAM_PRIV_KEY), numberHex(dl->priv));
    }
}

} // namespace tavu_test

#endif
