// Prime-field points of the named curves against OpenSSL's EC_POINT
// arithmetic, and the parameter and point containers with their blobs.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>

#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/iface/tavu_asym.h"
#include "ec_test_util.h"
#include "tavu_sftposal.h"

using ectest::Bn;
using ectest::BnCtx;
using ectest::Bytes;
using ectest::Group;
using ectest::newBn;
using ectest::Point;
using ectest::str;

namespace {

// Runs point arithmetic through the Tavu functions and compares the result, as text, with the same
// computation done by OpenSSL. Curve bundles the two sides of one named curve: the OpenSSL group,
// the Tavu parameters filled from it, the point at infinity and a Tavu bignum context. The
// parameterised tests build a Curve from the nid they are given, while the EcpPoint arithmetic
// tests fix one curve. The container tests then check blobs, copies and setters against bytes
// built from OpenSSL's numbers or written out by hand.
struct Curve {
    Group group;
    TavuEcPara para;
    // Kept as TavuEcpPoint_init leaves it. It is the first argument of the point functions and
    // also serves as the operand O.
    TavuEcpPoint inf;
    BnCtx ctx{BN_CTX_new()};
    // A raw handle owned by this struct, which is why the destructor has to free it.
    Tavu_XTAVU_XBN_CTX *ours = Tavu_XTAVU_XBN_CTX_new();

