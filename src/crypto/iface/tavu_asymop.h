// The public-key operations' object sets: creator tables found by key type,
// the holders that the creators fill (TavuAsymOpSet, TavuKeyGenSet), the
// digest and padding selection, and the thin wrappers that hand the right
// half of a key blob to an operation object and run it.
#ifndef TAVU_CRYPTO_TAVU_ASYMOP_H
#define TAVU_CRYPTO_TAVU_ASYMOP_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asym.h"
#include "crypto/iface/tavu_asymkey.h"

// Slots of an operation set (null where unused):
//   sign: 0 digest, 1 TavuAsymSigWr, 3 padding (RSA), 4 signer, 7 raw RSA
//         primitive, 8 key codec
//   verify: 0 digest, 2 TavuAsymVerWr, 3 padding (RSA), 5 verifier, 6 raw RSA
//         primitive, 8 key codec
//   RSA encryption: 0-2 OAEP digest, MGF1, second digest (code 8),
//         3 padding, 4 encryptor, 6 raw encryptor (code 8), 8 key codec
//   RSA decryption: as encryption with 5 decryptor, 7 raw decryptor
enum : uint32_t {
    TAVU_OPSET_DIGEST = 0,
    TAVU_OPSET_SIGWR = 1,
    TAVU_OPSET_MGF = 1,
    TAVU_OPSET_VERWR = 2,
    TAVU_OPSET_DIGEST2 = 2,
    TAVU_OPSET_PAD = 3,
    TAVU_OPSET_SIGNER = 4,
    TAVU_OPSET_ENCRYPTOR = 4,
    TAVU_OPSET_VERIFIER = 5,
    TAVU_OPSET_DECRYPTOR = 5,
    TAVU_OPSET_RAW_PUB = 6,
    TAVU_OPSET_RAW_PRIV = 7,
    TAVU_OPSET_CODEC = 8,
    TAVU_OPSET_SLOTS = 9,
};

struct TavuAsymOpSet {
    void *obj[TAVU_OPSET_SLOTS]; // all owned
};

// Sign and verify sets: slots 0, 3, 6, 7, 4, 5 and 8 destroyed through slot
// 1, the wrappers only freed; then every object freed. The holder stays.
void TavuAsymOpSet_destroy(TavuAsymOpSet *set);
// Encryption and decryption sets: every slot destroyed and freed in order.
void TavuAsymOpSet_free(TavuAsymOpSet *set);

// {key-pair generator, key codec}, both owned.
struct TavuKeyGenSet {
    void *gen;
    void *codec;
};
// Destroys and frees both objects (the holder stays).
void TavuKeyGenSet_destroy(TavuKeyGenSet *set);

