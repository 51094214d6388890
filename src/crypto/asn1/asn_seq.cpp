// SEQUENCE and SET.
#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_template.h"

namespace {

// True when the member's value counts as absent when encoding.
bool absentValue(const AsnMemberDesc *m, const void *v) {
    if (v == nullptr) return true;
    // An inline string has a non-null address even when unset, so its missing buffer is what marks
    // it absent.
    if (AsnIsOctetLike(m->type) && static_cast<const AsnOcts *>(v)->octs == nullptr) return true;
    // The flag belongs on members whose value starts with a 32-bit word, as that is what is read
    // here.
    if ((m->flags & ASN_ZERO_ABSENT) && *static_cast<const uint32_t *>(v) == 0) return true;
    return false;
}

bool optionalOrDefault(const AsnMemberDesc *m) { return (m->flags & (ASN_OPTIONAL | ASN_DEFAULT)) != 0; }

// Gives an absent DEFAULT member a copy of its default.
SEC_ErrCode setDefault(void *record, const AsnMemberDesc *m) {
    uint8_t *field = AsnMemberField(record, m);
    // A pointer-held member receives a newly allocated copy that the record then owns; an inline
    // one is filled in place. The old content is not released, which holds because only members
    // that were not decoded get here.
    if (m->flags & ASN_POINTER) {
        void *copy = nullptr;
        if (AsnIsOctetLike(m->type)) {
            copy = AsnOctsDup(static_cast<const AsnOcts *>(m->defVal));
        } else {
            copy = SEC_asnDup(const_cast<void *>(m->defVal), m->type, 0);
        }
        if (copy == nullptr) return ASN_DECODE_FAIL;
        *reinterpret_cast<void **>(field) = copy;
        return 0;
    }
    if (AsnIsOctetLike(m->type))
        return AsnOctsCopy(reinterpret_cast<AsnOcts *>(field), static_cast<const AsnOcts *>(m->defVal)) == 0 ? 0 : ASN_DECODE_FAIL;
    return AsnDupInto(field, m->defVal, m->type);
}

// After the members: absent DEFAULT members get their default, absent
// pointer-held mandatory members fail.
SEC_ErrCode finishAbsent(void *record, const AsnTypeDesc *t, const bool *seen) {
    for (uint32_t i = 0; i < t->memberCount; i++) {
        const AsnMemberDesc *m = &t->members[i];
        // Open members have no default handling; their own decoder has already settled whether
        // they may be missing.
        if (AsnIsOpenType(m) || seen[i]) continue;
        if ((m->flags & ASN_DEFAULT) && m->defVal != nullptr) {
            if (setDefault(record, m) != 0) return ASN_DECODE_FAIL;
            continue;
        }
        if ((m->flags & ASN_POINTER) && !(m->flags & ASN_OPTIONAL) && !(m->flags & ASN_DEFAULT)) {
            AsnMessage("DDecSequence: ERROR - missing mandatory member\n");
            return ASN_DECODE_FAIL;
        }
    }
    return 0;
}

// Decodes one member into the record: a pointer-held member first gets a
// zeroed record of its type, stored in the field.
SEC_ErrCode decodeMember(AsnBuf *b, void *record, uint32_t *counter, const AsnMemberDesc *m) {
    void *v;
    if (m->flags & ASN_POINTER) {
        // A type without a size cannot be allocated as a record.
        if (m->type->size < 1) return ASN_DECODE_FAIL;
        v = AsnAlloc(m->type->size);
        if (v == nullptr) return ASN_DECODE_FAIL;
        *reinterpret_cast<void **>(AsnMemberField(record, m)) = v;
    } else {
        v = AsnMemberField(record, m);
    }
    // The new block is already in the field, so after a failure the release in decodeGuarded finds
    // it along with whatever was decoded into it.
    return AsnDecMemberValue(b, v, counter, m);
}

// The identifier and length of a constructed value (unless contents only).
SEC_ErrCode decodeHeader(AsnBuf *b, const AsnMemberDesc *entry, uint32_t *header, uint32_t *len) {
    // With contents only, no header is read and everything left in the buffer belongs to this
    // value.
    if (AsnContentsOnly(entry)) {
        *len = AsnBufBytesLeft(b);
        return 0;
    }
    const AsnTypeDesc *t = entry->type;
    // IMPLICIT replaces the universal identifier, so [1] is expected as byte A1. An EXPLICIT
    // wrapper was read before this point, and the value inside it still has its universal
    // identifier.
    AsnTag want = AsnTagKind(entry) == ASN_TAG_IMPLICIT ? AsnMakeTag(ASN_CNTX, ASN_CONS, entry->tagNum)
                                                         : AsnMakeTag(ASN_UNIV, ASN_CONS, t->tag);
    if (BDecTag(b, header) != want) {
        AsnMessage("DDecSequence: ERROR - wrong tag\n");
        return ASN_DECODE_FAIL;
    }
    return BDecLen(b, header, len);
}

// Which members were decoded (member counts are below 256).
constexpr uint32_t kMaxMembers = 256;

// Walks the member table and the input side by side, with body counting the bytes taken by
// members. For 30 06 02 01 05 04 01 AA, header is 2 and len 6; an INTEGER and an OCTET STRING take
// 3 bytes each, body reaches 6 and the counter grows by 8.
SEC_ErrCode decodeSequenceBody(AsnBuf *b, void *record, const AsnMemberDesc *entry, uint32_t *counter) {
    const AsnTypeDesc *t = entry->type;
    uint32_t header = 0, len = 0;
    if (decodeHeader(b, entry, &header, &len) != 0) return ASN_DECODE_FAIL;
    bool seen[kMaxMembers] = {};
    uint32_t body = 0;
    // Declared outside the loop because the check after it carries on from the member where the
    // input ended.
    uint32_t i = 0;
    for (; i < t->memberCount; i++) {
        const AsnMemberDesc *m = &t->members[i];
        if (len != ASN_INDEF_LEN) {
            if (body == len) break;
            // Members read from the shared buffer and are not held to this length, so an overrun
            // shows only in the count.
            if (body > len) {
                AsnMessage("DDecSequence: ERROR - member runs past the end of the SEQUENCE\n");
                return ASN_DECODE_FAIL;
            }
        } else if (BPeekTag(b) == 0) {
            break; // end-of-contents
        }
        if (AsnIsOpenType(m)) {
            // The decoder needs the record to read the selector that an earlier member has filled
            // in.
            if (m->type->funcs->decode(b, record, &body, m) != 0) return ASN_DECODE_FAIL;
            seen[i] = true;
            continue;
        }
        // The element stays unread and is offered to the next member: with INTEGER OPTIONAL before
        // OCTET STRING, an element 04 skips the first and is taken by the second. A mandatory
        // member is decoded without this test, and its decoder reports a wrong identifier.
        if (optionalOrDefault(m) && !AsnMemberMatches(m, BPeekTag(b))) continue;
        if (decodeMember(b, record, &body, m) != 0) return ASN_DECODE_FAIL;
        seen[i] = true;
    }
    // The value ended: what is left must be optional.
    for (; i < t->memberCount; i++) {
        const AsnMemberDesc *m = &t->members[i];
        if (!optionalOrDefault(m)) {
            AsnMessage("DDecSequence: ERROR - SEQUENCE ends before a mandatory member\n");
            return ASN_DECODE_FAIL;
        }
    }
    // Defaults are filled in only now, when seen is final, so a decoded value is not overwritten.
    if (finishAbsent(record, t, seen) != 0) return ASN_DECODE_FAIL;
    if (len == ASN_INDEF_LEN) {
        // The end-of-contents bytes are added to body so that the parent's count includes them.
        if (BDecEoc(b, &body) != 0) return ASN_DECODE_FAIL;
    } else if (body != len) {
        // Bytes the members did not take (or members reading past the end)
        // would be read as the next element of the parent.
        AsnMessage("DDecSequence: ERROR - length mismatch\n");
        return ASN_DECODE_FAIL;
    }
    *counter += header + body;
    return 0;
}

// Elements may come in any order and are assigned by identifier. The first matching member in the
// table wins, so members of a SET need distinct identifiers.
SEC_ErrCode decodeSetBody(AsnBuf *b, void *record, const AsnMemberDesc *entry, uint32_t *counter) {
    const AsnTypeDesc *t = entry->type;
    uint32_t header = 0, len = 0;
    if (decodeHeader(b, entry, &header, &len) != 0) return ASN_DECODE_FAIL;
    if (len == ASN_INDEF_LEN) {
        AsnMessage("DDecSet: ERROR - indefinite length not supported\n");
        return ASN_DECODE_FAIL;
    }
    bool seen[kMaxMembers] = {};
    uint32_t body = 0;
    // An element that runs past len ends the loop with body too large, which the length comparison
    // at the end catches.
    while (body < len) {
        AsnTag tag = BPeekTag(b);
        // Open members are passed over in this search, since their identifier depends on a
        // selector that may not have been read yet.
        uint32_t i = 0;
        while (i < t->memberCount && (AsnIsOpenType(&t->members[i]) || !AsnMemberMatches(&t->members[i], tag))) i++;
        if (i == t->memberCount || seen[i]) {
            // No member for it, or a member given twice.
            AsnMessage("DDecSet: ERROR - unexpected element in SET\n");
            return ASN_DECODE_FAIL;
        }
        if (decodeMember(b, record, &body, &t->members[i]) != 0) return ASN_DECODE_FAIL;
        seen[i] = true;
    }
    // Elements have no fixed place, so missing members can be told only after all of them have
    // been read.
    for (uint32_t i = 0; i < t->memberCount; i++) {
        const AsnMemberDesc *m = &t->members[i];
        if (!seen[i] && !optionalOrDefault(m)) {
            AsnMessage("DDecSet: ERROR - missing mandatory member\n");
            return ASN_DECODE_FAIL;
        }
    }
    if (finishAbsent(record, t, seen) != 0) return ASN_DECODE_FAIL;
    if (body != len) {
        AsnMessage("DDecSet: ERROR - length mismatch\n");
        return ASN_DECODE_FAIL;
    }
    *counter += header + body;
    return 0;
}

// Wraps both body decoders with the nesting count and the clean-up. The record must arrive with
// its pointers null or valid, because a failure releases every member, including those not
// reached.
SEC_ErrCode decodeGuarded(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry, bool isSet) {
    if (value == nullptr) return ASN_DECODE_FAIL;
    // A refusal here comes before anything is decoded, so nothing needs releasing.
    if (!AsnEnter(b)) return ASN_DECODE_FAIL;
    SEC_ErrCode rc = isSet ? decodeSetBody(b, value, entry, counter) : decodeSequenceBody(b, value, entry, counter);
    // Runs after success and failure alike, so that sibling values start from the same depth.
    AsnLeave(b);
    if (rc != 0) {
        // Everything decoded so far goes; the cleared pointers make a second
        // release by the parent harmless.
        AsnSequenceFree(value, entry);
        return ASN_DECODE_FAIL;
    }
    return 0;
}

} // namespace

