// "ssh-rsa" host-key adapters: PKCS#1 v1.5 signatures and public-key blobs
// (string "ssh-rsa", mpint e, mpint n).
#ifndef TAVU_SSH_RSA_H
#define TAVU_SSH_RSA_H

#include "ssh/tavu_ssh_algo.h"

int tavu_ssh_rsa_sign(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, uint32_t len, uint8_t **blob);
int tavu_ssh_rsa_verify(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, const uint8_t *sig,
                        uint32_t sigLen);
uint32_t tavu_ssh_rsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key);
uint32_t tavu_ssh_rsa_decode_pub_blob(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key);

#endif
