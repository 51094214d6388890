// Key files made by the real tools (openssl, ssh-keygen) once per test
// program in a temporary folder, with the DER each tool writes for them.
#ifndef TAVU_TEST_PKI_TEST_KEYS_H
#define TAVU_TEST_PKI_TEST_KEYS_H

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include "support/test_support.h"

namespace pki_test {

// Password of every encrypted file below.
inline const char kPass[] = "pem-pass";

// Runs a bash script in a new temporary folder, removed when the program
// ends; the folder, or empty (and removed) when the script failed.
inline std::string runInTempDir(const std::string &prefix, const std::string &script) {
    static std::vector<std::string> made;
    std::string d = tavu_test::makeTempDir(prefix);
    {
        std::ofstream f(d + "/make.sh");
        f << "set -e; cd '" << d << "'\n" << script;
    }
    if (tavu_test::runCommand("bash '" + d + "/make.sh' >/dev/null 2>&1") != 0) {
        tavu_test::runCommand("rm -rf '" + d + "'");
        return std::string();
    }
    if (made.empty())
        std::atexit([] {
            for (const std::string &m : made) tavu_test::runCommand("rm -rf '" + m + "'");
        });
    made.push_back(d);
    return d;
}

// Makes the files on first use; empty when a tool failed.
inline const std::string &keyDir() {
    static const std::string dir = [] {
        const std::string ossl_rsa = "openssl rsa -provider legacy -provider default -passin pass:pem-pass";
        const std::string script =
            "openssl genrsa -traditional -out rsa.pem 2048\n"
            "openssl genrsa -traditional -des3 -passout pass:pem-pass -out rsa_des3.pem 1024\n"
            "openssl genrsa -traditional -aes128 -passout pass:pem-pass -out rsa_aes128.pem 1024\n"
            "openssl genrsa -traditional -aes256 -passout pass:pem-pass -out rsa_aes256.pem 1024\n"
            "openssl genrsa -traditional -des -provider legacy -provider default -passout pass:pem-pass"
            " -out rsa_des.pem 1024\n"
            "openssl dsaparam -out dsa_param.pem 1024\n"
            "openssl gendsa -out dsa_pkcs8.pem dsa_param.pem\n"
            "openssl pkey -in dsa_pkcs8.pem -traditional -out dsa.pem\n"
            "openssl pkey -in dsa_pkcs8.pem -traditional -des3 -passout pass:pem-pass -out dsa_des3.pem\n"
            "ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f ssh_rsa\n"
            "ssh-keygen -q -t rsa -b 2048 -m PEM -N pem-pass -f ssh_rsa_pw\n"
            "ssh-keygen -q -t dsa -m PEM -N '' -f ssh_dsa\n"
            "ssh-keygen -q -t dsa -m PEM -N pem-pass -f ssh_dsa_pw\n"
            "for f in rsa.pem rsa_des3.pem rsa_aes128.pem rsa_aes256.pem rsa_des.pem ssh_rsa ssh_rsa_pw; do " +
            ossl_rsa + " -in $f -outform DER -traditional -out $f.der; done\n"
            "openssl genrsa -primes 3 -traditional -out rsa3.pem 1024\n"
            "openssl genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:1024"
            " -pkeyopt dh_paramgen_subprime_len:160 -out dhx.pem\n"
            "openssl asn1parse -in dhx.pem -noout -out dhx.pem.der\n"
            "openssl genpkey -paramfile dhx.pem -out dhx_key.pem\n"
            "openssl pkey -in dhx_key.pem -pubout -outform DER -out dhx_key.pem.spki.der\n"
            "for f in rsa.pem ssh_rsa; do openssl rsa -in $f -RSAPublicKey_out -outform DER -out $f.pub.der; done\n"
            "for f in rsa3.pem; do " +
            ossl_rsa + " -in $f -outform DER -traditional -out $f.der; done\n"
            "for f in dsa.pem dsa_des3.pem ssh_dsa ssh_dsa_pw; do"
            " openssl dsa -passin pass:pem-pass -in $f -outform DER -out $f.der; done\n";
        return runInTempDir("tavu_pki_keys_", script);
    }();
    return dir;
}

inline std::string keyText(const std::string &name) {
    std::string s;
    tavu_test::readFile(keyDir() + "/" + name, &s);
    return s;
}

inline tavu_test::Bytes keyDer(const std::string &name) {
    std::string s = keyText(name + ".der");
    return tavu_test::Bytes(s.begin(), s.end());
}

// The key of a PEM file read by libcrypto (with the test password), or null.
inline EVP_PKEY *libcryptoKey(const std::string &name) {
    tavu_test::loadOpenSslLegacy();
    BIO *in = BIO_new_file((keyDir() + "/" + name).c_str(), "r");
    if (in == nullptr) return nullptr;
    EVP_PKEY *key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, const_cast<char *>(kPass));
    BIO_free(in);
    return key;
}