// Creators. An operation creator builds a new holder into *out (written only
// on success) for a padding code (encryption) or a digest CID (signatures).
typedef uint32_t (*TavuAsymOpCreator)(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
// A key-pair creator reads the parameter key.
typedef uint32_t (*TavuKeyGenCreator)(TavuKeyGenSet **out, uint32_t unused, const SEC_PKEY_S *paramKey,
                                      uint32_t unused2);

struct TavuAsymOpCreatorRow {
    uint32_t cid;
    TavuAsymOpCreator creator;
};
struct TavuKeyGenCreatorRow {
    uint32_t cid;
    TavuKeyGenCreator creator;
};

// Creator tables, each ended by {0, null}, reached through a provider list
// {table, null} with the provider index 0.
extern const TavuAsymOpCreatorRow *const TavuAsym_rsaEncProviders[];
extern const TavuAsymOpCreatorRow *const TavuAsym_rsaDecProviders[];
extern const TavuAsymOpCreatorRow *const TavuAsym_rsaPrivEncProviders[];
extern const TavuAsymOpCreatorRow *const TavuAsym_rsaPubDecProviders[];
extern const TavuAsymOpCreatorRow *const TavuAsym_signProviders[];
extern const TavuAsymOpCreatorRow *const TavuAsym_verifyProviders[];
extern const TavuKeyGenCreatorRow *const TavuAsym_keyPairProviders[];

// The first row whose CID matches in the table of the provider; null when
// none.
TavuAsymOpCreator CRYPT_findAsymCreator(uint32_t provider, const TavuAsymOpCreatorRow *const *tables, uint32_t cid);
TavuKeyGenCreator CRYPT_findKeyGenCreator(uint32_t provider, const TavuKeyGenCreatorRow *const *tables, uint32_t cid);

uint32_t crRsaSigObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crRsaVriObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crDsaSigObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crDsaVriObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crEcdsaSigObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crEcdsaVriObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
// The SM2 sets carry no digest (the digest CID is ignored): the signer and
// verifier take e = H(Z || M) as their input.
uint32_t crSm2dsaSigObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crSm2dsaVriObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crRsaEncObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crRsaDecObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
// The common part of the two below: a set with the RSA codec and the
// padding of tavu_allocate_padding_ex; *status receives the code.
TavuAsymOpSet *crRSAEncDecObject(uint32_t padding, uint32_t *status);
uint32_t crRsaPrivEncObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
uint32_t crRsaPubDecObject(TavuAsymOpSet **out, uint32_t padding, uint32_t unused, uint32_t digestCid);
// The EC key-pair set for a parameter key whose body is a SEC_EcPara_S: the
// EC codec with the parameters and the generator of the field.
// 0x73020009 for an unknown binary basis, 0x73020001 for an unknown field,
// 1 when the generator refuses the numbers.
uint32_t crEcKeyObject(TavuKeyGenSet **out, uint32_t unused, const SEC_PKEY_S *paramKey, uint32_t unused2);
uint32_t crDhKeyObject(TavuKeyGenSet **out, uint32_t unused, const SEC_PKEY_S *paramKey, uint32_t unused2);
// The RSA key-pair set for a parameter key whose body is a SEC_RsaPara_S:
// a TavuRsaKeyGen with its own TavuPrimeImpl, and the RSA codec.
uint32_t crRsaKeyObject(TavuKeyGenSet **out, uint32_t unused, const SEC_PKEY_S *paramKey, uint32_t unused2);
// The same with a given prime generator (TavuPrime), owned by the set when
// owns is 1 (and then released on every failure too). 0x7301002c for a size
// over 65,536 bits or an exponent over 516 bytes; 0x73010048.
uint32_t crRsaKeyObject_common(TavuKeyGenSet **out, uint32_t unused, const SEC_PKEY_S *paramKey, uint32_t unused2,
                               void *primeGen, uint32_t owns);

// The digest object of a sign or verify set for a digest CID; *cid becomes
// the hash id of the RSA signature code. CID_MD5_SHA1 gives no object (hash
// id 7). 0, 0x73010020 for an unknown digest or 0x73010048.
uint32_t tavu_allocate_hash(void **digest, uint32_t *cid);
uint32_t tavu_allocate_hash_int(void **digest, uint32_t *cid);
// The padding object of the encryption and decryption sets: 0 and 2 block
// type 2, 1 and 8 none (8: the raw object under OAEP), 4 SSLv23; 0x73020003 for any other code, 0x73010048.
uint32_t tavu_allocate_padding(const uint32_t *padding, void **pad);
// For private-key encryption and public-key decryption: 0 and 2 block type
// 1, 1 none.
uint32_t tavu_allocate_padding_ex(const uint32_t *padding, void **pad);

// Padding codes of RSA encryption.
enum : uint32_t {
    TAVU_RSA_PADDING_PKCS1 = 0,
    TAVU_RSA_PADDING_NONE = 1,
    TAVU_RSA_PADDING_PKCS1_TYPE2 = 2,
    TAVU_RSA_PADDING_SSLV23 = 4,
    TAVU_RSA_PADDING_OAEP = 8,
};

// ---- Wrappers (on the caller's stack, owning nothing) ---------------------------

struct TavuAsymEncWr {
    TavuAsymKey *blob;
    void *op; // TavuAsymEnc or TavuAsymDec
};
typedef TavuAsymEncWr TavuAsymDecWr;

struct TavuAsymSigWr {
    void *digest;
    void *op; // TavuAsymSig or TavuAsymVer
    TavuAsymKey *blob;
};
typedef TavuAsymSigWr TavuAsymVerWr;

struct TavuAsymKeyGenWr {
    void *gen;
};

// Clear a wrapper.
void TavuAsymEncWr_init(TavuAsymEncWr *wr);
void TavuAsymSigWr_init(TavuAsymSigWr *wr);
void TavuAsymKeyGenWr_init(TavuAsymKeyGenWr *wr);
// The operation object (second word) of an encryption, decryption, sign or
// verify wrapper.
void TavuAsymWr_setObject(void *wr, void *obj);
// The first word: the digest of a sign or verify wrapper, the generator of a
// key-pair wrapper.
void TavuAsymWr_setDigest(void *wr, void *obj);

// flag 2 takes the private half, anything else the public one: 0, the
// accessor's status, or 0x73020001 when the encryptor refuses the key.
uint32_t TavuAsymEncWr_setKey(TavuAsymEncWr *wr, TavuAsymKey *blob, uint32_t flag);
// 0 or the encryptor's status (0x73010025 for more than 512 bytes); the
// result is copied to out and its length to *outLen.
uint32_t TavuAsymEncWr_enc(TavuAsymEncWr *wr, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen);
// flag 1 takes the public half, anything else the private one.
uint32_t TavuAsymDecWr_setKey(TavuAsymDecWr *wr, TavuAsymKey *blob, uint32_t flag);
// As TavuAsymEncWr_enc (0x73020006 for more than 512 bytes); the plaintext
// kept by the decryptor is wiped once copied out.
uint32_t TavuAsymDecWr_dec(TavuAsymDecWr *wr, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen);

// 1 when the signer (verifier) takes the private (public) half, else 0 with
// *status set.
int TavuAsymSigWr_setKey(TavuAsymSigWr *wr, TavuAsymKey *blob, uint32_t *status);
int TavuAsymVerWr_setKey(TavuAsymVerWr *wr, TavuAsymKey *blob, uint32_t *status);
// The digest's update result (non-zero = success); 0 without wrapper or
// digest.
int TavuAsymSigWr_update(TavuAsymSigWr *wr, const uint8_t *data, uint32_t len);
int TavuAsymVerWr_update(TavuAsymVerWr *wr, const uint8_t *data, uint32_t len);
// Finishes the digest and signs it: 0 with the signature in out, the
// signer's status, 0x73010048, or 1 (no wrapper, digest or signer).
uint32_t TavuAsymSigWr_final(TavuAsymSigWr *wr, uint8_t *out, uint32_t *outLen);
// Finishes the digest and verifies: non-zero when the signature is valid.
int TavuAsymVerWr_final(TavuAsymVerWr *wr, const uint8_t *sig, uint32_t sigLen);

// Generates a pair and stores its blob (a new TavuAsymKey) in *pair: 0, the
// generator's code, 0x73010048 or 0x7301003a.
uint32_t TavuAsymKeyGenWr_genKeyPair(TavuAsymKeyGenWr *wr, TavuAsymKey **pair);

#endif
