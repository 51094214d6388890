// OCTET STRING, the AsnOcts helpers and the member-level codec of every
// octet-like type (OCTET STRING, OBJECT IDENTIFIER, character and time
// strings).
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "tavu_sftposal.h"

// Encodes, decodes, compares, copies and releases byte strings held in an AsnOcts, and supplies
// the member codec shared by the octet-like types. Encoders write the contents first and the
// header after them, because the buffer grows backwards. Decoders read the header through the
// shared templates, then a content step allocates a terminated copy that the record owns. A null
// octs means no value while an empty value keeps a buffer, and the encoding of optional members
// depends on that difference.
uint32_t BEncAsnOctsContent(AsnBuf *b, const AsnOcts *v) {
    if (v->octetLen != 0 && v->octs == nullptr) return ASN_ENCODE_FAIL;
    if (v->octetLen != 0) AsnBufPutSegRvs(b, v->octs, v->octetLen);
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : v->octetLen;
}

SEC_ErrCode BDecAsnOctsContent(AsnBuf *b, AsnTag tag, uint32_t len, AsnOcts *v, uint32_t *counter) {
    // The constructed form is handled before the length test because only that form may have an
    // indefinite length.
    if (AsnTagIsConstructed(tag)) return BDecConsOctetString(b, len, v, counter);
    if (len == ASN_INDEF_LEN) {
        AsnMessage("BDecAsnOctsContent: ERROR - indefinite length on primitive\n");
        return ASN_DECODE_FAIL;
    }
    return AsnReadOcts(b, len, v, counter, "BDecAsnOctsContent: ERROR - decoded past end of data\n");
}

SEC_ErrCode AsnReadOcts(AsnBuf *b, uint32_t len, AsnOcts *v, uint32_t *counter, const char *pastEndText) {
    // The extra byte holds the terminator, so even a zero-length value gets a buffer and still
    // counts as present when it is encoded again.
    uint8_t *p = static_cast<uint8_t *>(AsnAlloc(len + 1));
    if (p == nullptr) return ASN_DECODE_FAIL;
    if (AsnBufCopy(b, p, len) != len || AsnBufReadError(b)) {
        AsnFree(p);
        AsnMessage(pastEndText);
        return ASN_DECODE_FAIL;
    }
    p[len] = 0;
    // The record changes only once the whole read has succeeded; a failure frees p and leaves v as
    // it was.
    v->octs = p;
    v->octetLen = len;
    *counter += len;
    return 0;
}

namespace {
const char kWrongOcts[] = "BDecAsnOcts: ERROR - wrong tag on OCTET STRING.\n";
} // namespace

uint32_t BEncAsnOcts(AsnBuf *b, const AsnOcts *v) {
    // The inner call runs first and writes the contents: for 3 bytes it returns 3, and one length
    // byte and the identifier make 5.
    return AsnEncWholeHeader(b, BEncAsnOctsContent(b, v), ASN_OCTETSTRING_TAG);
}

SEC_ErrCode BDecAsnOcts(AsnBuf *b, AsnOcts *v, uint32_t *counter) {
    return AsnDecWhole<AsnOcts>(b, v, counter, ASN_OCTETSTRING_TAG, true, kWrongOcts, BDecAsnOctsContent);
}


// Tests equality only, so 1 means different and not greater. Two zero-length values are equal even
// when one has no buffer.
int AsnOctsCmp(const AsnOcts *a, const AsnOcts *b) {
    if (a->octetLen != b->octetLen) return 1;
    if (a->octetLen == 0) return 0;
    if (a->octs == nullptr || b->octs == nullptr) return 1;
    return tavu_sftp_memcmp(a->octs, b->octs, a->octetLen) == 0 ? 0 : 1;
}

SEC_ErrCode AsnOctsCopy(AsnOcts *dst, const AsnOcts *src) {
    // Clearing dst first leaves it empty on failure, and also means that src must be a different
    // record.
    dst->octetLen = 0;
    dst->octs = nullptr;
    if (src == nullptr || src->octs == nullptr) return 0;
    uint8_t *p = static_cast<uint8_t *>(AsnAlloc(src->octetLen + 1));
    if (p == nullptr) return SEC_ERR_MALLOC_FAIL;
    tavu_sftp_memcpy(p, src->octs, src->octetLen);
    p[src->octetLen] = 0;
    dst->octs = p;
    dst->octetLen = src->octetLen;
    return 0;
}

