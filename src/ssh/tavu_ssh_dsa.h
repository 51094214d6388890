// "ssh-dss" host-key adapters: DSA signatures as 40 bytes of r and s, and
// public-key blobs (string "ssh-dss", mpint p, q, g, y).
#ifndef TAVU_SSH_DSA_H
#define TAVU_SSH_DSA_H

#include "ssh/tavu_ssh_algo.h"

int tavu_ssh_dsa_sign(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, uint32_t len, uint8_t **blob);
int tavu_ssh_dsa_verify(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, const uint8_t *sig,
                        uint32_t sigLen);
uint32_t tavu_ssh_dsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key);
uint32_t tavu_ssh_dsa_decode_pub_blob(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key);

#endif
