// ECDSA and SM2 signers and verifiers against OpenSSL: signatures made here
// verified by OpenSSL and the other way round, digest truncation, refused
// signatures and keys, and the Wycheproof P-256 ECDSA vectors.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <fstream>
#include <set>

#include "crypto/ec/tavu_ecdsa.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "ec_test_util.h"
#include "tavu_sftposal.h"

using ectest::Bn;
using ectest::BnCtx;
using ectest::Bytes;
using ectest::Group;
using ectest::newBn;
using ectest::Point;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// Passes on the vector's address and its size cut to 32 bits, so b has to stay alive for as long
// as the result may be read. A temporary built inside a call's argument list lives until that full
// expression ends, which is long enough for a key load.
TavuByteBuf view(const Bytes &b) { return TavuByteBuf_of(b.data(), static_cast<uint32_t>(b.size())); }
// Copies the bytes out. ourSign and sm2Sign rely on this: the return value is built before the
// local signer is destroyed, so nothing they return points into the signer.
Bytes bytesOf(TavuByteBuf v) { return Bytes(v.data, v.data + v.length); }

// A signer or verifier on the stack, destroyed at the end; the library
// generator is built first, since the signers take it at construction.
template <class T> struct Obj {
    T o;
    Obj(void (*ctor)(T *)) {
        RNGinitOnce();
        ctor(&o);
    }
    // Cleanup is tied to the scope, so an ASSERT that leaves the test early still destroys the
    // object. Do not copy an Obj: both copies would be passed to TavuObject_destroy.
    ~Obj() { TavuObject_destroy(&o); }
};

// One OpenSSL key pair on a curve with its key halves.
struct Key {
    Group group;
    EC_KEY *ec = nullptr;
    Bytes priv, pub;
    // OpenSSL generates the pair, then the same d and Q are written out as the two blobs that
    // TavuAsym_setKey reads. Both libraries therefore work with one key, and either can check the
    // other's signatures.
    explicit Key(int nid) : group(ectest::groupOf(nid)) {
        ec = EC_KEY_new();
        EC_KEY_set_group(ec, group.get());
        EC_KEY_generate_key(ec);
        priv = ectest::privateHalf(group.get(), EC_KEY_get0_private_key(ec));
        pub = ectest::publicHalf(group.get(), EC_KEY_get0_public_key(ec));
    }
    // ec is a plain owning pointer, so a copied Key would free it twice; pass a Key by reference.
    ~Key() { EC_KEY_free(ec); }
    Bytes opensslSign(const Bytes &digest) const {
        // ECDSA_size is an upper bound. The DER length varies with the leading bytes of r and s,
        // so the buffer is cut to the length actually written; otherwise stray bytes would follow
        // the DER value and ourVerify would have to refuse it.
        Bytes sig(static_cast<size_t>(ECDSA_size(ec)));
        unsigned int len = 0;
        EXPECT_EQ(1, ECDSA_sign(0, digest.data(), static_cast<int>(digest.size()), sig.data(), &len, ec));
        sig.resize(len);
        return sig;
    }
    // OpenSSL answers 1 for valid, 0 for invalid and -1 for an error, so callers compare with 1
    // and do not treat the result as a boolean.
    int opensslVerify(const Bytes &digest, const Bytes &sig) const {
        return ECDSA_verify(0, digest.data(), static_cast<int>(digest.size()), sig.data(), static_cast<int>(sig.size()),
                            ec);
    }
};

// Makes a new signer for each call, so no state carries over between signatures. The status is
// left to the caller to check; here only the key load is expected to succeed.
Bytes ourSign(const Bytes &priv, const Bytes &digest, uint32_t *status) {
    Obj<TavuEcdsaGen> gen(TavuEcdsaGen_ctor);
    EXPECT_EQ(1, TavuAsym_setKey(&gen.o, view(priv)));
    return bytesOf(TavuAsymSig_sigGen(&gen.o, view(digest), status));
}

int ourVerify(const Bytes &pub, const Bytes &digest, const Bytes &sig) {
    Obj<TavuEcdsaVri> vri(TavuEcdsaVri_ctor);
    // A refused key gives -1, which keeps it apart from a refused signature. A test that expects 0
    // thus also proves that the key blob was accepted and that the refusal came from the
    // verification.
    if (TavuAsym_setKey(&vri.o, view(pub)) != 1) return -1;
    return TavuAsymVer_sigVri(&vri.o, view(sig), view(digest));
}

