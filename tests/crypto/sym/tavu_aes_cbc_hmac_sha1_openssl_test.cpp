// The one pass of AES-CBC and HMAC-SHA1 against OpenSSL's AES-CBC and HMAC
// over the sequence number and the plaintext, on every AES path (with the
// processor's AES instructions the pass is one where it has the SHA ones,
// with the portable tables it is two).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "crypto/hash/tavu_hash_bytes.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "crypto/sym/tavu_aes_cbc_hmac_sha1.h"
#include "aes_cbc_hmac_sha1_test_util.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::toHex;
using aeshmactest::Contexts;
using aeshmactest::seqBytes;

namespace {

struct KeySize {
    uint32_t len;
    uint32_t cid;
    const EVP_CIPHER *(*evp)();
};
const KeySize kSizes[] = {
    {16, CID_AES128_CBC, EVP_aes_128_cbc}, {24, CID_AES192_CBC, EVP_aes_192_cbc}, {32, CID_AES256_CBC, EVP_aes_256_cbc}};

// OpenSSL's side of one direction: a CBC context that runs across packets.
class Oracle {
  public:
    Oracle(const KeySize &size, const Bytes &key, const Bytes &iv, bool encrypt) : ctx_(EVP_CIPHER_CTX_new()) {
        EXPECT_EQ(1, EVP_CipherInit_ex(ctx_, size.evp(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0));
        EVP_CIPHER_CTX_set_padding(ctx_, 0);
    }
    ~Oracle() { EVP_CIPHER_CTX_free(ctx_); }
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;
    Bytes run(const Bytes &in) {
        Bytes out(in.size());
        int n = 0;
        EXPECT_EQ(1, EVP_CipherUpdate(ctx_, out.data(), &n, in.data(), static_cast<int>(in.size())));
        EXPECT_EQ(in.size(), static_cast<size_t>(n));
        return out;
    }

  private:
    EVP_CIPHER_CTX *ctx_;
};

Bytes oracleMac(const Bytes &macKey, uint32_t seq, const Bytes &plain) {
    Bytes msg = seqBytes(seq);
    msg.insert(msg.end(), plain.begin(), plain.end());
    return tavu_test::opensslHmac("SHA1", macKey, msg);
}

// Every length from one block to a few KiB, and packets of 32 KiB and past.
std::vector<uint32_t> lengths() {
    std::vector<uint32_t> out;
    for (uint32_t n = 16; n <= 4096; n += 16) out.push_back(n);
    for (uint32_t n : {32768u, 32768u + 16, 32768u + 48, 35008u}) out.push_back(n);
    return out;
}

// Packets one after the other through the same contexts (the IV chains from
// packet to packet), each sealed, then opened with its first block decrypted
// on its own as the packet layer does; every few packets one goes through the
// plain update calls instead, so the contexts must stay in step with them.
TEST(TavuAesCbcHmacSha1, PacketsMatchOpenSslAcrossTheChain) {
    for (const auto &path : tavu_test::aesPaths()) {
        tavu_test::AesPathScope use(path);
        SCOPED_TRACE(std::string(path.name) + (TavuAesCbcHmacSha1_onePass() ? ", one pass" : ", two passes"));
        // The processor's AES and SHA instructions together give the one pass.
        EXPECT_EQ(path.hardware != 0 && tavu_hash::cpuHasShaExtensions(), TavuAesCbcHmacSha1_onePass() != 0);
        for (const KeySize &size : kSizes) {
            SCOPED_TRACE(size.len);
            tavu_test::TestRng rng(size.len * 7 + static_cast<uint64_t>(path.hardware));
            Bytes key = rng.bytes(size.len), iv = rng.bytes(16), macKey = rng.bytes(20);
            TavuHmacKeyed keyed;
            TavuHmacSha1_keyOnce(&keyed, macKey.data(), 20);
            Contexts ours(size.cid, size.len, key, iv);
            Oracle encOracle(size, key, iv, true), decOracle(size, key, iv, false);
            uint32_t seq = 0xFFFFFFF0u + rng.below(32);
            int count = 0;
            for (uint32_t len : lengths()) {
                SCOPED_TRACE(len);
                Bytes plain = rng.bytes(len);
                Bytes wantCipher = encOracle.run(plain);
                Bytes wantMac = oracleMac(macKey, seq, plain);
                Bytes packet = plain;
                const bool plainCalls = ++count % 7 == 0;
                uint8_t mac[20];
                if (plainCalls) {
                    uint32_t n = 0;
                    ASSERT_EQ(SEC_SUCCESS, CRYPT_encryptUpdate(ours.enc, packet.data(), len, packet.data(), &n));
                } else {
                    TavuAesCbcState state;
                    ASSERT_EQ(1, TavuAesCbc_stateOf(ours.enc, 1, &state));
                    TavuAesCbcHmacSha1_encrypt(&state, &keyed, seqBytes(seq).data(), packet.data(), len, mac);
                    ASSERT_EQ(toHex(wantMac), toHex(mac, 20));
                }
                ASSERT_EQ(toHex(wantCipher), toHex(packet));

                // Back: the first block on its own, the rest with the MAC.
                EXPECT_EQ(toHex(plain), toHex(decOracle.run(wantCipher)));
                uint32_t n = 0;
                if (plainCalls) {
                    ASSERT_EQ(SEC_SUCCESS, CRYPT_decryptUpdate(ours.dec, packet.data(), 16, packet.data(), &n));
                    ASSERT_EQ(SEC_SUCCESS,
                              CRYPT_decryptUpdate(ours.dec, packet.data() + 16, len - 16, packet.data() + 16, &n));
                } else {
                    TavuAesCbcState state;
                    ASSERT_EQ(1, TavuAesCbc_stateOf(ours.dec, 0, &state));
                    TavuAesCbc_decrypt(&state, packet.data(), 16);
                    std::memset(mac, 0, sizeof mac);
                    TavuAesCbcHmacSha1_decrypt(&state, &keyed, seqBytes(seq).data(), packet.data(), 16,
                                               packet.data() + 16, len - 16, mac);
                    ASSERT_EQ(toHex(wantMac), toHex(mac, 20));
                }
                ASSERT_EQ(toHex(plain), toHex(packet));
                seq++;
            }
        }
    }
}

// Decryption with no head and with heads of other lengths (a head that is no
// whole number of blocks takes the two passes).
TEST(TavuAesCbcHmacSha1, DecryptWithHeadsOfAnyLength) {
    for (const auto &path : tavu_test::aesPaths()) {
        tavu_test::AesPathScope use(path);
        SCOPED_TRACE(path.name);
        tavu_test::TestRng rng(91);
        const KeySize &size = kSizes[rng.below(3)];
        Bytes key = rng.bytes(size.len), iv = rng.bytes(16), macKey = rng.bytes(20);
        TavuHmacKeyed keyed;
        TavuHmacSha1_keyOnce(&keyed, macKey.data(), 20);
        for (uint32_t headLen : {0u, 5u, 16u, 32u, 48u, 64u, 80u}) {
            for (uint32_t len : {0u, 16u, 48u, 64u, 112u, 1024u, 4096u + 32}) {
                SCOPED_TRACE(testing::Message() << "head " << headLen << " data " << len);
                Bytes head = rng.bytes(headLen), plain = rng.bytes(len);
                Oracle enc(size, key, iv, true);
                Bytes data = enc.run(plain);
                Contexts ours(size.cid, size.len, key, iv);
                TavuAesCbcState state;
                ASSERT_EQ(1, TavuAesCbc_stateOf(ours.dec, 0, &state));
                uint8_t mac[20];
                TavuAesCbcHmacSha1_decrypt(&state, &keyed, seqBytes(7).data(), head.data(), headLen, data.data(), len,
                                           mac);
                EXPECT_EQ(toHex(plain), toHex(data));
                Bytes msg = head;
                msg.insert(msg.end(), plain.begin(), plain.end());
                EXPECT_EQ(toHex(oracleMac(macKey, 7, msg)), toHex(mac, 20));
            }
        }
    }
}

} // namespace
