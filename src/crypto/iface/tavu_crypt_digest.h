// The digest and MAC functions of the CRYPT_ interface: contexts created
// from a CID through the creator tables, fed with data, finished into the
// caller's buffer (which releases them), the one-shot digest and the size
// tables.
#ifndef TAVU_CRYPTO_IFACE_CRYPT_DIGEST_H
#define TAVU_CRYPTO_IFACE_CRYPT_DIGEST_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"

// A digest context: its algorithm and the digest object it owns.
struct TavuDigestCtx {
    uint32_t cid;
    void *digest; // a TavuDigest object
};

// A MAC context: the MAC object it owns; aux is set only by the block-cipher
// MACs (the AES encryptor of AES-XCBC-MAC) and null otherwise.
struct TavuMacCtx {
    uint32_t reserved;
    void *mac; // a TavuDigest object
    void *aux;
};

// The plain result 1: the digest or MAC object reported a failure.
constexpr SEC_ErrCode CRYPT_OBJECT_FAILED = 1;

// Calling order: init, any number of updates, then exactly one final (for a
// digest, CRYPT_digestFree instead when it is abandoned). The final writes
// the output (the caller sizes it for the algorithm), releases the context
// and sets the caller's pointer to null.
SEC_ErrCode CRYPT_digestInit(TavuDigestCtx **ctx, uint32_t cid);
SEC_ErrCode CRYPT_digestUpdate(TavuDigestCtx *ctx, const uint8_t *data, uint32_t len);
SEC_ErrCode CRYPT_digestFinal(TavuDigestCtx **ctx, uint8_t *out, uint32_t *outLen);
void CRYPT_digestFree(TavuDigestCtx **ctx);
SEC_ErrCode CRYPT_digest(uint32_t cid, const uint8_t *data, uint32_t len, uint8_t *out, uint32_t *outLen);
// Lengths in bytes; 0 for a CID that is not a digest.
uint32_t CRYPT_digestSize(uint32_t cid);
uint32_t CRYPT_digestBlockSize(uint32_t cid);

// A null key with length 0 is the empty key.
SEC_ErrCode CRYPT_hmacInit(TavuMacCtx **ctx, uint32_t cid, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode CRYPT_hmacUpdate(TavuMacCtx *ctx, const uint8_t *data, uint32_t len);
// Releases the context also when the MAC object fails (result 1, length
// not written).
SEC_ErrCode CRYPT_hmacFinal(TavuMacCtx **ctx, uint8_t *out, uint32_t *outLen);

// ---- Creators and their tables ----------------------------------------------

typedef SEC_ErrCode (*TavuDigestCreator)(TavuDigestCtx **out);
typedef SEC_ErrCode (*TavuMacCreator)(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);

struct TavuDigestCreatorRow {
    uint32_t cid;
    TavuDigestCreator creator;
};
struct TavuMacCreatorRow {
    uint32_t cid;
    TavuMacCreator creator;
};

// Ended by {0, null}; each is the one entry of its provider list.
extern const TavuDigestCreatorRow TavuDigest_creators[];
extern const TavuDigestCreatorRow *const TavuDigest_providers[];
extern const TavuMacCreatorRow TavuHmac_creators[];

SEC_ErrCode MD4_creat(TavuDigestCtx **out);
SEC_ErrCode MD5_creat(TavuDigestCtx **out);
SEC_ErrCode SHA1_creat(TavuDigestCtx **out);
SEC_ErrCode SHA224_creat(TavuDigestCtx **out);
SEC_ErrCode SHA256_creat(TavuDigestCtx **out);
SEC_ErrCode SHA384_creat(TavuDigestCtx **out);
SEC_ErrCode SHA512_creat(TavuDigestCtx **out);
SEC_ErrCode SM3_creat(TavuDigestCtx **out);

SEC_ErrCode HMAC_MD4_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_MD5_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_SHA1_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_SHA224_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_SHA256_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_SHA384_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_SHA512_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode HMAC_SM3_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);

#endif
