// Helpers of the elliptic-curve tests: word arrays beside OpenSSL's
// BIGNUM, OpenSSL groups of the named curves, and our parameters and
// points built from OpenSSL's values.
#ifndef TAVU_TESTS_EC_TEST_UTIL_H
#define TAVU_TESTS_EC_TEST_UTIL_H

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/ec/tavu_crypto_ec.h"
#include "support/test_support.h"

namespace ectest {

using tavu_test::Bytes;

// Bridges OpenSSL's elliptic-curve objects and the project's word arrays so that tests can compare
// the two. The deleters tie each OpenSSL object to a unique_ptr. toBn and fromBn are the
// conversion at the centre: paraOf, pointOf and the str functions are built on them. The key-blob
// helpers go the other way round and assemble bytes straight from OpenSSL's numbers, without the
// project's encoders, so a decoder can be tested on independent input.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct GroupFree {
    void operator()(EC_GROUP *g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// BN_new yields the value 0, so the result can be used as an output or as a zero.
inline Bn newBn() { return Bn(BN_new()); }

// n little-endian-ordered words (least significant first) as a BIGNUM.
inline Bn toBn(const uint32_t *a, uint32_t n) {
    // Spreads each word into bytes, lowest first: the word 0x01020304 becomes 04 03 02 01, the
    // order BN_lebin2bn reads.
    std::vector<uint8_t> le(4 * static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t k = 0; k < 4; k++) le[4 * i + k] = static_cast<uint8_t>(a[i] >> (8 * k));
    return Bn(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
}

// A BIGNUM into n words (all of them written); false when it does not fit.
inline bool fromBn(uint32_t *a, uint32_t n, const BIGNUM *b) {
    // Tested before anything is written, so a number that is too large leaves the words as they
    // were.
    if (BN_num_bytes(b) > static_cast<int>(4 * n)) return false;
    std::vector<uint8_t> le(4 * static_cast<size_t>(n));
    // Pads with zeros up to 4 * n bytes, which is what clears the high words of a short number.
    BN_bn2lebinpad(b, le.data(), static_cast<int>(le.size()));
    for (uint32_t i = 0; i < n; i++) {
        a[i] = 0;
        for (uint32_t k = 0; k < 4; k++) a[i] |= static_cast<uint32_t>(le[4 * i + k]) << (8 * k);
    }
    return true;
}

inline Bytes bnBytes(const BIGNUM *b) {
    // Minimal length: there are no leading zeros, and zero itself gives an empty vector. Use
    // bnBytesPad where a fixed field width is expected.
    Bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

inline Bytes bnBytesPad(const BIGNUM *b, size_t len) {
    // len must be at least the number's own byte length, as BN_bn2binpad does not write a longer
    // number.
    Bytes out(len);
    BN_bn2binpad(b, out.data(), static_cast<int>(len));
    return out;
}

inline std::string hexOf(const BIGNUM *b) {
    // The string is allocated by OpenSSL, so it is copied and then released with OPENSSL_free.
    char *h = BN_bn2hex(b);
    std::string s(h);
    OPENSSL_free(h);
    return s;
}

// The named curves of the built-in table with OpenSSL's identifiers; the
// 192-bit curve of CID 37 is secp192k1.
struct NamedCurve {
    // The number CRYPT_createECParamsById takes; the rows run from 1 to 22.
    uint32_t index;
    // The identifier that SEC_curveCidToIndex maps back to index.
    uint32_t cid;
    int nid;
    const char *name;
    // Decides which check a curve is tested with, prime field or binary field, and how its
    // record's field part is read.
    bool prime;
};

inline const std::vector<NamedCurve> &namedCurves() {
    // Built on the first call and shared afterwards, so the reference handed out stays valid while
    // the test suites are set up.
    static const std::vector<NamedCurve> curves = {
        {1, 80, NID_X9_62_c2pnb163v1, "c2pnb163v1", false},  {2, 81, NID_X9_62_c2pnb163v2, "c2pnb163v2", false},
        {3, 82, NID_X9_62_c2pnb163v3, "c2pnb163v3", false},  {4, 84, NID_X9_62_c2tnb191v1, "c2tnb191v1", false},
        {5, 85, NID_X9_62_c2tnb191v2, "c2tnb191v2", false},  {6, 86, NID_X9_62_c2tnb191v3, "c2tnb191v3", false},
        {7, 90, NID_X9_62_c2tnb239v1, "c2tnb239v1", false},  {8, 91, NID_X9_62_c2tnb239v2, "c2tnb239v2", false},
        {9, 92, NID_X9_62_c2tnb239v3, "c2tnb239v3", false},  {10, 97, NID_X9_62_c2tnb359v1, "c2tnb359v1", false},
        {11, 99, NID_X9_62_c2tnb431r1, "c2tnb431r1", false}, {12, 101, NID_X9_62_prime192v1, "prime192v1", true},
        {13, 102, NID_X9_62_prime192v2, "prime192v2", true}, {14, 103, NID_X9_62_prime192v3, "prime192v3", true},
        {15, 104, NID_X9_62_prime239v1, "prime239v1", true}, {16, 105, NID_X9_62_prime239v2, "prime239v2", true},
        {17, 106, NID_X9_62_prime239v3, "prime239v3", true}, {18, 107, NID_X9_62_prime256v1, "prime256v1", true},
        {19, 37, NID_secp192k1, "secp192k1", true},          {20, 295, NID_sm2, "SM2", true},
        {21, 288, NID_secp384r1, "secp384r1", true},         {22, 289, NID_secp521r1, "secp521r1", true},
    };
    return curves;
}

inline std::vector<NamedCurve> curvesOf(bool prime) {
    std::vector<NamedCurve> out;
    for (const NamedCurve &c : namedCurves())
        if (c.prime == prime) out.push_back(c);
    return out;
}

inline Group groupOf(int nid) { return Group(EC_GROUP_new_by_curve_name(nid)); }

// Our parameters of an OpenSSL group: field (prime or polynomial), a, b, G,
// n, h.
inline void paraOf(const EC_GROUP *g, TavuEcPara *para) {
    // The ASSERT macros need a function returning void, so the result leaves through the pointer.
    // The caller releases it with TavuEcPara_free.
    TavuEcPara_init(para);
    Bn p = newBn(), a = newBn(), b = newBn(), x = newBn(), y = newBn();
    ASSERT_EQ(1, EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), nullptr));
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x.get(), y.get(), nullptr));
    // For a binary curve OpenSSL returns the reduction polynomial in p, with bit m set for degree
    // m, and it goes into the same slot as a prime.
    ASSERT_TRUE(fromBn(para->curve.first, TAVU_NUM_WORDS, p.get()));
    ASSERT_TRUE(fromBn(para->curve.second, TAVU_NUM_WORDS, a.get()));
    ASSERT_TRUE(fromBn(para->curve.third, TAVU_NUM_WORDS, b.get()));
    ASSERT_TRUE(fromBn(para->base.x, TAVU_NUM_WORDS, x.get()));
    ASSERT_TRUE(fromBn(para->base.y, TAVU_NUM_WORDS, y.get()));
    ASSERT_TRUE(fromBn(para->order, TAVU_NUM_WORDS, EC_GROUP_get0_order(g)));
    ASSERT_TRUE(fromBn(para->cofactor, TAVU_NUM_WORDS, EC_GROUP_get0_cofactor(g)));
}

