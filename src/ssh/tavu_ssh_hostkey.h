// Pieces shared by the "ssh-rsa" and "ssh-dss" adapters.
#ifndef TAVU_SSH_HOSTKEY_H
#define TAVU_SSH_HOSTKEY_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"
#include "ssh/tavu_ssh_enc_dec.h"

// Reads the leading name string of a blob: 0 when it is exactly name (and not
// empty), else -1.
int tavu_ssh_hostkey_read_name(tavu_ssh_reader *r, const char *name);
// Reads one mpint (one leading zero byte dropped) into a number record: 0,
// or -1 when it runs past the blob, exceeds the record or allocation fails.
int tavu_ssh_hostkey_read_number(tavu_ssh_reader *r, SEC_BigInt_S *out);
// A new key of the given type whose zeroed body of bodySize bytes is marked
// public, or null.
SEC_PKEY_S *tavu_ssh_hostkey_new_public_key(uint32_t type, uint32_t bodySize);
// Writes string name at dst: its length with the prefix.
uint32_t tavu_ssh_hostkey_put_name(uint8_t *dst, const char *name);
// Writes a number record as an mpint.
uint32_t tavu_ssh_hostkey_put_number(uint8_t *dst, const SEC_BigInt_S *n);

#endif
