// The key-exchange driver and what its Diffie-Hellman methods share.
#include "ssh/tavu_ssh_key_exchange.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/pki/x509_pkey.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_hostkey.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_save_pub_key.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

// Passed with an error code to tavu_ssh_error_push to say which step failed. One function may use
// several: deriveDirection pushes kFuncMacKey and then kFuncDriver for the same failed allocation.
const uint32_t kFuncDriver = 2;
const uint32_t kFuncReply = 9;
const uint32_t kFuncRecvKexinit = 10;
const uint32_t kFuncNegotiate = 12;
const uint32_t kFuncKexinit = 63;
const uint32_t kFuncMacKey = 64;
const uint32_t kFuncComputeDh = 185;
const uint32_t kFuncDerive = 187;
const uint32_t kFuncRecvNewkeys = 188;
const uint32_t kFuncSendNewkeys = 189;

// Capacity of the id array that one server name-list is read into during negotiation.
const uint32_t kServerListMax = 25;
// Random bytes that follow the message number, so the first name-list of a KEXINIT payload starts
// at offset 1 + 16 = 17.
const uint32_t kCookieLen = 16;
const uint32_t kSha1Len = 20;
// Also the size of the iv and key buffers in deriveKeys; deriveDirection holds the lengths of the
// chosen rows against it before it fills them.
const uint32_t kMaxDerived = 64; // longest key or IV a row asks for, with room

// Takes the pointer by reference and nulls it, so the session keeps no pointer to a freed key.
void freeKey(SEC_PKEY_S *&key) {
    CRYPT_PKEY_free(key);
    key = nullptr;
}

// Makes sure Keyxbuff holds need bytes; 0 or -1 with an error word.
int reserveKexBuf(tavu_ssh_session_ctx *s, uint64_t need) {
    // need is 64 bits wide so that a sum of several 32-bit lengths cannot wrap before it is
    // checked, and the limit is applied before the cast below. Growing may replace the block, so
    // callers read s->kex_buf.data only after this call.
    if (need <= s->kex_buf.capacity) return 0;
    if (need > TAVU_SSH_MAX_BUFFER) {
        tavu_ssh_error_push(kFuncKexinit, TAVU_SSH_ERR_PAYLOAD_TOO_BIG);
        return -1;
    }
    return tavu_ssh_grow_buffer(&s->kex_buf.data, &s->kex_buf.capacity, static_cast<uint32_t>(need));
}

// Copies before it frees: a failed allocation leaves dst as it was. A zero length still allocates
// one byte, because a non-null data pointer is what marks a value as present, as in the session_id
// test of tavu_ssh_kex_process_reply.
int replaceBytes(tavu_ssh_bytes *dst, const uint8_t *src, uint32_t len) {
    uint8_t *copy = nullptr;
    if (tavu_sftp_malloc(&copy, len == 0 ? 1 : len) != 0) return -1;
    if (len != 0) std::memcpy(copy, src, len);
    tavu_ssh_bytes_wipe_free(dst);
    dst->data = copy;
    dst->len = len;
    return 0;
}

// ---- KEXINIT ---------------------------------------------------------------------

struct ListKind {
    // A pointer to member, so one constant table serves any session; the list is reached as
    // s->*k.list.
    const tavu_ssh_algo_list tavu_ssh_session_ctx::*list;
    // The address of the table pointer, not its value: the pointer is read at each use and not
    // when this array is initialised.
    const tavu_ssh_algo_name *const *table;
    uint32_t rows;
};

// The eight name-lists of KEXINIT, in wire order.
const ListKind kKexinitLists[8] = {
    {&tavu_ssh_session_ctx::kex, &tavu_ssh_kex_names, TAVU_SSH_KEX_COUNT},
    {&tavu_ssh_session_ctx::hostkey, &tavu_ssh_hostkey_names, TAVU_SSH_HOSTKEY_COUNT},
    {&tavu_ssh_session_ctx::cipher_c2s, &tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT},
    {&tavu_ssh_session_ctx::cipher_s2c, &tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT},
    {&tavu_ssh_session_ctx::mac_c2s, &tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT},
    {&tavu_ssh_session_ctx::mac_s2c, &tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT},
    {&tavu_ssh_session_ctx::comp_c2s, &tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT},
    {&tavu_ssh_session_ctx::comp_s2c, &tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT},
};

// An upper bound for one encoded name-list: 4 bytes of length prefix, then each offered name plus
// one byte for a comma. Names of 7 and 10 bytes give 4 + 8 + 11 = 23, one more than the 22 needed,
// since the last name has no comma.
uint32_t listBound(const tavu_ssh_algo_list &l, const tavu_ssh_algo_name *table, uint32_t rows) {
    uint32_t n = 4;
    for (uint32_t i = 0; i < l.count && i < TAVU_SSH_LIST_MAX; i++)
        for (uint32_t j = 0; j < rows; j++)
            if (table[j].id == l.ids[i]) n += static_cast<uint32_t>(std::strlen(table[j].name)) + 1;
    return n;
}

int buildKexinit(tavu_ssh_session_ctx *s) {
    // The fixed part: 1 byte of message number, 16 of cookie, and 13 at the end (two empty
    // language lists of 4 bytes each, one flag byte, one reserved word of 4).
    uint64_t need = 30;
    for (const ListKind &k : kKexinitLists) need += listBound(s->*k.list, *k.table, k.rows);
    if (reserveKexBuf(s, need) != 0) return -1;
    uint8_t *p = s->kex_buf.data;
    p[0] = TAVU_SSH_MSG_KEXINIT;
    uint32_t rc;
    {
        // The inner block limits the lock to the random draw, so it is not held while the lists
        // are written.
        TAVU_SSH_WRITE_LOCK(guard, TAVU_SSH_LOCK_RANDOM);
        rc = CRYPT_random(p + 1, kCookieLen);
    }
    if (rc != 0) {
        tavu_ssh_error_push(kFuncKexinit, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    uint32_t pos = 1 + kCookieLen;
    for (const ListKind &k : kKexinitLists) {
        const tavu_ssh_algo_list &l = s->*k.list;
        // The same cap as in listBound. The two must agree, or the lists could outgrow the space
        // reserved above.
        uint32_t count = l.count < TAVU_SSH_LIST_MAX ? l.count : TAVU_SSH_LIST_MAX;
        pos += tavu_ssh_build_name_list(p + pos, l.ids, count, *k.table, k.rows);
    }
    tavu_ssh_put_uint32(p + pos, 0); // languages client to server
    pos += 4;
    tavu_ssh_put_uint32(p + pos, 0); // languages server to client
    pos += 4;
    tavu_ssh_put_boolean(p + pos, 0); // first_kex_packet_follows
    pos += 1;
    // The reserved word that ends a KEXINIT, sent as zero.
    tavu_ssh_put_uint32(p + pos, 0);
    pos += 4;
    s->kex_buf.length = pos;
    // The exchange hash covers the client's KEXINIT byte for byte, and kex_buf is reused by the
    // messages that follow, so the session keeps its own copy in i_c.
    if (replaceBytes(&s->i_c, p, pos) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        tavu_ssh_error_push(kFuncKexinit, TAVU_SSH_ERR_MALLOC);
        return -1;
    }
    return 0;
}

// After a pending send, kex_buf still holds the built message and the retry sends that one.
// Building again would draw a new cookie, and i_c would no longer match the bytes already handed
// to the packet writer.
int sendKexinit(tavu_ssh_session_ctx *s) {
    if (!tavu_ssh_kex_message_built(s) && buildKexinit(s) != 0) return -1;
    return tavu_ssh_kex_send_built(s);
}

int receiveKexinit(tavu_ssh_session_ctx *s) {
    const uint8_t *payload;
    uint32_t len;
    // With the flag set and i_s filled, the server's KEXINIT is already at hand, so no packet is
    // read and negotiation starts from the stored copy.
    if (s->server_kexinit_received != 0 && s->i_s.data != nullptr) {
        payload = s->i_s.data;
        len = s->i_s.len;
    } else {
        int rc = tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, 0,
                                      TAVU_SSH_MSG_KEXINIT);
        // Pending codes leave here too. tavu_ssh_kex_run then returns with minor unchanged, and
        // its next call comes back to this read.
        if (rc != 0) return rc;
        payload = s->rd_data.data;
        len = s->rd_data.length;
        if (len == 0 || payload[0] != TAVU_SSH_MSG_KEXINIT) {
            tavu_ssh_error_push(kFuncRecvKexinit, TAVU_SSH_ERR_CONN_INVALID_PACKET);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Wrong packet in a reply of key init message");
            return -1;
        }
        // rd_data is filled again by the next packet, while the exchange hash needs the server's
        // KEXINIT later. The copy is made before negotiation, which then parses the stored bytes.
        if (replaceBytes(&s->i_s, payload, len) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "storing server key init packet failed");
            return -1;
        }
        payload = s->i_s.data;
    }
    if (tavu_ssh_kex_negotiate(payload, len, s) != 0) {
        tavu_ssh_error_push(kFuncRecvKexinit, TAVU_SSH_ERR_KEX_NO_MATCH);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "No shared algo between server and client");
        return -1;
    }
    return 0;
}

