// The RSA engine: key structures and their blob halves, the public
// operation, the blinded CRT private operation, the four operation classes
// (public-key encryption and decryption, private-key decryption and
// encryption) and the PKCS#1 v1.5 signature generator and verifier.
//
// Blob halves (numbers as u16 length + big-endian bytes, leading zeros
// allowed):
//   public:  u16 modulus bits, e, n
//   private: u16 modulus bits, n, e, p, q, dP, dQ, qInv, d
// The modulus is at most 4,096 bits (512 bytes).
#ifndef TAVU_CRYPTO_TAVU_RSA_H
#define TAVU_CRYPTO_TAVU_RSA_H

#include <cstdint>

#include "crypto/bn/tavu_num.h"
#include "crypto/iface/tavu_asym.h"
#include "crypto/rsa/tavu_rsa_pad.h"

enum : uint32_t { TAVU_RSA_MAX_BITS = 4096 };

struct TavuRsaPubKey {
    uint32_t bits;
    TavuNum n;
    TavuNum e;
    uint8_t *blob; // owned; set by TavuRsaPubKey_encode
    uint32_t blobLen;
};

struct TavuRsaPrvKey {
    uint32_t bits;
    TavuNum n, e, d, p, q, dP, dQ, qInv;
    uint8_t *blob; // owned; set by TavuRsaPrvKey_encode
    void *rng;     // TavuRng for the blinding, not owned
    uint32_t blobLen;
};

void TavuRsaPubKey_init(TavuRsaPubKey *key);
void TavuRsaPubKey_free(TavuRsaPubKey *key);
// 1 when the public half is read, 0 when it is malformed: a number running
// past the half, a modulus of more than 4,096 bits or longer than the bit
// length says, or a zero modulus.
int TavuRsaPubKey_decode(TavuRsaPubKey *key, TavuByteBuf blob);
// Encodes the key as a public half (each number as 4 x its significant
// words bytes) into its own blob; status 0, 1 (null key) or 0x73010048.
TavuByteBuf TavuRsaPubKey_encode(TavuRsaPubKey *key, uint32_t *status);

void TavuRsaPrvKey_init(TavuRsaPrvKey *key);
// Wipes the numbers and the blob and frees the latter.
void TavuRsaPrvKey_free(TavuRsaPrvKey *key);
int TavuRsaPrvKey_decode(TavuRsaPrvKey *key, TavuByteBuf blob);
TavuByteBuf TavuRsaPrvKey_encode(TavuRsaPrvKey *key, uint32_t *status);
// dP = d mod (p - 1) and dQ = d mod (q - 1) when either is zero: 1, or 0
// when they are missing and d is zero too.
int TavuRsaPrvKey_completeCrt(TavuRsaPrvKey *key);

// output = input^e mod n. The input must be below n (the whole number is
// compared): otherwise, or when the arithmetic fails, *status is -1.
// Returns the word count of n.
uint32_t TavuRsaPublic(const uint32_t *input, uint32_t *output, const TavuRsaPubKey *key, int32_t *status);
// output = input^d mod n by the blinded CRT; the input must be below n.
// Returns the word count of p plus that of q; *status 0 or -1.
uint32_t TavuRsaPrivate(const uint32_t *input, uint32_t *output, const TavuRsaPrvKey *key, int32_t *status);

// Operation objects: their key (owned), a k-byte output buffer (owned), the
// padding object (not owned).
struct TavuRsaPubEnc {
    TavuObject obj;
    TavuRsaPubKey *key;
    uint8_t *out;
    void *pad;
};
struct TavuRsaPubDec {
    TavuObject obj;
    TavuRsaPubKey *key;
    uint8_t *out;
    void *pad;
};
struct TavuRsaPrivDec {
    TavuObject obj;
    TavuRsaPrvKey *key;
    uint8_t *out;
    void *pad;
};
struct TavuRsaPrivEnc {
    TavuObject obj;
    TavuRsaPrvKey *key;
    uint8_t *out;
    void *pad;
};

struct TavuRsaGen {
    TavuObject obj;
    TavuRsaPrivDec *decryptor; // not owned
    uint32_t hashId;
    uint32_t reserved1;
    uint32_t bits;
    uint32_t reserved2;
};

