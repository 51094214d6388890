// The digests against OpenSSL's: a stream past 2^32 bits, and the counts
// carried past their low words.
// The low-level OpenSSL contexts let a test start from a chosen count.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>
#include <functional>
#include <string>

#include "crypto/hash/digest_test_algos.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

using digest_test::Algo;
using digest_test::algo;
using digest_test::Obj;

// A stream past 2^32 bits (512 MiB), end to end.
TEST(Digest, StreamLongerThan512MiB) {
    tavu_test::TestRng rng(5);
    Bytes chunk = rng.bytes(1 << 20);
    const Algo &a = algo("SHA1");
    Obj o(a);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    for (int i = 0; i < 513; i++) {
        TavuDigest_update(o.ptr(), chunk.data(), static_cast<uint32_t>(chunk.size()));
        EVP_DigestUpdate(ctx, chunk.data(), chunk.size());
    }
    TavuDigest_update(o.ptr(), chunk.data(), 77);
    EVP_DigestUpdate(ctx, chunk.data(), 77);
    Bytes ours(20), theirs(20);
    TavuDigest_final(o.ptr(), ours.data());
    EVP_DigestFinal_ex(ctx, theirs.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    EXPECT_EQ(toHex(theirs), toHex(ours));
}

// OpenSSL's low-level context of a 32-bit-word digest, started from the
// chaining value h as if `bytes` bytes had been hashed; then the tail.
template <class Ctx, class Init, class Update, class Final>
std::string theirs32(Init init, Update update, Final final, void *(*chain)(Ctx &), const uint32_t *h,
                     size_t words, uint64_t bytes, const Bytes &tail) {
    Ctx c;
    init(&c);
    std::memcpy(chain(c), h, 4 * words);
    c.Nl = static_cast<uint32_t>(bytes << 3);
    c.Nh = static_cast<uint32_t>(bytes >> 29);
    update(&c, tail.data(), tail.size());
    uint8_t md[64];
    final(md, &c);
    return toHex(md, 4 * words);
}

// Every class counts past 2^32 bits and 2^32 bytes (SHA-384/512 past 2^64
// bits and 2^64 bytes): both sides start from the same chaining value and
// count, as if that much had been hashed, then absorb the same tail.
TEST(Digest, CountsCarryPastTheirLowWords) {
    tavu_test::TestRng rng(9);
    const Bytes tail = rng.bytes(300);
    uint32_t h32[8];
    uint64_t h64[8];
    for (auto &w : h32) w = static_cast<uint32_t>(rng.next());
    for (auto &w : h64) w = rng.next();
    auto ours = [&](const char *name, const std::function<void(void *)> &setState) {
        const Algo &a = algo(name);
        Obj o(a);
        setState(o.ptr());
        TavuDigest_update(o.ptr(), tail.data(), static_cast<uint32_t>(tail.size()));
        Bytes out(a.size);
        TavuDigest_final(o.ptr(), out.data());
        return toHex(out);
    };
    for (uint64_t n : {(1ull << 29) - 64, (1ull << 32) - 64}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(theirs32<MD4_CTX>(MD4_Init, MD4_Update, MD4_Final, [](MD4_CTX &c) -> void * { return &c.A; },
                                    h32, 4, n, tail),
                  ours("MD4", [&](void *p) {
                      std::memcpy(static_cast<TavuMd4 *>(p)->h, h32, 16);
                      static_cast<TavuMd4 *>(p)->count = n;
                  }));
        EXPECT_EQ(theirs32<MD5_CTX>(MD5_Init, MD5_Update, MD5_Final, [](MD5_CTX &c) -> void * { return &c.A; },
                                    h32, 4, n, tail),
                  ours("MD5", [&](void *p) {
                      std::memcpy(static_cast<TavuMd5 *>(p)->h, h32, 16);
                      static_cast<TavuMd5 *>(p)->bits = n << 3;
                  }));
        EXPECT_EQ(theirs32<SHA_CTX>(SHA1_Init, SHA1_Update, SHA1_Final, [](SHA_CTX &c) -> void * { return &c.h0; },
                                    h32, 5, n, tail),
                  ours("SHA1", [&](void *p) {
                      std::memcpy(static_cast<TavuSha1 *>(p)->h, h32, 20);
                      static_cast<TavuSha1 *>(p)->bits = n << 3;
                  }));
        EXPECT_EQ(theirs32<SHA256_CTX>(SHA256_Init, SHA256_Update, SHA256_Final,
                                       [](SHA256_CTX &c) -> void * { return c.h; }, h32, 8, n, tail),
                  ours("SHA256", [&](void *p) {
                      std::memcpy(static_cast<TavuSha256 *>(p)->h, h32, 32);
                      static_cast<TavuSha256 *>(p)->count = n;
                  }));
    }
    struct Count {
        uint64_t low, high;
    } counts[] = {{(1ull << 61) - 128, 0}, {0ull - 128, 0}, {0ull - 128, 5}};
    for (const Count &n : counts) {
        SCOPED_TRACE(n.low);
        SHA512_CTX c;
        SHA512_Init(&c);
        std::memcpy(c.h, h64, 64);
        c.Nl = n.low << 3;
        c.Nh = n.high << 3 | n.low >> 61;
        SHA512_Update(&c, tail.data(), tail.size());
        uint8_t md[SHA512_DIGEST_LENGTH];
        SHA512_Final(md, &c);
        EXPECT_EQ(toHex(md, 64), ours("SHA512", [&](void *p) {
                      std::memcpy(static_cast<TavuSha512 *>(p)->h, h64, 64);
                      static_cast<TavuSha512 *>(p)->count = n.low;
                      static_cast<TavuSha512 *>(p)->countHigh = n.high;
                  }));
    }
}

} // namespace
