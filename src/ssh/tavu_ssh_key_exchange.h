// Key exchange of a session: the driver that runs the first exchange and
// every rekey (KEXINIT and negotiation, the Diffie-Hellman method of the
// negotiated row, key derivation, NEWKEYS), the pieces its methods share
// (the reply with the exchange hash and the server's signature, the host-key
// check) and the release of what an exchange leaves in the session.
#ifndef TAVU_SSH_KEY_EXCHANGE_H
#define TAVU_SSH_KEY_EXCHANGE_H

#include <cstdint>

#include "ssh/tavu_ssh_session_context.h"

// Minor states of a key exchange.
enum : uint32_t {
    TAVU_SSH_TRANS_KEY_EXCH_START = 5,
    TAVU_SSH_TRANS_S_KEYINIT_KEY_EXCH = 6,
    TAVU_SSH_TRANS_R_KEYINIT_KEY_EXCH = 7,
    TAVU_SSH_TRANS_KEXCHANGE_KEY_EXCH = 8,
    TAVU_SSH_TRANS_GENERATE_KEYS = 9,
    TAVU_SSH_TRANS_S_NEWKEY_KEY_EXCH = 10,
    TAVU_SSH_TRANS_R_NEWKEY_KEY_EXCH = 11,
    TAVU_SSH_TRANS_KEY_EXCH_COMPLETED = 12,
};

// Key-exchange message numbers.
enum : uint8_t {
    TAVU_SSH_MSG_KEXDH_INIT = 30,
    TAVU_SSH_MSG_KEXDH_REPLY = 31,
    TAVU_SSH_MSG_KEX_DH_GEX_GROUP = 31,
    TAVU_SSH_MSG_KEX_DH_GEX_INIT = 32,
    TAVU_SSH_MSG_KEX_DH_GEX_REPLY = 33,
    TAVU_SSH_MSG_KEX_DH_GEX_REQUEST = 34,
};

// Group sizes the group exchange asks for, in bits.
enum : uint32_t {
    TAVU_SSH_GEX_MIN_BITS = 1024,
    TAVU_SSH_GEX_PREFERRED_BITS = 2048,
    TAVU_SSH_GEX_MAX_BITS = 4096,
};

enum : uint32_t {
    TAVU_SSH_FINGERPRINT_LEN = 20,
    TAVU_SSH_KEY_FILE_NAME_SIZE = 1024,
};

// Runs the key exchange from the session's minor state (5 to 12): 0 when it
// completed, a pending code, or -1 (another code) with an error word.
int tavu_ssh_kex_run(tavu_ssh_session_ctx *session);

// Releases both directions (contexts and keys, rows back to "none",
// sequence numbers 0), V_C, I_C, V_S, I_S, K, H, the session id and the
// Diffie-Hellman objects and server host key; clears the server-KEXINIT flag.
void tavu_ssh_kex_cleanup(tavu_ssh_session_ctx *session);

// Chooses the key-exchange and host-key rows and the pending cipher, MAC and
// compression rows of both directions from a server KEXINIT payload (type
// byte first): 0, or -1 with an error word (12, 1001 / 1011 to 1017).
int tavu_ssh_kex_negotiate(const uint8_t *payload, uint32_t len, tavu_ssh_session_ctx *session);

// The first id of the client's list that the server's list also holds, or 0.
uint32_t tavu_ssh_choose_algorithm(const tavu_ssh_algo_list *client, const uint32_t *server, uint32_t serverCount);

// Derives `needed` bytes of key `letter` ('A' to 'F') from K (an mpint of
// kLen bytes, as on the wire), H and the session id into out: 0 or -1.
int tavu_generate_key(char letter, tavu_ssh_session_ctx *session, const uint8_t *kMpint, uint32_t kLen,
                      uint32_t needed, uint8_t *out);

// The host-key check of every key exchange. The first one of a connection:
// the configured server key, else the server-verify callback; the accepted
// key is pinned. Every later one (a rekey): the same key as pinned, compared
// whole, without asking. 0 accepted, -1 refused.
int tavu_ssh_verify_server_key(tavu_ssh_session_ctx *session);

// SHA-1 of a public-only key, in a new 20-byte buffer (free it with
// tavu_sftp_free), or null: of the DER RSAPublicKey for RSA, of the
// "ssh-dss" blob (p, q, g, y) for DSA.
uint8_t *tavu_ssh_server_key_fingerprint(const SEC_PKEY_S *key, uint32_t *len);
// The "ssh-rsa" (e, n) or "ssh-dss" (p, q, g, y) blob of a public-only key
// in a new buffer (free it with tavu_sftp_free), or null.
uint8_t *tavu_ssh_public_key_blob(const SEC_PKEY_S *key, uint32_t *len);
// 1 when both are public-only keys of the same type with the same blob.
int tavu_ssh_same_public_key(const SEC_PKEY_S *a, const SEC_PKEY_S *b);

// ---- Shared by the Diffie-Hellman methods -------------------------------------

// Sends the message built in Keyxbuff (build once, send again after a
// pending return): 0, a pending code (key-exchange non-blocking state 2) or
// the failure.
int tavu_ssh_kex_send_built(tavu_ssh_session_ctx *session);
// True while the message in Keyxbuff waits to be sent again.
bool tavu_ssh_kex_message_built(const tavu_ssh_session_ctx *session);
// Builds byte type, mpint e (the client key's public value) in Keyxbuff.
int tavu_ssh_kex_build_e(tavu_ssh_session_ctx *session, uint8_t type);
// Processes KEXDH_REPLY or GEX_REPLY (payload from the type byte): the
// server's host key, f (checked to lie in 2 .. p - 2), K, the exchange hash
// H (the group-exchange sizes and group are hashed when gex is set), the
// server's signature over H; K, H and the session id are kept. 0 or -1.
int tavu_ssh_kex_process_reply(tavu_ssh_session_ctx *session, const uint8_t *payload, uint32_t len, bool gex);
// Releases the Diffie-Hellman objects and the server host key.
void tavu_ssh_kex_release_dh(tavu_ssh_session_ctx *session);
// Replaces the Diffie-Hellman objects: the client's pair generated for the
// group {p, g} (no q) under the "Crypt Random" lock, and an empty public key
// for the server's value. 0, or -1 with none left.
int tavu_ssh_kex_new_dh_keys(tavu_ssh_session_ctx *session, const SEC_DlPara_S *group);

// True for 1 < x < p - 1 (big-endian magnitudes, p at most 516 bytes).
bool tavu_ssh_dh_value_in_range(const uint8_t *x, uint32_t xLen, const uint8_t *p, uint32_t pLen);

// True for the codes that leave every state in place (2001 to 2004).
inline bool tavu_ssh_is_pending_code(int rc) { return rc >= 2001 && rc <= 2004; }
inline bool tavu_ssh_is_socket_code(int rc) { return rc >= 3001 && rc <= 3022; }

#endif
