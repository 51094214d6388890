// Helpers of the public-key tests that use OpenSSL: key objects built from
// OpenSSL keys and OpenSSL keys built from numbers; the rest are in
// pk_test_keys_own.h.
#ifndef TAVU_TESTS_PK_TEST_KEYS_H
#define TAVU_TESTS_PK_TEST_KEYS_H

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/iface/pk_test_keys_own.h"

namespace pk_test {

using tavu_test::Bytes;

// Lets unique_ptr release a BIGNUM with OpenSSL's own function, since plain delete must not be
// used on it.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives the shortest big-endian form, without leading zeros: 65537 becomes 01 00 01, and zero
// becomes an empty vector. Code that needs a fixed width has to pad the result itself.
inline Bytes bnBytes(const BIGNUM *b) {
    Bytes out(BN_num_bytes(b));
    BN_bn2bin(b, out.data());
    return out;
}

// The reverse of bnBytes. Leading zeros are accepted but do not survive a round trip, and an empty
// vector gives the number 0.
inline BnPtr bnOf(const Bytes &b) { return BnPtr(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// Reads one named number from the key and throws if the key has none. Because b starts as null,
// OpenSSL allocates the number and this function must free it; the clearing free is used since the
// number may be a private one.
inline Bytes param(const EVP_PKEY *k, const char *name) {
    BIGNUM *b = nullptr;
    if (EVP_PKEY_get_bn_param(k, name, &b) != 1) throw std::runtime_error(std::string("no key parameter ") + name);
    Bytes out = bnBytes(b);
    BN_clear_free(b);
    return out;
}

// The order of nums is the order rsaKey stores them in: n, e, then d, p, q, dP, dQ, qInv. rsaKey
// also tells the kind from the count, so a public key must pass exactly two.
inline KeyPtr rsaFromOpenSsl(const EVP_PKEY *k, bool withPrivate) {
    int bits = EVP_PKEY_get_bits(k);
    std::vector<Bytes> nums = {param(k, OSSL_PKEY_PARAM_RSA_N), param(k, OSSL_PKEY_PARAM_RSA_E)};
    if (withPrivate) {
        for (const char *name : {OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                 OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                 OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
            nums.push_back(param(k, name));
    }
    return rsaKey(static_cast<uint32_t>(bits), nums);
}

// Passes p, q, g, the record order for DSA. Without the private part x is empty, which makes dlKey
// mark the key as public.
inline KeyPtr dsaFromOpenSsl(const EVP_PKEY *k, bool withPrivate) {
    return dlKey(CID_DSA, param(k, OSSL_PKEY_PARAM_FFC_P), param(k, OSSL_PKEY_PARAM_FFC_Q),
                 param(k, OSSL_PKEY_PARAM_FFC_G), param(k, OSSL_PKEY_PARAM_PUB_KEY),
                 withPrivate ? param(k, OSSL_PKEY_PARAM_PRIV_KEY) : Bytes());
}

// An OpenSSL key of the given type ("RSA", "DSA", "DH") from named numbers.
inline PkeyPtr openSslKey(const char *type, const std::vector<std::pair<const char *, Bytes>> &nums, bool priv) {
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    // The builder keeps only pointers to the numbers until OSSL_PARAM_BLD_to_param reads them, so
    // keep must hold them alive past the loop.
    std::vector<BnPtr> keep;
    for (const auto &[name, value] : nums) {
        keep.push_back(bnOf(value));
        OSSL_PARAM_BLD_push_BN(bld, name, keep.back().get());
    }
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *key = nullptr;
    // The selection decides which numbers OpenSSL takes over: a key pair, or the public part and
    // parameters alone.
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    // Everything temporary is freed before the null check, so a refused key throws without
    // leaking.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    if (key == nullptr) throw std::runtime_error("OpenSSL refused the key");
    return PkeyPtr(key);
}

// OpenSSL's signature over msg (PKCS#1 v1.5 for RSA keys), and its check.
inline Bytes openSslSign(EVP_PKEY *key, const EVP_MD *md, const Bytes &msg) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    size_t len = 0;
    Bytes sig;
    // pctx belongs to ctx and is not freed on its own. The first EVP_DigestSign, with no buffer,
    // only reports the largest possible length.
    if (EVP_DigestSignInit(ctx, &pctx, md, nullptr, key) == 1 &&
        (!EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1) &&
        EVP_DigestSign(ctx, nullptr, &len, msg.data(), msg.size()) == 1) {
        sig.resize(len);
        // The second call stores the real length, which can be shorter for DER-encoded DSA and
        // ECDSA signatures, hence the second resize. A failure sets the length to 0 and ends in
        // the throw below.
        if (EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size()) != 1) len = 0;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    if (sig.empty()) throw std::runtime_error("OpenSSL could not sign");
    return sig;
}

// Returns 1 for a good signature and 0 for a mismatch; a negative value means an error, such as a
// failed setup.
inline int openSslVerify(EVP_PKEY *key, const EVP_MD *md, const Bytes &msg, const Bytes &sig) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int rc = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1
                 ? EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size())
                 : -1;
    EVP_MD_CTX_free(ctx);
    return rc;
}

// OpenSSL's raw RSA (no padding): in^e for the public operation, in^d for
// the private one.
inline Bytes openSslRaw(EVP_PKEY *key, bool publicOp, const Bytes &in) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EXPECT_EQ(publicOp ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    // Without padding the input must be as long as the modulus and the result has that length too,
    // so one size serves both: 128 bytes for a 1024-bit key.
    size_t len = in.size();
    Bytes out(len);
    EXPECT_EQ((publicOp ? EVP_PKEY_encrypt : EVP_PKEY_decrypt)(ctx, out.data(), &len, in.data(), in.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The uncompressed public point and the private scalar of an OpenSSL EC key.
inline Bytes ecPublicOcts(const EVP_PKEY *k) {
    // Large enough for an uncompressed P-521 point, 1 + 2 * 66 = 133 bytes.
    uint8_t oct[160];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, oct, sizeof oct, &len) != 1)
        throw std::runtime_error("no public point");
    return Bytes(oct, oct + len);
}

// OpenSSL's EC public key on a named group from uncompressed octets.
inline PkeyPtr openSslEcPublic(const char *group, const Bytes &oct) {
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    // A length of 0 makes OpenSSL measure the string itself. The group name and the octets must
    // stay valid until the parameters are built.
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, oct.data(), oct.size());
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    if (key == nullptr) throw std::runtime_error("OpenSSL refused the EC key");
    return PkeyPtr(key);
}

} // namespace pk_test

#endif
