// The whole state of one SSH connection: the client's configuration, the
// negotiated algorithms with their contexts per direction, the key-exchange
// state, the positions of every re-enterable operation, the channel list and
// the session buffers. The public API creates and frees it here and writes
// some configuration fields directly (user name, password, algorithm lists
// and compression level, socket, response time-out, rekey limits, the
// configured server key).
#ifndef TAVU_SSH_SESSION_CONTEXT_H
#define TAVU_SSH_SESSION_CONTEXT_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "ssh/tavu_ssh_algo.h"
#include "tavu_sftposal.h"

struct tavu_ssh_channel_ctx;

// Major states.
enum : uint32_t {
    TAVU_SSH_STATE_IDLE = 0,
    TAVU_SSH_STATE_VERSION_EXCHANGE = 1,
    TAVU_SSH_STATE_KEY_EXCHANGE = 2,
    TAVU_SSH_STATE_SERVICE_REQUEST = 3,
    TAVU_SSH_STATE_USER_AUTH = 4,
    TAVU_SSH_STATE_CONNECTED = 5,
    TAVU_SSH_STATE_REKEY = 6,
    TAVU_SSH_STATE_DISCONNECTING = 7,
    TAVU_SSH_STATE_DISCONNECTED = 8,
};

// Response time-outs that select a socket mode; any other value is a
// time-out in milliseconds.
enum : uint32_t {
    TAVU_SSH_MODE_BLOCKING = 600010,
    TAVU_SSH_MODE_NON_BLOCKING = 600020,
};

// The non-blocking state while a built message waits to be sent again.
enum : uint32_t { TAVU_SSH_NB_PENDING = 2 };

enum : uint32_t {
    TAVU_SSH_LIST_MAX = 10,
    TAVU_SSH_BUFFER_INITIAL = 8192,
    TAVU_SSH_CAUSES_SIZE = 2048,
    TAVU_SSH_SECRET_INPUT_MAX = 255, // passwords and passphrases from callbacks
    TAVU_SSH_FIRST_BLOCK_MAX = 32,
    TAVU_SSH_WINDOW_ADJUST_SIZE = 9,
    TAVU_SSH_REPLY_MAX = 8,  // answers owed to the server, waiting to be sent
    TAVU_SSH_REPLY_SIZE = 5, // the longest: UNIMPLEMENTED and CHANNEL_FAILURE
    TAVU_SSH_PAD_POOL_SIZE = 512,
};

// An answer the protocol owes the server (UNIMPLEMENTED, REQUEST_FAILURE,
// CHANNEL_FAILURE).
struct tavu_ssh_reply {
    uint8_t msg[TAVU_SSH_REPLY_SIZE];
    uint32_t len;
};

// Algorithm ids, client preference first.
struct tavu_ssh_algo_list {
    uint32_t ids[TAVU_SSH_LIST_MAX];
    uint32_t count;
};

// A length and a pointer.
struct tavu_ssh_bytes {
    uint32_t len;
    uint8_t *data;
};

// A growable buffer.
struct tavu_ssh_buffer {
    uint8_t *data;
    uint32_t capacity;
    uint32_t length;
};

// The packet being sent and the identity of the payload whose packet was not
// sent completely.
struct tavu_ssh_write_buffer {
    uint8_t *data;
    uint32_t capacity;
    uint32_t total; // bytes of the whole packet with its MAC; 0: none built
    uint32_t sent;
    uint32_t pending_len;
    const uint8_t *pending_data;
    // The payload of the packet built or waiting to be built was written in
    // place, at the address tavu_ssh_packet_room gave, not in Wtbuffdata.
    uint8_t in_place;
};

// The packet being received.
struct tavu_ssh_read_state {
    uint8_t first[TAVU_SSH_FIRST_BLOCK_MAX];
    uint32_t first_read;
    uint32_t first_size;
    uint32_t packet_len;
    uint32_t pad_len;
    uint8_t *payld; // RdbuffPayld: the whole packet
    uint32_t payld_cap;
    uint32_t remaining; // bytes after the first block; 0 until it is decrypted
    uint32_t remaining_read;
    // Bytes received ahead of the packet being read, still encrypted: a
    // receive takes what the socket holds, several packets at a time.
    uint8_t *ahead;
    uint32_t ahead_cap;
    uint32_t ahead_pos; // next byte to hand out
    uint32_t ahead_end; // end of the bytes held
    // A reader still holding bytes of the last payload where it was opened
    // (payld, or the read-ahead buffer when the whole packet was received
    // there): called to take its own copy before either is reused.
    void (*view_keep)(void *holder);
    void *view_holder;
};

