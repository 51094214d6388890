// The DT source of the X9.31 generator against OpenSSL's SHA-1: the digest
// of the UTC time and the calling thread's id, continued over the buffer.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>

#include "crypto/rng/tavu_ansix931.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

Bytes sha1(const uint8_t *p, size_t n) {
    Bytes d(20);
    SHA1(p, n, d.data());
    return d;
}

// DT is the SHA-1 of the UTC time and the thread id (each least significant
// byte first, the id widened with its sign); longer outputs continue with the
// SHA-1 of the whole buffer as filled so far.
TEST(DtSource, DigestOfTimeAndThread) {
    TavuDtSource src;
    TavuDtSource_ctor(&src);
    EXPECT_EQ(1, TavuObject_isA(&src, TavuClassHdr(TavuRng_class)));
    for (uint32_t len : {16u, 20u, 45u}) {
        uint32_t before = 0, after = 0;
        Bytes out(len);
        ASSERT_EQ(0, tavu_sftp_get_utc_time(&before));
        ASSERT_EQ(1, TavuRng_generate(&src, out.data(), len));
        ASSERT_EQ(0, tavu_sftp_get_utc_time(&after));
        bool matched = false;
        for (uint32_t t = before; t <= after && !matched; t++) {
            uint8_t seed[12];
            uint32_t tid = tavu_sftp_get_thread_id();
            int64_t wide = static_cast<int32_t>(tid);
            for (int i = 0; i < 4; i++) seed[i] = static_cast<uint8_t>(t >> (8 * i));
            for (int i = 0; i < 8; i++) seed[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(wide) >> (8 * i));
            Bytes want(len, 0);
            Bytes d = sha1(seed, sizeof seed);
            size_t filled = std::min<size_t>(len, 20);
            std::copy(d.begin(), d.begin() + filled, want.begin());
            while (filled < len) {
                d = sha1(want.data(), len);
                size_t n = std::min<size_t>(len - filled, 20);
                std::copy(d.begin(), d.begin() + n, want.begin() + filled);
                filled += n;
            }
            matched = want == out;
        }
        EXPECT_TRUE(matched) << "length " << len << ": " << toHex(out);
    }
}

} // namespace
