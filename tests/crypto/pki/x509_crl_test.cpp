/*
 * Checks the CRL codec against libcrypto, which reads the same DER files and serves as the
 * reference. The decode and encode helpers wrap the two library calls, and each decoded CRL is
 * held by an owner built with the CRL descriptor. One test compares the decoded tree field by
 * field and encodes it back to the same bytes. Another detaches mandatory parts to see the encoder
 * refuse, and must put them back before the tree is used again. The last feeds the decoder
 * shortened input.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <string>

#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_crl_1.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;
using Crl = Owned<SEC_Crl_S>;

SEC_Crl_S *decode(const Bytes &der, uint32_t *used) {
    return SEC_decodeCrl(der.data(), static_cast<uint32_t>(der.size()), used);
}

Bytes encode(const SEC_Crl_S *crl) {
    uint32_t len = 0;
    uint8_t *der = SEC_encodeCrl(crl, &len);
    return take(der, len);
}

TEST(Crls, ToolCrlsDecodeToWhatLibcryptoReadsAndEncodeBackByteForByte) {
    PKI_REQUIRE_OBJECTS();
    // crl.der: version 2, two revoked entries (one with a reason code), an
    // authority key identifier; crl1.der: version 1, nothing revoked.
    for (const char *file : {"crl.der", "crl1.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = objDer(file);
        const unsigned char *p = der.data();
        std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> owner(
            d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())), X509_CRL_free);
        X509_CRL *ref = owner.get();
        ASSERT_NE(nullptr, ref);
        // One stray byte follows the CRL, so the used count must come from the outer SEQUENCE
        // length and not from the buffer size. With a file of N bytes the decoder gets N + 1 and
        // must still report N.
        Bytes padded = der;
        padded.push_back(0x00);
        uint32_t used = 0;
        Crl crl(decode(padded, &used), &SEC_CrlDesc);
        ASSERT_NE(nullptr, crl.get());
        EXPECT_EQ(der.size(), used);
        EXPECT_EQ(1u, crl->count);

        const SEC_TbsCrl_S *tbs = crl->tbsCertList;
        ASSERT_NE(nullptr, tbs);
        // The version field counts from 0 and is left out of a version 1 CRL, so libcrypto reports
        // 0 and the decoder leaves a null pointer. A version 2 CRL stores the number 1.
        if (X509_CRL_get_version(ref) == 0) {
            EXPECT_EQ(nullptr, tbs->version);
        } else {
            ASSERT_NE(nullptr, tbs->version);
            EXPECT_EQ(X509_CRL_get_version(ref), *tbs->version);
        }
        const ASN1_BIT_STRING *sig = nullptr;
        const X509_ALGOR *sigAlg = nullptr;
        X509_CRL_get0_signature(ref, &sig, &sigAlg);
        // libcrypto shows the outer algorithm only; openssl writes the same
        // one in the TBS part.
        ASSERT_NE(nullptr, tbs->signature);
        EXPECT_EQ(algOid(sigAlg), octs(tbs->signature->algorithm));
        expectNameEq(tbs->issuer, X509_CRL_get_issuer(ref));
        expectTimeEq(tbs->thisUpdate, X509_CRL_get0_lastUpdate(ref));
        expectTimeEq(tbs->nextUpdate, X509_CRL_get0_nextUpdate(ref));

        STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(ref);
        auto entries = items<SEC_RevokedCert_S>(tbs->revokedCertificates);
        // sk_X509_REVOKED_num gives -1 for a null stack, which would turn into a huge size_t, so a
        // missing list is counted as 0 here.
        ASSERT_EQ(revoked == nullptr ? 0u : static_cast<size_t>(sk_X509_REVOKED_num(revoked)), entries.size());
        if (entries.empty()) {
            EXPECT_EQ(nullptr, tbs->revokedCertificates);
        }
        for (size_t i = 0; i < entries.size(); i++) {
            const X509_REVOKED *r = sk_X509_REVOKED_value(revoked, static_cast<int>(i));
            EXPECT_EQ(integerContent(X509_REVOKED_get0_serialNumber(r)), number(entries[i]->userCertificate));
            expectTimeEq(entries[i]->revocationDate, X509_REVOKED_get0_revocationDate(r));
            const STACK_OF(X509_EXTENSION) *exts = X509_REVOKED_get0_extensions(r);
            if (exts == nullptr) {
                EXPECT_EQ(nullptr, entries[i]->crlEntryExtensions);
            } else {
                expectExtensionsEq(entries[i]->crlEntryExtensions, exts);
            }
        }
        const STACK_OF(X509_EXTENSION) *exts = X509_CRL_get0_extensions(ref);
        if (exts == nullptr) {
            EXPECT_EQ(nullptr, tbs->crlExtensions);
        } else {
            expectExtensionsEq(tbs->crlExtensions, exts);
        }
        EXPECT_EQ(algOid(sigAlg), octs(crl->signatureAlgorithm->algorithm));
        EXPECT_EQ(bytesOf(sig), bits(crl->signature));

        EXPECT_EQ(toHex(der), toHex(encode(crl.get())));
    }
}

TEST(Crls, EncoderNeedsEveryMandatoryPartBeforeItWritesAnything) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("crl.der");
    uint32_t used = 0;
    Crl crl(decode(der, &used), &SEC_CrlDesc);
    ASSERT_NE(nullptr, crl.get());
    SEC_Crl_S *c = crl.get();
    SEC_TbsCrl_S *tbs = c->tbsCertList;
    // Each case takes one part away and puts it back.
    struct Case {
        const char *name;
        std::function<void()> take, restore;
    };
    // These copies are the way back to the detached parts. A part that is not put back would be
    // out of the owner's reach when it frees the tree, and the next case would lack two parts
    // instead of one.
    SEC_TbsCrl_S *savedTbs = tbs;
    uint8_t *savedSigAlg = c->signatureAlgorithm->algorithm.octs;
    uint8_t *savedBits = c->signature.bits;
    SEC_Name_S *savedIssuer = tbs->issuer;
    SEC_Time_S *savedThis = tbs->thisUpdate;
    uint8_t *savedTbsAlg = tbs->signature->algorithm.octs;
    const Case cases[] = {
        {"no TBS part", [&] { c->tbsCertList = nullptr; }, [&] { c->tbsCertList = savedTbs; }},
        {"signature algorithm without identifier", [&] { c->signatureAlgorithm->algorithm.octs = nullptr; },
         [&] { c->signatureAlgorithm->algorithm.octs = savedSigAlg; }},
        {"no signature bits", [&] { c->signature.bits = nullptr; }, [&] { c->signature.bits = savedBits; }},
        {"no issuer", [&] { tbs->issuer = nullptr; }, [&] { tbs->issuer = savedIssuer; }},
        {"no thisUpdate", [&] { tbs->thisUpdate = nullptr; }, [&] { tbs->thisUpdate = savedThis; }},
        {"TBS algorithm without identifier", [&] { tbs->signature->algorithm.octs = nullptr; },
         [&] { tbs->signature->algorithm.octs = savedTbsAlg; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        k.take();
        // A marker value: a refused call must leave the caller's length as it was, so even a write
        // of 0 would show up.
        uint32_t len = 1234;
        EXPECT_EQ(nullptr, SEC_encodeCrl(c, &len));
        EXPECT_EQ(1234u, len) << "refused before encoding";
        k.restore();
    }
    EXPECT_EQ(nullptr, SEC_encodeCrl(nullptr, &used));
    EXPECT_EQ(nullptr, SEC_encodeCrl(c, nullptr));
    EXPECT_EQ(toHex(der), toHex(encode(c)));

    // An optional part may go: without nextUpdate the rest is written.
    SEC_Time_S *next = tbs->nextUpdate;
    // Detached just for the one encode call and put back before the assertions, since a failing
    // ASSERT returns from the test and the owner must still reach the field.
    tbs->nextUpdate = nullptr;
    Bytes shorter = encode(c);
    tbs->nextUpdate = next;
    const unsigned char *p = shorter.data();
    X509_CRL *ref = d2i_X509_CRL(nullptr, &p, static_cast<long>(shorter.size()));
    ASSERT_NE(nullptr, ref);
    // d2i moves p past what it read, so p at the end means the outer length was computed for the
    // shorter content and no byte is left over.
    EXPECT_EQ(shorter.data() + shorter.size(), p);
    EXPECT_EQ(nullptr, X509_CRL_get0_nextUpdate(ref));
    EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(ref)), static_cast<int>(tbs->revokedCertificates->count));
    X509_CRL_free(ref);
}

TEST(Crls, EveryTruncationIsRefusedWithNothingUsed) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("crl.der");
    // Starts at 0, the empty input, and stops one byte short of the full CRL. The preset 3 shows
    // that a refusal resets the count to 0.
    for (size_t n = 0; n < der.size(); n++) {
        uint32_t used = 3;
        EXPECT_EQ(nullptr, SEC_decodeCrl(der.data(), static_cast<uint32_t>(n), &used)) << n;
        EXPECT_EQ(0u, used);
    }
}

} // namespace
