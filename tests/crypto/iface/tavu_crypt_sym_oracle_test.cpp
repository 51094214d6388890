// Every cipher, mode and padding of the creator table against OpenSSL's EVP:
// random keys, IVs and lengths, fed in random update sizes, both directions.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>

#include "crypto/iface/tavu_crypt_sym.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::TestRng;
using tavu_test::toHex;

namespace {

// The OpenSSL cipher of a CID, or null when OpenSSL has none (KASUMI).
const EVP_CIPHER *evpFor(uint32_t cid) {
    switch (cid) {
    case CID_RC4: return EVP_rc4();
    case CID_DES_ECB: return EVP_des_ecb();
    case CID_DES_CBC: return EVP_des_cbc();
    case CID_DES_OFB: return EVP_des_ofb();
    case CID_DES_CFB: return EVP_des_cfb64();
    case CID_DES_EDE_ECB: return EVP_des_ede_ecb();
    case CID_DES_EDE_CBC: return EVP_des_ede_cbc();
    case CID_DES_EDE_OFB: return EVP_des_ede_ofb();
    case CID_DES_EDE_CFB: return EVP_des_ede_cfb64();
    case CID_DES_EDE3_ECB: return EVP_des_ede3_ecb();
    case CID_DES_EDE3_CBC: return EVP_des_ede3_cbc();
    case CID_DES_EDE3_OFB: return EVP_des_ede3_ofb();
    case CID_DES_EDE3_CFB: return EVP_des_ede3_cfb64();
    case CID_AES128_ECB: return EVP_aes_128_ecb();
    case CID_AES128_CBC: return EVP_aes_128_cbc();
    case CID_AES128_OFB: return EVP_aes_128_ofb();
    case CID_AES128_CFB: return EVP_aes_128_cfb128();
    case CID_AES192_ECB: return EVP_aes_192_ecb();
    case CID_AES192_CBC: return EVP_aes_192_cbc();
    case CID_AES192_OFB: return EVP_aes_192_ofb();
    case CID_AES192_CFB: return EVP_aes_192_cfb128();
    case CID_AES256_ECB: return EVP_aes_256_ecb();
    case CID_AES256_CBC: return EVP_aes_256_cbc();
    case CID_AES256_OFB: return EVP_aes_256_ofb();
    case CID_AES256_CFB: return EVP_aes_256_cfb128();
    case CID_RC2_ECB: return EVP_rc2_ecb();
    case CID_RC2_CBC: return EVP_rc2_cbc();
    case CID_RC2_OFB: return EVP_rc2_ofb();
    case CID_RC2_CFB: return EVP_rc2_cfb64();
    default: return nullptr;
    }
}

bool isRc2(uint32_t cid) { return cid >= CID_RC2_ECB && cid <= CID_RC2_CFB; }

// OpenSSL encryption of data without padding of its own (the caller pads by
// hand where needed), or with its PKCS padding.
Bytes evpEncrypt(uint32_t cid, const Bytes &key, const Bytes &iv, const Bytes &data, bool pkcs) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, evpFor(cid), nullptr, nullptr, nullptr));
    if (cid == CID_RC4 || isRc2(cid)) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())));
    }
    if (isRc2(cid)) {
        EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, static_cast<int>(8 * key.size()), nullptr));
    }
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, pkcs ? 1 : 0);
    Bytes out(data.size() + 64);
    int n = 0, m = 0;
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx, out.data() + n, &m));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + m);
    return out;
}

struct Outcome {
    SEC_ErrCode rc;
    Bytes out;
};

