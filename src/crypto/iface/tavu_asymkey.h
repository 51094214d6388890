// Key blobs between the public-key interface and the algorithm objects, the
// key-codec interface, and the byte-order helpers the codecs share.
//
// Blob layout: a public half alone (kind 1), a private half alone (kind 2),
// or a pair (kind 3): u16 big-endian public length, public half, u16
// big-endian private length, private half. Numbers inside a half are
// "LenOcts" fields: u16 big-endian count, then that many bytes.
#ifndef TAVU_CRYPTO_TAVU_ASYMKEY_H
#define TAVU_CRYPTO_TAVU_ASYMKEY_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/iface/sec_pkey.h"

struct TavuAsymKey {
    uint8_t *buffer; // owned
    uint32_t length;
    uint32_t kind;
};

void TavuAsymKey_ctor(TavuAsymKey *blob);
// Wipes and frees the buffer (the record stays with its owner).
void TavuAsymKey_free(TavuAsymKey *blob);
// Builds a pair blob from two halves: 1, or 0 on failure.
int TavuAsymKey_makePair(TavuAsymKey *blob, TavuByteBuf pub, TavuByteBuf prv);
// Views of the halves. Status 0 on success; 1 for a null blob; 0x73020001
// for a blob without that half or whose embedded lengths exceed it.
TavuByteBuf TavuAsymKey_getPubKeyIdx(const TavuAsymKey *blob, uint32_t *status);
TavuByteBuf TavuAsymKey_getPrvKeyIdx(const TavuAsymKey *blob, uint32_t *status);

// Writes one half of a key body into dst and returns its length.
typedef uint32_t (*TavuAsymHalfWriter)(uint8_t *dst, const void *body, bool privateHalf);
// Encodes the halves a key of the given kind carries (the pair layout for
// kind 3) through a scratch buffer of scratchSize bytes into a new blob
// buffer; the scratch is wiped. 0, SEC_ERR_INVALID_PKEY for an unknown kind,
// or SEC_ERR_MALLOC_FAIL (allocFailText logged).
uint32_t TavuAsymKey_encodeHalves(TavuAsymKey *blob, uint32_t kind, uint32_t scratchSize, TavuAsymHalfWriter write,
                                  const void *body, const char *allocFailText);

// Key codec interface: slot 1 destroy, 2 keyEncode(blob out, key in),
// 3 keyDecode(key out, blob in).
struct TavuAsymCodecClass {
    TavuClass base;
    uint32_t (*keyEncode)(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key);
    uint32_t (*keyDecode)(void *codec, SEC_PKEY_S *key, const TavuAsymKey *blob);
};
extern const TavuAsymCodecClass TavuAsymCodec_class;

// Byte-order helpers.
uint16_t TavuSwap16(uint16_t v);
uint32_t TavuPutU16(uint8_t *dst, uint32_t value);
uint32_t TavuGetU16(uint32_t *value, const uint8_t *src);
uint32_t TavuPutLenOcts(uint8_t *dst, const uint8_t *src, uint32_t count);
// Writes LenOcts at the start of the view; count + 2, or 0 when it does not
// fit.
uint32_t TavuPutLenOctsBuf(const uint8_t *src, uint32_t count, TavuByteBuf dst);

// Bounded reader over a blob half: every field is checked against the bytes
// that remain, and a failed read leaves ok false and the position unchanged.
struct TavuBlobReader {
    const uint8_t *pos;
    uint32_t left;
    bool ok;
};
void TavuBlobReader_init(TavuBlobReader *r, TavuByteBuf view);
uint32_t TavuBlobReader_u16(TavuBlobReader *r);
// Reads a LenOcts field into dst (capacity cap); a field longer than cap or
// than what remains fails.
uint32_t TavuBlobReader_lenOcts(TavuBlobReader *r, uint8_t *dst, uint32_t cap);
// Reads a LenOcts field into a number record.
void TavuBlobReader_bigInt(TavuBlobReader *r, SEC_BigInt_S *n);
// Skips one LenOcts field.
void TavuBlobReader_skipLenOcts(TavuBlobReader *r);

// Big-endian octets to 32-bit words (least significant word first); returns
// the count of leading bytes that did not fit.
uint32_t TavuOctsToNum(uint32_t *words, uint32_t count, const uint8_t *bytes, uint32_t n);
// Writes the number big-endian into exactly len bytes (zero-filled in front,
// most significant bytes dropped when it does not fit).
void TavuNumToOcts(uint8_t *out, uint32_t len, const uint32_t *words, uint32_t count);

#endif
