// Entry points: whole records to DER and back, release and duplication.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_template.h"
#include "tavu_sftposal.h"

namespace {

// The member entry the entry points build for the record itself.
AsnMemberDesc topEntry(const AsnTypeDesc *type, uint8_t flags) {
    // The contents-only flag moves from the flags to the tagging, where the member helpers look
    // for it. The other flags stay member flags.
    uint16_t tagging = (flags & SEC_ASN_CONTENTS_ONLY) ? ASN_TAG_CONTENTS : ASN_TAG_NONE;
    uint16_t memberFlags = static_cast<uint16_t>(ASN_POINTER | (flags & ~SEC_ASN_CONTENTS_ONLY));
    return AsnMemberDesc{type, 0, tagging, memberFlags, 0, 0, nullptr};
}

} // namespace

uint8_t *SEC_asnEncode(void *record, uint32_t *len, const AsnTypeDesc *type, uint8_t flags) {
    if (len == nullptr) return nullptr;
    *len = 0;
    if (record == nullptr || type == nullptr) return nullptr;
    AsnExpBuf *node = AsnExpBufNewWrite();
    if (node == nullptr) return nullptr;
    AsnBuf b;
    AsnBufInit(&b, node);
    AsnMemberDesc entry = topEntry(type, flags);
    uint32_t n = type->funcs->encode(&b, record, &entry);
    uint8_t *out = nullptr;
    // Both tests are needed: once an allocation fails, later writes are dropped while the encoder
    // may still return a plausible count.
    if (!AsnEncFailed(n) && !AsnBufWriteError(&b)) {
        // One byte more than the encoding keeps the request non-zero for an empty result; it is
        // not included in *len.
        out = static_cast<uint8_t *>(AsnAlloc(n + 1));
        if (out != nullptr) {
            // The chain was filled backwards, so it must be rewound before it can be copied out
            // forwards. A copy shorter than n means the count and the buffer disagree, and the
            // result is dropped.
            AsnBufResetInReadMode(&b);
            if (AsnBufCopy(&b, out, n) == n) {
                *len = n;
            } else {
                AsnFree(out);
                out = nullptr;
            }
        }
    }
    AsnExpBufFreeChain(b.cur);
    return out;
}

// The caller owns the returned record. Bytes after the first value do not fail the call; comparing
// *used with len reveals them.
void *SEC_asnDecode(const uint8_t *der, uint32_t len, uint32_t *used, const AsnTypeDesc *type, uint8_t flags) {
    if (used == nullptr) return nullptr;
    *used = 0;
    if (der == nullptr || type == nullptr || type->size < 1) return nullptr;
    void *record = AsnAlloc(type->size);
    if (record == nullptr) return nullptr;
    AsnExpBuf node;
    AsnExpBufInitRead(&node, der, len);
    AsnBuf b;
    AsnBufInit(&b, &node);
    AsnMemberDesc entry = topEntry(type, flags);
    uint32_t counter = 0;
    if (type->funcs->decode(&b, record, &counter, &entry) != 0) {
        // The decoder released what it had put into the record.
        SEC_cleanse(record, type->size);
        AsnFree(record);
        return nullptr;
    }
    *used = counter;
    return record;
}

void SEC_asnFree(void *record, const AsnTypeDesc *type, uint8_t flags) {
    if (record == nullptr || type == nullptr) return;
    AsnMemberDesc entry = topEntry(type, flags);
    type->funcs->free(record, &entry);
}

// Copies by encoding to DER and decoding into the caller's record. Nothing that dst already owns
// is released here first.
SEC_ErrCode AsnDupInto(void *dst, const void *src, const AsnTypeDesc *type) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(const_cast<void *>(src), &len, type, 0);
    if (der == nullptr) return ASN_ENCODE_FAIL;
    AsnExpBuf node;
    AsnExpBufInitRead(&node, der, len);
    AsnBuf b;
    AsnBufInit(&b, &node);
    AsnMemberDesc entry = topEntry(type, 0);
    uint32_t counter = 0;
    SEC_ErrCode rc = type->funcs->decode(&b, dst, &counter, &entry);
    SEC_cleanse(der, len);
    AsnFree(der);
    return rc == 0 ? 0 : ASN_DECODE_FAIL;
}

void *SEC_asnDup(void *record, const AsnTypeDesc *type, uint8_t flags) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(record, &len, type, flags);
    if (der == nullptr) return nullptr;
    uint32_t used = 0;
    // The flags must match those of the encoding, because contents written without a header can
    // only be read back without one.
    void *copy = SEC_asnDecode(der, len, &used, type, flags);
    // The intermediate DER repeats everything in the record, possibly key numbers, so it is wiped
    // whether or not the decode succeeded.
    SEC_cleanse(der, len);
    AsnFree(der);
    return copy;
}
