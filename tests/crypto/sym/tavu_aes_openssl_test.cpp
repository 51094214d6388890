// AES against OpenSSL: random keys and blocks, each implementation on its
// own, runs of blocks and the CBC slots.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_aes_impl.h"
#include "aes_fips197.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

using aestest::kAppendixC;
using aestest::kPlain;

// OpenSSL's AES without padding: ECB when iv is empty, else CBC.
Bytes evpAes(bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &data) {
    const EVP_CIPHER *evp = nullptr;
    // The key length picks the AES variant and an empty iv picks the mode, so a 16-byte key with a
    // 16-byte iv gives AES-128 in CBC. Any length other than 16 or 24 lands on AES-256, which
    // reads 32 key bytes, so callers must pass 16, 24 or 32.
    switch (key.size()) {
    case 16: evp = iv.empty() ? EVP_aes_128_ecb() : EVP_aes_128_cbc(); break;
    case 24: evp = iv.empty() ? EVP_aes_192_ecb() : EVP_aes_192_cbc(); break;
    default: evp = iv.empty() ? EVP_aes_256_ecb() : EVP_aes_256_cbc(); break;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, evp, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0));
    // EVP pads by default: encryption would append a whole extra block to these block-aligned
    // inputs and the lengths would no longer match ours. With padding off, data must be a whole
    // number of blocks, or the final call fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // One spare block leaves OpenSSL room beyond the input length; the resize at the end trims the
    // buffer to the bytes really written.
    Bytes out(data.size() + 16);
    int n = 0, m = 0;
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &m));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

// Random keys and blocks against OpenSSL's AES in ECB without padding.
TEST(TavuAes, MatchesOpenSslOnRandomKeysAndBlocks) {
    tavu_test::TestRng rng(0xae5);
    const struct {
        uint32_t keyLen;
        const EVP_CIPHER *(*evp)();
    } sizes[] = {{16, EVP_aes_128_ecb}, {24, EVP_aes_192_ecb}, {32, EVP_aes_256_ecb}};
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        for (const auto &sz : sizes) {
            for (int trial = 0; trial < 50; trial++) {
                Bytes key = rng.bytes(sz.keyLen), block = rng.bytes(16);
                // A single block fills only the first 16 bytes of expect; the rest is slack for
                // OpenSSL's update call. The later check that n is 16 shows that the block came
                // out of the update itself, so no final call is needed.
                uint8_t expect[32], got[16];
                int n = 0;
                EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
                ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, sz.evp(), nullptr, key.data(), nullptr));
                EVP_CIPHER_CTX_set_padding(ctx, 0);
                ASSERT_EQ(1, EVP_EncryptUpdate(ctx, expect, &n, block.data(), 16));
                EVP_CIPHER_CTX_free(ctx);
                ASSERT_EQ(16, n);

                TavuAes enc, dec;
                TavuAesEnc_ctor(&enc);
                TavuAesDec_ctor(&dec);
                ASSERT_NE(0, TavuBlkCiph_setKeyOf(&enc, key.data(), sz.keyLen));
                ASSERT_NE(0, TavuBlkCiph_setKeyOf(&dec, key.data(), sz.keyLen));
                TavuBlkCiph_processOf(&enc, got, block.data(), 1);
                EXPECT_EQ(toHex(expect, 16), toHex(got, 16));
                // The input is OpenSSL's ciphertext and not our own output, so an error shared by
                // both of our directions can't cancel itself out.
                TavuBlkCiph_processOf(&dec, got, expect, 1);
                EXPECT_EQ(toHex(block), toHex(got, 16));
                TavuObject_destroy(&enc);
                TavuObject_destroy(&dec);
            }
        }
    }
}

