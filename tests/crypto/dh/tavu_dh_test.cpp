// Diffie-Hellman: RFC 5114 appendix A.1, shared secrets equal to OpenSSL's
// for the RFC 2409 group 2 and RFC 3526 group 14 primes, the peer value
// range check and key-pair generation.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <set>

#include "crypto/common/sec_oid.h"
#include "crypto/dh/tavu_dh.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// Drops leading zero bytes but keeps the last byte, so 00 00 05 becomes 05 and a value of zero
// stays a single 00. Empty input comes back empty.
Bytes strip(Bytes b) {
    size_t first = 0;
    while (first + 1 < b.size() && b[first] == 0) first++;
    return Bytes(b.begin() + first, b.end());
}

Bytes group2Prime() {
    // Given null, OpenSSL makes a new number, which the BnPtr then owns and frees.
    BnPtr p(BN_get_rfc2409_prime_1024(nullptr));
    return pk_test::bnBytes(p.get());
}

Bytes group14Prime() {
    BnPtr p(BN_get_rfc3526_prime_2048(nullptr));
    return pk_test::bnBytes(p.get());
}

// DH keys keep their parameters as p, g, q.
KeyPtr dhKey(const Bytes &p, const Bytes &g, const Bytes &q, const Bytes &y, const Bytes &x) {
    // An empty y or x leaves that half of the key out: x alone makes a private key, y alone a
    // public one, both a pair.
    return pk_test::dlKey(CID_DH, p, g, q, y, x);
}

uint32_t derive(const SEC_PKEY_S *own, const SEC_PKEY_S *peer, Bytes *secret) {
    // The call is told nothing about the buffer's size, so there must be room for the longest
    // secret used here, 256 bytes for the 2048-bit prime. The 0xEE filling keeps bytes that were
    // never written from passing as zero padding.
    secret->assign(520, 0xEE);
    uint32_t len = 0;
    uint32_t rc = CRYPT_computeDHKey(own, peer, secret->data(), &len);
    // After an error the secret is empty, so a caller can't compare leftover filling by mistake.
    secret->resize(rc == 0 ? len : 0);
    return rc;
}

// The parameter key that the SSH key exchange passes: type 38 with the
// parameter record itself as the body.
struct ParamKey {
    SEC_DlPara_S para{};
    SEC_PKEY_S key{};
    ParamKey(const Bytes &p, const Bytes &g) {
        pk_test::setBig(&para.first, p);
        pk_test::setBig(&para.second, g);
        // A length of 0 means that the group comes without q.
        para.third.length = 0;
        key.type = CID_DH;
        // The body points to the member next to it, so a ParamKey must outlive the calls that use
        // its key, and a copy would still point to the para of the original.
        key.body = &para;
        key.count = 1;
    }
};

class DhTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, since key generation needs the random
    // generator to be ready.
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(DhTest, Rfc5114GroupA1) {
    const Bytes p = hex("B10B8F96A080E01DDE92DE5EAE5D54EC52C99FBCFB06A3C69A6A9DCA52D23B616073E28675A23D189838EF1E2EE652C0"
                        "13ECB4AEA906112324975C3CD49B83BFACCBDD7D90C4BD7098488E9C219A73724EFFD6FAE5644738FAA31A4FF55BCCC0"
                        "A151AF5F0DC8B4BD45BF37DF365C1A65E68CFDA76D4DA708DF1FB2BC2E4A4371");
    const Bytes q = hex("F518AA8781A8DF278ABA4E7D64B7CB9D49462353");
    const Bytes g = hex("A4D1CBD5C3FD34126765A442EFB99905F8104DD258AC507FD6406CFF14266D31266FEA1E5C41564B777E690F5504F213"
                        "160217B4B01B886A5E91547F9E2749F4D7FBD7D3B9A92EE1909D0D2263F80A76A6A24C087A091F531DBF0A0169B6A28A"
                        "D662A4D18E73AFA32D779D5918D08BC8858F4DCEF97C2A24855E6EEB22B3B2E5");
    const Bytes xCavs = hex("B9A3B3AE8FEFC1A2930496507086F8455D48943E");
    const Bytes yCavs = hex("2A853B3D92197501B9015B2DEB3ED84F5E021DCC3E52F109D3273D2B7521281CBABE0E76FF5727FA8ACCE26956BA9A1F"
                            "CA26F20228D8693FEB10841D84A7360054ECE5A7F5B7A61AD3DFB3C60D2E43106D8727DA37DF9CCE95B478755D06BC"
                            "EA8F9D45965F75A5F3D1DF3701165FC9E50C4279CEB07F989540AE96D5D88ED776");
    const Bytes xIut = hex("9392C9F9EB6A7A6A9022F7D83E7223C6835BBDDA");
    const Bytes yIut = hex("717A6CB053371FF4A3B932941C1E5663F861A1D6AD34AE66576DFB98F6C6CBF9DDD5A56C7833F6BCFDFF095582AD868E"
                           "440E8D09FD769E3CECCDC3D3B1E4CFA057776CAAF9739B6A9FEE8E7411F8D6DAC09D6A4EDB46CC2B5D5203090EAE6126"
                           "311E53FD2C14B574E6A3109A3DA1BE41BDCEAA186F5CE06716A2B6A07B3C33FE");
    // The secret begins with 5C, so it fills all 128 bytes and can be compared directly, with no
    // leading zeros to strip.
    const Bytes z = hex("5C804F454D30D9C4DF85271F93528C91DF6B48AB5F80B3B59CAAC1B28F8ACBA9CD3E39F3CB614525D9521D2E644C53B8"
                        "07B810F340062F257D7D6FBFE8D5E8F072E9B6E9AFDA9413EAFB2E8B0699B1FB5A0CACEDDEAEAD7E9CFBB36AE2B42083"
                        "5BD83A19FB0B5E96BF8FA4D09E345525167ECD9155416F46F408ED31B63C6E6D");
    Bytes secret;
    // Own key of kind 2 (private only) and of kind 3 (pair), on both sides.
    KeyPtr iut = dhKey(p, g, q, Bytes(), xIut), cavsPub = dhKey(p, g, q, yCavs, Bytes());
    ASSERT_EQ(derive(iut.get(), cavsPub.get(), &secret), 0u);
    EXPECT_EQ(toHex(secret), toHex(z));
    // This peer key also holds a private value. Only its public half counts, so a pair is accepted
    // where a public key would do.
    KeyPtr cavs = dhKey(p, g, q, yCavs, xCavs), iutPub = dhKey(p, g, q, yIut, xIut);
    ASSERT_EQ(derive(cavs.get(), iutPub.get(), &secret), 0u);
    EXPECT_EQ(toHex(secret), toHex(z));
}

// Works in two stages: the prime and the generator 2 first become a key that holds parameters
// only, and the key pair is then generated from that. The caller owns the returned pair.
PkeyPtr openSslDhPair(const Bytes &p) {
    const Bytes g = {2};
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    // The builder only refers to these numbers, so they must stay alive until the parameter array
    // has been made from it.
    BnPtr bp = pk_test::bnOf(p), bg = pk_test::bnOf(g);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, bp.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, bg.get());
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *dom = nullptr, *key = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &dom, EVP_PKEY_KEY_PARAMETERS, params), 1);
    EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, dom, nullptr);
    EXPECT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    EXPECT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(dom);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return PkeyPtr(key);
}

Bytes openSslDerive(EVP_PKEY *own, EVP_PKEY *peer) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_derive_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx, peer), 1);
    // The first call, without a buffer, asks for the greatest possible length. The second sets len
    // to the length really written, which can be shorter because OpenSSL drops leading zero bytes
    // of a DH secret by default; hence the resize.
    EXPECT_EQ(EVP_PKEY_derive(ctx, nullptr, &len), 1);
    Bytes out(len);
    EXPECT_EQ(EVP_PKEY_derive(ctx, out.data(), &len), 1);
    out.resize(len);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

TEST_F(DhTest, SecretsEqualOpenSslForTheSshGroups) {
    for (const Bytes &p : {group2Prime(), group14Prime()}) {
        // Each round draws new pairs on both sides. The library derives from its private key and
        // OpenSSL's public value, OpenSSL from its private key and the library's public value, and
        // the two results must be the same number.
        for (int round = 0; round < 3; round++) {
            ParamKey params(p, Bytes{2});
            KeyPtr ours(CRYPT_PKEY_new());
            ASSERT_EQ(CRYPT_genKeyPair(&params.key, ours.get()), 0u);
            ASSERT_EQ(ours->type, CID_DH);
            const SEC_DlKey_S *body = pk_test::dlBody(ours.get());
            ASSERT_EQ(body->kind, SEC_PKEY_KIND_PAIR);
            const Bytes y = pk_test::bigBytes(body->pub);

            PkeyPtr theirs = openSslDhPair(p);
            const Bytes theirY = pk_test::param(theirs.get(), OSSL_PKEY_PARAM_PUB_KEY);
            // Only the public value is handed over, so the derivation can't lean on the other
            // side's private one.
            KeyPtr theirPub = dhKey(p, Bytes{2}, Bytes(), theirY, Bytes());
            Bytes secret;
            ASSERT_EQ(derive(ours.get(), theirPub.get(), &secret), 0u);

            PkeyPtr ourPubForOpenSsl = pk_test::openSslKey(
                "DH", {{OSSL_PKEY_PARAM_FFC_P, p}, {OSSL_PKEY_PARAM_FFC_G, Bytes{2}}, {OSSL_PKEY_PARAM_PUB_KEY, strip(y)}},
                false);
            const Bytes expected = openSslDerive(theirs.get(), ourPubForOpenSsl.get());
            // Both sides are stripped because their lengths follow different rules: the library
            // pads to whole words, OpenSSL leaves leading zeros out.
            EXPECT_EQ(toHex(strip(secret)), toHex(strip(expected)));
            // Word-padded: 4 x the significant words, not the prime's length.
            EXPECT_EQ(secret.size() % 4, 0u);
            // Fewer than four zero bytes may lead the secret. Four or more would mean a whole zero
            // word was kept, as padding to the length of the prime would do.
            EXPECT_LT(secret.size() - strip(secret).size(), 4u);
        }
    }
}