Bytes der(const BIGNUM *r, const BIGNUM *s) {
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes ownership of both numbers, hence the duplicates; the caller keeps r and
    // s. No range is checked here, which lets the tests encode values such as r = 0 or s = n.
    ECDSA_SIG_set0(sig, BN_dup(r), BN_dup(s));
    unsigned char *out = nullptr;
    // With out null, i2d_ECDSA_SIG allocates the buffer itself, and it has to be released with
    // OPENSSL_free once the bytes are copied.
    const int len = i2d_ECDSA_SIG(sig, &out);
    Bytes b(out, out + len);
    OPENSSL_free(out);
    ECDSA_SIG_free(sig);
    return b;
}

struct SigCase {
    const char *name;
    int nid;
    // In bytes, and chosen independently of the curve, so that a digest can be shorter or longer
    // than the order.
    size_t digestLen;
};

class EcdsaBothWays : public ::testing::TestWithParam<SigCase> {};

TEST_P(EcdsaBothWays, WithOpenSsl) {
    const SigCase &c = GetParam();
    Key key(c.nid);
    // Seeding with the curve's nid gives each curve its own digest, while the key pair is newly
    // generated on each run.
    tavu_test::TestRng rng(static_cast<uint64_t>(c.nid));
    const Bytes digest = rng.bytes(c.digestLen);

    // Starts at a value other than 0, so the check below passes only if the signer really writes
    // its status.
    uint32_t status = 7;
    const Bytes ours = ourSign(key.priv, digest, &status);
    ASSERT_EQ(0u, status);
    EXPECT_EQ(1, key.opensslVerify(digest, ours)) << "ours, verified by OpenSSL";
    EXPECT_EQ(1, ourVerify(key.pub, digest, ours)) << "ours, verified here";

    const Bytes theirs = key.opensslSign(digest);
    EXPECT_EQ(1, ourVerify(key.pub, digest, theirs)) << "OpenSSL's, verified here";

    Bytes wrongDigest = digest;
    // The change is made in the first byte because truncation drops bits from the end. With the
    // 64-byte digest on prime256v1 the last 32 bytes do not count, and a change there would leave
    // the signature valid.
    wrongDigest[0] ^= 0x01;
    EXPECT_EQ(0, ourVerify(key.pub, wrongDigest, theirs));
    Bytes wrongSig = theirs;
    // The last DER byte is the lowest byte of s. Flipping its low bit changes s by one and keeps
    // the encoding well formed, so the refusal has to come from the arithmetic and not from the
    // parser.
    wrongSig[wrongSig.size() - 1] ^= 0x01;
    EXPECT_EQ(0, ourVerify(key.pub, digest, wrongSig));
    Bytes longer = theirs;
    longer.push_back(0x00); // bytes after the DER value
    EXPECT_EQ(0, ourVerify(key.pub, digest, longer));
}

