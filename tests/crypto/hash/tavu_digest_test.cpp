/*
 * Runs the digests through the shared TavuDigest calls and compares the results with published
 * values, with each other, or with a second run. An Algo entry supplies the class, constructor and
 * sizes, and an Obj built from it holds the object that update, copy, final, reset and destroy
 * work on. The vector test fixes digestInPieces against known digests; the copy, reset and
 * transformBlock tests then use that helper as their reference, so when several tests fail
 * together, look at the vectors first. The last test leaves objects aside and calls the SHA-1 and
 * SHA-256 compression functions directly on chaining values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto/hash/digest_test_algos.h"
#include "crypto/hash/tavu_digest.h"
#include "crypto/hash/tavu_md4.h"
#include "crypto/hash/tavu_md5.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/hash/tavu_sha256.h"
#include "crypto/hash/tavu_sha512.h"
#include "crypto/hash/tavu_sm3.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

using digest_test::Algo;
using digest_test::algo;
using digest_test::kAlgos;
using digest_test::Obj;

// Digests msg with a fresh object, in updates of at most piece bytes. An empty message skips the
// loop, so final alone must produce its digest.
Bytes digestInPieces(const Algo &a, const Bytes &msg, size_t piece) {
    Obj o(a);
    // A piece of 0 means the whole message in one update. The fallback to 1 keeps the step nonzero
    // for an empty message.
    if (piece == 0) piece = msg.size() ? msg.size() : 1;
    for (size_t off = 0; off < msg.size(); off += piece) {
        // The last update takes what is left: 56 bytes in pieces of 55 become updates of 55 and 1.
        uint32_t n = static_cast<uint32_t>(std::min(piece, msg.size() - off));
        EXPECT_EQ(1, TavuDigest_update(o.ptr(), msg.data() + off, n));
    }
    Bytes out(a.size);
    EXPECT_EQ(1, TavuDigest_final(o.ptr(), out.data()));
    return out;
}

// Reserving the full size first spares the million-fold repeats from growing the buffer again and
// again.
Bytes repeat(const std::string &text, size_t times) {
    Bytes m;
    m.reserve(text.size() * times);
    for (size_t i = 0; i < times; i++) m.insert(m.end(), text.begin(), text.end());
    return m;
}

// One known answer: the message is text repeated times over, and digest is compared as text with
// toHex output, so it must use the same letter case.
struct Vector {
    const char *algo;
    const char *text;
    size_t times;
    const char *digest;
};

// 56 bytes (448 bits). The 0x80 byte and the 8-byte length need 9 more, and 56 + 9 = 65 exceeds a
// 64-byte block, so the padding spills into a second block. k896 does the same for 128-byte
// blocks: 112 + 1 + 16 = 129.
const char k448[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const char k896[] = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
                    "lmnopqrsmnopqrstnopqrstu";
// 62 bytes, which also pushes the MD4 and MD5 padding into a second block.
const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// RFC 1320, RFC 1321, FIPS 180-2 and GB/T 32905 examples.
const Vector kVectors[] = {
    {"MD4", "", 1, "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"MD4", "a", 1, "bde52cb31de33e46245e05fbdbd6fb24"},
    {"MD4", "abc", 1, "a448017aaf21d8525fc10ae87aa6729d"},
    {"MD4", "message digest", 1, "d9130a8164549fe818874806e1c7014b"},
    {"MD4", "abcdefghijklmnopqrstuvwxyz", 1, "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"MD4", kAlnum, 1, "043f8582f241db351ce627e153e7f0e4"},
    {"MD4", "1234567890", 8, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {"MD5", "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {"MD5", "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {"MD5", "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {"MD5", "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"MD5", "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {"MD5", kAlnum, 1, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"MD5", "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {"SHA1", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", k448, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA1", "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"SHA224", "abc", 1, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"SHA224", k448, 1, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"SHA224", "a", 1000000, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {"SHA256", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", k448, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA256", "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"SHA384", "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384", k896, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA384", "a", 1000000,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"SHA512", "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"SHA512", k896, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
     "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {"SHA512", "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
     "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"SM3", "abc", 1, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {"SM3", "abcd", 16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
};

// Whole, and in pieces around the block edges of both block lengths.
const size_t kPieces[] = {0, 1, 55, 56, 63, 64, 111, 112, 127, 128};

// The digest may depend only on the bytes, not on how the updates split them, so every piece size
// must give the same published value.
TEST(Digest, PublishedVectorsWholeAndInPieces) {
    for (const Vector &v : kVectors) {
        const Algo &a = algo(v.algo);
        Bytes msg = repeat(v.text, v.times);
        for (size_t piece : kPieces) {
            // A million bytes one at a time says nothing the shorter messages don't.
            if (msg.size() > 100000 && piece == 1) continue;
            EXPECT_EQ(v.digest, toHex(digestInPieces(a, msg, piece)))
                << a.name << " of " << msg.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(Digest, DescriptorSlotsAndAncestry) {
    for (const Algo &a : kAlgos) {
        Obj o(a);
        const TavuDigestClass *cls = TavuDigest_cls(o.ptr());
        EXPECT_EQ(a.cls, cls) << a.name;
        EXPECT_EQ(a.size, cls->base.size(o.ptr())) << a.name;
        EXPECT_EQ(1, TavuObject_isA(o.ptr(), &TavuDigest_class.base.hdr)) << a.name;
        EXPECT_EQ(1, TavuObject_isA(o.ptr(), &TavuDigestBase_class.hdr)) << a.name;
        EXPECT_EQ(1, TavuObject_isA(o.ptr(), &TavuObject_class)) << a.name;
        // The unused slot must hold the shared empty method, not a null pointer.
        EXPECT_EQ(TavuEmptyMethod, cls->reserved) << a.name;
        // A length of 0 absorbs nothing, even with no data pointer.
        EXPECT_EQ(1, cls->base.update(o.ptr(), nullptr, 0)) << a.name;
    }
    // Only SHA-1 and SHA-256 fill transformBlock and getState.
    for (const Algo &a : kAlgos) {
        // Comparing fills with "differs from the stub" checks both directions: the two classes
        // must replace the stubs, and every other class must still have them in both slots.
        bool fills = a.cls == &TavuSha1_class || a.cls == &TavuSha256_class;
        EXPECT_EQ(fills, a.cls->base.transformBlock != TavuDigest_emptyBlock) << a.name;
        EXPECT_EQ(fills, a.cls->base.getState != TavuDigest_emptyState) << a.name;
    }
}

TEST(Digest, CopyMidMessageAndNullSource) {
    tavu_test::TestRng rng(7);
    for (const Algo &a : kAlgos) {
        // The head leaves 13 bytes waiting after one full block, so the copy has to carry the
        // chaining value, the count and a part-filled buffer. With 64-byte blocks the head is 77
        // bytes and the tail 133; 13 + 133 = 146 makes two more blocks and 18 bytes over.
        Bytes head = rng.bytes(a.block + 13), tail = rng.bytes(2 * a.block + 5);
        Obj src(a), dst(a);
        TavuDigest_update(src.ptr(), head.data(), static_cast<uint32_t>(head.size()));
        EXPECT_EQ(1, TavuDigest_copy(dst.ptr(), src.ptr())) << a.name;
        // The source moves on before the copy gets its tail. If the two shared any state, the
        // second tail would land on top of the first and the digests would differ.
        TavuDigest_update(src.ptr(), tail.data(), static_cast<uint32_t>(tail.size()));
        TavuDigest_update(dst.ptr(), tail.data(), static_cast<uint32_t>(tail.size()));
        Bytes d1(a.size), d2(a.size);
        TavuDigest_final(src.ptr(), d1.data());
        TavuDigest_final(dst.ptr(), d2.data());
        Bytes whole = head;
        whole.insert(whole.end(), tail.begin(), tail.end());
        EXPECT_EQ(toHex(digestInPieces(a, whole, 0)), toHex(d1)) << a.name;
        EXPECT_EQ(toHex(d1), toHex(d2)) << a.name;

        // A null source is refused and leaves the target as it was.
        Obj target(a);
        // Ten bytes take the target away from its initial state, so a refused copy that resets it
        // would be noticed as well.
        TavuDigest_update(target.ptr(), head.data(), 10);
        // The snapshot spans the whole object, header included, so a changed class pointer also
        // counts as a change.
        std::vector<uint8_t> before(static_cast<uint8_t *>(target.ptr()),
                                    static_cast<uint8_t *>(target.ptr()) + a.objSize);
        EXPECT_EQ(0, TavuDigest_copy(target.ptr(), nullptr)) << a.name;
        EXPECT_EQ(0, std::memcmp(before.data(), target.ptr(), a.objSize)) << a.name;
    }
}

TEST(Digest, ResetAfterFinalDigestsTheNextMessage) {
    for (const Algo &a : kAlgos) {
        Obj o(a);
        // The first message is 14 * 9 = 126 bytes: with 64-byte blocks it changes the chaining
        // value and leaves bytes buffered, with 128-byte blocks it fills most of the buffer.
        // Anything reset leaves behind would alter the digest of "abc".
        Bytes first = repeat("first message ", 9), second = repeat("abc", 1);
        Bytes out(a.size);
        TavuDigest_update(o.ptr(), first.data(), static_cast<uint32_t>(first.size()));
        TavuDigest_final(o.ptr(), out.data());
        EXPECT_EQ(1, TavuDigest_reset(o.ptr())) << a.name;
        TavuDigest_update(o.ptr(), second.data(), 3);
        TavuDigest_final(o.ptr(), out.data());
        EXPECT_EQ(toHex(digestInPieces(a, second, 0)), toHex(out)) << a.name;
    }
}

TEST(Digest, DestroyOverwritesTheState) {
    tavu_test::TestRng rng(11);
    for (const Algo &a : kAlgos) {
        Obj o(a);
        Bytes m = rng.bytes(a.block + 7);
        TavuDigest_update(o.ptr(), m.data(), static_cast<uint32_t>(m.size()));
        // The comparison starts after the TavuObject header, since only the digest's own state is
        // expected to be overwritten.
        const uint8_t *state = static_cast<uint8_t *>(o.ptr()) + sizeof(TavuObject);
        size_t n = a.objSize - sizeof(TavuObject);
        Bytes before(state, state + n);
        // Destroy ends the object but not its storage, which is read here and constructed again
        // below.
        TavuObject_destroy(o.ptr());
        size_t same = 0;
        // Counts the positions whose byte did not change. With 160 bytes of state, fewer than 20
        // may match, which leaves room for chance but not for a buffer or chaining value left in
        // place.
        for (size_t i = 0; i < n; i++) same += before[i] == state[i];
        // Only bytes that happened to equal the fill may stay.
        EXPECT_LT(same, n / 8) << a.name;
        a.ctor(o.ptr()); // leave a valid object for the fixture's destroy
    }
}

// The padded one-block message "abc" compressed from the initial value
// gives the digest of "abc".
TEST(Digest, TransformBlockAndGetState) {
    // The remaining bytes are zero, as the padding requires. SHA-1 and SHA-256 pad alike, so one
    // block serves both.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    // The message length in bits, 3 * 8 = 24, is the last byte of the big-endian length field.
    block[63] = 24;
    struct Case {
        const Algo &a;
        int stateLen;
    } cases[] = {{algo("SHA1"), 20}, {algo("SHA256"), 32}};
    for (const Case &c : cases) {
        Obj o(c.a);
        const TavuDigestClass *cls = TavuDigest_cls(o.ptr());
        // The block goes in without update or final, because it already carries its padding; final
        // would add a second one.
        cls->base.transformBlock(o.ptr(), block);
        uint8_t state[32];
        // getState returns the number of bytes it wrote. They must come out in digest order, since
        // they are compared with a finished digest.
        EXPECT_EQ(c.stateLen, cls->base.getState(o.ptr(), state));
        EXPECT_EQ(toHex(digestInPieces(c.a, repeat("abc", 1), 0)), toHex(state, c.stateLen)) << c.a.name;
    }
}

// The processor's SHA instructions and the portable cores agree.
TEST(Digest, PortableCoresMatchTheDispatchedOnes) {
    tavu_test::TestRng rng(3);
    for (int round = 0; round < 20; round++) {
        // The added 1 guarantees at least one block. The compression functions take a count of
        // blocks, not bytes: 320 bytes are passed as 5.
        Bytes blocks = rng.bytes(64 * (1 + rng.below(5)));
        uint32_t n = static_cast<uint32_t>(blocks.size() / 64);
        uint32_t h1[5], h2[5], s1[8], s2[8];
        // Both cores start from the same random chaining value and update it in place, so each
        // needs its own array. Random starts cover more than the standard initial values would.
        for (int i = 0; i < 5; i++) h1[i] = h2[i] = static_cast<uint32_t>(rng.next());
        for (int i = 0; i < 8; i++) s1[i] = s2[i] = static_cast<uint32_t>(rng.next());
        TavuSha1_compress(h1, blocks.data(), n);
        TavuSha1_compressPortable(h2, blocks.data(), n);
        EXPECT_EQ(0, std::memcmp(h1, h2, sizeof h1));
        TavuSha256_compress(s1, blocks.data(), n);
        TavuSha256_compressPortable(s2, blocks.data(), n);
        EXPECT_EQ(0, std::memcmp(s1, s2, sizeof s1));
    }
}

} // namespace
