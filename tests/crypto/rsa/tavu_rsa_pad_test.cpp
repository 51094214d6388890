// PKCS#1 v1.5 block formats: the builder's limits, its random bytes, and the
// padding objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/iface/pk_test_keys_own.h"
#include "crypto/iface/tavu_asym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_rsa_pad.h"
#include "support/test_support.h"

using tavu_test::Bytes;

namespace {

class RsaPadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(RsaPadTest, BuilderLimits) {
    Bytes msg(118, 0x5A), out(128);
    struct Case {
        uint32_t (*build)(uint8_t *, uint32_t, const uint8_t *, uint32_t);
    } builders[] = {{TavuRsaAddPadType1}, {TavuRsaAddPadType2}, {TavuRsaAddPadSslv23}};
    for (const Case &c : builders) {
        EXPECT_EQ(c.build(out.data(), 128, msg.data(), 117), 0u);
        EXPECT_EQ(c.build(out.data(), 128, msg.data(), 118), SEC_ERR_LARGE_DATA);
        EXPECT_EQ(c.build(out.data(), 10, msg.data(), 0), SEC_ERR_INVALID_KEY_LEN);
    }
    // 117 bytes under k = 128 leave exactly eight FF bytes.
    ASSERT_EQ(TavuRsaAddPadType1(out.data(), 128, msg.data(), 117), 0u);
    EXPECT_EQ(tavu_test::toHex(out.data(), 11), "0001ffffffffffffffff00");
}

TEST_F(RsaPadTest, NonZeroRandomDrawsAgainFromTheFirstZero) {
    // The first draw has zero bytes; later draws are all 0x5A.
    struct CountingRng {
        TavuObject obj;
        int draws;
    };
    static const TavuRngClass cls = {{&TavuRng_class.base, TavuEmptyMethod}, [](void *self, uint8_t *out, uint32_t n) {
                                          CountingRng *r = static_cast<CountingRng *>(self);
                                          std::memset(out, 0x5A, n);
                                          if (r->draws++ == 0 && n > 4) out[3] = 0, out[n - 1] = 0;
                                          return 1;
                                      }};
    CountingRng rng{{&cls.base}, 0};
    Bytes buf(40);
    ASSERT_EQ(TavuRsaNonZeroRandom(&rng, buf.data(), 40), 1);
    EXPECT_EQ(rng.draws, 2);
    for (uint8_t b : buf) EXPECT_EQ(b, 0x5A);
}

TEST_F(RsaPadTest, FailedDrawLeavesNoBlock) {
    pk_test::ReplayRng rng;
    pk_test::initReplay(&rng, {}, true);
    Bytes buf(16);
    EXPECT_EQ(TavuRsaNonZeroRandom(&rng, buf.data(), 16), 0);

    // Through the library generator: a failing generator makes the type 2
    // builders fail instead of writing a block without random padding.
    void *saved = TavuDefaultRng.exchange(&rng);
    Bytes msg(10, 0x41), block(64, 0xEE);
    EXPECT_EQ(TavuRsaAddPadType2(block.data(), 64, msg.data(), 10), SEC_ERR_RANDOM_FAILED);
    EXPECT_EQ(TavuRsaAddPadSslv23(block.data(), 64, msg.data(), 10), SEC_ERR_RANDOM_FAILED);
    TavuDefaultRng.store(saved);
    EXPECT_NE(Bytes(block.begin() + 54, block.end()), msg);
}

TEST_F(RsaPadTest, PaddingObjectsWorkInPlace) {
    // The work area: message at the start, modulus right-aligned in the 512
    // bytes from offset 512; k = 64.
    const uint32_t k = 64;
    TavuRsaPadType1 p1;
    TavuRsaPadNone none;
    TavuRsaPadType1_ctor(&p1);
    TavuRsaPadNone_ctor(&none);
    Bytes work(TAVU_RSA_WORK_SIZE, 0);
    work[TAVU_RSA_WORK_SIZE - k] = 0xC0;
    Bytes msg(20, 0x42);
    std::memcpy(work.data(), msg.data(), msg.size());
    ASSERT_EQ(TavuRsaPad_pad(&p1, TavuByteBuf{work.data(), k + 512}, 20), 0u);
    Bytes expect(k);
    ASSERT_EQ(TavuRsaAddPadType1(expect.data(), k, msg.data(), 20), 0u);
    EXPECT_EQ(Bytes(work.begin(), work.begin() + k), expect);
    uint32_t len = 0;
    ASSERT_EQ(TavuRsaPad_unpad(&p1, &len, TavuByteBuf{work.data(), k}), 1);
    EXPECT_EQ(Bytes(work.begin(), work.begin() + len), msg);

    // No padding: right-aligned; a k-byte message above the modulus's first
    // byte is refused.
    std::memset(work.data(), 0, 512);
    std::memcpy(work.data(), msg.data(), msg.size());
    ASSERT_EQ(TavuRsaPad_pad(&none, TavuByteBuf{work.data(), k + 512}, 20), 0u);
    EXPECT_EQ(tavu_test::toHex(work.data() + k - 20, 20), tavu_test::toHex(msg));
    EXPECT_EQ(work[0], 0);
    std::memset(work.data(), 0xC1, k);
    EXPECT_EQ(TavuRsaPad_pad(&none, TavuByteBuf{work.data(), k + 512}, k), SEC_ERR_INVALID_KEY_LEN);
    std::memset(work.data(), 0xC0, k);
    EXPECT_EQ(TavuRsaPad_pad(&none, TavuByteBuf{work.data(), k + 512}, k), 0u);
    EXPECT_EQ(TavuRsaPad_pad(&none, TavuByteBuf{work.data(), k + 512}, k + 1), SEC_ERR_LARGE_DATA);
}

} // namespace