    // The parameter g has been moved from once the body runs, so the parameters must be read from
    // the member group.
    explicit Curve(Group g) : group(std::move(g)) {
        ectest::paraOf(group.get(), &para);
        TavuEcpPoint_init(&inf);
    }
    explicit Curve(int nid) : Curve(ectest::groupOf(nid)) {}
    ~Curve() {
        Tavu_XTAVU_XBN_CTX_free(ours);
        TavuEcPara_free(&para);
    }
    // The returned point belongs to the group: it must not be freed and is valid only while the
    // group lives.
    const EC_POINT *G() const { return EC_GROUP_get0_generator(group.get()); }
    // Computes k times p with OpenSSL alone, so the result is a reference independent of the code
    // under test.
    Point mulWord(const EC_POINT *p, unsigned long k) const {
        Bn bk = newBn();
        BN_set_word(bk.get(), k);
        return ectest::mulOf(group.get(), p, bk.get());
    }
    std::string s(const EC_POINT *p) const { return str(group.get(), p); }
    TavuEcpPoint of(const EC_POINT *p) const {
        TavuEcpPoint out;
        ectest::pointOf(group.get(), p, &out);
        return out;
    }
    // The negative of (x, y) is (x, p - y); with p = 23 and y = 5 that is 18, and 5 + 18 = 23 is
    // zero in the field. It expects 0 < y < p, since y = 0 would give p rather than 0. Only the n
    // words the prime occupies are subtracted; higher words keep the copied value.
    TavuEcpPoint neg(const TavuEcpPoint &p) const {
        TavuEcpPoint r = p;
        const uint32_t n = TavuNumDigits(para.curve.first, TAVU_NUM_WORDS);
        TavuNumSub(r.y, para.curve.first, p.y, n);
        return r;
    }
};

// The nid of the parameter picks the curve, its index seeds the random scalars and its name
// becomes the test's suffix.
class PrimeCurves : public ::testing::TestWithParam<ectest::NamedCurve> {};

TEST_P(PrimeCurves, OnCurveTest) {
    Curve c(GetParam().nid);
    EXPECT_EQ(1, TavuEcpPointOnCurve(&c.inf, &c.para, &c.para.base));
    TavuEcpPoint off = c.para.base;
    // For a given x only y and p - y lie on the curve, so y changed by one is off it unless those
    // two roots are neighbours.
    off.y[0] ^= 1;
    EXPECT_EQ(0, TavuEcpPointOnCurve(&c.inf, &c.para, &off));
    off = c.para.base;
    // At most three x values share one y on such a curve, so the old y with a changed x is
    // expected to miss it.
    off.x[0] ^= 4;
    EXPECT_EQ(0, TavuEcpPointOnCurve(&c.inf, &c.para, &off));
    // A coordinate plus p is the same field element: read whole, it stays
    // on the curve (the public-key check refuses it separately).
    TavuEcpPoint big = c.para.base;
    const uint32_t n = TavuNumDigits(c.para.curve.first, TAVU_NUM_WORDS);
    // The carry goes into the word above the prime: with a 256-bit prime n is 8 and a sum of 257
    // bits needs x[8]. The on-curve check must therefore read beyond the prime's own words.
    big.x[n] = TavuNumAdd(big.x, big.x, c.para.curve.first, n);
    EXPECT_EQ(1, TavuEcpPointOnCurve(&c.inf, &c.para, &big));
    EXPECT_EQ(1, TavuEcpPointCmp(&c.inf, &c.para, &c.para.base, &c.para.base));
    // The comparison answers 1 for equal and 0 for different points. The next call shows that 0
    // also comes back without a point at infinity, even when both points are the same.
    EXPECT_EQ(0, TavuEcpPointCmp(&c.inf, &c.para, &c.para.base, &off));
    EXPECT_EQ(0, TavuEcpPointCmp(nullptr, &c.para, &c.para.base, &c.para.base));
}

TEST_P(PrimeCurves, AdditionAndDoubling) {
    Curve c(GetParam().nid);
    const TavuEcpPoint &g = c.para.base;
    Point g2 = c.mulWord(c.G(), 2), g3 = c.mulWord(c.G(), 3);
    TavuEcpPoint r, sum;
    TavuEcpPoint_init(&r);
    TavuEcpPoint_init(&sum);
    ASSERT_EQ(0, TavuEcpPointDouble(&c.inf, &c.para, &r, &g, c.ours));
    EXPECT_EQ(c.s(g2.get()), str(r)) << "2G";
    // For equal points the chord slope would divide by x2 - x1 = 0, so the addition has to give
    // what doubling gives.
    ASSERT_EQ(0, TavuEcpPointAdd(&c.inf, &c.para, &sum, &g, &g, c.ours));
    EXPECT_EQ(str(r), str(sum)) << "G + G";
    // r still holds 2G from the doubling above and is an operand here, so these steps cannot be
    // reordered.
    ASSERT_EQ(0, TavuEcpPointAdd(&c.inf, &c.para, &sum, &g, &r, c.ours));
    EXPECT_EQ(c.s(g3.get()), str(sum)) << "G + 2G";
    ASSERT_EQ(0, TavuEcpPointAddCtx(&c.inf, &c.para, &r, &r, &g)); // into an input
    EXPECT_EQ(c.s(g3.get()), str(r)) << "2G + G in place";
    // r is 3G after the addition in place, hence 6G now. Input and output are the same object, so
    // a coordinate overwritten before its last use would show up as a wrong point.
    ASSERT_EQ(0, TavuEcpPointDouble(&c.inf, &c.para, &r, &r, c.ours));
    Point g6 = c.mulWord(c.G(), 6);
    EXPECT_EQ(c.s(g6.get()), str(r)) << "2 (3G) in place";

    TavuEcpPoint minus = c.neg(g);
    // G and -G share x but not y: the line through them is vertical, there is no slope, and the
    // sum is the point at infinity.
    ASSERT_EQ(0, TavuEcpPointAddCtx(&c.inf, &c.para, &r, &g, &minus));
    EXPECT_EQ("infinity", str(r)) << "G - G";
    ASSERT_EQ(0, TavuEcpPointAddCtx(&c.inf, &c.para, &r, &c.inf, &g));
    EXPECT_EQ(str(g), str(r)) << "O + G";
    ASSERT_EQ(0, TavuEcpPointAddCtx(&c.inf, &c.para, &r, &g, &c.inf));
    EXPECT_EQ(str(g), str(r)) << "G + O";
    ASSERT_EQ(0, TavuEcpPointDouble(&c.inf, &c.para, &r, &c.inf, c.ours));
    EXPECT_EQ("infinity", str(r)) << "2O";
}

TEST_P(PrimeCurves, ScalarMultiplication) {
    Curve c(GetParam().nid);
    // Seeding from the curve's index gives a curve its own scalars, which a failing run can
    // repeat.
    tavu_test::TestRng rng(GetParam().index);
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    TavuNum k = {0};
    k[0] = 1;
    ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &r, &c.para.base, k));
    EXPECT_EQ(str(c.para.base), str(r)) << "1G";
    k[0] = 0;
    ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &r, &c.para.base, k));
    EXPECT_EQ("infinity", str(r)) << "0G";
    // The order itself is passed as the scalar, one more than the largest reduced value, and must
    // be worked through to infinity.
    ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &r, &c.para.base, c.para.order));
    EXPECT_EQ("infinity", str(r)) << "nG";
    // (n - 1) G = -G
    TavuNum nm1;
    TavuNumAssign(nm1, c.para.order, TAVU_NUM_WORDS);
    // No borrow is needed: the order is an odd prime, so its lowest word is at least 1.
    nm1[0] -= 1;
    ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &r, &c.para.base, nm1));
    EXPECT_EQ(str(c.neg(c.para.base)), str(r)) << "(n-1)G";

    const bool big = TavuNumBits(c.para.curve.first, TAVU_NUM_WORDS) > 300;
    // The && binds tighter than ?:, so one round is run only if the build is sanitized and the
    // prime is longer than 300 bits; otherwise two.
    const int rounds = ectest::kSanitized && big ? 1 : 2;
    for (int i = 0; i < rounds; i++) {
        Bn bk = ectest::randomScalar(c.group.get(), rng);
        std::memset(k, 0, sizeof k);
        ectest::scalarOf(bk.get(), k, TAVU_NUM_WORDS);
        // Of a point other than G, into its input.
        Point p = c.mulWord(c.G(), 7 + i);
        Point want = ectest::mulOf(c.group.get(), p.get(), bk.get());
        TavuEcpPoint q = c.of(p.get());
        // q is both the point multiplied and the result, so the base must not be lost while k is
        // still being processed. Round 0 starts from 7G and round 1 from 8G.
        ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &q, &q, k));
        EXPECT_EQ(c.s(want.get()), str(q)) << "k=" << ectest::hexOf(bk.get());
    }
}

