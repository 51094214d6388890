#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

#include "crypto/rng/tavu_ansix931.h"
#include "crypto/sym/tavu_aes.h"
#include "crypto/rng/x931_test_vectors.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;
using namespace x931_vectors;

namespace {

class AnsiX931Test : public ::testing::Test {
  protected:
    void SetUp() override {
        TavuAesEnc_ctor(&aes_);
        Bytes key = hex(kKey);
        ASSERT_EQ(1, TavuAesEnc_setKey(&aes_, key.data(), static_cast<uint32_t>(key.size())));
        initCountingDt(&dt_);
        ASSERT_EQ(1, TavuAnsiX931_init(&gen_, &aes_, &dt_));
        EXPECT_EQ(16u, gen_.blockSize);
    }
    void TearDown() override { TavuAes_destroy(&aes_); }

    void seed() {
        Bytes v = hex(kV);
        ASSERT_EQ(1, TavuAnsiX931_seed(&gen_, v.data(), static_cast<uint32_t>(v.size())));
    }

    TavuAes aes_;
    CountingDt dt_;
    TavuAnsiX931 gen_;
};

// However the output is asked for, each block consumes one DT value; the
// unused rest of a block is dropped and the next request starts on a new one.
TEST_F(AnsiX931Test, PublishedVectorsInAnySplit) {
    const std::string &r1 = kR1, &r2 = kR2, &r3 = kR3;
    struct Case {
        std::vector<uint32_t> requests;
        std::string expected;
    } cases[] = {
        {{16, 16, 16}, r1 + r2 + r3},
        {{48}, r1 + r2 + r3},
        {{32, 16}, r1 + r2 + r3},
        {{17, 16}, r1 + r2.substr(0, 2) + r3},
        {{1, 1, 16}, r1.substr(0, 2) + r2.substr(0, 2) + r3},
        {{0, 16}, r1},
    };
    for (const Case &c : cases) {
        SetUp();
        seed();
        std::string got;
        for (uint32_t n : c.requests) {
            Bytes out(n + 1, 0xEE);
            ASSERT_EQ(1, TavuAnsiX931_generate(&gen_, out.data(), n));
            EXPECT_EQ(0xEE, out[n]) << "wrote past the request";
            got += toHex(out.data(), n);
        }
        EXPECT_EQ(c.expected, got) << "split starting with " << c.requests[0];
    }
}

TEST_F(AnsiX931Test, UnseededGeneratorProducesNothing) {
    Bytes out(16, 0xAA);
    EXPECT_EQ(0, TavuAnsiX931_generate(&gen_, out.data(), 16));
    EXPECT_EQ(Bytes(16, 0xAA), out);
    seed();
    EXPECT_EQ(1, TavuAnsiX931_generate(&gen_, out.data(), 16));
    EXPECT_EQ(kR1, toHex(out));
    // Unseeding wipes V and stops the generator again.
    EXPECT_EQ(1, TavuAnsiX931_seed(&gen_, nullptr, 0));
    EXPECT_EQ(0, TavuAnsiX931_generate(&gen_, out.data(), 16));
    // A seed shorter than a block is refused.
    Bytes shortSeed(15, 1);
    EXPECT_EQ(0, TavuAnsiX931_seed(&gen_, shortSeed.data(), 15));
    EXPECT_EQ(0, TavuAnsiX931_generate(&gen_, out.data(), 16));
}

TEST_F(AnsiX931Test, BadArgumentsAndMissingParts) {
    seed();
    EXPECT_EQ(0, TavuAnsiX931_generate(&gen_, nullptr, 16));
    EXPECT_EQ(0, TavuAnsiX931_generate(nullptr, nullptr, 16));

    // Without a cipher there is no block size, init reports 0 (also with a
    // source that fills zero bytes happily) and nothing is produced.
    TavuAnsiX931 noCipher;
    TavuDtSource clock;
    TavuDtSource_ctor(&clock);
    EXPECT_EQ(0, TavuAnsiX931_init(&noCipher, nullptr, &clock));
    EXPECT_EQ(0, TavuAnsiX931_init(&noCipher, nullptr, &dt_));
    EXPECT_EQ(0u, noCipher.blockSize);
    Bytes v = hex(kV);
    EXPECT_EQ(0, TavuAnsiX931_seed(&noCipher, v.data(), 16));
    Bytes out(16);
    EXPECT_EQ(0, TavuAnsiX931_generate(&noCipher, out.data(), 16));

    // Without a DT source init reports 0 and DT stays zero.
    TavuAnsiX931 noDt;
    EXPECT_EQ(0, TavuAnsiX931_init(&noDt, &aes_, nullptr));
    EXPECT_EQ(Bytes(16, 0), Bytes(noDt.DT, noDt.DT + 16));
}

TEST_F(AnsiX931Test, FailingDtSourceKeepsDtButVMovesOn) {
    seed();
    dt_.fail = true;
    Bytes a(16), b(16);
    ASSERT_EQ(1, TavuAnsiX931_generate(&gen_, a.data(), 16));
    EXPECT_EQ(kR1, toHex(a));
    EXPECT_EQ(kDt, toHex(gen_.DT, 16));
    ASSERT_EQ(1, TavuAnsiX931_generate(&gen_, b.data(), 16));
    EXPECT_NE(a, b);
}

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
