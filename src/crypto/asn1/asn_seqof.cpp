// SEQUENCE OF and SET OF: lists of element records; DER SET OF sorted.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace {

// Encodes, decodes and frees lists whose elements are records of the list type's single member.
// Encoding runs backwards: contents go into the buffer first, then encodeListHeader puts length
// and tag in front. DEncSeqOf writes elements straight from the list, while DEncSetOf encodes each
// one into its own buffer, sorts the buffers and then writes them. DDecSeqOf serves both kinds and
// builds the list, and AsnSeqOfFree undoes it, also after a decode that failed halfway. The two
// function tables at the end differ only in the encoder.
const AsnMemberDesc *elementOf(const AsnMemberDesc *entry) { return &entry->type->members[0]; }

// Length and identifier of the list (unless contents only).
uint32_t encodeListHeader(AsnBuf *b, uint32_t total, const AsnMemberDesc *entry) {
    if (AsnContentsOnly(entry)) return total;
    total = AsnEncAdd(total, BEncDefLen(b, total));
    if (AsnTagKind(entry) == ASN_TAG_IMPLICIT)
        total = AsnEncAdd(total, BEncTag(b, ASN_CNTX, ASN_CONS, entry->tagNum));
    else
        total = AsnEncAdd(total, BEncTag(b, ASN_UNIV, ASN_CONS, entry->type->tag));
    // BEncDefLen returns its count even if the bytes could not be stored, so the buffer's error
    // state has to be checked as well.
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : total;
}

// One element's own encoding, flattened out of its chain.
struct Encoded {
    uint8_t *bytes;
    uint32_t len;
};

// Uses a private write buffer, because DEncSetOf must compare finished encodings before it can
// place any in the real output. On success the caller owns out->bytes and releases it through
// freeEncoded.
bool encodeAlone(void *element, const AsnMemberDesc *m, Encoded *out) {
    AsnExpBuf *node = AsnExpBufNewWrite();
    if (node == nullptr) return false;
    AsnBuf eb;
    AsnBufInit(&eb, node);
    uint32_t n = AsnEncMemberValue(&eb, element, m);
    bool ok = !AsnEncFailed(n) && !AsnBufWriteError(&eb);
    if (ok) {
        // At least one byte is requested, so an empty encoding also gets a buffer and a null
        // result can only mean failure.
        out->bytes = static_cast<uint8_t *>(AsnAlloc(n == 0 ? 1 : n));
        ok = out->bytes != nullptr;
    }
    if (ok) {
        AsnBufResetInReadMode(&eb);
        out->len = AsnBufCopy(&eb, out->bytes, n);
        // A copy shorter than the encoder's count is treated as failure, so a truncated element
        // never reaches the sort.
        ok = out->len == n;
    }
    // Reached on success and failure alike; the copy in out->bytes does not depend on this chain.
    AsnExpBufFreeChain(eb.cur);
    return ok;
}

void freeEncoded(Encoded *e, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        // Element contents are wiped first so they do not linger in released memory.
        if (e[i].bytes != nullptr) SEC_cleanse(e[i].bytes, e[i].len);
        AsnFree(e[i].bytes);
    }
    AsnFree(e);
}

// Insertion sort keeps equal encodings in list order; sets are small.
void sortEncoded(Encoded *e, uint32_t n) {
    for (uint32_t i = 1; i < n; i++) {
        Encoded cur = e[i];
        uint32_t j = i;
        // Only pointer and length records move, not the encodings. For 02 01 05 followed by 02 01
        // 03 the comparison is positive, so the first shifts right and 02 01 03 takes slot 0.
        // Using >= here would lose the stable order.
        while (j > 0 && DCmpSetOfElems(e[j - 1].bytes, e[j - 1].len, cur.bytes, cur.len) > 0) {
            e[j] = e[j - 1];
            j--;
        }
        e[j] = cur;
    }
}

} // namespace

