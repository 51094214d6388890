/*
 * Checks the HMAC family against published answers and tests its object handling. The two vector
 * tests build a key and a message as byte strings, look the algorithm up by name, compute the MAC
 * and compare it as hex or bytes, allowing for expected tags that are shorter than the full
 * output. The last two tests work on TavuHmac objects directly: one follows an object from
 * constructor to destroy, the other makes an allocation fail inside the constructor. Objects live
 * on the stack, so their fields can still be read after destroy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/hash/tavu_sha1.h"
#include "crypto/mac/hmac_test_members.h"
#include "crypto/mac/tavu_hmac.h"
#include "crypto/mac/tavu_hmac_keyed.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

using hmac_test::keyedMac;
using hmac_test::kMembers;
using hmac_test::mac;
using hmac_test::Member;
using hmac_test::member;

// The length comes from strlen, so the terminating zero is not part of the message, and a zero
// byte inside the literal would cut it short.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }
Bytes fill(uint8_t v, size_t n) { return Bytes(n, v); }
// Counts from 1, not 0: counting(25) is the bytes 0x01 to 0x19, the key of the vectors that use
// it.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i + 1);
    return b;
}

// One known answer. The name in algo selects the implementation, both for the one-shot MAC and for
// the keyed one.
struct Vector {
    const char *algo;
    Bytes key;
    Bytes data;
    const char *mac; // truncated cases give a prefix
};

// These three strings are messages, whatever their names say; the long keys that go with them are
// runs of 0xaa made by fill.
const char kLargeKey[] = "Test Using Larger Than Block-Size Key - Hash Key First";
const char kLargeKeyData[] = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
// The two literals join into one message, so the space before the first closing quote is part of
// the data and changes the MAC if it is lost.
const char kLargeBoth[] = "This is a test using a larger than block-size key and a larger than block-size data. "
                          "The key needs to be hashed before being used by the HMAC algorithm.";

// RFC 2202 (HMAC-MD5, HMAC-SHA1) and RFC 4231 (HMAC-SHA224/256/384/512).
TEST(Hmac, RfcVectors) {
    // Key lengths are chosen around the hash block size. The 80-byte keys exceed the 64-byte block
    // of MD5 and SHA1, and the 131-byte keys also exceed the 128-byte block of SHA384 and SHA512,
    // so these rows take the path where HMAC hashes the key first. The shorter keys are padded
    // instead.
    const Vector vectors[] = {
        {"MD5", fill(0x0b, 16), text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {"MD5", text("Jefe"), text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {"MD5", fill(0xaa, 16), fill(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"MD5", counting(25), fill(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
        {"MD5", fill(0x0c, 16), text("Test With Truncation"), "56461ef2342edc00f9bab995"},
        {"MD5", fill(0xaa, 80), text(kLargeKey), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"MD5", fill(0xaa, 80), text(kLargeKeyData), "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"SHA1", fill(0x0b, 20), text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"SHA1", text("Jefe"), text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"SHA1", fill(0xaa, 20), fill(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"SHA1", counting(25), fill(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"SHA1", fill(0x0c, 20), text("Test With Truncation"), "4c1a03424b55e07fe7f27be1"},
        {"SHA1", fill(0xaa, 80), text(kLargeKey), "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"SHA1", fill(0xaa, 80), text(kLargeKeyData), "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},

        {"SHA224", fill(0x0b, 20), text("Hi There"), "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {"SHA256", fill(0x0b, 20), text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"SHA384", fill(0x0b, 20), text("Hi There"),
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {"SHA512", fill(0x0b, 20), text("Hi There"),
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"SHA224", text("Jefe"), text("what do ya want for nothing?"),
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {"SHA256", text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"SHA384", text("Jefe"), text("what do ya want for nothing?"),
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"SHA512", text("Jefe"), text("what do ya want for nothing?"),
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"SHA224", fill(0xaa, 20), fill(0xdd, 50), "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
        {"SHA256", fill(0xaa, 20), fill(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"SHA384", fill(0xaa, 20), fill(0xdd, 50),
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
        {"SHA512", fill(0xaa, 20), fill(0xdd, 50),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"SHA224", counting(25), fill(0xcd, 50), "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
        {"SHA256", counting(25), fill(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"SHA384", counting(25), fill(0xcd, 50),
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
        {"SHA512", counting(25), fill(0xcd, 50),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"SHA224", fill(0x0c, 20), text("Test With Truncation"), "0e2aea68a90c8d37c988bcdb9fca6fa8"},
        {"SHA256", fill(0x0c, 20), text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {"SHA384", fill(0x0c, 20), text("Test With Truncation"), "3abf34c3503b2a23a46efc619baef897"},
        {"SHA512", fill(0x0c, 20), text("Test With Truncation"), "415fad6271580a531d4179bc891d87a6"},
        {"SHA224", fill(0xaa, 131), text(kLargeKey), "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
        {"SHA256", fill(0xaa, 131), text(kLargeKey),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"SHA384", fill(0xaa, 131), text(kLargeKey),
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"SHA512", fill(0xaa, 131), text(kLargeKey),
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"SHA224", fill(0xaa, 131), text(kLargeBoth), "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
        {"SHA256", fill(0xaa, 131), text(kLargeBoth),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"SHA384", fill(0xaa, 131), text(kLargeBoth),
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
        {"SHA512", fill(0xaa, 131), text(kLargeBoth),
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const Vector &v : vectors) {
        std::string got = toHex(mac(member(v.algo), v.key, v.data));
        std::string want = v.mac;
        // Comparing as many hex digits as the row gives lets full and truncated answers share one
        // check. The MD5 truncation row has 24 digits, so the first 12 bytes are compared. A
        // result shorter than that yields a shorter substring and fails.
        EXPECT_EQ(want, got.substr(0, want.size())) << v.algo << " key of " << v.key.size() << " bytes";
        // The same vector goes through the keyed interface as well. The last argument is a third
        // of the message length, rounded down: 2 for the 8 bytes of "Hi There", 16 for a 50-byte
        // message.
        Bytes keyed = keyedMac(v.algo, v.key, v.data, v.data.size() / 3);
        // An empty result means there is nothing to compare for this algorithm, so the row then
        // rests on the check above.
        if (!keyed.empty()) {
            EXPECT_EQ(want, toHex(keyed).substr(0, want.size()))
                << "keyed once: " << v.algo << " key of " << v.key.size() << " bytes";
        }
    }
}

// Wycheproof's MAC tests: a valid tag equals our MAC cut to the tag size,
// an invalid one does not.
TEST(Hmac, Wycheproof) {
    std::string dir = tavu_test::vectorsDir();
    // Without the vectors folder the test is reported as skipped, not passed, so a run that lacks
    // the data stays visible.
    if (dir.empty()) GTEST_SKIP() << "no test vectors folder (set TAVU_VECTORS_DIR)";
    struct File {
        const char *file;
        const char *algo;
    } files[] = {{"hmac_sha1_test.json", "SHA1"}, {"hmac_sha256_test.json", "SHA256"}, {"hmac_sha512_test.json", "SHA512"}};
    for (const File &f : files) {
        std::string body;
        // The skip returns from the whole test: files earlier in the list have been checked by
        // then, later ones are not tried.
        if (!tavu_test::readFile(dir + "/wycheproof/" + f.file, &body)) GTEST_SKIP() << "missing " << f.file;
        nlohmann::json doc = nlohmann::json::parse(body);
        size_t checked = 0;
        for (const auto &group : doc["testGroups"]) {
            // The group gives its tag size in bits, so 128 becomes 16 bytes.
            size_t tagBytes = group["tagSize"].get<size_t>() / 8;
            for (const auto &t : group["tests"]) {
                Bytes tag = hex(t["tag"].get<std::string>());
                Bytes full = mac(member(f.algo), hex(t["key"].get<std::string>()), hex(t["msg"].get<std::string>()));
                // The length test comes first, so a tag of the wrong size counts as a mismatch
                // before the MAC is cut. The cut needs tagBytes to be no larger than the full MAC.
                bool same = tag.size() == tagBytes && Bytes(full.begin(), full.begin() + tagBytes) == tag;
                // Works in both directions: a valid case must match and a case with any other
                // result must not, so accepting a bad tag fails just as rejecting a good one does.
                EXPECT_EQ(t["result"] == "valid", same) << f.file << " tcId " << t["tcId"];
                checked++;
            }
        }
        // Guards against a loop that silently visits fewer cases than the file declares, which
        // would otherwise pass with little or nothing checked.
        EXPECT_EQ(doc["numberOfTests"].get<size_t>(), checked) << f.file;
    }
}

TEST(Hmac, SlotsOfTheFamily) {
    for (const Member &m : kMembers) {
        TavuHmac h;
        ASSERT_EQ(1, m.ctor(&h));
        // The constructor must install this member's own class, not merely some digest class; the
        // next check then confirms that it descends from TavuDigest.
        EXPECT_EQ(&m.cls->base.hdr, h.obj.cls);
        EXPECT_EQ(1, TavuObject_isA(&h, &TavuDigest_class.base.hdr));
        EXPECT_EQ(m.size, TavuDigest_size(&h)) << m.name;
        // One message per object: no copy, no reset.
        TavuHmac other;
        // The second object has the same class as the first, so the refused copy below cannot be
        // put down to mismatched types.
        ASSERT_EQ(1, m.ctor(&other));
        EXPECT_EQ(0, TavuDigest_copy(&h, &other)) << m.name;
        EXPECT_EQ(0, TavuDigest_reset(&h)) << m.name;
        TavuObject_destroy(&other);
        TavuObject_destroy(&h);
        // Destroy has to clear both pointers as well as release what they held, so no stale
        // pointer remains in the object.
        EXPECT_EQ(nullptr, h.inner);
        EXPECT_EQ(nullptr, h.outer);
    }
}

// A failed allocation of either hash object fails the constructor and
// leaves nothing allocated (the leak checker watches the rest).
TEST(Hmac, ConstructorAllocationFailure) {
    // Fails the first allocation in one round and the second in the other. In the second round one
    // hash object already exists when the failure comes, so the constructor has to undo it.
    for (uint64_t k : {1u, 2u}) {
        TavuHmac h;
        tavu_sftp_mem_fail_after(k);
        int rc = TavuHmacSha1_ctor(&h);
        // Set back to 0 before anything is checked, so the forced failure covers the constructor
        // call and not the code after it.
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(0, rc) << k;
        EXPECT_EQ(nullptr, h.inner) << k;
        EXPECT_EQ(nullptr, h.outer) << k;
        TavuObject_destroy(&h); // a failed object still goes through slot 1
    }
}

} // namespace
