// Primitive ASN.1 types: BOOLEAN, INTEGER, ENUMERATED, the unsigned big
// integers of the key records, NULL, OBJECT IDENTIFIER, OCTET STRING,
// BIT STRING, the character strings and a whole element of unknown type.
//
// Each type has a whole-element pair (identifier, length and contents), a
// content pair (contents only, the length given) and the member-level triple
// that the engine calls through the type's descriptor. Encoders write
// backwards and return the bytes written or ASN_ENCODE_FAIL; decoders return
// 0 or ASN_DECODE_FAIL and add the bytes they consumed to *counter.
#ifndef TAVU_CRYPTO_ASN_PRIM_H
#define TAVU_CRYPTO_ASN_PRIM_H

#include <cstdint>

#include "crypto/asn1/asn_desc.h"
#include "crypto/iface/sec_pkey.h"

// OCTET STRING, OBJECT IDENTIFIER content octets and the character strings.
// Decoded values carry a terminating zero after octetLen bytes.
struct AsnOcts {
    uint32_t octetLen;
    uint8_t *octs;
};

struct AsnBits {
    uint32_t bitLen;
    uint8_t *bits;
    uint32_t byteLen; // set by the decoder
};

typedef int32_t AsnInt;
typedef uint8_t AsnBool;
typedef uint8_t AsnNull;

// ---- INTEGER and ENUMERATED ------------------------------------------------
uint32_t BEncAsnIntContent(AsnBuf *b, const AsnInt *v);
SEC_ErrCode BDecAsnIntContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnInt *v, uint32_t *counter);
uint32_t BEncAsnInt(AsnBuf *b, const AsnInt *v);
SEC_ErrCode BDecAsnInt(AsnBuf *b, AsnInt *v, uint32_t *counter);
uint32_t BEncAsnEnum(AsnBuf *b, const AsnInt *v);
SEC_ErrCode BDecAsnEnum(AsnBuf *b, AsnInt *v, uint32_t *counter);

// ---- BOOLEAN ---------------------------------------------------------------
uint32_t BEncAsnBoolContent(AsnBuf *b, const AsnBool *v);
SEC_ErrCode BDecAsnBoolContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnBool *v, uint32_t *counter);
uint32_t BEncAsnBool(AsnBuf *b, const AsnBool *v);
SEC_ErrCode BDecAsnBool(AsnBuf *b, AsnBool *v, uint32_t *counter);

// ---- NULL --------------------------------------------------------------------
uint32_t BEncAsnNull(AsnBuf *b, const AsnNull *v);
SEC_ErrCode BDecAsnNullContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnNull *v, uint32_t *counter);
SEC_ErrCode BDecAsnNull(AsnBuf *b, AsnNull *v, uint32_t *counter);

// ---- OBJECT IDENTIFIER (content octets carried as they are) ------------------
uint32_t BEncAsnOid(AsnBuf *b, const AsnOcts *v);
SEC_ErrCode BDecAsnOidContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnOcts *v, uint32_t *counter);
SEC_ErrCode BDecAsnOid(AsnBuf *b, AsnOcts *v, uint32_t *counter);
extern const char AsnWrongOidText[];
// 1 when lengths and bytes are equal; a value without bytes is unequal.
int AsnOidCmp(const AsnOcts *a, const AsnOcts *b);

// ---- OCTET STRING ----------------------------------------------------------
uint32_t BEncAsnOctsContent(AsnBuf *b, const AsnOcts *v);
// Primitive or (tag constructed) BER constructed contents.
SEC_ErrCode BDecAsnOctsContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnOcts *v, uint32_t *counter);
uint32_t BEncAsnOcts(AsnBuf *b, const AsnOcts *v);
SEC_ErrCode BDecAsnOcts(AsnBuf *b, AsnOcts *v, uint32_t *counter);
// The segments of a BER constructed OCTET STRING, reassembled.
SEC_ErrCode BDecConsOctetString(AsnBuf *b, uint32_t len, AsnOcts *v, uint32_t *counter);

// Reads len bytes into a new buffer of len + 1 (terminated) held by v;
// pastEndText when the data run out.
SEC_ErrCode AsnReadOcts(AsnBuf *b, uint32_t len, AsnOcts *v, uint32_t *counter, const char *pastEndText);

