// Elliptic-curve domain parameters as the signers, verifiers and key
// generators hold them, and the affine arithmetic of curves
// y^2 = x^3 + ax + b over a prime field.
//
// Numbers are fixed-size (TavuNum, 129 words). The point at infinity is
// held as x = y = 0. Every point operation takes first a point at infinity,
// which it compares against, and the parameters; n below is the count of
// significant words of p, with which the coordinates are read. Results go
// to a caller's point and may be one of the inputs; a failing operation
// writes nothing.
//
// Blobs: the parameter blob is seven number elements (u16 big-endian length
// L, then L bytes, L = 4 x the significant words) p, a, b, Gx, Gy, n, h; the
// point blob the elements x, y. EC key blobs, built by the EC key codec and
// read by the signers and verifiers, are
//   private: [d element][field type, u32 little-endian][parameter blob]
//   public:  [x element][y element][field type, u32 little-endian][parameter blob]
#ifndef TAVU_CRYPTO_TAVU_ECP_H
#define TAVU_CRYPTO_TAVU_ECP_H

#include <cstdint>

#include "crypto/bn/tavu_num.h"
#include "crypto/common/sec_common.h"

// Field types carried by every EC key blob, signer, verifier and key
// generator.
enum : uint32_t {
    TAVU_EC_FIELD_PRIME = 1,
    TAVU_EC_FIELD_TRINOMIAL = 2,  // binary field, x^m + x^k + 1
    TAVU_EC_FIELD_PENTANOMIAL = 3, // binary field, x^m + x^k3 + x^k2 + x^k1 + 1
};

struct TavuEcpPoint {
    TavuNum x;
    TavuNum y;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};

struct TavuEcPara {
    // first: the prime p, or the reduction polynomial of a binary field as a
    // bit string (bit i the coefficient of x^i); second: a; third: b.
    TavuNumTriple curve;
    TavuEcpPoint base;
    TavuNum order;
    TavuNum cofactor;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};

// ---- Containers (a null record does nothing) ------------------------------------
void TavuEcPara_init(TavuEcPara *para);
// Frees the encoded forms of the triple, the base point and the record; the
// numbers stay (they are public).
void TavuEcPara_free(TavuEcPara *para);
// Reads the seven number elements: the bytes they took, or 0 when one runs
// past the blob or does not fit in a number (the record may then be partly
// filled).
uint32_t TavuEcPara_decode(TavuEcPara *para, const uint8_t *blob, uint32_t len);
// The parameter blob as the record's encoded form; status 0, 0x73010048 or 1
// for a null record.
TavuByteBuf TavuEcPara_encode(TavuEcPara *para, uint32_t *status);
// Fills the record from big-endian byte strings. For field type 2 the field
// becomes x^e[0] + x^e[1] + 1, for type 3 x^e[0] + x^e[2] + x^e[3] +
// x^e[4] + 1 (e = {m, k, k1, k2, k3}); for type 1 it is the prime p. 1, or
// 0 when a string does not fit in a number or an exponent does not.
int TavuEcPara_set(TavuEcPara *para, uint32_t fieldType, const uint32_t *exps, TavuByteBuf p, TavuByteBuf a,
                   TavuByteBuf b, TavuByteBuf gx, TavuByteBuf gy, TavuByteBuf n, TavuByteBuf h);

// x = y = 0, no encoded form (initZero keeps nothing either: both give the
// point at infinity).
void TavuEcpPoint_init(TavuEcpPoint *pt);
void TavuEcpPoint_initZero(TavuEcpPoint *pt);
// Copies x and y and duplicates the encoded form: 1, or 0 when memory runs
// out (the destination then has no encoded form). Onto itself: nothing.
int TavuEcpPoint_copy(TavuEcpPoint *dst, const TavuEcpPoint *src);
void TavuEcpPoint_free(TavuEcpPoint *pt);
// Reads the x and y elements: the bytes taken, or 0.
uint32_t TavuEcpPoint_decode(TavuEcpPoint *pt, const uint8_t *blob, uint32_t len);
// The point blob as the point's encoded form; status 0, 0x73010048 or 1 for
// a null point.
TavuByteBuf TavuEcpPoint_encode(TavuEcpPoint *pt, uint32_t *status);
// x and y from big-endian bytes: 1, or 0 when one does not fit.
int TavuEcpPoint_set(TavuEcpPoint *pt, TavuByteBuf x, TavuByteBuf y);

// ---- Prime-curve arithmetic --------------------------------------------------------
// 1 when P and Q have equal x and y over n words, else 0 (0 for a null
// infinity).
int TavuEcpPointCmp(const TavuEcpPoint *inf, const TavuEcPara *para, const TavuEcpPoint *p, const TavuEcpPoint *q);
// 1 when y^2 = x^3 + ax + b mod p, else 0.
int TavuEcpPointOnCurve(const TavuEcpPoint *inf, const TavuEcPara *para, const TavuEcpPoint *p);
// R = 2P and R = P + Q: 0, or -1 on failure. The context lends the
// temporaries (a frame is opened per step).
int TavuEcpPointDouble(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                       Tavu_XTAVU_XBN_CTX *ctx);
int TavuEcpPointAdd(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                    const TavuEcpPoint *q, Tavu_XTAVU_XBN_CTX *ctx);
int TavuEcpPointAddCtx(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                       const TavuEcpPoint *q);
// R = kP (R's old encoded form freed): 0, or -1 on failure. Every bit of k
// is used. On fields of 2 to 9 64-bit limbs it runs in constant time
// (tavu_ecp_fast.h); otherwise, and in the exceptional cases that engine
// hands back, by double-and-add in Jacobian coordinates, which is not
// constant-time. The intermediate points are wiped.
int TavuEcpNumMul(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                  const uint32_t *k);
// R = (x, y) on the curve with y of the given parity (0 even, 1 odd), x
// taken from P: 1, or 0 when x is not below p or x^3 + ax + b has no square
// root.
int TavuEcpPointDecompress(const TavuEcpPoint *inf, const TavuEcPara *para, TavuEcpPoint *r, const TavuEcpPoint *p,
                           uint32_t parity);

#endif