TEST_P(PrimeCurves, DecompressionMatchesOpenSsl) {
    Curve c(GetParam().nid);
    const TavuEcpPoint &g = c.para.base;
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    // The last argument is the wanted parity of y, so the parity of Gy must bring G back.
    ASSERT_EQ(1, TavuEcpPointDecompress(&c.inf, &c.para, &r, &g, g.y[0] & 1));
    EXPECT_EQ(str(g), str(r));
    // p is odd, so y and p - y have opposite parities and the flipped bit selects -G. With p = 23,
    // y = 5 is odd and 18 is even.
    ASSERT_EQ(1, TavuEcpPointDecompress(&c.inf, &c.para, &r, &g, (g.y[0] & 1) ^ 1));
    EXPECT_EQ(str(c.neg(g)), str(r));

    // x values near Gx: OpenSSL decides which have a point and its y.
    Bn x = newBn(), gx = ectest::toBn(g.x, TAVU_NUM_WORDS);
    int found = 0, missing = 0;
    // Both parities are tried for an x, so one x with points adds 2 to found and one without adds
    // 2 to missing. The loop ends once both kinds have been seen, or after d = 11.
    for (unsigned long d = 1; d < 12 && (found < 2 || missing < 1); d++) {
        BN_copy(x.get(), gx.get());
        BN_add_word(x.get(), d);
        for (int parity = 0; parity < 2; parity++) {
            Point want(EC_POINT_new(c.group.get()));
            // An x without a square root makes OpenSSL queue an error. The mark and the pop
            // discard it, so expected failures leave nothing behind for later calls.
            ERR_set_mark();
            const int ok = EC_POINT_set_compressed_coordinates(c.group.get(), want.get(), x.get(), parity, nullptr);
            ERR_pop_to_mark();
            TavuEcpPoint in;
            TavuEcpPoint_init(&in);
            ASSERT_TRUE(ectest::fromBn(in.x, TAVU_NUM_WORDS, x.get()));
            // r is reset so that a point left from the previous round cannot pass for this result.
            TavuEcpPoint_init(&r);
            const int got = TavuEcpPointDecompress(&c.inf, &c.para, &r, &in, static_cast<uint32_t>(parity));
            EXPECT_EQ(ok, got) << "x = Gx + " << d;
            if (ok == 1 && got == 1) {
                EXPECT_EQ(c.s(want.get()), str(r));
                found++;
            } else if (ok == 0) {
                missing++;
            }
        }
    }
    EXPECT_GE(found, 2);
    EXPECT_GE(missing, 1);

    // x = p is refused.
    TavuEcpPoint atP;
    TavuEcpPoint_init(&atP);
    TavuNumAssign(atP.x, c.para.curve.first, TAVU_NUM_WORDS);
    // Here the coordinate must already be reduced, whereas TavuEcpPointOnCurve accepted x + p as
    // the same field element.
    EXPECT_EQ(0, TavuEcpPointDecompress(&c.inf, &c.para, &r, &atP, 0));
}