// 0 when lengths and bytes are equal.
int AsnOctsCmp(const AsnOcts *a, const AsnOcts *b);
// Copies src into dst (dst is overwritten, not released); an empty dst when
// src has no bytes. 0 or 0x73010048.
SEC_ErrCode AsnOctsCopy(AsnOcts *dst, const AsnOcts *src);
// A new record equal to src, or null.
AsnOcts *AsnOctsDup(const AsnOcts *src);
// Releases the bytes and clears the record; the wiping form overwrites them
// first.
void AsnOctsFree(AsnOcts *v);
void AsnOctsWipeFree(AsnOcts *v);

// ---- BIT STRING --------------------------------------------------------------
uint32_t BEncAsnBitsContent(AsnBuf *b, const AsnBits *v);
SEC_ErrCode BDecAsnBitsContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnBits *v, uint32_t *counter);
uint32_t BEncAsnBits(AsnBuf *b, const AsnBits *v);
SEC_ErrCode BDecAsnBits(AsnBuf *b, AsnBits *v, uint32_t *counter);
SEC_ErrCode FillBitStringStk(AsnBuf *b, uint32_t len, AsnBits *v, uint32_t *counter);
void AsnBitsFree(AsnBits *v);

// ---- Big integers (SEC_BigInt_S, unsigned) ----------------------------------
// Leading zero bytes dropped, a 00 sign byte added when the top bit is set,
// an empty number written as 00.
uint32_t DEncBIGINTEGER(AsnBuf *b, const SEC_BigInt_S *v);
// All leading zero bytes but the last dropped; more than 516 bytes left fail
// and push module 55 code 4001 onto the crypto error stack.
SEC_ErrCode DDecBIGINTEGER(AsnBuf *b, SEC_BigInt_S *v, uint32_t *counter);

// ---- Character strings ---------------------------------------------------------
// The validation step of the five checked types (by universal tag); other
// tags always pass. An empty string is valid.
bool AsnCharStringValid(uint8_t universalTag, const uint8_t *data, uint32_t len);

// ---- Unknown ANY -------------------------------------------------------------
// One whole element (identifier, definite length, contents) into v, with a
// terminating zero.
SEC_ErrCode BDecUnknownAsnAny(AsnBuf *b, AsnOcts *v, uint32_t *counter);

// ---- Member-level triples (the descriptors below use them) -------------------
// Octet-like types: OCTET STRING, OBJECT IDENTIFIER, the character strings and
// the time types.
uint32_t BEncAsnCharString(AsnBuf *b, void *value, const AsnMemberDesc *entry);
SEC_ErrCode BDecAsnCharString(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);

extern const AsnTypeFuncs AsnOctsFuncs;     // octet-like, plain release
extern const AsnTypeFuncs AsnOctsWipeFuncs; // octet-like, wiping release

extern const AsnTypeDesc AsnBoolDesc;
extern const AsnTypeDesc AsnIntDesc;
extern const AsnTypeDesc AsnEnumDesc;
extern const AsnTypeDesc AsnNullDesc;
extern const AsnTypeDesc AsnBitsDesc;
extern const AsnTypeDesc AsnBigIntDesc;    // drops every leading zero, adds a sign byte
extern const AsnTypeDesc AsnBigIntRawDesc; // keeps one sign byte, writes bytes as they are
extern const AsnTypeDesc AsnOctsDesc;
extern const AsnTypeDesc AsnOctsWipeDesc;  // OCTET STRING whose release wipes
extern const AsnTypeDesc AsnOidDesc;
extern const AsnTypeDesc AsnUTF8StringDesc;
extern const AsnTypeDesc AsnNumericStringDesc;
extern const AsnTypeDesc AsnPrintableStringDesc;
extern const AsnTypeDesc AsnTeletexStringDesc;
extern const AsnTypeDesc AsnIA5StringDesc;
extern const AsnTypeDesc AsnUTCTimeDesc;
extern const AsnTypeDesc AsnGeneralizedTimeDesc;
extern const AsnTypeDesc AsnVisibleStringDesc;
extern const AsnTypeDesc AsnUniversalStringDesc;
extern const AsnTypeDesc AsnBMPStringDesc;

// True for the types of the octet-like triples.
bool AsnIsOctetLike(const AsnTypeDesc *type);

#endif