// Each implementation behind the entry points on its own (the processor's
// AES instructions only where present), against the appendix C vectors and
// OpenSSL on random keys and blocks.
TEST(TavuAes, EveryImplementationAgrees) {
    using Fn = void (*)(const uint8_t *, uint8_t *, uint32_t, const uint32_t *, uint32_t);
    struct Impl {
        const char *name;
        Fn enc, dec;
    };
    std::vector<Impl> impls = {{"tables", TavuAes_encryptBlocksTables, TavuAes_decryptBlocksTables}};
    // Running these functions on a processor without the instructions would raise an
    // illegal-instruction fault, so there the list holds the tables alone.
    if (TavuAesNi_available()) impls.push_back({"aes-ni", TavuAesNi_encryptBlocks, TavuAesNi_decryptBlocks});
    tavu_test::TestRng rng(0xa11);
    for (const auto &impl : impls) {
        SCOPED_TRACE(impl.name);
        for (const auto &c : kAppendixC) {
            Bytes key = hex(c.key), pt = hex(kPlain);
            // Sixty words hold the largest schedule: AES-256 has 14 rounds and needs 15 round keys
            // of four words. AES-128 fills only 44. Both setups may write the same rounds variable
            // because the count depends on the key length alone. The one pair of schedules serves
            // every implementation in the list, so all must read the same round-key layout.
            uint32_t rk[60], drk[60], rounds = 0;
            ASSERT_EQ(1, TavuAes_keySetupEnc(key.data(), static_cast<uint32_t>(key.size()), rk, &rounds));
            ASSERT_EQ(1, TavuAes_keySetupDec(key.data(), static_cast<uint32_t>(key.size()), drk, &rounds));
            uint8_t out[16];
            // These functions take the input before the output, the reverse of
            // TavuBlkCiph_processOf.
            impl.enc(pt.data(), out, 1, rk, rounds);
            EXPECT_EQ(c.ciphertext, toHex(out, 16));
            impl.dec(out, out, 1, drk, rounds);
            EXPECT_EQ(kPlain, toHex(out, 16));
        }
        for (int trial = 0; trial < 60; trial++) {
            // The trials cycle through 16, 24 and 32 bytes, twenty of each: trial 4 has remainder
            // 1 and so a 24-byte key.
            const uint32_t keyLen = 16 + 8 * (trial % 3);
            Bytes key = rng.bytes(keyLen), block = rng.bytes(16);
            uint8_t expect[32], got[16];
            int n = 0;
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            const EVP_CIPHER *evp = keyLen == 16 ? EVP_aes_128_ecb() : keyLen == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
            ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, evp, nullptr, key.data(), nullptr));
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            ASSERT_EQ(1, EVP_EncryptUpdate(ctx, expect, &n, block.data(), 16));
            EVP_CIPHER_CTX_free(ctx);
            uint32_t rk[60], drk[60], rounds = 0;
            TavuAes_keySetupEnc(key.data(), keyLen, rk, &rounds);
            TavuAes_keySetupDec(key.data(), keyLen, drk, &rounds);
            impl.enc(block.data(), got, 1, rk, rounds);
            EXPECT_EQ(toHex(expect, 16), toHex(got, 16));
            impl.dec(expect, got, 1, drk, rounds);
            EXPECT_EQ(toHex(block), toHex(got, 16));
        }
    }
}

// Runs of blocks in one call, around the widths the instructions work in
// (eight blocks at a time), against OpenSSL's ECB: into a separate buffer
// and in place, on every path.
TEST(TavuAes, RunsOfBlocksMatchOpenSsl) {
    tavu_test::TestRng rng(0xb10c);
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        // 7, 8 and 9 sit on either side of one full group, and 17 leaves a single block after two
        // groups. 31 is three groups and a tail of seven, the longest tail possible, while 128 is
        // full groups only.
        for (uint32_t count : {2u, 7u, 8u, 9u, 16u, 17u, 31u, 128u}) {
            for (uint32_t keyLen : {16u, 24u, 32u}) {
                SCOPED_TRACE(testing::Message() << count << " blocks, key " << keyLen);
                const Bytes key = rng.bytes(keyLen), plain = rng.bytes(16 * count);
                // The empty iv selects ECB in evpAes, where each block stands alone. Since the
                // plaintext blocks are random, a block written to the wrong position shows up as a
                // mismatch.
                const Bytes cipher = evpAes(true, key, {}, plain);
                uint32_t rk[60], drk[60], rounds = 0;
                ASSERT_EQ(1, TavuAes_keySetupEnc(key.data(), keyLen, rk, &rounds));
                ASSERT_EQ(1, TavuAes_keySetupDec(key.data(), keyLen, drk, &rounds));
                Bytes out(plain.size()), buf = plain;
                TavuAes_encryptBlocks(plain.data(), out.data(), count, rk, rounds);
                EXPECT_EQ(toHex(cipher), toHex(out));
                TavuAes_encryptBlocks(buf.data(), buf.data(), count, rk, rounds);
                EXPECT_EQ(toHex(cipher), toHex(buf));
                TavuAes_decryptBlocks(cipher.data(), out.data(), count, drk, rounds);
                EXPECT_EQ(toHex(plain), toHex(out));
                // buf still holds the ciphertext of the in-place encryption above, so this step
                // depends on that one and returns the buffer to the plaintext.
                TavuAes_decryptBlocks(buf.data(), buf.data(), count, drk, rounds);
                EXPECT_EQ(toHex(plain), toHex(buf));
            }
        }
    }
}

