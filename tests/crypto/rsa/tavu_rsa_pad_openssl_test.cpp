// PKCS#1 v1.5 block formats, checked against OpenSSL's padding functions.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_asym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rsa/tavu_rsa_pad.h"
#include "support/test_support.h"

using tavu_test::Bytes;

namespace {

class RsaPadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

// OpenSSL's checks take the block without its leading zero byte.
int openSslCheck1(const Bytes &block, Bytes *msg) {
    // The message is shorter than the block, so a buffer of the block's size always has room.
    msg->assign(block.size(), 0);
    // The input starts at block[1] and is one byte short, while the last argument keeps the full
    // block size, which is the modulus length OpenSSL expects.
    int n = RSA_padding_check_PKCS1_type_1(msg->data(), static_cast<int>(msg->size()), block.data() + 1,
                                           static_cast<int>(block.size() - 1), static_cast<int>(block.size()));
    // On failure msg keeps its full size of zero bytes, so callers must look at the return value
    // first.
    if (n >= 0) msg->resize(n);
    return n;
}

std::string toHexOf(const Bytes &b) { return tavu_test::toHex(b); }

// Same calling convention as openSslCheck1: byte 0 is not seen, so callers have to check it
// themselves.
int openSslCheck2(const Bytes &block, Bytes *msg) {
    msg->assign(block.size(), 0);
    int n = RSA_padding_check_PKCS1_type_2(msg->data(), static_cast<int>(msg->size()), block.data() + 1,
                                           static_cast<int>(block.size() - 1), static_cast<int>(block.size()));
    if (n >= 0) msg->resize(n);
    return n;
}

// Type 2 blocks as a decryption may meet them: well formed, and damaged at
// the lead bytes, at the separator, in the padding run and in the SSLv23
// marker, with the separator moved to every offset.
std::vector<Bytes> damagedTypeTwoBlocks(uint32_t k, tavu_test::TestRng &rnd) {
    std::vector<Bytes> blocks;
    for (uint32_t m : {0u, 1u, 16u, k - 11}) {
        // A block spends 3 bytes on 00 02 and the separator and at least 8 on padding, so k - 11
        // is the longest message. For k = 11 only the empty message remains.
        if (m > k - 11) continue;
        Bytes msg = rnd.bytes(m), plain(k), marked(k);
        EXPECT_EQ(TavuRsaAddPadType2(plain.data(), k, msg.data(), m), 0u);
        EXPECT_EQ(TavuRsaAddPadSslv23(marked.data(), k, msg.data(), m), 0u);
        for (const Bytes &good : {plain, marked}) {
            blocks.push_back(good);
            // Index of the zero before the message: k = 64 and m = 16 give 47. It is never below
            // 10, so sep - 8 below is at least 2 and stays inside the padding.
            const uint32_t sep = k - m - 1;
            for (uint32_t at : {0u, 1u, 2u, sep - 8, sep - 1, sep}) {
                for (uint8_t v : {0x00, 0x01, 0x02, 0x03, 0xFF}) {
                    Bytes b = good;
                    // Some writes change nothing, such as 00 at index 0. That does no harm,
                    // because the caller takes the expected result from OpenSSL for each block.
                    b[at] = v;
                    blocks.push_back(b);
                }
            }
            // No separator at all.
            Bytes none = good;
            // Zeros inside the message are replaced too, or the first of them would be taken for
            // the separator.
            for (uint32_t i = 2; i < k; i++)
                if (none[i] == 0) none[i] = 0x03;
            blocks.push_back(none);
        }
    }
    // A random run with the separator at every offset, with and without the
    // marker before it.
    for (uint32_t sep = 2; sep < k; sep++) {
        for (bool marker : {false, true}) {
            Bytes b = rnd.bytes(k);
            b[0] = 0x00;
            b[1] = 0x02;
            // Setting the top bit keeps the run free of zeros, so the zero at sep is the first
            // one.
            for (uint32_t i = 2; i < sep; i++) b[i] |= 0x80;
            if (marker)
                for (uint32_t i = sep >= 10 ? sep - 8 : 2; i < sep; i++) b[i] = 0x03;
            // Written last, so it holds whatever the random bytes and the marker put there.
            b[sep] = 0x00;
            blocks.push_back(b);
        }
    }
    return blocks;
}

// Type 1 padding is all FF with nothing random in it, so the whole block can be compared byte for
// byte.
TEST_F(RsaPadTest, TypeOneBlocksEqualOpenSsl) {
    tavu_test::TestRng rnd(11);
    for (uint32_t k : {11u, 64u, 128u, 256u, 512u}) {
        for (uint32_t m : {0u, 1u, k / 2, k - 11}) {
            if (m > k - 11) continue;
            Bytes msg = rnd.bytes(m);
            Bytes ours(k), theirs(k);
            ASSERT_EQ(TavuRsaAddPadType1(ours.data(), k, msg.data(), m), 0u) << k << " " << m;
            ASSERT_EQ(RSA_padding_add_PKCS1_type_1(theirs.data(), static_cast<int>(k), msg.data(), static_cast<int>(m)),
                      1);
            EXPECT_EQ(tavu_test::toHex(ours), tavu_test::toHex(theirs)) << k << " " << m;
        }
    }
}

TEST_F(RsaPadTest, TypeOneCheckAgreesWithOpenSsl) {
    Bytes msg(20, 0x33), good(128);
    // Layout of the block: 00 01, 105 bytes FF at 2 to 106, the separator at 107 and the message
    // from 108. A zero at 9 leaves seven FF and is refused; a zero at 10 leaves eight and is
    // accepted, with the message then starting at 11.
    ASSERT_EQ(TavuRsaAddPadType1(good.data(), 128, msg.data(), 20), 0u);
    struct Mutation {
        const char *name;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"intact", 0, 0x00},          {"lead byte", 0, 0x01},     {"block type 2", 1, 0x02},
        {"FE among the FF", 40, 0xFE}, {"zero early", 5, 0x00},   {"seven FF", 9, 0x00},
        {"eight FF", 10, 0x00},        {"no separator", 107, 0xFF},
    };
    for (const Mutation &c : cases) {
        Bytes block = good;
        block[c.at] = c.value;
        // Changing byte 107 alone would let the run end in the 0x33 of the message, which is a
        // wrong padding byte. Filling everything with FF gives a run that reaches the end of the
        // block.
        if (std::strcmp(c.name, "no separator") == 0)
            for (size_t i = 2; i < block.size(); i++) block[i] = 0xFF;
        Bytes theirs;
        int openSsl = openSslCheck1(block, &theirs);
        Bytes ours(block.size());
        // Starts at a value that is neither 0 nor a real length here, so the check below shows
        // that a refusal sets it to 0.
        uint32_t len = 99;
        int ok = TavuRsaCheckPadType1(ours.data(), &len, block.data(), static_cast<uint32_t>(block.size()));
        // OpenSSL ignores the leading byte (its callers strip it); ours must see 00.
        bool expected = openSsl >= 0 && block[0] == 0x00;
        EXPECT_EQ(ok == 1, expected) << c.name;
        if (ok) {
            ours.resize(len);
            EXPECT_EQ(ours, theirs) << c.name;
        } else {
            EXPECT_EQ(len, 0u) << c.name;
        }
    }
}

