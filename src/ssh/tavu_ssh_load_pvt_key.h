// Private-key files: OpenSSH PEM ("RSA PRIVATE KEY", "DSA PRIVATE KEY",
// optionally encrypted the PEM way), SSH COM ("---- BEGIN SSH2 ENCRYPTED
// PRIVATE KEY ----", "none" or "3des-cbc") and PuTTY version 2 ("none" or
// "aes256-cbc"). Keys come back as pairs (kind 2) of type CID_RSA or
// CID_DSA; anyType 0 accepts RSA only. The caller releases them with
// CRYPT_PKEY_free.
#ifndef TAVU_SSH_LOAD_PVT_KEY_H
#define TAVU_SSH_LOAD_PVT_KEY_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"
#include "tavu_sftposal.h"

enum : uint32_t {
    TAVU_PVT_KEY_FORMAT_UNKNOWN = 0, // also a PuTTY file
    TAVU_PVT_KEY_FORMAT_OPENSSH = 1,
    TAVU_PVT_KEY_FORMAT_SSH_COM = 2,
};

// An OpenSSH PEM or SSH COM key file, or null.
SEC_PKEY_S *tavu_load_pvt_key(const char *fileName, const uint8_t *passphrase, uint32_t passLen, uint32_t anyType);
uint32_t tavu_get_pvt_key_format(const char *fileName);
SEC_PKEY_S *tavu_load_openssh_pvt_key(const char *fileName, const uint8_t *passphrase, uint32_t passLen,
                                      uint32_t anyType);
SEC_PKEY_S *tavu_load_pvt_key_ssh_com(const uint8_t *passphrase, const char *fileName, uint32_t passLen,
                                      uint32_t anyType);
// A PuTTY key file, its MAC checked before the key is built. With outPub, a
// separate public-only key is also created there (null on failure).
SEC_PKEY_S *tavu_load_pvt_key_putty(const char *fileName, const uint8_t *passphrase, uint32_t passLen,
                                    SEC_PKEY_S **outPub, uint32_t anyType);

// The PEM text of an OpenSSH key file (carriage returns removed).
struct tavu_openssh_key_info {
    uint32_t type; // CID_RSA or CID_DSA
    char *text;    // zero-terminated; wiped on release
    uint32_t len;
};
tavu_openssh_key_info *tavu_get_key_info(const char *fileName);
void tavu_free_key_info(tavu_openssh_key_info *info);

// The comment and the decoded bytes of an SSH COM key file.
struct tavu_ssh_com_key_text {
    char *comment;
    uint8_t *data; // wiped over its capacity on release
    uint32_t len;
    uint32_t capacity;
};
tavu_ssh_com_key_text *tavu_load_ssh_com_key(const char *fileName);
void tavu_free_ssh_com_key(tavu_ssh_com_key_text *text);
// Reads the first two lines (and the continuation lines) of an SSH COM
// file open at its start: a new zero-terminated comment without its quotes,
// or null. The caller closes the file.
char *tavu_get_ssh_com_key_comment(TAVU_FILE *file);

#endif
