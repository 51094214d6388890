// Member-level helpers shared by the primitive and constructed codecs.
#include "crypto/asn1/asn_member.h"

#include "crypto/asn1/asn_prim.h"

// Handles what surrounds a member's contents: its expected identifier, its header and any EXPLICIT
// wrapper. Encoders write contents first and then call in for length and identifier, adding up
// byte counts through AsnEncAdd so that one failure spoils the total. Decoders check the header
// here before reading contents. Nested decodes share the depth counter in the buffer.
AsnTag AsnMemberOwnTag(const AsnMemberDesc *m) {
    const AsnTypeDesc *t = m->type;
    if (AsnTagKind(m) == ASN_TAG_IMPLICIT) return AsnMakeTag(ASN_CNTX, t->form, m->tagNum);
    return AsnMakeTag(t->cls, t->form, t->tag);
}

bool AsnIsUntaggedChoice(const AsnTypeDesc *type) {
    // Open types are told apart by their row table.
    return type->tag == 0 && type->cls == ASN_UNIV && type->members != nullptr && type->rows == nullptr;
}

namespace {
// Types whose BER form may be constructed from segments.
bool isStringType(const AsnTypeDesc *t) { return (AsnIsOctetLike(t) && t->tag != ASN_OID_TAG) || t == &AsnBitsDesc; }

bool matchesDepth(const AsnMemberDesc *m, AsnTag tag, int depth) {
    const AsnTypeDesc *t = m->type;
    switch (AsnTagKind(m)) {
    case ASN_TAG_EXPLICIT:
        // The wrapper is constructed whatever the member's type, so that type is not examined.
        return tag == AsnMakeTag(ASN_CNTX, ASN_CONS, m->tagNum);
    case ASN_TAG_IMPLICIT:
        if (tag == AsnMakeTag(ASN_CNTX, t->form, m->tagNum)) return true;
        // A string may arrive in either form: an OCTET STRING tagged [1] IMPLICIT matches both 81
        // and A1.
        return isStringType(t) && tag == AsnMakeTag(ASN_CNTX, ASN_CONS, m->tagNum);
    default:
        break;
    }
    if (AsnIsUntaggedChoice(t)) {
        // Static tables could name a choice inside itself; stop well short
        // of looping.
        if (depth >= static_cast<int>(ASN_MAX_NESTING)) return false;
        for (uint32_t i = 0; i < t->memberCount; i++)
            if (matchesDepth(&t->members[i], tag, depth + 1)) return true;
        return false;
    }
    if (tag == AsnMakeTag(t->cls, t->form, t->tag)) return true;
    return isStringType(t) && tag == AsnMakeTag(t->cls, ASN_CONS, t->tag);
}
} // namespace

bool AsnMemberMatches(const AsnMemberDesc *m, AsnTag tag) { return matchesDepth(m, tag, 0); }

uint32_t AsnEncPrimHeader(AsnBuf *b, uint32_t contentLen, const AsnMemberDesc *m) {
    if (AsnContentsOnly(m)) return 0;
    uint32_t n = BEncDefLen(b, contentLen);
    uint32_t t;
    if (AsnTagKind(m) == ASN_TAG_IMPLICIT)
        t = BEncTag(b, ASN_CNTX, ASN_PRIM, m->tagNum);
    else
        t = BEncTag(b, m->type->cls, ASN_PRIM, m->type->tag);
    return AsnEncAdd(n, t);
}

SEC_ErrCode AsnDecPrimHeader(AsnBuf *b, const AsnMemberDesc *m, bool allowCons, const char *wrongTagText,
                             AsnTag *tag, uint32_t *len, uint32_t *counter) {
    AsnTag own = AsnMemberOwnTag(m);
    if (AsnContentsOnly(m)) {
        *tag = own;
        *len = AsnBufBytesLeft(b);
        return 0;
    }
    AsnTag t = BDecTag(b, counter);
    bool ok = t == own || (allowCons && t == (own | 0x20000000u));
    if (!ok) {
        AsnMessage(wrongTagText);
        return ASN_DECODE_FAIL;
    }
    *tag = t;
    return BDecLen(b, counter, len);
}