TEST_F(RsaPadTest, TypeTwoAndSslv23BlocksPassOpenSslCheck) {
    tavu_test::TestRng rnd(5);
    for (uint32_t k : {64u, 128u, 256u}) {
        for (uint32_t m : {0u, 16u, k - 11}) {
            Bytes msg = rnd.bytes(m), block(k), back;
            ASSERT_EQ(TavuRsaAddPadType2(block.data(), k, msg.data(), m), 0u);
            ASSERT_EQ(openSslCheck2(block, &back), static_cast<int>(m));
            EXPECT_EQ(back, msg);
            EXPECT_EQ(block[0], 0x00);
            // A zero here would be read as the separator and move the start of the message.
            for (uint32_t i = 2; i < k - m - 1; i++) ASSERT_NE(block[i], 0) << i;

            // The SSLv23 block is a type 2 block whose padding ends in eight 03.
            ASSERT_EQ(TavuRsaAddPadSslv23(block.data(), k, msg.data(), m), 0u);
            ASSERT_EQ(openSslCheck2(block, &back), static_cast<int>(m));
            EXPECT_EQ(back, msg);
            // Nine bytes from k - m - 9: the eight 03 bytes of the marker and the separator at k -
            // m - 1.
            EXPECT_EQ(tavu_test::toHex(block.data() + (k - m - 9), 9), "030303030303030300");
            Bytes out(k);
            uint32_t len = 0;
            ASSERT_EQ(TavuRsaCheckPadSslv23(out.data(), &len, block.data(), k), 1);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + len), msg);
        }
    }
}

