// Named curves beside OpenSSL's EC_GROUP and the published forms of their
// primes, octet strings beside OpenSSL's point encodings, and the
// public-key checks on OpenSSL's keys and on points that must be refused.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>

#include "crypto/common/sec_oid.h"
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

namespace {

// Holds the built-in curve records, the point octet strings and the public-key checks against
// OpenSSL. The parameterised suites run over the rows of ectest::namedCurves(), and single tests
// cover limits, fixed layouts and refusals. Records, points and strings come back as allocations
// owned by the caller, so they go straight into the unique_ptr types below. In the key checks 0
// means accepted and 1 refused, and the optional private key travels as a PrivateBlob.
Bytes bigBytes(const SEC_BigInt_S &n) { return Bytes(n.value, n.value + n.length); }

// The cofactor is a separate allocation hanging off the record, so it is released before the
// record that holds its pointer.
void freeRecord(SEC_EcPara_S *para) {
    if (para == nullptr) return;
    tavu_sftp_free(para->cofactor);
    tavu_sftp_free(para);
}

struct RecordFree {
    void operator()(SEC_EcPara_S *p) const { freeRecord(p); }
};
using Record = std::unique_ptr<SEC_EcPara_S, RecordFree>;

// A point record carries its coordinates inside, so a single free is enough.
struct PointRecFree {
    void operator()(SEC_EcPoint_S *p) const { tavu_sftp_free(p); }
};
using PointRec = std::unique_ptr<SEC_EcPoint_S, PointRecFree>;

struct OctsFree {
    void operator()(uint8_t *p) const { tavu_sftp_free(p); }
};
using Octs = std::unique_ptr<uint8_t, OctsFree>;

// Both the record test and the octet-string test below run on this suite, once for each of the 22
// curves.
class NamedCurves : public ::testing::TestWithParam<ectest::NamedCurve> {};

TEST_P(NamedCurves, RecordEqualsOpenSslGroup) {
    const ectest::NamedCurve &nc = GetParam();
    Group g = ectest::groupOf(nc.nid);
    ASSERT_NE(nullptr, g);
    // The plain constructor; the _ex one is compared with it further down, as only that fills in a
    // cofactor.
    Record rec(CRYPT_createECParamsById(nc.index));
    ASSERT_NE(nullptr, rec);
    Bn p = newBn(), a = newBn(), b = newBn(), x = newBn(), y = newBn();
    ASSERT_EQ(1, EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), nullptr));
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), x.get(), y.get(), nullptr));
    // Rounds the field degree up to bytes: 521 bits give (521 + 7) / 8 = 66, and 163 bits give 21.
    const size_t fieldLen = (static_cast<size_t>(EC_GROUP_get_degree(g.get())) + 7) / 8;

    EXPECT_EQ(nc.cid, rec->curveId);
    if (nc.prime) {
        EXPECT_EQ(SEC_EC_FIELD_PRIME, rec->fieldKind);
        // The record keeps field elements at full field length, leading zeros included, so the
        // expected value is padded as well.
        EXPECT_EQ(ectest::bnBytesPad(p.get(), fieldLen), bigBytes(rec->field.prime));
    } else {
        EXPECT_EQ(SEC_EC_FIELD_BINARY, rec->fieldKind);
        EXPECT_EQ(static_cast<uint32_t>(EC_GROUP_get_degree(g.get())), rec->field.binary.degree);
        if (EC_GROUP_get_basis_type(g.get()) == NID_X9_62_tpBasis) {
            unsigned int k = 0;
            ASSERT_EQ(1, EC_GROUP_get_trinomial_basis(g.get(), &k));
            EXPECT_EQ(SEC_EC_BASIS_TRINOMIAL, rec->field.binary.basis);
            EXPECT_EQ(k, rec->field.binary.k1);
            // A trinomial has a single middle term, so the other two exponents must read as zero.
            EXPECT_EQ(0u, rec->field.binary.k2);
            EXPECT_EQ(0u, rec->field.binary.k3);
        } else {
            unsigned int k1 = 0, k2 = 0, k3 = 0;
            // OpenSSL returns the three middle exponents with the smallest first, so the record
            // has to keep them in that order.
            ASSERT_EQ(1, EC_GROUP_get_pentanomial_basis(g.get(), &k1, &k2, &k3));
            EXPECT_EQ(SEC_EC_BASIS_PENTANOMIAL, rec->field.binary.basis);
            EXPECT_EQ(k1, rec->field.binary.k1);
            EXPECT_EQ(k2, rec->field.binary.k2);
            EXPECT_EQ(k3, rec->field.binary.k3);
        }
    }
    EXPECT_EQ(ectest::bnBytesPad(a.get(), fieldLen), bigBytes(rec->a));
    EXPECT_EQ(ectest::bnBytesPad(b.get(), fieldLen), bigBytes(rec->b));
    EXPECT_EQ(ectest::bnBytesPad(x.get(), fieldLen), bigBytes(rec->base.x));
    EXPECT_EQ(ectest::bnBytesPad(y.get(), fieldLen), bigBytes(rec->base.y));
    EXPECT_EQ(0u, rec->base.compressed);
    // The order is stored in its minimal length, not in the field length, hence the unpadded form.
    EXPECT_EQ(ectest::bnBytes(EC_GROUP_get0_order(g.get())), bigBytes(rec->order));
    EXPECT_EQ(nullptr, rec->cofactor);

    Record ex(CRYPT_createECParamsById_ex(nc.index));
    ASSERT_NE(nullptr, ex);
    ASSERT_NE(nullptr, ex->cofactor);
    EXPECT_EQ(ectest::bnBytes(EC_GROUP_get0_cofactor(g.get())), bigBytes(*ex->cofactor));
    // Compares the whole structure, so the bytes behind the used length must be equal too.
    EXPECT_EQ(0, std::memcmp(&ex->order, &rec->order, sizeof rec->order));

    // The reverse lookup has to lead back to the index the record was created with.
    EXPECT_EQ(nc.index, SEC_curveCidToIndex(nc.cid));
}

