// The server's host key as text for the server-verify callback, and saved
// into a one-line public-key file that tavu_load_pub_key reads again.
#ifndef TAVU_SSH_SAVE_PUB_KEY_H
#define TAVU_SSH_SAVE_PUB_KEY_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"

// A new zero-terminated Base64 text of the key's SSH public-key blob (RSA or
// DSA), or null; the caller frees it with tavu_sftp_free.
char *tavu_get_server_key_text(const SEC_PKEY_S *key);
// Writes "ssh-rsa " (type CID_RSA) or "ssh-dss " (any other type), the
// Base64 text, one blank and the comment "TAVU-SSH-SFTP Saved Public Key"
// into the file, created or truncated: 0 or -1.
int tavu_save_server_pub_key(const char *fileName, uint32_t keyType, const char *base64);

#endif