// Our side: the input in random update sizes. Each update gets an output
// buffer of exactly the room the interface promises to need (bytes held
// back plus the input); what it writes must stay within it.
Outcome ours(bool decrypt, uint32_t alg, const Bytes &key, const Bytes &iv, const Bytes &in, TestRng &rng) {
    CRYPT_SYM_CTX *ctx = nullptr;
    const uint8_t *ivp = iv.empty() ? nullptr : iv.data();
    const uint32_t keyLen = static_cast<uint32_t>(key.size()), ivLen = static_cast<uint32_t>(iv.size());
    SEC_ErrCode rc = decrypt ? CRYPT_decryptInit(&ctx, alg, key.data(), keyLen, ivp, ivLen)
                             : CRYPT_encryptInit(&ctx, alg, key.data(), keyLen, ivp, ivLen);
    if (rc != SEC_SUCCESS) return {rc, {}};
    const uint32_t block = CRYPT_SYM_blockSize(alg);
    Bytes out;
    size_t pos = 0, fed = 0;
    while (pos < in.size()) {
        // Mostly small pieces, sometimes large ones across the staging edge.
        size_t piece = rng.below(4) == 0 ? rng.below(3000) : rng.below(40);
        piece = std::min(piece, in.size() - pos);
        const size_t held = fed - out.size();
        Bytes buf(held + piece + 1, 0xEE);
        uint32_t n = 0;
        rc = decrypt ? CRYPT_decryptUpdate(ctx, in.data() + pos, static_cast<uint32_t>(piece), buf.data(), &n)
                     : CRYPT_encryptUpdate(ctx, in.data() + pos, static_cast<uint32_t>(piece), buf.data(), &n);
        EXPECT_EQ(SEC_SUCCESS, rc);
        EXPECT_LE(n, held + piece);
        EXPECT_EQ(0xEE, buf[held + piece]) << "update wrote past its promised room";
        // What is held back never reaches two blocks.
        EXPECT_LT(fed + piece - (out.size() + n), 2u * block);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        pos += piece;
        fed += piece;
    }
    uint8_t last[1024];
    uint32_t m = 0;
    rc = decrypt ? CRYPT_decryptFinal(&ctx, last, &m) : CRYPT_encryptFinal(&ctx, last, &m);
    EXPECT_EQ(nullptr, ctx);
    if (rc == SEC_SUCCESS) out.insert(out.end(), last, last + m);
    return {rc, out};
}

Bytes padByHand(const Bytes &data, uint32_t block, uint32_t padCode) {
    Bytes p = data;
    const uint32_t add = block - static_cast<uint32_t>(data.size() % block);
    if (padCode == TAVU_PAD_ISO) {
        p.push_back(0x80);
        p.insert(p.end(), add - 1, 0);
    } else {
        p.insert(p.end(), add, static_cast<uint8_t>(add));
    }
    return p;
}