INSTANTIATE_TEST_SUITE_P(All, NamedCurves, ::testing::ValuesIn(ectest::namedCurves()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NamedCurveTable, IndicesOutsideTheTable) {
    EXPECT_EQ(nullptr, CRYPT_createECParamsById(0));
    // Valid indices end at 22; 0 and 23 are the nearest values on either side, and 0xFFFFFFFF
    // would wrap to 0 if 1 were added to it.
    EXPECT_EQ(nullptr, CRYPT_createECParamsById(23));
    EXPECT_EQ(nullptr, CRYPT_createECParamsById_ex(0));
    EXPECT_EQ(nullptr, CRYPT_createECParamsById_ex(0xFFFFFFFF));
    // Plain numbers are used here instead of the named constants, so a changed constant is noticed
    // even when the record changes along with it.
    Record r18(CRYPT_createECParamsById(18));
    ASSERT_NE(nullptr, r18);
    EXPECT_EQ(1u, r18->fieldKind);
    EXPECT_EQ(107u, r18->curveId);
    Record r11(CRYPT_createECParamsById(11));
    ASSERT_NE(nullptr, r11);
    EXPECT_EQ(2u, r11->fieldKind);
    EXPECT_EQ(431u, r11->field.binary.degree);
    // The record numbers its bases from 1 for a trinomial, apart from the field types of the key
    // blobs, where a trinomial is 2. The polynomial is x^431 + x^120 + 1.
    EXPECT_EQ(1u, r11->field.binary.basis);
    EXPECT_EQ(120u, r11->field.binary.k1);
}

TEST(NamedCurveTable, CidIndexRows) {
    // The CIDs known by name without a built-in curve give 0, as do CIDs
    // outside the table.
    const uint32_t none[] = {CID_C2PNB176W1, CID_C2ONB191V4, CID_C2ONB191V5, CID_C2PNB208W1, CID_C2ONB239V4,
                             CID_C2ONB239V5, CID_C2PNB272W1, CID_C2PNB304W1, CID_C2PNB368W1, 0,
                             CID_ECDSA,      CID_SM2DSA,     100,            0xFFFFFFFF};
    // 0 is free to mean no curve, because the built-in indices start at 1.
    for (uint32_t cid : none) EXPECT_EQ(0u, SEC_curveCidToIndex(cid)) << cid;
    ASSERT_EQ(31u, static_cast<uint32_t>(sizeof(TavuEcCurveIndexTable) / sizeof(TavuEcCurveIndexTable[0])));
    EXPECT_EQ(80u, TavuEcCurveIndexTable[0].cid);
    EXPECT_EQ(289u, TavuEcCurveIndexTable[30].cid);
    // CID 37 stands in row 27 while row 0 holds 80, so the rows are not sorted by CID and a search
    // that expects order would miss some.
    EXPECT_EQ(37u, TavuEcCurveIndexTable[27].cid);
    EXPECT_EQ(19u, TavuEcCurveIndexTable[27].index);
}

// 2^e0 - 2^e1 ... with the signs given, as a BIGNUM.
Bn powerSum(std::initializer_list<std::pair<int, int>> terms) {
    Bn r = newBn(), t = newBn();
    BN_zero(r.get());
    for (auto [sign, e] : terms) {
        // BN_set_bit leaves the other bits alone, so the term has to be cleared before each new
        // exponent.
        BN_zero(t.get());
        if (e == 0) BN_one(t.get());
        else BN_set_bit(t.get(), e);
        // Terms are added from left to right; {1, 192}, {-1, 64}, {-1, 0} gives 2^192 - 2^64 - 1.
        if (sign > 0) BN_add(r.get(), r.get(), t.get());
        else BN_sub(r.get(), r.get(), t.get());
    }
    return r;
}

TEST(NamedCurveTable, PublishedPrimeForms) {
    // The special forms of the primes as the standards give them (FIPS
    // 186, SEC 2, GM/T 0003), and a = p - 3 or the Koblitz a = 0, b = 3.
    struct Row {
        uint32_t index;
        Bn p;
        // True when a equals p - 3, false for the Koblitz curve.
        bool aMinus3;
    };
    Row rows[] = {
        {12, powerSum({{1, 192}, {-1, 64}, {-1, 0}}), true},
        {18, powerSum({{1, 256}, {-1, 224}, {1, 192}, {1, 96}, {-1, 0}}), true},
        {19, powerSum({{1, 192}, {-1, 32}, {-1, 12}, {-1, 8}, {-1, 7}, {-1, 6}, {-1, 3}, {-1, 0}}), false},
        {20, powerSum({{1, 256}, {-1, 224}, {-1, 96}, {1, 64}, {-1, 0}}), true},
        {21, powerSum({{1, 384}, {-1, 128}, {-1, 96}, {1, 32}, {-1, 0}}), true},
        {22, powerSum({{1, 521}, {-1, 0}}), true},
    };
    for (const Row &row : rows) {
        Record rec(CRYPT_createECParamsById(row.index));
        ASSERT_NE(nullptr, rec);
        Bytes pb = bigBytes(rec->field.prime), ab = bigBytes(rec->a), bb = bigBytes(rec->b);
        Bn p(BN_bin2bn(pb.data(), static_cast<int>(pb.size()), nullptr));
        Bn a(BN_bin2bn(ab.data(), static_cast<int>(ab.size()), nullptr));
        Bn b(BN_bin2bn(bb.data(), static_cast<int>(bb.size()), nullptr));
        EXPECT_EQ(0, BN_cmp(p.get(), row.p.get())) << row.index;
        if (row.aMinus3) {
            // a + 3 must equal p exactly; no reduction takes place, so an a stored as anything but
            // p - 3 fails.
            BN_add_word(a.get(), 3);
            EXPECT_EQ(0, BN_cmp(a.get(), p.get())) << row.index;
        } else {
            EXPECT_TRUE(BN_is_zero(a.get()));
            EXPECT_TRUE(BN_is_word(b.get(), 3));
        }
    }
}

// ---- Octet strings -------------------------------------------------------------------

Bytes opensslOcts(const EC_GROUP *g, const EC_POINT *p, point_conversion_form_t form) {
    // The first call has no buffer and only returns the size; the second one fills it.
    Bytes out(EC_POINT_point2oct(g, p, form, nullptr, 0, nullptr));
    EC_POINT_point2oct(g, p, form, out.data(), out.size(), nullptr);
    return out;
}

SEC_EcPoint_S recordOf(const EC_GROUP *g, const EC_POINT *p) {
    SEC_EcPoint_S rec;
    // Zeroing also leaves compressed at 0, so the record asks for the uncompressed form.
    std::memset(&rec, 0, sizeof rec);
    Bn x = newBn(), y = newBn();
    EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), nullptr);
    // BN_bn2bin drops leading zeros, so these lengths may be shorter than the field. The
    // octet-string test looks at them to see when both encoders must agree.
    rec.x.length = static_cast<uint32_t>(BN_bn2bin(x.get(), rec.x.value));
    rec.y.length = static_cast<uint32_t>(BN_bn2bin(y.get(), rec.y.value));
    return rec;
}