// A number of a libcrypto key (OSSL_PKEY_PARAM_* name) as unsigned
// big-endian bytes without leading zeros.
inline tavu_test::Bytes libcryptoNumber(const EVP_PKEY *key, const char *param) {
    BIGNUM *bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, param, &bn)) return {};
    tavu_test::Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// A DSA key pair made with libcrypto from the parameters of dsa.pem whose
// private value ends in the bytes 0D 0A, so that its DER (x is the last
// field) ends in them too: its traditional PEM text and its DER.
inline bool dsaKeyEndingInCrLf(std::string *pem, tavu_test::Bytes *der) {
    BIO *in = BIO_new_file((keyDir() + "/dsa.pem").c_str(), "r");
    EVP_PKEY *src = in ? PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *x = nullptr;
    BIGNUM *y = BN_new();
    BN_CTX *bnCtx = BN_CTX_new();
    bool ok = src && EVP_PKEY_get_bn_param(src, OSSL_PKEY_PARAM_FFC_P, &p) &&
              EVP_PKEY_get_bn_param(src, OSSL_PKEY_PARAM_FFC_Q, &q) &&
              EVP_PKEY_get_bn_param(src, OSSL_PKEY_PARAM_FFC_G, &g) &&
              EVP_PKEY_get_bn_param(src, OSSL_PKEY_PARAM_PRIV_KEY, &x) && BN_rshift(x, x, 16) &&
              BN_lshift(x, x, 16) && BN_add_word(x, 0x0D0A) && BN_cmp(x, q) < 0 &&
              BN_mod_exp(y, g, x, p, bnCtx);
    EVP_PKEY *key = nullptr;
    if (ok) {
        OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_Q, q);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, y);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, x);
        OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        ok = params && ctx && EVP_PKEY_fromdata_init(ctx) > 0 &&
             EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) > 0;
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
    }
    if (ok) {
        BIO *out = BIO_new(BIO_s_mem());
        ok = PEM_write_bio_PrivateKey_traditional(out, key, nullptr, nullptr, 0, nullptr, nullptr) > 0;
        char *data = nullptr;
        long n = BIO_get_mem_data(out, &data);
        pem->assign(data, static_cast<size_t>(n));
        BIO_free(out);
        unsigned char *bytes = nullptr;
        int len = i2d_PrivateKey(key, &bytes);
        ok = ok && len > 2;
        if (ok) der->assign(bytes, bytes + len);
        OPENSSL_free(bytes);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_free(src);
    BN_free(p);
    BN_free(q);
    BN_free(g);
    BN_free(x);
    BN_free(y);
    BN_CTX_free(bnCtx);
    return ok && der->size() > 2 && (*der)[der->size() - 2] == 0x0D && der->back() == 0x0A;
}

} // namespace pki_test

// The tools are part of the test environment: their failure fails the test.
#define PKI_REQUIRE_KEYS() ASSERT_FALSE(pki_test::keyDir().empty()) << "openssl or ssh-keygen failed to make the keys"

#endif
