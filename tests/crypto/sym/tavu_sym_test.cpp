// The block-cipher slots over runs of blocks: slot 5 with a count gives what
// the same blocks give one at a time, and the CBC slot 7 of the forward
// ciphers gives the plain chain, both into a separate buffer and in place.
// The single-block results themselves are checked against published vectors
// in each cipher's own test.
#include <gtest/gtest.h>

#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_des.h"
#include "crypto/sym/tavu_kasumi.h"
#include "crypto/sym/tavu_rc2.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;

namespace {

// Room for any of the cipher objects.
union AnyCipher {
    // The union only provides storage that is large enough. No member is live until a constructor
    // from the table has run on it, and from then on the object is handled through a void pointer.
    TavuAes aes;
    TavuDes des;
    TavuRc2 rc2;
    TavuKasumi kasumi;
};

struct Cipher {
    const char *name;
    uint32_t keyLen;
    void (*ctor)(void *obj);
};

// Turns a constructor for one cipher type into a function taking a void pointer, so that
// constructors of different types fit in one table. The constructor is a template argument, so
// each table entry gets its own function.
template <class T, void (*Ctor)(T *)> void construct(void *obj) { Ctor(static_cast<T *>(obj)); }

// The forward and inverse classes are listed together. The run test takes them all, while the CBC
// test picks out the forward ones by class.
const Cipher kCiphers[] = {
    {"AES-128 enc", 16, construct<TavuAes, TavuAesEnc_ctor>},
    {"AES-256 dec", 32, construct<TavuAes, TavuAesDec_ctor>},
    {"AES-192 enc", 24, construct<TavuAes, TavuAesEnc_ctor>},
    {"DES enc", 8, construct<TavuDes, TavuDesEnc_ctor>},
    {"DES dec", 8, construct<TavuDes, TavuDesDec_ctor>},
    {"2-key 3DES enc", 16, construct<TavuDes, TavuDoubleDesEnc_ctor>},
    {"2-key 3DES dec", 16, construct<TavuDes, TavuDoubleDesDec_ctor>},
    {"3-key 3DES enc", 24, construct<TavuDes, TavuTripleDesEnc_ctor>},
    {"3-key 3DES dec", 24, construct<TavuDes, TavuTripleDesDec_ctor>},
    {"RC2 enc", 11, construct<TavuRc2, TavuRc2Enc_ctor>},
    {"RC2 dec", 11, construct<TavuRc2, TavuRc2Dec_ctor>},
    {"KASUMI enc", 16, construct<TavuKasumi, TavuKasumiEnc_ctor>},
};

TEST(TavuBlkCiph, RunsOfBlocksEqualBlocksOneByOne) {
    tavu_test::TestRng rng(0x5107);
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        // The path is selected before the cipher is constructed and keyed, so key set-up and block
        // processing both run under the same one.
        tavu_test::AesPathScope use(path);
        for (const Cipher &c : kCiphers) {
            SCOPED_TRACE(c.name);
            AnyCipher any;
            void *obj = &any;
            c.ctor(obj);
            const Bytes key = rng.bytes(c.keyLen);
            ASSERT_NE(0, TavuBlkCiph_setKeyOf(obj, key.data(), c.keyLen));
            const uint32_t b = TavuBlkCiph_blockSizeOf(obj);
            // The counts cover a single block, a short run, exactly eight blocks, and 19, which is
            // two runs of eight with 3 left over.
            for (uint32_t count : {1u, 3u, 8u, 19u}) {
                const Bytes data = rng.bytes(count * b);
                Bytes one(data.size()), run(data.size()), inPlace = data;
                // The reference: each block is processed by a call of its own, which leaves no
                // room for an error in how a run is split up.
                for (uint32_t i = 0; i < count; i++) TavuBlkCiph_processOf(obj, one.data() + i * b, data.data() + i * b, 1);
                EXPECT_EQ(1, TavuBlkCiph_processOf(obj, run.data(), data.data(), count));
                EXPECT_EQ(toHex(one), toHex(run)) << count;
                // Here source and destination are the same buffer, so a run that wrote a block
                // before reading all the input it still needs would show up as a difference.
                TavuBlkCiph_processOf(obj, inPlace.data(), inPlace.data(), count);
                EXPECT_EQ(toHex(one), toHex(inPlace)) << count;
            }
            TavuObject_destroy(obj);
        }
    }
}

TEST(TavuBlkCiph, CbcSlotEqualsThePlainChain) {
    tavu_test::TestRng rng(0xcbc7);
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        for (const Cipher &c : kCiphers) {
            AnyCipher any;
            void *obj = &any;
            c.ctor(obj);
            // Only classes derived from the encrypting base have the CBC slot, so the inverse
            // ciphers are passed over before a key is set.
            if (!TavuObject_isA(obj, &TavuBlkCiphEnc_class.base.base)) continue;
            SCOPED_TRACE(c.name);
            const Bytes key = rng.bytes(c.keyLen);
            ASSERT_NE(0, TavuBlkCiph_setKeyOf(obj, key.data(), c.keyLen));
            const uint32_t b = TavuBlkCiph_blockSizeOf(obj);
            const Bytes iv = rng.bytes(b), data = rng.bytes(21 * b);
            // The chain by hand: xor, then the block on its own.
            Bytes expect(data.size());
            Bytes prev = iv;
            // For each block the plaintext is xored with the previous ciphertext, or with the IV
            // for block 0, and then encrypted in place. After the loop prev holds the last
            // ciphertext block.
            for (uint32_t i = 0; i < 21; i++) {
                for (uint32_t j = 0; j < b; j++) expect[i * b + j] = data[i * b + j] ^ prev[j];
                TavuBlkCiph_processOf(obj, expect.data() + i * b, expect.data() + i * b, 1);
                prev.assign(expect.begin() + i * b, expect.begin() + (i + 1) * b);
            }
            Bytes out(data.size()), chain = iv;
            TavuBlkCiph_cbcEncryptOf(obj, out.data(), data.data(), 21, chain.data());
            EXPECT_EQ(toHex(expect), toHex(out));
            // The slot must also update the chaining block to the last ciphertext block, since a
            // following call starts from it.
            EXPECT_EQ(toHex(prev), toHex(chain));
            Bytes buf = data;
            chain = iv;
            TavuBlkCiph_cbcEncryptOf(obj, buf.data(), buf.data(), 5, chain.data());
            // The chain is not reset between the two calls, so 5 and 16 blocks must give the same
            // ciphertext as 21 at once. If the first call left a wrong chaining block, the output
            // would differ from block 5 on.
            TavuBlkCiph_cbcEncryptOf(obj, buf.data() + 5 * b, buf.data() + 5 * b, 16, chain.data());
            EXPECT_EQ(toHex(expect), toHex(buf));
            EXPECT_EQ(toHex(prev), toHex(chain));
            TavuObject_destroy(obj);
        }
    }
}

} // namespace