TEST_P(NamedCurves, OctetStringsMatchOpenSsl) {
    const ectest::NamedCurve &nc = GetParam();
    Group g = ectest::groupOf(nc.nid);
    // Seeded with the curve's index, so a failing point comes back on the next run.
    tavu_test::TestRng rng(nc.index);
    for (int i = 0; i < 3; i++) {
        Bn k = ectest::randomScalar(g.get(), rng);
        Point pt = ectest::mulOf(g.get(), EC_GROUP_get0_generator(g.get()), k.get());
        SEC_EcPoint_S rec = recordOf(g.get(), pt.get());

        // Uncompressed: OpenSSL pads both coordinates to the field length,
        // we to the longer of the two; they agree unless both are short.
        const Bytes want = opensslOcts(g.get(), pt.get(), POINT_CONVERSION_UNCOMPRESSED);
        // The string is the byte 04 and two coordinates of equal length; for a 256-bit field (65 -
        // 1) / 2 = 32.
        const size_t fieldLen = (want.size() - 1) / 2;
        uint32_t len = 0;
        Octs octs(CRYPT_ecPointToOcts(&rec, &len));
        ASSERT_NE(nullptr, octs);
        if (rec.x.length == fieldLen || rec.y.length == fieldLen) {
            EXPECT_EQ(tavu_test::toHex(want), tavu_test::toHex(octs.get(), len));
        }

        PointRec back(CRYPT_octsToECPoint(want.data(), static_cast<uint32_t>(want.size())));
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(0u, back->compressed);
        // Decoding keeps leading zeros: each coordinate must equal its full half of the string.
        EXPECT_EQ(Bytes(want.begin() + 1, want.begin() + 1 + fieldLen), bigBytes(back->x));
        EXPECT_EQ(Bytes(want.begin() + 1 + fieldLen, want.end()), bigBytes(back->y));

        // On binary curves the compression bit is not the parity of y, so the steps below do not
        // apply to them.
        if (!nc.prime) continue;
        // Compressed (prime fields: the parity of y), and back to the point.
        const Bytes cwant = opensslOcts(g.get(), pt.get(), POINT_CONVERSION_COMPRESSED);
        PointRec cback(CRYPT_octsToECPoint(cwant.data(), static_cast<uint32_t>(cwant.size())));
        ASSERT_NE(nullptr, cback);
        EXPECT_EQ(1u, cback->compressed);
        ASSERT_EQ(1u, cback->y.length);
        // The y of a decoded compressed point is no coordinate but one byte with the parity, 1 for
        // the prefix 03 and 0 for 02.
        EXPECT_EQ(cwant[0] == 0x03 ? 1 : 0, cback->y.value[0]);
        if (rec.x.length == fieldLen) {
            Octs again(CRYPT_ecPointToOcts(cback.get(), &len));
            ASSERT_NE(nullptr, again);
            EXPECT_EQ(tavu_test::toHex(cwant), tavu_test::toHex(again.get(), len));
        }
        TavuEcPara para;
        ectest::paraOf(g.get(), &para);
        TavuEcpPoint inf, in, out;
        TavuEcpPoint_init(&inf);
        TavuEcpPoint_init(&in);
        TavuEcpPoint_init(&out);
        // Only x is known at this point; the empty buffer stands for the missing y, and the parity
        // byte is passed separately to the decompression.
        ASSERT_EQ(1, TavuEcpPoint_set(&in, TavuByteBuf_of(cback->x.value, cback->x.length), TavuByteBuf{nullptr, 0}));
        ASSERT_EQ(1, TavuEcpPointDecompress(&inf, &para, &out, &in, cback->y.value[0]));
        // The recovered y must be the one of the original point and not its negative, which a
        // wrong parity would give.
        EXPECT_EQ(ectest::str(g.get(), pt.get()), ectest::str(out));
    }
}

