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

struct tavu_ssh_direction_state;

// Cipher and MAC of a whole packet of one direction, with its sequence
// number: in one pass for an AES-CBC row with HMAC-SHA1 or HMAC-SHA1-96 where
// the processor allows it and the fast paths are on, else the MAC row and the
// cipher row one after the other. The MAC (the row's mac_len bytes) is over
// the plaintext. Results: 0; -1 the MAC failed; -2 the cipher failed (each
// with its error word).
//
// Seal: encrypts the len bytes at packet in place, the MAC into mac.
int tavu_ssh_cipher_seal(tavu_ssh_direction_state *d, uint8_t *packet, uint32_t len, uint8_t *mac);
// Open head: decrypts the first len bytes of an incoming packet in place,
// before the rest is read; where the one pass runs, straight through the
// AES-CBC state (no staging in the cipher context). 0, or -2.
int tavu_ssh_cipher_open_head(tavu_ssh_direction_state *d, uint8_t *head, uint32_t len);
// Open: the first head bytes of the packet are decrypted already; decrypts
// the rest in place and writes the MAC of all len bytes into mac.
int tavu_ssh_cipher_open(tavu_ssh_direction_state *d, uint8_t *packet, uint32_t head, uint32_t len, uint8_t *mac);

#endif
