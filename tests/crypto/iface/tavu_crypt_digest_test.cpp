/*
 * Checks the digest and HMAC interface against OpenSSL and against its own error rules. The main
 * test walks the library's creator tables, so a new row is tested as soon as it has an entry in
 * the table of names here, and fails without one. A context goes through init, any number of
 * updates and a final, which takes the address of the pointer, frees the context and sets the
 * pointer to null. The other tests cover refused arguments, a MAC that fails in its final step,
 * and allocations that fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash/tavu_digest.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

// OpenSSL's name of each digest, by the CID of the digest and of its HMAC.
struct Names {
    // One row serves a digest and the HMAC built on it, as both share the OpenSSL name and block
    // size.
    uint32_t digestCid, hmacCid;
    const char *evp;
    // In bytes. Besides being compared with the library's answers, block steers the random lengths
    // towards the block edges.
    uint32_t size, block;
};
const Names kNames[] = {
    {CID_MD4, CID_HMAC_MD4, "MD4", 16, 64},          {CID_MD5, CID_HMAC_MD5, "MD5", 16, 64},
    {CID_SHA1, CID_HMAC_SHA1, "SHA1", 20, 64},       {CID_SHA224, CID_HMAC_SHA224, "SHA224", 28, 64},
    {CID_SHA256, CID_HMAC_SHA256, "SHA256", 32, 64}, {CID_SHA384, CID_HMAC_SHA384, "SHA384", 48, 128},
    {CID_SHA512, CID_HMAC_SHA512, "SHA512", 64, 128}, {CID_SM3, CID_HMAC_SM3, "SM3", 32, 64},
};

const Names *byCid(uint32_t cid) {
    for (const Names &n : kNames)
        if (n.digestCid == cid || n.hmacCid == cid) return &n;
    // Null makes the table walk stop with the CID that has no row here.
    return nullptr;
}

// Splits a message into pieces: sizes at the block edges, or random.
std::vector<std::pair<size_t, size_t>> pieces(tavu_test::TestRng &rng, size_t total) {
    // Padding needs one byte and a length field: 8 bytes in a 64-byte block, 16 in a 128-byte one.
    // So 55 and 111 are the longest tails that still fit one block, and 56 and 112 spill into a
    // second.
    static const size_t edges[] = {1, 55, 56, 63, 64, 111, 112, 127, 128};
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t off = 0; off < total;) {
        size_t n = rng.below(2) ? edges[rng.below(9)] : 1 + rng.below(300);
        // The last piece is cut to what is left, so the pieces cover the message exactly. An empty
        // message gives no pieces, and the final then follows the init directly.
        n = std::min(n, total - off);
        out.emplace_back(off, n);
        off += n;
    }
    return out;
}

// Random messages (and keys), fed whole and in pieces, against OpenSSL:
// every digest and every HMAC of the creator tables.
TEST(CryptDigest, EveryCreatorMatchesOpenSsl) {
    // OpenSSL 3 keeps MD4 in its legacy provider, which has to be loaded before MD4 can be
    // compared.
    ASSERT_TRUE(tavu_test::loadOpenSslLegacy());
    // A fixed seed gives the same messages on each run, so a failure can be repeated.
    tavu_test::TestRng rng(2024);
    const int rounds = 100;
    // The table ends at the row with a null creator.
    for (const TavuDigestCreatorRow *row = TavuDigest_creators; row->creator != nullptr; row++) {
        const Names *n = byCid(row->cid);
        ASSERT_NE(nullptr, n) << "no OpenSSL name for digest CID " << row->cid;
        EXPECT_EQ(n->size, CRYPT_digestSize(row->cid));
        EXPECT_EQ(n->block, CRYPT_digestBlockSize(row->cid));
        for (int r = 0; r < rounds; r++) {
            // About a quarter of the messages are shorter than three blocks, where padding cases
            // are dense; the rest go up to 4999 bytes.
            Bytes msg = rng.bytes(rng.below(4) == 0 ? rng.below(3 * n->block) : rng.below(5000));
            std::string want = toHex(tavu_test::opensslDigest(n->evp, msg));
            // 64 bytes hold the longest digest, SHA-512.
            uint8_t out[64];
            uint32_t len = 0;
            ASSERT_EQ(SEC_SUCCESS, CRYPT_digest(row->cid, msg.data(), static_cast<uint32_t>(msg.size()), out, &len));
            EXPECT_EQ(want, toHex(out, len)) << n->evp << " whole, " << msg.size() << " bytes";

            TavuDigestCtx *ctx = nullptr;
            ASSERT_EQ(SEC_SUCCESS, CRYPT_digestInit(&ctx, row->cid));
            EXPECT_EQ(row->cid, ctx->cid);
            for (auto [off, cnt] : pieces(rng, msg.size()))
                ASSERT_EQ(SEC_SUCCESS, CRYPT_digestUpdate(ctx, msg.data() + off, static_cast<uint32_t>(cnt)));
            ASSERT_EQ(SEC_SUCCESS, CRYPT_digestFinal(&ctx, out, &len));
            EXPECT_EQ(nullptr, ctx);
            EXPECT_EQ(want, toHex(out, len)) << n->evp << " in pieces, " << msg.size() << " bytes";
        }
    }
    for (const TavuMacCreatorRow *row = TavuHmac_creators; row->creator != nullptr; row++) {
        const Names *n = byCid(row->cid);
        ASSERT_NE(nullptr, n) << "no OpenSSL name for HMAC CID " << row->cid;
        for (int r = 0; r < rounds; r++) {
            // HMAC hashes a key longer than the block first, so a third of the keys sit at that
            // edge: 63, 64 or 65 bytes for a 64-byte block. The others run from empty to just over
            // two blocks.
            uint32_t keyLen = rng.below(3) == 0 ? n->block + rng.below(3) - 1 : rng.below(2 * n->block + 20);
            Bytes key = rng.bytes(keyLen), msg = rng.bytes(rng.below(3000));
            TavuMacCtx *ctx = nullptr;
            ASSERT_EQ(SEC_SUCCESS, CRYPT_hmacInit(&ctx, row->cid, key.data(), keyLen));
            for (auto [off, cnt] : pieces(rng, msg.size()))
                ASSERT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(ctx, msg.data() + off, static_cast<uint32_t>(cnt)));
            uint8_t out[64];
            uint32_t len = 0;
            ASSERT_EQ(SEC_SUCCESS, CRYPT_hmacFinal(&ctx, out, &len));
            EXPECT_EQ(nullptr, ctx);
            EXPECT_EQ(toHex(tavu_test::opensslHmac(n->evp, key, msg)), toHex(out, len))
                << "HMAC-" << n->evp << " key " << keyLen << ", " << msg.size() << " bytes";
        }
    }
}

TEST(CryptDigest, SizesOfOtherIdsAreZero) {
    // An HMAC id gives 0 as well, although the digest under it has a size: the lookup takes digest
    // ids only.
    for (uint32_t cid : {0u, uint32_t(CID_HMAC_SHA1), uint32_t(CID_CMAC_AES), uint32_t(CID_RC4), 0xFFFFu}) {
        EXPECT_EQ(0u, CRYPT_digestSize(cid)) << cid;
        EXPECT_EQ(0u, CRYPT_digestBlockSize(cid)) << cid;
    }
}

TEST(CryptDigest, InitRefusals) {
    TavuDigestCtx *d = nullptr;
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digestInit(nullptr, CID_SHA1));
    for (uint32_t cid : {uint32_t(CID_HMAC_SHA1), uint32_t(CID_CMAC_AES), 0u}) {
        EXPECT_EQ(SEC_ERR_INVALID_ALGID, CRYPT_digestInit(&d, cid)) << cid;
        EXPECT_EQ(nullptr, d);
    }
    TavuMacCtx *m = nullptr;
    const uint8_t key[4] = {1, 2, 3, 4};
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_hmacInit(nullptr, CID_HMAC_SHA1, key, 4));
    // A null key is refused because its length is 4; with length 0 it is a valid empty key, as
    // NullDataAndContexts shows.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_hmacInit(&m, CID_HMAC_SHA1, nullptr, 4));
    // The first three are MAC ids, but their creators are not reached through CRYPT_hmacInit. The
    // last is a plain digest id.
    for (uint32_t cid : {uint32_t(CID_XCBC_AES), uint32_t(CID_CMAC_AES), uint32_t(CID_CMAC_TDES),
                         uint32_t(CID_SHA1)}) {
        EXPECT_EQ(SEC_ERR_INVALID_ALGID, CRYPT_hmacInit(&m, cid, key, 4)) << cid;
        EXPECT_EQ(nullptr, m);
    }
}

TEST(CryptDigest, NullDataAndContexts) {
    uint8_t out[64];
    uint32_t len = 0;
    // The empty message from a null pointer.
    ASSERT_EQ(SEC_SUCCESS, CRYPT_digest(CID_SHA1, nullptr, 0, out, &len));
    EXPECT_EQ(20u, len);
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", toHex(out, len));
    // Each of these calls spoils a single argument, so the code belongs to that one. The out
    // buffer doubles as a valid input pointer.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digest(CID_SHA1, nullptr, 3, out, &len));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digest(CID_SHA1, out, 3, nullptr, &len));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digest(CID_SHA1, out, 3, out, nullptr));
    EXPECT_EQ(SEC_ERR_INVALID_ALGID, CRYPT_digest(CID_HMAC_SHA1, out, 3, out, &len));

    // A refused update leaves the context usable.
    TavuDigestCtx *ctx = nullptr;
    ASSERT_EQ(SEC_SUCCESS, CRYPT_digestInit(&ctx, CID_MD5));
    // A null context is a context error. For the final, a null pointer to the context is an
    // argument error, while a pointer to a null context is a context error again.
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_digestUpdate(nullptr, out, 1));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digestUpdate(ctx, nullptr, 5));
    EXPECT_EQ(SEC_SUCCESS, CRYPT_digestUpdate(ctx, nullptr, 0));
    EXPECT_EQ(SEC_SUCCESS, CRYPT_digestUpdate(ctx, reinterpret_cast<const uint8_t *>("abc"), 3));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digestFinal(nullptr, out, &len));
    // A refused final must not consume the context, or the one that succeeds below would have
    // nothing to finish.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digestFinal(&ctx, nullptr, &len));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_digestFinal(&ctx, out, nullptr));
    ASSERT_EQ(SEC_SUCCESS, CRYPT_digestFinal(&ctx, out, &len));
    // The MD5 of abc alone, so neither the refused nor the empty update added anything.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", toHex(out, len));
    EXPECT_EQ(nullptr, ctx);
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_digestFinal(&ctx, out, &len));

    // An abandoned digest is freed; a null pointer or context is ignored.
    ASSERT_EQ(SEC_SUCCESS, CRYPT_digestInit(&ctx, CID_SHA512));
    CRYPT_digestFree(&ctx);
    EXPECT_EQ(nullptr, ctx);
    // The pointer is null by now, so freeing twice does no harm.
    CRYPT_digestFree(&ctx);
    CRYPT_digestFree(nullptr);

    // HMAC-MD5 under the empty key given as a null pointer.
    TavuMacCtx *mac = nullptr;
    ASSERT_EQ(SEC_SUCCESS, CRYPT_hmacInit(&mac, CID_HMAC_MD5, nullptr, 0));
    // The same rules as for digests, on the MAC side.
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_hmacUpdate(nullptr, out, 1));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_hmacUpdate(mac, nullptr, 5));
    EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(mac, nullptr, 0));
    EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(mac, reinterpret_cast<const uint8_t *>("abc"), 3));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_hmacFinal(nullptr, out, &len));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_hmacFinal(&mac, nullptr, &len));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_hmacFinal(&mac, out, nullptr));
    ASSERT_EQ(SEC_SUCCESS, CRYPT_hmacFinal(&mac, out, &len));
    EXPECT_EQ(nullptr, mac);
    EXPECT_EQ(toHex(tavu_test::opensslHmac("MD5", {}, {'a', 'b', 'c'})), toHex(out, len));
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_hmacFinal(&mac, out, &len));
}

// A MAC object whose final fails; it counts its destructions.
int g_destroyed = 0;
void failingDestroy(void *) { g_destroyed++; }
uint32_t failingSize(const void *) { return 20; }
int failingUpdate(void *, const uint8_t *, uint32_t) { return 1; }
// 0 means failure here, while the update above returns 1 for success.
int failingFinal(void *, uint8_t *) { return 0; }
const TavuDigestClass kFailingMac = TavuDigest_makeClass(failingDestroy, failingSize, failingUpdate,
                                                         TavuDigest_emptyCopy, failingFinal, TavuDigest_emptyReset);

TEST(CryptDigest, HmacFinalReleasesTheContextWhenTheMacFails) {
    TavuObject *obj = nullptr;
    TavuMacCtx *ctx = nullptr;
    // Both blocks come from the library's allocator because CRYPT_hmacFinal is going to free them.
    // calloc leaves the fields of the context that are not set here zero.
    ASSERT_EQ(0, tavu_sftp_malloc(&obj, sizeof(TavuObject)));
    ASSERT_EQ(0, tavu_sftp_calloc(&ctx, 1, sizeof(TavuMacCtx)));
    // Calls on the object go through this class pointer, which is how the failing functions are
    // reached.
    obj->cls = &kFailingMac.base.hdr;
    ctx->mac = obj;
    // The counter is global, so it is reset in case the test runs more than once in a process.
    g_destroyed = 0;
    uint8_t out[20];
    // A value no MAC length would have, to show that the final did not write it.
    uint32_t len = 12345;
    EXPECT_EQ(CRYPT_OBJECT_FAILED, CRYPT_hmacFinal(&ctx, out, &len));
    EXPECT_EQ(nullptr, ctx);     // both blocks freed: the leak checker agrees
    EXPECT_EQ(1, g_destroyed);   // through slot 1
    EXPECT_EQ(12345u, len);      // no length for a failed MAC
}

// Every allocation of the creators may fail: the code is the allocation
// failure and nothing stays allocated (the leak checker watches).
TEST(CryptDigest, CreatorsSurviveAllocationFailures) {
    // CRYPT_digestInit makes at least two allocations, and each is failed in turn. An init that
    // allocated less would succeed for k = 2 and break the check.
    for (uint64_t k = 1; k <= 2; k++) {
        TavuDigestCtx *ctx = nullptr;
        tavu_sftp_mem_fail_after(k);
        SEC_ErrCode rc = CRYPT_digestInit(&ctx, CID_SHA256);
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(SEC_ERR_MALLOC_FAIL, rc) << k;
        EXPECT_EQ(nullptr, ctx);
    }
    // At 100 bytes the key exceeds the 64-byte block of SHA-1, so the init also has to hash the
    // key while allocations fail.
    const uint8_t key[100] = {7};
    for (uint64_t k = 1; k <= 4; k++) {
        TavuMacCtx *ctx = nullptr;
        tavu_sftp_mem_fail_after(k);
        SEC_ErrCode rc = CRYPT_hmacInit(&ctx, CID_HMAC_SHA1, key, sizeof key);
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(SEC_ERR_MALLOC_FAIL, rc) << k;
        EXPECT_EQ(nullptr, ctx);
    }
}

} // namespace