// ---- Negotiation -------------------------------------------------------------------

struct NegotiateKind {
    const tavu_ssh_algo_list tavu_ssh_session_ctx::*list;
    const tavu_ssh_algo_name *const *table;
    uint32_t rows;
    // Pushed when the server's list cannot be read as well as when it shares no entry with the
    // client's.
    uint32_t code;
    const char *shortText;
    const char *what; // for the cipher, MAC and compression logs
    const char *direction;
};

// The order must stay that of kKexinitLists. tavu_ssh_kex_negotiate reads the server's lists one
// after another and uses the index as the slot in chosen, and logNoMatch selects its message by
// the same index.
const NegotiateKind kNegotiate[8] = {
    {&tavu_ssh_session_ctx::kex, &tavu_ssh_kex_names, TAVU_SSH_KEX_COUNT, TAVU_SSH_ERR_KEX_NO_ALGO,
     "No shared keyx method between server and client", nullptr, nullptr},
    {&tavu_ssh_session_ctx::hostkey, &tavu_ssh_hostkey_names, TAVU_SSH_HOSTKEY_COUNT, TAVU_SSH_ERR_KEX_NO_HOSTKEY,
     "No shared host key method between server and client", nullptr, nullptr},
    {&tavu_ssh_session_ctx::cipher_c2s, &tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT,
     TAVU_SSH_ERR_KEX_NO_CIPHER_C2S, "No shared cipher for encryption between server and client", "cipher",
     "(Client to Server)"},
    {&tavu_ssh_session_ctx::cipher_s2c, &tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT,
     TAVU_SSH_ERR_KEX_NO_CIPHER_S2C, "No shared cipher for decryption between server and client", "cipher",
     "(Server to Client)"},
    {&tavu_ssh_session_ctx::mac_c2s, &tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT, TAVU_SSH_ERR_KEX_NO_MAC_C2S,
     "No shared mac method for writing between server and client", "mac", "(Client to Server)"},
    {&tavu_ssh_session_ctx::mac_s2c, &tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT, TAVU_SSH_ERR_KEX_NO_MAC_S2C,
     "No shared mac method for reading between server and client", "mac", "(Server to Client)"},
    {&tavu_ssh_session_ctx::comp_c2s, &tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT, TAVU_SSH_ERR_KEX_NO_COMP_C2S,
     "No shared compression method for writing between server and client", "comp", "(Client to Server)"},
    {&tavu_ssh_session_ctx::comp_s2c, &tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT, TAVU_SSH_ERR_KEX_NO_COMP_S2C,
     "No shared compression method for reading between server and client", "comp", "(Server to Client)"},
};

// The list is raw packet text without a closing zero, so it is printed through %.*s with its
// length. Index 0 is the key exchange, 1 the host key, 2 and 3 the ciphers, 4 and 5 the MACs, 6
// and 7 the compression.
void logNoMatch(const tavu_ssh_session_ctx *s, uint32_t index, const uint8_t *list, uint32_t len) {
    const int n = static_cast<int>(len);
    const char *text = reinterpret_cast<const char *>(list);
    const NegotiateKind &k = kNegotiate[index];
    if (index == 0)
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "No shared keyx method between server and client,Key Exchange Algo received from server : %.*s "
                     "for Session context %p",
                     n, text, static_cast<const void *>(s));
    else if (index == 1)
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "No shared host key method between server and client,Host key Algo received from server : %.*s "
                     "for Session context %p",
                     n, text, static_cast<const void *>(s));
    else if (index < 4)
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "No shared cipher for encryption between server and client,For Session context %p ,Encryption "
                     "Algo %s received from server : %.*s ",
                     static_cast<const void *>(s), k.direction, n, text);
    else if (index < 6)
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "No shared mac method between server and client,For Session context %p, Mac Algo %s received "
                     "from server : %.*s ",
                     static_cast<const void *>(s), k.direction, n, text);
    else
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "No shared compression method between server and client,For Session context %p, Comp Algo %s "
                     "received from server : %.*s ",
                     static_cast<const void *>(s), k.direction, n, text);
}

// ---- Key derivation and NEWKEYS ------------------------------------------------------

// Releases the pending cipher context of a direction, if any.
void dropPendingCipher(tavu_ssh_direction_state &d, bool encrypting) {
    // Without a context pending_cipher is not looked at, so the call also works before any row has
    // been negotiated.
    if (d.pending_cipher_ctx == nullptr) return;
    uint8_t scratch[1024];
    // The row's final function serves as the release call; what it writes to scratch is discarded.
    // pending_cipher must still be the row that made the context, which is why
    // tavu_ssh_kex_negotiate drops the context before it stores new rows.
    tavu_ssh_cipher_final_fn fin = encrypting ? d.pending_cipher->encrypt_final : d.pending_cipher->decrypt_final;
    if (fin != nullptr) fin(&d.pending_cipher_ctx, scratch);
    SEC_cleanse(scratch, sizeof scratch);
    d.pending_cipher_ctx = nullptr;
}

// What one direction derives: IV, cipher key and MAC key letters with the
// texts of their failures.
struct DirectionKeys {
    bool encrypting;
    char ivLetter, keyLetter, macLetter;
    uint32_t code;
    const char *ivText, *keyText, *initText, *macText;
};

// The letters are those of RFC 4253: A, C and E for client to server, B, D and F for server to
// client. This side is the client, so the first set goes with encrypting. Swapping them would give
// keys that differ from the server's.
const DirectionKeys kDirectionKeys[2] = {
    {true, 'A', 'C', 'E', TAVU_SSH_ERR_KEX_ENCRYPT_KEY, "generate Initialization Vector key failed",
     "generate  encryption key 'tavu_generate_key' 'C' failed", "Creation of encryption key failed",
     "create mac keys for writing failed"},
    {false, 'B', 'D', 'F', TAVU_SSH_ERR_KEX_DECRYPT_KEY, "generate Initialization Vector failed",
     "generate decryption key tavu_generate_key 'D' key failed", "Creation of decryption key failed",
     "create mac keys for reading failed"},
};

