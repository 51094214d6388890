// Diffie-Hellman: the key-pair generator, the key-agreement object, the
// range check of the peer's public value and the argument check of the key
// agreement. Parameters are p, g, q in that order (q may be zero). Key blobs:
//   public half:  [y element][p element][g element][q element]
//   private half: [x element][p element][g element][q element]
#ifndef TAVU_CRYPTO_TAVU_DH_H
#define TAVU_CRYPTO_TAVU_DH_H

#include <cstdint>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asym.h"

struct TavuDh {
    TavuNumKey *key;    // own private value x, owned
    TavuDlPara *para;   // owned
    TavuNumKey *secret; // the last shared secret, owned
};

void TavuDh_init(TavuDh *dh);
// Releases key, parameters and secret, each wiped first.
void TavuDh_free(TavuDh *dh);
// Takes a private half: 1, or 0 when it is malformed or memory runs out.
int TavuDh_setKey(TavuDh *dh, const uint8_t *blob, uint32_t len);
// z = y^x mod p after the range check of y. The view (kept by the object)
// is a u16 big-endian length and z padded on the left to whole 32-bit
// words; status 0, 0x73020001 (y out of range), 1 (no key, failed
// arithmetic) or 0x73010048.
TavuByteBuf TavuDh_computeKey(TavuDh *dh, const TavuNumKey *peer, uint32_t *status);

// 0 when 1 < y < p - 1, else -1 (logged).
int CRYPT_checkDHPubKeyBounds(const uint32_t *y, const uint32_t *p);
// secret = y^x mod p: 0, 0x73020001 for a value out of range, 1 when the
// arithmetic fails.
uint32_t CRYPT_computeDHPubKey_check(TavuNumKey *secret, const uint32_t *y, const TavuDh *dh);
// 0; 0x73010021 when any argument is null; 0x73020001 when a key has no
// body; 0x73010020 when the own key's type is not a known key type.
uint32_t CRYPT_DH_checkArgs(const SEC_PKEY_S *own, const SEC_PKEY_S *peer, const uint8_t *out,
                            const uint32_t *outLen);

// Key-pair generator (a TavuAsymKeyGen). The DSA key generator shares its
// layout and slots 1, 3 and 4.
struct TavuDhKeyGen {
    TavuObject obj;
    TavuDlPara para;
    uint8_t *pub;     // owned
    uint8_t *prv;     // owned, wiped before release
    uint32_t pubLen;
    uint32_t prvLen;
    void *rng;        // TavuRng, not owned: the library generator at construction
};

extern const TavuAsymKeyGenClass TavuDhKeyGen_class;

void TavuDhKeyGen_ctor(TavuDhKeyGen *gen);
void TavuDhKeyGen_destroy(void *gen);
// A new pair: 0, 1 (failure, also a failed draw) or 0x73010048. A failure
// leaves the previous blobs in place.
uint32_t TavuDhKeyGen_newKeyPair(void *gen);
TavuByteBuf TavuDhKeyGen_getPubKey(void *gen);
TavuByteBuf TavuDhKeyGen_getPrvKey(void *gen);
// Fills the generator's parameters from three big-endian byte strings, in
// the order given (p, g, q for DH; p, q, g for DSA).
void TavuDh_setPara(TavuDhKeyGen *gen, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                    const uint8_t *c, uint32_t cLen);

#endif
