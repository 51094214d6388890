// The buffering drivers on their own: statuses, hold-back and output rings
// too small for what is ready.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_blkciphstrm.h"
#include "crypto/sym/tavu_opmode.h"
#include "crypto/sym/tavu_pad.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

// AES-128-CBC under a fixed key, with a driver of the given direction,
// padding and block count.
struct Graph {
    // The members are built in this order, and each one stores or uses the one before: the mode
    // runs over the cipher and the driver runs over the mode. They are linked by address, so a
    // Graph must stay where it was constructed.
    TavuAes cipher;
    TavuMode mode;
    TavuPadObj pad;
    TavuBlkCiphDrv drv;

    // A decrypting graph needs the inverse AES class under the CBC decryptor, while an encrypting
    // one uses the forward class. The key is set before the mode is built over the cipher, and the
    // IV before the driver is set up over the mode.
    Graph(bool decrypt, bool padded, uint32_t blockCount) {
        const Bytes key(16, 0x11), iv(16, 0x22);
        (decrypt ? TavuAesDec_ctor : TavuAesEnc_ctor)(&cipher);
        TavuBlkCiph_setKeyOf(&cipher, key.data(), 16);
        EXPECT_EQ(1, decrypt ? TavuCbcDec_ctor1(&mode, &cipher) : TavuCbcEnc_ctor1(&mode, &cipher));
        TavuOpMode_setIv(&mode, iv.data(), 16);
        TavuPkcsPad_ctor(&pad);
        (decrypt ? TavuBlkCiphDs_ctor : TavuBlkCiphEs_ctor)(&drv);
        // A null padding object selects the unpadded driver, which then accepts only whole blocks
        // in total.
        void *p = padded ? &pad : nullptr;
        EXPECT_EQ(1, decrypt ? TavuBlkCiphDs_setUp(&drv, &mode, p, blockCount)
                             : TavuBlkCiphEs_setUp(&drv, &mode, p, blockCount));
    }
    ~Graph() {
        // Tear-down runs from the user to the used: driver, then mode, then cipher, so nothing is
        // destroyed while another object still refers to it.
        TavuObject_destroy(&drv);
        TavuObject_destroy(&mode);
        TavuObject_destroy(&cipher);
    }
    // One driver call over in, into an output ring of outRoom bytes.
    int run(const Bytes &in, uint32_t outRoom, Bytes *out, bool final = false) {
        // An empty vector may return a null data pointer, so an empty input ring is given this one
        // real byte as storage, with zero bytes marked as used.
        uint8_t none = 0;
        Bytes buf(outRoom);
        TavuRingBuf inRing, outRing;
        TavuRingBuf_init(&inRing, in.empty() ? &none : const_cast<uint8_t *>(in.data()),
                         in.empty() ? 1 : static_cast<uint32_t>(in.size()), 0, static_cast<uint32_t>(in.size()));
        TavuRingBuf_init(&outRing, buf.data(), outRoom, 0, 0);
        const TavuSymCiph *cls = TavuClassOf<TavuSymCiph>(&drv);
        cls->setBuffers(&drv, &outRing, &inRing);
        // The final mark must be set before process, because it is that same call which has to pad
        // or unpad the held data and report the closing status.
        if (final) {
            EXPECT_EQ(1, cls->setFinal(&drv));
        }
        const int st = cls->process(&drv);
        // The output ring starts empty at offset 0 and nobody reads from it during the call, so
        // the bytes produced are exactly the first outRing.used of buf. They are appended, which
        // lets a test collect the output of many calls in one vector.
        out->insert(out->end(), buf.begin(), buf.begin() + outRing.used);
        // What the driver left in the input ring was not taken. With 100 bytes offered and 68
        // still in the ring, consumed is 32, and the caller has to offer the other 68 again.
        consumed = static_cast<uint32_t>(in.size()) - inRing.used;
        return st;
    }
    uint32_t consumed = 0;
};