// The name lambda's result becomes part of the test name, so curve names must be unique and
// limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Named, PrimeCurves, ::testing::ValuesIn(ectest::curvesOf(true)),
                         [](const auto &info) { return std::string(info.param.name); });

// secp160r1 has an order of 161 bits over a 160-bit prime: every bit of a
// scalar counts, or nG would not be the point at infinity.
TEST(EcpPoint, ScalarLongerThanThePrime) {
    Curve c(NID_secp160r1);
    // The premise of the test: were the order no longer than the prime, the checks below would say
    // nothing about the extra bit.
    ASSERT_GT(TavuNumBits(c.para.order, TAVU_NUM_WORDS), TavuNumBits(c.para.curve.first, TAVU_NUM_WORDS));
    TavuEcpPoint r;
    TavuEcpPoint_init(&r);
    ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &r, &c.para.base, c.para.order));
    EXPECT_EQ("infinity", str(r));
    TavuNum k;
    TavuNumAssign(k, c.para.order, TAVU_NUM_WORDS);
    // Subtracting from the lowest word alone relies on that word being at least 5. The scalar n -
    // 5 still has 161 bits but gives the finite point -5G, so a dropped top bit would yield a
    // wrong point and not just miss infinity.
    k[0] -= 5;
    Bn bk = ectest::toBn(k, TAVU_NUM_WORDS);
    Point want = ectest::mulOf(c.group.get(), c.G(), bk.get());
    ASSERT_EQ(0, TavuEcpNumMul(&c.inf, &c.para, &r, &c.para.base, k));
    EXPECT_EQ(c.s(want.get()), str(r));
}

TEST(EcpPoint, FailuresWriteNothing) {
    Curve c(NID_X9_62_prime256v1);
    // r starts as G, a known value, so that comparing it with G after the failing calls shows
    // whether they wrote to it.
    TavuEcpPoint r = c.para.base;
    // A plain struct copy that is altered but not freed; the Curve's destructor frees the
    // original.
    TavuEcPara zeroField = c.para;
    std::memset(zeroField.curve.first, 0, sizeof(TavuNum));
    TavuNum k = {3};
    EXPECT_EQ(-1, TavuEcpNumMul(&c.inf, &zeroField, &r, &c.para.base, k));
    EXPECT_EQ(-1, TavuEcpPointAddCtx(&c.inf, &zeroField, &r, &c.para.base, &c.para.base));
    // The curve is valid this time, and the null context alone makes the doubling fail.
    EXPECT_EQ(-1, TavuEcpPointDouble(&c.inf, &c.para, &r, &c.para.base, nullptr));
    EXPECT_EQ(str(c.para.base), str(r));
    // A modulus without inverses: 2y has none modulo an even "prime".
    TavuEcPara even = c.para;
    std::memset(even.curve.first, 0, sizeof(TavuNum));
    // Word 7 holds bits 224 to 255, so its top bit makes the modulus 2^255.
    even.curve.first[7] = 0x80000000u;
    TavuEcpPoint p;
    TavuEcpPoint_init(&p);
    p.x[0] = 3;
    p.y[0] = 1;
    // Bit 30 of word 7 is 2^254, so y = 2^254 + 1 and 2y is 2 modulo 2^255. The tangent slope
    // divides by 2y and cannot be formed.
    p.y[7] = 0x40000000u; // 2y = 2^255 + 2 shares the factor 2
    EXPECT_EQ(-1, TavuEcpPointDouble(&c.inf, &even, &r, &p, c.ours));
    EXPECT_EQ(str(c.para.base), str(r));
    // A multiple on that curve: no Montgomery form for an even modulus, and
    // no inverse at the end.
    EXPECT_EQ(-1, TavuEcpNumMul(&c.inf, &even, &r, &p, k));
    EXPECT_EQ(str(c.para.base), str(r));
}

