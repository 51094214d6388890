// The HMAC family against OpenSSL's: keys around the block length, and the
// keyed-once SHA-1 and MD5 forms over messages split anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "crypto/hash/tavu_sha1.h"
#include "crypto/mac/hmac_test_members.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

using hmac_test::keyedMac;
using hmac_test::kMembers;
using hmac_test::mac;
using hmac_test::Member;

// Keys around the block length: B bytes are used as they are, B + 1 bytes
// are hashed first; the empty key and the empty message too.
TEST(Hmac, KeyLengthsAroundTheBlockMatchOpenSsl) {
    ASSERT_TRUE(tavu_test::loadOpenSslLegacy());
    tavu_test::TestRng rng(21);
    for (const Member &m : kMembers) {
        for (uint32_t keyLen : {0u, 1u, m.size, m.block - 1, m.block, m.block + 1, 2 * m.block + 3}) {
            Bytes key = rng.bytes(keyLen);
            for (size_t msgLen : {size_t(0), size_t(3), size_t(m.block)}) {
                Bytes msg = rng.bytes(msgLen);
                EXPECT_EQ(toHex(tavu_test::opensslHmac(m.evp, key, msg)), toHex(mac(m, key, msg)))
                    << m.name << " key " << keyLen << " message " << msgLen;
            }
        }
    }
}

// The keyed-once HMAC-SHA1 and HMAC-MD5 against OpenSSL: random keys around
// the block length, messages split anywhere, and the state resumed after
// whole blocks that a caller compressed itself.
TEST(Hmac, KeyedOnceMatchesOpenSsl) {
    tavu_test::TestRng rng(22);
    for (const char *algo : {"SHA1", "MD5"}) {
        for (uint32_t keyLen : {0u, 16u, 20u, 63u, 64u, 65u, 131u}) {
            Bytes key = rng.bytes(keyLen);
            for (int round = 0; round < 12; round++) {
                Bytes msg = rng.bytes(rng.below(400));
                const size_t split = rng.below(static_cast<uint32_t>(msg.size()) + 1);
                EXPECT_EQ(toHex(tavu_test::opensslHmac(algo, key, msg)), toHex(keyedMac(algo, key, msg, split)))
                    << algo << " key " << keyLen << " message " << msg.size() << " split " << split;
            }
        }
    }
    for (int round = 0; round < 40; round++) {
        Bytes key = rng.bytes(20);
        Bytes msg = rng.bytes(rng.below(600));
        TavuHmacKeyed k;
        TavuHmacSha1_keyOnce(&k, key.data(), 20);
        const uint32_t blocks = rng.below(static_cast<uint32_t>(msg.size() / 64) + 1);
        TavuSha1 inner;
        TavuHmacSha1_begin(&k, &inner);
        // The caller's own compression over whole blocks, then the rest.
        TavuSha1_compress(inner.h, msg.data(), blocks);
        inner.bits += 512u * blocks;
        TavuSha1_update(&inner, msg.data() + 64 * blocks, static_cast<uint32_t>(msg.size() - 64 * blocks));
        uint8_t out[20];
        TavuHmacSha1_end(&k, &inner, out);
        EXPECT_EQ(toHex(tavu_test::opensslHmac("SHA1", key, msg)), toHex(out, 20))
            << "message " << msg.size() << " resumed after " << blocks << " blocks";
    }
}

} // namespace
