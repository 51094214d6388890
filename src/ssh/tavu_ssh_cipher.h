// Cipher adapters: every real cipher row runs through these six functions,
// the row giving the sizes and the cipher CID. Packets are whole cipher
// blocks, encrypted and decrypted in place; no padding is added.
#ifndef TAVU_SSH_CIPHER_H
#define TAVU_SSH_CIPHER_H

#include "ssh/tavu_ssh_algo.h"

int tavu_ssh_cipher_encrypt_init(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                 const uint8_t *key);
int tavu_ssh_cipher_decrypt_init(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                 const uint8_t *key);
int tavu_ssh_cipher_encrypt_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out);
int tavu_ssh_cipher_decrypt_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out);
int tavu_ssh_cipher_encrypt_final(CRYPT_SYM_CTX **ctx, uint8_t *out);
int tavu_ssh_cipher_decrypt_final(CRYPT_SYM_CTX **ctx, uint8_t *out);
// The "none" row's updates: the data stay as they are; 0.
int tavu_ssh_cipher_none_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out);

#endif
