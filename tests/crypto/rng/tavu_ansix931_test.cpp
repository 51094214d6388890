#include <gtest/gtest.h>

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

} // namespace
