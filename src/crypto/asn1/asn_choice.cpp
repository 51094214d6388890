// CHOICE: {u32 index of the chosen member, the chosen value at the member's
// offset, inline or through a pointer}.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_template.h"

namespace {
// Encodes, decodes and releases a record in which exactly one member is live, chosen by its
// leading index word. Encoding trusts that index after a range check and passes the member to the
// shared member encoder. Decoding works the other way: it peeks at the identifier, finds the first
// matching member, and records the index before the contents are read, since the release routine
// relies on it to clean up a partial decode.
uint32_t &chosenIndex(void *value) { return *static_cast<uint32_t *>(value); }
} // namespace

uint32_t DEncChoice(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    const AsnTypeDesc *t = entry->type;
    if (value == nullptr) return entry->flags == ASN_OPTIONAL ? 0 : ASN_ENCODE_FAIL;
    uint32_t index = chosenIndex(value);
    if (index >= t->memberCount) return ASN_ENCODE_FAIL;
    // Under an IMPLICIT entry the chosen member takes the entry's tag. The
    // static table stays untouched: a copy of the member entry carries it.
    AsnMemberDesc chosen = t->members[index];
    if (AsnTagKind(entry) == ASN_TAG_IMPLICIT) {
        // Only the kind bits are replaced, so ASN_TAG_CONTENTS survives: 0x41 becomes 0x42.
        chosen.tagging = static_cast<uint16_t>((chosen.tagging & ~ASN_TAG_KIND_MASK) | ASN_TAG_IMPLICIT);
        chosen.tagNum = entry->tagNum;
    }
    void *v = AsnMemberValue(value, &chosen);
    if (v == nullptr) return ASN_ENCODE_FAIL;
    return AsnEncMemberValue(b, v, &chosen);
}

SEC_ErrCode DDecChoice(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    const AsnTypeDesc *t = entry->type;
    if (value == nullptr) return ASN_DECODE_FAIL;
    // The identifier is peeked, not consumed, because the member's own decoder reads it again.
    AsnTag tag = BPeekTag(b);
    uint32_t index = 0;
    while (index < t->memberCount && !AsnMemberMatches(&t->members[index], tag)) index++;
    if (index == t->memberCount) {
        AsnMessage("DDecChoice: ERROR - no alternative matches the identifier\n");
        return ASN_DECODE_FAIL;
    }
    if (!AsnEnter(b)) return ASN_DECODE_FAIL;
    const AsnMemberDesc *m = &t->members[index];
    uint8_t *field = AsnMemberField(value, m);
    void *v = field;
    if (m->flags & ASN_POINTER) {
        v = m->type->size >= 1 ? AsnAlloc(m->type->size) : nullptr;
        if (v == nullptr) {
            AsnLeave(b);
            return ASN_DECODE_FAIL;
        }
        *reinterpret_cast<void **>(field) = v;
    }
    // Index and pointer are both in the record before decoding starts, so the failure path below
    // can find and release whatever the member decoder left.
    chosenIndex(value) = index;
    SEC_ErrCode rc = AsnDecMemberValue(b, v, counter, m);
    AsnLeave(b);
    if (rc != 0) {
        AsnChoiceFree(value, entry);
        return ASN_DECODE_FAIL;
    }
    return 0;
}

void AsnChoiceFree(void *value, const AsnMemberDesc *entry) {
    if (value == nullptr) return;
    const AsnTypeDesc *t = entry->type;
    uint32_t index = chosenIndex(value);
    // A zeroed record selects member 0, whose pointer is then null or whose inline value is all
    // zeros.
    if (index >= t->memberCount) return;
    const AsnMemberDesc *m = &t->members[index];
    uint8_t *field = AsnMemberField(value, m);
    if (m->flags & ASN_POINTER) {
        void *p = *reinterpret_cast<void **>(field);
        if (p != nullptr) {
            m->type->funcs->free(p, m);
            AsnWipeFree(p, m->type->size);
            *reinterpret_cast<void **>(field) = nullptr;
        }
    } else {
        m->type->funcs->free(field, m);
    }
}

const AsnTypeFuncs AsnChoiceFuncs = {DEncChoice, DDecChoice, AsnChoiceFree};
