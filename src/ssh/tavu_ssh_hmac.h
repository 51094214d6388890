// MAC adapters: HMAC-SHA1 and HMAC-MD5 over the packet sequence number and
// the packet, with the key slot that owns the derived key.
#ifndef TAVU_SSH_HMAC_H
#define TAVU_SSH_HMAC_H

#include "crypto/mac/tavu_hmac_keyed.h"
#include "ssh/tavu_ssh_algo.h"

// Set key: the slot takes the key over; the key's block is wiped and freed
// and the slot holds the key together with the HMAC states keyed from it
// once (empty when that allocation fails: every MAC then fails). Free key:
// wipes and frees the slot's block and clears the slot; an empty slot is
// left alone (the length argument is of no use).
void tavu_ssh_hmac_sha1_set_key(uint8_t **slot, uint8_t *key);
void tavu_ssh_hmac_md5_set_key(uint8_t **slot, uint8_t *key);
void tavu_ssh_hmac_free_key(uint8_t **slot, uint32_t keyLen);
// The keyed HMAC-SHA1 states of a slot of an HMAC-SHA1 row (full or 96),
// for the one-pass cipher and MAC; null for other rows and an empty slot.
const TavuHmacKeyed *tavu_ssh_hmac_sha1_keyed(const tavu_ssh_mac_algo *row, uint8_t *const *slot);
// Full-length MACs: 20 and 16 bytes written and returned.
int tavu_ssh_hmac_sha1(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
int tavu_ssh_hmac_md5(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
// Truncated MACs: 12 bytes written; the result is still 20 or 16.
int tavu_ssh_hmac_sha1_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
int tavu_ssh_hmac_md5_96(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);
// The "none" row: writes nothing, 0.
int tavu_ssh_mac_none_compute(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data, uint32_t len);

#endif
