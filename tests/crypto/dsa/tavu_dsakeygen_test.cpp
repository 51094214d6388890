// DSA key pairs over the RFC 6979 appendix A.2.1 domain (1024-bit p, 160-bit
// q): y = g^x mod p checked with OpenSSL, the layout of the halves, and a
// signature with the new key verified by OpenSSL.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include "crypto/dsa/tavu_dsa.h"
#include "crypto/dsa/tavu_dsakeygen.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// Drives the DSA key generator through its class table and holds the result against OpenSSL. Gen
// loads the shared constants p, q and g into a fresh generator, newPair fills the two halves, and
// elements() splits a half back into numbers. The first test follows one pair from arithmetic to a
// signature that OpenSSL verifies, then draws a second pair. The other test swaps in a random
// source that fails and expects the earlier pair to stay.
const Bytes kP = hex("86F5CA03DCFEB225063FF830A0C769B9DD9D6153AD91D7CE27F787C43278B447E6533B86B18BED6E8A48B784A14C252C5BE0DBF60B8"
                     "6D6385BD2F12FB763ED8873ABFD3F5BA2E0A8C0A59082EAC056935E529DAF7C610467899C77ADEDFC846C881870B7B19B2B58F9BE05"
                     "21A17002E3BDD6B86685EE90B3D9A1B02B782B1779");
const Bytes kQ = hex("996F967F6C8E388D9E28D01E205FBA957A5698B1");
const Bytes kG = hex("07B0F92546150B62514BB771E2A0C0CE387F03BDA6C56B505209FF25FD3C133D89BBCD97E904E09114D9A7DEFDEADFC9078EA544D2E"
                     "401AEECC40BB9FBBF78FD87995A10A1C27CB7789B594BA7EFB5C4326A9FE59A070E136DB77175464ADCA417BE5DCE2F40D10A46A3A3"
                     "943F26AB7FD9C0398FF8C76EE0A56826A8A88F1DBD");

// Takes a copy, so a half read before a second newPair call can still be compared with the one
// that replaces it.
Bytes bytesOf(TavuByteBuf v) { return Bytes(v.data, v.data + v.length); }

// RNGinitOnce runs before the constructor, and the domain has to be set before newPair is called,
// since y is computed from p and g. The destructor releases the generator, so a test must copy
// what it needs beyond that.
struct Gen {
    TavuDsaKeyGen g;
    Gen() {
        RNGinitOnce();
        TavuDsaKeyGen_ctor(&g);
        TavuDh_setPara(&g, kP.data(), static_cast<uint32_t>(kP.size()), kQ.data(), static_cast<uint32_t>(kQ.size()),
                       kG.data(), static_cast<uint32_t>(kG.size()));
    }
    ~Gen() { TavuObject_destroy(&g); }
    uint32_t newPair() { return TavuClassOf<TavuAsymKeyGenClass>(&g)->newKeyPair(&g); }
    Bytes pub() { return bytesOf(TavuClassOf<TavuAsymKeyGenClass>(&g)->getPubKey(&g)); }
    Bytes prv() { return bytesOf(TavuClassOf<TavuAsymKeyGenClass>(&g)->getPrvKey(&g)); }
};

// The number elements of a half, with leading zero bytes dropped.
std::vector<Bytes> elements(const Bytes &half) {
    // Walks a run of elements, each a two-byte big-endian length and then that many bytes. For the
    // 160-bit q the length bytes 00 14 give 0 << 8 | 20 = 20, and pos moves on by 22.
    std::vector<Bytes> out;
    size_t pos = 0;
    while (pos + 2 <= half.size()) {
        const size_t len = static_cast<size_t>(half[pos]) << 8 | half[pos + 1];
        EXPECT_EQ(0u, len % 4) << "padded to whole words";
        EXPECT_LE(pos + 2 + len, half.size());
        Bytes v(half.begin() + static_cast<long>(pos + 2), half.begin() + static_cast<long>(pos + 2 + len));
        while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
        out.push_back(v);
        pos += 2 + len;
    }
    // A single byte left at the end stops the loop, because a length needs two, and shows up here
    // as a mismatch.
    EXPECT_EQ(pos, half.size());
    return out;
}