TEST(OctetStrings, Forms) {
    // 04 x y with 32 bytes each.
    Bytes u(65);
    u[0] = 0x04;
    // Each byte equals its own index, so the first byte of a decoded coordinate tells where it was
    // cut from the string.
    for (size_t i = 1; i < u.size(); i++) u[i] = static_cast<uint8_t>(i);
    PointRec p(CRYPT_octsToECPoint(u.data(), 65));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(32u, p->x.length);
    EXPECT_EQ(32u, p->y.length);
    EXPECT_EQ(1, p->x.value[0]);
    EXPECT_EQ(33, p->y.value[0]);
    // An odd count after 04 leaves the last byte out.
    PointRec odd(CRYPT_octsToECPoint(u.data(), 64));
    ASSERT_NE(nullptr, odd);
    EXPECT_EQ(31u, odd->x.length);
    // After the 04 there are 63 bytes, and 63 / 2 = 31 for each coordinate. y therefore starts at
    // index 32, and byte 63 is ignored.
    EXPECT_EQ(31u, odd->y.length);
    EXPECT_EQ(32, odd->y.value[0]);

    // 02 / 03 x: the parity in y.
    Bytes c(33, 0x11);
    c[0] = 0x02;
    PointRec even(CRYPT_octsToECPoint(c.data(), 33));
    ASSERT_NE(nullptr, even);
    EXPECT_EQ(1u, even->compressed);
    EXPECT_EQ(32u, even->x.length);
    ASSERT_EQ(1u, even->y.length);
    EXPECT_EQ(0, even->y.value[0]);
    c[0] = 0x03;
    PointRec oddY(CRYPT_octsToECPoint(c.data(), 33));
    ASSERT_NE(nullptr, oddY);
    EXPECT_EQ(1, oddY->y.value[0]);
    uint32_t len = 0;
    // The decoded record still has compressed set, so encoding it gives the short form with the
    // prefix taken from the parity.
    Octs back(CRYPT_ecPointToOcts(oddY.get(), &len));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(tavu_test::toHex(c), tavu_test::toHex(back.get(), len));

    // Refused: another first byte, nothing, a coordinate over 516 bytes.
    const uint8_t five[3] = {0x05, 1, 2};
    EXPECT_EQ(nullptr, CRYPT_octsToECPoint(five, 3));
    const uint8_t zero[1] = {0x00};
    EXPECT_EQ(nullptr, CRYPT_octsToECPoint(zero, 1));
    // A length of 0 with a valid pointer and a null pointer with a length are tried separately,
    // since each needs its own check.
    EXPECT_EQ(nullptr, CRYPT_octsToECPoint(u.data(), 0));
    EXPECT_EQ(nullptr, CRYPT_octsToECPoint(nullptr, 65));
    // One byte for the prefix and 517 for x, one more than the 516 bytes accepted for a
    // coordinate.
    Bytes longC(1 + 517, 0x22);
    longC[0] = 0x02;
    EXPECT_EQ(nullptr, CRYPT_octsToECPoint(longC.data(), static_cast<uint32_t>(longC.size())));
    longC[0] = 0x04;
    longC.resize(1 + 2 * 517);
    EXPECT_EQ(nullptr, CRYPT_octsToECPoint(longC.data(), static_cast<uint32_t>(longC.size())));
    // 1 + 2 * 516 bytes is the longest uncompressed string, and it has to pass, which fixes the
    // limit from both sides.
    longC.resize(1 + 2 * 516);
    PointRec maxLen(CRYPT_octsToECPoint(longC.data(), static_cast<uint32_t>(longC.size())));
    ASSERT_NE(nullptr, maxLen);
    EXPECT_EQ(516u, maxLen->x.length);

    // x of 31 bytes and y of 32: x is padded in front.
    SEC_EcPoint_S rec;
    std::memset(&rec, 0, sizeof rec);
    rec.x.length = 31;
    std::memset(rec.x.value, 0xAA, 31);
    rec.y.length = 32;
    std::memset(rec.y.value, 0xBB, 32);
    // Expected are 04, one 00, 31 times AA and 32 times BB, 65 bytes in all. Without the padding
    // the boundary between x and y could not be found from the total length.
    Octs o(CRYPT_ecPointToOcts(&rec, &len));
    ASSERT_NE(nullptr, o);
    ASSERT_EQ(65u, len);
    EXPECT_EQ(0x04, o.get()[0]);
    EXPECT_EQ(0x00, o.get()[1]);
    EXPECT_EQ(0xAA, o.get()[2]);
    EXPECT_EQ(0xAA, o.get()[32]);
    EXPECT_EQ(0xBB, o.get()[33]);
    EXPECT_EQ(nullptr, CRYPT_ecPointToOcts(nullptr, &len));
    EXPECT_EQ(nullptr, CRYPT_ecPointToOcts(&rec, nullptr));
    rec.x.length = 517; // a damaged record
    EXPECT_EQ(nullptr, CRYPT_ecPointToOcts(&rec, &len));
}