// The AES rows run on every AES path; the other ciphers have one.
TEST(CryptSymOracle, EveryCreatorAgainstOpenSsl) {
    ASSERT_TRUE(tavu_test::loadOpenSslLegacy()) << "OpenSSL's legacy provider is needed for DES, RC2 and RC4";
    TestRng rng(0x5eed5);
    // Fewer trials under the sanitizers would still cross the staging edge:
    // the lengths reach 4200 bytes in every trial set.
    const int trials = 6;
    int compared = 0;
    for (const auto &path : tavu_test::aesPaths()) {
        for (const TavuSymCreatorRow *row = TavuSym_encCreators; row->creator != nullptr; row++) {
            const uint32_t cid = row->cid;
            const bool aes = cid >= CID_AES128_ECB && cid <= CID_AES256_CFB;
            if (!aes && path.hardware) continue;
            SCOPED_TRACE(path.name);
            tavu_test::AesPathScope use(path);
            if (evpFor(cid) == nullptr) {
                // KASUMI: encryption only and unknown to OpenSSL; its own test
                // checks the 3GPP data, and decryption must be refused.
                CRYPT_SYM_CTX *ctx = nullptr;
                const Bytes key(16, 1), iv(8, 2);
                EXPECT_EQ(SEC_ERR_INVALID_ALGID, CRYPT_decryptInit(&ctx, cid, key.data(), 16, iv.data(), 8));
                continue;
            }
            const uint32_t block = CRYPT_SYM_blockSize(cid);
            const bool ecbOrCbc = CRYPT_SYM_ivLen(cid) == 0 || CRYPT_symMode(cid) == TAVU_SYM_MODE_CBC;
            for (uint32_t padCode : {TAVU_PAD_ISO, TAVU_PAD_PKCS, TAVU_PAD_NONE}) {
                if (cid == CID_RC4 && padCode != TAVU_PAD_NONE) continue; // RC4 ignores the code
                const uint32_t alg = TAVU_SYM_ALG(cid, padCode);
                for (int t = 0; t < trials; t++) {
                    uint32_t keyLen = CRYPT_SYM_keyLen(alg);
                    if (cid == CID_RC4) keyLen = 1 + rng.below(256);
                    if (isRc2(cid)) keyLen = 1 + rng.below(128);
                    const Bytes key = rng.bytes(keyLen), iv = rng.bytes(CRYPT_SYM_ivLen(alg));
                    size_t len = t == 0 ? 4200 : t == 1 ? 0 : rng.below(4201);
                    if (padCode == TAVU_PAD_NONE && cid != CID_RC4) len -= len % block;
                    const Bytes plain = rng.bytes(len);
                    SCOPED_TRACE(testing::Message() << "cid " << cid << " pad " << padCode << " len " << len << " key "
                                                    << keyLen);

                    Bytes expect;
                    if (padCode == TAVU_PAD_NONE)
                        expect = evpEncrypt(cid, key, iv, plain, false);
                    else if (padCode == TAVU_PAD_PKCS && ecbOrCbc)
                        expect = evpEncrypt(cid, key, iv, plain, true);
                    else
                        expect = evpEncrypt(cid, key, iv, padByHand(plain, block, padCode), false);

                    Outcome enc = ours(false, alg, key, iv, plain, rng);
                    ASSERT_EQ(SEC_SUCCESS, enc.rc);
                    ASSERT_EQ(toHex(expect), toHex(enc.out));
                    Outcome dec = ours(true, alg, key, iv, expect, rng);
                    ASSERT_EQ(SEC_SUCCESS, dec.rc);
                    ASSERT_EQ(toHex(plain), toHex(dec.out));
                    compared++;
                }
            }
        }
    }
    EXPECT_GT(compared, 400);
}

// Updates of whole blocks: each yields all of its blocks at once, except that
// decryption with a padding keeps the last block for the final call; also
// when the output is written over the input as it goes (in place). Against
// OpenSSL, on every AES path.
TEST(CryptSymOracle, WholeBlockUpdatesAndInPlace) {
    TestRng rng(0x1ace);
    const Bytes plain = rng.bytes(4096 + 48);
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        for (uint32_t padCode : {TAVU_PAD_PKCS, TAVU_PAD_NONE}) {
            const bool pkcs = padCode == TAVU_PAD_PKCS;
            const uint32_t alg = TAVU_SYM_ALG(CID_AES128_CBC, padCode);
            const Bytes key = rng.bytes(16), iv = rng.bytes(16);
            const Bytes cipher = evpEncrypt(CID_AES128_CBC, key, iv, plain, pkcs);
            const struct {
                bool decrypt;
                const Bytes *in, *out;
                std::vector<uint32_t> updates, yields;
                uint32_t finalYield;
            } runs[] = {
                {false, &plain, &cipher, {4096, 16, 32}, {4096, 16, 32}, pkcs ? 16u : 0u},
                {true, &cipher, &plain, {4096, pkcs ? 64u : 48u}, {pkcs ? 4080u : 4096u, pkcs ? 64u : 48u}, 0},
            };
            for (const auto &r : runs) {
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << (r.decrypt ? "decrypt" : "encrypt") << " pad " << padCode
                                                    << (inPlace ? " in place" : ""));
                    CRYPT_SYM_CTX *ctx = nullptr;
                    ASSERT_EQ(SEC_SUCCESS, r.decrypt ? CRYPT_decryptInit(&ctx, alg, key.data(), 16, iv.data(), 16)
                                                     : CRYPT_encryptInit(&ctx, alg, key.data(), 16, iv.data(), 16));
                    Bytes buf = *r.in, sep(r.in->size() + 16);
                    uint8_t *dst = inPlace ? buf.data() : sep.data();
                    uint32_t pos = 0, outPos = 0;
                    const auto update = r.decrypt ? CRYPT_decryptUpdate : CRYPT_encryptUpdate;
                    const auto final = r.decrypt ? CRYPT_decryptFinal : CRYPT_encryptFinal;
                    for (size_t u = 0; u < r.updates.size(); u++) {
                        uint32_t n = 0;
                        const uint32_t len = r.updates[u];
                        ASSERT_EQ(SEC_SUCCESS, update(ctx, buf.data() + pos, len, dst + outPos, &n));
                        EXPECT_EQ(r.yields[u], n) << "update " << u;
                        pos += len;
                        outPos += n;
                    }
                    uint8_t last[1024];
                    uint32_t m = 0;
                    ASSERT_EQ(SEC_SUCCESS, final(&ctx, last, &m));
                    EXPECT_EQ(r.finalYield, m);
                    Bytes got(dst, dst + outPos);
                    got.insert(got.end(), last, last + m);
                    EXPECT_EQ(toHex(*r.out), toHex(got));
                }
            }
        }
    }
}