uint32_t AsnEncWholeHeader(AsnBuf *b, uint32_t n, uint8_t tag) {
    if (AsnEncFailed(n)) return n;
    // Length precedes identifier because writing runs backwards. The integer 128 has 2 content
    // octets, then 1 for the length and 1 for the identifier, giving 4.
    n = AsnEncAdd(n, BEncDefLen(b, n));
    n = AsnEncAdd(n, BEncTag(b, ASN_UNIV, ASN_PRIM, tag));
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : n;
}

void *AsnMemberValue(void *record, const AsnMemberDesc *m) {
    uint8_t *field = AsnMemberField(record, m);
    // Null here means the pointer member is absent; an inline member always yields an address.
    if (m->flags & ASN_POINTER) return *reinterpret_cast<void **>(field);
    return field;
}

uint32_t AsnEncAdd(uint32_t a, uint32_t b) {
    if (AsnEncFailed(a) || AsnEncFailed(b)) return ASN_ENCODE_FAIL;
    // The sum is widened so that two large counts cannot wrap round to a small one.
    uint64_t sum = static_cast<uint64_t>(a) + b;
    // Far beyond any encoding this library makes, and below the failure code.
    if (sum >= 0x70000000u) return ASN_ENCODE_FAIL;
    return static_cast<uint32_t>(sum);
}

uint32_t AsnEncMemberValue(AsnBuf *b, void *value, const AsnMemberDesc *m) {
    uint32_t n = m->type->funcs->encode(b, value, m);
    if (AsnEncFailed(n)) return n;
    if (AsnTagKind(m) != ASN_TAG_EXPLICIT) return n;
    // An omitted member must not leave an empty wrapper behind. Without either flag, zero bytes of
    // content are still wrapped.
    if (n == 0 && (m->flags & (ASN_DEFAULT | ASN_OPTIONAL))) return 0;
    // The wrapper's length covers the member's whole encoding: 5 under [0] is 02 01 05, so n is 3
    // and the result is A0 03 02 01 05.
    n = AsnEncAdd(n, BEncDefLen(b, n));
    return AsnEncAdd(n, BEncTag(b, ASN_CNTX, ASN_CONS, m->tagNum));
}

SEC_ErrCode AsnDecMemberValue(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    if (AsnTagKind(m) != ASN_TAG_EXPLICIT) return m->type->funcs->decode(b, value, counter, m);
    uint32_t used = 0;
    if (BDecTag(b, &used) != AsnMakeTag(ASN_CNTX, ASN_CONS, m->tagNum)) {
        AsnMessage("AsnDecMemberValue: ERROR - wrong tag on EXPLICIT member\n");
        return ASN_DECODE_FAIL;
    }
    uint32_t wrapLen = 0;
    if (BDecLen(b, &used, &wrapLen) != 0) return ASN_DECODE_FAIL;
    if (!AsnEnter(b)) return ASN_DECODE_FAIL;
    uint32_t inner = 0;
    SEC_ErrCode rc = m->type->funcs->decode(b, value, &inner, m);
    if (rc == 0) {
        // A definite wrapper must be filled exactly; an indefinite one must close with its end
        // marker, which is counted in inner.
        if (wrapLen == ASN_INDEF_LEN)
            rc = BDecEoc(b, &inner);
        else if (inner != wrapLen) {
            AsnMessage("AsnDecMemberValue: ERROR - EXPLICIT length mismatch\n");
            rc = ASN_DECODE_FAIL;
        }
        // The member itself decoded, so what it allocated is released here before the failure is
        // reported. A later second release by the caller relies on free clearing its pointers.
        if (rc != 0) m->type->funcs->free(value, m);
    }
    AsnLeave(b);
    if (rc != 0) return ASN_DECODE_FAIL;
    *counter += used + inner;
    return 0;
}

// Depths 0 to 39 may enter, so the 41st level is refused. A refusal leaves the depth unchanged, so
// AsnLeave belongs only after a successful call.
bool AsnEnter(AsnBuf *b) {
    if (b->depth >= ASN_MAX_NESTING) {
        AsnMessage("ERROR - ASN.1 input nested too deeply\n");
        return false;
    }
    b->depth++;
    return true;
}
