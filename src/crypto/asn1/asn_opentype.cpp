// Open types: the type of a member chosen by another field of the record (an
// OBJECT IDENTIFIER, or a CID word), through the rows of the open type.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_oid.h"
#include "tavu_sftposal.h"

namespace {

// Unknown HMAC identifiers still decode, with NULL parameters.
const uint32_t kHmacCids[] = {CID_HMAC_MD5, CID_HMAC_SHA1, CID_HMAC_SHA224, CID_HMAC_SHA256, CID_HMAC_SHA384, CID_HMAC_SHA512};
// The tagging given here is only a placeholder, since selectedMember replaces it with that of the
// open member.
const AsnMemberDesc kNullParams = {&AsnNullDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr};

// Signature algorithms whose parameters are left out rather than NULL.
const uint32_t kAbsentNullCids[] = {CID_ECDSAWITHSHA1,   CID_DSAWITHSHA1,     CID_ECDSAWITHSHA224,    CID_ECDSAWITHSHA256,
                                    CID_ECDSAWITHSHA384, CID_ECDSAWITHSHA512, CID_ECDSA192WITHSHA256, CID_DSAWITHSHA1_2};

bool oidIsCid(const AsnOcts *oid, uint32_t cid) {
    const SEC_OidEntry_S *e = SEC_getOidEntry(cid);
    if (e == nullptr || e->oidLength == 0) return false;
    // This record borrows the table's bytes for the comparison and must not be released; the cast
    // only fits the field's type.
    AsnOcts known{e->oidLength, const_cast<uint8_t *>(e->oid)};
    return AsnOidCmp(oid, &known) == 1;
}

// Whether the record's selecting field names the CID.
bool selects(void *record, const AsnMemberDesc *m, uint32_t cid) {
    // The selector must be filled in before the open member is handled, so it has to come earlier
    // in the SEQUENCE.
    const uint8_t *sel = static_cast<const uint8_t *>(record) + m->selOffset;
    if (m->flags & ASN_OPEN_CID) return *reinterpret_cast<const uint32_t *>(sel) == cid;
    const AsnOcts *oid = reinterpret_cast<const AsnOcts *>(sel);
    // The null test comes first because AsnOidCmp logs an error for a value without bytes; an
    // absent identifier just selects nothing.
    return oid->octs != nullptr && oidIsCid(oid, cid);
}

// The row chosen by the record (first match wins), or null.
const AsnOpenRow *findRow(void *record, const AsnMemberDesc *m) {
    const AsnTypeDesc *t = m->type;
    // For an open type memberCount is the number of rows.
    for (uint32_t i = 0; i < t->memberCount; i++)
        if (selects(record, m, t->rows[i].cid)) return &t->rows[i];
    return nullptr;
}

// The member entry of the selected type, with the open member's tagging.
bool selectedMember(void *record, const AsnMemberDesc *m, bool hmacFallback, AsnMemberDesc *out, uint32_t *cid) {
    const AsnOpenRow *row = findRow(record, m);
    if (row != nullptr) {
        *out = row->member;
        *cid = row->cid;
    } else {
        // Decoding and release allow the fallback, while encoding needs a row for the identifier.
        if (!hmacFallback) return false;
        uint32_t found = 0;
        for (uint32_t c : kHmacCids)
            if (selects(record, m, c)) found = c;
        if (found == 0) return false;
        *out = kNullParams;
        *cid = found;
    }
    // The row decides the type and the open member decides how it is wrapped: a row's type under
    // an open member tagged [0] EXPLICIT is read inside [0]. The flags stay those of the row, so
    // callers test presence on the open member itself.
    out->tagging = m->tagging;
    out->tagNum = m->tagNum;
    return true;
}

// Parameters are held by pointer whether or not the member has ASN_POINTER, because their size
// depends on the selected type.
void **paramField(void *record, const AsnMemberDesc *m) {
    return reinterpret_cast<void **>(AsnMemberField(record, m));
}

} // namespace

uint32_t DEncOpenType(AsnBuf *b, void *record, const AsnMemberDesc *m) {
    AsnMemberDesc pm;
    uint32_t cid = 0;
    if (!selectedMember(record, m, false, &pm, &cid)) {
        AsnMessage("DEncOpenType: ERROR - no type for the identifier\n");
        return ASN_ENCODE_FAIL;
    }
    void *params = *paramField(record, m);
    if (params != nullptr) return AsnEncMemberValue(b, params, &pm);
    // Missing parameters of type NULL are still written, as 05 00 when untagged. The exception is
    // an identifier listed in kAbsentNullCids and selected by OBJECT IDENTIFIER, which writes 0
    // bytes; selection by CID word does not consult that list.
    if (pm.type == &AsnNullDesc) {
        if (m->flags & ASN_OPEN_OID)
            for (uint32_t c : kAbsentNullCids)
                if (c == cid) return 0;
        // Only a non-null address is needed here, as the NULL encoder takes a null pointer for an
        // absent value.
        AsnNull placeholder = 0;
        return AsnEncMemberValue(b, &placeholder, &pm);
    }
    return (m->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
}

SEC_ErrCode DDecOpenType(AsnBuf *b, void *record, uint32_t *counter, const AsnMemberDesc *m) {
    AsnMemberDesc pm;
    uint32_t cid = 0;
    if (!selectedMember(record, m, true, &pm, &cid)) {
        AsnMessage("DDecOpenType: ERROR - no type for the identifier\n");
        return ASN_DECODE_FAIL;
    }
    // The identifier is only peeked at, so an optional member that is left out consumes nothing
    // and leaves its field and the counter alone.
    if (!AsnMemberMatches(&pm, BPeekTag(b))) {
        if (m->flags & ASN_OPTIONAL) return 0;
        AsnMessage("DDecOpenType: ERROR - wrong tag\n");
        return ASN_DECODE_FAIL;
    }
    if (pm.type->size < 1) return ASN_DECODE_FAIL;
    void *params = AsnAlloc(pm.type->size);
    if (params == nullptr) return ASN_DECODE_FAIL;
    *paramField(record, m) = params;
    if (AsnDecMemberValue(b, params, counter, &pm) != 0) {
        // Release what the value owns first, then its block. The field is cleared afterwards
        // because the enclosing SEQUENCE releases the same record again when this failure reaches
        // it.
        pm.type->funcs->free(params, &pm);
        AsnWipeFree(params, pm.type->size);
        *paramField(record, m) = nullptr;
        return ASN_DECODE_FAIL;
    }
    return 0;
}

void AsnOpenTypeFree(void *record, const AsnMemberDesc *m) {
    if (record == nullptr) return;
    void *params = *paramField(record, m);
    if (params == nullptr) return;
    AsnMemberDesc pm;
    uint32_t cid = 0;
    // The type is looked up again from the selector, which must therefore still hold the value it
    // had when the parameters were stored.
    if (selectedMember(record, m, true, &pm, &cid)) {
        pm.type->funcs->free(params, &pm);
        AsnWipeFree(params, pm.type->size);
    } else {
        AsnFree(params);
    }
    *paramField(record, m) = nullptr;
}

// These three take the whole record rather than the member's value, so callers test AsnIsOpenType
// before choosing the argument.
const AsnTypeFuncs AsnOpenTypeFuncs = {DEncOpenType, DDecOpenType, AsnOpenTypeFree};
