// MAC adapters over the CRYPT_ HMAC functions.
#include "ssh/tavu_ssh_hmac.h"

#include "crypto/common/sec_common.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "ssh/tavu_ssh_error.h"
#include "tavu_sftposal.h"

namespace {

const uint32_t kFuncHmacSha1 = 182;
const uint32_t kFuncHmacMd5 = 183;

const uint32_t kSha1Len = 20;
const uint32_t kMd5Len = 16;
const uint32_t kTruncatedLen = 12;

// HMAC(key, seq || data) into out (macLen bytes): macLen, or -1.
int hmac(uint32_t cid, uint32_t funcId, uint32_t macLen, const uint8_t *key, uint8_t *out, uint32_t seq,
         const uint8_t *data, uint32_t len) {
    TavuMacCtx *ctx = nullptr;
    if (CRYPT_hmacInit(&ctx, cid, key, macLen) != SEC_SUCCESS) {
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    uint8_t seqBytes[4];
    tavu_ssh_put_uint32(seqBytes, seq);
    bool ok = CRYPT_hmacUpdate(ctx, seqBytes, 4) == SEC_SUCCESS && CRYPT_hmacUpdate(ctx, data, len) == SEC_SUCCESS;
    // The final call also releases the context after a failed update.
    uint32_t outLen = 0;
    SEC_ErrCode rc = CRYPT_hmacFinal(&ctx, out, &outLen);
    if (!ok || rc != SEC_SUCCESS) {
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return static_cast<int>(macLen);
}

// The full HMAC into a local buffer, its first 12 bytes to out.
int truncated(uint32_t cid, uint32_t funcId, uint32_t macLen, const uint8_t *key, uint8_t *out, uint32_t seq,
              const uint8_t *data, uint32_t len) {
    uint8_t full[kSha1Len];
    int rc = hmac(cid, funcId, macLen, key, full, seq, data, len);
    if (rc >= 0) tavu_sftp_memcpy(out, full, kTruncatedLen);
    SEC_cleanse(full, sizeof full);
    return rc;
}

} // namespace

void tavu_ssh_hmac_set_key(uint8_t **slot, uint8_t *key) { *slot = key; }

void tavu_ssh_hmac_free_key(uint8_t **slot, uint32_t keyLen) {
    if (*slot == nullptr) return;
    SEC_cleanse(*slot, keyLen);
    tavu_sftp_free(*slot);
    *slot = nullptr;
}

int tavu_ssh_hmac_sha1(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return hmac(CID_HMAC_SHA1, kFuncHmacSha1, kSha1Len, *slot, out, seq, data, len);
}

int tavu_ssh_hmac_md5(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return hmac(CID_HMAC_MD5, kFuncHmacMd5, kMd5Len, *slot, out, seq, data, len);
}

int tavu_ssh_hmac_sha1_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return truncated(CID_HMAC_SHA1, kFuncHmacSha1, kSha1Len, *slot, out, seq, data, len);
}

int tavu_ssh_hmac_md5_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return truncated(CID_HMAC_MD5, kFuncHmacMd5, kMd5Len, *slot, out, seq, data, len);
}

int tavu_ssh_mac_none_compute(uint8_t *const *, uint8_t *, uint32_t, const uint8_t *, uint32_t) { return 0; }