// Works in the order IV, cipher key, cipher context, MAC key, and writes only to the pending
// fields, so packets keep using the current cipher and MAC until switchDirection. The caller's key
// buffer serves twice: the MAC key overwrites the cipher key once the cipher init has run. The
// caller wipes both buffers.
int deriveDirection(tavu_ssh_session_ctx *s, tavu_ssh_direction_state &d, const DirectionKeys &k,
                    const uint8_t *kMpint, uint32_t kLen, uint8_t *iv, uint8_t *key) {
    const tavu_ssh_cipher_algo *c = d.pending_cipher;
    // Both lengths are checked before anything is derived, as iv and key hold kMaxDerived bytes
    // each.
    if (c->iv_len > kMaxDerived || c->key_len > kMaxDerived ||
        tavu_generate_key(k.ivLetter, s, kMpint, kLen, c->iv_len, iv) != 0) {
        tavu_ssh_error_push(kFuncDriver, k.code);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.ivText);
        return -1;
    }
    if (tavu_generate_key(k.keyLetter, s, kMpint, kLen, c->key_len, key) != 0) {
        tavu_ssh_error_push(kFuncDriver, k.code);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.keyText);
        return -1;
    }
    tavu_ssh_cipher_init_fn init = k.encrypting ? c->encrypt_init : c->decrypt_init;
    if (init != nullptr) {
        // A context left by an earlier derivation would be lost when init stores the new one, so
        // it is released first.
        dropPendingCipher(d, k.encrypting);
        if (init(&d.pending_cipher_ctx, c, iv, key) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.initText);
            return -1;
        }
    }
    const tavu_ssh_mac_algo *m = d.pending_mac;
    // A row that takes no key is complete at this point and leaves the key slot alone.
    if (m->key_len == 0) return 0;
    if (d.pending_mac_key != nullptr && m->free_key != nullptr) m->free_key(&d.pending_mac_key, m->key_len);
    uint8_t *copy = nullptr;
    if (m->key_len > kMaxDerived || tavu_generate_key(k.macLetter, s, kMpint, kLen, m->key_len, key) != 0) {
        tavu_ssh_error_push(kFuncDriver, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.macText);
        return -1;
    }
    // set_key takes its block over and frees it, as setKey does for the HMAC rows, so it must get
    // a heap block of its own and not the caller's stack buffer.
    if (tavu_sftp_malloc(&copy, m->key_len) != 0) {
        tavu_ssh_error_push(kFuncMacKey, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        tavu_ssh_error_push(kFuncDriver, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.macText);
        return -1;
    }
    std::memcpy(copy, key, m->key_len);
    // The row keeps the key in its own form from here on, pending or current.
    if (m->set_key == nullptr) {
        d.pending_mac_key = copy;
        return 0;
    }
    m->set_key(&d.pending_mac_key, copy);
    // set_key has no return value; an empty slot is the sign that it failed. With the HMAC rows
    // the block in copy is already wiped and freed by then, so it must not be freed again here.
    if (d.pending_mac_key == nullptr) {
        tavu_ssh_error_push(kFuncMacKey, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        tavu_ssh_error_push(kFuncDriver, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.macText);
        return -1;
    }
    return 0;
}

int deriveKeys(tavu_ssh_session_ctx *s) {
    // These three are stored by tavu_ssh_kex_process_reply after the signature has been verified,
    // so keys cannot be derived before the method step has succeeded.
    if (s->k.data == nullptr || s->h.data == nullptr || s->session_id.data == nullptr) return -1;
    // An mpint needs 4 bytes of length and one zero byte more when the top bit is set: a 128-byte
    // secret may take 4 + 1 + 128 = 133 bytes.
    if (reserveKexBuf(s, static_cast<uint64_t>(s->k.len) + 5) != 0) return -1;
    uint8_t *kMpint = s->kex_buf.data;
    const uint32_t kLen = tavu_ssh_put_mpint(kMpint, s->k.data, s->k.len);
    s->kex_buf.length = kLen;
    uint8_t iv[kMaxDerived], key[kMaxDerived];
    // Both directions hash the same encoding of K, so it is written once. It must stay untouched
    // in kex_buf until the second direction is done, as kMpint points into that buffer.
    int result = deriveDirection(s, s->write, kDirectionKeys[0], kMpint, kLen, iv, key);
    if (result == 0) result = deriveDirection(s, s->read, kDirectionKeys[1], kMpint, kLen, iv, key);
    // The wipes run on failure too, since the steps before the failing one may have left key bytes
    // behind. In kex_buf only the kLen bytes that K took up are cleared.
    SEC_cleanse(iv, sizeof iv);
    SEC_cleanse(key, sizeof key);
    SEC_cleanse(s->kex_buf.data, kLen);
    s->kex_buf.length = 0;
    return result;
}

// Makes the pending rows and contexts of a direction current.
int switchDirection(tavu_ssh_session_ctx *s, tavu_ssh_direction_state &d, bool encrypting) {
    uint8_t scratch[1024];
    // The old context is finished by the row that made it, so this has to happen before d.cipher
    // is replaced.
    tavu_ssh_cipher_final_fn final = encrypting ? d.cipher->encrypt_final : d.cipher->decrypt_final;
    if (d.cipher_ctx != nullptr && final != nullptr) final(&d.cipher_ctx, scratch);
    SEC_cleanse(scratch, sizeof scratch);
    // The context changes owner from pending to current. Clearing the pending field keeps a later
    // dropPendingCipher from releasing the context now in use.
    d.cipher_ctx = d.pending_cipher_ctx;
    d.pending_cipher_ctx = nullptr;
    d.cipher = d.pending_cipher;

    // As with the cipher, the old key is released by the old MAC row before d.mac moves on to the
    // new one.
    if (d.mac_key != nullptr && d.mac->free_key != nullptr) d.mac->free_key(&d.mac_key, d.mac->key_len);
    d.mac = d.pending_mac;
    if (d.pending_mac_key != nullptr) {
        if (d.mac->set_key != nullptr) {
            // Already in the row's form (set when it was derived).
            d.mac_key = d.pending_mac_key;
        } else {
            SEC_cleanse(d.pending_mac_key, d.mac->key_len);
            tavu_sftp_free(d.pending_mac_key);
        }
        d.pending_mac_key = nullptr;
    }

    // Every NEWKEYS starts fresh compression streams, as the peers do.
    if (d.comp_ctx != nullptr && d.comp->free != nullptr) d.comp->free(&d.comp_ctx);
    // Cleared even when the old row has no free function, so a new row without an init function
    // starts with no context.
    d.comp_ctx = nullptr;
    if (d.pending_comp->init != nullptr &&
        d.pending_comp->init(&d.comp_ctx, static_cast<int>(s->comp_level)) != 0) {
        // The new row is stored on failure as well, so comp_ctx and the row that would have to
        // free it still belong together.
        d.comp = d.pending_comp;
        return -1;
    }
    d.comp = d.pending_comp;
    return 0;
}

int sendNewkeys(tavu_ssh_session_ctx *s) {
    // A retry after a pending send finds the one-byte message still in kex_buf and goes straight
    // to sending it.
    if (!tavu_ssh_kex_message_built(s)) {
        if (reserveKexBuf(s, 1) != 0) return -1;
        s->kex_buf.data[0] = TAVU_SSH_MSG_NEWKEYS;
        s->kex_buf.length = 1;
    }
    int rc = tavu_ssh_kex_send_built(s);
    if (rc != 0) return rc;
    // The switch comes after the complete send: NEWKEYS itself still goes out under the old cipher
    // and MAC, and the next packet is the first under the new ones. A pending send has returned
    // above, so it cannot switch too early.
    if (switchDirection(s, s->write, true) != 0) {
        tavu_ssh_error_push(kFuncSendNewkeys, TAVU_SSH_ERR_KEX_COMP_INIT);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Local compression init failed");
        return -1;
    }
    return 0;
}

int receiveNewkeys(tavu_ssh_session_ctx *s) {
    int rc = tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, 0,
                                  TAVU_SSH_MSG_NEWKEYS);
    if (rc != 0) return rc;
    if (s->rd_data.length == 0 || s->rd_data.data[0] != TAVU_SSH_MSG_NEWKEYS) {
        tavu_ssh_error_push(kFuncRecvNewkeys, TAVU_SSH_ERR_CONN_INVALID_PACKET);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Wrong packet in a reply of new keys message");
        return -1;
    }
    // Must happen before another packet is read, because what the server sends after its NEWKEYS
    // is protected with the new keys. The write direction has been switched separately by
    // sendNewkeys.
    if (switchDirection(s, s->read, false) != 0) {
        tavu_ssh_error_push(kFuncRecvNewkeys, TAVU_SSH_ERR_KEX_COMP_INIT);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Remote compression init failed");
        return -1;
    }
    return 0;
}