// The CBC slots of both classes against OpenSSL, in one call and split in
// two, separately and in place, around the eight-block width; the chaining
// block ends as the last ciphertext block.
TEST(TavuAes, CbcSlotsMatchOpenSsl) {
    tavu_test::TestRng rng(0xcbc);
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        for (uint32_t count : {1u, 2u, 8u, 9u, 23u, 64u}) {
            for (uint32_t keyLen : {16u, 24u, 32u}) {
                SCOPED_TRACE(testing::Message() << count << " blocks, key " << keyLen);
                const Bytes key = rng.bytes(keyLen), iv = rng.bytes(16), plain = rng.bytes(16 * count);
                const Bytes cipher = evpAes(true, key, iv, plain);
                // Both directions are held to this value because CBC chains on ciphertext. When
                // decrypting it is the last input block, so an in-place run must save it before
                // the plaintext overwrites it.
                const std::string last = toHex(cipher.data() + cipher.size() - 16, 16);
                TavuAes enc, dec;
                TavuAesEnc_ctor(&enc);
                TavuAesDec_ctor(&dec);
                ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&enc, key.data(), keyLen));
                ASSERT_EQ(1, TavuBlkCiph_setKeyOf(&dec, key.data(), keyLen));
                // A count of 1 splits into zero blocks and one, so the first call must leave the
                // buffer and the chaining block as they were. A count of 9 splits into 4 and 5,
                // and 23 into 11 and 12.
                const uint32_t first = count / 2;
                // Each row pairs an object with the slot of its own direction, so one loop body
                // checks both; the slots take the output before the input and the chaining block
                // last.
                const struct {
                    TavuAes *aes;
                    const Bytes *in, *expect;
                    void (*slot)(void *, uint8_t *, const uint8_t *, uint32_t, uint8_t *);
                } directions[] = {{&enc, &plain, &cipher, TavuBlkCiph_cbcEncryptOf},
                                  {&dec, &cipher, &plain, TavuBlkCiph_cbcDecryptOf}};
                for (const auto &d : directions) {
                    // The slot updates the chaining block it is given, so it works on a copy and
                    // iv stays intact for the split run and for the other direction.
                    Bytes out(plain.size()), chain = iv;
                    d.slot(d.aes, out.data(), d.in->data(), count, chain.data());
                    EXPECT_EQ(toHex(*d.expect), toHex(out));
                    EXPECT_EQ(last, toHex(chain));
                    Bytes buf = *d.in;
                    // The one-call run left the last ciphertext block here; without the reset the
                    // split run would start from the wrong chaining value and its first block
                    // would differ.
                    chain = iv;
                    d.slot(d.aes, buf.data(), buf.data(), first, chain.data());
                    // This call carries on from the chaining block the first one left. With 9
                    // blocks it starts at byte 64, and block 4 comes out right only if chain then
                    // holds ciphertext block 3.
                    d.slot(d.aes, buf.data() + 16 * first, buf.data() + 16 * first, count - first, chain.data());
                    EXPECT_EQ(toHex(*d.expect), toHex(buf));
                    EXPECT_EQ(last, toHex(chain));
                }
                TavuObject_destroy(&enc);
                TavuObject_destroy(&dec);
            }
        }
    }
}

} // namespace
