// Encryption and decryption wrappers, and the setters all wrappers share.
#include <cstring>

#include "crypto/iface/tavu_asymop.h"
#include "crypto/rsa/tavu_rsa_pad.h"

namespace {

// The first two words of every wrapper.
struct WrWords {
    // TavuAsymWr_setDigest writes the first word and TavuAsymWr_setObject the second, through an
    // untyped pointer. A wrapper whose leading fields change order would silently receive the
    // wrong object.
    void *first;
    void *second;
};

enum : uint32_t { kUsePrivate = 2, kUsePublic = 1 };

// The wrapper keeps the blob pointer itself, even when the call fails later. The half is a view
// into the blob's buffer, so nothing is freed here.
uint32_t setHalf(TavuAsymEncWr *wr, TavuAsymKey *blob, bool usePrivate, const char *noHalf, const char *refused) {
    wr->blob = blob;
    uint32_t status = 0;
    TavuByteBuf half = usePrivate ? TavuAsymKey_getPrvKeyIdx(blob, &status) : TavuAsymKey_getPubKeyIdx(blob, &status);
    if (status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "%s", noHalf);
        return status;
    }
    // A missing operation object is reported like a key that the object refuses.
    if (wr->op == nullptr || !TavuAsym_setKey(wr->op, half)) {
        SEC_LOG(SEC_LOG_ERROR, "%s", refused);
        return SEC_ERR_INVALID_PKEY;
    }
    return SEC_SUCCESS;
}

} // namespace

void TavuAsymEncWr_init(TavuAsymEncWr *wr) {
    wr->blob = nullptr;
    wr->op = nullptr;
}

void TavuAsymWr_setObject(void *wr, void *obj) { static_cast<WrWords *>(wr)->second = obj; }
void TavuAsymWr_setDigest(void *wr, void *obj) { static_cast<WrWords *>(wr)->first = obj; }

// Only flag 2 selects the private half; any other value, such as 0, means public.
uint32_t TavuAsymEncWr_setKey(TavuAsymEncWr *wr, TavuAsymKey *blob, uint32_t flag) {
    return setHalf(wr, blob, flag == kUsePrivate, "TavuAsymEncWr_setKey : Obtaining Public Key failed",
                   "TavuAsymEncWr_setKey : Setkey failed");
}

// The default is reversed for decryption: only flag 1 selects the public half, so 0 means private.
uint32_t TavuAsymDecWr_setKey(TavuAsymDecWr *wr, TavuAsymKey *blob, uint32_t flag) {
    return setHalf(wr, blob, flag != kUsePublic, "TavuAsymDecWr_setKey : Obtaining Private Key failed",
                   "TavuAsymDecWr_setKey : Setkey failed");
}

uint32_t TavuAsymEncWr_enc(TavuAsymEncWr *wr, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    *outLen = 0;
    if (inLen > TAVU_RSA_MAX_BYTES) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymEncWr_enc : Large size of cipher text");
        return SEC_ERR_INVALID_DATA_LEN;
    }
    // Starts as a failure, so an operation that leaves status alone is not taken for a success.
    uint32_t status = 1;
    TavuByteBuf res = TavuAsymEnc_enc(wr->op, TavuByteBuf_of(in, inLen), &status);
    if (status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymEncWr_enc : Encryption failed");
        return status;
    }
    // No capacity is passed for out, so the caller must provide room for the whole result. An
    // empty result skips the copy, as its pointer may be null.
    if (res.length != 0) std::memcpy(out, res.data, res.length);
    *outLen = res.length;
    return SEC_SUCCESS;
}

uint32_t TavuAsymDecWr_dec(TavuAsymDecWr *wr, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    *outLen = 0;
    if (inLen > TAVU_RSA_MAX_BYTES) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymDecWr_dec : Large size of cipher text");
        // The same limit as for encryption, but with a different error code.
        return SEC_ERR_LARGE_DATA;
    }
    uint32_t status = 1;
    TavuByteBuf res = TavuAsymDec_dec(wr->op, TavuByteBuf_of(in, inLen), &status);
    if (status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymDecWr_dec : Decryption failed");
        return status;
    }
    if (res.length != 0) {
        std::memcpy(out, res.data, res.length);
        // The result buffer holds recovered plaintext, so it is wiped once the caller has its
        // copy.
        SEC_cleanse(res.data, res.length);
    }
    *outLen = res.length;
    return SEC_SUCCESS;
}