// ---- Containers ---------------------------------------------------------------------

// One number element: u16 big-endian length, the number in 4 x its words.
Bytes element(const BIGNUM *b) {
    // Rounds the byte count up to whole 32-bit words: a 521-bit number takes 66 bytes, which
    // becomes 17 words and a length of 68. A cofactor of 1 gives 00 04 00 00 00 01, and zero gives
    // a length of 0 with no bytes.
    const size_t len = 4 * ((static_cast<size_t>(BN_num_bytes(b)) + 3) / 4);
    Bytes out = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    Bytes v = ectest::bnBytesPad(b, len);
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST(EcPara, BlobIsSevenNumberElements) {
    Group g = ectest::groupOf(NID_secp521r1);
    Curve c(NID_secp521r1);
    Bn p = newBn(), a = newBn(), b = newBn(), x = newBn(), y = newBn();
    EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), nullptr);
    EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), x.get(), y.get(), nullptr);
    Bytes want;
    // The order of this list is the order of the blob's elements. The list type is spelled out
    // because the entries mix BIGNUM and const BIGNUM pointers, from which it could not be
    // deduced.
    for (const BIGNUM *n : std::initializer_list<const BIGNUM *>{p.get(), a.get(), b.get(), x.get(), y.get(), EC_GROUP_get0_order(g.get()),
                            EC_GROUP_get0_cofactor(g.get())}) {
        Bytes e = element(n);
        want.insert(want.end(), e.begin(), e.end());
    }
    // Starts at a value other than 0, so the check below proves that the encoder wrote it.
    uint32_t status = 7;
    TavuByteBuf blob = TavuEcPara_encode(&c.para, &status);
    ASSERT_EQ(0u, status);
    ASSERT_EQ(want.size(), blob.length);
    EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(blob.data, blob.length));
    // The blob is the parameters' own buffer, so it is not freed here and must not be used after
    // the parameters are freed.
    EXPECT_EQ(c.para.encoded, blob.data);

    TavuEcPara back;
    TavuEcPara_init(&back);
    Bytes withTail = want;
    withTail.push_back(0x55);
    // The decoder returns the bytes it consumed, so the extra 0x55 is neither counted nor an
    // error.
    EXPECT_EQ(want.size(), TavuEcPara_decode(&back, withTail.data(), static_cast<uint32_t>(withTail.size())));
    EXPECT_EQ(0, std::memcmp(back.curve.first, c.para.curve.first, sizeof(TavuNum)));
    EXPECT_EQ(0, std::memcmp(back.cofactor, c.para.cofactor, sizeof(TavuNum)));
    EXPECT_EQ(0, std::memcmp(back.base.y, c.para.base.y, sizeof(TavuNum)));
    // Every cut short of the whole is refused.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, want.size() / 2, want.size() - 1})
        EXPECT_EQ(0u, TavuEcPara_decode(&back, want.data(), static_cast<uint32_t>(cut))) << cut;
    // An element longer than a number holds is refused.
    Bytes huge = {0x02, 0x08};
    // The prefix 02 08 announces 520 bytes and all 520 are present, so the refusal comes from the
    // size and not from a cut input.
    huge.resize(2 + 0x208, 0x01);
    EXPECT_EQ(0u, TavuEcPara_decode(&back, huge.data(), static_cast<uint32_t>(huge.size())));
    TavuEcPara_free(&back);
    TavuEcPara_free(nullptr);
    EXPECT_EQ(0u, TavuEcPara_decode(nullptr, want.data(), static_cast<uint32_t>(want.size())));
    // status is still 0 from the first encode, so reading 1 shows that the null case reports
    // through it.
    TavuEcPara_encode(nullptr, &status);
    EXPECT_EQ(1u, status);
}

