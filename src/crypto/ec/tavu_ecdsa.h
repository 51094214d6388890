// Elliptic-curve signature engines: ECDSA (ANSI X9.62) and SM2 (GM/T 0003)
// signers and verifiers over prime fields and binary fields, selected by the
// field type of the key blob.
//
// Keys come as EC key blob halves (tavu_ecp.h):
//   private: [d element][field type, u32 little-endian][parameter blob]
//   public:  [x element][y element][field type, u32 little-endian][parameter blob]
// Signatures leave and enter as the DER value SEQUENCE { r, s } of
// tavu_numkey.h. The SM2 engines take the digest they are given as e =
// H(Z || M); they do not form Z.
//
// Numbers tied to the order (k, r, s, e) are read over nd words: the
// significant words of the field number or of the order, whichever has
// more.
#ifndef TAVU_CRYPTO_TAVU_ECDSA_H
#define TAVU_CRYPTO_TAVU_ECDSA_H

#include <cstdint>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/ec/tavu_ecp.h"
#include "crypto/iface/tavu_asym.h"

struct TavuEcdsaGen {
    TavuObject obj;
    TavuNumPair *sig;        // the last signature, owned
    void *rng;               // TavuRng, not owned: the library generator at construction
    TavuNumKey *key;         // d, owned
    TavuEcPara *para;        // owned
    uint32_t baseDecompress; // 1: G.y holds only the parity of y (prime fields)
    uint32_t keySet;         // 1 after a successful setKey
    uint32_t fieldType;      // TAVU_EC_FIELD_*
};

// The SM2 signer: the ECDSA signer's fields, then the nonce of the
// signature under way (wiped when it ends) and the x coordinate of kG.
struct TavuSm2Gen {
    TavuEcdsaGen gen;
    TavuNum k;
    TavuNum x1;
};

struct TavuEcdsaVri {
    TavuObject obj;
    TavuEcpPoint *pub;       // Q, owned
    TavuEcPara *para;        // owned
    uint32_t baseDecompress; // 1: G.y holds only the parity of y
    uint32_t pubDecompress;  // 1: Q.y holds only the parity of y
    uint32_t fieldType;
};
typedef TavuEcdsaVri TavuSm2Vri;

extern const TavuAsymSigClass TavuEcdsaGen_class;
extern const TavuAsymSigClass TavuSm2Gen_class;
extern const TavuAsymVerClass TavuEcdsaVri_class;
extern const TavuAsymVerClass TavuSm2Vri_class;

void TavuEcdsaGen_ctor(TavuEcdsaGen *gen);
void TavuSm2Gen_ctor(TavuSm2Gen *gen);
void TavuEcdsaVri_ctor(TavuEcdsaVri *vri);
void TavuSm2Vri_ctor(TavuSm2Vri *vri);
// Slot 1 of both signers: the key wiped and released, the parameters and
// the signature released.
void TavuEcdsaGen_destroy(void *gen);
// Slot 1 of both verifiers.
void TavuEcdsaVri_destroy(void *vri);
// Slot 2 of both signers and both verifiers: 1 when the key half is taken,
// 0 when it is malformed, memory runs out or a decompression fails (only
// prime-field points can be decompressed).
int TavuEcdsaGen_setKey(void *gen, TavuByteBuf key);
int TavuEcdsaVri_setKey(void *vri, TavuByteBuf key);
// Slot 3 of the signers: a view of the DER signature kept by the signer and
// status 0; else an empty view and status 1 (null object, unknown field
// type, arithmetic failure, kG at infinity), 0x73020006 (digest over 516
// bytes), 0x73020001 (no key), 0x73010043 (the generator failed) or
// 0x73010048.
TavuByteBuf TavuEcdsaGen_sigGen(void *gen, TavuByteBuf hash, uint32_t *status);
TavuByteBuf TavuSm2Gen_sigGen(void *gen, TavuByteBuf hash, uint32_t *status);
// Slot 3 of the verifiers: 1 when the signature is valid, else 0 (also for
// a public point that fails validation).
int TavuEcdsaVri_sigVri(void *vri, TavuByteBuf sig, TavuByteBuf hash);
int TavuSm2Vri_sigVri(void *vri, TavuByteBuf sig, TavuByteBuf hash);

// e = the leftmost bits(n) bits of the digest: 0, 0x73020006 for a digest
// over 516 bytes, 0x73020001 when the signer has no key.
uint32_t TavuEcDigestToNum(const TavuEcdsaGen *gen, TavuByteBuf digest, uint32_t *e);
// Validates Q, reads e and decodes the signature into the pair. 1 when the
// verification may go on (with *decoded 1), or when the DER value is
// refused (with *decoded 0); 0 when Q or the parameters are missing, Q
// fails validation, or r or s is not in [1, n - 1].
int TavuEcVriPrepare(const TavuEcdsaVri *vri, TavuByteBuf sig, TavuByteBuf digest, TavuNumPair *pair, uint32_t *e,
                     int *decoded);

// ---- Pieces shared by the ECDSA and SM2 engines ---------------------------------------
// nd of the parameters.
uint32_t TavuEcOrderDigits(const TavuEcPara *para);
// A nonce k in [1, n - 1]: 516 random bytes (prime fields) or 4 nd bytes
// (binary fields) reduced mod n, drawn again while zero. 1, or 0 with
// *status set.
int TavuEcDrawNonce(void *rng, const TavuEcPara *para, uint32_t fieldType, uint32_t *k, uint32_t *status);
// x = the x coordinate of u1 G + u2 Q: 1, 0 for the point at infinity, -1
// on failure.
int TavuEcTwinMulX(const TavuEcPara *para, uint32_t fieldType, const TavuEcpPoint *q, const uint32_t *u1,
                   const uint32_t *u2, uint32_t *x);
// Replaces *pair with a new zeroed pair: 1, or 0 when memory runs out.
int TavuEcNewPair(TavuNumPair **pair);
// One signature attempt with a fresh nonce: 1 with r and s set, 0 to draw
// again, -1 on failure (status set).
typedef int (*TavuEcSignOnce)(void *signer, const uint32_t *e, TavuNumPair *pair, uint32_t *status);
// The frame of both sigGen slots: digest, field type, a new pair, the
// attempts, the DER value.
TavuByteBuf TavuEcSigGen(TavuEcdsaGen *gen, void *signer, TavuByteBuf hash, uint32_t *status, TavuEcSignOnce once);
// The check of a prepared signature: 1 when valid.
typedef int (*TavuEcCheck)(const TavuEcdsaVri *vri, const TavuNumPair *pair, const uint32_t *e);
// The frame of both sigVri slots: preparation, field type, the check.
int TavuEcSigVri(const TavuEcdsaVri *vri, TavuByteBuf sig, TavuByteBuf hash, TavuEcCheck check);

#endif
