// RSA encryption with EME-OAEP (empty label) over a raw RSA object (a
// TavuRsaPubEnc or TavuRsaPrivDec with TavuRsaPadNone), a digest object for
// the label hash and an MGF1 object.
//
// Encoded message (k bytes, k the modulus length, hLen the digest length):
//   00 || maskedSeed (hLen) || maskedDB (k - hLen - 1),
//   DB = lHash || zero bytes || 01 || M.
#ifndef TAVU_CRYPTO_TAVU_RSAOAEP_H
#define TAVU_CRYPTO_TAVU_RSAOAEP_H

#include <cstdint>

#include "crypto/rsa/tavu_rsa.h"

// The encryptor and decryptor interfaces with slot 5 setup(digest, MGF
// object): 1 when both are given, else 0.
struct TavuRsaOaepEncClass {
    TavuAsymEncClass base;
    int (*setup)(void *self, void *digest, void *mgf);
};
struct TavuRsaOaepDecClass {
    TavuAsymDecClass base;
    int (*setup)(void *self, void *digest, void *mgf);
};

struct TavuRsaOaepEnc {
    TavuObject obj;
    TavuRsaPubKey *key; // owned
    uint8_t *buf;       // k-byte encoding buffer, owned
    void *digest;       // TavuDigest, not owned
    void *mgf;          // TavuMgf, not owned
    TavuRsaPubEnc *raw; // not owned
    void *rng;          // TavuRng for the seed, not owned
    uint32_t ready;     // 1 after a successful setup
};

struct TavuRsaOaepDec {
    TavuObject obj;
    TavuRsaPrvKey *key;  // owned
    uint8_t *out;        // the last message, owned
    void *digest;        // not owned
    void *mgf;           // not owned
    TavuRsaPrivDec *raw; // not owned
    uint32_t ready;
    uint32_t outLen;     // bytes at out
};

extern const TavuRsaOaepEncClass TavuRsaOaepEnc_class;
extern const TavuRsaOaepDecClass TavuRsaOaepDec_class;

// The encryptor takes TavuDefaultRng.
void TavuRsaOaepEnc_ctor(TavuRsaOaepEnc *obj);
void TavuRsaOaepDec_ctor(TavuRsaOaepDec *obj);
// Stores the raw RSA object of either class.
void TavuRsaOaep_setRaw(void *obj, void *raw);

int TavuRsaOaepEnc_setup(void *self, void *digest, void *mgf);
int TavuRsaOaepDec_setup(void *self, void *digest, void *mgf);
// Slot 2: replaces the own key and buffer and sets the raw object's key
// from the same blob; its result (1), or 0.
int TavuRsaOaepEnc_setKey(void *self, TavuByteBuf blob);
int TavuRsaOaepDec_setKey(void *self, TavuByteBuf blob);
// Slot 4. enc: a view of the raw encryptor's k-byte output; status 0, 1
// (missing key or object), 0x7301002C (modulus too short for the digest),
// 0x73020006 (message longer than k - 2 hLen - 2), 0x73010048, 0x73010043
// (no seed) or the raw encryptor's or the mask's code.
TavuByteBuf TavuRsaOaepEnc_enc(void *self, TavuByteBuf in, TavuByteBuf unused, uint32_t *status);
// dec: a view of the message; every malformed encoding gives status 1 after
// the same work (no early exit on what the encoding holds); otherwise as enc
// or the raw decryptor's code.
TavuByteBuf TavuRsaOaepDec_dec(void *self, TavuByteBuf in, TavuByteBuf unused, uint32_t *status);

#endif
