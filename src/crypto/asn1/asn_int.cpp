// INTEGER and ENUMERATED as signed 32-bit words.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"

// Converts between a signed word and its shortest two's-complement octets. The whole-value
// functions and the member-level callbacks share the same two content routines and differ only in
// how the header is written or checked. INTEGER and ENUMERATED use one function triple, with the
// descriptor's tag telling them apart.
uint32_t BEncAsnIntContent(AsnBuf *b, const AsnInt *v) {
    uint32_t u = static_cast<uint32_t>(*v);
    // Shortest two's-complement form: drop a leading octet while it only
    // repeats the sign of the next one.
    uint32_t n = 4;
    // 128 is 00 00 00 80 and stops at two octets, 00 80, because dropping the next zero would make
    // it negative. -128 is FF FF FF 80 and shrinks to the single octet 80.
    while (n > 1) {
        uint32_t top = (u >> (8 * (n - 1))) & 0xFF;
        uint32_t nextBit = (u >> (8 * (n - 1) - 1)) & 1;
        if ((top == 0x00 && nextBit == 0) || (top == 0xFF && nextBit == 1))
            n--;
        else
            break;
    }
    // The lowest octet goes first because the buffer fills towards its start.
    for (uint32_t i = 0; i < n; i++) AsnBufPutByteRvs(b, static_cast<uint8_t>(u >> (8 * i)));
    return n;
}

SEC_ErrCode BDecAsnIntContent(AsnBuf *b, AsnTag, uint32_t len, AsnInt *v, uint32_t *counter) {
    // The limit is on octets, so 2147483648, which needs 00 80 00 00 00, is refused. The
    // indefinite length is caught here as well.
    if (len > 4) {
        AsnMessage("BDecAsnIntContent: ERROR - integer to big to decode.\n");
        return ASN_DECODE_FAIL;
    }
    if (len == 0) {
        AsnMessage("BDecAsnIntContent: ERROR - empty integer\n");
        return ASN_DECODE_FAIL;
    }
    uint8_t first = AsnBufGetByte(b);
    // Starting from all ones extends the sign: the single octet 80 becomes FFFFFF80, which is
    // -128.
    uint32_t u = (first & 0x80) ? 0xFFFFFFFFu : 0;
    u = (u << 8) | first;
    for (uint32_t i = 1; i < len; i++) u = (u << 8) | AsnBufGetByte(b);
    // One test after the loop covers every read, and it comes before the value or counter is
    // touched.
    if (AsnBufReadError(b)) {
        AsnMessage("BDecAsnIntContent: ERROR - decoded past end of data \n");
        return ASN_DECODE_FAIL;
    }
    *v = static_cast<AsnInt>(u);
    *counter += len;
    return 0;
}

namespace {
const char kWrongInt[] = "BDecAsnInt: ERROR wrong tag on INTEGER.\n";
const char kWrongEnum[] = "BDecAsnEnum: ERROR wrong tag on ENUMERATED.\n";

// Member level: a DEFAULT equal to its default writes nothing; a missing
// value is refused unless the member is OPTIONAL.
uint32_t encMember(AsnBuf *b, void *value, const AsnMemberDesc *m) {
    if (value == nullptr) return (m->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    const AsnInt *v = static_cast<const AsnInt *>(value);
    // Returning 0 also lets AsnEncMemberValue leave out an EXPLICIT wrapper around the defaulted
    // value.
    if ((m->flags & ASN_DEFAULT) && m->defVal != nullptr && *static_cast<const AsnInt *>(m->defVal) == *v) return 0;
    uint32_t n = BEncAsnIntContent(b, v);
    if (AsnBufWriteError(b)) return ASN_ENCODE_FAIL;
    return AsnEncAdd(n, AsnEncPrimHeader(b, n, m));
}

SEC_ErrCode decMember(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    const char *wrong = m->type->tag == ASN_ENUM_TAG ? kWrongEnum : kWrongInt;
    return AsnDecMemberPrim<AsnInt>(b, value, counter, m, false, wrong, BDecAsnIntContent);
}

// The value is a plain word in the record and owns no memory.
void freeNothing(void *, const AsnMemberDesc *) {}

const AsnTypeFuncs kIntFuncs = {encMember, decMember, freeNothing};
} // namespace

uint32_t BEncAsnInt(AsnBuf *b, const AsnInt *v) { return AsnEncWholeHeader(b, BEncAsnIntContent(b, v), ASN_INTEGER_TAG); }
SEC_ErrCode BDecAsnInt(AsnBuf *b, AsnInt *v, uint32_t *counter) {
    return AsnDecWhole<AsnInt>(b, v, counter, ASN_INTEGER_TAG, false, kWrongInt, BDecAsnIntContent);
}
uint32_t BEncAsnEnum(AsnBuf *b, const AsnInt *v) { return AsnEncWholeHeader(b, BEncAsnIntContent(b, v), ASN_ENUM_TAG); }
SEC_ErrCode BDecAsnEnum(AsnBuf *b, AsnInt *v, uint32_t *counter) {
    return AsnDecWhole<AsnInt>(b, v, counter, ASN_ENUM_TAG, false, kWrongEnum, BDecAsnIntContent);
}

const AsnTypeDesc AsnIntDesc = {nullptr, &kIntFuncs, ASN_UNIV, ASN_PRIM, ASN_INTEGER_TAG, 0, sizeof(AsnInt), nullptr};
const AsnTypeDesc AsnEnumDesc = {nullptr, &kIntFuncs, ASN_UNIV, ASN_PRIM, ASN_ENUM_TAG, 0, sizeof(AsnInt), nullptr};
