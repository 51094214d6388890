// AlgorithmIdentifier, its parameter table and the parameter types.
#include "crypto/asn1/asn_algpara.h"

#include <iterator>

#include "crypto/common/sec_oid.h"
#include "crypto/pki/x509_pkey.h"

namespace {

// hmacWithSHA1, 1.2.840.113549.2.7.
const uint8_t kHmacSha1Oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x07};

// The second offset in the parameters row is that of algorithm, so that the open type can reach
// the identifier that picks the parameter type. The algorithm has to come first, because the
// parameters cannot be decoded until it is known. ASN_OPTIONAL lets a null parameters pointer
// stand for an absent field.
const AsnMemberDesc kAlgIdMembers[] = {
    {&AsnOidDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnAlgId, algorithm), 0, nullptr},
    {&AsnAlgParaDesc, 0, ASN_TAG_NONE, ASN_OPEN_OID | ASN_OPTIONAL, offsetof(AsnAlgId, parameters),
     offsetof(AsnAlgId, algorithm), nullptr},
};

// The order of the rows is the order on the wire. The record's slots have neutral names, so
// swapping two rows would still compile and decode but would put the numbers in the wrong places.
const AsnMemberDesc kDsaParaMembers[] = {
    {&AsnBigIntDesc, 0, ASN_TAG_NONE, 0, offsetof(SEC_DlPara_S, first), 0, nullptr},  // p
    {&AsnBigIntDesc, 0, ASN_TAG_NONE, 0, offsetof(SEC_DlPara_S, second), 0, nullptr}, // q
    {&AsnBigIntDesc, 0, ASN_TAG_NONE, 0, offsetof(SEC_DlPara_S, third), 0, nullptr},  // g
};

// The rows follow the index values, ASN_PBKDF2_SALT_SPECIFIED (0) and then ASN_PBKDF2_SALT_OTHER
// (1), and must keep that order. Both offsets are equal because the two alternatives share a
// union, so index must be checked before either is read.
const AsnMemberDesc kPbkdf2SaltMembers[] = {
    {&AsnOctsDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbkdf2Salt, specified), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, ASN_POINTER, offsetof(AsnPbkdf2Salt, otherSource), 0, nullptr},
};

// An absent keyLength can be told from the next tag, since prf is a SEQUENCE and not an INTEGER.
// ASN_ZERO_ABSENT makes 0 mean absent, so a key length of 0 cannot be expressed. The last column
// of the prf row points to the default value.
const AsnMemberDesc kPbkdf2ParaMembers[] = {
    {&AsnPbkdf2SaltDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbkdf2Para, salt), 0, nullptr},
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbkdf2Para, iterationCount), 0, nullptr},
    {&AsnIntDesc, 0, ASN_TAG_NONE, ASN_OPTIONAL | ASN_ZERO_ABSENT, offsetof(AsnPbkdf2Para, keyLength), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, ASN_POINTER | ASN_DEFAULT, offsetof(AsnPbkdf2Para, prf), 0, &AsnHmacSha1AlgId},
};

// Three formats share this layout because each is just two identifiers in a row. What first and
// second mean depends on the algorithm whose row led here.
const AsnMemberDesc kAlgIdPairMembers[] = {
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnAlgIdPair, first), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnAlgIdPair, second), 0, nullptr},
};

const AsnMemberDesc kPbeParaMembers[] = {
    {&AsnOctsDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbePara, salt), 0, nullptr},
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbePara, iterationCount), 0, nullptr},
};

// Both identifiers are embedded by value, unlike the prf of PBKDF2, and each brings parameters of
// its own that go through the same parameter table again.
const AsnMemberDesc kPbmParaMembers[] = {
    {&AsnOctsDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbmPara, salt), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbmPara, owf), 0, nullptr},
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbmPara, iterationCount), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, offsetof(AsnPbmPara, mac), 0, nullptr},
};

// Pairs an algorithm number with a member description of its parameter type. The offset is 0
// because parameters points straight at the record, and there are no flags because the parameters
// row of AsnAlgId already says that the field may be missing.
#define PARA_ROW(cid, type) {(cid), {&(type), 0, ASN_TAG_NONE, 0, 0, 0, nullptr}}

