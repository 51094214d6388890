// Pieces shared by the key-file readers and writers: the line reader, Base64
// in both directions, the SSH public-key blob readers and writers, the
// builder of a key pair from a public and a private blob, and the reader of
// PuTTY key files with their MAC check.
//
// Every returned buffer, text and key belongs to the caller: buffers and
// texts are released with tavu_sftp_free, keys with CRYPT_PKEY_free.
#ifndef TAVU_SSH_KEY_UTIL_H
#define TAVU_SSH_KEY_UTIL_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/iface/sec_pkey.h"
#include "tavu_sftposal.h"

// ---- Helpers of the key-file modules -----------------------------------------

inline bool tavu_key_starts_with(const char *text, const char *prefix) {
    return tavu_sftp_strncmp(text, prefix, tavu_sftp_strlen(prefix)) == 0;
}
// Wipes and frees an owned block and clears the caller's pointer.
template <class T> void tavu_key_wipe_free(T *&p, size_t bytes) {
    if (p == nullptr) return;
    SEC_cleanse(p, static_cast<uint32_t>(bytes));
    tavu_sftp_free(p);
    p = nullptr;
}
// Closes a file after a failure; a failing close adds (funcId, 4014).
void tavu_key_close_after_failure(TAVU_FILE *file, uint32_t funcId);

// ---- Public-key part ---------------------------------------------------------

// One line of at most size - 1 characters; a CR LF at its end becomes one
// LF. 0, or -1 at the end of the file or on a read failure.
int tavu_read_key_line(char *buf, uint32_t size, TAVU_FILE *file);

// Decodes a zero-terminated Base64 text (line feeds, blanks and carriage
// returns between characters ignored) into a new buffer of *outLen bytes;
// null for an empty text, a text that decodes to nothing, or a bad one.
uint8_t *tavu_base64_decode(const char *text, uint32_t *outLen);
// A new zero-terminated Base64 text of the bytes, without line breaks; null
// for no bytes or when memory runs out.
char *tavu_encode_base64(const uint8_t *data, uint32_t len);

// A new public-only key of type CID_RSA or CID_DSA from the blob after its
// type string, or null.
SEC_PKEY_S *tavu_load_key_from_blob(const uint8_t *blob, uint32_t type, uint32_t len);
// Fill an empty key with the numbers of an RSA (e, n) or DSA (p, q, g, y)
// blob after its type string: 0, or -1 with the key left empty.
int tavu_load_rsa_key(SEC_PKEY_S *key, const uint8_t *blob, uint32_t len);
int tavu_load_dsa_key(SEC_PKEY_S *key, const uint8_t *blob, uint32_t len);

// Writes a number as an SSH mpint: its bytes as stored, with a 0x00 byte in
// front when the first one has its top bit set. Returns the bytes written
// (at most length + 5).
uint32_t tavu_load_parameter(uint8_t *dst, const SEC_BigInt_S *number);
// The SSH public-key blob of an RSA ("ssh-rsa", e, n) or DSA ("ssh-dss", p,
// q, g, y) key in a new buffer of *len bytes, or null.
uint8_t *tavu_calc_rsa_pubkey_Blob(const SEC_PKEY_S *key, uint32_t *len);
uint8_t *tavu_calc_dsa_pubkey_blob(const SEC_PKEY_S *key, uint32_t *len);

// ---- Private-key part --------------------------------------------------------

// Decodes four Base64 characters ("=" padding at the end) into out: the 1 to
// 3 bytes written, or 0 for a bad atom.
uint32_t tavu_base64_decode_atom(const char *atom, uint8_t *out);

// A key pair (kind 2) from an SSH public-key blob and a private blob (RSA:
// mpint d, p, q, qInv; DSA: mpint x) of the given type; trailing bytes of
// either blob are ignored. With outPub, a separate public-only key is also
// created there (null on failure). Null on failure.
SEC_PKEY_S *tavu_key_from_blobs(const uint8_t *pubBlob, uint32_t pubLen, SEC_PKEY_S **outPub,
                                const uint8_t *prvBlob, uint32_t prvLen, uint32_t type);

// One digest over two parts into out (sized for the digest): 0 or -1.
int tavu_digest_two_parts(uint32_t cid, const uint8_t *part1, uint32_t len1, const uint8_t *part2,
                          uint32_t len2, uint8_t *out, uint32_t *outLen);

// Removes every carriage return of a zero-terminated text in place.
void tavu_strip_cr(char *text);

// ---- PuTTY key files ---------------------------------------------------------

struct tavu_putty_key_info {
    uint32_t type;     // CID_RSA or CID_DSA
    char *mac;         // the Private-MAC text
    char *comment;
    uint8_t *pub_blob;
    uint8_t *prv_blob; // as in the file (encrypted or not); wiped on release
    uint32_t pub_len;
    uint32_t prv_len;
    uint32_t encrypted; // 1 for "aes256-cbc"
};

// The contents of a PuTTY key file (version 2), or null.
tavu_putty_key_info *tavu_read_putty_key_file(const char *fileName);
// Releases the record, wiping the private blob. Null is ignored.
void tavu_free_putty_key_info(tavu_putty_key_info *info);
// Reads the "Comment: " line at the file's position into a new
// zero-terminated text, however long it is: 0, or -1.
int tavu_get_putty_key_comment(TAVU_FILE *file, char **out);
// Appends the private blob (the file's own for an unencrypted file, else
// the decrypted one) as the last string of the MAC data, which holds
// dataLen bytes and has room for it, and compares the file's MAC with the
// HMAC-SHA1 of the data under the passphrase's MAC key: 0 when they are
// equal, else -1.
int tavu_verify_putty_key_mac(const tavu_putty_key_info *info, const uint8_t *decrypted, uint32_t decryptedLen,
                              uint8_t *macData, uint32_t dataLen, const uint8_t *passphrase, uint32_t passLen);

#endif