TEST(DsaKeyGen, PairMatchesOpenSslAndSigns) {
    Gen gen;
    EXPECT_EQ(0u, gen.pub().size()) << "no pair yet";
    ASSERT_EQ(0u, gen.newPair());
    const std::vector<Bytes> pub = elements(gen.pub()), prv = elements(gen.prv());
    // Four elements a half: y, p, q, g in the public one, and in the private one x first, followed
    // by p.
    ASSERT_EQ(4u, pub.size());
    ASSERT_EQ(4u, prv.size());
    EXPECT_EQ(toHex(kP), toHex(pub[1]));
    EXPECT_EQ(toHex(kQ), toHex(pub[2]));
    EXPECT_EQ(toHex(kG), toHex(pub[3]));
    EXPECT_EQ(toHex(kP), toHex(prv[1]));

    BnPtr x = pk_test::bnOf(prv[0]), y = pk_test::bnOf(pub[0]), p = pk_test::bnOf(kP), q = pk_test::bnOf(kQ),
          g = pk_test::bnOf(kG), want(BN_new());
    BN_CTX *ctx = BN_CTX_new();
    // Together with the next check this pins x to 1 .. q - 1.
    EXPECT_FALSE(BN_is_zero(x.get()));
    EXPECT_LT(BN_cmp(x.get(), q.get()), 0);
    BN_mod_exp(want.get(), g.get(), x.get(), p.get(), ctx);
    EXPECT_EQ(0, BN_cmp(want.get(), y.get())) << "y = g^x mod p";
    BN_CTX_free(ctx);

    // Sign with the private half, verify with OpenSSL.
    TavuDsaGen signer;
    TavuDsaGen_ctor(&signer);
    // The generated half goes to the signer byte for byte, so this also shows that setKey reads
    // the layout newKeyPair writes.
    ASSERT_EQ(1, TavuAsym_setKey(&signer, TavuByteBuf_of(gen.g.prv, gen.g.prvLen)));
    const Bytes msg = {'k', 'e', 'y', 's'};
    // The signer is given the finished digest, while OpenSSL gets the message and hashes it
    // itself. SHA-256 yields 256 bits and q has 160, so both sides must also shorten the digest in
    // the same way.
    const Bytes digest = tavu_test::opensslDigest("SHA256", msg);
    uint32_t status = 1;
    const Bytes sig = bytesOf(TavuAsymSig_sigGen(&signer, TavuByteBuf_of(digest.data(), 32), &status));
    ASSERT_EQ(0u, status);
    pk_test::PkeyPtr ossl = pk_test::openSslKey(
        "DSA", {{OSSL_PKEY_PARAM_FFC_P, kP}, {OSSL_PKEY_PARAM_FFC_Q, kQ}, {OSSL_PKEY_PARAM_FFC_G, kG},
                {OSSL_PKEY_PARAM_PUB_KEY, pub[0]}},
        false);
    ASSERT_NE(nullptr, ossl);
    EXPECT_EQ(1, pk_test::openSslVerify(ossl.get(), EVP_sha256(), msg, sig));
    TavuObject_destroy(&signer);

    // The next pair replaces this one.
    const Bytes firstPrv = gen.prv();
    ASSERT_EQ(0u, gen.newPair());
    EXPECT_NE(toHex(firstPrv), toHex(gen.prv()));
    EXPECT_EQ(1u, TavuDsaKeyGen_newKeyPair(nullptr));
}

// Returns 0, the failure result, and leaves the output buffer untouched.
int failGenerate(void *, uint8_t *, uint32_t) { return 0; }
const TavuRngClass kFailingRng = {{&TavuRng_class.base, TavuEmptyMethod}, failGenerate};

TEST(DsaKeyGen, AFailedDrawKeepsThePreviousPair) {
    Gen gen;
    ASSERT_EQ(0u, gen.newPair());
    const Bytes pub = gen.pub(), prv = gen.prv();
    TavuObject failing{&kFailingRng.base};
    // Replaced only after the first pair was made with the generator's own source, so there is a
    // pair to preserve.
    gen.g.rng = &failing;
    EXPECT_EQ(1u, gen.newPair());
    EXPECT_EQ(toHex(pub), toHex(gen.pub()));
    EXPECT_EQ(toHex(prv), toHex(gen.prv()));
}

} // namespace
