// BOOLEAN: one byte, 0 false and anything else true; TRUE is written as FF.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"

// Converts truth values to and from their one-byte encoding, with the same content routines
// serving whole elements and members of records. Encoding writes the byte first and the header in
// front of it, as the buffer grows backwards; decoding changes the value and the counter only
// after the length and the read have been checked.
uint32_t BEncAsnBoolContent(AsnBuf *b, const AsnBool *v) {
    AsnBufPutByteRvs(b, *v ? 0xFF : 0x00);
    return 1;
}

SEC_ErrCode BDecAsnBoolContent(AsnBuf *b, AsnTag, uint32_t len, AsnBool *v, uint32_t *counter) {
    if (len != 1) {
        AsnMessage("BDecAsnBoolContent: ERROR - BOOLEAN length must be 1\n");
        return ASN_DECODE_FAIL;
    }
    uint8_t octet = AsnBufGetByte(b);
    if (AsnBufReadError(b)) {
        AsnMessage("BDecAsnBoolContent: ERROR - decoded past end of data\n");
        return ASN_DECODE_FAIL;
    }
    *v = octet != 0 ? 1 : 0;
    *counter += 1;
    return 0;
}

namespace {
const char kWrongBool[] = "BDecAsnBool: ERROR - wrong tag on BOOLEAN.\n";
} // namespace

uint32_t BEncAsnBool(AsnBuf *b, const AsnBool *v) { return AsnEncWholeHeader(b, BEncAsnBoolContent(b, v), ASN_BOOLEAN_TAG); }

SEC_ErrCode BDecAsnBool(AsnBuf *b, AsnBool *v, uint32_t *counter) {
    return AsnDecWhole<AsnBool>(b, v, counter, ASN_BOOLEAN_TAG, false, kWrongBool, BDecAsnBoolContent);
}

namespace {
uint32_t encMember(AsnBuf *b, void *value, const AsnMemberDesc *m) {
    if (value == nullptr) return (m->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    const AsnBool *v = static_cast<const AsnBool *>(value);
    // A member equal to its default is left out and counts as 0 bytes; with a default of false, a
    // false value writes nothing.
    if ((m->flags & ASN_DEFAULT) && m->defVal != nullptr && *static_cast<const AsnBool *>(m->defVal) == *v) return 0;
    uint32_t n = BEncAsnBoolContent(b, v);
    // The content routine returns 1 even when the buffer could not grow, so the error is checked
    // here before the header is added.
    if (AsnBufWriteError(b)) return ASN_ENCODE_FAIL;
    return AsnEncAdd(n, AsnEncPrimHeader(b, n, m));
}

SEC_ErrCode decMember(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    return AsnDecMemberPrim<AsnBool>(b, value, counter, m, false, kWrongBool, BDecAsnBoolContent);
}

void freeNothing(void *, const AsnMemberDesc *) {}

const AsnTypeFuncs kBoolFuncs = {encMember, decMember, freeNothing};
} // namespace

const AsnTypeDesc AsnBoolDesc = {nullptr, &kBoolFuncs, ASN_UNIV, ASN_PRIM, ASN_BOOLEAN_TAG, 0, sizeof(AsnBool), nullptr};
