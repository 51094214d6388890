// BIT STRING.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"

// Encodes and decodes bit strings, both as whole elements and as members of larger records, with
// one pair of content routines behind both routes. The contents are a count of unused bits
// followed by the data, written back to front so that the count goes in last. Decoding allocates
// the data block, which then belongs to the AsnBits until AsnBitsFree releases it.
uint32_t BEncAsnBitsContent(AsnBuf *b, const AsnBits *v) {
    uint32_t nbytes = v->bitLen / 8 + (v->bitLen % 8 != 0 ? 1 : 0);
    bool allZero = true;
    if (v->bits != nullptr)
        for (uint32_t i = 0; i < nbytes && allZero; i++) allZero = v->bits[i] == 0;
    if (allZero) {
        // An empty or all-zero value is written as one zero bit.
        AsnBufPutByteRvs(b, 0x00);
        // Seven unused bits leave one valid bit, so the contents are 07 00. The original length is
        // lost: sixteen zero bits come back as one.
        AsnBufPutByteRvs(b, 0x07);
        return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : 2;
    }
    uint8_t unused = static_cast<uint8_t>(v->bitLen % 8 == 0 ? 0 : 8 - v->bitLen % 8);
    // A single byte has its unused bits cleared: with bitLen 3, unused is 5 and the mask E0, so B7
    // goes out as A0.
    if (nbytes == 1)
        AsnBufPutByteRvs(b, static_cast<uint8_t>(v->bits[0] & (0xFF << unused)));
    else
        AsnBufPutSegRvs(b, v->bits, nbytes);
    AsnBufPutByteRvs(b, unused);
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : nbytes + 1;
}

SEC_ErrCode BDecAsnBitsContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnBits *v, uint32_t *counter) {
    // This comes before the length check because a constructed string may have an indefinite
    // length, which a primitive one may not.
    if (AsnTagIsConstructed(tag)) return FillBitStringStk(b, len, v, counter);
    if (len == 0 || len == ASN_INDEF_LEN) {
        AsnMessage("BDecAsnBitsContent: ERROR - indefinite length on primitive\n");
        return ASN_DECODE_FAIL;
    }
    uint8_t unused = AsnBufGetByte(b);
    if (AsnBufReadError(b)) {
        AsnMessage("BDecAsnBitsContent: ERROR - decoded past end of data\n");
        return ASN_DECODE_FAIL;
    }
    uint32_t dataBytes = len - 1;
    // With no data bytes the count must be 0, or the bit length below would wrap under zero.
    if (unused >= 8 || (dataBytes == 0 && unused != 0)) {
        AsnMessage("BDecAsnBitsContent: ERROR - invalid unused bit count\n");
        return ASN_DECODE_FAIL;
    }
    uint8_t *p = nullptr;
    if (dataBytes != 0) {
        p = static_cast<uint8_t *>(AsnAlloc(dataBytes));
        if (p == nullptr) return ASN_DECODE_FAIL;
        if (AsnBufCopy(b, p, dataBytes) != dataBytes || AsnBufReadError(b)) {
            AsnFree(p);
            AsnMessage("BDecAsnBitsContent: ERROR - decoded past end of data\n");
            return ASN_DECODE_FAIL;
        }
    }
    // The fields are set only once the bytes are read, so a failure leaves them alone. A len of 3
    // with 6 unused bits gives 2 bytes and a bitLen of 10.
    v->bits = p;
    v->byteLen = dataBytes;
    v->bitLen = 8 * dataBytes - unused;
    *counter += len;
    return 0;
}

namespace {
const char kWrongBits[] = "BDecAsnBits: ERROR - wrong tag on BIT STRING.\n";
} // namespace

uint32_t BEncAsnBits(AsnBuf *b, const AsnBits *v) { return AsnEncWholeHeader(b, BEncAsnBitsContent(b, v), ASN_BITSTRING_TAG); }

SEC_ErrCode BDecAsnBits(AsnBuf *b, AsnBits *v, uint32_t *counter) {
    return AsnDecWhole<AsnBits>(b, v, counter, ASN_BITSTRING_TAG, true, kWrongBits, BDecAsnBitsContent);
}

// Frees the data block but not the AsnBits itself, and clears the fields so that no stale pointer
// or length remains.
void AsnBitsFree(AsnBits *v) {
    if (v == nullptr) return;
    AsnFree(v->bits);
    v->bits = nullptr;
    v->bitLen = 0;
    v->byteLen = 0;
}

namespace {
uint32_t encMember(AsnBuf *b, void *value, const AsnMemberDesc *m) {
    if (value == nullptr) return (m->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    uint32_t n = BEncAsnBitsContent(b, static_cast<const AsnBits *>(value));
    if (AsnEncFailed(n)) return n;
    return AsnEncAdd(n, AsnEncPrimHeader(b, n, m));
}

SEC_ErrCode decMember(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    return AsnDecMemberPrim<AsnBits>(b, value, counter, m, true, kWrongBits, BDecAsnBitsContent);
}

void freeMember(void *value, const AsnMemberDesc *) { AsnBitsFree(static_cast<AsnBits *>(value)); }

const AsnTypeFuncs kBitsFuncs = {encMember, decMember, freeMember};
} // namespace

const AsnTypeDesc AsnBitsDesc = {nullptr, &kBitsFuncs, ASN_UNIV, ASN_PRIM, ASN_BITSTRING_TAG, 0, sizeof(AsnBits), nullptr};
