// Interfaces of the asymmetric operation objects: signers, verifiers,
// encryptors, decryptors and key-pair generators. Each takes its key as one
// half of a key blob (a byte view) through slot 2, and hands out views of
// buffers it keeps until its next operation, setKey or destroy.
#ifndef TAVU_CRYPTO_ASYM_H
#define TAVU_CRYPTO_ASYM_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/tavu_object.h"

// Result codes of the public-key engines beyond the common ones.
enum : uint32_t {
    SEC_ERR_KEYGEN_FAILED = 0x7301003a,    // "Key generaton failed"
    SEC_ERR_RANDOM_FAILED = 0x73010043,    // "Random generation failed"
    SEC_ERR_LARGE_DATA = 0x73020006,       // "Large data Size"
    SEC_ERR_EC_FIELD = 0x73020009,         // "Elliptic Curve Field undefined"
    SEC_ERR_DATA_EXCEEDS_KEY = 0x7302000e, // input longer than the key or not below the modulus
};

// Slot 2 of every operation object: 1 when the key half is accepted, else 0.
struct TavuAsymBaseClass {
    TavuClass hdr;
    int (*setKey)(void *self, TavuByteBuf key);
};

// Signer: slot 3 signs a digest; the view holds the signature, *status 0 on
// success.
struct TavuAsymSigClass {
    TavuAsymBaseClass base;
    TavuByteBuf (*sigGen)(void *self, TavuByteBuf hash, uint32_t *status);
};

// Verifier: slot 3 -> 1 when the signature over the digest is valid, else 0.
struct TavuAsymVerClass {
    TavuAsymBaseClass base;
    int (*sigVri)(void *self, TavuByteBuf sig, TavuByteBuf hash);
};

// Encryptor and decryptor: slot 3 reserved (returns 0); slot 4 transforms
// the input (the second view is not read by any class of the library).
struct TavuAsymEncClass {
    TavuAsymBaseClass base;
    int (*reserved)(void);
    TavuByteBuf (*enc)(void *self, TavuByteBuf in, TavuByteBuf in2, uint32_t *status);
};
struct TavuAsymDecClass {
    TavuAsymBaseClass base;
    int (*reserved)(void);
    TavuByteBuf (*dec)(void *self, TavuByteBuf in, TavuByteBuf in2, uint32_t *status);
};

// Key-pair generator: 2 newKeyPair -> 0 or a code; 3 and 4 the encoded
// public and private halves of the last pair.
struct TavuAsymKeyGenClass {
    TavuClass hdr;
    uint32_t (*newKeyPair)(void *self);
    TavuByteBuf (*getPubKey)(void *self);
    TavuByteBuf (*getPrvKey)(void *self);
};

extern const TavuAsymBaseClass TavuAsymBase_class;
extern const TavuAsymSigClass TavuAsymSig_class;
extern const TavuAsymVerClass TavuAsymVer_class;
extern const TavuAsymEncClass TavuAsymEnc_class;
extern const TavuAsymDecClass TavuAsymDec_class;
extern const TavuAsymKeyGenClass TavuAsymKeyGen_class;

// Calls through an object's descriptor.
inline int TavuAsym_setKey(void *obj, TavuByteBuf key) {
    return TavuClassOf<TavuAsymBaseClass>(obj)->setKey(obj, key);
}
inline TavuByteBuf TavuAsymSig_sigGen(void *obj, TavuByteBuf hash, uint32_t *status) {
    return TavuClassOf<TavuAsymSigClass>(obj)->sigGen(obj, hash, status);
}
inline int TavuAsymVer_sigVri(void *obj, TavuByteBuf sig, TavuByteBuf hash) {
    return TavuClassOf<TavuAsymVerClass>(obj)->sigVri(obj, sig, hash);
}
inline TavuByteBuf TavuAsymEnc_enc(void *obj, TavuByteBuf in, uint32_t *status) {
    return TavuClassOf<TavuAsymEncClass>(obj)->enc(obj, in, in, status);
}
inline TavuByteBuf TavuAsymDec_dec(void *obj, TavuByteBuf in, uint32_t *status) {
    return TavuClassOf<TavuAsymDecClass>(obj)->dec(obj, in, in, status);
}

inline TavuByteBuf TavuByteBuf_of(const uint8_t *data, uint32_t length) {
    return TavuByteBuf{const_cast<uint8_t *>(data), length};
}

#endif
