// Helpers of the public-key tests without OpenSSL: key objects built from
// big-endian numbers, allocation-failure runs, and generators that replay
// given bytes or fail.
#ifndef TAVU_TESTS_PK_TEST_KEYS_OWN_H
#define TAVU_TESTS_PK_TEST_KEYS_OWN_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/rng/tavu_rng.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace pk_test {

using tavu_test::Bytes;

struct KeyFree {
    void operator()(SEC_PKEY_S *k) const { CRYPT_PKEY_free(k); }
};
using KeyPtr = std::unique_ptr<SEC_PKEY_S, KeyFree>;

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

inline const SEC_DlKey_S *dlBody(const SEC_PKEY_S *k) { return static_cast<const SEC_DlKey_S *>(k->body); }
inline Bytes bigBytes(const SEC_BigInt_S &n) { return Bytes(n.value, n.value + n.length); }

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