// Front to back, first match wins.
const AsnOpenRow kAlgParaRows[] = {
    PARA_ROW(CID_MD5, AsnNullDesc),
    PARA_ROW(CID_SHA1, AsnNullDesc),
    PARA_ROW(CID_SHA224, AsnNullDesc),
    PARA_ROW(CID_SHA256, AsnNullDesc),
    PARA_ROW(CID_SHA384, AsnNullDesc),
    PARA_ROW(CID_SHA512, AsnNullDesc),
    PARA_ROW(CID_HMAC_MD5, AsnNullDesc),
    PARA_ROW(CID_HMAC_SHA1, AsnNullDesc),
    PARA_ROW(CID_HMAC_SHA224, AsnNullDesc),
    PARA_ROW(CID_HMAC_SHA256, AsnNullDesc),
    PARA_ROW(CID_HMAC_SHA384, AsnNullDesc),
    PARA_ROW(CID_HMAC_SHA512, AsnNullDesc),
    PARA_ROW(CID_RSA, AsnNullDesc),
    PARA_ROW(CID_MD5WITHRSA, AsnNullDesc),
    PARA_ROW(CID_SHA1WITHRSA, AsnNullDesc),
    PARA_ROW(CID_SHA1WITHRSAOLD, AsnNullDesc),
    PARA_ROW(CID_SHA256WITHRSAENCRYPTION, AsnNullDesc),
    PARA_ROW(CID_SHA384WITHRSAENCRYPTION, AsnNullDesc),
    PARA_ROW(CID_SHA512WITHRSAENCRYPTION, AsnNullDesc),
    PARA_ROW(CID_DSAWITHSHA1, AsnNullDesc),
    PARA_ROW(CID_DSAWITHSHA1_2, AsnNullDesc),
    PARA_ROW(CID_ECDSAWITHSHA1, AsnNullDesc),
    PARA_ROW(CID_ECDSAWITHSHA224, AsnNullDesc),
    PARA_ROW(CID_ECDSAWITHSHA256, AsnNullDesc),
    PARA_ROW(CID_ECDSAWITHSHA384, AsnNullDesc),
    PARA_ROW(CID_ECDSAWITHSHA512, AsnNullDesc),
    PARA_ROW(CID_ECDSA192WITHSHA256, AsnNullDesc),
    PARA_ROW(CID_RC4, AsnNullDesc),
    PARA_ROW(CID_DSA, AsnDsaParaDesc),
    PARA_ROW(CID_DH, SEC_DhParaDesc),
    PARA_ROW(CID_ECDSA, SEC_EcParaDesc),
    PARA_ROW(CID_ECDSA192, SEC_EcParaDesc),
    PARA_ROW(CID_DES_ECB, AsnOctsDesc),
    PARA_ROW(CID_DES_CBC, AsnOctsDesc),
    PARA_ROW(CID_DES_OFB, AsnOctsDesc),
    PARA_ROW(CID_DES_CFB, AsnOctsDesc),
    PARA_ROW(CID_DES_EDE3_CBC, AsnOctsDesc),
    PARA_ROW(CID_AES128_ECB, AsnOctsDesc),
    PARA_ROW(CID_AES128_CBC, AsnOctsDesc),
    PARA_ROW(CID_AES128_OFB, AsnOctsDesc),
    PARA_ROW(CID_AES128_CFB, AsnOctsDesc),
    PARA_ROW(CID_AES192_ECB, AsnOctsDesc),
    PARA_ROW(CID_AES192_CBC, AsnOctsDesc),
    PARA_ROW(CID_AES192_OFB, AsnOctsDesc),
    PARA_ROW(CID_AES192_CFB, AsnOctsDesc),
    PARA_ROW(CID_AES256_ECB, AsnOctsDesc),
    PARA_ROW(CID_AES256_CBC, AsnOctsDesc),
    PARA_ROW(CID_AES256_OFB, AsnOctsDesc),
    PARA_ROW(CID_AES256_CFB, AsnOctsDesc),
    PARA_ROW(CID_PBKDF2, AsnPbkdf2ParaDesc),
    PARA_ROW(CID_PBES2, AsnAlgIdPairDesc),
    PARA_ROW(CID_PBMAC1, AsnAlgIdPairDesc),
    PARA_ROW(CID_PBE_MD5WITHDESCBC, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHA1WITHDESCBC, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHAWITH128BITRC4, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHAWITH40BITRC4, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHAWITH3KEY_TRIPLE_DESCBC, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHAWITH2KEY_TRIPLE_DESCBC, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHAWITH128BIT_RC2CBC, AsnPbeParaDesc),
    PARA_ROW(CID_PBE_SHAWITH40BIT_RC2CBC, AsnPbeParaDesc),
    PARA_ROW(CID_PASSWORDBASEDMAC, AsnPbmParaDesc),
    PARA_ROW(CID_DHBASEDMAC, AsnAlgIdPairDesc),
    // Shadowed by the earlier rows of the same algorithms.
    PARA_ROW(CID_HMAC_MD5, AsnOctsDesc),
    PARA_ROW(CID_PBMAC1, AsnOctsDesc),
};

