// Identifiers (tags) and lengths of BER/DER elements.
#ifndef TAVU_CRYPTO_ASN_TAG_H
#define TAVU_CRYPTO_ASN_TAG_H

#include <cstdint>

#include "crypto/asn1/asn_buf.h"
#include "crypto/asn1/asn_common.h"

// Tag word: the identifier octets as read, the first in bits 24-31, up to
// three more below it.
typedef uint32_t AsnTag;

enum : uint8_t {
    ASN_UNIV = 0x00,
    ASN_APPL = 0x40,
    ASN_CNTX = 0x80,
    ASN_PRIV = 0xC0,
    ASN_PRIM = 0x00,
    ASN_CONS = 0x20,
};

// Universal tag numbers.
enum : uint8_t {
    ASN_EOC_TAG = 0,
    ASN_BOOLEAN_TAG = 1,
    ASN_INTEGER_TAG = 2,
    ASN_BITSTRING_TAG = 3,
    ASN_OCTETSTRING_TAG = 4,
    ASN_NULL_TAG = 5,
    ASN_OID_TAG = 6,
    ASN_ENUM_TAG = 10,
    ASN_UTF8STRING_TAG = 12,
    ASN_SEQ_TAG = 16,
    ASN_SET_TAG = 17,
    ASN_NUMERICSTRING_TAG = 18,
    ASN_PRINTABLESTRING_TAG = 19,
    ASN_TELETEXSTRING_TAG = 20,
    ASN_IA5STRING_TAG = 22,
    ASN_UTCTIME_TAG = 23,
    ASN_GENERALIZEDTIME_TAG = 24,
    ASN_VISIBLESTRING_TAG = 26,
    ASN_UNIVERSALSTRING_TAG = 28,
    ASN_BMPSTRING_TAG = 30,
};

// Tag numbers from this one on take five identifier octets, which the tag
// word cannot hold; they are refused when encoding.
enum : uint32_t { ASN_TAG_NUMBER_LIMIT = 1u << 21 };

// The tag word of an identifier; 0xFFFFFFFF (matching nothing) for a number
// at or above ASN_TAG_NUMBER_LIMIT.
AsnTag AsnMakeTag(uint8_t cls, uint8_t form, uint32_t number);
inline bool AsnTagIsConstructed(AsnTag t) { return (t & 0x20000000u) != 0; }

// Writes the identifier backwards; the count, or ASN_ENCODE_FAIL.
uint32_t BEncTag(AsnBuf *b, uint8_t cls, uint8_t form, uint32_t number);
// Reads an identifier of one to four octets; 0xFFFFFFFF past the end of the
// data or for a longer identifier (with the read error set).
AsnTag BDecTag(AsnBuf *b, uint32_t *counter);
// The next tag word without consuming anything (0xFFFFFFFF at the end).
AsnTag BPeekTag(AsnBuf *b);

// Writes a definite length in minimal form; returns the count.
uint32_t BEncDefLen(AsnBuf *b, uint32_t len);
// Reads a length into *len (ASN_INDEF_LEN for the indefinite form); a
// definite length must not exceed the bytes left. 0 or ASN_DECODE_FAIL.
SEC_ErrCode BDecLen(AsnBuf *b, uint32_t *counter, uint32_t *len);
// Reads an end-of-contents element (00 00). 0 or ASN_DECODE_FAIL.
SEC_ErrCode BDecEoc(AsnBuf *b, uint32_t *counter);

#endif
