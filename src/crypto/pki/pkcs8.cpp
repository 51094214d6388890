// PKCS#8 private-key infos.
#include "crypto/pki/pkcs8.h"

#include "crypto/pki/pki_asn.h"
#include "crypto/pki/x509_attr.h"

namespace {

using namespace pki_asn;

// Describes the plain and the encrypted private-key info as member tables and runs both through
// the generic DER codec. Encrypting and decrypting lie outside these functions: encryptedData
// passes through as opaque octets, and its decrypted bytes need a separate call to the plain
// decoder. The private key uses the octet descriptor that wipes on release, the ciphertext the
// ordinary one.
const AsnMemberDesc kPrivKeyInfoMembers[] = {
    PKI_INLINE(SEC_PrivKeyInfo_S, version, AsnIntDesc),
    PKI_PTR(SEC_PrivKeyInfo_S, privateKeyAlgorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_PrivKeyInfo_S, privateKey, AsnOctsWipeDesc),
    PKI_TAGGED(SEC_PrivKeyInfo_S, attributes, SEC_AttributesDesc, ASN_TAG_IMPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
};

const AsnMemberDesc kEncPrivKeyInfoMembers[] = {
    PKI_PTR(SEC_EncPrivKeyInfo_S, encryptionAlgorithm, AsnAlgIdDesc),
    PKI_INLINE(SEC_EncPrivKeyInfo_S, encryptedData, AsnOctsDesc),
};

} // namespace

// The wipe of privateKey hangs on this descriptor, so a decoded record has to be released through
// it.
constinit const AsnTypeDesc SEC_PrivKeyInfoDesc = sequence(kPrivKeyInfoMembers, sizeof(SEC_PrivKeyInfo_S));
constinit const AsnTypeDesc SEC_EncPrivKeyInfoDesc = sequence(kEncPrivKeyInfoMembers, sizeof(SEC_EncPrivKeyInfo_S));

uint8_t *SEC_encodePrivKeyInfo(const SEC_PrivKeyInfo_S *info, uint32_t *length) {
    return SEC_asnEncode(const_cast<SEC_PrivKeyInfo_S *>(info), length, &SEC_PrivKeyInfoDesc, 0);
}

uint8_t *SEC_encodeEncPrivKeyInfo(const SEC_EncPrivKeyInfo_S *info, uint32_t *length) {
    return SEC_asnEncode(const_cast<SEC_EncPrivKeyInfo_S *>(info), length, &SEC_EncPrivKeyInfoDesc, 0);
}

// *used is passed on without being compared with length; a caller that expects one record and
// nothing behind it makes that comparison itself.
SEC_PrivKeyInfo_S *SEC_decodePrivKeyInfo(const uint8_t *der, uint32_t length, uint32_t *used) {
    return static_cast<SEC_PrivKeyInfo_S *>(SEC_asnDecode(der, length, used, &SEC_PrivKeyInfoDesc, 0));
}

SEC_EncPrivKeyInfo_S *SEC_decodeEncPrivKeyInfo(const uint8_t *der, uint32_t length, uint32_t *used) {
    return static_cast<SEC_EncPrivKeyInfo_S *>(SEC_asnDecode(der, length, used, &SEC_EncPrivKeyInfoDesc, 0));
}