// The lengths cover three cases: equal to the order's size (prime256v1 with 32), longer
// (prime256v1 with 64) and shorter (secp521r1 with 20). On c2tnb191v1, 24 bytes are 192 bits, so
// fewer than eight bits are cut and truncating by whole bytes would not be enough.
INSTANTIATE_TEST_SUITE_P(Curves, EcdsaBothWays,
                         ::testing::Values(SigCase{"prime192v1", NID_X9_62_prime192v1, 20},
                                           SigCase{"prime256v1", NID_X9_62_prime256v1, 32},
                                           SigCase{"prime256v1_sha512", NID_X9_62_prime256v1, 64},
                                           SigCase{"secp384r1", NID_secp384r1, 48},
                                           SigCase{"secp521r1_sha1", NID_secp521r1, 20},
                                           SigCase{"sm2curve", NID_sm2, 32},
                                           SigCase{"c2pnb163v1", NID_X9_62_c2pnb163v1, 20},
                                           SigCase{"c2tnb191v1", NID_X9_62_c2tnb191v1, 24},
                                           SigCase{"c2tnb239v1", NID_X9_62_c2tnb239v1, 32}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EcDigestToNum, LeftmostBitsOfTheOrder) {
    struct Row {
        int nid;
        size_t len;
    };
    // 66 bytes on secp521r1 are 528 bits, which takes a shift by 7. The row with length 0 expects
    // the number 0 and not an error.
    const Row rows[] = {{NID_X9_62_prime256v1, 64}, {NID_secp521r1, 20}, {NID_X9_62_c2tnb191v1, 24},
                        {NID_X9_62_prime256v1, 32}, {NID_secp521r1, 66}, {NID_X9_62_c2pnb163v1, 0}};
    tavu_test::TestRng rng(5);
    for (const Row &row : rows) {
        Key key(row.nid);
        Obj<TavuEcdsaGen> gen(TavuEcdsaGen_ctor);
        ASSERT_EQ(1, TavuAsym_setKey(&gen.o, view(key.priv)));
        Bytes digest = rng.bytes(row.len);
        // Left uninitialised on purpose of the comparison below: toBn reads all TAVU_NUM_WORDS
        // words, so the conversion has to clear the high words too, even for a short digest.
        TavuNum e;
        ASSERT_EQ(0u, TavuEcDigestToNum(&gen.o, view(digest), e));
        // The standard's bits2int, with OpenSSL's numbers.
        const int nb = BN_num_bits(EC_GROUP_get0_order(key.group.get()));
        Bn want(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
        // For 64 bytes on prime256v1 the shift is 512 - 256 = 256 bits, which leaves the first 32
        // bytes. A digest no longer than the order is taken as it is, and nothing is reduced
        // modulo n.
        if (static_cast<int>(8 * digest.size()) > nb) BN_rshift(want.get(), want.get(), static_cast<int>(8 * digest.size()) - nb);
        EXPECT_EQ(ectest::hexOf(want.get()), ectest::hexOf(ectest::toBn(e, TAVU_NUM_WORDS).get()))
            << OBJ_nid2sn(row.nid) << " digest of " << row.len;
    }
    // This signer gets no key, so there is no order to truncate to and the call has to report the
    // key error.
    Obj<TavuEcdsaGen> empty(TavuEcdsaGen_ctor);
    TavuNum e;
    Bytes d(32);
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, TavuEcDigestToNum(&empty.o, view(d), e));
    // The signer still has no key, yet the size error is expected. The length check therefore has
    // to come before the key check.
    Bytes big(517);
    EXPECT_EQ(SEC_ERR_LARGE_DATA, TavuEcDigestToNum(&empty.o, view(big), e));
}

TEST(EcdsaVerify, RefusesOutOfRangeValues) {
    Key key(NID_X9_62_prime256v1);
    const Bytes digest(32, 0x5A);
    const Bytes good = key.opensslSign(digest);
    ECDSA_SIG *parsed = nullptr;
    // d2i_ECDSA_SIG moves the pointer past what it has read, so it gets a separate variable.
    const unsigned char *p = good.data();
    parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(good.size()));
    ASSERT_NE(nullptr, parsed);
    // r and s are borrowed from parsed, so it is freed only after the last signature has been
    // built from them.
    const BIGNUM *r = ECDSA_SIG_get0_r(parsed), *s = ECDSA_SIG_get0_s(parsed);
    const BIGNUM *n = EC_GROUP_get0_order(key.group.get());
    Bn zero = newBn(), sPlusN = newBn(), nMinusS = newBn();
    BN_zero(zero.get());
    // s + n has the same residue as s, so a verifier that merely reduced its input would accept
    // it. The range has to be checked before any reduction.
    BN_add(sPlusN.get(), s, n);
    // Replacing s by n - s negates the point computed in the verification. Its x coordinate stays
    // the same, so this signature must pass.
    BN_sub(nMinusS.get(), n, s);
    // The unchanged pair goes first: it shows that der() yields an acceptable encoding, so the
    // refusals below are due to the altered numbers.
    EXPECT_EQ(1, ourVerify(key.pub, digest, der(r, s)));
    EXPECT_EQ(1, ourVerify(key.pub, digest, der(r, nMinusS.get()))) << "s and n - s are both valid";
    EXPECT_EQ(0, ourVerify(key.pub, digest, der(zero.get(), s))) << "r = 0";
    EXPECT_EQ(0, ourVerify(key.pub, digest, der(r, zero.get()))) << "s = 0";
    EXPECT_EQ(0, ourVerify(key.pub, digest, der(r, n))) << "s = n";
    EXPECT_EQ(0, ourVerify(key.pub, digest, der(n, s))) << "r = n";
    EXPECT_EQ(0, ourVerify(key.pub, digest, der(r, sPlusN.get()))) << "s + n";
    EXPECT_EQ(0, ourVerify(key.pub, digest, Bytes())) << "empty";
    ECDSA_SIG_free(parsed);
}

