// The client key pair of a session context, installed from key files: an
// OpenSSH PEM or SSH COM private key with its public key file, an RSA
// private key file alone, or a PuTTY key file. The passphrase comes from the
// caller or, when none is given, from the passphrase callback. The context
// owns what is installed (file names, keys, a copy of the passphrase) and
// its release wipes it.
#ifndef TAVU_SSH_SESSION_CONTEXT_KEYS_H
#define TAVU_SSH_SESSION_CONTEXT_KEYS_H

#include <cstdint>

#include "ssh/tavu_ssh_session_context.h"

// Every setter clears the calling thread's error ring first and works only
// while the session is idle; *passLen must be below 256. 0, or -1 with the
// context as it was.
int tavu_ssh_set_key_pair(tavu_ssh_session_ctx *ctx, const char *prvKeyFile, const char *pubKeyFile,
                          const uint8_t *passphrase, uint32_t *passLen);
// RSA only; the public key is taken from the private one.
int session_client_rsa_private_key(tavu_ssh_session_ctx *ctx, const char *prvKeyFile, const uint8_t *passphrase,
                                   uint32_t *passLen);
int tavu_ssh_set_putty_key(tavu_ssh_session_ctx *ctx, const char *puttyKeyFile, const uint8_t *passphrase,
                           uint32_t *passLen);

// The passphrase for a key file in a new zeroed 255-byte buffer that the
// caller wipes and frees: a copy of the given one, or the passphrase
// callback's answer (which also sets *passLen) when none is given and
// *passLen is 0. Null on failure.
uint8_t *tavu_ssh_get_key_passphrase(tavu_ssh_session_ctx *ctx, const char *prvKeyFile, const uint8_t *passphrase,
                                     uint32_t *passLen);
uint8_t *tavu_ssh_get_putty_passphrase(tavu_ssh_session_ctx *ctx, const char *puttyKeyFile,
                                       const uint8_t *passphrase, uint32_t *passLen);

#endif
