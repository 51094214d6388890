// The CRYPT_ digest functions and the digest creators.
#include "crypto/hash/tavu_digest.h"
#include "crypto/hash/tavu_md4.h"
#include "crypto/hash/tavu_md5.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/hash/tavu_sha256.h"
#include "crypto/hash/tavu_sha512.h"
#include "crypto/hash/tavu_sm3.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "tavu_sftposal.h"

namespace {

// A null data pointer with length 0 stands for the empty message.
const uint8_t kNoData = 0;

// Builds the digest object first, then the context that points to it, and stores the context in
// *out only when both exist, so a failed call leaves *out as it was. The class, its constructor
// and its id are template arguments, so every instance has the plain signature that the creator
// table needs.
template <class T, void (*Ctor)(T *), uint32_t Cid> SEC_ErrCode digestCreat(TavuDigestCtx **out) {
    T *obj = nullptr;
    if (tavu_sftp_malloc(&obj, sizeof(T)) != 0) return SEC_ERR_MALLOC_FAIL;
    Ctor(obj);
    TavuDigestCtx *ctx = nullptr;
    if (tavu_sftp_malloc(&ctx, sizeof(TavuDigestCtx)) != 0) {
        // The constructor has already run, so the object is destroyed before its memory is given
        // back.
        TavuObject_destroy(obj);
        tavu_sftp_free(obj);
        return SEC_ERR_MALLOC_FAIL;
    }
    ctx->digest = obj;
    ctx->cid = Cid;
    *out = ctx;
    return SEC_SUCCESS;
}

// Both pctx and *pctx must be non-null. The digest goes before the context, because it is reached
// through the context; clearing the caller's pointer keeps a later final or free from reaching
// released memory.
void releaseCtx(TavuDigestCtx **pctx) {
    TavuDigestCtx *ctx = *pctx;
    TavuObject_destroy(ctx->digest);
    tavu_sftp_free(ctx->digest);
    tavu_sftp_free(ctx);
    *pctx = nullptr;
}

// Searches the first provider table only. The scan ends at the row whose creator is null, not at
// an id of 0: CID_SM3 is found at index 7, and an unknown id stops at index 8 and gives null.
TavuDigestCreator findCreator(uint32_t cid) {
    const TavuDigestCreatorRow *table = TavuDigest_providers[0];
    for (uint32_t i = 0; table[i].creator != nullptr; i++)
        if (table[i].cid == cid) return table[i].creator;
    return nullptr;
}

} // namespace

SEC_ErrCode MD4_creat(TavuDigestCtx **out) { return digestCreat<TavuMd4, TavuMd4_ctor, CID_MD4>(out); }
SEC_ErrCode MD5_creat(TavuDigestCtx **out) { return digestCreat<TavuMd5, TavuMd5_ctor, CID_MD5>(out); }
SEC_ErrCode SHA1_creat(TavuDigestCtx **out) { return digestCreat<TavuSha1, TavuSha1_ctor, CID_SHA1>(out); }
SEC_ErrCode SHA224_creat(TavuDigestCtx **out) {
    return digestCreat<TavuSha224, TavuSha224_ctor, CID_SHA224>(out);
}
SEC_ErrCode SHA256_creat(TavuDigestCtx **out) {
    return digestCreat<TavuSha256, TavuSha256_ctor, CID_SHA256>(out);
}
SEC_ErrCode SHA384_creat(TavuDigestCtx **out) {
    return digestCreat<TavuSha384, TavuSha384_ctor, CID_SHA384>(out);
}
SEC_ErrCode SHA512_creat(TavuDigestCtx **out) {
    return digestCreat<TavuSha512, TavuSha512_ctor, CID_SHA512>(out);
}
SEC_ErrCode SM3_creat(TavuDigestCtx **out) { return digestCreat<TavuSm3, TavuSm3_ctor, CID_SM3>(out); }

// New rows go above the {0, nullptr} row, since findCreator looks no further than that.
const TavuDigestCreatorRow TavuDigest_creators[] = {
    {CID_MD4, MD4_creat},       {CID_MD5, MD5_creat},       {CID_SHA1, SHA1_creat},
    {CID_SHA224, SHA224_creat}, {CID_SHA256, SHA256_creat}, {CID_SHA384, SHA384_creat},
    {CID_SHA512, SHA512_creat}, {CID_SM3, SM3_creat},       {0, nullptr},
};

const TavuDigestCreatorRow *const TavuDigest_providers[] = {TavuDigest_creators};

