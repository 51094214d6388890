// Public-key files: the one-line OpenSSH form ("ssh-rsa " or "ssh-dss ",
// Base64 of the key blob, a comment) and the SSH2 text form between
// "---- BEGIN SSH2 PUBLIC KEY ----" and "---- END SSH2 PUBLIC KEY ----".
// Keys built here are public-only; the caller releases them with
// CRYPT_PKEY_free.
#ifndef TAVU_SSH_LOAD_PUB_KEY_H
#define TAVU_SSH_LOAD_PUB_KEY_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"

enum : uint32_t {
    TAVU_PUB_KEY_FORMAT_UNKNOWN = 0,
    TAVU_PUB_KEY_FORMAT_OPENSSH = 1,
    TAVU_PUB_KEY_FORMAT_SSH2 = 2,
};

// A public key file of either form, or null.
SEC_PKEY_S *tavu_load_pub_key(const char *fileName);
// 1 OpenSSH, 2 SSH2 text, 0 unknown or unreadable.
uint32_t tavu_get_pub_key_format(const char *fileName);
SEC_PKEY_S *tavu_load_openssh_pub_key(const char *fileName);
SEC_PKEY_S *tavu_load_sshcom_pub_key(const char *fileName);
// The key of the Base64 body of an SSH2 text file, or null.
SEC_PKEY_S *tavu_decode_ssh_com_pub_key(const char *base64);

#endif
