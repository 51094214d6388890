// Helpers of the public-key tests: key objects built from OpenSSL keys or
// from big-endian numbers, OpenSSL keys built from numbers, and generators
// that replay given bytes or fail.
#ifndef TAVU_TESTS_PK_TEST_KEYS_H
#define TAVU_TESTS_PK_TEST_KEYS_H

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/rng/tavu_rng.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace pk_test {

using tavu_test::Bytes;

struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct KeyFree {
    void operator()(SEC_PKEY_S *k) const { CRYPT_PKEY_free(k); }
};
using KeyPtr = std::unique_ptr<SEC_PKEY_S, KeyFree>;

inline Bytes bnBytes(const BIGNUM *b) {
    Bytes out(BN_num_bytes(b));
    BN_bn2bin(b, out.data());
    return out;
}

inline BnPtr bnOf(const Bytes &b) { return BnPtr(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

inline Bytes param(const EVP_PKEY *k, const char *name) {
    BIGNUM *b = nullptr;
    if (EVP_PKEY_get_bn_param(k, name, &b) != 1) throw std::runtime_error(std::string("no key parameter ") + name);
    Bytes out = bnBytes(b);
    BN_clear_free(b);
    return out;
}

inline void setBig(SEC_BigInt_S *n, const Bytes &b) {
    if (b.size() > SEC_BIGINT_MAX_BYTES) throw std::runtime_error("number too long");
    n->length = static_cast<uint32_t>(b.size());
    if (!b.empty()) std::memcpy(n->value, b.data(), b.size());
}

template <class T> T *zeroed() {
    T *p = nullptr;
    if (tavu_sftp_calloc(&p, 1, sizeof(T)) != 0) throw std::bad_alloc();
    return p;
}

// RSA key from its numbers: n, e (public) or n, e, d, p, q, dP, dQ, qInv.
inline KeyPtr rsaKey(uint32_t bits, const std::vector<Bytes> &nums) {
    KeyPtr key(CRYPT_PKEY_new());
    SEC_RsaKey_S *body = zeroed<SEC_RsaKey_S>();
    body->kind = nums.size() == 2 ? SEC_PKEY_KIND_PUBLIC : SEC_PKEY_KIND_PAIR;
    body->bits = bits;
    SEC_BigInt_S *arr = nullptr;
    if (tavu_sftp_calloc(&arr, nums.size() == 2 ? 2 : 8, sizeof(SEC_BigInt_S)) != 0) throw std::bad_alloc();
    for (size_t i = 0; i < nums.size(); i++) setBig(&arr[i], nums[i]);
    body->numbers = arr;
    key->type = CID_RSA;
    key->body = body;
    return key;
}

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

// DSA (type 35) or DH (type 38) key: the parameters in record order (p, q, g
// for DSA; p, g, q for DH), y and x (either may be empty), and its kind.
inline KeyPtr dlKey(uint32_t type, const Bytes &first, const Bytes &second, const Bytes &third, const Bytes &y,
                    const Bytes &x) {
    KeyPtr key(CRYPT_PKEY_new());
    SEC_DlKey_S *body = zeroed<SEC_DlKey_S>();
    body->kind = x.empty() ? SEC_PKEY_KIND_PUBLIC : (y.empty() ? SEC_PKEY_KIND_PRIVATE : SEC_PKEY_KIND_PAIR);
    body->para = zeroed<SEC_DlPara_S>();
    setBig(&body->para->first, first);
    setBig(&body->para->second, second);
    setBig(&body->para->third, third);
    setBig(&body->pub, y);
    setBig(&body->priv, x);
    key->type = type;
    key->body = body;
    return key;
}

inline KeyPtr dsaFromOpenSsl(const EVP_PKEY *k, bool withPrivate) {
    return dlKey(CID_DSA, param(k, OSSL_PKEY_PARAM_FFC_P), param(k, OSSL_PKEY_PARAM_FFC_Q),
                 param(k, OSSL_PKEY_PARAM_FFC_G), param(k, OSSL_PKEY_PARAM_PUB_KEY),
                 withPrivate ? param(k, OSSL_PKEY_PARAM_PRIV_KEY) : Bytes());
}

inline const SEC_DlKey_S *dlBody(const SEC_PKEY_S *k) { return static_cast<const SEC_DlKey_S *>(k->body); }
inline Bytes bigBytes(const SEC_BigInt_S &n) { return Bytes(n.value, n.value + n.length); }

// An OpenSSL key of the given type ("RSA", "DSA", "DH") from named numbers.
inline PkeyPtr openSslKey(const char *type, const std::vector<std::pair<const char *, Bytes>> &nums, bool priv) {
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    std::vector<BnPtr> keep;
    for (const auto &[name, value] : nums) {
        keep.push_back(bnOf(value));
        OSSL_PARAM_BLD_push_BN(bld, name, keep.back().get());
    }
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *key = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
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
    if (EVP_DigestSignInit(ctx, &pctx, md, nullptr, key) == 1 &&
        (!EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1) &&
        EVP_DigestSign(ctx, nullptr, &len, msg.data(), msg.size()) == 1) {
        sig.resize(len);
        if (EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size()) != 1) len = 0;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    if (sig.empty()) throw std::runtime_error("OpenSSL could not sign");
    return sig;
}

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
    size_t len = in.size();
    Bytes out(len);
    EXPECT_EQ((publicOp ? EVP_PKEY_encrypt : EVP_PKEY_decrypt)(ctx, out.data(), &len, in.data(), in.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// EC key (type 36 or 39) on the built-in curve of the index (named, or with
// the curve identifier cleared when explicit), with the public point from
// its uncompressed octets and the private scalar; either may be empty.
inline KeyPtr ecKey(uint32_t index, const Bytes &pubOcts, const Bytes &priv, bool explicitPara = false,
                    uint32_t type = CID_ECDSA) {
    KeyPtr key(CRYPT_PKEY_new());
    SEC_EcKey_S *body = zeroed<SEC_EcKey_S>();
    body->para = CRYPT_createECParamsById_ex(index);
    if (body->para == nullptr) throw std::runtime_error("no such curve");
    if (explicitPara) body->para->curveId = 0;
    body->kind = (pubOcts.empty() ? 0u : uint32_t{SEC_PKEY_KIND_PUBLIC}) | (priv.empty() ? 0u : uint32_t{SEC_PKEY_KIND_PRIVATE});
    if (!pubOcts.empty()) {
        body->pub = CRYPT_octsToECPoint(pubOcts.data(), static_cast<uint32_t>(pubOcts.size()));
        if (body->pub == nullptr) throw std::runtime_error("bad point");
    }
    if (!priv.empty()) {
        body->priv = zeroed<SEC_BigInt_S>();
        setBig(body->priv, priv);
    }
    key->type = type;
    key->body = body;
    return key;
}

inline const SEC_EcKey_S *ecBody(const SEC_PKEY_S *k) { return static_cast<const SEC_EcKey_S *>(k->body); }

// The uncompressed public point and the private scalar of an OpenSSL EC key.
inline Bytes ecPublicOcts(const EVP_PKEY *k) {
    uint8_t oct[160];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, oct, sizeof oct, &len) != 1)
        throw std::runtime_error("no public point");
    return Bytes(oct, oct + len);
}

// OpenSSL's EC public key on a named group from uncompressed octets.
inline PkeyPtr openSslEcPublic(const char *group, const Bytes &oct) {
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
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

// Runs op with the k-th allocation failing for k = 1, 2, ... until it
// succeeds and returns that k; every earlier run must report a failure.
inline int failEachAllocation(const std::function<uint32_t()> &op) {
    for (uint64_t k = 1; k < 500; k++) {
        tavu_sftp_mem_fail_after(k);
        const uint32_t rc = op();
        tavu_sftp_mem_fail_after(0);
        if (rc == 0) return static_cast<int>(k);
    }
    ADD_FAILURE() << "never succeeded";
    return -1;
}

// A TavuRng that hands out a fixed byte string on every draw (zero-filled
// when longer), or fails.
struct ReplayRng {
    TavuObject obj;
    Bytes bytes;
    bool fail = false;
    int draws = 0;
};

inline int replayGenerate(void *self, uint8_t *out, uint32_t len) {
    ReplayRng *rng = static_cast<ReplayRng *>(self);
    rng->draws++;
    if (rng->fail) return 0;
    // The value sits at the end of the buffer (big-endian numbers).
    std::memset(out, 0, len);
    size_t n = rng->bytes.size() < len ? rng->bytes.size() : len;
    if (n != 0) std::memcpy(out + (len - n), rng->bytes.data() + (rng->bytes.size() - n), n);
    return 1;
}

inline const TavuRngClass kReplayRngClass = {{&TavuRng_class.base, TavuEmptyMethod}, replayGenerate};

inline void initReplay(ReplayRng *rng, const Bytes &bytes, bool fail = false) {
    rng->obj.cls = &kReplayRngClass.base;
    rng->bytes = bytes;
    rng->fail = fail;
    rng->draws = 0;
}

} // namespace pk_test

#endif