TEST(EcPara, SetBuildsTheReductionPolynomials) {
    struct Row {
        int nid;
        uint32_t type;
        // The degree comes first and the constant term is not listed. {163, 1, 1, 2, 8} must give
        // x^163 + x^8 + x^2 + x + 1: the repeated 1 still makes a single term.
        std::vector<uint32_t> exps;
    };
    const Row rows[] = {
        {NID_X9_62_c2pnb163v1, TAVU_EC_FIELD_PENTANOMIAL, {163, 1, 1, 2, 8}},
        {NID_X9_62_c2tnb431r1, TAVU_EC_FIELD_TRINOMIAL, {431, 120, 120, 0, 0}},
        {NID_X9_62_c2tnb191v1, TAVU_EC_FIELD_TRINOMIAL, {191, 9, 9, 0, 0}},
    };
    for (const Row &row : rows) {
        Group g = ectest::groupOf(row.nid);
        Bn poly = newBn(), a = newBn(), b = newBn(), x = newBn(), y = newBn();
        // For a binary curve OpenSSL returns the reduction polynomial in the place of the prime,
        // as a bit mask to compare with curve.first.
        EC_GROUP_get_curve(g.get(), poly.get(), a.get(), b.get(), nullptr);
        EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), x.get(), y.get(), nullptr);
        const Bytes ba = ectest::bnBytes(a.get()), bb = ectest::bnBytes(b.get()), bx = ectest::bnBytes(x.get()),
                    by = ectest::bnBytes(y.get()), bn = ectest::bnBytes(EC_GROUP_get0_order(g.get())),
                    bh = ectest::bnBytes(EC_GROUP_get0_cofactor(g.get()));
        // The view only points into the vector, so the byte strings are named locals that outlive
        // the calls using them.
        auto view = [](const Bytes &v) { return TavuByteBuf_of(v.data(), static_cast<uint32_t>(v.size())); };
        TavuEcPara para;
        TavuEcPara_init(&para);
        ASSERT_EQ(1, TavuEcPara_set(&para, row.type, row.exps.data(), TavuByteBuf{nullptr, 0}, view(ba), view(bb),
                                    view(bx), view(by), view(bn), view(bh)));
        EXPECT_EQ(ectest::hexOf(poly.get()), ectest::hexOf(ectest::toBn(para.curve.first, TAVU_NUM_WORDS).get()));
        EXPECT_EQ(ectest::hexOf(EC_GROUP_get0_order(g.get())),
                  ectest::hexOf(ectest::toBn(para.order, TAVU_NUM_WORDS).get()));
        EXPECT_EQ(ectest::hexOf(y.get()), ectest::hexOf(ectest::toBn(para.base.y, TAVU_NUM_WORDS).get()));
        // An exponent beyond a number's bits is refused.
        std::vector<uint32_t> bad = row.exps;
        // Valid bit numbers end at TAVU_NUM_WORDS * 32 - 1, so this is the smallest exponent out
        // of range.
        bad[0] = TAVU_NUM_WORDS * 32;
        EXPECT_EQ(0, TavuEcPara_set(&para, row.type, bad.data(), TavuByteBuf{nullptr, 0}, view(ba), view(bb),
                                    view(bx), view(by), view(bn), view(bh)));
    }
    // A prime field takes the prime as given; a number too long for a
    // TavuNum is refused.
    TavuEcPara para;
    TavuEcPara_init(&para);
    const Bytes p = tavu_test::hex("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    const TavuByteBuf pv = TavuByteBuf_of(p.data(), static_cast<uint32_t>(p.size()));
    // One buffer stands in for every number, which works because the setter stores the values
    // without requiring them to form a curve.
    ASSERT_EQ(1, TavuEcPara_set(&para, TAVU_EC_FIELD_PRIME, nullptr, pv, pv, pv, pv, pv, pv, pv));
    // Words are stored lowest first: the leading four bytes land in word 7 and the following
    // 00000001 in word 6.
    EXPECT_EQ(0xFFFFFFFFu, para.curve.first[7]);
    EXPECT_EQ(1u, para.curve.first[6]);
    // One byte more than a number holds, and the leading byte is not zero, so it could not be
    // dropped as padding.
    Bytes tooLong(TAVU_NUM_WORDS * 4 + 1, 0x01);
    EXPECT_EQ(0, TavuEcPara_set(&para, TAVU_EC_FIELD_PRIME, nullptr,
                                TavuByteBuf_of(tooLong.data(), static_cast<uint32_t>(tooLong.size())), pv, pv, pv, pv,
                                pv, pv));
}