// OpenSSL's affine coordinates of a point into ours (infinity: 0, 0).
inline void pointOf(const EC_GROUP *g, const EC_POINT *pt, TavuEcpPoint *out) {
    // Initialised first, because the early return for infinity relies on the coordinates already
    // being zero.
    TavuEcpPoint_init(out);
    if (EC_POINT_is_at_infinity(g, pt)) return;
    Bn x = newBn(), y = newBn();
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g, pt, x.get(), y.get(), nullptr));
    ASSERT_TRUE(fromBn(out->x, TAVU_NUM_WORDS, x.get()));
    ASSERT_TRUE(fromBn(out->y, TAVU_NUM_WORDS, y.get()));
}

// The same conversion for the binary-field point type, whose coordinates have TAVU_GF2_WORDS
// words.
inline void pointOf(const EC_GROUP *g, const EC_POINT *pt, TavuEc2PbPoint *out) {
    TavuEc2PbPoint_init(out);
    if (EC_POINT_is_at_infinity(g, pt)) return;
    Bn x = newBn(), y = newBn();
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g, pt, x.get(), y.get(), nullptr));
    ASSERT_TRUE(fromBn(out->x, TAVU_GF2_WORDS, x.get()));
    ASSERT_TRUE(fromBn(out->y, TAVU_GF2_WORDS, y.get()));
}

