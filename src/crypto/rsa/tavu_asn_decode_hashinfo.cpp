// A small hand-written DigestInfo decoder. Every byte of the input is
// accounted for: unexamined bytes inside a signature's DigestInfo are what
// signature forgeries against small public exponents hide in.
#include "crypto/rsa/tavu_asn_decode_hashinfo.h"

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

// Holds the OID's content octets alone, without tag and length; 9 is the longest in the table, and
// shorter rows are padded with zeros that len keeps out of the comparison.
struct HashOid {
    uint32_t len;
    uint8_t bytes[9];
};

// Indexed by hash id; row 0 names no hash.
const HashOid kHashOids[] = {
    {0, {0}},
    {5, {0x2B, 0x0E, 0x03, 0x02, 0x1A}},
    {9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}},
    {9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}},
    {9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}},
    {8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05}},
};
constexpr uint32_t kHashRows = sizeof(kHashOids) / sizeof(kHashOids[0]);

} // namespace

// Accepts the short length form only, so the content is at most 127 bytes. It checks that the
// content fits into avail, not that it fills it: a caller that allows no trailing bytes must
// compare the lengths itself.
int SEC_decodeSequence(const uint8_t *in, uint32_t avail, uint32_t *contentLen, const uint8_t **content) {
    if (in == nullptr || avail < 2 || in[0] != 0x30 || (in[1] & 0x80) != 0) return -1;
    if (static_cast<uint32_t>(in[1]) + 2 > avail) return -1;
    *contentLen = in[1];
    *content = in + 2;
    return 0;
}

int SEC_decodeOidTag(uint32_t hashId, uint32_t avail, const uint8_t *in, uint32_t *consumed) {
    if (avail < 3) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeOidTag : Input buffer is too small");
        return -1;
    }
    if (in[0] != 0x06) return -1;
    // Keeps the table index in range; id 0 passes here but is refused below, because its row has
    // length 0.
    if (hashId >= kHashRows) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeOidTag : Hash Id param not set properly");
        return -1;
    }
    uint32_t l3 = in[1];
    if ((l3 & 0x80) != 0 || l3 + 2 > avail) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeOidTag : Encoded content length value is %u", l3);
        return -1;
    }
    const HashOid &row = kHashOids[hashId];
    // The lengths are compared first, so memcmp stays within the row's 9 bytes and an OID that
    // merely begins like the expected one is refused.
    if (row.len == 0 || l3 != row.len || tavu_sftp_memcmp(in + 2, row.bytes, l3) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeOidTag : Hash oid is invalid");
        return -1;
    }
    *consumed = l3 + 2;
    return 0;
}

int SEC_decodeNULL(const uint8_t *in, uint32_t avail, uint32_t *consumed) {
    if (avail < 2) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeNULL : Input buffer is too small");
        return -1;
    }
    if (in[0] != 0x05 || in[1] != 0x00) return -1;
    *consumed = 2;
    return 0;
}

int SEC_decodeOctet(const uint8_t *in, uint32_t avail, const uint8_t **digest, uint32_t *digestLen) {
    if (avail < 3) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeOctet : Input buffer is too small");
        return -1;
    }
    // The octet string must fill avail exactly, which is what rules out bytes after the digest.
    // Together with the minimum of 3 above, it also refuses an empty digest.
    if (in[0] != 0x04 || (in[1] & 0x80) != 0 || static_cast<uint32_t>(in[1]) + 2 != avail) return -1;
    *digest = in + 2;
    *digestLen = in[1];
    return 0;
}

// Walks the nested lengths from the outside in. A SHA-256 DigestInfo with NULL has 51 bytes: l1 =
// 49, l2 = 13, the OID takes 11 and the NULL 2, which leaves 49 - 2 - 13 = 34 for the octet
// string, its 2 header bytes and 32 of digest. The outputs are set only by the last step, and
// *digest points into in, so it lives no longer than that buffer.
int SEC_decodeDigestInfo(const uint8_t *in, uint32_t len, const uint8_t **digest, uint32_t *digestLen,
                         uint32_t hashId, uint8_t flags) {
    if (in == nullptr || digest == nullptr || digestLen == nullptr) return -1;
    uint32_t l1 = 0;
    const uint8_t *body = nullptr;
    if (SEC_decodeSequence(in, len, &l1, &body) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeDigestInfo : Decoding of sequence failed");
        return -1;
    }
    // A mismatch is tolerated only for an outer length of 49, the value that belongs to SHA-256,
    // and only when the hash id and its flag agree.
    if (l1 + 2 != len) {
        SEC_LOG(SEC_LOG_DEBUG, "SEC_decodeDigestInfo : Received the sequence length of %u", l1);
        if (l1 != 49) {
            SEC_LOG(SEC_LOG_ERROR, "SEC_decodeDigestInfo : Sequence length is invalid");
            return -1;
        }
        if (hashId == TAVU_HASHINFO_SHA384 && (flags & TAVU_HASHINFO_FIX_SHA384) != 0) {
            SEC_LOG(SEC_LOG_DEBUG, "SEC_decodeDigestInfo : Verifying with sha384");
            // The length a SHA-384 DigestInfo with NULL should carry: 2 + 13 for the algorithm and
            // 2 + 48 for the digest.
            l1 = 65;
        } else if (hashId == TAVU_HASHINFO_SHA512 && (flags & TAVU_HASHINFO_FIX_SHA512) != 0) {
            SEC_LOG(SEC_LOG_DEBUG, "SEC_decodeDigestInfo : Verifying with sha512");
            // Likewise for SHA-512: 15 + 2 + 64.
            l1 = 81;
        } else {
            SEC_LOG(SEC_LOG_ERROR, "SEC_decodeDigestInfo : Invalid sequence length");
            return -1;
        }
        // The replaced length has to match the buffer as strictly as a correct one: 67 bytes for
        // SHA-384, 83 for SHA-512.
        if (l1 + 2 != len) {
            SEC_LOG(SEC_LOG_ERROR,
                    "SEC_decodeDigestInfo : Invalid buffer length %u after backward compatibility updation", len);
            return -1;
        }
    }
    uint32_t l2 = 0;
    const uint8_t *alg = nullptr;
    if (SEC_decodeSequence(body, l1, &l2, &alg) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeDigestInfo : Decoding of inner sequence failed");
        return -1;
    }
    uint32_t used = 0;
    if (SEC_decodeOidTag(hashId, l2, alg, &used) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "SEC_decodeDigestInfo : Decoding of oid failed");
        return -1;
    }
    if (l2 > used) {
        uint32_t nullLen = 0;
        // The algorithm identifier holds the OID and at most a NULL: nothing
        // may follow the NULL.
        if (SEC_decodeNULL(alg + used, l2 - used, &nullLen) != 0 || used + nullLen != l2) {
            SEC_LOG(SEC_LOG_ERROR, "SEC_decodeDigestInfo : Decoding of null failed");
            return -1;
        }
    }
    // The subtraction cannot wrap, because the inner sequence was checked to fit: l2 + 2 <= l1.
    return SEC_decodeOctet(alg + l2, l1 - 2 - l2, digest, digestLen);
}