// One direction of the connection. The pending members receive what a key
// exchange negotiates and derives; NEWKEYS makes them current.
struct tavu_ssh_direction_state {
    uint32_t seq; // packets since the connection started, wrapping
    void *comp_ctx;
    void *pending_comp_ctx;
    const tavu_ssh_comp_algo *pending_comp;
    const tavu_ssh_comp_algo *comp;
    CRYPT_SYM_CTX *cipher_ctx;
    CRYPT_SYM_CTX *pending_cipher_ctx;
    const tavu_ssh_cipher_algo *cipher;
    const tavu_ssh_cipher_algo *pending_cipher;
    uint8_t *mac_key;
    uint8_t *pending_mac_key;
    const tavu_ssh_mac_algo *mac;
    const tavu_ssh_mac_algo *pending_mac;
};

struct tavu_ssh_channel_list {
    tavu_ssh_channel_ctx *first;
    tavu_ssh_channel_ctx *last;
};

// Callbacks. Each returns -1 on failure unless told otherwise.
// The password for the user, into a zeroed 255-byte buffer.
typedef int (*tavu_ssh_password_cb)(const uint8_t *user, uint32_t userLen, uint8_t *buf, uint32_t *len,
                                    void *userData);
// A new password when the server asks for a change, into a zeroed buffer.
typedef int (*tavu_ssh_password_change_cb)(uint8_t *buf, uint32_t *len, void *userData);
// The passphrase of a key file (comment: that of the key file, or null).
typedef int (*tavu_ssh_passphrase_cb)(const char *keyFile, const char *comment, uint8_t *buf, uint32_t *len,
                                      void *userData);
typedef void (*tavu_ssh_banner_cb)(const uint8_t *text, uint32_t len, void *userData);
typedef void (*tavu_ssh_debug_cb)(const uint8_t *text, uint32_t len, void *userData);
// 0 accepts the server's key, 1 accepts it and saves it into the file whose
// name the callback writes into the 1,024-byte buffer; anything else refuses.
typedef int (*tavu_ssh_server_verify_cb)(const uint8_t *fingerprint, uint32_t fingerprintLen, const char *keyText,
                                         char *fileName, void *userData);

struct tavu_ssh_session_ctx {
    uint32_t rekey_start_time;
    tavu_ssh_algo_list cipher_c2s;
    tavu_ssh_algo_list cipher_s2c;
    tavu_ssh_algo_list mac_c2s;
    tavu_ssh_algo_list mac_s2c;
    tavu_ssh_algo_list comp_c2s;
    tavu_ssh_algo_list comp_s2c;
    uint32_t comp_level;
    tavu_ssh_algo_list kex;
    tavu_ssh_algo_list hostkey;
    uint32_t method_count;
    uint32_t method_index;
    uint32_t method_list[2];
    uint32_t method_step;
    tavu_ssh_bytes user;
    tavu_ssh_bytes password;
    tavu_ssh_bytes new_password;
    tavu_ssh_password_change_cb password_change_cb;
    void *password_change_data;
    tavu_ssh_password_cb password_cb;
    void *password_data;
    char *pub_key_file;
    SEC_PKEY_S *client_pub_key;
    tavu_ssh_bytes passphrase;
    tavu_ssh_passphrase_cb passphrase_cb;
    void *passphrase_data;
    char *prv_key_file;
    SEC_PKEY_S *client_prv_key;
    tavu_ssh_algo_list auth;
    tavu_ssh_banner_cb banner_cb;
    void *banner_data;
    tavu_ssh_debug_cb debug_cb;
    void *debug_data;
    tavu_ssh_server_verify_cb server_verify_cb;
    void *server_verify_data;
    uint32_t bytes_written;
    uint32_t bytes_read;
    uint32_t rekey_interval; // seconds; 0 disables
    uint32_t rekey_size;     // bytes written plus read; 0 disables
    char *server_key_file;
    SEC_PKEY_S *server_key;
    uint32_t dh_state;
    uint32_t gex_min, gex_max, gex_preferred; // bytes
    SEC_PKEY_S *server_dh_key;
    SEC_PKEY_S *client_dh_key;
    SEC_PKEY_S *server_host_key;
    const tavu_ssh_kex_algo *kex_row;
    tavu_ssh_bytes h;
    tavu_ssh_bytes k;
    const tavu_ssh_hostkey_algo *hostkey_row;
    uint32_t rekey_requested;
    uint32_t rekey_running;
    uint32_t server_kexinit_received;
    uint32_t major;
    uint32_t minor;
    uint32_t nb_state;
    uint32_t kex_nb_state;
    uint32_t saved_major, saved_minor, saved_nb_state;
    uint32_t channel_counter;
    uint32_t pending_channel_step;
    uint32_t window_adjust_pending;
    tavu_ssh_channel_ctx *window_adjust_channel;
    uint8_t window_adjust_msg[TAVU_SSH_WINDOW_ADJUST_SIZE];
    tavu_ssh_channel_list *channels;
    tavu_ssh_channel_ctx *pending_channel;
    char causes[TAVU_SSH_CAUSES_SIZE];
    tavu_ssh_bytes v_c;
    tavu_ssh_bytes i_c;
    tavu_ssh_direction_state write;
    tavu_ssh_bytes v_s;
    tavu_ssh_bytes i_s;
    tavu_ssh_direction_state read;
    tavu_ssh_buffer rd_data;  // Rdbuffdata: the last received payload handed out
    tavu_ssh_buffer wt_data;  // Wtbuffdata: outgoing payload being built
    tavu_ssh_buffer kex_buf;  // Keyxbuff: key-exchange messages and hash input
    tavu_ssh_write_buffer wt; // Wtbuff
    tavu_ssh_read_state rd;
    uint32_t response_timeout;
    TAVU_SOCKET socket;
    tavu_ssh_bytes session_id;
    tavu_ssh_reply replies[TAVU_SSH_REPLY_MAX]; // oldest first
    uint32_t reply_count;
    tavu_ssh_bytes host_key_pin; // blob of the host key the first key exchange accepted
    // Random bytes drawn ahead for packet padding, used from the end; wiped
    // when the context is released.
    uint8_t pad_pool[TAVU_SSH_PAD_POOL_SIZE];
    uint32_t pad_pool_left;
    TAVU_SOCKET handshake_socket; // the socket the connect in progress began on
};

