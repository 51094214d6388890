// NULL: no contents; its record is a one-byte placeholder.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"

// Encodes NULL and reads it back, as a whole element or as a member of a record. The buffer is
// filled from its end, so the zero length goes in before the identifier and the output reads 05
// 00. Both decoding paths end in the same content step, which accepts no length but zero.
uint32_t BEncAsnNull(AsnBuf *b, const AsnNull *) {
    AsnBufPutByteRvs(b, 0x00);
    AsnBufPutByteRvs(b, ASN_NULL_TAG);
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : 2;
}

SEC_ErrCode BDecAsnNullContent(AsnBuf *, AsnTag, uint32_t len, AsnNull *v, uint32_t *) {
    if (len != 0) {
        AsnMessage("BDecAsnNullContent: ERROR - NULL type's len must be 0\n");
        return ASN_DECODE_FAIL;
    }
    *v = 0;
    return 0;
}

namespace {
const char kWrongNull[] = "BDecAsnNull: ERROR wrong tag on NULL.\n";
} // namespace

SEC_ErrCode BDecAsnNull(AsnBuf *b, AsnNull *v, uint32_t *counter) {
    return AsnDecWhole<AsnNull>(b, v, counter, ASN_NULL_TAG, false, kWrongNull, BDecAsnNullContent);
}

namespace {
uint32_t encMember(AsnBuf *b, void *value, const AsnMemberDesc *m) {
    if (value == nullptr && !(m->flags & ASN_OPTIONAL)) return ASN_ENCODE_FAIL;
    // The pointer alone tells whether the NULL is present; the byte behind it is not read.
    if (value == nullptr) return 0;
    return AsnEncPrimHeader(b, 0, m);
}

SEC_ErrCode decMember(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    return AsnDecMemberPrim<AsnNull>(b, value, counter, m, false, kWrongNull, BDecAsnNullContent);
}

// A NULL owns no memory, but the SEQUENCE release calls this entry without testing it for null.
void freeNothing(void *, const AsnMemberDesc *) {}

const AsnTypeFuncs kNullFuncs = {encMember, decMember, freeNothing};
} // namespace

const AsnTypeDesc AsnNullDesc = {nullptr, &kNullFuncs, ASN_UNIV, ASN_PRIM, ASN_NULL_TAG, 0, sizeof(AsnNull), nullptr};
