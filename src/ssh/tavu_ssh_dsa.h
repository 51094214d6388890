// "ssh-dss" host-key adapters: DSA signatures as 40 bytes of r and s, and
// public-key blobs (string "ssh-dss", mpint p, q, g, y).
#ifndef TAVU_SSH_DSA_H
#define TAVU_SSH_DSA_H

#include "ssh/tavu_ssh_algo.h"

enum : uint32_t { TAVU_SSH_DSS_SIG_HALF = 20 };

// The 40-byte r || s of a DER signature SEQUENCE { INTEGER r, INTEGER s },
// each right-aligned in 20 bytes: 0, or -1 when the value is not of that
// form or a number has more than 20 significant bytes.
int tavu_ssh_dsa_sig_from_der(const uint8_t *der, uint32_t len, uint8_t out[2 * TAVU_SSH_DSS_SIG_HALF]);

int tavu_ssh_dsa_sign(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, uint32_t len, uint8_t **blob);
int tavu_ssh_dsa_verify(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, const uint8_t *sig,
                        uint32_t sigLen);
uint32_t tavu_ssh_dsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key);
uint32_t tavu_ssh_dsa_decode_pub_blob(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key);

#endif
