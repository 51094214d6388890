// The table-driven engine: SEQUENCE, SET, SEQUENCE OF, SET OF (DER sorted),
// CHOICE and open types selected by a CID or an OBJECT IDENTIFIER, and the
// entry points that encode, decode, release and duplicate whole records.
//
// Records: a SEQUENCE or SET is a struct whose members sit at the offsets of
// the member table (inline, or as a pointer with ASN_POINTER, allocated by
// the decoder); SEQUENCE OF and SET OF values are SEC_List_S lists whose
// elements are records of the element type (the list type's one member); a
// CHOICE is {u32 index of the chosen member, the value at the member's
// offset}; an open-type member holds a pointer to the selected type's record
// and names the selecting field by selOffset.
#ifndef TAVU_CRYPTO_ASN_TEMPLATE_H
#define TAVU_CRYPTO_ASN_TEMPLATE_H

#include <cstdint>

#include "crypto/asn1/asn_desc.h"
#include "crypto/common/sec_list.h"

uint32_t DEncSequence(AsnBuf *b, void *value, const AsnMemberDesc *entry);
SEC_ErrCode DDecSequence(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);
SEC_ErrCode DDecSet(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);
void AsnSequenceFree(void *value, const AsnMemberDesc *entry);

uint32_t DEncSeqOf(AsnBuf *b, void *value, const AsnMemberDesc *entry);
uint32_t DEncSetOf(AsnBuf *b, void *value, const AsnMemberDesc *entry);
SEC_ErrCode DDecSeqOf(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);
void AsnSeqOfFree(void *value, const AsnMemberDesc *entry);
// DER order of SET OF elements: unsigned bytes at the first difference; a
// prefix sorts first. <0, 0 or >0.
int DCmpSetOfElems(const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen);

uint32_t DEncChoice(AsnBuf *b, void *value, const AsnMemberDesc *entry);
SEC_ErrCode DDecChoice(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry);
void AsnChoiceFree(void *value, const AsnMemberDesc *entry);

// Open types work on the whole record that holds the member.
uint32_t DEncOpenType(AsnBuf *b, void *record, const AsnMemberDesc *entry);
SEC_ErrCode DDecOpenType(AsnBuf *b, void *record, uint32_t *counter, const AsnMemberDesc *entry);
void AsnOpenTypeFree(void *record, const AsnMemberDesc *entry);

extern const AsnTypeFuncs AsnSequenceFuncs;
extern const AsnTypeFuncs AsnSetFuncs;
extern const AsnTypeFuncs AsnSeqOfFuncs;
extern const AsnTypeFuncs AsnSetOfFuncs;
extern const AsnTypeFuncs AsnChoiceFuncs;
extern const AsnTypeFuncs AsnOpenTypeFuncs;

// Flags of the entry points: contents only (no outer identifier and length;
// a decoder takes the input length as the contents length). The other bits
// join the flags of the top-level member entry.
enum : uint8_t { SEC_ASN_CONTENTS_ONLY = 0x40 };

// A new buffer of *len + 1 bytes holding the DER encoding and a trailing
// zero, or null with *len 0.
uint8_t *SEC_asnEncode(void *record, uint32_t *len, const AsnTypeDesc *type, uint8_t flags);
// A new zeroed record of the type's size holding the decoded value, or null
// with *used 0. Bytes after the first element are not examined.
void *SEC_asnDecode(const uint8_t *der, uint32_t len, uint32_t *used, const AsnTypeDesc *type, uint8_t flags);
// Releases what the record owns; the record itself stays with the caller.
void SEC_asnFree(void *record, const AsnTypeDesc *type, uint8_t flags);
// A new record equal to the given one (through its encoding), or null.
void *SEC_asnDup(void *record, const AsnTypeDesc *type, uint8_t flags);
// Decodes a copy of src into the zeroed record dst of the same type. 0 or a
// failure code (dst then owns nothing).
SEC_ErrCode AsnDupInto(void *dst, const void *src, const AsnTypeDesc *type);

#endif