// Without padding a length that is not a whole number of blocks fails in
// the final call of both directions, for every block cipher.
TEST(CryptSymOracle, PartialBlocksWithoutPaddingFail) {
    TestRng rng(77);
    for (const TavuSymCreatorRow *row = TavuSym_encCreators; row->creator != nullptr; row++) {
        if (row->cid == CID_RC4) continue;
        const uint32_t alg = TAVU_SYM_ALG(row->cid, TAVU_PAD_NONE);
        uint32_t keyLen = CRYPT_SYM_keyLen(alg);
        if (keyLen == 0) keyLen = 16;
        const Bytes key = rng.bytes(keyLen), iv = rng.bytes(CRYPT_SYM_ivLen(alg));
        const Bytes data = rng.bytes(3 * CRYPT_SYM_blockSize(alg) + 1 + rng.below(CRYPT_SYM_blockSize(alg) - 1));
        EXPECT_EQ(SEC_ERR_INVALID_DATA_LEN, ours(false, alg, key, iv, data, rng).rc) << row->cid;
        if (evpFor(row->cid) != nullptr) {
            EXPECT_EQ(SEC_ERR_INVALID_DATA_LEN, ours(true, alg, key, iv, data, rng).rc) << row->cid;
        }
    }
}

// The tables: 33 encryption rows, 29 decryption rows (no KASUMI), the same
// CIDs otherwise.
TEST(CryptSymOracle, CreatorTablesCoverEveryCipher) {
    int enc = 0, dec = 0;
    for (const TavuSymCreatorRow *r = TavuSym_encCreators; r->creator != nullptr; r++) enc++;
    for (const TavuSymCreatorRow *r = TavuSym_decCreators; r->creator != nullptr; r++) {
        dec++;
        EXPECT_EQ(1, CRYPT_searchCreatorTable(TavuSym_encCreators, r->cid, nullptr)) << r->cid;
    }
    EXPECT_EQ(33, enc);
    EXPECT_EQ(29, dec);
    for (uint32_t cid = CID_KASUMI_ECB; cid <= CID_KASUMI_CFB; cid++) {
        EXPECT_NE(nullptr, CRYPT_findCreator(0, TavuSym_encProviders, cid));
        EXPECT_EQ(nullptr, CRYPT_findCreator(0, TavuSym_decProviders, cid));
    }
    EXPECT_EQ(nullptr, CRYPT_findCreator(1, TavuSym_encProviders, CID_AES128_CBC));
}

} // namespace
