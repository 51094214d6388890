// Constructed (BER) OCTET STRING and BIT STRING values: the segments are
// gathered on a string stack and then joined. The stack belongs to the one
// call that decodes the string, so concurrent decoders never share it.
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "tavu_sftposal.h"

namespace {

// Turns a string split into BER segments into one contiguous value. A recursive walker pushes a
// pointer and length for each piece of data, in reading order and at every nesting level, onto one
// flat stack. The two entry points then allocate the summed length once and copy the pieces in.
// The pieces stay in the input buffer until that copy, so the input must outlive it, and the
// caller's value and counter change only on success.
constexpr uint32_t kStackStart = 128;
constexpr uint32_t kStackGrowth = 64;

struct StrStkEntry {
    const uint8_t *seg;
    uint32_t len;
};

// The entries borrow their bytes from the input; only the array itself belongs to the stack. Total
// must stay equal to the sum of the lengths, because it sizes the joined result.
struct AsnStrStk {
    StrStkEntry *entries;
    uint32_t size;   // allocated entries
    uint32_t growth; // entries added when full
    uint32_t count;  // entries in use
    uint32_t total;  // sum of their lengths
};

bool stackInit(AsnStrStk *s) {
    s->entries = static_cast<StrStkEntry *>(AsnAlloc(kStackStart * sizeof(StrStkEntry)));
    s->size = s->entries != nullptr ? kStackStart : 0;
    s->growth = kStackGrowth;
    s->count = 0;
    s->total = 0;
    return s->entries != nullptr;
}

void stackFree(AsnStrStk *s) {
    AsnFree(s->entries);
    s->entries = nullptr;
    s->size = s->count = s->total = 0;
}

bool stackPush(AsnStrStk *s, const uint8_t *seg, uint32_t len) {
    if (s->count == s->size) {
        // Growth is by a fixed step: 128 entries become 192, then 256. The old array is freed only
        // after the new one is filled, so a failed allocation leaves the stack intact for
        // stackFree.
        uint32_t newSize = s->size + s->growth;
        StrStkEntry *grown = static_cast<StrStkEntry *>(AsnAlloc(newSize * static_cast<uint32_t>(sizeof(StrStkEntry))));
        if (grown == nullptr) return false;
        tavu_sftp_memcpy(grown, s->entries, s->count * sizeof(StrStkEntry));
        AsnFree(s->entries);
        s->entries = grown;
        s->size = newSize;
    }
    s->entries[s->count].seg = seg;
    s->entries[s->count].len = len;
    s->count++;
    s->total += len;
    return true;
}

// What differs between the two string types, so that one walker serves both.
struct Kind {
    uint8_t tag;            // 4 or 3
    bool bits;
    const char *wrongTag;   // an element of another type inside
    const char *pastEnd;    // a segment whose data run out
};

const Kind kOcts = {ASN_OCTETSTRING_TAG, false,
                    "BDecConsOctetString: ERROR - decoded non-OCTET STRING tag inside a constructed OCTET STRING\n",
                    "BDecConsOctetString: ERROR - attempt to decode past end of data\n"};
const Kind kBits = {ASN_BITSTRING_TAG, true,
                    "FillBitStringStk: ERROR - decoded non-BIT STRING tag inside a constructed BIT STRING\n",
                    "FillBitStringStk: ERROR - expecting more data\n"};

// Gathers the segments of one constructed value of length len (or
// indefinite); nested constructed segments recurse under the nesting guard.
SEC_ErrCode gather(AsnBuf *b, AsnStrStk *s, uint32_t len, uint32_t *counter, const Kind &k, uint8_t *lastUnused) {
    if (!AsnEnter(b)) return ASN_DECODE_FAIL;
    SEC_ErrCode rc = 0;
    // Counts this level's bytes only. A nested call receives its address as the counter, so inner
    // contents add to the enclosing level, and the caller's counter is updated only if the whole
    // level succeeds.
    uint32_t used = 0;
    for (;;) {
        // A definite length must be met exactly. With len 7, a segment of 2 header and 5 data
        // bytes ends the loop; with len 6 the same segment gives used 7 and is refused. A length
        // of 0 ends at once with no segments.
        if (len != ASN_INDEF_LEN) {
            if (used == len) break;
            if (used > len) {
                AsnMessage(k.pastEnd);
                rc = ASN_DECODE_FAIL;
                break;
            }
        }
        AsnTag tag = BDecTag(b, &used);
        if (tag == 0xFFFFFFFFu) {
            AsnMessage(k.pastEnd);
            rc = ASN_DECODE_FAIL;
            break;
        }
        // The end marker is two zero octets: the first was read as the tag, the second is read and
        // counted here. Under a definite length a zero tag is not an end and falls through to the
        // wrong-tag refusal.
        if (len == ASN_INDEF_LEN && tag == 0) {
            uint8_t second = AsnBufGetByte(b);
            if (AsnBufReadError(b) || second != 0) {
                AsnMessage("ERROR - second octet of EOC not zero\n");
                rc = ASN_DECODE_FAIL;
            }
            used++;
            break;
        }
        uint32_t elemLen = 0;
        if (BDecLen(b, &used, &elemLen) != 0) {
            rc = ASN_DECODE_FAIL;
            break;
        }
        // The nested value may itself be indefinite; its call then consumes its own end marker.
        if (tag == AsnMakeTag(ASN_UNIV, ASN_CONS, k.tag)) {
            rc = gather(b, s, elemLen, &used, k, lastUnused);
            if (rc != 0) break;
            continue;
        }
        if (tag != AsnMakeTag(ASN_UNIV, ASN_PRIM, k.tag) || elemLen == ASN_INDEF_LEN) {
            AsnMessage(k.wrongTag);
            rc = ASN_DECODE_FAIL;
            break;
        }
        if (k.bits) {
            // Each segment starts with its unused-bit count, which only the
            // last segment may set.
            if (elemLen == 0) {
                AsnMessage(k.pastEnd);
                rc = ASN_DECODE_FAIL;
                break;
            }
            // The count is shared by all nesting levels, so "last" means last in the flattened
            // string. A non-zero count is refused only when another segment follows it.
            if (*lastUnused != 0) {
                AsnMessage("FillBitStringStk: ERROR - a component of a constructed BIT STRING that is not the last has non-zero unused bits\n");
                rc = ASN_DECODE_FAIL;
                break;
            }
            uint8_t unused = AsnBufGetByte(b);
            // A segment holding nothing but the count octet has no data bits, so its count must be
            // 0.
            if (AsnBufReadError(b) || unused >= 8 || (elemLen == 1 && unused != 0)) {
                AsnMessage(k.pastEnd);
                rc = ASN_DECODE_FAIL;
                break;
            }
            *lastUnused = unused;
            // The count octet is consumed but never pushed, which keeps it out of the joined bits.
            used++;
            elemLen--;
        }
        while (elemLen > 0) {
            uint32_t n = elemLen;
            // The buffer may return fewer bytes than asked when a segment crosses nodes, so one
            // segment can take several stack entries.
            const uint8_t *seg = AsnBufGetSeg(b, &n);
            if (n == 0 || seg == nullptr) {
                AsnMessage(k.pastEnd);
                rc = ASN_DECODE_FAIL;
                break;
            }
            if (!stackPush(s, seg, n)) {
                rc = ASN_DECODE_FAIL;
                break;
            }
            elemLen -= n;
            used += n;
        }
        // The breaks above leave only the inner loop; this one carries the failure out to
        // AsnLeave.
        if (rc != 0) break;
    }
    AsnLeave(b);
    if (rc == 0) *counter += used;
    return rc;
}

void joinInto(const AsnStrStk *s, uint8_t *dst) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < s->count; i++) {
        tavu_sftp_memcpy(dst + at, s->entries[i].seg, s->entries[i].len);
        at += s->entries[i].len;
    }
}

} // namespace

