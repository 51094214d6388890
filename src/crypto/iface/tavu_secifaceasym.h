// Public-key operations of the CRYPT_ interface: signing and verifying
// (one-shot and in steps), RSA encryption and decryption, the
// Diffie-Hellman shared secret, key-pair generation and the key-pair check.
//
// Output buffers carry no capacity: the caller sizes them (RSA: the modulus
// length; DSA: TAVU_ASYM_MAX_DER_SIG bytes covers every signature; DH: the
// prime's length rounded up to a multiple of 4).
//
// DSA signatures are strict DER: an INTEGER whose top bit is set carries a
// leading 00, so a 160-bit r or s may take 21 content bytes. Verification
// also reads unpadded magnitudes, leading zero bytes and BER lengths.
#ifndef TAVU_CRYPTO_TAVU_SECIFACEASYM_H
#define TAVU_CRYPTO_TAVU_SECIFACEASYM_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asymop.h"

// The largest DER signature value: two INTEGERs of up to 517 content bytes.
enum : uint32_t { TAVU_ASYM_MAX_DER_SIG = 1046 };

// The context of the step-wise functions.
typedef TavuAsymOpSet CRYPT_PKEY_CTX;

uint32_t CRYPT_sign(uint32_t digestCid, const SEC_PKEY_S *key, const uint8_t *data, uint32_t len, uint8_t *sig,
                    uint32_t *sigLen);
// 0 valid, 1 not valid, or a SEC_ErrCode.
uint32_t CRYPT_verify(uint32_t digestCid, const SEC_PKEY_S *key, const uint8_t *data, uint32_t len,
                      const uint8_t *sig, uint32_t sigLen);

uint32_t CRYPT_signInit(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid);
uint32_t CRYPT_signInit_int(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid);
uint32_t CRYPT_signUpdate(CRYPT_PKEY_CTX *ctx, const uint8_t *data, uint32_t len);
// Releases the context and clears *ctx.
uint32_t CRYPT_signFinal(CRYPT_PKEY_CTX **ctx, uint8_t *sig, uint32_t *sigLen);
uint32_t CRYPT_verifyInit(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid);
uint32_t CRYPT_verifyUpdate(CRYPT_PKEY_CTX *ctx, const uint8_t *data, uint32_t len);
uint32_t CRYPT_verifyFinal(CRYPT_PKEY_CTX **ctx, const uint8_t *sig, uint32_t sigLen);

// Padding codes: 0 and 2 PKCS#1 block type 2, 1 none, 4 SSLv23, 8 OAEP
// (SHA-1 and MGF1 with SHA-1, empty label).
uint32_t CRYPT_pubKeyEncrypt(const SEC_PKEY_S *key, const uint8_t *in, uint32_t inLen, uint32_t padding,
                             uint8_t *out, uint32_t *outLen);
uint32_t CRYPT_privKeyDecrypt(const SEC_PKEY_S *key, const uint8_t *in, uint32_t inLen, uint32_t padding,
                              uint8_t *out, uint32_t *outLen);

// The shared secret of an own DH key (private or pair) and a peer key
// (public or pair): 4 x its significant 32-bit words bytes, so it may start
// with up to three zero bytes.
uint32_t CRYPT_computeDHKey(const SEC_PKEY_S *own, const SEC_PKEY_S *peer, uint8_t *out, uint32_t *outLen);

// A new pair for the parameter key into dst (whose old body, if any, is
// released and wiped first).
uint32_t CRYPT_genKeyPair(const SEC_PKEY_S *paramKey, SEC_PKEY_S *dst);
uint32_t CRYPT_genKeyPair_check(const SEC_PKEY_S *paramKey, const SEC_PKEY_S *dst);
uint32_t CRYPT_genKeyPair_common(TavuKeyGenSet *set, uint32_t type, SEC_PKEY_S *dst);

// 1 when the keys form a pair, 0 when not, 0x73010048 when memory runs out.
uint32_t CRYPT_PKEY_checkKeyPairEx(const SEC_PKEY_S *pub, const SEC_PKEY_S *prv);

// Helpers.
uint32_t CRYPT_checkAsymArgs(const SEC_PKEY_S *key, const void *in, const void *out, const uint32_t *outLen);
// A new blob of the key encoded by the codec, or null with *status set.
TavuAsymKey *tavu_get_asym_key(const SEC_PKEY_S *key, void *codec, uint32_t *status);
// RSA key-size limits before a public-key use: modulus at most 512 bytes,
// exponent below the modulus, at most 8 bytes above a 384-byte modulus.
uint32_t TAVU_CRYPT_checkBits(const SEC_PKEY_S *key);
// Signature CID to digest CID; 0 for any other CID.
uint32_t CRYPT_sigToDigestId(uint32_t sigCid);

#endif
