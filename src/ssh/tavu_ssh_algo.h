// The algorithms the SSH client can negotiate: their ids and wire names, and
// per kind a table of rows binding an id to the functions that carry the
// algorithm out. The packet layer encrypts, computes MACs and compresses only
// through these rows; key exchange and authentication pick rows by id.
#ifndef TAVU_SSH_ALGO_H
#define TAVU_SSH_ALGO_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "ssh/tavu_ssh_enc_dec.h"

struct tavu_ssh_session_ctx;

// Algorithm ids.
enum : uint32_t {
    TAVU_SSH_CIPHER_AES256_CBC = 0x20001,
    TAVU_SSH_CIPHER_AES192_CBC = 0x20002,
    TAVU_SSH_CIPHER_AES128_CBC = 0x20003,
    TAVU_SSH_CIPHER_3DES_CBC = 0x20004,
    TAVU_SSH_CIPHER_ARCFOUR = 0x20005,
    TAVU_SSH_CIPHER_NONE = 0x20006,

    TAVU_SSH_MAC_HMAC_SHA1_96 = 0x60001,
    TAVU_SSH_MAC_HMAC_SHA1 = 0x60002,
    TAVU_SSH_MAC_HMAC_MD5_96 = 0x60003,
    TAVU_SSH_MAC_HMAC_MD5 = 0x60004,
    TAVU_SSH_MAC_NONE = 0x60005,

    TAVU_SSH_KEX_DH_GROUP1_SHA1 = 0x40001,
    TAVU_SSH_KEX_DH_GROUP14_SHA1 = 0x40002,
    TAVU_SSH_KEX_DH_GEX_SHA1 = 0x40003,

    TAVU_SSH_COMP_ZLIB = 0x30001,
    TAVU_SSH_COMP_NONE = 0x30002,

    TAVU_SSH_HOSTKEY_RSA = 0x10001,
    TAVU_SSH_HOSTKEY_DSS = 0x10002,

    TAVU_SSH_AUTH_PUBLICKEY = 0x80001,
    TAVU_SSH_AUTH_PASSWORD = 0x80002,
    TAVU_SSH_AUTH_NONE = 0x80003,
};

// Row counts of the slices.
enum : uint32_t {
    TAVU_SSH_CIPHER_COUNT = 6,
    TAVU_SSH_MAC_COUNT = 5,
    TAVU_SSH_KEX_COUNT = 3,
    TAVU_SSH_COMP_COUNT = 2,
    TAVU_SSH_HOSTKEY_COUNT = 2,
    TAVU_SSH_AUTH_COUNT = 3,
};

// One table of {id, name} rows cut into slices, one per kind, each in the
// client's default preference order.
extern const tavu_ssh_algo_name tavu_ssh_algo_names[TAVU_SSH_CIPHER_COUNT + TAVU_SSH_MAC_COUNT + TAVU_SSH_KEX_COUNT +
                                                    TAVU_SSH_COMP_COUNT + TAVU_SSH_HOSTKEY_COUNT];
extern const tavu_ssh_algo_name *const tavu_ssh_cipher_names;
extern const tavu_ssh_algo_name *const tavu_ssh_mac_names;
extern const tavu_ssh_algo_name *const tavu_ssh_kex_names;
extern const tavu_ssh_algo_name *const tavu_ssh_comp_names;
extern const tavu_ssh_algo_name *const tavu_ssh_hostkey_names;
// The authentication methods: a table of its own, used the same way.
extern const tavu_ssh_algo_name tavu_ssh_auth_names[TAVU_SSH_AUTH_COUNT];

// ---- Rows ---------------------------------------------------------------------

struct tavu_ssh_cipher_algo;

// Init: 0, or -1 with an error word. Update: bytes written, or -1 with an
// error word. Final: releases the context (*ctx becomes null) and returns the
// library's result; out needs room for 1024 bytes and is of no use.
typedef int (*tavu_ssh_cipher_init_fn)(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                       const uint8_t *key);
typedef int (*tavu_ssh_cipher_update_fn)(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out);
typedef int (*tavu_ssh_cipher_final_fn)(CRYPT_SYM_CTX **ctx, uint8_t *out);

struct tavu_ssh_cipher_algo {
    uint32_t block_size; // bytes
    uint32_t iv_len;
    uint32_t key_len;
    uint32_t cid;
    tavu_ssh_cipher_init_fn encrypt_init;
    tavu_ssh_cipher_update_fn encrypt_update;
    tavu_ssh_cipher_final_fn encrypt_final;
    tavu_ssh_cipher_init_fn decrypt_init;
    tavu_ssh_cipher_update_fn decrypt_update;
    tavu_ssh_cipher_final_fn decrypt_final;
    uint32_t id;
    const char *name;
};

