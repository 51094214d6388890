// Sign and verify wrappers: they feed the digest and hand its value to the
// signer or verifier of the set.
#include <cstring>

#include "crypto/hash/tavu_digest.h"
#include "crypto/iface/tavu_asymop.h"
#include "tavu_sftposal.h"

namespace {

// Carries a signature from key to result in three steps: setKey gives the operation object its
// half of the blob, update feeds the digest, and final takes the digest value and passes it to the
// signer or verifier. The sign and verify entry points share the helpers here and differ in the
// half they take and the log texts. The digest and operation object must be in the wrapper before
// final, which frees only its own hash buffer.
int setHalf(TavuAsymSigWr *wr, TavuAsymKey *blob, uint32_t *status, bool usePrivate, const char *noHalf,
            const char *refused) {
    wr->blob = blob;
    *status = 0;
    TavuByteBuf half = usePrivate ? TavuAsymKey_getPrvKeyIdx(blob, status) : TavuAsymKey_getPubKeyIdx(blob, status);
    if (*status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "%s", noHalf);
        return 0;
    }
    // A missing operation object is reported like a refused key, while a missing half keeps the
    // status of the accessor.
    if (wr->op == nullptr || !TavuAsym_setKey(wr->op, half)) {
        SEC_LOG(SEC_LOG_ERROR, "%s", refused);
        *status = SEC_ERR_INVALID_PKEY;
        return 0;
    }
    return 1;
}

// Non-zero means success here, the reverse of TavuAsymSigWr_final, where success is 0.
int update(TavuAsymSigWr *wr, const uint8_t *data, uint32_t len, const char *noDigest) {
    if (wr == nullptr) return 0;
    if (wr->digest == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s", noDigest);
        return 0;
    }
    return TavuDigest_update(wr->digest, data, len);
}

// A buffer of the digest's size holding its final value; null on failure.
uint8_t *finishDigest(void *digest, uint32_t *len) {
    *len = TavuDigest_size(digest);
    uint8_t *hash = nullptr;
    // A digest size of 0 still requests one byte, so a null result can only mean a failed
    // allocation; *len stays 0.
    if (tavu_sftp_malloc(&hash, *len == 0 ? 1 : *len) != 0) return nullptr;
    TavuDigest_final(digest, hash);
    return hash;
}

} // namespace

void TavuAsymSigWr_init(TavuAsymSigWr *wr) {
    wr->digest = nullptr;
    wr->op = nullptr;
    wr->blob = nullptr;
}

int TavuAsymSigWr_setKey(TavuAsymSigWr *wr, TavuAsymKey *blob, uint32_t *status) {
    return setHalf(wr, blob, status, true, "TavuAsymSigWr_setKey : Obtaining Private Key failed",
                   "TavuAsymSigWr_setKey : SetKey failed");
}

int TavuAsymVerWr_setKey(TavuAsymVerWr *wr, TavuAsymKey *blob, uint32_t *status) {
    return setHalf(wr, blob, status, false, "TavuAsymVerWr_setKey : Obtaining Public Key failed",
                   "TavuAsymVerWr_setKey : SetKey failed");
}

int TavuAsymSigWr_update(TavuAsymSigWr *wr, const uint8_t *data, uint32_t len) {
    return update(wr, data, len, "TavuAsymSigWr_update : Parameters not set");
}

int TavuAsymVerWr_update(TavuAsymVerWr *wr, const uint8_t *data, uint32_t len) {
    return update(wr, data, len, "TavuAsymVerWr_update : Parameters not set");
}

uint32_t TavuAsymSigWr_final(TavuAsymSigWr *wr, uint8_t *out, uint32_t *outLen) {
    if (wr == nullptr) return 1;
    if (wr->digest == nullptr || wr->op == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymSigWr_final : Parameters not set");
        return 1;
    }
    uint32_t hashLen = 0;
    uint8_t *hash = finishDigest(wr->digest, &hashLen);
    if (hash == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymSigWr_final : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // Starts as a failure, so a signer that returns without setting it is not taken for a success.
    uint32_t status = 1;
    TavuByteBuf sig = TavuAsymSig_sigGen(wr->op, TavuByteBuf{hash, hashLen}, &status);
    // The hash serves only the signing call, so one free before the status check covers both
    // outcomes.
    tavu_sftp_free(hash);
    if (status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymSigWr_final : Signing failed");
        return status;
    }
    // An empty signature skips the copy, since its data pointer may be null, and is reported with
    // length 0.
    if (sig.length != 0) std::memcpy(out, sig.data, sig.length);
    *outLen = sig.length;
    return SEC_SUCCESS;
}

// An incomplete wrapper or a failed allocation gives 0 too, so the caller cannot tell these from
// an invalid signature except by the log.
int TavuAsymVerWr_final(TavuAsymVerWr *wr, const uint8_t *sig, uint32_t sigLen) {
    if (wr == nullptr) return 0;
    if (wr->digest == nullptr || wr->op == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymVerWr_final : Parameters not set");
        return 0;
    }
    uint32_t hashLen = 0;
    uint8_t *hash = finishDigest(wr->digest, &hashLen);
    if (hash == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymVerWr_final : Memory Allocation failed");
        return 0;
    }
    int valid = TavuAsymVer_sigVri(wr->op, TavuByteBuf_of(sig, sigLen), TavuByteBuf{hash, hashLen});
    tavu_sftp_free(hash);
    return valid;
}