struct TavuRsaVri {
    TavuObject obj;
    TavuRsaPubKey *key;        // owned
    TavuRsaPubEnc *encryptor;  // not owned
    uint32_t hashId;
    uint32_t reserved;
    uint32_t flags;            // DigestInfo acceptance flags, 3
};

extern const TavuAsymEncClass TavuRsaPubEnc_class;
extern const TavuAsymDecClass TavuRsaPubDec_class;
extern const TavuAsymDecClass TavuRsaPrivDec_class;
extern const TavuAsymEncClass TavuRsaPrivEnc_class;
extern const TavuAsymSigClass TavuRsaGen_class;
extern const TavuAsymVerClass TavuRsaVri_class;

void TavuRsaPubEnc_ctor(TavuRsaPubEnc *obj);
void TavuRsaPubDec_ctor(TavuRsaPubDec *obj);
void TavuRsaPrivDec_ctor(TavuRsaPrivDec *obj);
void TavuRsaPrivEnc_ctor(TavuRsaPrivEnc *obj);
void TavuRsaGen_ctor(TavuRsaGen *obj);
void TavuRsaVri_ctor(TavuRsaVri *obj);

// Stores the padding object of any of the four operation classes.
void TavuRsaPubEnc_setPadding(void *obj, void *pad);

// Slot 2 of the operation classes: 1, or 0 on any failure.
int TavuRsaPubEnc_setKey(void *obj, TavuByteBuf blob);
int TavuRsaPubDec_setKey(void *obj, TavuByteBuf blob);
int TavuRsaPrivDec_setKey(void *obj, TavuByteBuf blob);
int TavuRsaPrivEnc_setKey(void *obj, TavuByteBuf blob);
// Slot 4: a view of the output buffer, status 0; or {null, 0} with status 1
// (no key, no padding, failed arithmetic), 0x73020006, 0x7302000E,
// 0x73020003 (malformed padding on decryption) or the padding's code.
TavuByteBuf TavuRsaPubEnc_enc(void *obj, TavuByteBuf in, TavuByteBuf unused, uint32_t *status);
TavuByteBuf TavuRsaPubDec_dec(void *obj, TavuByteBuf in, TavuByteBuf unused, uint32_t *status);
TavuByteBuf TavuRsaPrivDec_dec(void *obj, TavuByteBuf in, TavuByteBuf unused, uint32_t *status);
TavuByteBuf TavuRsaPrivEnc_enc(void *obj, TavuByteBuf in, TavuByteBuf unused, uint32_t *status);

// 1, or 0 (logged) for a null inner object.
int TavuRsaGen_setDeCryptor(TavuRsaGen *gen, TavuRsaPrivDec *decryptor);
int TavuRsaVri_setEncryptor(TavuRsaVri *vri, TavuRsaPubEnc *encryptor);
// The hash id as a 2-byte big-endian number.
void TavuRsaGen_setHashId(TavuRsaGen *gen, TavuByteBuf id);
void TavuRsaVri_setHashId(TavuRsaVri *vri, TavuByteBuf id);
int TavuRsaGen_setKey(void *gen, TavuByteBuf blob);
int TavuRsaVri_setKey(void *vri, TavuByteBuf blob);
// The k-byte signature of a digest (in the decryptor's output buffer).
TavuByteBuf TavuRsaGen_sigGen(void *gen, TavuByteBuf hash, uint32_t *status);
// 1 when the signature is valid for the digest, else 0.
int TavuRsaVri_sigVri(void *vri, TavuByteBuf sig, TavuByteBuf hash);

// Hash ids of the signer and verifier.
enum : uint32_t {
    TAVU_RSA_HASH_SHA1 = 1,
    TAVU_RSA_HASH_SHA256 = 2,
    TAVU_RSA_HASH_SHA384 = 3,
    TAVU_RSA_HASH_SHA512 = 4,
    TAVU_RSA_HASH_MD5 = 5,
    TAVU_RSA_HASH_SHA224 = 6,
    TAVU_RSA_HASH_MD5_SHA1 = 7, // 36 bytes signed without a DigestInfo
    TAVU_RSA_HASH_SM3 = 8,
};

#endif
