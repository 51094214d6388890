// The CRYPT_ HMAC functions and the HMAC creators.
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/mac/tavu_hmac.h"
#include "tavu_sftposal.h"

namespace {

// A null data pointer with length 0 stands for no data.
const uint8_t kNoData = 0;

void freeMac(void *mac) {
    TavuObject_destroy(mac);
    tavu_sftp_free(mac);
}

// The MAC kinds share the TavuHmac type, so only the constructor and the key setter vary. The MAC
// is built and keyed before the context is allocated, and *out is written last, so a failed call
// leaves it unchanged.
template <int (*Ctor)(TavuHmac *), int (*SetKey)(TavuHmac *, const uint8_t *, uint32_t)>
SEC_ErrCode hmacCreat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen) {
    TavuHmac *mac = nullptr;
    if (tavu_sftp_malloc(&mac, sizeof(TavuHmac)) != 0) return SEC_ERR_MALLOC_FAIL;
    // Unlike the digest constructors, this one returns a result, and anything but 1 is reported as
    // a failed allocation.
    if (Ctor(mac) != 1) {
        freeMac(mac);
        return SEC_ERR_MALLOC_FAIL;
    }
    SetKey(mac, key, keyLen);
    TavuMacCtx *ctx = nullptr;
    if (tavu_sftp_calloc(&ctx, 1, sizeof(TavuMacCtx)) != 0) {
        freeMac(mac);
        return SEC_ERR_MALLOC_FAIL;
    }
    ctx->mac = mac;
    *out = ctx;
    return SEC_SUCCESS;
}

// Walks to the row with a null creator. The table is defined further down, so this use relies on
// its declaration in the header.
TavuMacCreator findCreator(uint32_t cid) {
    for (uint32_t i = 0; TavuHmac_creators[i].creator != nullptr; i++)
        if (TavuHmac_creators[i].cid == cid) return TavuHmac_creators[i].creator;
    return nullptr;
}

} // namespace

// Pastes Class into the names of its two functions: TavuHmacMd4 selects TavuHmacMd4_ctor and
// TavuHmacMd4_setKey.
#define TAVU_HMAC_CREATOR(Name, Class)                                                             \
    SEC_ErrCode Name(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen) {                      \
        return hmacCreat<Class##_ctor, Class##_setKey>(out, key, keyLen);                          \
    }
TAVU_HMAC_CREATOR(HMAC_MD4_creat, TavuHmacMd4)
TAVU_HMAC_CREATOR(HMAC_MD5_creat, TavuHmacMd5)
TAVU_HMAC_CREATOR(HMAC_SHA1_creat, TavuHmacSha1)
TAVU_HMAC_CREATOR(HMAC_SHA224_creat, TavuHmacSha224)
TAVU_HMAC_CREATOR(HMAC_SHA256_creat, TavuHmacSha256)
TAVU_HMAC_CREATOR(HMAC_SHA384_creat, TavuHmacSha384)
TAVU_HMAC_CREATOR(HMAC_SHA512_creat, TavuHmacSha512)
TAVU_HMAC_CREATOR(HMAC_SM3_creat, TavuHmacSm3)
#undef TAVU_HMAC_CREATOR

const TavuMacCreatorRow TavuHmac_creators[] = {
    {CID_HMAC_MD4, HMAC_MD4_creat},       {CID_HMAC_MD5, HMAC_MD5_creat},
    {CID_HMAC_SHA1, HMAC_SHA1_creat},     {CID_HMAC_SHA224, HMAC_SHA224_creat},
    {CID_HMAC_SHA256, HMAC_SHA256_creat}, {CID_HMAC_SHA384, HMAC_SHA384_creat},
    {CID_HMAC_SHA512, HMAC_SHA512_creat}, {CID_HMAC_SM3, HMAC_SM3_creat},
    {0, nullptr},
};

// A null key is accepted only with length 0. On success the caller owns *ctx until CRYPT_hmacFinal
// releases it.
SEC_ErrCode CRYPT_hmacInit(TavuMacCtx **ctx, uint32_t cid, const uint8_t *key, uint32_t keyLen) {
    if (ctx == nullptr || (key == nullptr && keyLen != 0)) return SEC_ERR_INVALID_ARG;
    TavuMacCreator creator = findCreator(cid);
    if (creator == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_hmacInit: Invalid Algorithm Id");
        return SEC_ERR_INVALID_ALGID;
    }
    return creator(ctx, key, keyLen);
}

SEC_ErrCode CRYPT_hmacUpdate(TavuMacCtx *ctx, const uint8_t *data, uint32_t len) {
    if (ctx == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_hmacUpdate - Null Context ");
        return SEC_ERR_INVALID_CTX;
    }
    if (data == nullptr) {
        if (len != 0) {
            SEC_LOG(SEC_LOG_ERROR, "CRYPT_hmacUpdate - Null pucdata ");
            return SEC_ERR_INVALID_ARG;
        }
        data = &kNoData;
    }
    // A nonzero result counts as success here, while CRYPT_digestUpdate asks for exactly 1.
    return TavuDigest_update(ctx->mac, data, len) != 0 ? SEC_SUCCESS : CRYPT_OBJECT_FAILED;
}

// Null arguments are refused before anything is released, so the caller still holds its context
// then. After those checks the MAC and the context are freed and *ctx becomes null.
SEC_ErrCode CRYPT_hmacFinal(TavuMacCtx **ctx, uint8_t *out, uint32_t *outLen) {
    if (ctx == nullptr || out == nullptr || outLen == nullptr) return SEC_ERR_INVALID_ARG;
    if (*ctx == nullptr) return SEC_ERR_INVALID_CTX;
    void *mac = (*ctx)->mac;
    const int done = TavuDigest_final(mac, out);
    // The length is read while the MAC still exists, and only on success; a failed call leaves
    // *outLen as it was.
    if (done != 0) *outLen = TavuDigest_size(mac);
    // Released on both paths: a caller abandons a failed MAC through here.
    freeMac(mac);
    tavu_sftp_free(*ctx);
    *ctx = nullptr;
    return done != 0 ? SEC_SUCCESS : CRYPT_OBJECT_FAILED;
}