// ---- Public-key checks ---------------------------------------------------------------

// A private-only key blob: [d element][field type][parameter blob].
struct PrivateBlob {
    TavuAsymKey key;
    PrivateBlob(const BIGNUM *d, uint32_t fieldType, TavuEcPara *para) {
        TavuAsymKey_ctor(&key);
        // The scalar is written in its exact byte length, like the private halves in
        // ec_test_util.h.
        const size_t dl = static_cast<size_t>(BN_num_bytes(d));
        uint32_t status = 0;
        // Uses the project's own encoder for the parameters, so a test can change the parameters
        // first and get a blob that matches them.
        TavuByteBuf pb = TavuEcPara_encode(para, &status);
        Bytes blob = {static_cast<uint8_t>(dl >> 8), static_cast<uint8_t>(dl)};
        Bytes db = ectest::bnBytes(d);
        blob.insert(blob.end(), db.begin(), db.end());
        // Lowest byte first, in contrast to the big-endian length in front of the scalar.
        for (int i = 0; i < 4; i++) blob.push_back(static_cast<uint8_t>(fieldType >> (8 * i)));
        blob.insert(blob.end(), pb.data, pb.data + pb.length);
        // The blob moves into memory from tavu_sftp_malloc because the key holds it from here on
        // and the destructor hands it to TavuAsymKey_free.
        EXPECT_EQ(0, tavu_sftp_malloc(&key.buffer, blob.size()));
        std::memcpy(key.buffer, blob.data(), blob.size());
        key.length = static_cast<uint32_t>(blob.size());
        // The kind governs whether the private half may be read. Tests set it to public afterwards
        // to reach that error while the bytes stay the same.
        key.kind = SEC_PKEY_KIND_PRIVATE;
    }
    ~PrivateBlob() { TavuAsymKey_free(&key); }
};