TEST(EcdsaVerify, RefusesPublicPointsOffTheCurve) {
    Key key(NID_X9_62_prime256v1);
    const Bytes digest(32, 0x11);
    const Bytes sig = key.opensslSign(digest);
    ASSERT_EQ(1, ourVerify(key.pub, digest, sig));
    // The last byte of the y element.
    Bytes bad = key.pub;
    // The public blob starts with x and y, each preceded by a two-byte big-endian length.
    const uint32_t xl = static_cast<uint32_t>(bad[0]) << 8 | bad[1];
    // With xl = 32, y starts at 2 + 32 + 2 = 36, and its last byte is at 36 + 31 = 67. The lengths
    // stay intact, so the key still loads and ourVerify returns 0 and not -1.
    bad[2 + xl + 2 + 31] ^= 0x01;
    EXPECT_EQ(0, ourVerify(bad, digest, sig));
    // The point at infinity.
    Bytes inf = {0, 0, 0, 0};
    // The four zero bytes above are two elements of length 0 in place of x and y. The tail is the
    // unchanged rest of the blob, from index 68 when xl = 32.
    Bytes tail(key.pub.begin() + 2 + xl + 2 + 32, key.pub.end());
    inf.insert(inf.end(), tail.begin(), tail.end());
    EXPECT_EQ(0, ourVerify(inf, digest, sig));

    // On a binary curve too.
    Key bkey(NID_X9_62_c2pnb163v1);
    const Bytes bsig = bkey.opensslSign(digest);
    ASSERT_EQ(1, ourVerify(bkey.pub, digest, bsig));
    Bytes bbad = bkey.pub;
    const uint32_t bxl = static_cast<uint32_t>(bbad[0]) << 8 | bbad[1];
    // Offset 5 lies inside the 163-bit y, so again a coordinate changes and no length. For a given
    // x, a binary curve has only the points y and x + y.
    bbad[2 + bxl + 2 + 5] ^= 0x10;
    EXPECT_EQ(0, ourVerify(bbad, digest, bsig));
}

// A generator that fails.
int failGenerate(void *, uint8_t *, uint32_t) { return 0; }
// A class table whose generate entry returns 0 and leaves the buffer untouched.
const TavuRngClass kFailingRngClass = {{&TavuRng_class.base, TavuEmptyMethod}, failGenerate};
struct FailingRng {
    // The object is only a header pointing at the table above, which is enough for a signer that
    // reaches its generator through the class.
    TavuObject obj{&kFailingRngClass.base};
};

TEST(EcdsaSign, Statuses) {
    Key key(NID_X9_62_prime256v1);
    const Bytes digest(32, 0x22);
    uint32_t status = 0;
    // One signer goes through all the cases in turn, so each step starts from the key and
    // generator that the previous one left behind.
    Obj<TavuEcdsaGen> gen(TavuEcdsaGen_ctor);
    TavuByteBuf out = TavuAsymSig_sigGen(&gen.o, view(digest), &status);
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, status) << "no key";
    EXPECT_EQ(0u, out.length);
    status = 0;
    // The null signer is handed straight to TavuEcdsaGen_sigGen. The status was set back to 0
    // first, so the 1 must have been written by this call.
    TavuEcdsaGen_sigGen(nullptr, view(digest), &status);
    EXPECT_EQ(1u, status);

    ASSERT_EQ(1, TavuAsym_setKey(&gen.o, view(key.priv)));
    Bytes big(517, 1);
    TavuAsymSig_sigGen(&gen.o, view(big), &status);
    EXPECT_EQ(SEC_ERR_LARGE_DATA, status);

    FailingRng failing;
    // The signer's own generator is kept and put back afterwards. Without that, the later cases
    // could report the random error in place of their own, and the signer would keep a pointer to
    // a local object.
    void *saved = gen.o.rng;
    gen.o.rng = &failing;
    out = TavuAsymSig_sigGen(&gen.o, view(digest), &status);
    EXPECT_EQ(SEC_ERR_RANDOM_FAILED, status);
    EXPECT_EQ(0u, out.length);
    gen.o.rng = saved;

    // Field type 4 in the key blob.
    Bytes four = key.priv;
    const uint32_t dl = static_cast<uint32_t>(four[0]) << 8 | four[1];
    // The private blob is a two-byte length, dl bytes of d, then the field type at index 2 + dl.
    // Loading the key accepts the type 4; the error shows only when signing, with status 1.
    four[2 + dl] = 4;
    ASSERT_EQ(1, TavuAsym_setKey(&gen.o, view(four)));
    out = TavuAsymSig_sigGen(&gen.o, view(digest), &status);
    EXPECT_EQ(1u, status);
    EXPECT_EQ(0u, out.length);

    // Malformed halves are refused and leave no key.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2 + dl}, size_t{2 + dl + 3}, key.priv.size() - 1}) {
        // The cuts leave nothing, half a length field, d alone, d with three more bytes, and the
        // whole blob but its last byte.
        Bytes shortKey(key.priv.begin(), key.priv.begin() + static_cast<long>(cut));
        EXPECT_EQ(0, TavuAsym_setKey(&gen.o, view(shortKey))) << cut;
        // The signer held a loaded key before the first cut. The key error shows that a failed
        // load also drops the earlier key and does not fall back on it.
        TavuAsymSig_sigGen(&gen.o, view(digest), &status);
        EXPECT_EQ(SEC_ERR_INVALID_PKEY, status) << cut;
    }
    Obj<TavuEcdsaVri> vri(TavuEcdsaVri_ctor);
    EXPECT_EQ(0, TavuAsym_setKey(&vri.o, view(Bytes(key.pub.begin(), key.pub.end() - 1))));
    // The verifier has no status argument, so a missing key gives the same 0 as a bad signature.
    EXPECT_EQ(0, TavuAsymVer_sigVri(&vri.o, view(digest), view(digest)));
}