// Narrows a table size to the one-byte count of a type description. The cast would wrap without a
// warning, 256 rows giving 0, so a table must stay at 255 rows or fewer; the parameter table has
// 64.
constexpr uint8_t count(size_t n) { return static_cast<uint8_t>(n); }

} // namespace

// The cast only fits the constant bytes to the non-const pointer in AsnOcts. They are static
// storage, so nobody may write to them or free them; a record that will be freed needs its own
// copy. The extern declaration in the header lets the PBKDF2 table above take this address before
// the definition.
const AsnAlgId AsnHmacSha1AlgId = {{sizeof(kHmacSha1Oid), const_cast<uint8_t *>(kHmacSha1Oid)}, nullptr};

const AsnTypeDesc AsnAlgIdDesc = {kAlgIdMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG,
                                  count(std::size(kAlgIdMembers)), sizeof(AsnAlgId), nullptr};
// There are no members here; the row table takes their place, and the count is the number of rows.
// The tag is 0 because the element carries the tag of whichever type is picked, and the size is
// that of a pointer because the field is a void pointer to a separate record.
const AsnTypeDesc AsnAlgParaDesc = {nullptr, &AsnOpenTypeFuncs, ASN_UNIV, ASN_PRIM, 0,
                                    count(std::size(kAlgParaRows)), sizeof(void *), kAlgParaRows};
const AsnTypeDesc AsnDsaParaDesc = {kDsaParaMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG,
                                    count(std::size(kDsaParaMembers)), sizeof(SEC_DlPara_S), nullptr};
// A CHOICE has no tag of its own, hence the 0; the tag found in the data, OCTET STRING or
// SEQUENCE, tells the alternatives apart.
const AsnTypeDesc AsnPbkdf2SaltDesc = {kPbkdf2SaltMembers, &AsnChoiceFuncs, ASN_UNIV, ASN_CONS, 0,
                                       count(std::size(kPbkdf2SaltMembers)), sizeof(AsnPbkdf2Salt), nullptr};
const AsnTypeDesc AsnPbkdf2ParaDesc = {kPbkdf2ParaMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG,
                                       count(std::size(kPbkdf2ParaMembers)), sizeof(AsnPbkdf2Para), nullptr};
// Serves the PBES2, PBMAC1 and DH-based MAC rows, so a change to it affects all three.
const AsnTypeDesc AsnAlgIdPairDesc = {kAlgIdPairMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG,
                                      count(std::size(kAlgIdPairMembers)), sizeof(AsnAlgIdPair), nullptr};
// Shared by the eight password-based encryption rows, whose parameters differ only in value and
// not in shape.
const AsnTypeDesc AsnPbeParaDesc = {kPbeParaMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG,
                                    count(std::size(kPbeParaMembers)), sizeof(AsnPbePara), nullptr};
const AsnTypeDesc AsnPbmParaDesc = {kPbmParaMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG,
                                    count(std::size(kPbmParaMembers)), sizeof(AsnPbmPara), nullptr};
