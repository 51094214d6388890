// Real BER from OpenSSL: a streamed S/MIME signature (indefinite lengths
// nested four deep, a constructed OCTET STRING of 4,096-byte segments) read
// with the template engine, and written back as the DER that OpenSSL's own
// re-encoding gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_member.h"
#include "crypto/common/sec_oid.h"
#include "asn_test_util.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// An element kept as its encoded bytes, whatever its identifier.
uint32_t encAny(AsnBuf *b, void *value, const AsnMemberDesc *) {
    // The held bytes already include identifier and length, so they go out unchanged and no header
    // is added. The buffer is filled from the end towards the front, which is why the whole run is
    // put with a reverse write. A failed write shows only in the buffer's error flag, so that flag
    // decides between the length and ASN_ENCODE_FAIL.
    const AsnOcts *v = static_cast<const AsnOcts *>(value);
    AsnBufPutSegRvs(b, v->octs, v->octetLen);
    return AsnBufWriteError(b) ? ASN_ENCODE_FAIL : v->octetLen;
}
SEC_ErrCode decAny(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *) {
    return BDecUnknownAsnAny(b, static_cast<AsnOcts *>(value), counter);
}
void freeAny(void *value, const AsnMemberDesc *) { AsnOctsFree(static_cast<AsnOcts *>(value)); }
const AsnTypeFuncs kAnyFuncs = {encAny, decAny, freeAny};
// No member table and tag 0, since the three functions above do all the work and the element's own
// identifier travels inside the value.
const AsnTypeDesc kAnyDesc = {nullptr, &kAnyFuncs, ASN_UNIV, ASN_CONS, 0, 0, sizeof(AsnOcts), nullptr};

// EncapsulatedContentInfo ::= SEQUENCE { eContentType OID,
//                                        eContent [0] EXPLICIT OCTET STRING OPTIONAL }
struct Encap {
    AsnOcts type;
    AsnOcts content;
};
// Rows stand in the order of the encoding, and each offsetof ties a row to its struct field. The
// row count is repeated by hand in the type descriptor below (2 here), so adding a row means
// changing both.
const AsnMemberDesc kEncapMembers[] = {
    {&AsnOidDesc, 0, ASN_TAG_NONE, 0, offsetof(Encap, type), 0, nullptr},
    {&AsnOctsDesc, 0, ASN_TAG_EXPLICIT, ASN_OPTIONAL, offsetof(Encap, content), 0, nullptr},
};
const AsnTypeDesc kEncapDesc = {kEncapMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2, sizeof(Encap), nullptr};

// SignerInfo with the parts this test looks at decoded, the rest kept whole.
struct Signer {
    AsnInt version;
    AsnOcts sid;
    AsnAlgId digestAlg;
    // Held through kAnyDesc under an IMPLICIT tag. What decAny stored is written back byte for
    // byte, so the final comparison with OpenSSL's DER covers these bytes too.
    AsnOcts signedAttrs;
    AsnAlgId sigAlg;
    AsnOcts signature;
    AsnOcts unsignedAttrs;
};
const AsnMemberDesc kSignerMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(Signer, version), 0, nullptr},
    {&kAnyDesc, 0, ASN_TAG_NONE, 0, offsetof(Signer, sid), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, offsetof(Signer, digestAlg), 0, nullptr},
    {&kAnyDesc, 0, ASN_TAG_IMPLICIT, ASN_OPTIONAL, offsetof(Signer, signedAttrs), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, offsetof(Signer, sigAlg), 0, nullptr},
    {&AsnOctsDesc, 0, ASN_TAG_NONE, 0, offsetof(Signer, signature), 0, nullptr},
    {&kAnyDesc, 1, ASN_TAG_IMPLICIT, ASN_OPTIONAL, offsetof(Signer, unsignedAttrs), 0, nullptr},
};
const AsnTypeDesc kSignerDesc = {kSignerMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 7, sizeof(Signer), nullptr};

