// The PEM reader: one "-----BEGIN <label>-----" block of a text, optionally
// encrypted with a password ("Proc-Type: 4,ENCRYPTED" and "DEK-Info: "),
// turned into DER and handed to the converter of its label.
#ifndef TAVU_CRYPTO_PKI_PEM_H
#define TAVU_CRYPTO_PKI_PEM_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"

// Rows of the label table, as callers pass them to SEC_decodePem.
enum : uint32_t {
    SEC_PEM_CERTIFICATE = 0,
    SEC_PEM_X509_CRL = 1,
    SEC_PEM_PKCS10_REQUEST = 2,
    SEC_PEM_OCSP_REQUEST = 3,
    SEC_PEM_OCSP_RESPONSE = 4,
    SEC_PEM_PRIVATE_KEY = 5,
    SEC_PEM_ENCRYPTED_PRIVATE_KEY = 6,
    SEC_PEM_SUBJECT_PUBLICKEY = 7,
    SEC_PEM_PKCS7 = 8,
    SEC_PEM_RSA_PRIVATE_KEY = 9,
    SEC_PEM_DSA_PRIVATE_KEY = 10,
    SEC_PEM_EC_PRIVATE_KEY = 11,
    SEC_PEM_LABEL_COUNT = 12,
};

// Codes of the reader (module 0x0a has no texts).
enum : uint32_t {
    SEC_ERR_PEM_LABEL = 0x730a0001,  // unknown row, or a block of another label
    SEC_ERR_PEM_FORMAT = 0x730a0003, // a malformed header, frame or END line
};

// Object to DER (a new buffer and its length, or null), and DER to a new
// object (the bytes it used go to *used), or null.
typedef uint8_t *(*SEC_PemToDer)(const void *object, uint32_t *length);
typedef void *(*SEC_PemFromDer)(const uint8_t *der, uint32_t length, uint32_t *used);

struct SEC_PemLabel_S {
    const char *label;
    SEC_PemToDer toDer;     // not read by the reader
    SEC_PemFromDer fromDer; // null: the row has no decoder
};

extern const SEC_PemLabel_S SEC_pemLabels[SEC_PEM_LABEL_COUNT];

// The object of the row's converter (a SEC_PKEY_S for the key rows 9 to 11)
// decoded from the first block of that label in the zero-terminated text, or
// null. An encrypted block needs the password; a wrong one gives null.
void *SEC_decodePem(const char *text, uint32_t index, const uint8_t *pwd, uint32_t pwdLen);

// The DER bytes of the block (steps up to the converter of SEC_decodePem):
// a new buffer of *derLen bytes that the caller wipes and frees, or null.
uint8_t *SEC_pemReadDer(const char *text, uint32_t index, const uint8_t *pwd, uint32_t pwdLen, uint32_t *derLen);

// The traditional password-to-key derivation of encrypted PEM: D1 = H(pwd ||
// salt), Di = H(D(i-1) || pwd || salt), key = D1 || D2 ... cut to the
// cipher's key length (16 for RC4), H the digest. The salt is 8 bytes, or
// null to leave it out. 0 or a SEC_ErrCode (the key is then wiped).
SEC_ErrCode SEC_deriveKeyFromPwd(const uint8_t *pwd, uint8_t *key, CID cipher, CID digest, const uint8_t *salt,
                                 uint32_t pwdLen);

// count hex characters (upper or lower case) to a new zeroed buffer of
// count / 2 + 1 bytes; null for any other character or an odd count.
uint8_t *SEC_hexToBytes(uint32_t count, const char *text);

#endif
