// Cipher adapters over the CRYPT_ symmetric functions.
#include "ssh/tavu_ssh_cipher.h"

#include "crypto/sym/tavu_aes_cbc_hmac_sha1.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_hmac.h"
#include "ssh/tavu_ssh_session_context.h"
#include "tavu_sftposal.h"

namespace {

// Puts the CRYPT_ symmetric functions behind the calls the packet layer uses, turning their codes
// into negative results and error words in the init and update steps. Outgoing packets go through
// seal, which computes the MAC and encrypts in place. Incoming ones take two calls in order:
// open_head decrypts the start, then open decrypts the rest and computes the MAC over the whole
// packet, leaving the comparison to the caller. For AES-CBC with HMAC-SHA1 a combined routine may
// do both jobs at once; otherwise the direction's own MAC and cipher functions run one after the
// other.
const uint32_t kFuncEncryptInit = 178;
const uint32_t kFuncDecryptInit = 179;
const uint32_t kFuncEncryptUpdate = 180;
const uint32_t kFuncDecryptUpdate = 181;

// The packet layer hands over whole blocks: no padding.
uint32_t algId(const tavu_ssh_cipher_algo *row) { return TAVU_SYM_ALG(row->cid, TAVU_PAD_NONE); }

// Returns the number of bytes produced, or -1, so callers must test for a negative value and not
// for nonzero.
int update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out, bool decrypt) {
    uint32_t outLen = 0;
    SEC_ErrCode rc = decrypt ? CRYPT_decryptUpdate(ctx, in, len, out, &outLen)
                             : CRYPT_encryptUpdate(ctx, in, len, out, &outLen);
    if (rc != SEC_SUCCESS) {
        tavu_ssh_error_push(decrypt ? kFuncDecryptUpdate : kFuncEncryptUpdate, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return static_cast<int>(outLen);
}

// Size of the full digest. The combined routine fills all of it, while the negotiated MAC may be
// shorter.
const uint32_t kSha1Len = 20;

// The one pass's parts for the direction, when it may run: its AES-CBC
// state, the keyed MAC states and the sequence number's bytes.
bool onePass(tavu_ssh_direction_state *d, bool encrypt, TavuAesCbcState *aes, const TavuHmacKeyed **keyed,
             uint8_t *seq) {
    // The outputs may be used only after a true result. False is no error and pushes no word: the
    // caller then takes the separate MAC and cipher steps.
    const uint32_t cid = d->cipher->cid;
    if (!tavu_ssh_fast_paths() || (cid != CID_AES128_CBC && cid != CID_AES192_CBC && cid != CID_AES256_CBC))
        return false;
    *keyed = tavu_ssh_hmac_sha1_keyed(d->mac, &d->mac_key);
    if (*keyed == nullptr || TavuAesCbcHmacSha1_onePass() == 0 ||
        TavuAesCbc_stateOf(d->cipher_ctx, encrypt ? 1 : 0, aes) == 0)
        return false;
    tavu_ssh_put_uint32(seq, d->seq);
    return true;
}

} // namespace

// The lengths come from the algorithm row, so key and iv must hold at least key_len and iv_len
// bytes.
int tavu_ssh_cipher_encrypt_init(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                 const uint8_t *key) {
    if (CRYPT_encryptInit(ctx, algId(row), key, row->key_len, iv, row->iv_len) != SEC_SUCCESS) {
        tavu_ssh_error_push(kFuncEncryptInit, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return 0;
}

int tavu_ssh_cipher_decrypt_init(CRYPT_SYM_CTX **ctx, const tavu_ssh_cipher_algo *row, const uint8_t *iv,
                                 const uint8_t *key) {
    if (CRYPT_decryptInit(ctx, algId(row), key, row->key_len, iv, row->iv_len) != SEC_SUCCESS) {
        tavu_ssh_error_push(kFuncDecryptInit, TAVU_SSH_ERR_CRYPTO);
        return -1;
    }
    return 0;
}

int tavu_ssh_cipher_encrypt_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out) {
    return update(ctx, in, len, out, false);
}

int tavu_ssh_cipher_decrypt_update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t len, uint8_t *out) {
    return update(ctx, in, len, out, true);
}

// Returns the CRYPT_ code itself and pushes no error word, unlike the init and update calls. The
// output count is discarded.
int tavu_ssh_cipher_encrypt_final(CRYPT_SYM_CTX **ctx, uint8_t *out) {
    uint32_t outLen = 0;
    return static_cast<int>(CRYPT_encryptFinal(ctx, out, &outLen));
}

int tavu_ssh_cipher_decrypt_final(CRYPT_SYM_CTX **ctx, uint8_t *out) {
    uint32_t outLen = 0;
    return static_cast<int>(CRYPT_decryptFinal(ctx, out, &outLen));
}

// Leaves out untouched and reports success. That works for seal and open because they pass the
// same buffer as input and output, so the packet simply stays plain.
int tavu_ssh_cipher_none_update(CRYPT_SYM_CTX *, const uint8_t *, uint32_t, uint8_t *) { return 0; }

// The MAC covers the sequence number and the plaintext, so in the separate steps it must be
// computed before the encryption overwrites the packet. Returns -1 when the MAC fails and -2 when
// the cipher fails.
int tavu_ssh_cipher_seal(tavu_ssh_direction_state *d, uint8_t *packet, uint32_t len, uint8_t *mac) {
    TavuAesCbcState aes;
    const TavuHmacKeyed *keyed = nullptr;
    uint8_t seq[4];
    // CBC handles whole 16-byte blocks: a length of 48 may take the combined routine, 40 may not.
    if (len % 16 == 0 && onePass(d, true, &aes, &keyed, seq)) {
        // A full digest is written here first because mac may have room for only mac_len bytes.
        uint8_t full[kSha1Len];
        TavuAesCbcHmacSha1_encrypt(&aes, keyed, seq, packet, len, full);
        tavu_sftp_memcpy(mac, full, d->mac->mac_len);
        return 0;
    }
    if (d->mac->compute(&d->mac_key, mac, d->seq, packet, len) < 0) return -1;
    if (d->cipher->encrypt_update(d->cipher_ctx, packet, len, packet) < 0) return -2;
    return 0;
}

// Decrypts only the first len bytes and checks no MAC, so what the caller reads from the head is
// still unauthenticated.
int tavu_ssh_cipher_open_head(tavu_ssh_direction_state *d, uint8_t *head, uint32_t len) {
    TavuAesCbcState aes;
    const TavuHmacKeyed *keyed = nullptr;
    uint8_t seq[4];
    if (len % 16 == 0 && onePass(d, false, &aes, &keyed, seq)) {
        TavuAesCbc_decrypt(&aes, head, len);
        return 0;
    }
    return d->cipher->decrypt_update(d->cipher_ctx, head, len, head) < 0 ? -2 : 0;
}

int tavu_ssh_cipher_open(tavu_ssh_direction_state *d, uint8_t *packet, uint32_t head, uint32_t len, uint8_t *mac) {
    TavuAesCbcState aes;
    const TavuHmacKeyed *keyed = nullptr;
    uint8_t seq[4];
    // Testing head <= len first keeps the unsigned difference from wrapping.
    if (head <= len && (len - head) % 16 == 0 && onePass(d, false, &aes, &keyed, seq)) {
        uint8_t full[kSha1Len];
        // The head is already plaintext from open_head, so it only feeds the MAC; decrypting it
        // again would garble it.
        TavuAesCbcHmacSha1_decrypt(&aes, keyed, seq, packet, head, packet + head, len - head, full);
        tavu_sftp_memcpy(mac, full, d->mac->mac_len);
        return 0;
    }
    const uint32_t rest = len - head;
    // The reverse of seal's order, since the MAC needs the plaintext. With head 16 and len 64, 48
    // bytes are decrypted and all 64 go into the MAC; when the head was the whole packet, nothing
    // is left to decrypt.
    if (rest != 0 && d->cipher->decrypt_update(d->cipher_ctx, packet + head, rest, packet + head) < 0) return -2;
    if (d->mac->compute(&d->mac_key, mac, d->seq, packet, len) < 0) return -1;
    return 0;
}
