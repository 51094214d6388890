// Type and member descriptors of the table-driven ASN.1 engine. Every type is
// a static, constant AsnTypeDesc naming its function triple, its universal
// tag, the size of its in-memory record and, for constructed types, the
// member entries that place each member in the record.
#ifndef TAVU_CRYPTO_ASN_DESC_H
#define TAVU_CRYPTO_ASN_DESC_H

#include <cstddef>
#include <cstdint>

#include "crypto/asn1/asn_buf.h"
#include "crypto/asn1/asn_common.h"
#include "crypto/asn1/asn_tag.h"

struct AsnTypeDesc;
struct AsnMemberDesc;

// encode returns the bytes written or ASN_ENCODE_FAIL; decode returns 0 or
// ASN_DECODE_FAIL and adds the bytes it consumed to *counter; free releases
// what the value owns and clears the pointers it released.
struct AsnTypeFuncs {
    uint32_t (*encode)(AsnBuf *b, void *value, const AsnMemberDesc *entry);
    SEC_ErrCode (*decode)(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);
    void (*free)(void *value, const AsnMemberDesc *entry);
};

// Tagging of a member (low bits), with ASN_TAG_CONTENTS or-ed in for a member
// written without identifier and length.
enum : uint16_t {
    ASN_TAG_NONE = 0,     // the type's own identifier
    ASN_TAG_EXPLICIT = 1, // [n] constructed around the member's own encoding
    ASN_TAG_IMPLICIT = 2, // [n] in place of the member's identifier
    ASN_TAG_CONTENTS = 0x40,
    ASN_TAG_KIND_MASK = 0x0F,
};

// Member flags.
enum : uint16_t {
    ASN_OPTIONAL = 0x08,
    ASN_DEFAULT = 0x10,
    ASN_OPEN_CID = 0x20,  // open type selected by a CID word of the record
    ASN_OPEN_OID = 0x40,  // open type selected by an OBJECT IDENTIFIER field
    ASN_POINTER = 0x80,   // the record holds a pointer; the decoder allocates
    ASN_ZERO_ABSENT = 0x100, // a value whose first word is 0 counts as absent
};

struct AsnMemberDesc {
    const AsnTypeDesc *type;
    uint32_t tagNum;     // context tag number for EXPLICIT and IMPLICIT
    uint16_t tagging;
    uint16_t flags;
    uint32_t offset;     // of the value (or of its pointer) in the record
    uint32_t selOffset;  // of the selecting field, open types only
    const void *defVal;  // DEFAULT only: a record of the member's type
};

// One row of an open type's table: the member entry of the type selected by
// the algorithm or object with that CID.
struct AsnOpenRow {
    uint32_t cid;
    AsnMemberDesc member;
};

struct AsnTypeDesc {
    const AsnMemberDesc *members; // null for primitive types
    const AsnTypeFuncs *funcs;
    uint8_t cls;          // class bits, ASN_UNIV for universal types
    uint8_t form;         // ASN_CONS for constructed types
    uint8_t tag;          // universal tag number; 0 for an untagged choice
    uint8_t memberCount;  // members, or rows of an open type
    uint32_t size;        // bytes of the in-memory record
    const AsnOpenRow *rows; // open types only
};

// A member entry in a table: value inline at the offset.
#define ASN_MEMBER(rec, field, typeDesc, tagging, tagNum, flags)                                   \
    AsnMemberDesc {                                                                                \
        &(typeDesc), (tagNum), (tagging), (flags), static_cast<uint32_t>(offsetof(rec, field)), 0, \
            nullptr                                                                                \
    }

#endif
