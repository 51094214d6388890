// The AES-XCBC-MAC creator and its table.
#include "crypto/iface/tavu_blkmac_creat.h"
#include "crypto/mac/tavu_xcbc.h"
#include "tavu_sftposal.h"

// A null creator ends the table, as in the cipher tables.
const TavuMacCreatorRow TavuXcbc_creators[] = {
    {CID_XCBC_AES, Xcbc_AES_creat},
    {0, nullptr},
};

// Builds the MAC object, its AES encryptor and the context around them. Only full success writes
// *out.
SEC_ErrCode Xcbc_AES_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen) {
    if (out == nullptr) return SEC_ERR_INVALID_ARG;
    TavuXcbcAes *mac = nullptr;
    if (tavu_sftp_malloc(&mac, sizeof *mac) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "Xcbc_AES_creat:Memory allocation fail");
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuXcbcAes_ctor(mac);
    TavuAes *aes = nullptr;
    if (tavu_sftp_malloc(&aes, sizeof *aes) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "Xcbc_AES_creat:Memory allocation fail");
        // The encryptor is not attached yet, so the MAC object is freed on its own.
        tavu_sftp_free(mac);
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuAesEnc_ctor(aes);
    // From here the MAC object owns the encryptor: destroying it releases both.
    TavuXcbcAes_setCipher(mac, aes);
    SEC_ErrCode rc = TavuXcbcAes_setKey(mac, key, keyLen);
    TavuMacCtx *ctx = nullptr;
    // The context is allocated only once the key has been accepted; both failures share the
    // cleanup below.
    if (rc == 1 && tavu_sftp_calloc(&ctx, 1, sizeof *ctx) != 0) rc = SEC_ERR_MALLOC_FAIL;
    if (rc != 1) {
        TavuObject_destroy(mac);
        tavu_sftp_free(mac);
        // A key function result of 0 carries no error code, so it is reported as a bad key length.
        return rc != 0 ? rc : SEC_ERR_INVALID_KEY_LEN;
    }
    ctx->mac = mac;
    // A second pointer to the encryptor that the MAC object owns; releasing it through aux as well
    // would free it twice.
    ctx->aux = aes;
    *out = ctx;
    return SEC_SUCCESS;
}