// On success the caller owns the new context and must end it with CRYPT_digestFinal or
// CRYPT_digestFree. An old context in *ctx is overwritten, not released.
SEC_ErrCode CRYPT_digestInit(TavuDigestCtx **ctx, uint32_t cid) {
    if (ctx == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestInit: Invalid Context");
        return SEC_ERR_INVALID_ARG;
    }
    TavuDigestCreator creator = findCreator(cid);
    if (creator == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestInit: Invalid Algorithm Id");
        return SEC_ERR_INVALID_ALGID;
    }
    return creator(ctx);
}

// A failed update leaves the context alive, so the caller still has to free it.
SEC_ErrCode CRYPT_digestUpdate(TavuDigestCtx *ctx, const uint8_t *data, uint32_t len) {
    if (ctx == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestUpdate - Null Context ");
        return SEC_ERR_INVALID_CTX;
    }
    if (data == nullptr) {
        if (len != 0) {
            SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestUpdate - Null pucdata ");
            return SEC_ERR_INVALID_ARG;
        }
        data = &kNoData;
    }
    return TavuDigest_update(ctx->digest, data, len) == 1 ? SEC_SUCCESS : CRYPT_OBJECT_FAILED;
}

// Once the checks pass, the context is released and *ctx set to null whether or not the digest
// worked; when an argument check fails, the context stays with the caller.
SEC_ErrCode CRYPT_digestFinal(TavuDigestCtx **ctx, uint8_t *out, uint32_t *outLen) {
    if (ctx == nullptr || out == nullptr || outLen == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestFinal - Invalid Inputs ");
        return SEC_ERR_INVALID_ARG;
    }
    if (*ctx == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "CRYPT_digestFinal - reinterpret_cast failed ");
        return SEC_ERR_INVALID_CTX;
    }
    // The size and the result are taken before releaseCtx, which frees the object they come from.
    void *digest = (*ctx)->digest;
    int done = TavuDigest_final(digest, out);
    *outLen = TavuDigest_size(digest);
    releaseCtx(ctx);
    if (done != 1) {
        SEC_LOG(SEC_LOG_FATAL, "CRYPT_digestFinal - error during hash update ");
        return CRYPT_OBJECT_FAILED;
    }
    return SEC_SUCCESS;
}

void CRYPT_digestFree(TavuDigestCtx **ctx) {
    if (ctx == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestFree - Invalid Inputs ");
        return;
    }
    if (*ctx == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "CRYPT_digestFree - reinterpret_cast failed ");
        return;
    }
    releaseCtx(ctx);
}

SEC_ErrCode CRYPT_digest(uint32_t cid, const uint8_t *data, uint32_t len, uint8_t *out, uint32_t *outLen) {
    if (out == nullptr || outLen == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digest - Invalid argument ");
        return SEC_ERR_INVALID_ARG;
    }
    // Checked before the context exists, so this return has nothing to release.
    if (data == nullptr && len != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_digestUpdate - Null pucdata ");
        return SEC_ERR_INVALID_ARG;
    }
    TavuDigestCtx *ctx = nullptr;
    if (SEC_ErrCode rc = CRYPT_digestInit(&ctx, cid); rc != SEC_SUCCESS) return rc;
    // A failed update must not end in a digest reported as good.
    if (SEC_ErrCode rc = CRYPT_digestUpdate(ctx, data, len); rc != SEC_SUCCESS) {
        CRYPT_digestFree(&ctx);
        return rc;
    }
    // The final call releases the context on success and failure alike, so no free follows.
    return CRYPT_digestFinal(&ctx, out, outLen);
}

// Digest length in bytes, found by id alone without a context; 0 marks an unknown id.
uint32_t CRYPT_digestSize(uint32_t cid) {
    switch (cid) {
    case CID_MD4:
    case CID_MD5:
        return 16;
    case CID_SHA1:
        return 20;
    case CID_SHA224:
        return 28;
    case CID_SHA256:
    case CID_SM3:
        return 32;
    case CID_SHA384:
        return 48;
    case CID_SHA512:
        return 64;
    default:
        return 0;
    }
}

// SHA-384 and SHA-512 work on 1024-bit blocks, hence 128 bytes; the others use 512-bit blocks,
// hence 64. The block does not follow the digest length: SHA-224 has 28 bytes of digest but a
// 64-byte block.
uint32_t CRYPT_digestBlockSize(uint32_t cid) {
    switch (cid) {
    case CID_MD4:
    case CID_MD5:
    case CID_SHA1:
    case CID_SHA224:
    case CID_SHA256:
    case CID_SM3:
        return 64;
    case CID_SHA384:
    case CID_SHA512:
        return 128;
    default:
        return 0;
    }
}