// Reference ciphertext from OpenSSL under the same key and IV as Graph. With pkcs false the
// plaintext must be a multiple of 16 bytes, since OpenSSL then has no way to complete a partial
// block.
Bytes opensslCbc(const Bytes &plain, bool pkcs) {
    const Bytes key(16, 0x11), iv(16, 0x22);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, pkcs ? 1 : 0);
    // The 32 spare bytes cover the padding block that the final call may add; the vector is cut to
    // the real length afterwards.
    Bytes out(plain.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + m);
    return out;
}

// PKCS padding turns the 100 bytes into 112, so at 7 bytes a call the full ciphertext takes at
// least 16 calls. Comparing the joined pieces with OpenSSL shows that no byte is lost or repeated
// where one output ring ends and the next begins.
TEST(TavuBlkCiphStrm, SmallOutputRingsKeepTheRestForTheNextCall) {
    const Bytes plain = tavu_test::TestRng(1).bytes(100);
    Graph g(false, true, 2); // 32-byte staging
    Bytes out;
    // 100 bytes into 7-byte output rings: each call hands out what fits;
    // input that does not fit the staging stays in the caller's ring.
    Bytes rest = plain;
    int st = 0;
    while (!rest.empty()) {
        st = g.run(rest, 7, &out);
        EXPECT_TRUE(st == TAVU_SYM_OUTPUT_FULL || st == TAVU_SYM_MORE) << st;
        if (st == TAVU_SYM_OUTPUT_FULL) {
            // A full output must leave some input behind; if all of it had been taken, the status
            // would have to be TAVU_SYM_MORE.
            EXPECT_LT(g.consumed, rest.size());
        }
        // Only the consumed part is dropped, so the next call starts at the first byte the driver
        // has not seen.
        rest.erase(rest.begin(), rest.begin() + g.consumed);
    }
    // Final calls drain what is held, still 7 bytes at a time.
    do {
        st = g.run({}, 7, &out, true);
    } while (st == TAVU_SYM_MORE);
    EXPECT_EQ(TAVU_SYM_FINISHED, st);
    EXPECT_EQ(toHex(opensslCbc(plain, true)), toHex(out));
}

// The driver can't know whether a block is the last one, and the last one carries the padding, so
// it keeps one back. The 40 bytes become 48 with padding: the first 16 give no output, the next 32
// release two blocks, and the final call strips 8 padding bytes to give the last 8.
TEST(TavuBlkCiphStrm, DecryptionHoldsTheLastBlockUntilFinal) {
    const Bytes plain = tavu_test::TestRng(2).bytes(40);
    const Bytes cipher = opensslCbc(plain, true); // 48 bytes
    Graph g(true, true, 2);
    Bytes out;
    EXPECT_EQ(TAVU_SYM_MORE, g.run(Bytes(cipher.begin(), cipher.begin() + 16), 1024, &out));
    EXPECT_EQ(0u, out.size());
    EXPECT_EQ(TAVU_SYM_MORE, g.run(Bytes(cipher.begin() + 16, cipher.end()), 1024, &out));
    EXPECT_EQ(32u, out.size());
    EXPECT_EQ(TAVU_SYM_FINISHED, g.run({}, 1024, &out, true));
    EXPECT_EQ(toHex(plain), toHex(out));
}