TEST(EcdsaKeys, CompressedPointsAreDecompressed) {
    Key key(NID_X9_62_prime256v1);
    const Bytes digest(32, 0x33);
    const Bytes sig = key.opensslSign(digest);
    Bn x = newBn(), y = newBn();
    EC_POINT_get_affine_coordinates(key.group.get(), EC_KEY_get0_public_key(key.ec), x.get(), y.get(), nullptr);
    Bn parity = newBn();
    // For an x on the curve the two roots are y and p - y. As p is odd, one is even and the other
    // odd, so a single bit tells them apart.
    BN_set_word(parity.get(), BN_is_odd(y.get()) ? 1 : 0);
    Bytes pub = ectest::numElement(x.get());
    ectest::append(pub, ectest::numElement(parity.get()));
    ectest::append(pub, ectest::keyTail(key.group.get(), TAVU_EC_FIELD_PRIME));
    Obj<TavuEcdsaVri> vri(TavuEcdsaVri_ctor);
    // The flag is set before the key is loaded, and the same blob is loaded again after it is
    // cleared. With the flag off, the load still succeeds and the verification has to refuse the
    // point.
    vri.o.pubDecompress = 1;
    ASSERT_EQ(1, TavuAsym_setKey(&vri.o, view(pub)));
    EXPECT_EQ(1, TavuAsymVer_sigVri(&vri.o, view(sig), view(digest)));
    vri.o.pubDecompress = 0;
    ASSERT_EQ(1, TavuAsym_setKey(&vri.o, view(pub)));
    EXPECT_EQ(0, TavuAsymVer_sigVri(&vri.o, view(sig), view(digest))) << "(x, parity) is no point";

    // A base point given as (Gx, parity of Gy) for the signer.
    Bytes priv = ectest::numElement(EC_KEY_get0_private_key(key.ec), true);
    Bytes tail = ectest::keyTail(key.group.get(), TAVU_EC_FIELD_PRIME);
    // Replace the Gy element (the fifth of the seven) by the parity.
    size_t pos = 4;
    // Steps over the four elements before Gy. Each has a two-byte length in front, so an element
    // of 32 bytes moves pos by 34.
    for (int i = 0; i < 4; i++) pos += 2 + (static_cast<size_t>(tail[pos]) << 8 | tail[pos + 1]);
    // Includes the two length bytes, so that pos + gyLen is the start of the element after Gy.
    const size_t gyLen = 2 + (static_cast<size_t>(tail[pos]) << 8 | tail[pos + 1]);
    Bn gx = newBn(), gy = newBn();
    EC_POINT_get_affine_coordinates(key.group.get(), EC_GROUP_get0_generator(key.group.get()), gx.get(), gy.get(),
                                    nullptr);
    BN_set_word(parity.get(), BN_is_odd(gy.get()) ? 1 : 0);
    Bytes compressedTail(tail.begin(), tail.begin() + static_cast<long>(pos));
    ectest::append(compressedTail, ectest::numElement(parity.get()));
    // Everything after the old Gy is copied unchanged; the parity element is shorter, which the
    // length prefixes allow for.
    compressedTail.insert(compressedTail.end(), tail.begin() + static_cast<long>(pos + gyLen), tail.end());
    ectest::append(priv, compressedTail);
    Obj<TavuEcdsaGen> gen(TavuEcdsaGen_ctor);
    gen.o.baseDecompress = 1;
    ASSERT_EQ(1, TavuAsym_setKey(&gen.o, view(priv)));
    uint32_t status = 1;
    const Bytes ours = bytesOf(TavuAsymSig_sigGen(&gen.o, view(digest), &status));
    ASSERT_EQ(0u, status);
    EXPECT_EQ(1, key.opensslVerify(digest, ours));

    // Binary-field points cannot be decompressed here.
    Key bkey(NID_X9_62_c2pnb163v1);
    Obj<TavuEcdsaGen> bgen(TavuEcdsaGen_ctor);
    bgen.o.baseDecompress = 1;
    // Here the refusal comes from the key load itself and not from a later signature.
    EXPECT_EQ(0, TavuAsym_setKey(&bgen.o, view(bkey.priv)));
}