int runMethod(tavu_ssh_session_ctx *s) {
    // tavu_ssh_kex_negotiate sets both rows. The host key row is checked here as well, since
    // tavu_ssh_kex_process_reply needs it to decode the server's key and verify the signature.
    if (s->kex_row == nullptr || s->kex_row->handler == nullptr || s->hostkey_row == nullptr) return -1;
    // A pending code from the handler leaves minor as it is, so the handler is called again on the
    // next run and has to resume from its own progress.
    return s->kex_row->handler(s);
}

// ---- Numbers -----------------------------------------------------------------------

// Magnitude without leading zero bytes.
void stripZeros(const uint8_t *&p, uint32_t &n) {
    // Moves the caller's pointer and length. A number made of zero bytes alone ends with length 0,
    // which is how zero enters the comparison.
    while (n > 0 && *p == 0) {
        p++;
        n--;
    }
}

// -1, 0 or 1 as a < b, a == b, a > b (big-endian magnitudes).
int compareMagnitudes(const uint8_t *a, uint32_t an, const uint8_t *b, uint32_t bn) {
    stripZeros(a, an);
    stripZeros(b, bn);
    // Without leading zeros the longer number is the larger: 00 01 00 against FF is two bytes
    // against one, 256 against 255. At equal length the big-endian order makes memcmp a numeric
    // compare, and two empty numbers are equal without calling it.
    if (an != bn) return an < bn ? -1 : 1;
    int c = an == 0 ? 0 : std::memcmp(a, b, an);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// True for 1 < x < p - 1: the peer's value is neither 0, 1, p - 1 nor out
// of the group.
bool tavu_ssh_dh_value_in_range(const uint8_t *x, uint32_t xLen, const uint8_t *p, uint32_t pLen) {
    static const uint8_t kOne = 1;
    // Leading zeros make no difference here: 00 01 is equal to 1 and is refused like a plain 01.
    if (compareMagnitudes(x, xLen, &kOne, 1) <= 0) return false;
    // p is copied into a fixed buffer next, so it has to fit, and an empty p has no p - 1.
    if (pLen == 0 || pLen > SEC_BIGINT_MAX_BYTES) return false;
    uint8_t pm1[SEC_BIGINT_MAX_BYTES];
    std::memcpy(pm1, p, pLen);
    // Subtracts one from the last byte upwards, borrowing through zero bytes: 01 00 becomes 00 FF.
    // The leading zero this may leave is dropped again by compareMagnitudes.
    for (uint32_t i = pLen; i > 0; i--) {
        if (pm1[i - 1] != 0) {
            pm1[i - 1]--;
            break;
        }
        pm1[i - 1] = 0xFF;
    }
    return compareMagnitudes(x, xLen, pm1, pLen) < 0;
}

// The pending state stands for a complete message in kex_buf that must be sent again. While it is
// set nothing may be written to kex_buf, so the senders test this before they build.
bool tavu_ssh_kex_message_built(const tavu_ssh_session_ctx *s) { return s->kex_nb_state == TAVU_SSH_NB_PENDING; }

int tavu_ssh_kex_send_built(tavu_ssh_session_ctx *s) {
    int rc = tavu_ssh_packet_write(s, s->kex_buf.data, s->kex_buf.length);
    if (rc == 0)
        s->kex_nb_state = 0;
    else if (tavu_ssh_is_pending_code(rc))
        s->kex_nb_state = TAVU_SSH_NB_PENDING;
    // A failure that is not pending leaves kex_nb_state alone here; tavu_ssh_kex_run resets it on
    // its error path.
    return rc;
}

// type is the message number, left to the caller because the fixed-group and the group-exchange
// methods send the same public value under different numbers. The key pair must already exist,
// made by tavu_ssh_kex_new_dh_keys.
int tavu_ssh_kex_build_e(tavu_ssh_session_ctx *s, uint8_t type) {
    const auto *body = s->client_dh_key != nullptr ? static_cast<const SEC_DlKey_S *>(s->client_dh_key->body)
                                                   : nullptr;
    if (body == nullptr) return -1;
    // One byte for the message number and up to 5 for the mpint's prefix and sign byte: a 256-byte
    // value may take 1 + 5 + 256 = 262 bytes.
    if (reserveKexBuf(s, 1 + 5 + static_cast<uint64_t>(body->pub.length)) != 0) return -1;
    s->kex_buf.data[0] = type;
    s->kex_buf.length = 1 + tavu_ssh_put_mpint(s->kex_buf.data + 1, body->pub.value, body->pub.length);
    return 0;
}

namespace {

SEC_PKEY_S *dhKeyPair(const SEC_DlPara_S *group) {
    // The parameter key carries the group record itself as its body.
    SEC_PKEY_S param{};
    param.type = CID_DH;
    // The cast only fits the field's type. param is a local that is not passed to CRYPT_PKEY_free,
    // so the group record stays with the caller.
    param.body = const_cast<SEC_DlPara_S *>(group);
    param.count = 1;
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    if (key == nullptr) return nullptr;
    uint32_t rc;
    {
        // Key generation draws random numbers, so it runs under the same lock as the KEXINIT
        // cookie.
        TAVU_SSH_WRITE_LOCK(guard, TAVU_SSH_LOCK_RANDOM);
        rc = CRYPT_genKeyPair(&param, key);
    }
    // A success code without a body counts as a failure too, since the callers read the public
    // value and the parameters from that body.
    if (rc != 0 || key->body == nullptr) {
        CRYPT_PKEY_free(key);
        return nullptr;
    }
    return key;
}

} // namespace

int tavu_ssh_kex_new_dh_keys(tavu_ssh_session_ctx *s, const SEC_DlPara_S *group) {
    // Starts from empty slots: the keys of the previous exchange go, the server's host key among
    // them. On return the two DH keys either both exist or are both null.
    tavu_ssh_kex_release_dh(s);
    s->client_dh_key = dhKeyPair(group);
    // Made without a value or parameters; tavu_ssh_kex_process_reply fills in the server's f and
    // then copies the group over. If the client's pair failed, this is skipped, the slot is still
    // null from the release above, and the one test below covers both failures.
    if (s->client_dh_key != nullptr) s->server_dh_key = tavu_ssh_hostkey_new_public_key(CID_DH, sizeof(SEC_DlKey_S));
    if (s->server_dh_key != nullptr) return 0;
    tavu_ssh_kex_release_dh(s);
    return -1;
}

// May find some of the slots already null, as after a failed key pair. The host key pin is not
// among them, so it lasts through a rekey.
void tavu_ssh_kex_release_dh(tavu_ssh_session_ctx *s) {
    freeKey(s->server_dh_key);
    freeKey(s->client_dh_key);
    freeKey(s->server_host_key);
}

// Takes the reply apart and checks it in a fixed order: range of f, host key blob, shared secret,
// exchange hash, signature over that hash. Only then are k, h and the session id stored, so a
// failure in an earlier check leaves them as they were. Success shows that the server holds the
// private half of its host key; whether that key is the expected one is decided by
// tavu_ssh_verify_server_key.
int tavu_ssh_kex_process_reply(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len, bool gex) {
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, payload + 1, len - 1);
    const uint8_t *ks = nullptr, *sig = nullptr;
    uint32_t ksLen = 0, fLen = 0, sigLen = 0;
    uint8_t *f = nullptr;
    const auto *own = s->client_dh_key != nullptr ? static_cast<const SEC_DlKey_S *>(s->client_dh_key->body)
                                                  : nullptr;
    if (len < 1 || own == nullptr || own->para == nullptr || s->hostkey_row == nullptr) return -1;
    // Borrowed from the client's own key, so it stays valid only as long as client_dh_key does.
    const SEC_DlPara_S *group = own->para;
    // A peer value of 0, 1 or p - 1 would make the shared secret easy to predict, so f is checked
    // before any computation with it. fLen is also limited because f is copied into a fixed-size
    // number record below. Cut-off or empty fields end in the same error as a bad value.
    if (tavu_ssh_read_string(&r, &ks, &ksLen) != 0 || ksLen == 0 || tavu_ssh_read_mpint(&r, &f, &fLen) != 0 ||
        fLen == 0 || fLen > SEC_BIGINT_MAX_BYTES ||
        !tavu_ssh_dh_value_in_range(f, fLen, group->first.value, group->first.length) ||
        tavu_ssh_read_string(&r, &sig, &sigLen) != 0 || sigLen == 0) {
        tavu_sftp_free(f);
        tavu_ssh_error_push(kFuncReply, TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Bad DH public key from server");
        return -1;
    }
    // The decoder stores a new key in this slot, so the key of an earlier reply is released first.
    freeKey(s->server_host_key);
    // Zero means failure for decode_pub_blob, the reverse of most calls here.
    if (s->hostkey_row->decode_pub_blob(ks, ksLen, &s->server_host_key) == 0 || s->server_host_key == nullptr) {
        s->server_host_key = nullptr;
        tavu_sftp_free(f);
        tavu_ssh_error_push(kFuncReply, TAVU_SSH_ERR_KEX_BAD_SERVER_KEY);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Bad server key from server");
        return -1;
    }
    // tavu_ssh_kex_new_dh_keys creates this key together with the client's, so the check on the
    // client's key above stands for both.
    auto *peer = static_cast<SEC_DlKey_S *>(s->server_dh_key->body);
    peer->kind = SEC_PKEY_KIND_PUBLIC;
    peer->pub.length = fLen;
    std::memcpy(peer->pub.value, f, fLen);
    tavu_sftp_free(f);
    f = nullptr;

    // The shared secret: word-padded, so it may start with zero bytes; the
    // mpint written from it below drops them.
    const uint32_t kCap = (CRYPT_PKEY_bytes(s->client_dh_key) + 3) & ~3u;
    // kCap is the group size rounded up to whole words of 4 bytes: 129 becomes 132, while 128
    // stays 128. The final wipe covers kCap bytes, whatever kLen turns out to be.
    uint8_t *k = nullptr;
    uint32_t kLen = 0;
    if (kCap == 0 || tavu_sftp_calloc(&k, 1, kCap) != 0) {
        tavu_ssh_error_push(kFuncReply, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        return -1;
    }
    // The server's key holds only f so far. It needs the same group parameters as the client's key
    // before the two can be combined.
    if (CRYPT_PKEY_copyParam(s->client_dh_key, s->server_dh_key) != 0 ||
        CRYPT_computeDHKey(s->client_dh_key, s->server_dh_key, k, &kLen) != 0 || kLen > kCap) {
        tavu_ssh_error_push(kFuncComputeDh, TAVU_SSH_ERR_CRYPTO);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Compute dh key failed");
        SEC_cleanse(k, kCap);
        tavu_sftp_free(k);
        return -1;
    }

    // The exchange hash input.
    uint64_t need = 4ull * 5 + s->v_c.len + s->v_s.len + s->i_c.len + s->i_s.len + ksLen;
    // Group exchange also hashes the three requested sizes (12 bytes), p and g. Each mpint is
    // counted with 5 extra bytes for its prefix and a possible sign byte, so the sum is an upper
    // bound and not the exact length.
    if (gex) need += 12 + 5ull + group->first.length + 5ull + group->second.length;
    need += 5ull + own->pub.length + 5ull + peer->pub.length + 5ull + kLen;
    int result = -1;
    uint8_t h[kSha1Len];
    uint32_t hLen = 0;
    if (reserveKexBuf(s, need) == 0) {
        uint8_t *p = s->kex_buf.data;
        uint32_t pos = 0;
        // SSH fixes this order: both version strings, client before server, both KEXINIT payloads,
        // the host key blob, the group fields if any, then e, f and K. The server signs a hash
        // over the same bytes, so one field changed or moved makes the verification fail.
        pos += tavu_ssh_put_string(p + pos, s->v_c.data, s->v_c.len);
        pos += tavu_ssh_put_string(p + pos, s->v_s.data, s->v_s.len);
        pos += tavu_ssh_put_string(p + pos, s->i_c.data, s->i_c.len);
        pos += tavu_ssh_put_string(p + pos, s->i_s.data, s->i_s.len);
        pos += tavu_ssh_put_string(p + pos, ks, ksLen);
        if (gex) {
            // These must equal the sizes sent in the group exchange request, because the server
            // hashes the ones it received.
            tavu_ssh_put_uint32(p + pos, TAVU_SSH_GEX_MIN_BITS);
            tavu_ssh_put_uint32(p + pos + 4, TAVU_SSH_GEX_PREFERRED_BITS);
            tavu_ssh_put_uint32(p + pos + 8, TAVU_SSH_GEX_MAX_BITS);
            pos += 12;
            pos += tavu_ssh_put_mpint(p + pos, group->first.value, group->first.length);
            pos += tavu_ssh_put_mpint(p + pos, group->second.value, group->second.length);
        }
        pos += tavu_ssh_put_mpint(p + pos, own->pub.value, own->pub.length);
        pos += tavu_ssh_put_mpint(p + pos, peer->pub.value, peer->pub.length);
        pos += tavu_ssh_put_mpint(p + pos, k, kLen);
        if (CRYPT_digest(CID_SHA1, p, pos, h, &hLen) == 0 && hLen == kSha1Len) result = 0;
        // The hash input ends with the shared secret, so the bytes written are wiped whether or
        // not the digest succeeded.
        SEC_cleanse(p, pos);
        s->kex_buf.length = 0;
    }
    if (result == 0 && s->hostkey_row->verify(s->server_host_key, CID_SHA1, h, sig, sigLen) != 0) {
        tavu_ssh_error_push(kFuncReply, TAVU_SSH_ERR_AUTH_SERVER_KEY_VERIFY);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Server key verification failed");
        result = -1;
    }
    if (result == 0) {
        // The session id is the hash of the first exchange and is kept when a rekey computes a new
        // h. Later key derivations go on using it, so replacing it would give keys that differ
        // from the server's.
        if (replaceBytes(&s->k, k, kLen) != 0 || replaceBytes(&s->h, h, kSha1Len) != 0 ||
            (s->session_id.data == nullptr && replaceBytes(&s->session_id, h, kSha1Len) != 0)) {
            tavu_ssh_error_push(kFuncReply, TAVU_SSH_ERR_MALLOC);
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
            result = -1;
        }
    }
    SEC_cleanse(h, sizeof h);
    // The local copy is cleared on failure as well as on success; on success the session holds its
    // own copy in s->k.
    SEC_cleanse(k, kCap);
    tavu_sftp_free(k);
    return result;
}

uint8_t *tavu_ssh_public_key_blob(const SEC_PKEY_S *key, uint32_t *len) {
    *len = 0;
    // A null or private key gives null with *len at 0, and so does a type other than RSA or DSA
    // below. A blob that is returned belongs to the caller, who frees it with tavu_sftp_free.
    if (key == nullptr || CRYPT_PKEY_privORpub(key) != SEC_PKEY_KIND_PUBLIC) return nullptr;
    uint32_t type = CRYPT_PKEY_type(key);
    if (type == CID_RSA) return tavu_calc_rsa_pubkey_Blob(key, len);
    if (type == CID_DSA) return tavu_calc_dsa_pubkey_blob(key, len);
    return nullptr;
}

int tavu_ssh_same_public_key(const SEC_PKEY_S *a, const SEC_PKEY_S *b) {
    uint32_t aLen = 0, bLen = 0;
    uint8_t *aBlob = tavu_ssh_public_key_blob(a, &aLen);
    uint8_t *bBlob = tavu_ssh_public_key_blob(b, &bLen);
    // A key that cannot be encoded matches nothing: if both blobs are null the result is 0, not 1.
    int same = aBlob != nullptr && bBlob != nullptr && aLen == bLen && std::memcmp(aBlob, bBlob, aLen) == 0;
    tavu_sftp_free(aBlob);
    tavu_sftp_free(bBlob);
    return same;
}

uint8_t *tavu_ssh_server_key_fingerprint(const SEC_PKEY_S *key, uint32_t *len) {
    // Unlike in tavu_ssh_public_key_blob, len may be null. It is set to 20 only once the digest
    // has succeeded, and the caller frees the returned block.
    if (len != nullptr) *len = 0;
    if (key == nullptr || CRYPT_PKEY_privORpub(key) != SEC_PKEY_KIND_PUBLIC) return nullptr;
    // RSA: the DER RSAPublicKey (n and e). DSA: the whole "ssh-dss" blob,
    // for the DER public key holds y only and a server with another p, q
    // and g would show the same fingerprint.
    uint32_t derLen = 0;
    uint8_t *der = CRYPT_PKEY_type(key) == CID_DSA ? tavu_ssh_public_key_blob(key, &derLen)
                                                    : SEC_encodePubKey(key, &derLen);
    if (der == nullptr) return nullptr;
    uint8_t *out = nullptr;
    uint32_t outLen = 0;
    if (tavu_sftp_malloc(&out, kSha1Len) != 0 || CRYPT_digest(CID_SHA1, der, derLen, out, &outLen) != 0 ||
        outLen != kSha1Len) {
        tavu_sftp_free(out);
        out = nullptr;
    }
    tavu_sftp_free(der);
    if (out != nullptr && len != nullptr) *len = kSha1Len;
    return out;
}

namespace {

// Whether the key the server presents is the one pinned at the first key
// exchange of this connection.
bool matchesPin(const tavu_ssh_session_ctx *s) {
    uint32_t len = 0;
    uint8_t *blob = tavu_ssh_public_key_blob(s->server_host_key, &len);
    // A key that cannot be encoded has no blob and counts as changed, so the rekey is refused.
    bool same = blob != nullptr && len == s->host_key_pin.len && std::memcmp(blob, s->host_key_pin.data, len) == 0;
    tavu_sftp_free(blob);
    return same;
}

// Keeps the accepted host key for the checks of later key exchanges: 0 or
// -1 (the key is then refused, for no rekey could be checked).
int pin(tavu_ssh_session_ctx *s) {
    uint32_t len = 0;
    uint8_t *blob = tavu_ssh_public_key_blob(s->server_host_key, &len);
    if (blob == nullptr) return -1;
    tavu_ssh_bytes_wipe_free(&s->host_key_pin);
    // The blob is moved into the session, not copied, and tavu_ssh_kex_cleanup frees it. The pin
    // is kept as bytes because server_host_key is released when new DH keys are made.
    s->host_key_pin.data = blob;
    s->host_key_pin.len = len;
    return 0;
}

int verifyFirst(tavu_ssh_session_ctx *s);

} // namespace

int tavu_ssh_verify_server_key(tavu_ssh_session_ctx *s) {
    if (s->host_key_pin.data != nullptr) {
        // A rekey: the server must still be the one accepted first; nobody
        // is asked again.
        if (matchesPin(s)) return 0;
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Server host key changed during re-key for SSH context %p",
                     static_cast<const void *>(s));
        return -1;
    }
    // The pin is set only after the key was accepted, so a refused key leaves no trace and the
    // next exchange goes through the full check again.
    if (verifyFirst(s) != 0) return -1;
    return pin(s);
}

namespace {

int verifyFirst(tavu_ssh_session_ctx *s) {
    uint32_t fpLen = 0;
    uint8_t *fp = tavu_ssh_server_key_fingerprint(s->server_host_key, &fpLen);
    if (fp == nullptr) return -1;
    // A preset key that matches settles the question without the callback. One that differs is
    // logged, and the decision then falls to the callback like that for an unknown key.
    if (s->server_key != nullptr) {
        // The whole public key, not a digest of part of it: an RSA and a DSA
        // key never match, nor two DSA keys that share only y.
        if (tavu_ssh_same_public_key(s->server_key, s->server_host_key)) {
            tavu_sftp_free(fp);
            return 0;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "Public key sent by server is not matching with public key set in SSH context %p",
                     static_cast<const void *>(s));
    }
    // With no matching preset key and no callback there is nobody to accept the key, so it is
    // refused.
    if (s->server_verify_cb == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Server verification callback is not set in SSH context %p",
                     static_cast<const void *>(s));
        tavu_sftp_free(fp);
        return -1;
    }
    char *text = tavu_get_server_key_text(s->server_host_key);
    char *name = nullptr;
    if (text == nullptr || tavu_sftp_calloc(&name, 1, TAVU_SSH_KEY_FILE_NAME_SIZE) != 0) {
        tavu_sftp_free(text);
        tavu_sftp_free(fp);
        return -1;
    }
    // The callback answers 0 to accept, 1 to accept and save the key under the file name it wrote
    // to name; any other value refuses the key. name starts out zeroed and has
    // TAVU_SSH_KEY_FILE_NAME_SIZE bytes.
    int rc = s->server_verify_cb(fp, fpLen, text, name, s->server_verify_data);
    int result = -1;
    if (rc == 0) {
        result = 0;
    } else if (rc == 1) {
        // Ends the name even if the callback filled the whole buffer, as it is read as a string
        // next.
        name[TAVU_SSH_KEY_FILE_NAME_SIZE - 1] = 0;
        // The key has already been accepted, so a failed save is only logged and the connection
        // goes on.
        if (tavu_save_server_pub_key(name, CRYPT_PKEY_type(s->server_host_key), text) != 0)
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Server Key saving failed for SSH context %p",
                         static_cast<const void *>(s));
        result = 0;
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Server verification callback return invalid value %d for SSH context %p",
                     rc, static_cast<const void *>(s));
    }
    tavu_sftp_free(name);
    tavu_sftp_free(text);
    tavu_sftp_free(fp);
    return result;
}

} // namespace