// "x:y" in hex, or "infinity", of OpenSSL's point and of ours.
inline std::string str(const EC_GROUP *g, const EC_POINT *pt) {
    if (EC_POINT_is_at_infinity(g, pt)) return "infinity";
    Bn x = newBn(), y = newBn();
    EC_POINT_get_affine_coordinates(g, pt, x.get(), y.get(), nullptr);
    return hexOf(x.get()) + ":" + hexOf(y.get());
}

// All-zero coordinates are read as infinity, matching what pointOf stores. Going through BIGNUM
// makes the text independent of the array width, so the strings of both point types compare
// directly with OpenSSL's.
inline std::string strWords(const uint32_t *x, const uint32_t *y, uint32_t n) {
    bool zero = true;
    for (uint32_t i = 0; i < n; i++) zero = zero && x[i] == 0 && y[i] == 0;
    if (zero) return "infinity";
    return hexOf(toBn(x, n).get()) + ":" + hexOf(toBn(y, n).get());
}
inline std::string str(const TavuEcpPoint &p) { return strWords(p.x, p.y, TAVU_NUM_WORDS); }
inline std::string str(const TavuEc2PbPoint &p) { return strWords(p.x, p.y, TAVU_GF2_WORDS); }

// OpenSSL's k * P.
inline Point mulOf(const EC_GROUP *g, const EC_POINT *p, const BIGNUM *k) {
    Point r(EC_POINT_new(g));
    // The null in third place leaves out the generator term, so only k * P is computed.
    EC_POINT_mul(g, r.get(), nullptr, p, k, nullptr);
    return r;
}

// A random scalar below the group order.
inline Bn randomScalar(const EC_GROUP *g, tavu_test::TestRng &rng) {
    // Eight bytes more than the order needs are drawn before the reduction, which makes the bias
    // of the remainder about 2^-64. The result may in principle be 0.
    Bytes raw = rng.bytes(static_cast<size_t>(BN_num_bytes(EC_GROUP_get0_order(g))) + 8);
    Bn k(BN_bin2bn(raw.data(), static_cast<int>(raw.size()), nullptr));
    BnCtx ctx(BN_CTX_new());
    BN_mod(k.get(), k.get(), EC_GROUP_get0_order(g), ctx.get());
    return k;
}

// A key pair made as OpenSSL makes one: d in [1, n - 1] from OpenSSL's
// generator, Q = dG.
struct KeyPair {
    Bn d;
    Point q;
};
inline KeyPair opensslKeyPair(const EC_GROUP *g) {
    KeyPair k{newBn(), Point(EC_POINT_new(g))};
    // BN_rand_range returns 0 .. range - 1. With range = n - 1 that is 0 .. n - 2, and adding 1
    // gives 1 .. n - 1, so d is neither 0 nor n.
    Bn range(BN_dup(EC_GROUP_get0_order(g)));
    BN_sub_word(range.get(), 1);
    BN_rand_range(k.d.get(), range.get());
    BN_add_word(k.d.get(), 1);
    // Here the scalar is in third place, which multiplies the group's generator; the point and its
    // factor are null.
    EC_POINT_mul(g, k.q.get(), k.d.get(), nullptr, nullptr, nullptr);
    return k;
}