// ---- Wycheproof -------------------------------------------------------------------

TEST(EcdsaWycheproof, P256Sha256) {
    const std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    std::ifstream in(dir + "/wycheproof/ecdsa_secp256r1_sha256_test.json");
    if (!in) GTEST_SKIP() << "ecdsa_secp256r1_sha256_test.json not found";
    nlohmann::json doc = nlohmann::json::parse(in);
    Group g = ectest::groupOf(NID_X9_62_prime256v1);
    int checked = 0;
    // Sanitized builds are slow, so they run one test in four; the minimum at the end is lowered
    // to match.
    const size_t stride = ectest::kSanitized ? 4 : 1;
    for (const auto &group : doc["testGroups"]) {
        const Bytes uncompressed = hex(group["key"]["uncompressed"].get<std::string>());
        Point q(EC_POINT_new(g.get()));
        // OpenSSL parses the point and checks that it is on the curve before it is turned into
        // this library's key blob.
        ASSERT_EQ(1, EC_POINT_oct2point(g.get(), q.get(), uncompressed.data(), uncompressed.size(), nullptr));
        const Bytes pub = ectest::publicHalf(g.get(), q.get());
        // One verifier serves the whole group with its key loaded once, so a refused signature
        // must not disturb the checks that follow it.
        Obj<TavuEcdsaVri> vri(TavuEcdsaVri_ctor);
        ASSERT_EQ(1, TavuAsym_setKey(&vri.o, view(pub)));
        size_t i = 0;
        for (const auto &t : group["tests"]) {
            const std::string result = t["result"];
            // The index advances for skipped tests too. It restarts in each group, so with a
            // stride of 4 the tests 0, 4, 8 and so on are run, including the first of each group.
            if (i++ % stride != 0) continue;
            const Bytes msg = hex(t["msg"].get<std::string>()), sig = hex(t["sig"].get<std::string>());
            Bytes digest = tavu_test::opensslDigest("SHA256", msg);
            const int ok = TavuAsymVer_sigVri(&vri.o, view(sig), view(digest));
            const int id = t["tcId"];
            // A result other than these two is not judged, though the signature is still run and
            // counted.
            if (result == "valid") {
                EXPECT_EQ(1, ok) << "tcId " << id << " " << t["comment"];
            } else if (result == "invalid") {
                // Also every other encoding of a valid value: only DER is read.
                EXPECT_EQ(0, ok) << "tcId " << id << " " << t["comment"];
            }
            checked++;
        }
    }
    // Guards against a file whose groups are empty or no longer found, which would otherwise pass
    // without checking anything.
    EXPECT_GT(checked, ectest::kSanitized ? 80 : 300);
}

// ---- SM2 ----------------------------------------------------------------------------

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PctxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