// Accepted are the values 2 to p - 2, and the cases sit on both sides of each border. The values
// 0, 1 and p - 1 would give a secret known in advance: 0, 1, or one of 1 and p - 1, whatever the
// private exponent is.
TEST_F(DhTest, PeerValuesOutOfRangeAreRefused) {
    const Bytes p = group2Prime();
    BnPtr bp = pk_test::bnOf(p);
    auto plus = [&](long d) {
        // Works on a copy, so bp remains p for the next call. The sign is split off because the
        // word functions of OpenSSL take unsigned amounts: plus(-2) subtracts 2.
        BnPtr v(BN_dup(bp.get()));
        if (d < 0)
            BN_sub_word(v.get(), static_cast<BN_ULONG>(-d));
        else
            BN_add_word(v.get(), static_cast<BN_ULONG>(d));
        return pk_test::bnBytes(v.get());
    };
    // The private key stays the same for all cases, so the peer value alone decides the result.
    KeyPtr own = dhKey(p, Bytes{2}, Bytes(), Bytes(), hex("0123456789abcdef"));
    struct Case {
        const char *name;
        Bytes y;
        uint32_t expected;
    } cases[] = {
        {"0", Bytes{0}, SEC_ERR_INVALID_PKEY}, {"1", Bytes{1}, SEC_ERR_INVALID_PKEY},
        {"p - 1", plus(-1), SEC_ERR_INVALID_PKEY}, {"p", p, SEC_ERR_INVALID_PKEY},
        {"p + 1", plus(1), SEC_ERR_INVALID_PKEY}, {"2", Bytes{2}, 0},
        {"p - 2", plus(-2), 0},
    };
    for (const Case &c : cases) {
        KeyPtr peer = dhKey(p, Bytes{2}, Bytes(), c.y, Bytes());
        Bytes secret;
        EXPECT_EQ(derive(own.get(), peer.get(), &secret), c.expected) << c.name;
    }
}

TEST_F(DhTest, SecretKeepsTheZeroBytesOfItsTopWord) {
    // x = 1 and y = 2^32 give z = 2^32: two words, 00 00 00 01 00 00 00 00.
    const Bytes p = group2Prime();
    // With an exponent of 1 the secret is the peer value itself, which makes its leading zeros
    // predictable.
    KeyPtr own = dhKey(p, Bytes{2}, Bytes(), Bytes(), Bytes{1});
    KeyPtr peer = dhKey(p, Bytes{2}, Bytes(), hex("0100000000"), Bytes());
    Bytes secret;
    ASSERT_EQ(derive(own.get(), peer.get(), &secret), 0u);
    // The secret is compared unstripped, since the three zero bytes at its front are the very
    // thing under test. Five significant bytes take two words, hence eight bytes.
    EXPECT_EQ(toHex(secret), "0000000100000000");
}