// Serves SEQUENCE and SET, writing the members of both in table order. It returns 0 for a value
// left out, which the caller adds like any other count.
uint32_t DEncSequence(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    const AsnTypeDesc *t = entry->type;
    if (value == nullptr) return (entry->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    // An AlgorithmIdentifier equal to its DEFAULT is left out.
    if ((entry->flags & ASN_DEFAULT) && entry->defVal != nullptr && t == &AsnAlgIdDesc &&
        AsnOctsCmp(&static_cast<const AsnAlgId *>(value)->algorithm, &static_cast<const AsnAlgId *>(entry->defVal)->algorithm) == 0)
        return 0;
    uint32_t total = 0;
    // The buffer grows backwards, so the last member is written first. The test happens before the
    // decrement: three members give 2, 1, 0, and an empty table skips the loop.
    for (uint32_t i = t->memberCount; i-- > 0;) {
        const AsnMemberDesc *m = &t->members[i];
        uint32_t n;
        if (AsnIsOpenType(m)) {
            n = m->type->funcs->encode(b, value, m);
        } else {
            // For an inline member this is the address of the field, for a pointer-held one the
            // pointer stored there.
            void *v = AsnMemberValue(value, m);
            if (absentValue(m, v)) {
                if (m->flags & ASN_OPTIONAL) continue;
                return ASN_ENCODE_FAIL;
            }
            n = AsnEncMemberValue(b, v, m);
        }
        // The sum also carries failures, so one check covers the member's result and a total out
        // of range.
        total = AsnEncAdd(total, n);
        if (AsnEncFailed(total)) return ASN_ENCODE_FAIL;
    }
    if (!AsnContentsOnly(entry)) {
        // The length must be taken from the contents alone, before the header is counted: contents
        // of 6 bytes add one length byte for 7, and the identifier makes 8.
        total = AsnEncAdd(total, BEncDefLen(b, total));
        if (AsnTagKind(entry) == ASN_TAG_IMPLICIT)
            total = AsnEncAdd(total, BEncTag(b, ASN_CNTX, t->form, entry->tagNum));
        else
            total = AsnEncAdd(total, BEncTag(b, ASN_UNIV, ASN_CONS, t->tag));
    }
    // Write errors stay recorded in the buffer, so one test at the end covers the header as well.
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : total;
}

SEC_ErrCode DDecSequence(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    return decodeGuarded(b, value, counter, entry, false);
}

SEC_ErrCode DDecSet(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    return decodeGuarded(b, value, counter, entry, true);
}

// Members are released last to first, so an open member goes before the selector that precedes it.
// In the other order the identifier would already be cleared, and the type of the parameters could
// no longer be found.
void AsnSequenceFree(void *value, const AsnMemberDesc *entry) {
    if (value == nullptr) return;
    const AsnTypeDesc *t = entry->type;
    for (uint32_t i = t->memberCount; i-- > 0;) {
        const AsnMemberDesc *m = &t->members[i];
        if (AsnIsOpenType(m)) {
            m->type->funcs->free(value, m);
            continue;
        }
        uint8_t *field = AsnMemberField(value, m);
        if (m->flags & ASN_POINTER) {
            void *p = *reinterpret_cast<void **>(field);
            if (p == nullptr) continue;
            m->type->funcs->free(p, m);
            // The members' own memory goes first, because wiping the block destroys the pointers
            // to it. The type's size must match the size the block was allocated with.
            AsnWipeFree(p, m->type->size);
            *reinterpret_cast<void **>(field) = nullptr;
        } else {
            // An inline value gives up only what it owns; its storage is part of the enclosing
            // record.
            m->type->funcs->free(field, m);
        }
    }
}

const AsnTypeFuncs AsnSequenceFuncs = {DEncSequence, DDecSequence, AsnSequenceFree};
// A SET differs from a SEQUENCE only in its decoder.
const AsnTypeFuncs AsnSetFuncs = {DEncSequence, DDecSet, AsnSequenceFree};