SEC_ErrCode BDecConsOctetString(AsnBuf *b, uint32_t len, AsnOcts *v, uint32_t *counter) {
    AsnStrStk s;
    if (!stackInit(&s)) return ASN_DECODE_FAIL;
    uint8_t unused = 0;
    uint32_t used = 0;
    SEC_ErrCode rc = gather(b, &s, len, &used, kOcts, &unused);
    if (rc == 0) {
        // The extra byte holds a terminating zero that octetLen leaves out. It also keeps the
        // request above 0, which AsnAlloc refuses, so an empty string still gets a block.
        uint8_t *p = static_cast<uint8_t *>(AsnAlloc(s.total + 1));
        if (p == nullptr) {
            rc = ASN_DECODE_FAIL;
        } else {
            joinInto(&s, p);
            p[s.total] = 0;
            v->octs = p;
            v->octetLen = s.total;
            *counter += used;
        }
    }
    stackFree(&s);
    return rc;
}

SEC_ErrCode FillBitStringStk(AsnBuf *b, uint32_t len, AsnBits *v, uint32_t *counter) {
    AsnStrStk s;
    if (!stackInit(&s)) return ASN_DECODE_FAIL;
    uint8_t unused = 0;
    uint32_t used = 0;
    SEC_ErrCode rc = gather(b, &s, len, &used, kBits, &unused);
    if (rc == 0) {
        uint8_t *p = nullptr;
        // An empty bit string keeps a null pointer, since AsnAlloc treats 0 bytes as a failure.
        if (s.total != 0) {
            p = static_cast<uint8_t *>(AsnAlloc(s.total));
            if (p == nullptr) rc = ASN_DECODE_FAIL;
            else joinInto(&s, p);
        }
        if (rc == 0) {
            v->bits = p;
            v->byteLen = s.total;
            // Two data bytes with 4 unused bits give 8 * 2 - 4 = 12 bits.
            v->bitLen = 8 * s.total - unused;
            *counter += used;
        }
    }
    stackFree(&s);
    return rc;
}