// Separates the error codes: a missing argument or missing key half gives SEC_ERR_INVALID_ARG, a
// key of another type SEC_ERR_INVALID_ALGID, and a key without a body SEC_ERR_INVALID_PKEY.
TEST_F(DhTest, ArgumentChecks) {
    const Bytes p = group2Prime();
    KeyPtr own = dhKey(p, Bytes{2}, Bytes(), Bytes(), Bytes{7});
    KeyPtr pubOnly = dhKey(p, Bytes{2}, Bytes(), Bytes{5}, Bytes());
    Bytes out(200);
    uint32_t len = 0;
    EXPECT_EQ(CRYPT_computeDHKey(own.get(), pubOnly.get(), out.data(), nullptr), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(CRYPT_computeDHKey(nullptr, pubOnly.get(), out.data(), &len), SEC_ERR_INVALID_ARG);
    // An own key that holds only the public value.
    EXPECT_EQ(CRYPT_computeDHKey(pubOnly.get(), pubOnly.get(), out.data(), &len), SEC_ERR_INVALID_ARG);
    // A peer key without the public value.
    EXPECT_EQ(CRYPT_computeDHKey(own.get(), own.get(), out.data(), &len), SEC_ERR_INVALID_ARG);
    // The foreign key is complete, with public and private value, so only its type can be the
    // reason for the refusal, whether it is the own key or the peer's.
    KeyPtr dsa = pk_test::dlKey(CID_DSA, p, Bytes{3}, Bytes{2}, Bytes{5}, Bytes{7});
    EXPECT_EQ(CRYPT_computeDHKey(dsa.get(), pubOnly.get(), out.data(), &len), SEC_ERR_INVALID_ALGID);
    EXPECT_EQ(CRYPT_computeDHKey(own.get(), dsa.get(), out.data(), &len), SEC_ERR_INVALID_ALGID);
    // Borrows the body of a good DH key and changes only the type. It is a plain struct that frees
    // nothing, so own remains the owner of the body.
    SEC_PKEY_S odd = {33, own->body, 1};
    EXPECT_EQ(CRYPT_DH_checkArgs(&odd, pubOnly.get(), out.data(), &len), SEC_ERR_INVALID_ALGID);
    SEC_PKEY_S empty = {CID_DH, nullptr, 1};
    EXPECT_EQ(CRYPT_DH_checkArgs(&empty, pubOnly.get(), out.data(), &len), SEC_ERR_INVALID_PKEY);
}

// The group is small enough to check each result by plain arithmetic. With private values 3 and 4
// the public ones are 5^3 mod 23 = 10 and 5^4 mod 23 = 4, and both sides reach 10^4 = 4^3 = 5^12 =
// 18 mod 23.
TEST_F(DhTest, SmallGroupPairsAgree) {
    // p = 23, g = 5 (no q).
    ParamKey params(Bytes{23}, Bytes{5});
    KeyPtr a(CRYPT_PKEY_new()), b(CRYPT_PKEY_new());
    for (int round = 0; round < 20; round++) {
        ASSERT_EQ(CRYPT_genKeyPair(&params.key, a.get()), 0u);
        ASSERT_EQ(CRYPT_genKeyPair(&params.key, b.get()), 0u);
        // Turns a stored number into a machine word, which is enough for values below 23.
        auto value = [](const SEC_BigInt_S &n) {
            BnPtr v = pk_test::bnOf(pk_test::bigBytes(n));
            return BN_get_word(v.get());
        };
        const SEC_DlKey_S *ka = pk_test::dlBody(a.get()), *kb = pk_test::dlBody(b.get());
        unsigned long xa = value(ka->priv), ya = value(ka->pub), xb = value(kb->priv), yb = value(kb->pub);
        ASSERT_GE(xa, 1u);
        // The private value lies between 1 and p - 2 = 21.
        ASSERT_LE(xa, 21u);
        unsigned long expect = 1;
        // Raises 5 to the power xa by repeated multiplication. Reducing at each step keeps the
        // product at 22 * 5 = 110 at most.
        for (unsigned long i = 0; i < xa; i++) expect = expect * 5 % 23;
        EXPECT_EQ(ya, expect);
        // Generation can produce a public value that the derivation refuses as a peer: the private
        // value 11 gives 5^11 mod 23 = 22, which is p - 1. Such rounds are skipped after the check
        // of the pair itself.
        if (ya <= 1 || ya >= 22 || yb <= 1 || yb >= 22) continue; // outside the peer range
        Bytes s1, s2;
        ASSERT_EQ(derive(a.get(), b.get(), &s1), 0u);
        ASSERT_EQ(derive(b.get(), a.get(), &s2), 0u);
        EXPECT_EQ(s1, s2);
        unsigned long z = 1;
        // Computes the secret straight from both private values, independent of either derivation:
        // 5 to the power xa * xb, at most 441 steps.
        for (unsigned long i = 0; i < xa * xb; i++) z = z * 5 % 23;
        // The secret comes as a full word, for example 00 00 00 12 for 18, so it is stripped
        // before it is compared with the single byte.
        EXPECT_EQ(toHex(strip(s1)), toHex(Bytes{static_cast<uint8_t>(z)}));
    }
}

TEST_F(DhTest, PrivateExponentsSpanTheGroup) {
    // A short draw (a few random bytes reduced modulo p - 1) gives keys that
    // still agree; only their size shows it. Over many draws every exponent
    // is close to the prime's length (one below it by 32 bits or more has a
    // chance of 2^-32), and the longest reaches it.
    for (const Bytes &p : {group2Prime(), group14Prime()}) {
        BnPtr prime = pk_test::bnOf(p);
        // The limits below are counted from the real bit length of the prime, so one loop serves
        // both groups.
        const int bits = BN_num_bits(prime.get());
        ParamKey params(p, Bytes{2});
        int longest = 0;
        std::set<Bytes> seen;
        for (int round = 0; round < 48; round++) {
            KeyPtr key(CRYPT_PKEY_new());
            ASSERT_EQ(CRYPT_genKeyPair(&params.key, key.get()), 0u);
            // Stripped values go into the set, so equal exponents are equal there whatever their
            // padding.
            const Bytes x = strip(pk_test::bigBytes(pk_test::dlBody(key.get())->priv));
            BnPtr xn = pk_test::bnOf(x);
            const int xbits = BN_num_bits(xn.get());
            EXPECT_GE(xbits, bits - 32) << "round " << round;
            // The size limit works from below only; this one makes sure that the exponent also
            // stays under the prime.
            EXPECT_LT(BN_cmp(xn.get(), prime.get()), 0);
            longest = std::max(longest, xbits);
            seen.insert(x);
        }
        // An even draw falls below bits - 1 about one time in four, so 48 such draws in a row have
        // a chance of about 2^-96.
        EXPECT_GE(longest, bits - 1);
        // A repeated exponent would make the set smaller than the number of rounds.
        EXPECT_EQ(seen.size(), 48u);
    }
}

TEST_F(DhTest, FailedDrawGivesNoKey) {
    TavuDhKeyGen gen;
    // The constructor has to run before any other use of gen, and TavuObject_destroy at the end is
    // its counterpart.
    TavuDhKeyGen_ctor(&gen);
    const Bytes p = group2Prime();
    // The temporary that holds the generator 2 lives only until this statement ends, so its
    // pointer is valid just for the call. The null and 0 at the end stand for a group without q.
    TavuDh_setPara(&gen, p.data(), static_cast<uint32_t>(p.size()), Bytes{2}.data(), 1, nullptr, 0);
    pk_test::ReplayRng failing;
    pk_test::initReplay(&failing, {}, true);
    // Replaces the random source before the pair is made; here each draw fails. The result 1
    // reports the failure, and the private key must still have no data.
    gen.rng = &failing;
    EXPECT_EQ(TavuDhKeyGen_newKeyPair(&gen), 1u);
    EXPECT_EQ(TavuDhKeyGen_getPrvKey(&gen).data, nullptr);

    // All-zero draws would give x = 0: drawn again, then refused.
    pk_test::ReplayRng zeros;
    pk_test::initReplay(&zeros, {});
    gen.rng = &zeros;
    EXPECT_EQ(TavuDhKeyGen_newKeyPair(&gen), 1u);
    // More than one draw shows that a zero exponent is tried again before generation gives up. The
    // end of the test shows that these attempts are limited.
    EXPECT_GT(zeros.draws, 1);
    EXPECT_EQ(TavuDhKeyGen_getPubKey(&gen).length, 0u);
    TavuObject_destroy(&gen);
}

TEST_F(DhTest, GenerationReplacesAnExistingBody) {
    // The second pair releases the first body (ASan reports a leak otherwise).
    ParamKey params(group2Prime(), Bytes{2});
    KeyPtr key(CRYPT_PKEY_new());
    ASSERT_EQ(CRYPT_genKeyPair(&params.key, key.get()), 0u);
    // The public value is copied out before the second generation, because the body it is read
    // from does not survive that call.
    const Bytes first = pk_test::bigBytes(pk_test::dlBody(key.get())->pub);
    ASSERT_EQ(CRYPT_genKeyPair(&params.key, key.get()), 0u);
    // A different public value shows that the key really holds the new pair and not the first one.
    EXPECT_NE(pk_test::bigBytes(pk_test::dlBody(key.get())->pub), first);
    EXPECT_EQ(key->count, 1u);
    // A parameter key of a type without a key-pair row.
    SEC_PKEY_S rsaParams = {CID_ECDSA192, &params.para, 1};
    EXPECT_EQ(CRYPT_genKeyPair(&rsaParams, key.get()), SEC_ERR_UNDEFINED_KEY_OP);
    EXPECT_EQ(CRYPT_genKeyPair(nullptr, key.get()), SEC_ERR_INVALID_ARG);
}

} // namespace