// Runs over the prime-field rows only; BinaryKeys below takes the rest.
class PrimeKeys : public ::testing::TestWithParam<ectest::NamedCurve> {};

TEST_P(PrimeKeys, OpenSslKeysPassAndPairWithTheirScalar) {
    Group g = ectest::groupOf(GetParam().nid);
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    // With 0 and a null key only the point itself is examined. A 1 in third place adds the
    // comparison with the private scalar.
    EXPECT_EQ(0u, CRYPT_checkEcPrimePubKey(&para, &para.base, 0, nullptr)) << "G";

    ectest::KeyPair k = ectest::opensslKeyPair(g.get());
    // Confirms the OpenSSL key first, so a refusal below can be put down to the check under test.
    ASSERT_EQ(1, EC_POINT_is_on_curve(g.get(), k.q.get(), nullptr));
    TavuEcpPoint q;
    ectest::pointOf(g.get(), k.q.get(), &q);
    {
        PrivateBlob blob(k.d.get(), TAVU_EC_FIELD_PRIME, &para);
        EXPECT_EQ(0u, CRYPT_checkEcPrimePubKey(&para, &q, 1, &blob.key));
    }
    // Another scalar does not pair with Q.
    Bn other(BN_dup(k.d.get()));
    // (d + 1)G = Q + G, which differs from Q for every d, so the pairing must fail although Q
    // itself is a good point.
    BN_add_word(other.get(), 1);
    PrivateBlob wrong(other.get(), TAVU_EC_FIELD_PRIME, &para);
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 1, &wrong.key));
    // A blob without a private half: the accessor's status.
    wrong.key.kind = SEC_PKEY_KIND_PUBLIC;
    // The error code of the private-key accessor is passed on and not turned into the general 1.
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_checkEcPrimePubKey(&para, &q, 1, &wrong.key));
    TavuEcPara_free(&para);
}

INSTANTIATE_TEST_SUITE_P(Named, PrimeKeys, ::testing::ValuesIn(ectest::curvesOf(true)),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PublicKeyCheck, PrimeFieldRefusals) {
    Group g = ectest::groupOf(NID_X9_62_prime256v1);
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    // The number of words p really uses, 8 for a 256-bit prime. It is needed below to place a
    // carry.
    const uint32_t n = TavuNumDigits(para.curve.first, TAVU_NUM_WORDS);
    TavuEcpPoint q;

    TavuEcpPoint_init(&q);
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 0, nullptr)) << "(0, 0)";

    q = para.base;
    // x = p is 0 modulo p but is not a reduced value, so the range check must refuse it before any
    // curve arithmetic.
    TavuNumAssign(q.x, para.curve.first, TAVU_NUM_WORDS);
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 0, nullptr)) << "x = p";

    // G with y + p: the same point in the field, but not a reduced one.
    q = para.base;
    // The sum may need one bit more than p has, and the returned carry goes into the next higher
    // word. With n = 8 words that is y[8], which holds bit 256.
    q.y[n] = TavuNumAdd(q.y, q.y, para.curve.first, n);
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 0, nullptr)) << "y + p";

    q = para.base;
    // Flipping the lowest bit changes y by one and keeps x, so the curve equation no longer holds.
    q.y[0] ^= 1;
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 0, nullptr)) << "off the curve";

    // A point on another curve with the same field (b changed): on its own
    // curve, not on this one.
    q = para.base;
    q.x[0] ^= 2;
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 0, nullptr)) << "x changed";

    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(nullptr, &para.base, 0, nullptr));
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, nullptr, 0, nullptr));
    TavuEcPara_free(&para);
}

