// Cipher adapters over the CRYPT_ symmetric functions.
#include "ssh/tavu_ssh_cipher.h"

#include "ssh/tavu_ssh_error.h"

namespace {

const uint32_t kFuncEncryptInit = 178;
const uint32_t kFuncDecryptInit = 179;
const uint32_t kFuncEncryptUpdate = 180;
const uint32_t kFuncDecryptUpdate = 181;

// The packet layer hands over whole blocks: no padding.
uint32_t algId(const tavu_ssh_cipher_algo *row) { return TAVU_SYM_ALG(row->cid, TAVU_PAD_NONE); }

int update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out, bool decrypt) {
    uint32_t outLen = 0;
    SEC_ErrCode rc = decrypt ? CRYPT_decryptUpdate(ctx, in, len, out, &outLen)
                             : CRYPT_encryptUpdate(ctx, in, len, out, &outLen);
    if (rc != SEC_SUCCESS) {
        tavu_ssh_error_push(decrypt ? kFuncDecryptUpdate : kFuncEncryptUpdate, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return static_cast<int>(outLen);
}

} // namespace

int tavu_ssh_cipher_encrypt_init(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                 const uint8_t *key) {
    if (CRYPT_encryptInit(ctx, algId(row), key, row->key_len, iv, row->iv_len) != SEC_SUCCESS) {
        tavu_ssh_error_push(kFuncEncryptInit, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return 0;
}

int tavu_ssh_cipher_decrypt_init(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                 const uint8_t *key) {
    if (CRYPT_decryptInit(ctx, algId(row), key, row->key_len, iv, row->iv_len) != SEC_SUCCESS) {
        tavu_ssh_error_push(kFuncDecryptInit, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return 0;
}

int tavu_ssh_cipher_encrypt_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out) {
    return update(ctx, in, len, out, false);
}

int tavu_ssh_cipher_decrypt_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out) {
    return update(ctx, in, len, out, true);
}

int tavu_ssh_cipher_encrypt_final(CRYPT_SYM_CTX **ctx, uint8_t *out) {
    uint32_t outLen = 0;
    return static_cast<int>(CRYPT_encryptFinal(ctx, out, &outLen));
}

int tavu_ssh_cipher_decrypt_final(CRYPT_SYM_CTX **ctx, uint8_t *out) {
    uint32_t outLen = 0;
    return static_cast<int>(CRYPT_decryptFinal(ctx, out, &outLen));
}

int tavu_ssh_cipher_none_update(CRYPT_SYM_CTX *, const uint8_t *, uint32_t, uint8_t *) { return 0; }
