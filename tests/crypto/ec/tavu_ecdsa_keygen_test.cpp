// EC key-pair generators: pairs checked with OpenSSL's arithmetic, the
// layout of the key halves, signatures with the new keys verified by
// OpenSSL, the compressed base point, and the trimming of number elements.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>

#include <cstring>

#include "crypto/ec/tavu_ecdsa.h"
#include "crypto/ec/tavu_ecdsa_keygen.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "ec_test_util.h"

using ectest::Bn;
using ectest::Bytes;
using ectest::Group;
using ectest::newBn;
using ectest::Point;
using tavu_test::toHex;

namespace {

// Generates EC key pairs on prime and binary curves and checks them against OpenSSL. setFromGroup
// turns an OpenSSL group into the generator's parameters, which must be set before newPair can
// succeed; pub and prv then return the two halves. The private half is d followed by the curve's
// tail, and the public half is x, y and the same tail, which takeElement pulls apart. Further
// tests cover a failing random source, a base point given only by the parity of y, and the
// trimming of leading zeros.
TavuByteBuf view(const Bytes &b) { return TavuByteBuf_of(b.data(), static_cast<uint32_t>(b.size())); }
// Copies the bytes out, so a half saved by a test stays as it was when the generator later makes
// another pair.
Bytes bytesOf(TavuByteBuf v) { return Bytes(v.data, v.data + v.length); }

// Owns one generator of either kind. The calls go through the object's class table, so the same
// test body drives both the prime and the binary implementation.
struct Gen {
    TavuEcdsaKeyGen g;
    explicit Gen(bool prime) {
        RNGinitOnce();
        if (prime) TavuEcdsaPKeyGen_ctor(&g);
        else TavuEcdsa2PbKeyGen_ctor(&g);
    }
    ~Gen() { TavuObject_destroy(&g); }
    uint32_t newPair() { return TavuClassOf<TavuAsymKeyGenClass>(&g)->newKeyPair(&g); }
    Bytes pub() { return bytesOf(TavuClassOf<TavuAsymKeyGenClass>(&g)->getPubKey(&g)); }
    Bytes prv() { return bytesOf(TavuClassOf<TavuAsymKeyGenClass>(&g)->getPrvKey(&g)); }
};

// The generator's parameters from OpenSSL's group, as the key-pair creator
// passes them: exponents {m, k1, k1, k2, k3}, then p, a, b, Gx, Gy, n, h.
int setFromGroup(TavuEcdsaKeyGen *gen, const EC_GROUP *g, const BIGNUM *gyOverride = nullptr) {
    Bn p = newBn(), a = newBn(), b = newBn(), x = newBn(), y = newBn();
    EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), nullptr);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x.get(), y.get(), nullptr);
    const uint32_t type = ectest::fieldTypeOf(g);
    uint32_t exps[5] = {0, 0, 0, 0, 0};
    Bytes pb;
    // Only a prime field passes p as bytes. For a binary field pb stays empty and the exponents
    // describe the polynomial.
    if (type == TAVU_EC_FIELD_PRIME) {
        pb = ectest::bnBytes(p.get());
    } else if (type == TAVU_EC_FIELD_TRINOMIAL) {
        unsigned int k = 0;
        EC_GROUP_get_trinomial_basis(g, &k);
        exps[0] = static_cast<uint32_t>(EC_GROUP_get_degree(g));
        // A trinomial's single middle exponent fills both slots 1 and 2. c2tnb239v1, x^239 + x^36
        // + 1, gives {239, 36, 36, 0, 0}.
        exps[1] = exps[2] = k;
    } else {
        unsigned int k1 = 0, k2 = 0, k3 = 0;
        EC_GROUP_get_pentanomial_basis(g, &k1, &k2, &k3);
        exps[0] = static_cast<uint32_t>(EC_GROUP_get_degree(g));
        // OpenSSL returns the exponents in rising order. c2pnb163v1, x^163 + x^8 + x^2 + x + 1,
        // gives {163, 1, 1, 2, 8}.
        exps[1] = exps[2] = k1;
        exps[3] = k2;
        exps[4] = k3;
    }
    // The byte strings are named locals because view() only points into them, so they have to live
    // until setPara returns. gyOverride replaces the y coordinate, which lets a test pass a bare
    // parity.
    const Bytes ab = ectest::bnBytes(a.get()), bb = ectest::bnBytes(b.get()), xb = ectest::bnBytes(x.get()),
                yb = ectest::bnBytes(gyOverride != nullptr ? gyOverride : y.get()),
                nb = ectest::bnBytes(EC_GROUP_get0_order(g)), hb = ectest::bnBytes(EC_GROUP_get0_cofactor(g));
    return TavuEcdsaKeyGen_setPara(gen, type, exps, view(pb), view(ab), view(bb), view(xb), view(yb), view(nb),
                                   view(hb));
}

