// What the digest and MAC layer frees holds no secret: a digest context
// still holds message bytes in its pending block, a keyed HMAC object's hash
// objects hold states that stand in for the key, and a block-cipher MAC
// keeps its subkeys and key schedule until it is released.
// The low-level OpenSSL contexts give the keyed hash states.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/iface/tavu_blkmac_creat.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/mac/tavu_hmac.h"
#include "support/test_free_watch.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::hex;

namespace {

bool contains(const std::vector<uint8_t> &block, const Bytes &needle) {
    if (needle.empty() || block.size() < needle.size()) return false;
    for (size_t i = 0; i + needle.size() <= block.size(); i++)
        if (std::memcmp(block.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

// A secret as bytes and as the 32-bit words a key schedule keeps in memory.
std::vector<Bytes> forms(const Bytes &secret) {
    Bytes swapped = secret;
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4) std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
    return {secret, swapped};
}

// The number of freed blocks that hold one of the secrets in any form.
int blocksHolding(const std::vector<Bytes> &secrets) {
    int n = 0;
    for (const auto &block : tavu_test::freedBlocks) {
        bool found = false;
        for (const Bytes &s : secrets)
            for (const Bytes &f : forms(s)) found = found || contains(block, f);
        n += found;
    }
    return n;
}

// A message shorter than a block stays in the pending block, also after
// final: a released context must not show it.
TEST(CryptDigestWipe, ReleasedDigestContextsHoldNoMessage) {
    const Bytes secret(reinterpret_cast<const uint8_t *>("correct horse battery staple, 40 bytes.."),
                       reinterpret_cast<const uint8_t *>("correct horse battery staple, 40 bytes..") + 40);
    for (const TavuDigestCreatorRow *row = TavuDigest_creators; row->creator != nullptr; row++) {
        for (bool abandon : {false, true}) {
            SCOPED_TRACE(testing::Message() << "CID " << row->cid << (abandon ? " freed" : " finished"));
            TavuDigestCtx *ctx = nullptr;
            ASSERT_EQ(SEC_SUCCESS, CRYPT_digestInit(&ctx, row->cid));
            ASSERT_EQ(SEC_SUCCESS, CRYPT_digestUpdate(ctx, secret.data(), static_cast<uint32_t>(secret.size())));
            uint8_t out[64];
            uint32_t len = 0;
            tavu_test::freedBlocks.clear();
            tavu_test::freeWatch = true;
            if (abandon) CRYPT_digestFree(&ctx);
            else EXPECT_EQ(SEC_SUCCESS, CRYPT_digestFinal(&ctx, out, &len));
            tavu_test::freeWatch = false;
            EXPECT_EQ(2u, tavu_test::freedBlocks.size());
            EXPECT_EQ(0, blocksHolding({Bytes(secret.begin(), secret.begin() + 12),
                                        Bytes(secret.end() - 12, secret.end())}));
        }
    }
}

// The chaining value of a hash after one block of key xor pad, taken from
// OpenSSL's context in the machine's word order.
template <class Ctx>
Bytes keyedState(int (*init)(Ctx *), int (*update)(Ctx *, const void *, size_t), const void *(*chain)(const Ctx &),
                 size_t chainBytes, const Bytes &key, uint32_t block, uint8_t pad) {
    Bytes padded(block, pad);
    for (size_t i = 0; i < key.size(); i++) padded[i] ^= key[i];
    Ctx c;
    init(&c);
    update(&c, padded.data(), padded.size());
    const uint8_t *p = static_cast<const uint8_t *>(chain(c));
    return Bytes(p, p + chainBytes);
}

struct HmacMember {
    const char *name;
    int (*ctor)(TavuHmac *);
    int (*setKey)(TavuHmac *, const uint8_t *, uint32_t);
    uint32_t block;
    Bytes (*state)(const Bytes &key, uint32_t block, uint8_t pad);
};

template <class Ctx, int (*Init)(Ctx *), int (*Update)(Ctx *, const void *, size_t), const void *(*Chain)(const Ctx &),
          size_t N>
Bytes stateOf(const Bytes &key, uint32_t block, uint8_t pad) {
    return keyedState<Ctx>(Init, Update, Chain, N, key, block, pad);
}
const void *md4Chain(const MD4_CTX &c) { return &c.A; }
const void *md5Chain(const MD5_CTX &c) { return &c.A; }
const void *sha1Chain(const SHA_CTX &c) { return &c.h0; }
const void *sha256Chain(const SHA256_CTX &c) { return c.h; }
const void *sha512Chain(const SHA512_CTX &c) { return c.h; }

// Slot 1 of a keyed HMAC object wipes both hash objects before it frees
// them (SM3 has no OpenSSL context to take the state from).
TEST(CryptDigestWipe, DestroyedHmacObjectsHoldNoKeyedState) {
    const HmacMember members[] = {
        {"MD4", TavuHmacMd4_ctor, TavuHmacMd4_setKey, 64, stateOf<MD4_CTX, MD4_Init, MD4_Update, md4Chain, 16>},
        {"MD5", TavuHmacMd5_ctor, TavuHmacMd5_setKey, 64, stateOf<MD5_CTX, MD5_Init, MD5_Update, md5Chain, 16>},
        {"SHA1", TavuHmacSha1_ctor, TavuHmacSha1_setKey, 64, stateOf<SHA_CTX, SHA1_Init, SHA1_Update, sha1Chain, 20>},
        {"SHA224", TavuHmacSha224_ctor, TavuHmacSha224_setKey, 64,
         stateOf<SHA256_CTX, SHA224_Init, SHA224_Update, sha256Chain, 32>},
        {"SHA256", TavuHmacSha256_ctor, TavuHmacSha256_setKey, 64,
         stateOf<SHA256_CTX, SHA256_Init, SHA256_Update, sha256Chain, 32>},
        {"SHA384", TavuHmacSha384_ctor, TavuHmacSha384_setKey, 128,
         stateOf<SHA512_CTX, SHA384_Init, SHA384_Update, sha512Chain, 64>},
        {"SHA512", TavuHmacSha512_ctor, TavuHmacSha512_setKey, 128,
         stateOf<SHA512_CTX, SHA512_Init, SHA512_Update, sha512Chain, 64>},
    };
    const Bytes key = hex("0102030405060708090a0b0c0d0e0f101112131415161718191a");
    for (const HmacMember &m : members) {
        SCOPED_TRACE(m.name);
        TavuHmac h;
        ASSERT_EQ(1, m.ctor(&h));
        m.setKey(&h, key.data(), static_cast<uint32_t>(key.size()));
        const Bytes inner = m.state(key, m.block, 0x36), outer = m.state(key, m.block, 0x5C);
        // The control: the live objects do hold those states.
        const uint8_t *live = static_cast<const uint8_t *>(h.inner);
        EXPECT_TRUE(contains(Bytes(live, live + malloc_usable_size(h.inner)), inner));
        tavu_test::freedBlocks.clear();
        tavu_test::freeWatch = true;
        TavuObject_destroy(&h);
        tavu_test::freeWatch = false;
        EXPECT_EQ(2u, tavu_test::freedBlocks.size());
        EXPECT_EQ(0, blocksHolding({inner, outer}));
    }
}

// One block through OpenSSL's ECB encryption.
Bytes ecb(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &in) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 16);
    int n = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(in.size());
    return out;
}

// One bit to the left as a big-endian string, rb folded back.
Bytes doubled(const Bytes &in, uint8_t rb) {
    Bytes out(in.size());
    for (size_t i = 0; i < in.size(); i++)
        out[i] = static_cast<uint8_t>(in[i] << 1 | (i + 1 < in.size() ? in[i + 1] >> 7 : 0));
    if (in[0] & 0x80) out.back() ^= rb;
    return out;
}

// The final of a block-cipher MAC context frees the MAC object and its
// cipher with the subkeys and the key schedule wiped.
TEST(CryptDigestWipe, FinishedBlockMacContextsHoldNoSubkeys) {
    const Bytes aesKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes tdesKey = hex("8aa83bf8cbda10620bc1bf19fbb6cd58bc313d4a371ca8b5");
    const Bytes xk1 = ecb(EVP_aes_128_ecb(), aesKey, Bytes(16, 1));
    const Bytes cmacL = ecb(EVP_aes_128_ecb(), aesKey, Bytes(16, 0));
    const Bytes tdesL = ecb(EVP_des_ede3_ecb(), tdesKey, Bytes(8, 0));
    const struct {
        const char *name;
        TavuMacCreator creat;
        Bytes key;
        size_t freed;
        std::vector<Bytes> secrets;
    } cases[] = {
        // Subkeys K1, K2, K3; the encryptor is keyed with K1.
        {"XCBC", Xcbc_AES_creat, aesKey, 3,
         {xk1, ecb(EVP_aes_128_ecb(), aesKey, Bytes(16, 2)), ecb(EVP_aes_128_ecb(), aesKey, Bytes(16, 3))}},
        // Subkeys K1, K2; the cipher keeps the key's schedule.
        {"CMAC-AES", CMAC_AES_creat, aesKey, 4, {doubled(cmacL, 0x87), doubled(doubled(cmacL, 0x87), 0x87), aesKey}},
        {"CMAC-TDES", CMAC_TDES_creat, tdesKey, 4, {doubled(tdesL, 0x1B), doubled(doubled(tdesL, 0x1B), 0x1B)}},
    };
    const Bytes msg(37, 0x42);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TavuMacCtx *ctx = nullptr;
        ASSERT_EQ(SEC_SUCCESS, c.creat(&ctx, c.key.data(), static_cast<uint32_t>(c.key.size())));
        ASSERT_EQ(SEC_SUCCESS, CRYPT_hmacUpdate(ctx, msg.data(), static_cast<uint32_t>(msg.size())));
        // The control: the live MAC object holds the first subkey.
        const uint8_t *live = static_cast<const uint8_t *>(ctx->mac);
        EXPECT_TRUE(contains(Bytes(live, live + malloc_usable_size(ctx->mac)), c.secrets[0]));
        uint8_t out[16];
        uint32_t len = 0;
        tavu_test::freedBlocks.clear();
        tavu_test::freeWatch = true;
        EXPECT_EQ(SEC_SUCCESS, CRYPT_hmacFinal(&ctx, out, &len));
        tavu_test::freeWatch = false;
        EXPECT_EQ(c.freed, tavu_test::freedBlocks.size());
        EXPECT_EQ(0, blocksHolding(c.secrets));
    }
}

} // namespace
