// MAC adapters: HMAC-SHA1 and HMAC-MD5 over the packet sequence number and
// the packet, with the key slot that owns the derived key bytes.
#ifndef TAVU_SSH_HMAC_H
#define TAVU_SSH_HMAC_H

#include "ssh/tavu_ssh_algo.h"

void tavu_ssh_hmac_set_key(uint8_t **slot, uint8_t *key);
void tavu_ssh_hmac_free_key(uint8_t **slot, uint32_t keyLen);
// Full-length MACs: 20 and 16 bytes written and returned.
int tavu_ssh_hmac_sha1(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
int tavu_ssh_hmac_md5(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
// Truncated MACs: 12 bytes written; the result is still 20 or 16.
int tavu_ssh_hmac_sha1_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
int tavu_ssh_hmac_md5_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
// The "none" row: writes nothing, 0.
int tavu_ssh_mac_none_compute(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);

#endif