// One number element at *pos of a half: its content bytes.
Bytes takeElement(const Bytes &half, size_t *pos) {
    EXPECT_LE(*pos + 2, half.size());
    // The length is two bytes, high byte first: 0002 ABCD yields AB CD and moves *pos on by 4.
    const size_t len = static_cast<size_t>(half[*pos]) << 8 | half[*pos + 1];
    EXPECT_LE(*pos + 2 + len, half.size());
    Bytes out(half.begin() + static_cast<long>(*pos + 2), half.begin() + static_cast<long>(*pos + 2 + len));
    *pos += 2 + len;
    return out;
}

Bn bnOf(const Bytes &b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

class KeyPairs : public ::testing::TestWithParam<ectest::NamedCurve> {};

TEST_P(KeyPairs, PairsHoldUnderOpenSslArithmetic) {
    Group g = ectest::groupOf(GetParam().nid);
    Gen gen(GetParam().prime);
    EXPECT_EQ(0u, gen.pub().size()) << "no pair yet";
    EXPECT_EQ(0u, gen.prv().size());
    ASSERT_EQ(1, setFromGroup(&gen.g, g.get()));
    ASSERT_EQ(0u, gen.newPair());
    const Bytes prv = gen.prv(), pub = gen.pub();
    const uint32_t type = ectest::fieldTypeOf(g.get());
    // The degree rounded up to whole bytes: 163 bits give 21.
    const size_t fb = (static_cast<size_t>(EC_GROUP_get_degree(g.get())) + 7) / 8;

    size_t pos = 0;
    const Bytes d = takeElement(prv, &pos);
    EXPECT_LE(d.size(), fb);
    ASSERT_FALSE(d.empty());
    EXPECT_NE(0, d[0]) << "d in its exact length";
    EXPECT_EQ(toHex(ectest::keyTail(g.get(), type)), toHex(Bytes(prv.begin() + static_cast<long>(pos), prv.end())));
    pos = 0;
    const Bytes x = takeElement(pub, &pos), y = takeElement(pub, &pos);
    // Coordinates may be padded to whole 32-bit words, so the bound is fb rounded up to a multiple
    // of 4: 21 bytes allow 24.
    EXPECT_LE(x.size(), 4 * ((fb + 3) / 4));
    EXPECT_EQ(toHex(ectest::keyTail(g.get(), type)), toHex(Bytes(pub.begin() + static_cast<long>(pos), pub.end())));

    Bn bd = bnOf(d), bx = bnOf(x), by = bnOf(y);
    EXPECT_FALSE(BN_is_zero(bd.get()));
    EXPECT_LT(BN_cmp(bd.get(), EC_GROUP_get0_order(g.get())), 0);
    // Recomputes d G with OpenSSL; the public half must hold exactly this point.
    Point want = ectest::mulOf(g.get(), EC_GROUP_get0_generator(g.get()), bd.get());
    Bn wx = newBn(), wy = newBn();
    EC_POINT_get_affine_coordinates(g.get(), want.get(), wx.get(), wy.get(), nullptr);
    EXPECT_EQ(0, BN_cmp(wx.get(), bx.get()));
    EXPECT_EQ(0, BN_cmp(wy.get(), by.get()));

    // A signature with the new private half verifies with OpenSSL.
    EC_KEY *ec = EC_KEY_new();
    EC_KEY_set_group(ec, g.get());
    EC_KEY_set_private_key(ec, bd.get());
    // The verifying key is OpenSSL's own point, so the signature check doesn't depend on how the
    // public half was parsed.
    EC_KEY_set_public_key(ec, want.get());
    TavuEcdsaGen signer;
    TavuEcdsaGen_ctor(&signer);
    ASSERT_EQ(1, TavuAsym_setKey(&signer, view(prv)));
    const Bytes digest(20, 0x6B);
    // Starts as a failure value, so the check for 0 passes only if signing really writes it.
    uint32_t status = 1;
    const Bytes sig = bytesOf(TavuAsymSig_sigGen(&signer, view(digest), &status));
    ASSERT_EQ(0u, status);
    // ECDSA_verify returns 0 for a bad signature and -1 on an error, so only a comparison with 1
    // proves success.
    EXPECT_EQ(1, ECDSA_verify(0, digest.data(), 20, sig.data(), static_cast<int>(sig.size()), ec));
    TavuObject_destroy(&signer);
    EC_KEY_free(ec);
}

INSTANTIATE_TEST_SUITE_P(Named, KeyPairs, ::testing::ValuesIn(ectest::namedCurves()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyPairs, SecondPairReplacesTheFirst) {
    Group g = ectest::groupOf(NID_X9_62_prime256v1);
    Gen gen(true);
    ASSERT_EQ(1, setFromGroup(&gen.g, g.get()));
    ASSERT_EQ(0u, gen.newPair());
    const Bytes first = gen.prv(), firstPub = gen.pub();
    ASSERT_EQ(0u, gen.newPair());
    EXPECT_NE(toHex(first), toHex(gen.prv()));
    EXPECT_NE(toHex(firstPub), toHex(gen.pub()));
    size_t pos = 0;
    EXPECT_LE(takeElement(gen.prv(), &pos).size(), 32u);
    // Without a generator, newKeyPair reports failure as 1 and the getters return empty buffers.
    EXPECT_EQ(1u, TavuEcdsaPKeyGen_newKeyPair(nullptr));
    EXPECT_EQ(1u, TavuEcdsa2PbKeyGen_newKeyPair(nullptr));
    EXPECT_EQ(0u, TavuEcdsaKeyGen_getPubKey(nullptr).length);
    EXPECT_EQ(0u, TavuEcdsaKeyGen_getPrvKey(nullptr).length);
}

// A generator that fails after a given count of draws.
struct CountingRng {
    TavuObject obj;
    int left;
    void *inner;
};
// Passes the first left draws on to inner and then returns 0, which signals failure. With left = 1
// the first call succeeds and the second fails.
int countingGenerate(void *self, uint8_t *out, uint32_t len) {
    CountingRng *rng = static_cast<CountingRng *>(self);
    if (rng->left-- <= 0) return 0;
    return TavuRng_generate(rng->inner, out, len);
}
const TavuRngClass kCountingRng = {{&TavuRng_class.base, TavuEmptyMethod}, countingGenerate};

TEST(KeyPairs, AFailedDrawKeepsThePreviousPair) {
    Group g = ectest::groupOf(NID_X9_62_c2pnb163v1);
    Gen gen(false);
    ASSERT_EQ(1, setFromGroup(&gen.g, g.get()));
    // One draw is allowed, which is enough for the first pair here, and the second newPair then
    // fails. The generator's own source becomes inner, so that first draw is still real random
    // data.
    CountingRng rng{{&kCountingRng.base}, 1, gen.g.rng};
    gen.g.rng = &rng;
    ASSERT_EQ(0u, gen.newPair());
    const Bytes prv = gen.prv(), pub = gen.pub();
    EXPECT_EQ(1u, gen.newPair());
    // Both halves must survive the failure together; replacing just one would leave a d that
    // doesn't match its point.
    EXPECT_EQ(toHex(prv), toHex(gen.prv()));
    EXPECT_EQ(toHex(pub), toHex(gen.pub()));
}

TEST(KeyPairs, Secp521r1PointElementsAreTrimmedToTheField) {
    Group g = ectest::groupOf(NID_secp521r1);
    Gen gen(true);
    ASSERT_EQ(1, setFromGroup(&gen.g, g.get()));
    // A 521-bit coordinate takes 66 bytes, but 17 whole words take 68. The top byte holds a single
    // bit and is often zero, so several pairs are drawn to meet elements of different lengths.
    for (int i = 0; i < (ectest::kSanitized ? 2 : 6); i++) {
        ASSERT_EQ(0u, gen.newPair());
        const Bytes pub = gen.pub();
        size_t pos = 0;
        const Bytes x = takeElement(pub, &pos), y = takeElement(pub, &pos);
        EXPECT_LE(x.size(), 66u);
        EXPECT_LE(y.size(), 66u);
        EXPECT_NE(0, x[0]);
        EXPECT_NE(0, y[0]);
    }
}

TEST(KeyPairs, CompressedBasePoint) {
    Group g = ectest::groupOf(NID_X9_62_prime256v1);
    Bn gx = newBn(), gy = newBn();
    EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), gx.get(), gy.get(), nullptr);
    for (unsigned long parity : {0ul, 1ul}) {
        Gen gen(true);
        // With the check on, setPara takes the y argument as a parity, 0 or 1, and works out the
        // full coordinate from x.
        TavuEcdsaKeyGen_setCheck(&gen.g, 1);
        Bn py = newBn();
        BN_set_word(py.get(), parity);
        ASSERT_EQ(1, setFromGroup(&gen.g, g.get(), py.get())) << parity;
        Bn y = ectest::toBn(gen.g.para.base.y, TAVU_NUM_WORDS);
        EXPECT_EQ(static_cast<int>(parity), BN_is_odd(y.get()));
        // The curve equation has two roots for each x, y and p - y. As p is odd, exactly one of
        // them is odd, so the parity selects the root. One pass must return the standard y and the
        // other a value that adds up to p with it.
        if (static_cast<int>(parity) == BN_is_odd(gy.get())) {
            EXPECT_EQ(0, BN_cmp(y.get(), gy.get()));
        } else {
            Bn sum = newBn();
            BN_add(sum.get(), y.get(), gy.get());
            Bn p = newBn();
            EC_GROUP_get_curve(g.get(), p.get(), nullptr, nullptr, nullptr);
            EXPECT_EQ(0, BN_cmp(sum.get(), p.get())) << "the other root";
        }
        // The other root is -G, which generates the same group, so key pairs can be made from it
        // too.
        ASSERT_EQ(0u, gen.newPair());
    }
    Gen bad(true);
    TavuEcdsaKeyGen_setCheck(&bad.g, 1);
    Bn two = newBn();
    BN_set_word(two.get(), 2);
    // 2 is refused because only 0 and 1 are parities.
    EXPECT_EQ(0, setFromGroup(&bad.g, g.get(), two.get()));
    EXPECT_EQ(0, setFromGroup(&bad.g, g.get())) << "a full y is no parity";
    // Not on a binary field.
    Group bg = ectest::groupOf(NID_X9_62_c2pnb163v1);
    Gen binary(false);
    TavuEcdsaKeyGen_setCheck(&binary.g, 1);
    Bn one = newBn();
    BN_one(one.get());
    // The parity itself is valid, so the refusal is down to the binary field.
    EXPECT_EQ(0, setFromGroup(&binary.g, bg.get(), one.get()));
    EXPECT_EQ(0, TavuEcdsaKeyGen_setPara(nullptr, 1, nullptr, TavuByteBuf{}, TavuByteBuf{}, TavuByteBuf{},
                                         TavuByteBuf{}, TavuByteBuf{}, TavuByteBuf{}, TavuByteBuf{}));
}