// The client's order decides: with client ids 3, 1 and server ids 1, 3 the result is 3. Zero means
// that nothing is shared, so 0 cannot serve as the id of an algorithm.
uint32_t tavu_ssh_choose_algorithm(const tavu_ssh_algo_list *client, const uint32_t *server, uint32_t serverCount) {
    for (uint32_t i = 0; i < client->count && i < TAVU_SSH_LIST_MAX; i++)
        for (uint32_t j = 0; j < serverCount; j++)
            if (server[j] == client->ids[i]) return client->ids[i];
    return 0;
}

int tavu_ssh_kex_negotiate(const uint8_t *payload, uint32_t len, tavu_ssh_session_ctx *s) {
    // 17 bytes are the least that hold the message number and the cookie. A payload of exactly 17
    // passes here and fails at the first list.
    if (payload == nullptr || len < 1 + kCookieLen) return -1;
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, payload + 1 + kCookieLen, len - 1 - kCookieLen);
    // The choices are collected here and reach the session only after all eight lists have matched
    // and their rows were found, so a failed negotiation leaves the earlier rows in place.
    uint32_t chosen[8] = {};
    for (uint32_t i = 0; i < 8; i++) {
        const NegotiateKind &k = kNegotiate[i];
        const uint8_t *raw = nullptr;
        uint32_t rawLen = 0;
        // Each list is read twice: the copy yields its raw text for the log, and r itself moves on
        // to the next list through the name-list reader.
        tavu_ssh_reader at = r;
        uint32_t ids[kServerListMax] = {};
        uint32_t count = 0;
        if (tavu_ssh_read_string(&at, &raw, &rawLen) != 0 ||
            tavu_ssh_read_name_list(&r, ids, kServerListMax, &count, *k.table, k.rows) != 0) {
            tavu_ssh_error_push(kFuncNegotiate, k.code);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.shortText);
            return -1;
        }
        chosen[i] = count != 0 ? tavu_ssh_choose_algorithm(&(s->*k.list), ids, count) : 0;
        if (chosen[i] == 0) {
            // An empty list has no text to show, so only the short message and the error code are
            // left for it.
            if (rawLen != 0) logNoMatch(s, i, raw, rawLen);
            tavu_ssh_error_push(kFuncNegotiate, k.code);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", k.shortText);
            return -1;
        }
    }
    // The ids are non-zero by now, but a lookup may still find no row; the test below returns
    // before the session is changed.
    const tavu_ssh_kex_algo *kex = tavu_ssh_find_kex(chosen[0]);
    const tavu_ssh_hostkey_algo *hk = tavu_ssh_find_hostkey(chosen[1]);
    const tavu_ssh_cipher_algo *cw = tavu_ssh_find_cipher(chosen[2]);
    const tavu_ssh_cipher_algo *cr = tavu_ssh_find_cipher(chosen[3]);
    const tavu_ssh_mac_algo *mw = tavu_ssh_find_mac(chosen[4]);
    const tavu_ssh_mac_algo *mr = tavu_ssh_find_mac(chosen[5]);
    const tavu_ssh_comp_algo *zw = tavu_ssh_find_comp(chosen[6]);
    const tavu_ssh_comp_algo *zr = tavu_ssh_find_comp(chosen[7]);
    if (kex == nullptr || hk == nullptr || cw == nullptr || cr == nullptr || mw == nullptr || mr == nullptr ||
        zw == nullptr || zr == nullptr)
        return -1;
    s->kex_row = kex;
    s->hostkey_row = hk;
    // A rekey may change a row: what the previous exchange left pending (a
    // context, a key) belongs to the previous row and is dropped first.
    tavu_ssh_direction_state *dirs[2] = {&s->write, &s->read};
    for (int i = 0; i < 2; i++) {
        tavu_ssh_direction_state &d = *dirs[i];
        // The first entry of dirs is the write direction, the one that encrypts; the flag selects
        // the final function that releases the context.
        dropPendingCipher(d, i == 0);
        if (d.pending_mac_key != nullptr && d.pending_mac->free_key != nullptr)
            d.pending_mac->free_key(&d.pending_mac_key, d.pending_mac->key_len);
    }
    // Write takes the client-to-server choices (2, 4 and 6), read the server-to-client ones (3, 5
    // and 7). Only pending rows change here; the current ones serve until the NEWKEYS of each
    // direction.
    s->write.pending_cipher = cw;
    s->read.pending_cipher = cr;
    s->write.pending_mac = mw;
    s->read.pending_mac = mr;
    s->write.pending_comp = zw;
    s->read.pending_comp = zr;
    return 0;
}