// The bytes are unsigned, so 02 01 7F sorts before 02 01 80. For 02 01 against 02 01 00 the two
// shared bytes are equal and the shorter length gives -1.
int DCmpSetOfElems(const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen) {
    uint32_t n = aLen < bLen ? aLen : bLen;
    for (uint32_t i = 0; i < n; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (aLen == bLen) return 0;
    return aLen < bLen ? -1 : 1;
}

uint32_t DEncSeqOf(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    // A missing optional list contributes no bytes; a missing mandatory one fails the encoding. An
    // empty but present list still gets a header.
    if (value == nullptr) return (entry->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    const SEC_List_S *list = static_cast<const SEC_List_S *>(value);
    const AsnMemberDesc *elem = elementOf(entry);
    uint32_t total = 0;
    // Written backwards from the last element, so they read in list order.
    for (SEC_ListNode_S *n = list->last; n != nullptr; n = n->prev) {
        total = AsnEncAdd(total, AsnEncMemberValue(b, n->data, elem));
        if (AsnEncFailed(total)) return ASN_ENCODE_FAIL;
    }
    return encodeListHeader(b, total, entry);
}

uint32_t DEncSetOf(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    if (value == nullptr) return (entry->flags & ASN_OPTIONAL) ? 0 : ASN_ENCODE_FAIL;
    const SEC_List_S *list = static_cast<const SEC_List_S *>(value);
    const AsnMemberDesc *elem = elementOf(entry);
    uint32_t count = 0;
    // The count must be known up front to size the array that holds one entry per element.
    for (SEC_ListNode_S *n = list->first; n != nullptr; n = n->next) count++;
    if (count == 0) {
        SEC_errStackPop();
        return encodeListHeader(b, 0, entry);
    }
    Encoded *enc = static_cast<Encoded *>(AsnAlloc(count * static_cast<uint32_t>(sizeof(Encoded))));
    if (enc == nullptr) return ASN_ENCODE_FAIL;
    uint32_t done = 0;
    for (SEC_ListNode_S *n = list->first; n != nullptr; n = n->next, done++) {
        if (!encodeAlone(n->data, elem, &enc[done])) {
            freeEncoded(enc, done + 1);
            return ASN_ENCODE_FAIL;
        }
    }
    sortEncoded(enc, count);
    uint32_t total = 0;
    // Counts down from count - 1 to 0: with the backwards buffer, the largest encoding goes in
    // first and the smallest ends up right behind the header.
    for (uint32_t i = count; i-- > 0;) {
        AsnBufPutSegRvs(b, enc[i].bytes, enc[i].len);
        total = AsnEncAdd(total, enc[i].len);
    }
    freeEncoded(enc, count);
    if (AsnEncFailed(total) || AsnBufWriteError(b)) return ASN_ENCODE_FAIL;
    return encodeListHeader(b, total, entry);
}

// The list is zeroed before use, so it must not own nodes on entry; they would be lost. *counter
// grows only on success, by header plus contents.
SEC_ErrCode DDecSeqOf(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    SEC_List_S *list = static_cast<SEC_List_S *>(value);
    if (list == nullptr) return ASN_DECODE_FAIL;
    const AsnMemberDesc *elem = elementOf(entry);
    tavu_sftp_memset(list, 0, sizeof(*list));
    list->dataSize = elem->type->size;
    if (elem->type->size < 1) return ASN_DECODE_FAIL;

    uint32_t header = 0, len = 0;
    if (AsnContentsOnly(entry)) {
        len = AsnBufBytesLeft(b);
    } else {
        // The form bit is part of the comparison, so a primitive encoding of the same tag number
        // is refused. An implicit tag replaces the universal one instead of preceding it.
        AsnTag want = AsnTagKind(entry) == ASN_TAG_IMPLICIT ? AsnMakeTag(ASN_CNTX, ASN_CONS, entry->tagNum)
                                                             : AsnMakeTag(ASN_UNIV, ASN_CONS, entry->type->tag);
        if (BDecTag(b, &header) != want) {
            AsnMessage("DDecSeqOf/SetOf: ERROR - wrong tag\n");
            return ASN_DECODE_FAIL;
        }
        if (BDecLen(b, &header, &len) != 0) return ASN_DECODE_FAIL;
    }
    // From here on failures leave the loop with break instead of returning, so that AsnLeave is
    // reached on every path.
    if (!AsnEnter(b)) return ASN_DECODE_FAIL;
    SEC_ErrCode rc = 0;
    uint32_t body = 0;
    for (;;) {
        if (len == ASN_INDEF_LEN) {
            // A zero tag word means the next octet is 00, the start of end-of-contents. Running
            // out of data gives 0xFFFFFFFF instead, so the loop goes on to the element decoder.
            if (BPeekTag(b) == 0) {
                rc = BDecEoc(b, &body);
                break;
            }
        } else if (body >= len) {
            // Elements are not cut off at the list's length. With len 10 and two elements of 6
            // bytes, body reaches 12 and the list is rejected.
            if (body > len) {
                AsnMessage("DDecSeqOf/SetOf: ERROR - element runs past the end\n");
                rc = ASN_DECODE_FAIL;
            }
            break;
        }
        void *rec = AsnAlloc(elem->type->size);
        if (rec == nullptr) {
            rc = ASN_DECODE_FAIL;
            break;
        }
        uint32_t used = 0;
        // An element that consumed nothing is an error, since body would not advance and a
        // definite-length loop could not finish.
        if (AsnDecMemberValue(b, rec, &used, elem) != 0 || used == 0) {
            elem->type->funcs->free(rec, elem);
            AsnWipeFree(rec, elem->type->size);
            rc = ASN_DECODE_FAIL;
            break;
        }
        if (SEC_listAdd(list, rec, SEC_LIST_POS_END) != 0) {
            // The record has not joined the list, so AsnSeqOfFree below would miss it; it must be
            // released here.
            elem->type->funcs->free(rec, elem);
            AsnWipeFree(rec, elem->type->size);
            SEC_pushMallocError();
            rc = ASN_DECODE_FAIL;
            break;
        }
        body += used;
    }
    AsnLeave(b);
    if (rc != 0) {
        // Releases the elements decoded before the failure, leaving the caller an empty list.
        AsnSeqOfFree(list, entry);
        return ASN_DECODE_FAIL;
    }
    *counter += header + body;
    return 0;
}

void AsnSeqOfFree(void *value, const AsnMemberDesc *entry) {
    SEC_List_S *list = static_cast<SEC_List_S *>(value);
    if (list == nullptr) return;
    const AsnMemberDesc *elem = elementOf(entry);
    SEC_ListNode_S *n = list->first;
    while (n != nullptr) {
        // Read before the node is freed, as n->next is invalid afterwards.
        SEC_ListNode_S *next = n->next;
        if (n->data != nullptr) {
            elem->type->funcs->free(n->data, elem);
            AsnWipeFree(n->data, elem->type->size);
        }
        tavu_sftp_free(n);
        n = next;
    }
    // The element size survives the reset, and the null links make a second call harmless. The
    // list struct itself stays with the caller.
    uint32_t dataSize = list->dataSize;
    tavu_sftp_memset(list, 0, sizeof(*list));
    list->dataSize = dataSize;
}

const AsnTypeFuncs AsnSeqOfFuncs = {DEncSeqOf, DDecSeqOf, AsnSeqOfFree};
// Shares the SEQUENCE OF decoder, so set elements stay in the order received; sorting happens only
// when encoding.
const AsnTypeFuncs AsnSetOfFuncs = {DEncSetOf, DDecSeqOf, AsnSeqOfFree};
