// Key records of the public-key interface: the key object handed to callers,
// its bodies by key type, and the functions that create, release, inspect
// and copy keys.
#ifndef TAVU_CRYPTO_SEC_PKEY_H
#define TAVU_CRYPTO_SEC_PKEY_H

#include <cstdint>

enum : uint32_t { SEC_BIGINT_MAX_BYTES = 516 };

// One unsigned number: the first `length` bytes of value hold its magnitude,
// big-endian, most significant byte first, no sign byte.
struct SEC_BigInt_S {
    uint32_t length;
    uint8_t value[SEC_BIGINT_MAX_BYTES];
};

static_assert(sizeof(SEC_BigInt_S) == 520, "number record is 520 bytes");

// Key kinds: the first field of every body.
enum : uint32_t { SEC_PKEY_KIND_PUBLIC = 1, SEC_PKEY_KIND_PRIVATE = 2, SEC_PKEY_KIND_PAIR = 3 };

// Codes of the key functions beyond the common ones.
enum : uint32_t {
    SEC_ERR_KEYPAIR_MISMATCH = 0x7301003c,
    SEC_ERR_UNDEFINED_KEY_OP = 0x73020002,
};

// The key object. type is the key type CID (CID_RSA, CID_DSA, CID_ECDSA,
// CID_DH, CID_ECDH; 0 for an empty key); body points to the body of that
// type and is owned. count starts at 1 and nothing raises it: each key has
// one owner, which releases it with CRYPT_PKEY_free.
struct SEC_PKEY_S {
    uint32_t type;
    void *body;
    uint32_t count;
};

// RSA body: two numbers (n, e) for a public key, eight (n, e, d, p, q, dP,
// dQ, qInv) for a private key or a pair.
struct SEC_RsaKey_S {
    uint32_t kind;
    uint32_t bits;
    SEC_BigInt_S *numbers;
};
enum : uint32_t { SEC_RSA_PUB_NUMBERS = 2, SEC_RSA_PRIV_NUMBERS = 8 };

// Body of an RSA parameter key (the input of key-pair generation, owned and
// released by whoever made it, not by CRYPT_PKEY_free): modulus size in
// bits, public exponent length and its big-endian bytes.
struct SEC_RsaPara_S {
    uint32_t bits;
    uint32_t expLen;
    uint8_t exp[SEC_BIGINT_MAX_BYTES];
};

// Discrete-log domain parameters: p, q, g for DSA; p, g, q for DH (q may be
// empty).
struct SEC_DlPara_S {
    SEC_BigInt_S first;
    SEC_BigInt_S second;
    SEC_BigInt_S third;
};

// DSA and DH body.
struct SEC_DlKey_S {
    uint32_t kind;
    SEC_DlPara_S *para;
    SEC_BigInt_S pub;
    SEC_BigInt_S priv;
};

struct SEC_EcPoint_S {
    SEC_BigInt_S x;
    SEC_BigInt_S y;
    uint32_t compressed; // 1: only x is known; y holds 1 for an odd y, 0 for an even one
};

enum : uint32_t { SEC_EC_FIELD_PRIME = 1, SEC_EC_FIELD_BINARY = 2 };
enum : uint32_t { SEC_EC_BASIS_TRINOMIAL = 1, SEC_EC_BASIS_PENTANOMIAL = 2 };

// Binary field in polynomial basis: degree m and the reduction exponents.
struct SEC_EcBinField_S {
    uint32_t degree;
    uint32_t basis;
    uint32_t k1, k2, k3;
};

struct SEC_EcPara_S {
    uint32_t fieldKind;
    uint32_t curveId; // CID of a named curve, 0 for explicit parameters
    union {
        SEC_BigInt_S prime;
        SEC_EcBinField_S binary;
    } field;
    SEC_BigInt_S a;
    SEC_BigInt_S b;
    SEC_EcPoint_S base;
    SEC_BigInt_S order;
    SEC_BigInt_S *cofactor; // owned, may be null
};

// ECDSA and ECDH body.
struct SEC_EcKey_S {
    uint32_t kind;
    SEC_EcPara_S *para;
    SEC_EcPoint_S *pub;
    SEC_BigInt_S *priv;
};

// A new empty key (type 0, no body, count 1), or null when memory runs out.
SEC_PKEY_S *CRYPT_PKEY_new(void);
// Lowers the count and releases (wiping) body and record at zero. A key of an
// unknown type is left as it was. Null is ignored.
void CRYPT_PKEY_free(SEC_PKEY_S *key);
// The key's type, or SEC_ERR_INVALID_ARG for a null key.
uint32_t CRYPT_PKEY_type(const SEC_PKEY_S *key);
// Key size in bits; 0 on any failure.
uint32_t CRYPT_PKEY_bits(const SEC_PKEY_S *key);
uint32_t CRYPT_PKEY_bytes(const SEC_PKEY_S *key);
// The key's kind (1, 2 or 3), or a SEC_ErrCode.
uint32_t CRYPT_PKEY_privORpub(const SEC_PKEY_S *key);
// Copies the key material (not the domain parameters) of src into dst,
// replacing dst's body; 0 or a SEC_ErrCode.
uint32_t CRYPT_PKEY_copy(const SEC_PKEY_S *src, SEC_PKEY_S *dst);
// Copies the domain parameters of src into dst (same type); 0 or a
// SEC_ErrCode.
uint32_t CRYPT_PKEY_copyParam(const SEC_PKEY_S *src, SEC_PKEY_S *dst);
// type - 33 for the known types 33 to 39, 0 (refused) otherwise.
uint32_t CRYPT_keyTypeIndex(uint32_t type);
// 0 when the key can be copied, else a SEC_ErrCode.
uint32_t TavuPkeyCheck(const SEC_PKEY_S *src, const SEC_PKEY_S *dst);
// Number of numbers an RSA body of the given kind holds.
inline uint32_t SEC_rsaNumberCount(uint32_t kind) {
    return kind == SEC_PKEY_KIND_PUBLIC ? SEC_RSA_PUB_NUMBERS : SEC_RSA_PRIV_NUMBERS;
}

#endif