// ---- Key blobs, built from OpenSSL's numbers ----

// A number element: u16 big-endian length, then the number in 4 x its words
// (exact: in its own byte length).
inline Bytes numElement(const BIGNUM *b, bool exact = false) {
    const size_t bytes = static_cast<size_t>(BN_num_bytes(b));
    // Rounds up to whole words: a 30-byte number gives 4 * ((30 + 3) / 4) = 32, so the element is
    // 00 20, two zero bytes and the number. With exact it is 00 1E and the number alone. Zero
    // becomes 00 00 in both forms.
    const size_t len = exact ? bytes : 4 * ((bytes + 3) / 4);
    Bytes out = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    Bytes v(len);
    BN_bn2binpad(b, v.data(), static_cast<int>(len));
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

inline void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// 1 prime, 2 trinomial, 3 pentanomial.
inline uint32_t fieldTypeOf(const EC_GROUP *g) {
    if (EC_GROUP_get_field_type(g) == NID_X9_62_prime_field) return TAVU_EC_FIELD_PRIME;
    // A binary group that is not trinomial is taken to be pentanomial.
    return EC_GROUP_get_basis_type(g) == NID_X9_62_tpBasis ? TAVU_EC_FIELD_TRINOMIAL : TAVU_EC_FIELD_PENTANOMIAL;
}

// The field type and the seven parameter elements p, a, b, Gx, Gy, n, h.
inline Bytes keyTail(const EC_GROUP *g, uint32_t fieldType) {
    Bytes out;
    // The field type is written lowest byte first, unlike the big-endian lengths of the elements
    // after it: a trinomial gives 02 00 00 00.
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(fieldType >> (8 * i)));
    Bn p = newBn(), a = newBn(), b = newBn(), x = newBn(), y = newBn();
    EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), nullptr);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x.get(), y.get(), nullptr);
    // The casts give the list a single element type, since get() returns a plain pointer and the
    // two group accessors return const ones.
    for (const BIGNUM *n : {static_cast<const BIGNUM *>(p.get()), static_cast<const BIGNUM *>(a.get()),
                            static_cast<const BIGNUM *>(b.get()), static_cast<const BIGNUM *>(x.get()),
                            static_cast<const BIGNUM *>(y.get()), EC_GROUP_get0_order(g), EC_GROUP_get0_cofactor(g)})
        append(out, numElement(n));
    return out;
}

inline Bytes privateHalf(const EC_GROUP *g, const BIGNUM *d) {
    // The scalar is written in its exact length, whereas the public coordinates and the parameters
    // are padded to words.
    Bytes out = numElement(d, true);
    append(out, keyTail(g, fieldTypeOf(g)));
    return out;
}

inline Bytes publicHalf(const EC_GROUP *g, const EC_POINT *q) {
    Bn x = newBn(), y = newBn();
    EC_POINT_get_affine_coordinates(g, q, x.get(), y.get(), nullptr);
    // x and y come first as two separate elements, followed by the same tail as in the private
    // half.
    Bytes out = numElement(x.get());
    append(out, numElement(y.get()));
    append(out, keyTail(g, fieldTypeOf(g)));
    return out;
}

// Scalars as our fixed-size numbers.
inline void scalarOf(const BIGNUM *k, uint32_t *out, uint32_t words) { ASSERT_TRUE(fromBn(out, words, k)); }

// Runs of the larger curves are cut down under the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The call has a
// nested #if of its own because a preprocessor without __has_feature cannot parse it.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

} // namespace ectest

#endif