TEST(TavuBlkCiphStrm, FinalStatuses) {
    Bytes out;
    {
        // A partial block without padding: invalid length, in both directions.
        Graph enc(false, false, 4), dec(true, false, 4);
        // Twenty bytes are one block and 4 bytes over. That is no error yet, because more input
        // could still complete the block; only the final call can reject it.
        EXPECT_EQ(TAVU_SYM_MORE, enc.run(Bytes(20, 1), 1024, &out));
        EXPECT_EQ(TAVU_SYM_BAD_LENGTH, enc.run({}, 1024, &out, true));
        EXPECT_EQ(TAVU_SYM_MORE, dec.run(Bytes(20, 1), 1024, &out));
        EXPECT_EQ(TAVU_SYM_BAD_LENGTH, dec.run({}, 1024, &out, true));
    }
    {
        // A whole block that does not unpad: invalid padding.
        Graph dec(true, true, 4);
        // The block is encrypted without padding, so it decrypts to sixteen bytes of 0x11. Read as
        // a padding length that is 17, more than the 16-byte block can hold.
        EXPECT_EQ(TAVU_SYM_MORE, dec.run(opensslCbc(Bytes(16, 0x11), false), 1024, &out));
        EXPECT_EQ(TAVU_SYM_BAD_PADDING, dec.run({}, 1024, &out, true));
    }
    {
        // Nothing at all: finished, with no output even with a padding.
        Graph dec(true, true, 4);
        // The vector still has the output of the earlier cases, so it is emptied before its size
        // is checked.
        out.clear();
        EXPECT_EQ(TAVU_SYM_FINISHED, dec.run({}, 1024, &out, true));
        EXPECT_EQ(0u, out.size());
    }
}

// Segment sizes below the block size: CFB with one-byte segments is
// OpenSSL's CFB8; OFB with any segment size is its own inverse.
TEST(TavuBlkCiphStrm, ShortSegments) {
    const Bytes key = tavu_test::TestRng(4).bytes(16), iv = tavu_test::TestRng(5).bytes(16);
    const Bytes plain = tavu_test::TestRng(6).bytes(61);
    TavuAes aes;
    TavuAesEnc_ctor(&aes);
    TavuBlkCiph_setKeyOf(&aes, key.data(), 16);

    TavuMode cfb;
    ASSERT_EQ(1, TavuCfbEnc_ctor1(&cfb, &aes, 1));
    // The block size of a mode is its segment size, and process counts in those units. With
    // one-byte segments the count of 61 below therefore means 61 bytes, with no need for a
    // multiple of 16.
    EXPECT_EQ(1u, TavuClassOf<TavuOpMode>(&cfb)->blockSize(&cfb));
    TavuOpMode_setIv(&cfb, iv.data(), 16);
    Bytes got = plain;
    TavuClassOf<TavuOpMode>(&cfb)->process(&cfb, got.data(), got.data(), 61);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cfb8(), nullptr, key.data(), iv.data());
    Bytes expect(61);
    int n = 0;
    // CFB8 is a stream mode in OpenSSL, so the update call returns all 61 bytes and no final call
    // is needed.
    EVP_EncryptUpdate(ctx, expect.data(), &n, plain.data(), 61);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(toHex(expect), toHex(got));
    TavuMode cfbDec;
    // CFB decryption also runs the block cipher forwards, so it shares the encrypting aes object.
    // Each mode keeps its own chaining block, and that is why the IV is set again here.
    ASSERT_EQ(1, TavuCfbDec_ctor1(&cfbDec, &aes, 1));
    TavuOpMode_setIv(&cfbDec, iv.data(), 16);
    TavuClassOf<TavuOpMode>(&cfbDec)->process(&cfbDec, got.data(), got.data(), 61);
    EXPECT_EQ(toHex(plain), toHex(got));

    for (uint32_t seg : {1u, 5u, 16u}) {
        TavuMode enc, dec;
        ASSERT_EQ(1, TavuOfbEnc_ctor1(&enc, &aes, seg));
        ASSERT_EQ(1, TavuOfbDec_ctor1(&dec, &aes, seg));
        TavuOpMode_setIv(&enc, iv.data(), 16);
        TavuOpMode_setIv(&dec, iv.data(), 16);
        // Whole segments that fit in 48 bytes: 48 units for size 1, 9 units (45 bytes) for size 5
        // and 3 units for size 16.
        const uint32_t units = 48 / seg;
        Bytes data(plain.begin(), plain.begin() + units * seg), copy = data;
        TavuClassOf<TavuOpMode>(&enc)->process(&enc, data.data(), data.data(), units);
        EXPECT_NE(toHex(copy), toHex(data));
        TavuClassOf<TavuOpMode>(&dec)->process(&dec, data.data(), data.data(), units);
        EXPECT_EQ(toHex(copy), toHex(data)) << seg;
        TavuObject_destroy(&enc);
        TavuObject_destroy(&dec);
    }
    TavuObject_destroy(&cfb);
    TavuObject_destroy(&cfbDec);
    TavuObject_destroy(&aes);
}

