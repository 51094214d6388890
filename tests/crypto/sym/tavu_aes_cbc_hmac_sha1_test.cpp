// The one pass of AES-CBC and HMAC-SHA1 against our separate AES-CBC and
// HMAC-SHA1 (each checked on published vectors elsewhere), on every AES path,
// and which contexts expose their AES-CBC state to it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/hash/tavu_hash_bytes.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "crypto/common/tavu_object.h"
#include "crypto/mac/tavu_hmac.h"
#include "crypto/sym/tavu_aes_cbc_hmac_sha1.h"
#include "aes_cbc_hmac_sha1_test_util.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;
using aeshmactest::Contexts;
using aeshmactest::seqBytes;

namespace {

// HMAC-SHA1 of seq || data by the general HMAC (not the keyed states the
// one pass uses).
Bytes separateMac(const Bytes &macKey, uint32_t seq, const Bytes &data) {
    TavuHmac h;
    EXPECT_EQ(1, TavuHmacSha1_ctor(&h));
    TavuHmacSha1_setKey(&h, macKey.data(), static_cast<uint32_t>(macKey.size()));
    Bytes s = seqBytes(seq), out(20);
    EXPECT_EQ(1, TavuHmac_update(&h, s.data(), 4));
    EXPECT_EQ(1, TavuHmac_update(&h, data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_EQ(1, TavuHmac_final(&h, out.data()));
    TavuObject_destroy(&h);
    return out;
}

// Packets one after the other (the IV chains from packet to packet), sealed
// by the one pass and by the plain update calls of a second pair of
// contexts, then opened by the one pass with the first block decrypted on
// its own, as the packet layer does.
TEST(TavuAesCbcHmacSha1, PacketsMatchTheSeparateCipherAndMac) {
    struct Size {
        uint32_t len, cid;
    } sizes[] = {{16, CID_AES128_CBC}, {24, CID_AES192_CBC}, {32, CID_AES256_CBC}};
    for (const auto &path : tavu_test::aesPaths()) {
        tavu_test::AesPathScope use(path);
        SCOPED_TRACE(path.name);
        for (const Size &size : sizes) {
            SCOPED_TRACE(size.len);
            tavu_test::TestRng rng(size.len * 13 + static_cast<uint64_t>(path.hardware));
            Bytes key = rng.bytes(size.len), iv = rng.bytes(16), macKey = rng.bytes(20);
            TavuHmacKeyed keyed;
            TavuHmacSha1_keyOnce(&keyed, macKey.data(), 20);
            Contexts ours(size.cid, size.len, key, iv), separate(size.cid, size.len, key, iv);
            uint32_t seq = 0xFFFFFFF8u;
            for (uint32_t len : {16u, 32u, 48u, 64u, 80u, 112u, 128u, 144u, 1008u, 4096u, 32768u + 48}) {
                SCOPED_TRACE(len);
                Bytes plain = rng.bytes(len), want = plain, packet = plain;
                uint32_t n = 0;
                ASSERT_EQ(SEC_SUCCESS, CRYPT_encryptUpdate(separate.enc, want.data(), len, want.data(), &n));
                const Bytes wantMac = separateMac(macKey, seq, plain);
                uint8_t mac[20];
                TavuAesCbcState state;
                ASSERT_EQ(1, TavuAesCbc_stateOf(ours.enc, 1, &state));
                TavuAesCbcHmacSha1_encrypt(&state, &keyed, seqBytes(seq).data(), packet.data(), len, mac);
                ASSERT_EQ(toHex(want), toHex(packet));
                ASSERT_EQ(toHex(wantMac), toHex(mac, 20));

                ASSERT_EQ(1, TavuAesCbc_stateOf(ours.dec, 0, &state));
                TavuAesCbc_decrypt(&state, packet.data(), 16);
                std::memset(mac, 0, sizeof mac);
                TavuAesCbcHmacSha1_decrypt(&state, &keyed, seqBytes(seq).data(), packet.data(), 16, packet.data() + 16,
                                           len - 16, mac);
                ASSERT_EQ(toHex(plain), toHex(packet));
                ASSERT_EQ(toHex(wantMac), toHex(mac, 20));
                seq++;
            }
        }
    }
}

// Only an AES-CBC context of the right direction without padding exposes its
// state.
TEST(TavuAesCbcHmacSha1, StateOnlyOfUnpaddedAesCbc) {
    const Bytes key(32, 0x11), iv(16, 0x22);
    struct Case {
        uint32_t alg;
        uint32_t keyLen;
        bool decrypt;
        int encryptArg;
        int want;
    } cases[] = {
        {TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_NONE), 16, false, 1, 1},
        {TAVU_SYM_ALG(CID_AES256_CBC, TAVU_PAD_NONE), 32, true, 0, 1},
        {TAVU_SYM_ALG(CID_AES256_CBC, TAVU_PAD_NONE), 32, true, 1, 0},
        {TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_NONE), 16, false, 0, 0},
        {TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), 16, false, 1, 0},
        {TAVU_SYM_ALG(CID_AES128_ECB, TAVU_PAD_NONE), 16, false, 1, 0},
        {TAVU_SYM_ALG(CID_DES_EDE3_CBC, TAVU_PAD_NONE), 24, false, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "alg " << c.alg << " decrypt " << c.decrypt << " asked " << c.encryptArg);
        CRYPT_SYM_CTX *ctx = nullptr;
        const uint32_t ivLen = (c.alg & 0xFFFF) == CID_AES128_ECB ? 0 : CRYPT_SYM_ivLen(c.alg);
        ASSERT_EQ(SEC_SUCCESS, c.decrypt ? CRYPT_decryptInit(&ctx, c.alg, key.data(), c.keyLen, iv.data(), ivLen)
                                         : CRYPT_encryptInit(&ctx, c.alg, key.data(), c.keyLen, iv.data(), ivLen));
        TavuAesCbcState state;
        EXPECT_EQ(c.want, TavuAesCbc_stateOf(ctx, c.encryptArg, &state));
        uint8_t scratch[1024];
        uint32_t n = 0;
        if (c.decrypt) CRYPT_decryptFinal(&ctx, scratch, &n);
        else CRYPT_encryptFinal(&ctx, scratch, &n);
    }
    EXPECT_EQ(0, TavuAesCbc_stateOf(nullptr, 1, nullptr));
}

} // namespace
