/*
 * Checks SEC_decodeDigestInfo on DigestInfo encodings made by OpenSSL and on hand-written byte
 * strings that differ from a valid one in one respect. opensslDigestInfo produces the DER, and
 * decode runs the decoder on it and hands back its raw return code and, on request, a copy of the
 * digest. kRows drives the tests that run over several hashes; the others fix one hash and vary
 * the bytes. Each test builds its own input, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "crypto/rsa/tavu_asn_decode_hashinfo.h"
#include "support/test_support.h"

using tavu_test::Bytes;

namespace {

// A DigestInfo made by OpenSSL's own encoder, with or without the NULL
// parameter.
Bytes opensslDigestInfo(int nid, const Bytes &digest, bool withNull) {
    X509_SIG *sig = X509_SIG_new();
    X509_ALGOR *alg = nullptr;
    ASN1_OCTET_STRING *oct = nullptr;
    // alg and oct point into sig and stay owned by it, so X509_SIG_free at the end releases all
    // three.
    X509_SIG_getm(sig, &alg, &oct);
    // V_ASN1_UNDEF leaves the parameter field out entirely, while V_ASN1_NULL writes the two bytes
    // 05 00.
    X509_ALGOR_set0(alg, OBJ_nid2obj(nid), withNull ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr);
    ASN1_OCTET_STRING_set(oct, digest.data(), static_cast<int>(digest.size()));
    unsigned char *der = nullptr;
    // With der null, i2d_X509_SIG allocates the buffer itself; it must be released with
    // OPENSSL_free once its bytes are copied.
    int n = i2d_X509_SIG(sig, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    X509_SIG_free(sig);
    return out;
}

// Ties a decoder hash id to OpenSSL's NID for the same hash and to the digest length in bytes.
struct HashRow {
    uint32_t id;
    int nid;
    size_t size;
};
const HashRow kRows[] = {
    {TAVU_HASHINFO_SHA1, NID_sha1, 20},     {TAVU_HASHINFO_SHA256, NID_sha256, 32},
    {TAVU_HASHINFO_SHA384, NID_sha384, 48}, {TAVU_HASHINFO_SHA512, NID_sha512, 64},
    {TAVU_HASHINFO_MD5, NID_md5, 16},
};

// On success d points into b, so the digest is copied out while b is still alive; on failure the
// caller's digest is left as it was.
int decode(const Bytes &b, uint32_t id, uint8_t flags, Bytes *digest = nullptr) {
    const uint8_t *d = nullptr;
    uint32_t dl = 0;
    int rc = SEC_decodeDigestInfo(b.data(), static_cast<uint32_t>(b.size()), &d, &dl, id, flags);
    if (rc == 0 && digest != nullptr) digest->assign(d, d + dl);
    return rc;
}

TEST(DigestInfo, DecodesOpenSslEncodingsOfEveryHash) {
    tavu_test::TestRng rng(7);
    for (const HashRow &row : kRows) {
        for (bool withNull : {true, false}) {
            Bytes digest = rng.bytes(row.size);
            Bytes der = opensslDigestInfo(row.nid, digest, withNull);
            Bytes got;
            ASSERT_EQ(0, decode(der, row.id, 3, &got)) << row.id << " null=" << withNull;
            EXPECT_EQ(digest, got);
            // The digest must point into the caller's buffer.
            const uint8_t *d = nullptr;
            uint32_t dl = 0;
            ASSERT_EQ(0, SEC_decodeDigestInfo(der.data(), static_cast<uint32_t>(der.size()), &d, &dl, row.id, 3));
            // The digest is the last element of the structure, so it starts row.size bytes before
            // the end. A pointer to a copy would fail here.
            EXPECT_EQ(der.data() + der.size() - row.size, d);
            // Every other hash id refuses it.
            for (const HashRow &other : kRows) {
                if (other.id != row.id) {
                    EXPECT_EQ(-1, decode(der, other.id, 3));
                }
            }
            // Ids 0 and 6 belong to no row, so they must be refused for all five encodings.
            EXPECT_EQ(-1, decode(der, 0, 3));
            EXPECT_EQ(-1, decode(der, 6, 3));
        }
    }
}

TEST(DigestInfo, RefusesBytesThatAreNotAccountedFor) {
    Bytes digest(32, 0xAB);
    const Bytes good = opensslDigestInfo(NID_sha256, digest, true);
    // 51 = 2 bytes of outer header + 15 of algorithm identifier (2 + 11 for the OID + 2 for the
    // NULL) + 34 of octet string (2 + 32).
    ASSERT_EQ(51u, good.size());
    ASSERT_EQ(0, decode(good, TAVU_HASHINFO_SHA256, 3));

    struct Case {
        const char *name;
        Bytes der;
    };
    std::vector<Case> cases;
    // One byte appended after the DigestInfo.
    Bytes appended = good;
    // The outer length still says 0x31 = 49, so this byte lies outside the SEQUENCE.
    appended.push_back(0x00);
    cases.push_back({"appended", appended});
    // A byte inserted after the NULL, inside the algorithm identifier, with
    // every length adjusted so the structure still parses.
    Bytes inserted = tavu_test::hex("3032 300e 0609608648016503040201 0500 00 0420") ;
    inserted.insert(inserted.end(), digest.begin(), digest.end());
    cases.push_back({"garbage after NULL", inserted});
    // A parameter other than NULL.
    Bytes param = tavu_test::hex("3031 300d 0609608648016503040201 0400 0420");
    // 04 00 is as long as 05 00, so every length stays right and only the tag differs.
    param.insert(param.end(), digest.begin(), digest.end());
    cases.push_back({"non-NULL parameter", param});
    // Bytes after the digest inside the outer SEQUENCE.
    Bytes trailing = tavu_test::hex("3033 300d 0609608648016503040201 0500 0420");
    trailing.insert(trailing.end(), digest.begin(), digest.end());
    // The outer length 0x33 = 49 + 2 covers these two bytes, so a check of the total size alone
    // would not catch them.
    trailing.push_back(0x01);
    trailing.push_back(0x02);
    cases.push_back({"bytes after the digest", trailing});
    // Long-form lengths.
    Bytes longForm = tavu_test::hex("308131 300d 0609608648016503040201 0500 0420");
    // 81 31 states 49 in two bytes where one is enough: valid BER, but not DER.
    longForm.insert(longForm.end(), digest.begin(), digest.end());
    cases.push_back({"long-form outer length", longForm});
    // Here 32 is written as 81 20, and the extra byte raises the outer length from 0x31 to 0x32.
    Bytes longOct = tavu_test::hex("3032 300d 0609608648016503040201 0500 048120");
    longOct.insert(longOct.end(), digest.begin(), digest.end());
    cases.push_back({"long-form digest length", longOct});
    // Truncated.
    cases.push_back({"truncated", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"empty", Bytes()});
    cases.push_back({"header only", tavu_test::hex("3000")});

    // The id is the right one and both length flags are given, so a refusal can only come from the
    // bytes.
    for (const Case &c : cases) EXPECT_EQ(-1, decode(c.der, TAVU_HASHINFO_SHA256, 3)) << c.name;
}

TEST(DigestInfo, OldSha384AndSha512LengthNeedsItsFlag) {
    tavu_test::TestRng rng(9);
    for (const HashRow &row : kRows) {
        if (row.id != TAVU_HASHINFO_SHA384 && row.id != TAVU_HASHINFO_SHA512) continue;
        Bytes digest = rng.bytes(row.size);
        Bytes der = opensslDigestInfo(row.nid, digest, true);
        // The true value is 0x41 = 65 for SHA-384 and 0x51 = 81 for SHA-512; 0x31 = 49 is what a
        // SHA-256 DigestInfo carries.
        der[1] = 0x31; // the malformed outer length of old signers
        uint8_t ownFlag = row.id == TAVU_HASHINFO_SHA384 ? TAVU_HASHINFO_FIX_SHA384 : TAVU_HASHINFO_FIX_SHA512;
        // The two flags are the two bits of 3, so the XOR turns one into the other.
        uint8_t otherFlag = ownFlag ^ 3;
        Bytes got;
        EXPECT_EQ(0, decode(der, row.id, 3, &got));
        EXPECT_EQ(digest, got);
        EXPECT_EQ(0, decode(der, row.id, ownFlag));
        EXPECT_EQ(-1, decode(der, row.id, otherFlag));
        EXPECT_EQ(-1, decode(der, row.id, 0));
    }
    // The SHA-512 buffer with its length byte at 49 is not a SHA-384 one.
    Bytes der = opensslDigestInfo(NID_sha512, Bytes(64, 1), true);
    // The buffer has 83 bytes where SHA-384 would need 67, and both flags are set, so the
    // tolerance for the length byte must not hide the wrong hash.
    der[1] = 0x31;
    EXPECT_EQ(-1, decode(der, TAVU_HASHINFO_SHA384, 3));
}

TEST(DigestInfo, Sha1WithoutParametersIsAccepted) {
    // 0x1F = 31 = 9 bytes of algorithm identifier, holding the OID alone, + 22 of octet string.
    Bytes der = tavu_test::hex("301F 3007 06052B0E03021A 0414");
    Bytes digest(20, 0x5A);
    der.insert(der.end(), digest.begin(), digest.end());
    Bytes got;
    ASSERT_EQ(0, decode(der, TAVU_HASHINFO_SHA1, 3, &got));
    EXPECT_EQ(digest, got);
}

} // namespace
