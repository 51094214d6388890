// The DER (r, s) encoder against OpenSSL's.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>

#include "crypto/dsa/tavu_numkey.h"
#include "crypto/iface/tavu_asymkey.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// Encodes pairs (r, s) with the project's DER writer and with OpenSSL's and expects identical
// bytes. Both paths start from the same big-endian byte strings, one through TavuNumPair and one
// through BIGNUM. Each encoding is then decoded again and compared as numbers.
void setNum(uint32_t *num, const Bytes &b) { TavuOctsToNum(num, TAVU_NUM_WORDS, b.data(), static_cast<uint32_t>(b.size())); }

Bytes openSslDer(const Bytes &r, const Bytes &s) {
    DSA_SIG *sig = DSA_SIG_new();
    // DSA_SIG_set0 takes over both BIGNUMs, so DSA_SIG_free releases them too.
    DSA_SIG_set0(sig, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
    // With a null pointer i2d_DSA_SIG allocates the buffer itself, which is why it goes back
    // through OPENSSL_free.
    unsigned char *der = nullptr;
    int len = i2d_DSA_SIG(sig, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    DSA_SIG_free(sig);
    return out;
}

Bytes ourDer(const Bytes &r, const Bytes &s) {
    TavuNumPair pair;
    TavuNumPair_init(&pair);
    setNum(pair.r, r);
    setNum(pair.s, s);
    // Preset to a value other than 0, so an encoder that forgets to write the status is noticed.
    uint32_t status = 9;
    TavuByteBuf der = TavuDerEncodeSig(&pair, &status);
    EXPECT_EQ(status, 0u);
    Bytes out(der.data, der.data + der.length);
    TavuNumPair_free(&pair);
    return out;
}

TEST(DerSig, EncoderWritesTheDerOpenSslWrites) {
    tavu_test::TestRng rnd(3);
    std::vector<std::pair<Bytes, Bytes>> cases = {
        {hex("80"), hex("01")}, {hex("00"), hex("7f")}, {hex("ff"), hex("00")}, {hex("0100"), hex("8000")}};
    for (size_t len : {1, 19, 20, 21, 28, 32, 64, 66, 127, 200, 512}) {
        Bytes r = rnd.bytes(len), s = rnd.bytes(len);
        // A set top bit makes DER put a zero byte in front, a clear one does not; pushing both
        // orders tries each form as r and as s.
        r[0] |= 0x80;
        s[0] &= 0x7F;
        cases.push_back({r, s});
        cases.push_back({s, r});
    }
    for (const auto &[r, s] : cases) {
        Bytes ours = ourDer(r, s);
        EXPECT_EQ(toHex(ours), toHex(openSslDer(r, s))) << toHex(r) << " " << toHex(s);
        TavuNumPair back;
        TavuNumPair_init(&back);
        ASSERT_EQ(TavuDerDecodeSig(&back, ours.data(), static_cast<uint32_t>(ours.size())), 1);
        TavuNum r0, s0;
        setNum(r0, r);
        setNum(s0, s);
        EXPECT_EQ(TavuNumCmp(back.r, r0, TAVU_NUM_WORDS), 0);
        EXPECT_EQ(TavuNumCmp(back.s, s0, TAVU_NUM_WORDS), 0);
    }
    EXPECT_EQ(toHex(ourDer(hex("80"), hex("01"))), "3007020200800201" "01");
}

} // namespace