TEST_F(RsaPadTest, Sslv23CheckRefusesPlainTypeTwo) {
    Bytes msg(16, 0x77), block(128, 0), out(128);
    // The 109 padding bytes are random, so the chance that the last eight are all 03 is
    // negligible.
    ASSERT_EQ(RSA_padding_add_PKCS1_type_2(block.data(), 128, msg.data(), 16), 1);
    uint32_t len = 5;
    EXPECT_EQ(TavuRsaCheckPadSslv23(out.data(), &len, block.data(), 128), 0);
    EXPECT_EQ(len, 0u);
    // The same block passes the plain type 2 check, so the refusal above is due to the missing
    // marker alone.
    ASSERT_EQ(TavuRsaCheckPadType2(out.data(), &len, block.data(), 128), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), msg);
}

TEST_F(RsaPadTest, TypeTwoCheckRefusesShortPadding) {
    // 00 02, seven non-zero bytes, 00: one byte short of the minimum.
    Bytes block = tavu_test::hex("0002 01020304050607 00 414243");
    Bytes out(block.size()), theirs;
    uint32_t len = 0;
    EXPECT_EQ(TavuRsaCheckPadType2(out.data(), &len, block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_LT(openSslCheck2(block, &theirs), 0);
    // An eighth non-zero byte after 00 02 reaches the minimum, and the same message is now
    // accepted.
    block.insert(block.begin() + 2, 0x09);
    EXPECT_EQ(TavuRsaCheckPadType2(out.data(), &len, block.data(), static_cast<uint32_t>(block.size())), 1);
    EXPECT_EQ(tavu_test::toHex(out.data(), len), "414243");
}

TEST_F(RsaPadTest, TypeTwoChecksAgreeWithOpenSslOnDamagedBlocks) {
    tavu_test::TestRng rnd(23);
    // 11 and 12 are the smallest sizes: at 11 the only valid form has its separator at index 10
    // and an empty message.
    for (uint32_t k : {11u, 12u, 64u, 128u, 256u}) {
        for (const Bytes &block : damagedTypeTwoBlocks(k, rnd)) {
            Bytes theirs;
            const int n = openSslCheck2(block, &theirs);
            // OpenSSL was not given byte 0, so a block damaged only there passes its check and has
            // to be ruled out here.
            const bool type2 = n >= 0 && block[0] == 0x00;
            // SSLv23: a type 2 block whose last eight padding bytes are 03.
            bool sslv23 = type2;
            // The separator is at k - n - 1, and the eight bytes before it must all be 03. For k =
            // 64 and n = 16 these are indexes 39 to 46.
            if (type2)
                for (uint32_t i = k - n - 9; i < k - n - 1; i++) sslv23 = sslv23 && block[i] == 0x03;

            Bytes ours(k, 0xEE);
            uint32_t len = 99;
            EXPECT_EQ(TavuRsaCheckPadType2(ours.data(), &len, block.data(), k), type2 ? 1 : 0) << toHexOf(block);
            EXPECT_EQ(len, type2 ? static_cast<uint32_t>(n) : 0u);
            if (type2) {
                EXPECT_EQ(Bytes(ours.begin(), ours.begin() + len), theirs);
            }
            // Set again, so the SSLv23 check cannot pass on the length left by the type 2 check.
            len = 99;
            EXPECT_EQ(TavuRsaCheckPadSslv23(ours.data(), &len, block.data(), k), sslv23 ? 1 : 0) << toHexOf(block);
            EXPECT_EQ(len, sslv23 ? static_cast<uint32_t>(n) : 0u);
            if (sslv23) {
                EXPECT_EQ(Bytes(ours.begin(), ours.begin() + len), theirs);
            }
        }
    }
}

} // namespace
