// Elliptic-curve signatures beside OpenSSL in the same run: ECDSA sign and
// verify on prime256v1, secp384r1 and c2tnb239v1 through our signer and
// verifier objects, and OpenSSL's ECDSA_sign / ECDSA_verify on the same key.
// Counters: ours and OpenSSL's operations per second, and ratio = OpenSSL
// time / our time (1.0 is parity, below 1 we are slower).
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <chrono>
#include <functional>
#include <vector>

#include "crypto/ec/tavu_ecdsa.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A number element: u16 big-endian length, the number in 4 x its words (or
// its exact length).
void putElement(Bytes &out, const BIGNUM *b, bool exact = false) {
    // BN_num_bytes leaves out leading zero bytes, so the length follows the value and not the size
    // of the field.
    const size_t bytes = static_cast<size_t>(BN_num_bytes(b));
    // A 30-byte number is stored in 4 * ((30 + 3) / 4) = 32 bytes, or in 30 when exact. A cofactor
    // of 1 becomes 00 04 00 00 00 01, and zero has no number bytes at all, just the length 0.
    const size_t len = exact ? bytes : 4 * ((bytes + 3) / 4);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    // The offset is kept rather than a pointer, because resize may move the buffer.
    const size_t at = out.size();
    out.resize(at + len);
    // Pads with zeros on the left. Plain BN_bn2bin would write the number at the front and leave
    // the padding behind it, which changes its value.
    BN_bn2binpad(b, out.data() + at, static_cast<int>(len));
}

// The field type and the parameter elements of a group.
void putTail(Bytes &out, const EC_GROUP *g) {
    // A binary field that is not trinomial is taken as pentanomial. The basis is asked for only
    // when the field is not prime, since it has no meaning there.
    uint32_t type = TAVU_EC_FIELD_PRIME;
    if (EC_GROUP_get_field_type(g) != NID_X9_62_prime_field)
        type = EC_GROUP_get_basis_type(g) == NID_X9_62_tpBasis ? TAVU_EC_FIELD_TRINOMIAL : TAVU_EC_FIELD_PENTANOMIAL;
    // The type goes out lowest byte first, unlike the element lengths, which are big-endian.
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(type >> (8 * i)));
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    // For a binary curve p receives the reduction polynomial as a bit pattern, so both kinds of
    // field share one layout.
    EC_GROUP_get_curve(g, p, a, b, nullptr);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x, y, nullptr);
    // The elements carry no tags, so this order is the format: p, a, b, generator x and y, order,
    // cofactor. The casts give the list a single type, as the last two come back as const
    // pointers.
    for (const BIGNUM *n : {static_cast<const BIGNUM *>(p), static_cast<const BIGNUM *>(a),
                            static_cast<const BIGNUM *>(b), static_cast<const BIGNUM *>(x),
                            static_cast<const BIGNUM *>(y), EC_GROUP_get0_order(g), EC_GROUP_get0_cofactor(g)})
        putElement(out, n);
    // Only these five are ours to free; the order and cofactor belong to the group.
    for (BIGNUM *n : {p, a, b, x, y}) BN_free(n);
}

// One key pair in three forms: OpenSSL's key, our signer with the private half and our verifier
// with the public half. Because they match, a signature made by OpenSSL can be checked by vri.
struct Curve {
    EC_KEY *key;
    TavuEcdsaGen gen;
    TavuEcdsaVri vri;
};

// Builds the two key blobs, which differ only at the front: the private number in its exact
// length, or the public x and y padded to whole words. The curve's parameters follow in both. The
// random generator is set up before the key is made, and each object is constructed before it is
// given its key.
Curve *curve(int nid) {
    RNGinitOnce();
    Curve *c = new Curve;
    c->key = EC_KEY_new_by_curve_name(nid);
    EC_KEY_generate_key(c->key);
    const EC_GROUP *g = EC_KEY_get0_group(c->key);
    Bytes prv, pub;
    putElement(prv, EC_KEY_get0_private_key(c->key), true);
    putTail(prv, g);
    BIGNUM *x = BN_new(), *y = BN_new();
    EC_POINT_get_affine_coordinates(g, EC_KEY_get0_public_key(c->key), x, y, nullptr);
    putElement(pub, x);
    putElement(pub, y);
    putTail(pub, g);
    BN_free(x);
    BN_free(y);
    TavuEcdsaGen_ctor(&c->gen);
    TavuEcdsaVri_ctor(&c->vri);
    TavuAsym_setKey(&c->gen, TavuByteBuf_of(prv.data(), static_cast<uint32_t>(prv.size())));
    TavuAsym_setKey(&c->vri, TavuByteBuf_of(pub.data(), static_cast<uint32_t>(pub.size())));
    return c;
}

