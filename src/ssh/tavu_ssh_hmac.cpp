// MAC adapters: the HMAC keyed once per key (the fast path), or the CRYPT_
// HMAC functions keyed per packet (the plain path).
#include "ssh/tavu_ssh_hmac.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "tavu_sftposal.h"

namespace {

const uint32_t kFuncHmacSha1 = 182;
const uint32_t kFuncHmacMd5 = 183;

const uint32_t kSha1Len = 20;
const uint32_t kMd5Len = 16;
const uint32_t kTruncatedLen = 12;

// What a MAC key slot holds: the derived key for the plain path and the
// states keyed from it once. Wiped as a whole when the key goes.
struct SlotKey {
    uint8_t raw[kSha1Len]; // the row's key_len bytes
    TavuHmacKeyed keyed;
};

const SlotKey *slotKey(uint8_t *const *slot) { return reinterpret_cast<const SlotKey *>(*slot); }

// Takes the derived key over: its bytes move into a new slot block and the
// block they came in is wiped and freed. A failed allocation leaves the slot
// empty, so every MAC with it fails.
void setKey(uint8_t **slot, uint8_t *key, uint32_t keyLen,
            void (*keyOnce)(TavuHmacKeyed *, const uint8_t *, uint32_t)) {
    SlotKey *k = nullptr;
    if (tavu_sftp_malloc(&k, sizeof *k) == 0) {
        std::memset(k, 0, sizeof *k);
        std::memcpy(k->raw, key, keyLen);
        keyOnce(&k->keyed, key, keyLen);
    }
    SEC_cleanse(key, keyLen);
    tavu_sftp_free(key);
    *slot = reinterpret_cast<uint8_t *>(k);
}

// HMAC(key, seq || data) into out (macLen bytes), keyed per call: macLen,
// or -1.
int hmacPlain(uint32_t cid, uint32_t funcId, uint32_t macLen, const uint8_t *key, uint8_t *out, uint32_t seq,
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

int hmac(uint32_t cid, uint32_t funcId, uint32_t macLen, uint8_t *const *slot, uint8_t *out, uint32_t seq,
         const uint8_t *data, uint32_t len) {
    const SlotKey *k = slotKey(slot);
    if (k == nullptr || (data == nullptr && len != 0)) {
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    if (!tavu_ssh_fast_paths()) return hmacPlain(cid, funcId, macLen, k->raw, out, seq, data, len);
    uint8_t seqBytes[4];
    tavu_ssh_put_uint32(seqBytes, seq);
    if (cid == CID_HMAC_SHA1) TavuHmacSha1_macKeyed(&k->keyed, seqBytes, 4, data, len, out);
    else TavuHmacMd5_macKeyed(&k->keyed, seqBytes, 4, data, len, out);
    return static_cast<int>(macLen);
}

// The full HMAC into a local buffer, its first 12 bytes to out.
int truncated(uint32_t cid, uint32_t funcId, uint32_t macLen, uint8_t *const *slot, uint8_t *out, uint32_t seq,
              const uint8_t *data, uint32_t len) {
    uint8_t full[kSha1Len];
    int rc = hmac(cid, funcId, macLen, slot, full, seq, data, len);
    if (rc >= 0) tavu_sftp_memcpy(out, full, kTruncatedLen);
    SEC_cleanse(full, sizeof full);
    return rc;
}

} // namespace

void tavu_ssh_hmac_sha1_set_key(uint8_t **slot, uint8_t *key) { setKey(slot, key, kSha1Len, TavuHmacSha1_keyOnce); }

void tavu_ssh_hmac_md5_set_key(uint8_t **slot, uint8_t *key) { setKey(slot, key, kMd5Len, TavuHmacMd5_keyOnce); }

void tavu_ssh_hmac_free_key(uint8_t **slot, uint32_t) {
    if (*slot == nullptr) return;
    SEC_cleanse(*slot, sizeof(SlotKey));
    tavu_sftp_free(*slot);
    *slot = nullptr;
}

const TavuHmacKeyed *tavu_ssh_hmac_sha1_keyed(const tavu_ssh_mac_algo *row, uint8_t *const *slot) {
    if (row->compute != tavu_ssh_hmac_sha1 && row->compute != tavu_ssh_hmac_sha1_96) return nullptr;
    const SlotKey *k = slotKey(slot);
    return k == nullptr ? nullptr : &k->keyed;
}

int tavu_ssh_hmac_sha1(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return hmac(CID_HMAC_SHA1, kFuncHmacSha1, kSha1Len, slot, out, seq, data, len);
}

int tavu_ssh_hmac_md5(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return hmac(CID_HMAC_MD5, kFuncHmacMd5, kMd5Len, slot, out, seq, data, len);
}

int tavu_ssh_hmac_sha1_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return truncated(CID_HMAC_SHA1, kFuncHmacSha1, kSha1Len, slot, out, seq, data, len);
}

int tavu_ssh_hmac_md5_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len) {
    return truncated(CID_HMAC_MD5, kFuncHmacMd5, kMd5Len, slot, out, seq, data, len);
}

int tavu_ssh_mac_none_compute(uint8_t *const *, uint8_t *, uint32_t, const uint8_t *, uint32_t) { return 0; }
