// Helpers of the member-level codecs: identifiers of members, tag matching,
// EXPLICIT wrappers, values in records and the nesting guard of decoders.
#ifndef TAVU_CRYPTO_ASN_MEMBER_H
#define TAVU_CRYPTO_ASN_MEMBER_H

#include <cstdint>

#include "crypto/asn1/asn_desc.h"

inline uint16_t AsnTagKind(const AsnMemberDesc *m) { return m->tagging & ASN_TAG_KIND_MASK; }
inline bool AsnContentsOnly(const AsnMemberDesc *m) { return (m->tagging & ASN_TAG_CONTENTS) != 0; }
inline bool AsnIsOpenType(const AsnMemberDesc *m) { return (m->flags & (ASN_OPEN_CID | ASN_OPEN_OID)) != 0; }

// The identifier of the member's own element (inside an EXPLICIT wrapper):
// [n] with the type's form for IMPLICIT, else the type's universal tag.
AsnTag AsnMemberOwnTag(const AsnMemberDesc *m);
// True when an element with this identifier is the member: [n] constructed
// for EXPLICIT; [n] with the type's form for IMPLICIT (constructed too for
// string types); any alternative's identifier for an untagged choice; else
// the type's universal identifier (constructed too for string types).
bool AsnMemberMatches(const AsnMemberDesc *m, AsnTag tag);
// True for a type without a tag of its own whose members are alternatives.
bool AsnIsUntaggedChoice(const AsnTypeDesc *type);

// Length and identifier of a primitive member, written after its contents
// (nothing for a contents-only member); the count, or ASN_ENCODE_FAIL.
uint32_t AsnEncPrimHeader(AsnBuf *b, uint32_t contentLen, const AsnMemberDesc *m);
// Reads the identifier and length of a primitive member's element; the
// identifier must be the member's own (or its constructed form when
// allowCons). A contents-only member takes the bytes left as its length.
SEC_ErrCode AsnDecPrimHeader(AsnBuf *b, const AsnMemberDesc *m, bool allowCons, const char *wrongTagText,
                             AsnTag *tag, uint32_t *len, uint32_t *counter);

// A content decoder of a primitive type (identifier and length already read).
template <class V> using AsnContentDec = SEC_ErrCode (*)(AsnBuf *, AsnTag, uint32_t, V *, uint32_t *);

// Reads a whole universal element: the identifier (its constructed form too
// when allowCons), the length, then the contents.
template <class V>
SEC_ErrCode AsnDecWhole(AsnBuf *b, V *v, uint32_t *counter, uint8_t tag, bool allowCons, const char *wrongTagText,
                        AsnContentDec<V> content) {
    uint32_t used = 0;
    AsnTag t = BDecTag(b, &used);
    AsnTag prim = AsnMakeTag(ASN_UNIV, ASN_PRIM, tag);
    if (t != prim && !(allowCons && t == (prim | 0x20000000u))) {
        AsnMessage(wrongTagText);
        return ASN_DECODE_FAIL;
    }
    uint32_t len = 0;
    if (BDecLen(b, &used, &len) != 0 || content(b, t, len, v, &used) != 0) return ASN_DECODE_FAIL;
    *counter += used;
    return 0;
}

// The member-level form: the member's own identifier, then the contents.
template <class V>
SEC_ErrCode AsnDecMemberPrim(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m, bool allowCons,
                             const char *wrongTagText, AsnContentDec<V> content) {
    AsnTag tag;
    uint32_t len = 0, used = 0;
    if (AsnDecPrimHeader(b, m, allowCons, wrongTagText, &tag, &len, &used) != 0) return ASN_DECODE_FAIL;
    if (content(b, tag, len, static_cast<V *>(value), &used) != 0) return ASN_DECODE_FAIL;
    *counter += used;
    return 0;
}

// Length and universal identifier of a whole element after n content bytes;
// the total, or ASN_ENCODE_FAIL (also when n is a failure or a write failed).
uint32_t AsnEncWholeHeader(AsnBuf *b, uint32_t n, uint8_t tag);

// The value of a member in a record: the inline field or the pointer held
// there.
inline uint8_t *AsnMemberField(void *record, const AsnMemberDesc *m) { return static_cast<uint8_t *>(record) + m->offset; }
void *AsnMemberValue(void *record, const AsnMemberDesc *m);

// Encodes a member's value with its type, adding the [n] wrapper of an
// EXPLICIT member unless the value wrote nothing (a DEFAULT left out).
uint32_t AsnEncMemberValue(AsnBuf *b, void *value, const AsnMemberDesc *m);
// Decodes a member's value with its type, reading the [n] wrapper of an
// EXPLICIT member first (and its end-of-contents, or checking its length).
SEC_ErrCode AsnDecMemberValue(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m);

// Sums two encoder results; ASN_ENCODE_FAIL when either failed or the total
// grows out of range.
uint32_t AsnEncAdd(uint32_t a, uint32_t b);

// The nesting guard of constructed decoders: false (and a message) when the
// input nests deeper than ASN_MAX_NESTING.
bool AsnEnter(AsnBuf *b);
inline void AsnLeave(AsnBuf *b) { b->depth--; }

#endif