TEST(EcpPoint, BlobCopyAndSet) {
    const Bytes x = tavu_test::hex("0102030405"), y = tavu_test::hex("AABB");
    TavuEcpPoint pt;
    TavuEcpPoint_init(&pt);
    ASSERT_EQ(1, TavuEcpPoint_set(&pt, TavuByteBuf_of(x.data(), 5), TavuByteBuf_of(y.data(), 2)));
    uint32_t status = 9;
    TavuByteBuf blob = TavuEcpPoint_encode(&pt, &status);
    ASSERT_EQ(0u, status);
    // Five bytes of x are padded to two words, hence length 0008, and two bytes of y to one word,
    // hence 0004.
    EXPECT_EQ("0008000000010203040500040000aabb", tavu_test::toHex(blob.data, blob.length));

    TavuEcpPoint copy;
    TavuEcpPoint_init(&copy);
    ASSERT_EQ(1, TavuEcpPoint_copy(&copy, &pt));
    ASSERT_NE(nullptr, copy.encoded);
    // The copy has a buffer of its own, which lets both points be freed at the end.
    EXPECT_NE(pt.encoded, copy.encoded);
    EXPECT_EQ(tavu_test::toHex(blob.data, blob.length), tavu_test::toHex(copy.encoded, copy.encodedLen));
    // Copying a point onto itself must keep the blob: the next check finds the same buffer still
    // in place.
    EXPECT_EQ(1, TavuEcpPoint_copy(&pt, &pt));
    EXPECT_EQ(blob.data, pt.encoded);

    TavuEcpPoint back;
    TavuEcpPoint_init(&back);
    EXPECT_EQ(blob.length, TavuEcpPoint_decode(&back, blob.data, blob.length));
    EXPECT_EQ(0x02030405u, back.x[0]);
    EXPECT_EQ(1u, back.x[1]);
    EXPECT_EQ(0xAABBu, back.y[0]);
    // One byte less cuts the y element short; a single byte does not even hold the first length.
    EXPECT_EQ(0u, TavuEcpPoint_decode(&back, blob.data, blob.length - 1));
    EXPECT_EQ(0u, TavuEcpPoint_decode(&back, blob.data, 1));
    EXPECT_EQ(0u, TavuEcpPoint_decode(nullptr, blob.data, blob.length));
    TavuEcpPoint_encode(nullptr, &status);
    EXPECT_EQ(1u, status);

    // blob points into pt, so its last use has to come before this call.
    TavuEcpPoint_free(&pt);
    TavuEcpPoint_free(&copy);
    TavuEcpPoint_free(nullptr);
    EXPECT_EQ(nullptr, pt.encoded);
    EXPECT_EQ(0u, pt.encodedLen);
}

} // namespace