// An element longer than fb loses all its leading zeros, even if that leaves it shorter than fb,
// and its length is rewritten. Later elements move up to close the gap: the row with three
// elements shrinks from 14 bytes to 10. All-zero elements stay whole.
TEST(KeyBlobTrim, Elements) {
    struct Row {
        const char *in;
        uint32_t fb;
        const char *out;
    };
    const Row rows[] = {
        {"0004 0000ABCD", 3, "0002 ABCD"},                  // longer than fb: leading zeros go
        {"0004 0000ABCD", 4, "0004 0000ABCD"},              // not longer
        {"0004 00000000", 2, "0004 00000000"},              // zero throughout
        {"0004 12345678", 2, "0004 12345678"},              // no leading zero
        {"0003 00AB01 0004 000000FF 0001 07", 2, "0002 AB01 0001 FF 0001 07"},
        {"0004 0000AB", 2, "0004 0000AB"},                  // runs past the blob: left
        {"0002 0001 0005 00", 1, "0001 01 0005 00"},        // the walk stops at the bad one
        {"", 4, ""},
    };
    for (const Row &row : rows) {
        Bytes b = tavu_test::hex(row.in);
        TavuByteBuf v = view(b);
        TavuEcKeyBlobTrim(&v, row.fb);
        // The result is read through v and not b, because v.length is what reflects the shortened
        // blob.
        EXPECT_EQ(toHex(tavu_test::hex(row.out)), toHex(v.data, v.length)) << row.in;
    }
    // A null blob must simply be ignored.
    TavuEcKeyBlobTrim(nullptr, 1);
}

} // namespace