// Follows RFC 4253: the first block is SHA-1 over K, H, the letter and the session id; a later
// block is SHA-1 over K, H and the blocks so far. kMpint must be K with its mpint encoding, not
// the bare number, or the result differs from the server's.
int tavu_generate_key(char letter, tavu_ssh_session_ctx *s, const uint8_t *kMpint, uint32_t kLen, uint32_t needed,
                      uint8_t *out) {
    // Rows that need no IV or no key ask for 0 bytes; that succeeds and leaves out untouched.
    if (needed == 0) return 0;
    if (s->h.data == nullptr || s->session_id.data == nullptr) return -1;
    // Rounds up to whole blocks of 20 bytes: a 32-byte key gives 51 / 20 = 2 blocks, so 40 bytes
    // are derived and the first 32 used. At most 8 blocks, 160 bytes, fit in x.
    const uint32_t blocks = (needed + kSha1Len - 1) / kSha1Len;
    if (blocks > 8) return -1;
    uint8_t x[8 * kSha1Len];
    int result = 0;
    for (uint32_t n = 0; n < blocks && result == 0; n++) {
        TavuDigestCtx *ctx = nullptr;
        uint32_t got = 0;
        const uint8_t l = static_cast<uint8_t>(letter);
        if (CRYPT_digestInit(&ctx, CID_SHA1) != 0 || CRYPT_digestUpdate(ctx, kMpint, kLen) != 0 ||
            CRYPT_digestUpdate(ctx, s->h.data, s->h.len) != 0 ||
            (n == 0 ? (CRYPT_digestUpdate(ctx, &l, 1) != 0 ||
                       CRYPT_digestUpdate(ctx, s->session_id.data, s->session_id.len) != 0)
                    : CRYPT_digestUpdate(ctx, x, n * kSha1Len) != 0) ||
            CRYPT_digestFinal(&ctx, x + n * kSha1Len, &got) != 0 || got != kSha1Len) {
            // A step that failed midway leaves the context open. The final call is made only to
            // release it, and its output is thrown away.
            if (ctx != nullptr) {
                uint8_t drop[64];
                CRYPT_digestFinal(&ctx, drop, &got);
                SEC_cleanse(drop, sizeof drop);
            }
            tavu_ssh_error_push(kFuncDerive, TAVU_SSH_ERR_CRYPTO);
            result = -1;
        }
    }
    // out is written only when all blocks succeeded, so the caller does not see a partial key.
    if (result == 0) std::memcpy(out, x, needed);
    SEC_cleanse(x, sizeof x);
    return result;
}