// The first call builds all three curves, whichever is asked for, and later calls reuse them.
// Callers fetch the curve before starting their clock, so key generation stays out of the figures.
// Any other nid gets the 239-bit curve.
Curve &byNid(int nid) {
    static Curve *p256 = curve(NID_X9_62_prime256v1);
    static Curve *p384 = curve(NID_secp384r1);
    static Curve *b239 = curve(NID_X9_62_c2tnb239v1);
    return nid == NID_X9_62_prime256v1 ? *p256 : nid == NID_secp384r1 ? *p384 : *b239;
}

// Both sides sign a ready digest, so no hashing is timed. Its 256 bits are used whole on P-384 but
// exceed the order on the 239-bit curve, where ECDSA keeps only the leftmost bits.
const Bytes kDigest(32, 0x3C);

double seconds(int64_t iterations, const std::function<void()> &op) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < iterations; i++) op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both times are totals over the same number of iterations. With 1000 iterations, 0.5 s for ours
// and 0.25 s for OpenSSL give 2000 and 4000 per second and a ratio of 0.5.
void report(benchmark::State &state, double ours, double theirs) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_per_s"] = n / ours;
    state.counters["openssl_per_s"] = n / theirs;
    state.counters["ratio"] = theirs / ours;
}

void runSign(benchmark::State &state, int nid) {
    Curve &c = byNid(nid);
    const TavuByteBuf digest = TavuByteBuf_of(kDigest.data(), static_cast<uint32_t>(kDigest.size()));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Starts as a failure, so a call that leaves status untouched is not taken for a success,
        // which is 0.
        uint32_t status = 1;
        TavuByteBuf sig = TavuAsymSig_sigGen(&c.gen, digest, &status);
        if (status != 0) {
            state.SkipWithError("sign failed");
            return;
        }
        benchmark::DoNotOptimize(sig.data);
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ECDSA_size is an upper bound; the DER encoding varies in length, and each call reports the
    // real one in len.
    Bytes sig(static_cast<size_t>(ECDSA_size(c.key)));
    const double theirs = seconds(state.iterations(), [&] {
        unsigned int len = 0;
        ECDSA_sign(0, kDigest.data(), static_cast<int>(kDigest.size()), sig.data(), &len, c.key);
        benchmark::DoNotOptimize(sig.data());
    });
    report(state, ours, theirs);
}

void runVerify(benchmark::State &state, int nid) {
    Curve &c = byNid(nid);
    Bytes sig(static_cast<size_t>(ECDSA_size(c.key)));
    unsigned int len = 0;
    // OpenSSL makes the one signature that both verifiers check, so our loop also tests that we
    // accept its encoding.
    ECDSA_sign(0, kDigest.data(), static_cast<int>(kDigest.size()), sig.data(), &len, c.key);
    sig.resize(len);
    const TavuByteBuf digest = TavuByteBuf_of(kDigest.data(), static_cast<uint32_t>(kDigest.size()));
    // Refers to sig's storage, so sig must not be resized from here on.
    const TavuByteBuf sv = TavuByteBuf_of(sig.data(), len);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (TavuAsymVer_sigVri(&c.vri, sv, digest) != 1) {
            state.SkipWithError("verify failed");
            return;
        }
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double theirs = seconds(state.iterations(), [&] {
        // The result is 1 for valid, 0 for invalid and negative for an error, hence the comparison
        // with 1.
        if (ECDSA_verify(0, kDigest.data(), static_cast<int>(kDigest.size()), sig.data(), static_cast<int>(len),
                         c.key) != 1)
            std::abort();
    });
    report(state, ours, theirs);
}

void BM_EcdsaSignP256(benchmark::State &state) { runSign(state, NID_X9_62_prime256v1); }
void BM_EcdsaVerifyP256(benchmark::State &state) { runVerify(state, NID_X9_62_prime256v1); }
void BM_EcdsaSignP384(benchmark::State &state) { runSign(state, NID_secp384r1); }
void BM_EcdsaVerifyP384(benchmark::State &state) { runVerify(state, NID_secp384r1); }
void BM_EcdsaSignC2tnb239v1(benchmark::State &state) { runSign(state, NID_X9_62_c2tnb239v1); }
void BM_EcdsaVerifyC2tnb239v1(benchmark::State &state) { runVerify(state, NID_X9_62_c2tnb239v1); }

} // namespace

// The unit affects only the library's time column, which covers our loop; the counters stay in
// operations per second.
BENCHMARK(BM_EcdsaSignP256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcdsaVerifyP256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcdsaSignP384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcdsaVerifyP384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcdsaSignC2tnb239v1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcdsaVerifyC2tnb239v1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