// An OpenSSL SM2 key; its raw sign and verify take the given bytes as e.
struct Sm2Key {
    // The members are initialised in the order of declaration, so the key and the group are ready
    // when the constructor's body reads them.
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")};
    Group group = ectest::groupOf(NID_sm2);
    Bytes priv, pub;
    Bn d;
    Sm2Key() {
        BIGNUM *rawD = nullptr;
        // With rawD null, OpenSSL allocates the number and the caller owns it; d takes it over on
        // the next line.
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &rawD));
        d.reset(rawD);
        // An uncompressed SM2 point takes 1 + 32 + 32 = 65 bytes, so it fits.
        uint8_t oct[133];
        size_t octLen = 0;
        EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, oct, sizeof oct, &octLen));
        Point q(EC_POINT_new(group.get()));
        EXPECT_EQ(1, EC_POINT_oct2point(group.get(), q.get(), oct, octLen, nullptr));
        priv = ectest::privateHalf(group.get(), d.get());
        pub = ectest::publicHalf(group.get(), q.get());
    }
    Bytes sign(const Bytes &e) const {
        std::unique_ptr<EVP_PKEY_CTX, PctxFree> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        EXPECT_EQ(1, EVP_PKEY_sign_init(ctx.get()));
        size_t len = 0;
        // The call without a buffer only asks for the largest possible length. The second call
        // signs and sets len to the real DER length, to which the buffer is then cut.
        EXPECT_EQ(1, EVP_PKEY_sign(ctx.get(), nullptr, &len, e.data(), e.size()));
        Bytes sig(len);
        EXPECT_EQ(1, EVP_PKEY_sign(ctx.get(), sig.data(), &len, e.data(), e.size()));
        sig.resize(len);
        return sig;
    }
    int verify(const Bytes &e, const Bytes &sig) const {
        std::unique_ptr<EVP_PKEY_CTX, PctxFree> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        EXPECT_EQ(1, EVP_PKEY_verify_init(ctx.get()));
        return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), e.data(), e.size());
    }
};

Bytes sm2Sign(const Bytes &priv, const Bytes &e, uint32_t *status) {
    Obj<TavuSm2Gen> gen(TavuSm2Gen_ctor);
    EXPECT_EQ(1, TavuAsym_setKey(&gen.o, view(priv)));
    return bytesOf(TavuAsymSig_sigGen(&gen.o, view(e), status));
}

int sm2Verify(const Bytes &pub, const Bytes &e, const Bytes &sig) {
    Obj<TavuSm2Vri> vri(TavuSm2Vri_ctor);
    // As in ourVerify, -1 stands for a refused key and 0 for a refused signature.
    if (TavuAsym_setKey(&vri.o, view(pub)) != 1) return -1;
    return TavuAsymVer_sigVri(&vri.o, view(sig), view(e));
}

TEST(Sm2, BothWaysWithOpenSsl) {
    Sm2Key key;
    tavu_test::TestRng rng(2);
    const Bytes e = rng.bytes(32);
    uint32_t status = 7;
    // The signer is kept in the test and not hidden in sm2Sign, because its k is inspected after
    // the second signature.
    Obj<TavuSm2Gen> gen(TavuSm2Gen_ctor);
    ASSERT_EQ(1, TavuAsym_setKey(&gen.o, view(key.priv)));
    const Bytes first = bytesOf(TavuAsymSig_sigGen(&gen.o, view(e), &status));
    ASSERT_EQ(0u, status);
    const Bytes second = bytesOf(TavuAsymSig_sigGen(&gen.o, view(e), &status));
    ASSERT_EQ(0u, status);
    EXPECT_NE(toHex(first), toHex(second)) << "a fresh k for each signature";
    EXPECT_EQ(1, key.verify(e, first)) << "ours, verified by OpenSSL";
    EXPECT_EQ(1, key.verify(e, second));
    EXPECT_EQ(1, sm2Verify(key.pub, e, first));
    EXPECT_EQ(1, sm2Verify(key.pub, e, second));
    // The nonce of the last signature, k = s (1 + d) + r d mod n, is not
    // left in the signer.
    {
        const unsigned char *p = second.data();
        ECDSA_SIG *parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(second.size()));
        ASSERT_NE(nullptr, parsed);
        BnCtx ctx(BN_CTX_new());
        const BIGNUM *n = EC_GROUP_get0_order(key.group.get());
        Bn k = newBn(), t = newBn();
        BN_add(t.get(), key.d.get(), BN_value_one());
        BN_mod_mul(k.get(), ECDSA_SIG_get0_s(parsed), t.get(), n, ctx.get());
        BN_mod_mul(t.get(), ECDSA_SIG_get0_r(parsed), key.d.get(), n, ctx.get());
        BN_mod_add(k.get(), k.get(), t.get(), n, ctx.get());
        TavuNum kWords;
        ASSERT_TRUE(ectest::fromBn(kWords, TAVU_NUM_WORDS, k.get()));
        // 32 bytes hold the whole 256-bit nonce. The check needs the nonce of the second
        // signature, as that is the last one this signer made.
        EXPECT_NE(0, std::memcmp(kWords, gen.o.k, 32));
        ECDSA_SIG_free(parsed);
    }

    const Bytes theirs = key.sign(e);
    EXPECT_EQ(1, sm2Verify(key.pub, e, theirs)) << "OpenSSL's, verified here";
    Bytes wrong = e;
    // e is as long as the 256-bit order, so no bit is cut off and a change in the last byte counts
    // too.
    wrong[31] ^= 0x80;
    EXPECT_EQ(0, sm2Verify(key.pub, wrong, theirs));
    EXPECT_EQ(0, key.verify(wrong, first));
    // An SM2 signature is no ECDSA signature.
    EXPECT_EQ(0, ourVerify(key.pub, e, theirs));
}