// Configuration another context can be created from: every list, the
// credentials, key file names and keys, limits and callbacks.
struct tavu_ssh_common_ctx {
    tavu_ssh_algo_list cipher_c2s, cipher_s2c, mac_c2s, mac_s2c, comp_c2s, comp_s2c, kex, hostkey, auth;
    uint32_t comp_level;
    tavu_ssh_bytes user;
    tavu_ssh_bytes password;
    char *pub_key_file;
    SEC_PKEY_S *client_pub_key;
    char *prv_key_file;
    SEC_PKEY_S *client_prv_key;
    tavu_ssh_bytes passphrase;
    uint32_t response_timeout;
    uint32_t rekey_interval;
    uint32_t rekey_size;
    tavu_ssh_password_change_cb password_change_cb;
    void *password_change_data;
    tavu_ssh_password_cb password_cb;
    void *password_data;
    tavu_ssh_passphrase_cb passphrase_cb;
    void *passphrase_data;
    tavu_ssh_banner_cb banner_cb;
    void *banner_data;
    tavu_ssh_debug_cb debug_cb;
    void *debug_data;
    tavu_ssh_server_verify_cb server_verify_cb;
    void *server_verify_data;
};

// A new context with the defaults (common == null) or with the configuration
// of a common context; null on failure (error word pushed). Clears the
// calling thread's error ring first.
tavu_ssh_session_ctx *tavu_ssh_get_session_context(const tavu_ssh_common_ctx *common);
// Clears the error ring, then releases the context.
void tavu_ssh_free_session_context(tavu_ssh_session_ctx **ctx);
// Frees everything the context owns (secrets wiped) and the context, and
// sets the pointer to null. A null context only logs.
void tavu_ssh_release_session_context(tavu_ssh_session_ctx **ctx);

// The response time-out, or -1.
int64_t tavu_ssh_get_response_timeout(const tavu_ssh_session_ctx *ctx);
// 0, or -1 for a null context or callback.
int tavu_ssh_set_server_verify_cb(tavu_ssh_session_ctx *ctx, tavu_ssh_server_verify_cb cb, void *userData);
int tavu_ssh_set_password_cb(tavu_ssh_session_ctx *ctx, tavu_ssh_password_cb cb, void *userData);
int tavu_ssh_set_passphrase_cb(tavu_ssh_session_ctx *ctx, tavu_ssh_passphrase_cb cb, void *userData);

// Releases the current and pending cipher, MAC and compression contexts of a
// direction through their rows (MAC keys wiped), zeroes the record and sets
// its rows to "none". encrypting: the write direction.
void tavu_ssh_direction_reset(tavu_ssh_direction_state *d, bool encrypting);
// Wipes and frees a length-and-pointer field and clears it.
void tavu_ssh_bytes_wipe_free(tavu_ssh_bytes *b);

// The client key pair from key files (OpenSSH/PEM, SSH COM, PuTTY) is
// installed by the key-file setters, which come with the key-file readers:
// they fill pub_key_file, client_pub_key, prv_key_file, client_prv_key and
// passphrase, which the release above wipes and frees.

#endif
