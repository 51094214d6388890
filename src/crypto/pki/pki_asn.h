// Shorthands for the static descriptor trees of the PKI codecs: member
// entries and the descriptors of SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE
// and open types, all constant-initialised so that trees in different files
// may point at each other.
#ifndef TAVU_CRYPTO_PKI_PKI_ASN_H
#define TAVU_CRYPTO_PKI_PKI_ASN_H

#include <cstddef>
#include <cstdint>

#include "crypto/asn1/asn_desc.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_tag.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_list.h"

namespace pki_asn {

template <size_t N>
constexpr AsnTypeDesc constructed(const AsnMemberDesc (&members)[N], const AsnTypeFuncs *funcs, uint8_t tag, uint32_t size) {
    static_assert(N > 0 && N < 256, "member tables hold 1 to 255 entries");
    return AsnTypeDesc{members, funcs, ASN_UNIV, ASN_CONS, tag, static_cast<uint8_t>(N), size, nullptr};
}

template <size_t N> constexpr AsnTypeDesc sequence(const AsnMemberDesc (&members)[N], uint32_t size) {
    return constructed(members, &AsnSequenceFuncs, ASN_SEQ_TAG, size);
}

template <size_t N> constexpr AsnTypeDesc set(const AsnMemberDesc (&members)[N], uint32_t size) {
    return constructed(members, &AsnSetFuncs, ASN_SET_TAG, size);
}

// An untagged CHOICE: {u32 index, the chosen value}.
template <size_t N> constexpr AsnTypeDesc choice(const AsnMemberDesc (&members)[N], uint32_t size) {
    return constructed(members, &AsnChoiceFuncs, 0, size);
}

// The one member of a list type: the element record, untagged.
constexpr AsnMemberDesc element(const AsnTypeDesc &type) { return AsnMemberDesc{&type, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}; }

constexpr AsnTypeDesc sequenceOf(const AsnMemberDesc (&elem)[1]) {
    return constructed(elem, &AsnSeqOfFuncs, ASN_SEQ_TAG, sizeof(SEC_List_S));
}

constexpr AsnTypeDesc setOf(const AsnMemberDesc (&elem)[1]) {
    return constructed(elem, &AsnSetOfFuncs, ASN_SET_TAG, sizeof(SEC_List_S));
}

// An open type: the rows that map a CID (of an OBJECT IDENTIFIER field, or
// of a CID word) to the member entry of the selected type.
template <size_t N> constexpr AsnTypeDesc openType(const AsnOpenRow (&rows)[N]) {
    static_assert(N > 0 && N < 256, "open tables hold 1 to 255 rows");
    return AsnTypeDesc{nullptr, &AsnOpenTypeFuncs, ASN_UNIV, ASN_PRIM, 0, static_cast<uint8_t>(N), sizeof(void *), rows};
}

constexpr AsnOpenRow row(uint32_t cid, const AsnTypeDesc &type) {
    return AsnOpenRow{cid, AsnMemberDesc{&type, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
}

} // namespace pki_asn

// Member entries: value inline or held by pointer (allocated by the decoder).
#define PKI_INLINE(rec, field, type) ASN_MEMBER(rec, field, type, ASN_TAG_NONE, 0, 0)
#define PKI_INLINE_OPT(rec, field, type) ASN_MEMBER(rec, field, type, ASN_TAG_NONE, 0, ASN_OPTIONAL)
#define PKI_PTR(rec, field, type) ASN_MEMBER(rec, field, type, ASN_TAG_NONE, 0, ASN_POINTER)
#define PKI_PTR_OPT(rec, field, type) ASN_MEMBER(rec, field, type, ASN_TAG_NONE, 0, ASN_POINTER | ASN_OPTIONAL)
// Context-tagged members: [n] IMPLICIT or EXPLICIT.
#define PKI_TAGGED(rec, field, type, tagging, n, flags) ASN_MEMBER(rec, field, type, tagging, n, flags)
// An open type member whose value field holds the selected record and whose
// type is chosen by the OBJECT IDENTIFIER field sel (or by a CID word with
// ASN_OPEN_CID in flags instead of ASN_OPEN_OID).
#define PKI_OPEN(rec, field, sel, type, tagging, n, flags)                                                  \
    AsnMemberDesc {                                                                                         \
        &(type), (n), (tagging), static_cast<uint16_t>(flags), static_cast<uint32_t>(offsetof(rec, field)), \
            static_cast<uint32_t>(offsetof(rec, sel)), nullptr                                              \
    }

#endif
