#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_ansix931.h"
#include "crypto/rng/x931_test_vectors.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;
using namespace x931_vectors;

namespace {

// Entropy seam: hands out a scripted byte stream and records the requests;
// fails from the given request on (1-based; 0: never).
struct ScriptedEntropy {
    Bytes stream;
    size_t pos = 0;
    std::vector<size_t> requests;
    size_t failFrom = 0;
};
ScriptedEntropy g_entropy;

int scriptedEntropy(void *buf, size_t len) {
    g_entropy.requests.push_back(len);
    if (g_entropy.failFrom != 0 && g_entropy.requests.size() >= g_entropy.failFrom) return -1;
    if (g_entropy.pos + len > g_entropy.stream.size()) return -1;
    std::memcpy(buf, g_entropy.stream.data() + g_entropy.pos, len);
    g_entropy.pos += len;
    return 0;
}

class LibraryRngTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_entropy = ScriptedEntropy{};
        Bytes key = hex(kKey), v = hex(kV);
        g_entropy.stream = key;
        g_entropy.stream.insert(g_entropy.stream.end(), v.begin(), v.end());
        initCountingDt(&dt_);
        RNG_resetForTest();
        RNG_setEntropySourceForTest(scriptedEntropy);
        RNG_setDtSourceForTest(&dt_);
    }
    void TearDown() override {
        RNG_setEntropySourceForTest(nullptr);
        RNG_setDtSourceForTest(nullptr);
        RNG_resetForTest();
    }
    CountingDt dt_;
};

// Key, then V, drawn from the entropy source; DT from the seam: the library
// generator reproduces the published outputs through CRYPT_random.
TEST_F(LibraryRngTest, PublishedVectorsThroughCryptRandom) {
    EXPECT_EQ(nullptr, TavuDefaultRng.load());
    // Refused requests build the generator but draw nothing.
    uint8_t one = 0;
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_random(nullptr, 16));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_random(&one, 0));
    EXPECT_NE(nullptr, TavuDefaultRng.load());

    Bytes out(48);
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(out.data(), 17));
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(out.data() + 17, 16));
    EXPECT_EQ(kR1 + kR2.substr(0, 2) + kR3, toHex(out.data(), 33));
    EXPECT_EQ((std::vector<size_t>{16, 16}), g_entropy.requests);

    // Later initialisations build nothing again.
    EXPECT_EQ(SEC_SUCCESS, RNGinitOnce());
    EXPECT_EQ((std::vector<size_t>{16, 16}), g_entropy.requests);

    // The default generator is the TavuRng that signers hold.
    void *rng = TavuDefaultRng.load();
    EXPECT_EQ(1, TavuObject_isA(rng, TavuClassHdr(TavuRng_class)));
}

// Before the generator is built there is no encryptor to key: RNGsetKey
// draws nothing and reports failure, and the build keys the generator
// itself. Once it is built, RNGsetKey installs a fresh key.
TEST_F(LibraryRngTest, SetKeyBeforeTheBuildKeysNothing) {
    EXPECT_EQ(0, RNGsetKey());
    EXPECT_TRUE(g_entropy.requests.empty());
    Bytes out(16);
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(out.data(), 16));
    EXPECT_EQ(kR1, toHex(out));

    Bytes next = hex(kV);
    g_entropy.stream.insert(g_entropy.stream.end(), next.begin(), next.end());
    EXPECT_EQ(1, RNGsetKey());
    EXPECT_EQ((std::vector<size_t>{16, 16, 16}), g_entropy.requests);
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(out.data(), 16));
    EXPECT_NE(kR2, toHex(out)) << "the new key was not installed";
}

// A failing entropy source: whether the key or V cannot be drawn, the build
// fails, nothing is produced, and a later call tries again.
TEST_F(LibraryRngTest, FailingEntropyProducesNothing) {
    for (size_t failFrom : {1u, 2u}) {
        SetUp();
        g_entropy.failFrom = failFrom;
        EXPECT_EQ(TAVU_RNG_ERR_GEN_FAIL, RNGinitOnce()) << "failing draw " << failFrom;
        Bytes out(32, 0xAA);
        EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_random(out.data(), 32));
        EXPECT_EQ(Bytes(32, 0xAA), out) << "bytes left the generator";
        // Holders of the default generator get nothing either.
        void *rng = TavuDefaultRng.load();
        if (rng != nullptr) {
            EXPECT_EQ(0, TavuRng_generate(rng, out.data(), 32));
        }
        EXPECT_EQ(Bytes(32, 0xAA), out);

        // The source recovers: the next call keys and seeds afresh.
        g_entropy.failFrom = 0;
        g_entropy.pos = 0;
        ASSERT_EQ(SEC_SUCCESS, CRYPT_random(out.data(), 16));
        EXPECT_EQ(kR1, toHex(out.data(), 16));
    }
}

// With the kernel's source every build has its own key and V: two builds in
// the same second on the same thread (so the same DT) still differ.
TEST(LibraryRng, KernelEntropyMakesEachBuildDifferent) {
    RNG_resetForTest();
    Bytes a(32), b(32);
    ASSERT_EQ(SEC_SUCCESS, RNGinitOnce());
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(a.data(), 32));
    RNG_resetForTest();
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(b.data(), 32));
    EXPECT_NE(a, b);
    Bytes c(32);
    ASSERT_EQ(SEC_SUCCESS, CRYPT_random(c.data(), 32));
    EXPECT_NE(b, c);
    EXPECT_NE(Bytes(32, 0), c);
}

TEST(LibraryRng, CreatorTable) {
    uint32_t row = 99;
    EXPECT_EQ(1, CRYPT_findRngCreator(TavuRngCreatorTable, &row));
    EXPECT_EQ(0u, row);
    EXPECT_EQ(static_cast<uint32_t>(CID_RNG_SW), TavuRngCreatorTable[row].cid);

    // Only CID_RNG_SW counts; the hardware id has no row.
    const TavuRngCreatorRow hwOnly[] = {{CID_RNG_HW, RNG_SW_creat}, {0, nullptr}};
    const TavuRngCreatorRow empty[] = {{0, nullptr}};
    const TavuRngCreatorRow second[] = {{CID_RNG_HW, RNG_SW_creat}, {CID_RNG_SW, RNG_SW_creat}, {0, nullptr}};
    row = 99;
    EXPECT_EQ(0, CRYPT_findRngCreator(hwOnly, &row));
    EXPECT_EQ(0, CRYPT_findRngCreator(empty, &row));
    EXPECT_EQ(0, CRYPT_findRngCreator(nullptr, &row));
    EXPECT_EQ(1, CRYPT_findRngCreator(second, &row));
    EXPECT_EQ(1u, row);
}

} // namespace
