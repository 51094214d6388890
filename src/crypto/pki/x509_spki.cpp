// SubjectPublicKeyInfo and its thin codec pair.
#include "crypto/pki/x509_spki.h"

#include "crypto/pki/pki_asn.h"

namespace {

using namespace pki_asn;

// The rows stand in the order the SEQUENCE is written. The algorithm is reached through a pointer,
// while the bit string's record lies inside the structure itself.
const AsnMemberDesc kPubKeyInfoMembers[] = {
    PKI_PTR(SEC_PubKeyInfo_S, algorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_PubKeyInfo_S, subjectPublicKey, AsnBitsDesc),
};

} // namespace

constinit const AsnTypeDesc SEC_PubKeyInfoDesc = sequence(kPubKeyInfoMembers, sizeof(SEC_PubKeyInfo_S));

uint8_t *SEC_encodePubKeyInfo(const SEC_PubKeyInfo_S *info, uint32_t *length) {
    // The encoder takes a non-const record, hence the cast; encoding and decoding share one
    // descriptor.
    return SEC_asnEncode(const_cast<SEC_PubKeyInfo_S *>(info), length, &SEC_PubKeyInfoDesc, 0);
}

SEC_PubKeyInfo_S *SEC_decodePubKeyInfo(const uint8_t *der, uint32_t length, uint32_t *used) {
    return static_cast<SEC_PubKeyInfo_S *>(SEC_asnDecode(der, length, used, &SEC_PubKeyInfoDesc, 0));
}