// Every mode gives the same result in place as into a separate buffer, on
// every AES path, over runs longer than the cipher's widest (eight blocks)
// and than the CBC decryptor's in-place run.
TEST(TavuBlkCiphStrm, ModesWorkInPlace) {
    using Ctor1 = int (*)(TavuMode *, void *);
    constexpr uint32_t kBlocks = 45;
    const Bytes key = tavu_test::TestRng(8).bytes(16), iv = tavu_test::TestRng(9).bytes(16);
    const Bytes data = tavu_test::TestRng(10).bytes(16 * kBlocks);
    const struct {
        const char *name;
        // True where the mode needs the inverse cipher. Only ECB and CBC decryption do; OFB and
        // both CFB directions use the cipher forwards.
        bool inverse;
        Ctor1 ctor;
    } modes[] = {
        {"ecb enc", false, TavuEcbEnc_ctor1},
        {"ecb dec", true, TavuEcbDec_ctor1},
        {"cbc enc", false, TavuCbcEnc_ctor1},
        {"cbc dec", true, TavuCbcDec_ctor1},
        {"ofb", false, [](TavuMode *m, void *c) { return TavuOfbEnc_ctor1(m, c, 0); }},
        {"cfb enc", false, [](TavuMode *m, void *c) { return TavuCfbEnc_ctor1(m, c, 0); }},
        {"cfb dec", false, [](TavuMode *m, void *c) { return TavuCfbDec_ctor1(m, c, 0); }},
    };
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        for (const auto &md : modes) {
            // Index 0 holds the result from a separate buffer and index 1 the one made in place.
            // The test shows that the two agree, not that either is correct.
            std::string results[2];
            for (int inPlace = 0; inPlace < 2; inPlace++) {
                TavuAes aes;
                (md.inverse ? TavuAesDec_ctor : TavuAesEnc_ctor)(&aes);
                TavuBlkCiph_setKeyOf(&aes, key.data(), 16);
                TavuMode m;
                ASSERT_EQ(1, md.ctor(&m, &aes));
                TavuOpMode_setIv(&m, iv.data(), 16);
                Bytes in = data, out(data.size());
                uint8_t *dst = inPlace ? in.data() : out.data();
                // Two calls: the chaining block carries over between them.
                TavuClassOf<TavuOpMode>(&m)->process(&m, dst, in.data(), 3);
                // The second call goes on at byte 48, just after the first 3 blocks, and covers
                // the other 42. That is five runs of eight blocks and 2 left over, so the wide
                // path and its remainder are both used.
                TavuClassOf<TavuOpMode>(&m)->process(&m, dst + 48, in.data() + 48, kBlocks - 3);
                results[inPlace] = toHex(dst, data.size());
                TavuObject_destroy(&m);
                TavuObject_destroy(&aes);
            }
            EXPECT_EQ(results[0], results[1]) << md.name;
        }
    }
}

TEST(TavuBlkCiphStrm, IvMustBeOneBlock) {
    TavuAes aes;
    TavuAesEnc_ctor(&aes);
    TavuMode cbc;
    ASSERT_EQ(1, TavuCbcEnc_ctor1(&cbc, &aes));
    uint8_t iv[16] = {};
    // A length that is too short and one that is too long are both refused with 0; only the 16
    // bytes of an AES block are accepted.
    EXPECT_EQ(0, TavuOpMode_setIv(&cbc, iv, 8));
    EXPECT_EQ(0, TavuOpMode_setIv(&cbc, iv, 17));
    EXPECT_EQ(1, TavuOpMode_setIv(&cbc, iv, 16));
    TavuObject_destroy(&cbc);
    // Destroying the mode must clear its chain pointer, which can still be read because the object
    // itself is on the stack.
    EXPECT_EQ(nullptr, cbc.chain);
}

} // namespace
