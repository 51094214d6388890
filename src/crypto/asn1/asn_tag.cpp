// Identifiers and lengths.
#include "crypto/asn1/asn_tag.h"

// Converts identifiers and lengths between numbers and their BER octets. The encoders write
// backwards, last octet first, and return how many octets they wrote; the decoders read forwards
// and add what they consumed to the caller's counter only on success. AsnMakeTag and BDecTag
// produce the same tag word, raw octets packed from the top byte down, so an expected tag is
// compared with a read one by plain equality.
AsnTag AsnMakeTag(uint8_t cls, uint8_t form, uint32_t number) {
    uint32_t first = static_cast<uint32_t>(cls | form);
    if (number < 31) return (first | number) << 24;
    if (number >= ASN_TAG_NUMBER_LIMIT) return 0xFFFFFFFFu;
    AsnTag t = (first | 0x1Fu) << 24;
    if (number < 128) return t | (number << 16);
    // The number is split into 7-bit groups, with the high bit set on all but the last.
    // Constructed context tag 200 is 1 * 128 + 72, giving BF 81 48 and the word 0xBF814800.
    if (number < 16384) return t | ((0x80u | (number >> 7)) << 16) | ((number & 0x7Fu) << 8);
    return t | ((0x80u | (number >> 14)) << 16) | ((0x80u | ((number >> 7) & 0x7Fu)) << 8) | (number & 0x7Fu);
}

uint32_t BEncTag(AsnBuf *b, uint8_t cls, uint8_t form, uint32_t number) {
    uint8_t first = static_cast<uint8_t>(cls | form);
    if (number < 31) {
        AsnBufPutByteRvs(b, static_cast<uint8_t>(first | number));
        return 1;
    }
    // A longer identifier than BDecTag reads back is not written.
    if (number >= ASN_TAG_NUMBER_LIMIT) return ASN_ENCODE_FAIL;
    uint32_t count = 1;
    // The lowest group is the last octet of the identifier, so it is written first and with its
    // high bit clear. For number 200 that is 48, then 81, then the leading octet, and the result
    // is 3.
    AsnBufPutByteRvs(b, static_cast<uint8_t>(number & 0x7F));
    for (number >>= 7; number != 0; number >>= 7) {
        AsnBufPutByteRvs(b, static_cast<uint8_t>(0x80 | (number & 0x7F)));
        count++;
    }
    AsnBufPutByteRvs(b, static_cast<uint8_t>(first | 0x1F));
    return count + 1;
}

AsnTag BDecTag(AsnBuf *b, uint32_t *counter) {
    uint8_t octet = AsnBufGetByte(b);
    if (AsnBufReadError(b)) {
        AsnMessage("BDecTag: ERROR - decoded past the end of data\n");
        return 0xFFFFFFFFu;
    }
    AsnTag tag = static_cast<AsnTag>(octet) << 24;
    uint32_t used = 1;
    if ((octet & 0x1F) == 0x1F) {
        // Shifts 16, 8 and 0 leave room for three more octets. The loop also stops when shift
        // drops below 0, and a continuation bit still set then means the identifier is too long.
        int shift = 16;
        do {
            octet = AsnBufGetByte(b);
            if (AsnBufReadError(b)) {
                AsnMessage("BDecTag: ERROR - decoded past the end of data\n");
                return 0xFFFFFFFFu;
            }
            // The continuation bits are kept, not stripped, because AsnMakeTag puts them into its
            // word too.
            tag |= static_cast<AsnTag>(octet) << shift;
            used++;
            shift -= 8;
        } while ((octet & 0x80) != 0 && shift >= 0);
        if ((octet & 0x80) != 0) {
            // More than four identifier octets: the tag word cannot hold
            // them, so the element cannot be read.
            AsnMessage("BDecTag: ERROR - tag number too large\n");
            (*b->ctx)->readError = 1;
            return 0xFFFFFFFFu;
        }
    }
    *counter += used;
    return tag;
}

// Decodes for real and then puts the saved position back. A result of 0 means the next octet is
// 00, which DDecSeqOf takes as the end of an indefinite-length list.
AsnTag BPeekTag(AsnBuf *b) {
    AsnBufMark m = AsnBufSave(b);
    uint32_t ignored = 0;
    AsnTag t = BDecTag(b, &ignored);
    AsnBufRestore(b, m);
    return t;
}

uint32_t BEncDefLen(AsnBuf *b, uint32_t len) {
    if (len < 128) {
        AsnBufPutByteRvs(b, static_cast<uint8_t>(len));
        return 1;
    }
    uint32_t n = 0;
    // Low bytes go first, so 300 is written as 2C, 01 and then 82, and reads 82 01 2C. A 32-bit
    // length needs at most four bytes, the most BDecLen accepts.
    for (uint32_t v = len; v != 0; v >>= 8) {
        AsnBufPutByteRvs(b, static_cast<uint8_t>(v));
        n++;
    }
    AsnBufPutByteRvs(b, static_cast<uint8_t>(0x80 | n));
    return n + 1;
}

SEC_ErrCode BDecLen(AsnBuf *b, uint32_t *counter, uint32_t *len) {
    uint8_t octet = AsnBufGetByte(b);
    if (AsnBufReadError(b)) {
        AsnMessage("BDecLen: ERROR - decoded past end of data\n");
        return ASN_DECODE_FAIL;
    }
    uint32_t used = 1;
    uint32_t value;
    if (octet < 0x80) {
        value = octet;
    } else if (octet == 0x80) {
        *counter += 1;
        *len = ASN_INDEF_LEN;
        // The indefinite form has no size to compare with the data left; the caller has to find
        // the end-of-contents element itself.
        return 0;
    } else {
        uint32_t n = octet & 0x7F;
        // More than four octets would push bits out of the 32-bit value.
        if (n > 4) {
            AsnMessage("BDecLen: ERROR - length overflow\n");
            return ASN_DECODE_FAIL;
        }
        value = 0;
        for (uint32_t i = 0; i < n; i++) {
            octet = AsnBufGetByte(b);
            if (AsnBufReadError(b)) {
                AsnMessage("BDecLen: ERROR - decoded past end of data\n");
                return ASN_DECODE_FAIL;
            }
            // For 82 01 2C, value becomes 1 and then 1 * 256 + 44 = 300, with three octets used in
            // total.
            value = (value << 8) | octet;
        }
        used += n;
    }
    // Every definite length must fit in the data that is left.
    if (value > AsnBufBytesLeft(b)) {
        AsnMessage("DDecLen: ERROR - Invalid Length\n");
        return ASN_DECODE_FAIL;
    }
    *counter += used;
    *len = value;
    return 0;
}

SEC_ErrCode BDecEoc(AsnBuf *b, uint32_t *counter) {
    uint8_t first = AsnBufGetByte(b);
    uint8_t second = AsnBufGetByte(b);
    // Both octets are read before this test, so data ending after a single 00 is also reported
    // here.
    if (AsnBufReadError(b) || first != 0) {
        AsnMessage("BDecEoc: ERROR - expected end-of-contents\n");
        return ASN_DECODE_FAIL;
    }
    if (second != 0) {
        AsnMessage("ERROR - second octet of EOC not zero\n");
        return ASN_DECODE_FAIL;
    }
    *counter += 2;
    return 0;
}