// A SET OF has one row, describing its element rather than a field, hence offset 0. The value
// itself is a SEC_List_S whose nodes point to the decoded elements, which checkDecoded reads
// through first->data.
const AsnMemberDesc kAlgSetMembers[] = {{&AsnAlgIdDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
const AsnTypeDesc kAlgSetDesc = {kAlgSetMembers, &AsnSetOfFuncs, ASN_UNIV, ASN_CONS, ASN_SET_TAG, 1, sizeof(SEC_List_S), nullptr};
const AsnMemberDesc kSignerSetMembers[] = {{&kSignerDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
const AsnTypeDesc kSignerSetDesc = {kSignerSetMembers, &AsnSetOfFuncs, ASN_UNIV, ASN_CONS, ASN_SET_TAG, 1, sizeof(SEC_List_S), nullptr};

// The optional certificates and crls sit inline, so absence shows as a null octs pointer and not
// as a missing struct.
struct SignedData {
    AsnInt version;
    SEC_List_S digestAlgs;
    Encap encap;
    AsnOcts certificates;
    AsnOcts crls;
    SEC_List_S signers;
};
const AsnMemberDesc kSignedDataMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(SignedData, version), 0, nullptr},
    {&kAlgSetDesc, 0, ASN_TAG_NONE, 0, offsetof(SignedData, digestAlgs), 0, nullptr},
    {&kEncapDesc, 0, ASN_TAG_NONE, 0, offsetof(SignedData, encap), 0, nullptr},
    {&kAnyDesc, 0, ASN_TAG_IMPLICIT, ASN_OPTIONAL, offsetof(SignedData, certificates), 0, nullptr},
    {&kAnyDesc, 1, ASN_TAG_IMPLICIT, ASN_OPTIONAL, offsetof(SignedData, crls), 0, nullptr},
    {&kSignerSetDesc, 0, ASN_TAG_NONE, 0, offsetof(SignedData, signers), 0, nullptr},
};
const AsnTypeDesc kSignedDataDesc = {kSignedDataMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 6,
                                     sizeof(SignedData), nullptr};

struct ContentInfo {
    AsnOcts type;
    // The ASN_POINTER member: its offset locates this pointer and not an inline struct, so it has
    // to be tested for null before use.
    SignedData *content;
};
const AsnMemberDesc kContentInfoMembers[] = {
    {&AsnOidDesc, 0, ASN_TAG_NONE, 0, offsetof(ContentInfo, type), 0, nullptr},
    {&kSignedDataDesc, 0, ASN_TAG_EXPLICIT, ASN_POINTER, offsetof(ContentInfo, content), 0, nullptr},
};
const AsnTypeDesc kContentInfoDesc = {kContentInfoMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2,
                                      sizeof(ContentInfo), nullptr};

bool writeFile(const std::string &path, const Bytes &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// An unreadable file gives an empty result, which SetUp turns into a failure with its checks for
// empty data.
Bytes readBytes(const std::string &path) {
    std::string s;
    if (!tavu_test::readFile(path, &s)) return {};
    return Bytes(s.begin(), s.end());
}

class SmimeBer : public ::testing::Test {
  protected:
    // Each step needs the files of the one before: key and certificate, message, streamed
    // signature, then the DER made from that same signature. ECDSA signatures differ from run to
    // run, so der.der must be converted from ber.der and not signed afresh. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        dir_ = tavu_test::makeTempDir("tavu_asn_ber_");
        std::string q = " 2>/dev/null";
        // The key is left unencrypted by -nodes, so that neither this command nor the signing one
        // stops to ask for a passphrase.
        ASSERT_EQ(tavu_test::runCommand("cd " + dir_ +
                                        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
                                        " -keyout k.pem -out c.pem -subj /CN=asn1-test -days 1" + q),
                  0);
        // A fixed seed gives the same message on each run. With 4,096-byte segments, 20,000 bytes
        // make four full ones (16,384) and a rest of 3,616, so the content has to be joined from
        // several pieces.
        message_ = tavu_test::TestRng(31).bytes(20000);
        ASSERT_TRUE(writeFile(dir_ + "/msg.bin", message_));
        // The content is embedded by -nodetach, and -binary keeps OpenSSL from converting line
        // ends, which would change the random bytes and break the comparison with message_.
        const std::string sign = "cd " + dir_ + " && openssl smime -sign -nodetach -binary -in msg.bin -signer c.pem -inkey k.pem -outform DER";
        ASSERT_EQ(tavu_test::runCommand(sign + " -stream -out ber.der" + q), 0);
        // OpenSSL's own DER re-encoding of the streamed message.
        ASSERT_EQ(tavu_test::runCommand("cd " + dir_ + " && openssl pkcs7 -inform DER -in ber.der -outform DER -out der.der" + q), 0);
        ber_ = readBytes(dir_ + "/ber.der");
        der_ = readBytes(dir_ + "/der.der");
        ASSERT_FALSE(ber_.empty());
        ASSERT_FALSE(der_.empty());
    }
    void TearDown() override { tavu_test::runCommand("rm -rf " + dir_); }

    // A failed ASSERT returns from this helper only. The calling test goes on to encode and free
    // the record.
    void checkDecoded(const ContentInfo *ci) {
        const SEC_OidEntry_S *signedData = SEC_getOidEntry(CID_PKCS7_SIGNEDDATA);
        // A view of the OID table's own bytes, made only for comparing and so not freed. The
        // const_cast is needed because AsnOcts holds a non-const pointer.
        AsnOcts want{signedData->oidLength, const_cast<uint8_t *>(signedData->oid)};
        // AsnOidCmp gives 1 for equal, not 0 as memcmp does.
        EXPECT_EQ(AsnOidCmp(&ci->type, &want), 1);
        ASSERT_NE(ci->content, nullptr);
        const SignedData &sd = *ci->content;
        EXPECT_EQ(sd.version, 1);
        ASSERT_EQ(sd.digestAlgs.count, 1u);
        const auto *digest = static_cast<const AsnAlgId *>(sd.digestAlgs.first->data);
        // The stored OID is the nine content bytes alone, without tag and length.
        EXPECT_EQ(toHex(digest->algorithm.octs, digest->algorithm.octetLen), "608648016503040201");
        EXPECT_EQ(Bytes(sd.encap.content.octs, sd.encap.content.octs + sd.encap.content.octetLen), message_);
        EXPECT_NE(sd.certificates.octs, nullptr);
        EXPECT_EQ(sd.crls.octs, nullptr);
        ASSERT_EQ(sd.signers.count, 1u);
        const auto *signer = static_cast<const Signer *>(sd.signers.first->data);
        const SEC_OidEntry_S *ecdsa = SEC_getOidEntry(CID_ECDSAWITHSHA256);
        AsnOcts ecdsaOid{ecdsa->oidLength, const_cast<uint8_t *>(ecdsa->oid)};
        EXPECT_EQ(AsnOidCmp(&signer->sigAlg.algorithm, &ecdsaOid), 1);
        // ecdsa-with-SHA256 is written without parameters, not with a NULL, so the pointer stays
        // null.
        EXPECT_EQ(signer->sigAlg.parameters, nullptr);
        EXPECT_NE(signer->signedAttrs.octs, nullptr);
        // A P-256 signature is a SEQUENCE of two INTEGERs: with 32 bytes each, 2 + 2 * (2 + 32) =
        // 70. Sign bytes lengthen it and small numbers shorten it, so only a lower bound is
        // tested.
        EXPECT_GT(signer->signature.octetLen, 60u);
    }

    std::string dir_;
    Bytes message_, ber_, der_;
};

TEST_F(SmimeBer, StreamedSignatureDecodesAndRewritesAsDer) {
    // The streamed form really is BER: indefinite outer length, constructed
    // OCTET STRING with several segments.
    ASSERT_EQ(toHex(Bytes(ber_.begin(), ber_.begin() + 2)), "3080");
    // 24 80 opens a constructed OCTET STRING of indefinite length, and 04 82 begins its first
    // segment with a two-byte length, as 4,096 (0x1000) needs.
    const Bytes consOcts = hex("24800482");
    ASSERT_NE(std::search(ber_.begin(), ber_.end(), consOcts.begin(), consOcts.end()), ber_.end());

    // Both inputs must give der_: the BER one shows that indefinite lengths and segments are
    // turned into DER, the DER one that a round trip changes nothing.
    for (const Bytes *input : {&ber_, &der_}) {
        uint32_t used = 0;
        auto *ci = static_cast<ContentInfo *>(SEC_asnDecode(input->data(), static_cast<uint32_t>(input->size()), &used,
                                                            &kContentInfoDesc, 0));
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(used, input->size());
        checkDecoded(ci);
        uint32_t len = 0;
        uint8_t *out = SEC_asnEncode(ci, &len, &kContentInfoDesc, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + len), der_);
        AsnFree(out);
        // SEC_asnFree walks the record by its descriptor to release what it holds, so it must run
        // before AsnFree releases the record itself.
        SEC_asnFree(ci, &kContentInfoDesc, 0);
        AsnFree(ci);
    }
}

// Cutting the streamed form anywhere leaves it undecodable, never read past
// its end.
TEST_F(SmimeBer, TruncatedStreamsFail) {
    // The last two cuts touch only the final end-of-contents pair that closes the outer SEQUENCE:
    // size - 2 removes both zero bytes and size - 1 leaves one. All the values are then present,
    // yet the decode must still fail.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{60}, size_t{4154}, size_t{20074}, ber_.size() - 2, ber_.size() - 1}) {
        Bytes part(ber_.begin(), ber_.begin() + static_cast<long>(cut));
        uint32_t used = 0;
        void *ci = SEC_asnDecode(part.data(), static_cast<uint32_t>(part.size()), &used, &kContentInfoDesc, 0);
        EXPECT_EQ(ci, nullptr) << cut;
        EXPECT_EQ(used, 0u);
    }
}

} // namespace
