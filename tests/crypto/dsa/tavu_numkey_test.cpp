// Number elements and the DER (r, s) codec.
#include <gtest/gtest.h>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/iface/tavu_asymkey.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// Pins the byte layout of length-prefixed number elements, of the parameter blob made of three of
// them, and of DER signatures. Encoders are compared with literal hex, decoders are judged by the
// count or flag they return and by the words they fill. The decoders report 0 for refused input;
// on success the element decoders return the bytes consumed and the signature decoder returns 1.
void setNum(uint32_t *num, const Bytes &b) { TavuOctsToNum(num, TAVU_NUM_WORDS, b.data(), static_cast<uint32_t>(b.size())); }

// Writes the number at full width and cuts the leading zeros, so 0x80 gives one byte and zero
// gives an empty string.
Bytes numBytes(const uint32_t *num) {
    Bytes out(TAVU_NUM_WORDS * 4);
    TavuNumToOcts(out.data(), static_cast<uint32_t>(out.size()), num, TAVU_NUM_WORDS);
    size_t first = 0;
    while (first < out.size() && out[first] == 0) first++;
    return Bytes(out.begin() + first, out.end());
}

TEST(NumKey, ElementEncodings) {
    TavuNumKey k;
    TavuNumKey_init(&k);
    // A five-byte number needs two words, so the padded form has length 8 and three zero bytes in
    // front, and the exact form has length 5.
    setNum(k.value, hex("0100000000"));
    uint32_t status = 9;
    TavuByteBuf el = TavuNumKey_encode(&k, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(toHex(el.data, el.length), "00080000000100000000");
    el = TavuNumKey_encodeExact(&k, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(toHex(el.data, el.length), "00050100000000");

    TavuNumKey back;
    TavuNumKey_init(&back);
    // The ff lies behind the element: 2 length bytes and 5 value bytes make 7 consumed, and the
    // rest is left for the next decode.
    Bytes blob = hex("00050100000000 ff");
    EXPECT_EQ(TavuNumKey_decode(&back, blob.data(), static_cast<uint32_t>(blob.size())), 7u);
    EXPECT_EQ(TavuNumCmp(back.value, k.value, TAVU_NUM_WORDS), 0);
    TavuNumKey_free(&k);
    TavuNumKey_free(&back);

    uint32_t st = 0;
    EXPECT_EQ(TavuNumKey_encode(nullptr, &st).data, nullptr);
    EXPECT_EQ(st, 1u);
}

TEST(NumKey, DecodeRefusesElementsThatRunPastTheBlob) {
    TavuNumKey k;
    TavuNumKey_init(&k);
    struct Case {
        const char *name;
        const char *blob;
    } cases[] = {{"empty", ""}, {"one byte", "00"}, {"length past end", "0005 01020304"}};
    for (const Case &c : cases) {
        Bytes b = hex(c.blob);
        EXPECT_EQ(TavuNumKey_decode(&k, b.data(), static_cast<uint32_t>(b.size())), 0u) << c.name;
    }
    // More than 129 words: the dropped leading bytes must be zero.
    Bytes big(2 + 520, 0);
    // 0x0208 is 520 bytes, or 130 words, four bytes more than the 516 a number holds. Index 2 + 3
    // is the last of those four surplus bytes, so a 1 there cannot be dropped.
    big[0] = 0x02;
    big[1] = 0x08;
    big[2 + 3] = 0x01;
    EXPECT_EQ(TavuNumKey_decode(&k, big.data(), static_cast<uint32_t>(big.size())), 0u);
    big[2 + 3] = 0x00;
    // The last byte is the least significant, so it lands in value[0]. All 2 + 520 bytes count as
    // consumed, the dropped zeros included.
    big[2 + 519] = 0x07;
    EXPECT_EQ(TavuNumKey_decode(&k, big.data(), static_cast<uint32_t>(big.size())), 522u);
    EXPECT_EQ(k.value[0], 7u);
    TavuNumKey_free(&k);
}

TEST(NumKey, ParametersRoundTrip) {
    TavuDlPara para;
    TavuDlPara_init(&para);
    // The third number is absent and is encoded as a bare zero length, the closing 0000 of the
    // expected string.
    TavuNumTriple_set(&para, hex("17").data(), 1, hex("05").data(), 1, nullptr, 0);
    uint32_t status = 9;
    TavuByteBuf el = TavuDlPara_encode(&para, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(toHex(el.data, el.length), "0004000000170004000000050000");
    TavuDlPara back;
    TavuDlPara_init(&back);
    EXPECT_EQ(TavuDlPara_decode(&back, el.data, el.length), el.length);
    EXPECT_EQ(back.first[0], 0x17u);
    EXPECT_EQ(back.second[0], 5u);
    // One byte less cuts the third element's length field in half, and the whole blob is refused,
    // not only its last part.
    EXPECT_EQ(TavuDlPara_decode(&back, el.data, el.length - 1), 0u);
    TavuDlPara_free(&para);
    TavuDlPara_free(&back);
}

TEST(DerSig, DecoderReadsDerOnly) {
    // r is 00 80: the zero byte only keeps the INTEGER positive and is gone from the decoded
    // number.
    Bytes b = hex("300702020080020101");
    TavuNumPair pair;
    TavuNumPair_init(&pair);
    ASSERT_EQ(TavuDerDecodeSig(&pair, b.data(), static_cast<uint32_t>(b.size())), 1);
    EXPECT_EQ(toHex(numBytes(pair.r)), "80");
    EXPECT_EQ(toHex(numBytes(pair.s)), "01");
    b = hex("3006020100020100"); // zero is a DER INTEGER; the range check is the verifier's
    EXPECT_EQ(TavuDerDecodeSig(&pair, b.data(), static_cast<uint32_t>(b.size())), 1);
}

TEST(DerSig, DecoderRefusals) {
    struct Case {
        const char *name;
        const char *der;
    } cases[] = {
        {"empty", ""},
        {"not a sequence", "3106020180020101"},
        {"trailing byte after s", "300702018002010100"},
        {"trailing byte outside", "300602018002010100"},
        {"sequence too long", "3007020180020101"},
        {"sequence too short", "3005020180020101"},
        {"length of five bytes", "30850000000006020180020101"},
        {"r tag", "3006030180020101"},
        {"s tag", "3006020180030101"},
        {"r runs past", "3006020780020101"},
        {"s runs past", "3006020180020201"},
        {"no s", "3003020180"},
        {"negative r", "3006020180020101"},
        {"negative s", "3006020101020181"},
        {"r with a superfluous zero byte", "30080203000080020101"},
        {"s with a superfluous zero byte", "300702010102020001"},
        {"empty r", "30050200020101"},
        {"long form of a short sequence", "308107020200800201" "01"},
        {"long form of a short INTEGER", "30080281020080020101"},
        {"length with a leading zero byte", "3082000702020080020101"},
        {"indefinite length", "308002020080020101" "0000"},
    };
    // A fresh pair for each row keeps one refusal from influencing the next.
    for (const Case &c : cases) {
        Bytes b = hex(c.der);
        TavuNumPair pair;
        TavuNumPair_init(&pair);
        EXPECT_EQ(TavuDerDecodeSig(&pair, b.data(), static_cast<uint32_t>(b.size())), 0) << c.name;
    }
    // 129 words and a sign byte fit; one byte more does not.
    Bytes wide = {0x30, 0x82, 0x02, 0x0D, 0x02, 0x82, 0x02, 0x06};
    Bytes r(516 + 2, 0x11);
    r[0] = 0x01;
    wide.insert(wide.end(), r.begin(), r.end());
    wide.insert(wide.end(), {0x02, 0x01, 0x01});
    TavuNumPair pair;
    TavuNumPair_init(&pair);
    EXPECT_EQ(TavuDerDecodeSig(&pair, wide.data(), static_cast<uint32_t>(wide.size())), 0);
    // Dropping one byte of r leaves 517 = 0x0205 and a sequence of 524 = 0x020C. The 00 in front
    // of 85 is then a required sign byte, and the 516 bytes after it fill the number exactly.
    wide.erase(wide.begin() + 8);
    wide[3] = 0x0C;
    wide[7] = 0x05;
    wide[8] = 0x00;
    wide[9] = 0x85;
    ASSERT_EQ(TavuDerDecodeSig(&pair, wide.data(), static_cast<uint32_t>(wide.size())), 1);
    // The top byte of the highest word is 0x85, so the value reaches the very end of the array.
    EXPECT_EQ(pair.r[TAVU_NUM_WORDS - 1] >> 24, 0x85u);
}

} // namespace