TEST(Sm2, RefusesTheSumOfOrder) {
    // r + s = n gives t = 0.
    Sm2Key key;
    const Bytes e(32, 0x44);
    const BIGNUM *n = EC_GROUP_get0_order(key.group.get());
    Bn r = newBn(), s = newBn();
    // r = 12345 and s = n - 12345 are both within 1 to n - 1, so a range check alone lets them
    // through. The refusal has to come from testing t itself.
    BN_set_word(r.get(), 12345);
    BN_sub(s.get(), n, r.get());
    EXPECT_EQ(0, sm2Verify(key.pub, e, der(r.get(), s.get())));
    EXPECT_EQ(0, sm2Verify(key.pub, e, der(r.get(), n)));
}

// The SM2 verification equation with OpenSSL's arithmetic: t = r + s,
// x = (sG + tQ).x, r = (e + x) mod n.
bool sm2Holds(const EC_GROUP *g, const EC_POINT *q, const Bytes &e, const Bytes &sig) {
    const unsigned char *p = sig.data();
    ECDSA_SIG *parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    if (parsed == nullptr) return false;
    BnCtx ctx(BN_CTX_new());
    const BIGNUM *r = ECDSA_SIG_get0_r(parsed), *s = ECDSA_SIG_get0_s(parsed), *n = EC_GROUP_get0_order(g);
    // e is used whole, without truncation to the order, so callers must pass one that is not
    // longer than n.
    Bn t = newBn(), x = newBn(), ev(BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr)), v = newBn();
    BN_mod_add(t.get(), r, s, n, ctx.get());
    Point pt(EC_POINT_new(g));
    // EC_POINT_mul takes the generator's scalar first and then the point with its own, so this is
    // sG + tQ.
    EC_POINT_mul(g, pt.get(), s, q, t.get(), ctx.get());
    EC_POINT_get_affine_coordinates(g, pt.get(), x.get(), nullptr, ctx.get());
    BN_mod_add(v.get(), ev.get(), x.get(), n, ctx.get());
    const bool ok = BN_cmp(v.get(), r) == 0;
    ECDSA_SIG_free(parsed);
    return ok;
}

// The signature is checked through the equation itself, using OpenSSL only for point and number
// arithmetic, and then by this library's verifier.
TEST(Sm2, BinaryCurveSignaturesHoldUnderOpenSslArithmetic) {
    Key key(NID_X9_62_c2tnb239v1);
    tavu_test::TestRng rng(239);
    const Bytes e = rng.bytes(29); // below the order's 238 bits
    uint32_t status = 1;
    const Bytes sig = sm2Sign(key.priv, e, &status);
    ASSERT_EQ(0u, status);
    EXPECT_TRUE(sm2Holds(key.group.get(), EC_KEY_get0_public_key(key.ec), e, sig));
    EXPECT_EQ(1, sm2Verify(key.pub, e, sig));
    Bytes wrong = sig;
    // The second last byte belongs to s, so the DER structure stays intact and only the number
    // changes.
    wrong[wrong.size() - 2] ^= 0x04;
    EXPECT_EQ(0, sm2Verify(key.pub, e, wrong));
}

} // namespace
