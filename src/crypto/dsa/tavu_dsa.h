// DSA signature generator and verifier (FIPS 186-4). Keys come as DSA key
// blob halves: the key number element (x for the signer, y for the
// verifier), then the parameter elements p, q, g. Signatures leave and enter
// as the DER value of tavu_numkey.h.
#ifndef TAVU_CRYPTO_TAVU_DSA_H
#define TAVU_CRYPTO_TAVU_DSA_H

#include <cstdint>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/iface/tavu_asym.h"

struct TavuDsaGen {
    TavuObject obj;
    TavuNumKey *key;    // x, owned
    TavuDlPara *para;   // p, q, g, owned
    TavuNumPair *sig;   // the last signature, owned
    void *rng;          // TavuRng, not owned: the library generator at construction
    uint32_t keySet;    // 1 after a successful setKey
};

struct TavuDsaVri {
    TavuObject obj;
    TavuNumKey *key;  // y, owned
    TavuDlPara *para; // owned
};

extern const TavuAsymSigClass TavuDsaGen_class;
extern const TavuAsymVerClass TavuDsaVri_class;

void TavuDsaGen_ctor(TavuDsaGen *gen);
void TavuDsaVri_ctor(TavuDsaVri *vri);
void TavuDsaGen_destroy(void *gen);
void TavuDsaVri_destroy(void *vri);
// 1 when the key half is taken, 0 when it is malformed or memory runs out.
int TavuDsaGen_setKey(void *gen, TavuByteBuf key);
int TavuDsaVri_setKey(void *vri, TavuByteBuf key);
// Signs a digest: a view of the DER signature kept by the signer, status 0;
// else an empty view and status 1 (null object, arithmetic failure),
// 0x73020006 (digest over 516 bytes), 0x73020001 (no key), 0x73010043
// (the generator failed) or 0x73010048.
TavuByteBuf TavuDsaGen_sigGen(void *gen, TavuByteBuf hash, uint32_t *status);
// 1 when the DER signature is valid for the digest, else 0.
int TavuDsaVri_sigVri(void *vri, TavuByteBuf sig, TavuByteBuf hash);

// The digest as a number below q: its leftmost bits(q) bits, reduced mod q.
// 1, or 0 when q is zero or the digest is longer than 516 bytes.
int TavuDsaDigestToNum(uint32_t *h, const uint8_t *digest, uint32_t len, const uint32_t *q);

#endif