AsnOcts *AsnOctsDup(const AsnOcts *src) {
    AsnOcts *d = static_cast<AsnOcts *>(AsnAlloc(sizeof(AsnOcts)));
    if (d == nullptr) return nullptr;
    if (AsnOctsCopy(d, src) != 0) {
        AsnFree(d);
        return nullptr;
    }
    return d;
}

void AsnOctsFree(AsnOcts *v) {
    if (v == nullptr) return;
    AsnFree(v->octs);
    v->octs = nullptr;
    v->octetLen = 0;
}

void AsnOctsWipeFree(AsnOcts *v) {
    if (v == nullptr) return;
    // octetLen must still match the buffer here, since it sets how many bytes are overwritten.
    if (v->octs != nullptr) SEC_cleanse(v->octs, v->octetLen);
    AsnOctsFree(v);
}

namespace {
const char *wrongTagText(const AsnTypeDesc *t) {
    switch (t->tag) {
    case ASN_OCTETSTRING_TAG:
        return kWrongOcts;
    case ASN_OID_TAG:
        return AsnWrongOidText;
    default:
        return "BDecAsnCharString: ERROR - wrong tag on string.\n";
    }
}

void freeMember(void *value, const AsnMemberDesc *) { AsnOctsFree(static_cast<AsnOcts *>(value)); }
void wipeFreeMember(void *value, const AsnMemberDesc *) { AsnOctsWipeFree(static_cast<AsnOcts *>(value)); }
} // namespace

uint32_t BEncAsnCharString(AsnBuf *b, void *value, const AsnMemberDesc *m) {
    if (value == nullptr) return (m->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    const AsnOcts *v = static_cast<const AsnOcts *>(value);
    if ((m->flags & ASN_OPTIONAL) && v->octs == nullptr) return 0;
    if ((m->flags & ASN_DEFAULT) && m->defVal != nullptr && AsnOctsCmp(v, static_cast<const AsnOcts *>(m->defVal)) == 0)
        return 0;
    if (!AsnCharStringValid(m->type->tag, v->octs, v->octetLen)) return ASN_ENCODE_FAIL;
    uint32_t n = BEncAsnOctsContent(b, v);
    if (AsnEncFailed(n)) return n;
    return AsnEncAdd(n, AsnEncPrimHeader(b, n, m));
}

SEC_ErrCode BDecAsnCharString(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *m) {
    AsnOcts *v = static_cast<AsnOcts *>(value);
    // An OBJECT IDENTIFIER must be primitive and non-empty, so it gets its own content step and no
    // constructed form.
    bool isOid = m->type->tag == ASN_OID_TAG;
    uint32_t used = 0;
    SEC_ErrCode rc = AsnDecMemberPrim<AsnOcts>(b, v, &used, m, !isOid, wrongTagText(m->type),
                                               isOid ? BDecAsnOidContent : BDecAsnOctsContent);
    if (rc != 0) return ASN_DECODE_FAIL;
    if (!AsnCharStringValid(m->type->tag, v->octs, v->octetLen)) {
        // The release goes through the type's own table, so that a wiping type also wipes a value
        // that failed validation.
        m->type->funcs->free(v, m);
        return ASN_DECODE_FAIL;
    }
    *counter += used;
    return 0;
}

const AsnTypeFuncs AsnOctsFuncs = {BEncAsnCharString, BDecAsnCharString, freeMember};
const AsnTypeFuncs AsnOctsWipeFuncs = {BEncAsnCharString, BDecAsnCharString, wipeFreeMember};

// The table address marks the types whose record is an AsnOcts; the SEQUENCE code casts values on
// the strength of this answer.
bool AsnIsOctetLike(const AsnTypeDesc *type) { return type->funcs == &AsnOctsFuncs || type->funcs == &AsnOctsWipeFuncs; }

const AsnTypeDesc AsnOctsDesc = {nullptr, &AsnOctsFuncs, ASN_UNIV, ASN_PRIM, ASN_OCTETSTRING_TAG, 0, sizeof(AsnOcts), nullptr};
const AsnTypeDesc AsnOctsWipeDesc = {nullptr, &AsnOctsWipeFuncs, ASN_UNIV, ASN_PRIM, ASN_OCTETSTRING_TAG, 0, sizeof(AsnOcts), nullptr};