TEST(PublicKeyCheck, PrimeFieldPointOutsideTheSubgroup) {
    // b chosen so that (5, 0) lies on the curve over the prime of
    // prime256v1: a point of order 2, so nQ = Q for the odd order n.
    Group g = ectest::groupOf(NID_X9_62_prime256v1);
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    // b = -(x0^3 + a x0) for x0 = 5 puts (5, 0) on the curve.
    BnCtx ctx(BN_CTX_new());
    Bn p = ectest::toBn(para.curve.first, TAVU_NUM_WORDS), a = ectest::toBn(para.curve.second, TAVU_NUM_WORDS);
    Bn x0 = newBn(), t = newBn(), b = newBn();
    // With a = -3 the steps give 25 - 3 = 22, then 22 * 5 = 110, and b = -110. Check: 125 - 15 -
    // 110 = 0, so y = 0 fits x = 5.
    BN_set_word(x0.get(), 5);
    BN_mod_sqr(t.get(), x0.get(), p.get(), ctx.get());
    BN_mod_add(t.get(), t.get(), a.get(), p.get(), ctx.get());
    BN_mod_mul(t.get(), t.get(), x0.get(), p.get(), ctx.get());
    BN_mod_sub(b.get(), p.get(), t.get(), p.get(), ctx.get());
    ASSERT_TRUE(ectest::fromBn(para.curve.third, TAVU_NUM_WORDS, b.get()));
    TavuEcpPoint q;
    TavuEcpPoint_init(&q);
    // y stays 0 from the initialisation. A point with y = 0 is its own negative, which is why
    // doubling it gives infinity.
    q.x[0] = 5;
    TavuEcpPoint inf;
    TavuEcpPoint_init(&inf);
    // Shown to lie on the curve first, so the refusal that follows has to come from the order
    // check.
    ASSERT_EQ(1, TavuEcpPointOnCurve(&inf, &para, &q));
    EXPECT_EQ(1u, CRYPT_checkEcPrimePubKey(&para, &q, 0, nullptr));
    TavuEcPara_free(&para);
}

// Runs over the binary-field rows, both trinomial and pentanomial ones.
class BinaryKeys : public ::testing::TestWithParam<ectest::NamedCurve> {};

TEST_P(BinaryKeys, OpenSslKeysPass) {
    Group g = ectest::groupOf(GetParam().nid);
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    // The base point has the group order by definition, so it must pass on each curve before any
    // random key is tried.
    EXPECT_EQ(0u, CRYPT_checkEc2PbPubKey(&para, &para.base, 0, nullptr)) << "G";
    // With the sanitizer the rows from index 7 up, whose fields have 239 bits and more, stop after
    // the base point.
    if (ectest::kSanitized && GetParam().index > 6) return; // one key pair on the larger fields below
    ectest::KeyPair k = ectest::opensslKeyPair(g.get());
    // The binary check takes the general point type as well, so the TavuEcpPoint overload of
    // pointOf is used here.
    TavuEcpPoint q;
    ectest::pointOf(g.get(), k.q.get(), &q);
    // The blob is marked as trinomial for each curve of this suite, also for the pentanomial
    // c2pnb163 ones, and the check is expected to accept it.
    PrivateBlob blob(k.d.get(), TAVU_EC_FIELD_TRINOMIAL, &para);
    EXPECT_EQ(0u, CRYPT_checkEc2PbPubKey(&para, &q, 1, &blob.key));
    TavuEcPara_free(&para);
}

INSTANTIATE_TEST_SUITE_P(Named, BinaryKeys, ::testing::ValuesIn(ectest::curvesOf(false)),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PublicKeyCheck, BinaryFieldRefusals) {
    Group g = ectest::groupOf(NID_X9_62_c2tnb239v1); // cofactor 4
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    BnCtx ctx(BN_CTX_new());
    TavuEcpPoint q;

    // The zero point stands for infinity: refused.
    TavuEcpPoint_init(&q);
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &q, 0, nullptr)) << "(0, 0)";

    q = para.base;
    q.y[0] ^= 1;
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &q, 0, nullptr)) << "off the curve";

    q = para.base;
    // Word 239 / 32 = 7 and bit 239 % 32 = 15 address the coefficient of x^239. Reduced elements
    // of this field end at x^238, so the coordinate is out of range.
    q.x[239 / 32] |= 1u << (239 % 32);
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &q, 0, nullptr)) << "degree m";

    // (0, sqrt(b)) has order 2: on the curve, but nQ = Q.
    Bn poly = ectest::toBn(para.curve.first, TAVU_NUM_WORDS), b = ectest::toBn(para.curve.third, TAVU_NUM_WORDS);
    Bn root = newBn();
    // At x = 0 the binary curve equation shrinks to y^2 = b, so the square root of b modulo the
    // field polynomial is the y of a point on the curve.
    ASSERT_EQ(1, BN_GF2m_mod_sqrt(root.get(), b.get(), poly.get(), ctx.get()));
    TavuEcpPoint_init(&q);
    ASSERT_TRUE(ectest::fromBn(q.y, TAVU_NUM_WORDS, root.get()));
    {
        // The same point is run through the binary-field types to prove that it satisfies the
        // equation; the refusal after this block is then due to its order.
        TavuEc2PbPair curve;
        TavuEc2PbPoint t;
        TavuEc2PbWork w;
        // The work area has to be initialised before use, as its zero member serves as the point
        // at infinity in the call below.
        TavuEc2PbWork_init(&w);
        ASSERT_EQ(1, TavuEc2PbPair_fromPara(&curve, &para));
        ASSERT_EQ(1, TavuEc2PbPoint_fromEcp(&t, &q));
        ASSERT_EQ(1, TavuEc2PbPointOnCurve(&w.zero, &curve, &t));
    }
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &q, 0, nullptr)) << "order 2";

    // G plus that point: order 2n, refused as well.
    Point t2(EC_POINT_new(g.get())), sum(EC_POINT_new(g.get()));
    Bn zero = newBn();
    BN_zero(zero.get());
    ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), t2.get(), zero.get(), root.get(), ctx.get()));
    // n(G + T) = nG + nT = T, because n is odd and T has order 2. The sum looks like an ordinary
    // point, and only multiplying by n tells it from one in the subgroup.
    ASSERT_EQ(1, EC_POINT_add(g.get(), sum.get(), t2.get(), EC_GROUP_get0_generator(g.get()), ctx.get()));
    ectest::pointOf(g.get(), sum.get(), &q);
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &q, 0, nullptr)) << "G + T";

    // A scalar that does not pair.
    Bn d = newBn();
    // The public point is G itself, which belongs to the scalar 1. So 2 must be refused here, and
    // 1 is accepted a few lines below.
    BN_set_word(d.get(), 2);
    PrivateBlob blob(d.get(), TAVU_EC_FIELD_TRINOMIAL, &para);
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &para.base, 1, &blob.key));
    BN_set_word(d.get(), 1);
    PrivateBlob one(d.get(), TAVU_EC_FIELD_TRINOMIAL, &para);
    EXPECT_EQ(0u, CRYPT_checkEc2PbPubKey(&para, &para.base, 1, &one.key));
    one.key.kind = SEC_PKEY_KIND_PUBLIC;
    // As with prime fields, a key marked public yields the accessor's code and not 1.
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_checkEc2PbPubKey(&para, &para.base, 1, &one.key));
    TavuEcPara_free(&para);
}

