// The unsigned big integers of the key and PKI records, held in a
// SEC_BigInt_S.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace {

// Leading zeros dropped, a sign byte added when the top bit is set.
uint32_t encMinimal(AsnBuf *b, const SEC_BigInt_S *v) {
    if (v->length > SEC_BIGINT_MAX_BYTES) return ASN_ENCODE_FAIL;
    // An INTEGER needs at least one content byte, so an empty number is written as a single 00,
    // which is zero.
    if (v->length == 0) {
        AsnBufPutByteRvs(b, 0x00);
        return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : 1;
    }
    // The scan stops before the last byte, so that a number made only of zeros keeps one: 00 00
    // becomes 00.
    uint32_t i = 0;
    while (i + 1 < v->length && v->value[i] == 0) i++;
    uint32_t n = v->length - i;
    // The buffer fills from the back, so the number goes in first and the sign byte after it ends
    // up in front. For 00 80 the scan leaves 80, whose top bit would read as negative; 00 is put
    // before it and 2 is returned.
    AsnBufPutSegRvs(b, v->value + i, n);
    if (v->value[i] & 0x80) {
        AsnBufPutByteRvs(b, 0x00);
        n++;
    }
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : n;
}

// The bytes as they are; an empty number is refused.
uint32_t encAsIs(AsnBuf *b, const SEC_BigInt_S *v) {
    // No sign byte is added here, so the caller must already hold one when the top bit is set.
    if (v->length == 0 || v->length > SEC_BIGINT_MAX_BYTES) return ASN_ENCODE_FAIL;
    AsnBufPutSegRvs(b, v->value, v->length);
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : v->length;
}

// Reads the contents into a scratch buffer (wiped: key numbers pass here),
// drops leading zeros and stores the rest. keepSign keeps a single leading
// zero byte; otherwise every leading zero but the last byte goes.
SEC_ErrCode decContent(AsnBuf *b, uint32_t len, SEC_BigInt_S *v, uint32_t *counter, bool keepSign) {
    if (len == ASN_INDEF_LEN || len == 0) {
        AsnMessage("DDecBIGINTEGER: ERROR - invalid length\n");
        return ASN_DECODE_FAIL;
    }
    // Sized by the encoded length, because the size limit applies only once the leading zeros are
    // gone.
    uint8_t *tmp = static_cast<uint8_t *>(AsnAlloc(len));
    if (tmp == nullptr) return ASN_DECODE_FAIL;
    SEC_ErrCode rc = 0;
    if (AsnBufCopy(b, tmp, len) != len || AsnBufReadError(b)) {
        AsnMessage("DDecBIGINTEGER: ERROR - decoded past end of data\n");
        rc = ASN_DECODE_FAIL;
    } else {
        uint32_t i = 0;
        // For contents 00 00 80, keepSign leaves 00 80 and the other mode leaves 80. Both loops
        // spare the last byte, so zero stays one byte long.
        if (keepSign)
            while (i + 1 < len && tmp[i] == 0 && tmp[i + 1] == 0) i++;
        else
            while (i + 1 < len && tmp[i] == 0) i++;
        uint32_t n = len - i;
        // A number of the maximum size with a sign byte in front still fits when the zero is
        // dropped; with keepSign that zero counts towards the limit.
        if (n > SEC_BIGINT_MAX_BYTES) {
            SEC_errStackPush(SEC_ERRSTACK_MODULE, SEC_ERRSTACK_BIG_INTEGER);
            rc = ASN_DECODE_FAIL;
        } else {
            // The target is written only after every check has passed, so a failure leaves it
            // unchanged. The counter grows by the full encoded length, dropped zeros included.
            tavu_sftp_memcpy(v->value, tmp + i, n);
            v->length = n;
            *counter += len;
        }
    }
    SEC_cleanse(tmp, len);
    AsnFree(tmp);
    return rc;
}

// The contents are written before the header, since the header needs their length and the buffer
// grows backwards. A null optional member adds no bytes.
uint32_t encMember(AsnBuf *b, void *value, const AsnMemberDesc *m, bool asIs) {
    if (value == nullptr) return (m->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    const SEC_BigInt_S *v = static_cast<const SEC_BigInt_S *>(value);
    uint32_t n = asIs ? encAsIs(b, v) : encMinimal(b, v);
    if (AsnEncFailed(n)) return n;
    return AsnEncAdd(n, AsnEncPrimHeader(b, n, m));
}

const char kWrongTag[] = "DDecBIGINTEGER: ERROR - wrong tag\n";

SEC_ErrCode decMinimalContent(AsnBuf *b, AsnTag, uint32_t len, SEC_BigInt_S *v, uint32_t *counter) {
    return decContent(b, len, v, counter, false);
}
SEC_ErrCode decKeepSignContent(AsnBuf *b, AsnTag, uint32_t len, SEC_BigInt_S *v, uint32_t *counter) {
    return decContent(b, len, v, counter, true);
}

uint32_t encMinimalMember(AsnBuf *b, void *value, const AsnMemberDesc *m) { return encMember(b, value, m, false); }
uint32_t encAsIsMember(AsnBuf *b, void *value, const AsnMemberDesc *m) { return encMember(b, value, m, true); }
SEC_ErrCode decMinimalMember(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    return AsnDecMemberPrim<SEC_BigInt_S>(b, value, counter, m, false, kWrongTag, decMinimalContent);
}
SEC_ErrCode decKeepSignMember(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    return AsnDecMemberPrim<SEC_BigInt_S>(b, value, counter, m, false, kWrongTag, decKeepSignContent);
}
// The digits lie inside the record itself, so there is no separate block to release.
void freeNothing(void *, const AsnMemberDesc *) {}

const AsnTypeFuncs kBigIntFuncs = {encMinimalMember, decMinimalMember, freeNothing};
// Encoder and decoder belong together: the raw decoder keeps the sign byte that the raw encoder
// will not add. Pairing it with the minimal decoder would turn 00 80 into 80, a negative number.
const AsnTypeFuncs kBigIntRawFuncs = {encAsIsMember, decKeepSignMember, freeNothing};
} // namespace

uint32_t DEncBIGINTEGER(AsnBuf *b, const SEC_BigInt_S *v) { return AsnEncWholeHeader(b, encMinimal(b, v), ASN_INTEGER_TAG); }

SEC_ErrCode DDecBIGINTEGER(AsnBuf *b, SEC_BigInt_S *v, uint32_t *counter) {
    return AsnDecWhole<SEC_BigInt_S>(b, v, counter, ASN_INTEGER_TAG, false, kWrongTag, decMinimalContent);
}

const AsnTypeDesc AsnBigIntDesc = {nullptr, &kBigIntFuncs, ASN_UNIV, ASN_PRIM, ASN_INTEGER_TAG, 0, sizeof(SEC_BigInt_S), nullptr};
const AsnTypeDesc AsnBigIntRawDesc = {nullptr, &kBigIntRawFuncs, ASN_UNIV, ASN_PRIM, ASN_INTEGER_TAG, 0, sizeof(SEC_BigInt_S), nullptr};
