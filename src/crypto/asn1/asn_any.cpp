// A whole element of unknown type, kept as its encoded bytes.
#include "crypto/asn1/asn_prim.h"

SEC_ErrCode BDecUnknownAsnAny(AsnBuf *b, AsnOcts *v, uint32_t *counter) {
    // Read identifier and length ahead, then copy the whole element.
    AsnBufMark mark = AsnBufSave(b);
    uint32_t header = 0, len = 0;
    if (BDecTag(b, &header) == 0xFFFFFFFFu || BDecLen(b, &header, &len) != 0) {
        AsnBufRestore(b, mark);
        AsnMessage("BDecUnknownAsnAny: ERROR - decoded past end of data\n");
        return ASN_DECODE_FAIL;
    }
    AsnBufRestore(b, mark);
    if (len == ASN_INDEF_LEN) {
        AsnMessage("BDecUnknownAsnAny: ERROR - indef length object found\n");
        return ASN_DECODE_FAIL;
    }
    return AsnReadOcts(b, header + len, v, counter, "BDecUnknownAsnAny: ERROR - decoded past end of data\n");
}
