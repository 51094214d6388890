// The OID table against OpenSSL's object database and encoder.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "sec_oid_rows.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

using secoidtest::kRows;
using secoidtest::Row;

// DER content octets of a dotted OID, as OpenSSL encodes it.
Bytes opensslOctets(const char *text, int noName) {
    // With noName set to 1 OpenSSL accepts only the dotted form; with 0 it also looks the text up
    // among its names.
    ASN1_OBJECT *obj = OBJ_txt2obj(text, noName);
    if (obj == nullptr) return {};
    unsigned char *der = nullptr;
    // Since der is null, OpenSSL allocates the buffer itself, and it has to be given back with
    // OPENSSL_free. Any failure leaves out empty, which the caller takes as an error.
    int len = i2d_ASN1_OBJECT(obj, &der);
    ASN1_OBJECT_free(obj);
    Bytes out;
    // A short tag-and-length header: 06 nn (every row is shorter than 128).
    if (len > 2 && der[0] == 0x06 && der[1] == len - 2) out.assign(der + 2, der + len);
    OPENSSL_free(der);
    return out;
}

Bytes rowOctets(const SEC_OidEntry_S *e) { return Bytes(e->oid, e->oid + e->oidLength); }

TEST(SecOid, EveryRowMatchesOpenSsl) {
    ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), static_cast<size_t>(CID_COUNT));
    int withOid = 0;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.cid);
        // A row's position must equal its CID. The subtraction needs r to be a reference into
        // kRows; a copy would have an unrelated address.
        ASSERT_EQ(r.cid, static_cast<CID>(&r - kRows));
        const SEC_OidEntry_S *e = SEC_getOidEntry(r.cid);
        // Rows without a dotted OID must have no entry in the table.
        if (r.dotted == nullptr) {
            EXPECT_EQ(nullptr, e);
            continue;
        }
        withOid++;
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(r.shortName, e->shortName);
        EXPECT_STREQ(r.longName, e->longName);
        Bytes ref = opensslOctets(r.dotted, 1);
        ASSERT_FALSE(ref.empty()) << r.dotted;
        EXPECT_EQ(toHex(ref), toHex(rowOctets(e))) << r.dotted;
        // Looking the OID up by OpenSSL's own name checks the dotted text of the row too, which
        // the comparison above takes for granted.
        if (r.opensslName != nullptr) {
            EXPECT_EQ(toHex(ref), toHex(opensslOctets(r.opensslName, 0))) << r.opensslName;
        }
    }
    EXPECT_EQ(263, withOid);
}

} // namespace
