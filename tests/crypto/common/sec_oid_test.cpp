// The OID table's three look-ups, over every row.
#include <gtest/gtest.h>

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

// The entry must not be null; callers test that first.
Bytes rowOctets(const SEC_OidEntry_S *e) { return Bytes(e->oid, e->oid + e->oidLength); }

TEST(SecOid, OctetsMapBackToTheLowestCid) {
    std::map<std::string, CID> firstByOid;
    for (const Row &r : kRows) {
        const SEC_OidEntry_S *e = SEC_getOidEntry(r.cid);
        if (e == nullptr) continue;
        // emplace keeps the value already stored for a key, so with rows in rising CID order the
        // map holds the lowest CID of each OID. For the second row of a shared OID the look-up
        // must therefore return the first row's CID, not its own.
        firstByOid.emplace(toHex(rowOctets(e)), r.cid);
        SEC_OidOcts_S oid{e->oidLength, e->oid};
        EXPECT_EQ(firstByOid[toHex(rowOctets(e))], SEC_oidToCid(&oid)) << r.cid;
    }
    // Only rows 36 and 39 share an OID.
    EXPECT_EQ(262u, firstByOid.size());
}

// Unlike the test above, this one does not skip rows without an OID, so their names must be found
// as well. Row 0 is left out because 0 is also the answer for an unknown name. Where a name occurs
// twice, emplace keeps the first row.
TEST(SecOid, NamesMapToTheLowestCid) {
    std::map<std::string, CID> firstByName;
    for (const Row &r : kRows)
        if (r.cid != 0) firstByName.emplace(r.longName, r.cid);
    for (const auto &[name, cid] : firstByName) EXPECT_EQ(cid, SEC_nameToCid(name.c_str())) << name;
}

TEST(SecOid, NameLookups) {
    struct Case {
        const char *name;
        CID cid;
    } cases[] = {
        {"DES-EDE3-CBC", 15}, {"AES-256-CBC", 27}, {"des-ede3-cbc", 0}, {"CID_UNKNOWN", 0},
        {"ID-ECPUBLICKEY", 36}, {"SCB2-128-ECB", 6}, {"SCB2-128-CBC", 7}, {"DES-CBC", 3},
        {"AES-128-CBC", 19}, {"", 0}, {"DES-EDE3-CB", 0}, {"DES-EDE3-CBC ", 0},
    };
    // The match is on the whole long name and minds the case: the short name "des-ede3-cbc", a
    // name cut by one letter and one with a trailing space all give 0.
    for (const Case &c : cases) EXPECT_EQ(c.cid, SEC_nameToCid(c.name)) << c.name;
    EXPECT_EQ(0u, SEC_nameToCid(nullptr));
}

TEST(SecOid, OidLookups) {
    struct Case {
        const char *octets;
        CID cid;
    } cases[] = {
        {"2A 86 48 CE 3D 02 01", 36},
        {"2A 86 48 86 F7 0D 01 01 01", 34},
        {"2A 86 48 86 F7 0D 03 07", 15},
        {"2B 0E 03 02 1A", 41},
        // 2.16.840.1.101.3.4.1: a prefix of the AES OIDs, not a row itself.
        {"60 86 48 01 65 03 04 01", 0},
        // rsaEncryption with one more arc.
        {"2A 86 48 86 F7 0D 01 01 01 01", 0},
        {"2A 86 48 86 F7 0D 01 01 7F", 0},
        {"2B 06 01 04 01 82 37", 0},
    };
    // Length and octets must both match. One octet more than a known OID, a bare prefix or a
    // different last octet gives 0 instead of the nearest row.
    for (const Case &c : cases) {
        Bytes b = hex(c.octets);
        SEC_OidOcts_S oid{static_cast<uint32_t>(b.size()), b.data()};
        EXPECT_EQ(c.cid, SEC_oidToCid(&oid)) << c.octets;
    }
    EXPECT_EQ(0u, SEC_oidToCid(nullptr));
    // A length without data must be refused before anything is read.
    SEC_OidOcts_S noData{5, nullptr};
    EXPECT_EQ(0u, SEC_oidToCid(&noData));
    // Here the pointer is valid, so only the length of 0 can be the reason for the refusal.
    uint8_t one = 0;
    SEC_OidOcts_S empty{0, &one};
    EXPECT_EQ(0u, SEC_oidToCid(&empty));
}

// A null entry has two causes that the caller can't tell apart: a number outside the table, such
// as 0xFFFFFFFF, and a known CID that has no OID.
TEST(SecOid, EntryLookups) {
    const SEC_OidEntry_S *e = SEC_getOidEntry(CID_DES_EDE3_CBC);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("DES-EDE3-CBC", e->longName);
    EXPECT_STREQ("des-ede3-cbc", e->shortName);
    EXPECT_EQ(nullptr, SEC_getOidEntry(CID_DES_EDE3_ECB));
    EXPECT_EQ(nullptr, SEC_getOidEntry(CID_UNKNOWN));
    EXPECT_EQ(nullptr, SEC_getOidEntry(299));
    EXPECT_EQ(nullptr, SEC_getOidEntry(0xFFFFFFFF));
    EXPECT_NE(nullptr, SEC_getOidEntry(CID_SM2PRIME256));
    EXPECT_EQ(nullptr, SEC_getOidEntry(CID_SM2PKEA));
}

} // namespace