TEST(PublicKeyCheck, BinaryFieldPointOfOrderThree) {
    // c2tnb431r1 has a cofactor divisible by 3, so points of order 3 exist:
    // (h n / 3) R for a curve point R. Such a point is refused.
    Group g = ectest::groupOf(NID_X9_62_c2tnb431r1);
    TavuEcPara para;
    ectest::paraOf(g.get(), &para);
    BnCtx ctx(BN_CTX_new());
    // Guards the construction: without a factor 3 in the cofactor the division below would leave a
    // remainder and no such point would exist.
    ASSERT_EQ(0u, BN_mod_word(EC_GROUP_get0_cofactor(g.get()), 3));
    Bn m = newBn();
    BN_mul(m.get(), EC_GROUP_get0_order(g.get()), EC_GROUP_get0_cofactor(g.get()), ctx.get());
    // m = h * n / 3. Since h * n * R is infinity for a curve point R, three times mR is infinity,
    // so mR has order 3 or is infinity itself.
    BN_div_word(m.get(), 3);
    Point r(EC_POINT_new(g.get())), t(EC_POINT_new(g.get()));
    Bn x = newBn();
    bool found = false;
    // Tries small x values in turn, because not each x belongs to a point, and an R whose multiple
    // is infinity is of no use either.
    for (unsigned long v = 2; v < 200 && !found; v++) {
        BN_set_word(x.get(), v);
        // A failed attempt leaves entries in OpenSSL's error queue; the mark allows exactly those
        // to be removed at the end of the round.
        ERR_set_mark();
        if (EC_POINT_set_compressed_coordinates(g.get(), r.get(), x.get(), 0, ctx.get()) == 1) {
            EC_POINT_mul(g.get(), t.get(), nullptr, r.get(), m.get(), ctx.get());
            // Only a multiple other than infinity has order 3, so the search goes on until one
            // turns up.
            found = !EC_POINT_is_at_infinity(g.get(), t.get());
        }
        ERR_pop_to_mark();
    }
    ASSERT_TRUE(found);
    Bn three = newBn();
    BN_set_word(three.get(), 3);
    Point t3 = ectest::mulOf(g.get(), t.get(), three.get());
    // Confirms with OpenSSL that 3T is infinity, so the refusal below concerns a genuine point of
    // small order.
    ASSERT_TRUE(EC_POINT_is_at_infinity(g.get(), t3.get()));
    TavuEcpPoint q;
    ectest::pointOf(g.get(), t.get(), &q);
    // n is a large prime and no multiple of 3, so nT is not infinity and the point lies outside
    // the subgroup of G.
    EXPECT_EQ(1u, CRYPT_checkEc2PbPubKey(&para, &q, 0, nullptr));
    TavuEcPara_free(&para);
}

} // namespace