// Also forgets the session id and the host key pin, so the next exchange counts as the first of a
// new connection: it sets a new session id and checks the host key from the start. For that reason
// it must not run between an exchange and its rekey.
void tavu_ssh_kex_cleanup(tavu_ssh_session_ctx *s) {
    tavu_ssh_direction_reset(&s->write, true);
    tavu_ssh_direction_reset(&s->read, false);
    tavu_ssh_bytes_wipe_free(&s->v_c);
    tavu_ssh_bytes_wipe_free(&s->i_c);
    tavu_ssh_bytes_wipe_free(&s->v_s);
    tavu_ssh_bytes_wipe_free(&s->i_s);
    tavu_ssh_bytes_wipe_free(&s->k);
    tavu_ssh_bytes_wipe_free(&s->h);
    tavu_ssh_bytes_wipe_free(&s->session_id);
    tavu_ssh_bytes_wipe_free(&s->host_key_pin);
    tavu_ssh_kex_release_dh(s);
    s->dh_state = 0;
    s->gex_min = s->gex_max = s->gex_preferred = 0;
    s->server_kexinit_received = 0;
}

// The step to do is held in s->minor, which moves on only after success. A call that returns a
// pending code can therefore be repeated and resumes at the same step. The result is 0 when the
// exchange is complete, a pending code, or a failure.
int tavu_ssh_kex_run(tavu_ssh_session_ctx *s) {
    int rc = 0;
    for (;;) {
        switch (s->minor) {
        case TAVU_SSH_TRANS_KEY_EXCH_START:
            s->minor = TAVU_SSH_TRANS_S_KEYINIT_KEY_EXCH;
            continue;
        case TAVU_SSH_TRANS_S_KEYINIT_KEY_EXCH:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Minor State  TAVU_SSH_TRANS_S_KEYINIT_KEY_EXCH");
            rc = sendKexinit(s);
            if (rc == 0) s->minor = TAVU_SSH_TRANS_R_KEYINIT_KEY_EXCH;
            break;
        case TAVU_SSH_TRANS_R_KEYINIT_KEY_EXCH:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Minor State  TAVU_SSH_TRANS_R_KEYINIT_KEY_EXCH");
            rc = receiveKexinit(s);
            if (rc == 0) {
                s->minor = TAVU_SSH_TRANS_KEXCHANGE_KEY_EXCH;
                // Group exchange starts its method at 1, the other methods at 12. It is set on the
                // way into the method step and not inside it, so a repeated call after a pending
                // code does not start the method over.
                s->dh_state = s->kex_row->id == TAVU_SSH_KEX_DH_GEX_SHA1 ? 1 : 12;
            }
            break;
        case TAVU_SSH_TRANS_KEXCHANGE_KEY_EXCH:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Minor State  TAVU_SSH_TRANS_KEXCHANGE_KEY_EXCH");
            rc = runMethod(s);
            if (rc == 0) s->minor = TAVU_SSH_TRANS_GENERATE_KEYS;
            break;
        // Has to come before NEWKEYS is sent: sendNewkeys switches to the pending cipher and MAC
        // key, which this step creates.
        case TAVU_SSH_TRANS_GENERATE_KEYS:
            rc = deriveKeys(s);
            if (rc == 0) s->minor = TAVU_SSH_TRANS_S_NEWKEY_KEY_EXCH;
            break;
        case TAVU_SSH_TRANS_S_NEWKEY_KEY_EXCH:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Minor State  TAVU_SSH_TRANS_S_NEWKEY_KEY_EXCH");
            rc = sendNewkeys(s);
            if (rc == 0) s->minor = TAVU_SSH_TRANS_R_NEWKEY_KEY_EXCH;
            break;
        case TAVU_SSH_TRANS_R_NEWKEY_KEY_EXCH:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Minor State  TAVU_SSH_TRANS_R_NEWKEY_KEY_EXCH");
            rc = receiveNewkeys(s);
            if (rc == 0) s->minor = TAVU_SSH_TRANS_KEY_EXCH_COMPLETED;
            break;
        case TAVU_SSH_TRANS_KEY_EXCH_COMPLETED:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Minor State  TAVU_SSH_TRANS_KEY_EXCH_COMPLETED");
            // minor stays at completed, so further calls return 0 at once until the state is set
            // to something else.
            return 0;
        default:
            rc = -1;
            break;
        }
        // A break inside a case leaves only the switch and lands here: success goes round to the
        // next step, anything else leaves the loop.
        if (rc == 0) continue;
        break;
    }
    // Pending is not a failure. kex_nb_state and minor stay as they are, so the next call can
    // finish the send or read.
    if (tavu_ssh_is_pending_code(rc)) return rc;
    static const struct {
        uint32_t minor;
        uint32_t code;
        const char *text;
    } kFailures[] = {
        {TAVU_SSH_TRANS_S_KEYINIT_KEY_EXCH, TAVU_SSH_ERR_KEX_SEND_KEXINIT,
         "Key exchanged failed while sending Key init msg "},
        {TAVU_SSH_TRANS_R_KEYINIT_KEY_EXCH, TAVU_SSH_ERR_KEX_RECV_KEXINIT,
         "Key exchanged exchanged while receiving Key init msg "},
        {TAVU_SSH_TRANS_KEXCHANGE_KEY_EXCH, TAVU_SSH_ERR_KEX_DH_SECRET,
         "Key exchange failed while doing key exchange in dh "},
        {TAVU_SSH_TRANS_GENERATE_KEYS, TAVU_SSH_ERR_KEX_KEYGEN, "Key exchanged failed while creating new keys "},
        {TAVU_SSH_TRANS_S_NEWKEY_KEY_EXCH, TAVU_SSH_ERR_KEX_SEND_NEWKEYS,
         "Key exchanged failed while sending new key msg "},
        {TAVU_SSH_TRANS_R_NEWKEY_KEY_EXCH, TAVU_SSH_ERR_KEX_RECV_NEWKEYS,
         "Key exchanged failed while receiving new key msg "},
    };
    // minor still names the step that failed and so selects the text and the code. An unknown
    // state has no entry and pushes no error here.
    for (const auto &f : kFailures) {
        if (f.minor != s->minor) continue;
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", f.text);
        tavu_ssh_error_push(kFuncDriver, f.code);
        break;
    }
    // Drops the mark of a half-sent message. If it stayed, the next exchange would take the old
    // contents of kex_buf for a built KEXINIT and send them.
    s->kex_nb_state = 0;
    return rc;
}
