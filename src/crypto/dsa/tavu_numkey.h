// Number containers of the discrete-log and elliptic-curve engines, with
// their length-prefixed encoded forms, and the DER codec of a signature
// value SEQUENCE { r INTEGER, s INTEGER }.
//
// Number element of a key blob: u16 big-endian length L, then L bytes of the
// number, big-endian. The plain encoders write L = 4 x the significant words
// (up to three leading zero bytes kept; zero gives L = 0), the exact one
// L = (bit length + 7) / 8.
#ifndef TAVU_CRYPTO_TAVU_NUMKEY_H
#define TAVU_CRYPTO_TAVU_NUMKEY_H

#include <cstdint>

#include "crypto/bn/tavu_num.h"
#include "crypto/common/sec_common.h"

// One key number: x or y, a private scalar, a shared secret.
struct TavuNumKey {
    TavuNum value;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};

// Domain parameters: p, q, g for DSA; p, g, q for Diffie-Hellman.
typedef TavuNumTriple TavuDlPara;

// A signature value (r, s).
struct TavuNumPair {
    TavuNum r;
    TavuNum s;
    uint8_t *encoded; // owned, may be null
    uint32_t encodedLen;
};

void TavuNumKey_init(TavuNumKey *k);
// Wipes the value and the encoded form and frees the latter; the record
// stays with its owner.
void TavuNumKey_free(TavuNumKey *k);
void TavuNumKey_clear(TavuNumKey *k);
// Reads one number element from the start of the bytes: the bytes it took
// (2 + L), or 0 when the element runs past them or holds a number that does
// not fit in 129 words.
uint32_t TavuNumKey_decode(TavuNumKey *k, const uint8_t *blob, uint32_t len);
// Reads the whole byte string big-endian (no length prefix): 1, or 0 when it
// does not fit in 129 words.
int TavuNumKey_decodeExact(TavuNumKey *k, const uint8_t *bytes, uint32_t len);
// Build the number element as the encoded form and return a view of it;
// status 0, 0x73010048 (empty view) or 1 for a null record.
TavuByteBuf TavuNumKey_encode(TavuNumKey *k, uint32_t *status);
TavuByteBuf TavuNumKey_encodeExact(TavuNumKey *k, uint32_t *status);

void TavuDlPara_init(TavuDlPara *p);
// Wipes the three numbers and the encoded form, and frees the latter.
void TavuDlPara_free(TavuDlPara *p);
// Reads three consecutive number elements: the bytes taken, or 0 when one
// is refused as by TavuNumKey_decode.
uint32_t TavuDlPara_decode(TavuDlPara *p, const uint8_t *blob, uint32_t len);
// The three number elements back to back as the encoded form.
TavuByteBuf TavuDlPara_encode(TavuDlPara *p, uint32_t *status);

void TavuNumPair_init(TavuNumPair *pair);
// Frees the encoded form and zeroes the numbers.
void TavuNumPair_free(TavuNumPair *pair);

// Free an owned container (wiping it) and clear the pointer; null is
// ignored.
void TavuNumKey_release(TavuNumKey **k);
void TavuDlPara_release(TavuDlPara **p);
void TavuNumPair_release(TavuNumPair **pair);

// Replaces *key and *para (released first) with those of a discrete-log key
// blob half: the key number element, then the three parameter elements.
// 1, or 0 when the half is malformed or memory runs out (both left null).
int TavuDlKey_decode(TavuNumKey **key, TavuDlPara **para, const uint8_t *blob, uint32_t len);

// DER form of (r, s) as the pair's encoded form: minimal INTEGERs with a
// 0x00 byte before a magnitude whose top bit is set. Status 0, 0x73010048,
// or 1 for a null pair (empty view).
TavuByteBuf TavuDerEncodeSig(TavuNumPair *pair, uint32_t *status);
// Reads r and s from a SEQUENCE of two INTEGERs that covers the input
// exactly, in DER only: lengths in their shortest form, non-negative
// INTEGERs without superfluous leading zero bytes, no trailing bytes.
// 1, or 0 when refused.
int TavuDerDecodeSig(TavuNumPair *pair, const uint8_t *der, uint32_t len);

#endif