// Set key: the slot takes ownership of key (allocated with tavu_sftp_malloc,
// row key_len bytes; the row may keep it in a form of its own). Compute: HMAC
// over the 4-byte sequence number and the data into out (mac_len bytes are
// meaningful); returns the full HMAC length or -1 with an error word. Free
// key: wipes what the slot holds, frees it and clears the slot (keyLen is the
// row's key_len); an empty slot is left alone.
typedef void (*tavu_ssh_mac_set_key_fn)(uint8_t **slot, uint8_t *key);
typedef int (*tavu_ssh_mac_compute_fn)(uint8_t *const *slot, uint8_t *out, uint32_t seq, const uint8_t *data,
                                       uint32_t len);
typedef void (*tavu_ssh_mac_free_key_fn)(uint8_t **slot, uint32_t keyLen);

struct tavu_ssh_mac_algo {
    uint32_t id;
    uint32_t mac_len; // bytes sent on the wire
    uint32_t key_len;
    tavu_ssh_mac_set_key_fn set_key;
    tavu_ssh_mac_compute_fn compute;
    tavu_ssh_mac_free_key_fn free_key;
    const char *name;
};

// Compress and decompress: input and its length, the output buffer (owned by
// the caller, allocated with tavu_sftp_malloc and replaced by a larger one
// when needed), its capacity and the output length (0 on entry). 0 or -1.
typedef int (*tavu_ssh_comp_init_fn)(void **ctx, int level);
typedef int (*tavu_ssh_comp_fn)(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                                uint32_t *outLen);
typedef void (*tavu_ssh_comp_free_fn)(void **ctx);

struct tavu_ssh_comp_algo {
    uint32_t id;
    tavu_ssh_comp_init_fn init;
    tavu_ssh_comp_fn compress;
    tavu_ssh_comp_fn decompress;
    tavu_ssh_comp_free_fn free;
    const char *name;
};

// Sign: a new blob (tavu_sftp_malloc, freed by the caller) and its length, or
// -1. Verify: 0 for a valid signature blob of sigLen bytes over data, else
// -1. Encode: a new public-key blob and its length, or 0. Decode: a new key
// from a blob of len bytes and the bytes consumed, or 0.
typedef int (*tavu_ssh_hostkey_sign_fn)(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, uint32_t len,
                                        uint8_t **blob);
typedef int (*tavu_ssh_hostkey_verify_fn)(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data,
                                          const uint8_t *sig, uint32_t sigLen);
typedef uint32_t (*tavu_ssh_hostkey_encode_fn)(uint8_t **blob, const SEC_PKEY_S *key);
typedef uint32_t (*tavu_ssh_hostkey_decode_fn)(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key);

struct tavu_ssh_hostkey_algo {
    uint32_t id;
    tavu_ssh_hostkey_sign_fn sign;
    tavu_ssh_hostkey_verify_fn verify;
    tavu_ssh_hostkey_encode_fn encode_pub_blob;
    tavu_ssh_hostkey_decode_fn decode_pub_blob;
    const char *name;
};

// The key-exchange method: 0, a pending code or -1.
typedef int (*tavu_ssh_kex_handler_fn)(tavu_ssh_session_ctx *session);

struct tavu_ssh_kex_algo {
    uint32_t id;
    tavu_ssh_kex_handler_fn handler;
    const char *name;
};

extern const tavu_ssh_cipher_algo tavu_ssh_cipher_aes256_cbc, tavu_ssh_cipher_aes192_cbc,
    tavu_ssh_cipher_aes128_cbc, tavu_ssh_cipher_3des_cbc, tavu_ssh_cipher_arcfour, tavu_ssh_cipher_none;
extern const tavu_ssh_mac_algo tavu_ssh_mac_hmac_sha1_96, tavu_ssh_mac_hmac_sha1, tavu_ssh_mac_hmac_md5_96,
    tavu_ssh_mac_hmac_md5, tavu_ssh_mac_none;
extern const tavu_ssh_comp_algo tavu_ssh_comp_zlib, tavu_ssh_comp_none;
extern const tavu_ssh_hostkey_algo tavu_ssh_hostkey_rsa, tavu_ssh_hostkey_dss;
extern const tavu_ssh_kex_algo tavu_ssh_kex_dh_group1_sha1, tavu_ssh_kex_dh_group14_sha1, tavu_ssh_kex_dh_gex_sha1;

// Null-terminated row lists, searched by id.
extern const tavu_ssh_cipher_algo *const tavu_ssh_cipher_list[];
extern const tavu_ssh_mac_algo *const tavu_ssh_mac_list[];
extern const tavu_ssh_comp_algo *const tavu_ssh_comp_list[];
extern const tavu_ssh_hostkey_algo *const tavu_ssh_hostkey_list[];
extern const tavu_ssh_kex_algo *const tavu_ssh_kex_list[];

// The row of a negotiated id, or null.
const tavu_ssh_cipher_algo *tavu_ssh_find_cipher(uint32_t id);
const tavu_ssh_mac_algo *tavu_ssh_find_mac(uint32_t id);
const tavu_ssh_comp_algo *tavu_ssh_find_comp(uint32_t id);
const tavu_ssh_hostkey_algo *tavu_ssh_find_hostkey(uint32_t id);
const tavu_ssh_kex_algo *tavu_ssh_find_kex(uint32_t id);

#endif
