// OBJECT IDENTIFIER: the content octets are carried as they are.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "tavu_sftposal.h"

// Encodes, decodes and compares object identifiers held as raw content octets in an AsnOcts,
// without splitting them into arcs. The whole-element functions and the shared member codec use
// the same content step, which refuses indefinite and empty contents before it reads.
const char AsnWrongOidText[] = "BDecAsnOid: ERROR - wrong tag on OBJECT IDENTIFIER.\n";

uint32_t BEncAsnOid(AsnBuf *b, const AsnOcts *v) { return AsnEncWholeHeader(b, BEncAsnOctsContent(b, v), ASN_OID_TAG); }

SEC_ErrCode BDecAsnOid(AsnBuf *b, AsnOcts *v, uint32_t *counter) {
    return AsnDecWhole<AsnOcts>(b, v, counter, ASN_OID_TAG, false, AsnWrongOidText, BDecAsnOidContent);
}

SEC_ErrCode BDecAsnOidContent(AsnBuf *b, AsnTag, uint32_t len, AsnOcts *v, uint32_t *counter) {
    if (len == ASN_INDEF_LEN) {
        AsnMessage("BDecAsnOidContent: ERROR - indefinite length on primitive\n");
        return ASN_DECODE_FAIL;
    }
    if (len == 0) {
        AsnMessage("BDecAsnOidContent: ERROR - empty object identifier\n");
        return ASN_DECODE_FAIL;
    }
    return AsnReadOcts(b, len, v, counter, "BDecAsnOidContent: ERROR - decoded past end of data\n");
}

// The result is the reverse of AsnOctsCmp: 1 means equal. A missing value is logged and gives 0,
// the same answer as a mismatch.
int AsnOidCmp(const AsnOcts *a, const AsnOcts *b) {
    if (a == nullptr || b == nullptr || a->octs == nullptr || b->octs == nullptr) {
        SEC_logErrorCode("asn-oid", __LINE__, SEC_ERR_INVALID_ARG);
        return 0;
    }
    return a->octetLen == b->octetLen && tavu_sftp_memcmp(a->octs, b->octs, a->octetLen) == 0 ? 1 : 0;
}

// The table is the octet-like one; its decoder recognises this tag and switches to the
// identifier's content step.
const AsnTypeDesc AsnOidDesc = {nullptr, &AsnOctsFuncs, ASN_UNIV, ASN_PRIM, ASN_OID_TAG, 0, sizeof(AsnOcts), nullptr};
