/*
 * Drives a symmetric cipher interface through its init, update and final calls and compares the
 * bytes and status codes with published vectors and fixed expectations. A helper pushes a whole
 * message through one context and hands back the status with the output, and the vector and
 * padding tests build on it. Tests that care about how bytes are split, about bad arguments or
 * about failing allocations call the interface directly instead. A context is created by init, fed
 * by update and given up by final, which clears the caller's pointer once it has run. The AES
 * vector tests repeat their work for each AES path the support code lists.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "crypto/iface/tavu_crypt_sym.h"
#include "support/aes_paths.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// On a failed init the output is empty; on a failed final it still holds what the update wrote, so
// a test can check both the error and the bytes released before it.
struct Result {
    SEC_ErrCode rc;
    Bytes out;
};

// Whole message through init, one update and final.
Result cryptAll(bool decrypt, uint32_t algId, const Bytes &key, const Bytes &iv, const Bytes &in) {
    CRYPT_SYM_CTX *ctx = nullptr;
    // An empty vector stands for "no IV" and becomes a null pointer with length 0, the form that
    // ECB and RC4 accept. Asking an empty vector for data() could give either null or a stray
    // pointer.
    const uint8_t *ivp = iv.empty() ? nullptr : iv.data();
    SEC_ErrCode rc = decrypt ? CRYPT_decryptInit(&ctx, algId, key.data(), static_cast<uint32_t>(key.size()), ivp,
                                                 static_cast<uint32_t>(iv.size()))
                             : CRYPT_encryptInit(&ctx, algId, key.data(), static_cast<uint32_t>(key.size()), ivp,
                                                 static_cast<uint32_t>(iv.size()));
    if (rc != SEC_SUCCESS) return {rc, {}};
    // Output can be longer than input: 16 bytes encrypted with PKCS padding come back as 32. The
    // slack also gives final somewhere to write when the message is empty.
    Bytes out(in.size() + 2048);
    uint32_t n = 0, m = 0;
    uint8_t dummy = 0;
    // data() of an empty vector may be null, and a null input is an argument error for update. The
    // address of a real byte keeps an empty message valid, and the length of 0 means it is not
    // taken as input.
    const uint8_t *inp = in.empty() ? &dummy : in.data();
    rc = decrypt ? CRYPT_decryptUpdate(ctx, inp, static_cast<uint32_t>(in.size()), out.data(), &n)
                 : CRYPT_encryptUpdate(ctx, inp, static_cast<uint32_t>(in.size()), out.data(), &n);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Result. Final therefore still runs after a failed update and ends
    // the context.
    EXPECT_EQ(SEC_SUCCESS, rc);
    // Final appends after the n bytes of the update. It is handed the address of the context
    // pointer, and the check below requires that pointer to be null afterwards, whether final
    // succeeded or reported bad data.
    rc = decrypt ? CRYPT_decryptFinal(&ctx, out.data() + n, &m) : CRYPT_encryptFinal(&ctx, out.data() + n, &m);
    EXPECT_EQ(nullptr, ctx);
    // After a failure m is not counted. Encrypting 20 bytes without padding, for example, fails in
    // final and leaves the 16 bytes that came from the update.
    out.resize(rc == SEC_SUCCESS ? n + m : n);
    return {rc, out};
}

// ---- Published vectors through the interface --------------------------------

const char *kSp80038aPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// The keys are 16, 24 and 32 bytes long once decoded; init refuses a key whose length does not fit
// the AES id it is used with.
const char *kAes128Key = "2b7e151628aed2a6abf7158809cf4f3c";
const char *kAes192Key = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char *kAes256Key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// Shared by the CBC, CFB and OFB rows for AES; the ECB rows carry an empty string instead, because
// init refuses an IV length for ECB.
const char *kSpIv = "000102030405060708090a0b0c0d0e0f";

// Apart from the label and the id, the fields are hex text, in lower case because results are
// compared as strings with what toHex returns. An empty iv means that the mode takes none.
struct ModeVector {
    const char *what;
    uint32_t cid;
    const char *key, *iv, *plain, *cipher;
};

// NIST SP 800-38A F.1-F.4 (ECB, CBC, CFB128, OFB) and FIPS 81 (DES ECB, CBC,
// 64-bit CFB and OFB); no padding.
const ModeVector kModeVectors[] = {
    {"F.1.1 ECB-AES128", CID_AES128_ECB, kAes128Key, "", kSp80038aPlain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"F.1.3 ECB-AES192", CID_AES192_ECB, kAes192Key, "", kSp80038aPlain,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"F.1.5 ECB-AES256", CID_AES256_ECB, kAes256Key, "", kSp80038aPlain,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"F.2.1 CBC-AES128", CID_AES128_CBC, kAes128Key, kSpIv, kSp80038aPlain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3 CBC-AES192", CID_AES192_CBC, kAes192Key, kSpIv, kSp80038aPlain,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"F.2.5 CBC-AES256", CID_AES256_CBC, kAes256Key, kSpIv, kSp80038aPlain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"F.3.13 CFB128-AES128", CID_AES128_CFB, kAes128Key, kSpIv, kSp80038aPlain,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"F.3.15 CFB128-AES192", CID_AES192_CFB, kAes192Key, kSpIv, kSp80038aPlain,
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {"F.3.17 CFB128-AES256", CID_AES256_CFB, kAes256Key, kSpIv, kSp80038aPlain,
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    {"F.4.1 OFB-AES128", CID_AES128_OFB, kAes128Key, kSpIv, kSp80038aPlain,
     "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
    {"F.4.3 OFB-AES192", CID_AES192_OFB, kAes192Key, kSpIv, kSp80038aPlain,
     "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
     "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
    {"F.4.5 OFB-AES256", CID_AES256_OFB, kAes256Key, kSpIv, kSp80038aPlain,
     "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
     "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
    {"FIPS 81 DES-ECB", CID_DES_ECB, "0123456789abcdef", "", "4e6f77206973207468652074696d6520666f7220616c6c20",
     "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
    {"FIPS 81 DES-CBC", CID_DES_CBC, "0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    {"FIPS 81 DES-CFB64", CID_DES_CFB, "0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
    {"FIPS 81 DES-OFB64", CID_DES_OFB, "0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"},
    {"SP 800-67 TDEA ECB", CID_DES_EDE3_ECB, "0123456789abcdef23456789abcdef01456789abcdef0123", "",
     "54686520717566636b2062726f776e20666f78206a756d70", "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
};

TEST(CryptSym, PublishedModeVectorsBothDirections) {
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        // Declared outside the inner loop, so that the object lives while all vectors run for this
        // path and is destroyed before the next path gets its own.
        tavu_test::AesPathScope use(path);
        for (const auto &v : kModeVectors) {
            SCOPED_TRACE(v.what);
            // Padding would add a block on encryption: the 64-byte AES plaintext would give 80
            // bytes and no longer match the published 64.
            const uint32_t alg = TAVU_SYM_ALG(v.cid, TAVU_PAD_NONE);
            Result enc = cryptAll(false, alg, hex(v.key), hex(v.iv), hex(v.plain));
            EXPECT_EQ(SEC_SUCCESS, enc.rc);
            EXPECT_EQ(v.cipher, toHex(enc.out));
            // Decrypts the published ciphertext, not the result from above, so a fault in
            // encryption cannot hide or cause one in decryption.
            Result dec = cryptAll(true, alg, hex(v.key), hex(v.iv), hex(v.cipher));
            EXPECT_EQ(SEC_SUCCESS, dec.rc);
            EXPECT_EQ(v.plain, toHex(dec.out));
        }
    }
}

// RFC 6229 through the stream interface: n bytes in, n bytes out, nothing
// from the final call.
TEST(CryptSym, Rc4StreamThroughTheInterface) {
    // Encrypting zeros with a stream cipher gives the bare keystream, since 0 xor k is k, and the
    // keystream is what the RFC lists.
    Bytes key = hex("0102030405060708090a0b0c0d0e0f10"), zeros(32, 0);
    // The padding code 7 must have no influence here: a stream cipher has no block to fill, and 32
    // bytes in have to give exactly the 32 bytes below.
    Result enc = cryptAll(false, TAVU_SYM_ALG(CID_RC4, 7), key, {}, zeros);
    EXPECT_EQ(SEC_SUCCESS, enc.rc);
    EXPECT_EQ("9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c", toHex(enc.out));
}

// KASUMI is encryption only: 3GPP test sets 1 and 2 through ECB as one
// message, and set 4 through CBC.
TEST(CryptSym, KasumiEncryptsThroughTheInterface) {
    Result enc = cryptAll(false, TAVU_SYM_ALG(CID_KASUMI_ECB, TAVU_PAD_NONE), hex("2bd6459f82c5b300952c49104881ff48"),
                          {}, hex("ea024714ad5c4d84"));
    EXPECT_EQ(SEC_SUCCESS, enc.rc);
    EXPECT_EQ("df1f9b251c0bf45f", toHex(enc.out));
    enc = cryptAll(false, TAVU_SYM_ALG(CID_KASUMI_ECB, TAVU_PAD_NONE), hex("8ce33e2cc3c0b5fc1f3de8a6dc66b1f3"), {},
                   hex("d3c5d592327fb11c"));
    EXPECT_EQ("de551988ceb2f9b7", toHex(enc.out));
    // Test set 4 encrypts its block 50 times over: CBC from a zero IV over
    // the block and 49 zero blocks chains exactly that, in one run.
    Bytes chained = hex("ca49c1c75771ab0b");
    // The added plaintext blocks are zero, so C2 = E(0 xor C1) = E(C1), and block i is the first
    // block encrypted i times. 50 blocks of 8 bytes make 400.
    chained.resize(50 * 8, 0);
    enc = cryptAll(false, TAVU_SYM_ALG(CID_KASUMI_CBC, TAVU_PAD_NONE), hex("3a3b39b5c3f2376d69f7d546e5f85d43"),
                   Bytes(8, 0), chained);
    // Both checks are ASSERTs because the comparison after them reads at offset 392 and would run
    // past a shorter output.
    ASSERT_EQ(SEC_SUCCESS, enc.rc);
    ASSERT_EQ(400u, enc.out.size());
    // The last block starts at 49 * 8 = 392 and holds the fiftieth encryption.
    EXPECT_EQ("738bad4c4a690802", toHex(enc.out.data() + 392, 8));
}

// ---- Sizes ----------------------------------------------------------------------

TEST(CryptSym, SizeQueries) {
    // Zero has several meanings in these rows. A key length of 0 is the answer for RC4 and RC2,
    // whose keys vary in length, and also for the SCB2 ids. An IV length of 0 marks ECB and the
    // stream cipher; in the chained modes it equals the block size. Ids that are not symmetric
    // ciphers get 0 for all three.
    const struct {
        uint32_t alg, keyLen, blockSize, ivLen;
    } rows[] = {
        {CID_AES128_CBC, 16, 16, 16},
        {TAVU_SYM_ALG(CID_AES256_CBC, 2), 32, 16, 16},
        {CID_AES128_ECB, 16, 16, 0},
        {CID_RC4, 0, 1, 0},
        {CID_RC2_CBC, 0, 8, 8},
        {CID_SCB2_128_ECB, 0, 16, 0},
        {CID_SCB2_256_CBC, 0, 16, 16},
        {CID_DES_EDE3_CBC, 24, 8, 8},
        {CID_DES_EDE_CFB, 16, 8, 8},
        {CID_DES_OFB, 8, 8, 8},
        {CID_KASUMI_ECB, 16, 8, 0},
        {CID_RC2_ECB, 0, 8, 0},
        {CID_UNKNOWN, 0, 0, 0},
        {CID_RSA, 0, 0, 0},
        {CID_SHA1, 0, 0, 0},
        {282, 0, 0, 0},
        {287, 0, 0, 0},
    };
    // The queries take the whole algorithm word and not just the cipher id: the AES-256-CBC row
    // carries padding code 2 and still has to give 32, 16 and 16.
    for (const auto &r : rows) {
        EXPECT_EQ(r.keyLen, CRYPT_SYM_keyLen(r.alg)) << r.alg;
        EXPECT_EQ(r.blockSize, CRYPT_SYM_blockSize(r.alg)) << r.alg;
        EXPECT_EQ(r.ivLen, CRYPT_SYM_ivLen(r.alg)) << r.alg;
    }
}

// Pins how ids fall into classes. In these rows an id belongs to at most one of the four specific
// classes, and it can be known without belonging to any of them, as CID_CMAC_TDES shows. A mode of
// NONE does not imply that an id is not symmetric: CID_SCB2_128_CBC is in the symmetric class and
// has no mode.
TEST(CryptSym, IdClassesAndModes) {
    const struct {
        uint32_t cid;
        // The columns follow the class numbers 0 to 4 passed below: any known id, symmetric
        // cipher, key type, digest (the HMAC ids count as digests) and signature with digest.
        int any, sym, keyType, digest, sigDigest;
        uint32_t mode;
    } rows[] = {
        {CID_UNKNOWN, 0, 0, 0, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_RC4, 1, 1, 0, 0, 0, TAVU_SYM_MODE_STREAM},
        {CID_DES_CFB, 1, 1, 0, 0, 0, TAVU_SYM_MODE_CFB},
        {CID_SCB2_128_CBC, 1, 1, 0, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_DES_EDE_OFB, 1, 1, 0, 0, 0, TAVU_SYM_MODE_OFB},
        {CID_AES256_ECB, 1, 1, 0, 0, 0, TAVU_SYM_MODE_ECB},
        {CID_KASUMI_CBC, 1, 1, 0, 0, 0, TAVU_SYM_MODE_CBC},
        {CID_RSA, 1, 0, 1, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_ECDH, 1, 0, 1, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_SHA512, 1, 0, 0, 1, 0, TAVU_SYM_MODE_NONE},
        {CID_HMAC_SHA1, 1, 0, 0, 1, 0, TAVU_SYM_MODE_NONE},
        {CID_SHA1WITHRSA, 1, 0, 0, 0, 1, TAVU_SYM_MODE_NONE},
        {CID_SHA512WITHRSAENCRYPTION, 1, 0, 0, 0, 1, TAVU_SYM_MODE_NONE},
        {66, 0, 0, 0, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_MD4, 1, 0, 0, 1, 0, TAVU_SYM_MODE_NONE},
        {CID_CMAC_TDES, 1, 0, 0, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_XCBC_AES, 0, 0, 0, 0, 0, TAVU_SYM_MODE_NONE},
        {CID_RC2_ECB, 1, 1, 0, 0, 0, TAVU_SYM_MODE_ECB},
        {CID_RC2_CFB, 1, 1, 0, 0, 0, TAVU_SYM_MODE_CFB},
        {CID_SM3, 1, 0, 0, 1, 0, TAVU_SYM_MODE_NONE},
        {CID_HMAC_SM3, 1, 0, 0, 1, 0, TAVU_SYM_MODE_NONE},
        {CID_SM2DSAWITHSHA256, 1, 0, 0, 0, 1, TAVU_SYM_MODE_NONE},
        {CID_SM2DSA, 1, 0, 1, 0, 0, TAVU_SYM_MODE_NONE},
        {299, 0, 0, 0, 0, 0, TAVU_SYM_MODE_NONE},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.any, CRYPT_checkIdClass(r.cid, 0)) << r.cid;
        EXPECT_EQ(r.sym, CRYPT_checkIdClass(r.cid, 1)) << r.cid;
        EXPECT_EQ(r.keyType, CRYPT_checkIdClass(r.cid, 2)) << r.cid;
        EXPECT_EQ(r.digest, CRYPT_checkIdClass(r.cid, 3)) << r.cid;
        EXPECT_EQ(r.sigDigest, CRYPT_checkIdClass(r.cid, 4)) << r.cid;
        // Class 5 lies past the last one tested above and must answer 0 even for an id that is
        // known.
        EXPECT_EQ(0, CRYPT_checkIdClass(r.cid, 5)) << r.cid;
        EXPECT_EQ(r.mode, CRYPT_symMode(r.cid)) << r.cid;
    }
    // Key length is free for RC2 and RC4 and fixed by the id for AES. The mode is passed next to
    // the id and matches what CRYPT_symMode gives for that kind of id.
    EXPECT_EQ(1, CRYPT_isVarKeyLen(CID_RC2_OFB, TAVU_SYM_MODE_OFB));
    EXPECT_EQ(1, CRYPT_isVarKeyLen(CID_RC4, TAVU_SYM_MODE_STREAM));
    EXPECT_EQ(0, CRYPT_isVarKeyLen(CID_AES128_OFB, TAVU_SYM_MODE_OFB));
    EXPECT_EQ(0, CRYPT_isScb2Id(CID_SCB2_256_ECB));
    EXPECT_EQ(1, CRYPT_isScb2Id(CID_DES_EDE_ECB));
    EXPECT_EQ(34u, CRYPT_symInfo(CID_RC2_ECB));
    // An id outside the symmetric class has no cipher information, and 0 says so.
    EXPECT_EQ(0u, CRYPT_symInfo(CID_SHA1));
    int x = 0;
    // The result is 1 when none of the four pointers is null; a single null, here in third place,
    // turns it to 0.
    EXPECT_EQ(1, CRYPT_checkPtrs(&x, &x, &x, &x));
    EXPECT_EQ(0, CRYPT_checkPtrs(&x, &x, nullptr, &x));
}

// ---- Init checks ------------------------------------------------------------------

TEST(CryptSym, InitChecksInOrder) {
    // The digits in the names are lengths in bytes. 257 and 129 are one more than the longest RC4
    // key (256) and RC2 key (128), so they probe the upper bounds, while the empty key probes the
    // lower one.
    const Bytes k16(16, 1), k24(24, 2), k8(8, 3), k257(257, 5), k129(129, 6), none, iv16(16, 4);
    // The IV pointer and its length are separate fields so that a row can contradict itself, such
    // as a null IV with length 16. Rows with two mistakes at once fix which check comes first:
    // with padding code 5 and no IV, decryption reports the padding and encryption the missing IV.
    const struct {
        const char *what;
        bool decrypt;
        uint32_t alg;
        const Bytes *key;
        const uint8_t *iv;
        uint32_t ivLen;
        SEC_ErrCode expect;
    } cases[] = {
        {"AES-128-CBC with a 24-byte key", false, CID_AES128_CBC, &k24, iv16.data(), 16, SEC_ERR_INVALID_KEY_LEN},
        {"AES-192-CBC with a 24-byte key", false, CID_AES192_CBC, &k24, iv16.data(), 16, SEC_SUCCESS},
        {"padding code 3", false, TAVU_SYM_ALG(CID_AES128_CBC, 3), &k16, iv16.data(), 16,
         SEC_ERR_UNDEFINED_PADDING},
        {"RC4 ignores the padding code", false, TAVU_SYM_ALG(CID_RC4, 3), &k16, nullptr, 0, SEC_SUCCESS},
        {"ECB with an IV length", false, CID_AES128_ECB, &k16, iv16.data(), 16, SEC_ERR_INVALID_IV_LEN},
        {"ECB without an IV", false, CID_AES128_ECB, &k16, nullptr, 0, SEC_SUCCESS},
        {"CBC without an IV", false, CID_AES128_CBC, &k16, nullptr, 16, SEC_ERR_INVALID_ARG},
        {"CBC with a short IV", false, CID_AES128_CBC, &k16, iv16.data(), 8, SEC_ERR_INVALID_IV_LEN},
        {"not symmetric", false, CID_SHA1, &k16, nullptr, 0, SEC_ERR_INVALID_ALGID},
        {"SCB2", false, CID_SCB2_128_ECB, &k16, nullptr, 0, SEC_ERR_INVALID_ALGID},
        {"KASUMI encrypts", false, CID_KASUMI_CBC, &k16, iv16.data(), 8, SEC_SUCCESS},
        {"KASUMI does not decrypt", true, CID_KASUMI_ECB, &k16, nullptr, 0, SEC_ERR_INVALID_ALGID},
        {"decrypt checks padding before the IV", true, TAVU_SYM_ALG(CID_AES128_CBC, 5), &k16, nullptr, 0,
         SEC_ERR_UNDEFINED_PADDING},
        {"encrypt checks the IV before the padding", false, TAVU_SYM_ALG(CID_AES128_CBC, 5), &k16, nullptr, 0,
         SEC_ERR_INVALID_ARG},
        {"RC4 key of 0 bytes", false, CID_RC4, &none, nullptr, 0, SEC_ERR_INVALID_KEY_LEN},
        {"RC4 key of 257 bytes", true, CID_RC4, &k257, nullptr, 0, SEC_ERR_INVALID_KEY_LEN},
        {"RC2 key of 129 bytes", false, CID_RC2_ECB, &k129, nullptr, 0, SEC_ERR_INVALID_KEY_LEN},
        {"RC2 key of 0 bytes", true, CID_RC2_ECB, &none, nullptr, 0, SEC_ERR_INVALID_KEY_LEN},
        {"RC2 takes any key length", true, CID_RC2_CBC, &k24, iv16.data(), 8, SEC_SUCCESS},
        {"DES key of 16 bytes", false, CID_DES_CBC, &k16, iv16.data(), 8, SEC_ERR_INVALID_KEY_LEN},
        {"two-key triple DES", true, CID_DES_EDE_OFB, &k16, iv16.data(), 8, SEC_SUCCESS},
        {"three-key triple DES", false, CID_DES_EDE3_CFB, &k24, iv16.data(), 8, SEC_SUCCESS},
        {"DES", true, CID_DES_ECB, &k8, nullptr, 0, SEC_SUCCESS},
    };
    for (const auto &c : cases) {
        CRYPT_SYM_CTX *ctx = nullptr;
        const uint32_t keyLen = static_cast<uint32_t>(c.key->size());
        // A zero-length key is passed with a valid pointer. The null that an empty vector may give
        // would be refused as SEC_ERR_INVALID_ARG, and the row expects the length check to answer.
        const uint8_t *key = keyLen == 0 ? k16.data() : c.key->data();
        SEC_ErrCode rc = c.decrypt ? CRYPT_decryptInit(&ctx, c.alg, key, keyLen, c.iv, c.ivLen)
                                   : CRYPT_encryptInit(&ctx, c.alg, key, keyLen, c.iv, c.ivLen);
        EXPECT_EQ(c.expect, rc) << c.what;
        // A context exists exactly when init succeeded; after an error the caller has nothing to
        // release.
        EXPECT_EQ(c.expect == SEC_SUCCESS, ctx != nullptr) << c.what;
        // Final is what ends a context, so the successful rows go through it. No data was fed,
        // which final accepts in both directions and for padded modes as well.
        if (ctx != nullptr) {
            uint8_t out[1024];
            uint32_t n = 0;
            EXPECT_EQ(SEC_SUCCESS, c.decrypt ? CRYPT_decryptFinal(&ctx, out, &n) : CRYPT_encryptFinal(&ctx, out, &n));
        }
    }
    CRYPT_SYM_CTX *ctx = nullptr;
    // A null place for the context and a null key are argument errors, even though the algorithm
    // and lengths are right.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptInit(nullptr, CID_AES128_ECB, k16.data(), 16, nullptr, 0));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptInit(&ctx, CID_AES128_ECB, nullptr, 16, nullptr, 0));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_decryptInit(&ctx, CID_AES128_ECB, nullptr, 16, nullptr, 0));
    // None of the refused calls may have written to the pointer.
    EXPECT_EQ(nullptr, ctx);
}

// ---- Update and final -----------------------------------------------------------------

TEST(CryptSym, PaddingOutcomesOfFinal) {
    const Bytes key(16, 7), iv(16, 9);
    // PKCS over a whole block adds a whole block, and comes back.
    Bytes sixteen(16, 0x42);
    Result enc = cryptAll(false, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key, iv, sixteen);
    // The ciphertext is the input of the decryption that follows, so going on after a failure
    // would only produce misleading errors.
    ASSERT_EQ(SEC_SUCCESS, enc.rc);
    EXPECT_EQ(32u, enc.out.size());
    Result dec = cryptAll(true, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key, iv, enc.out);
    EXPECT_EQ(SEC_SUCCESS, dec.rc);
    EXPECT_EQ(sixteen, dec.out);

    // No padding and 20 bytes: 16 from the update, then a length failure.
    Result bad = cryptAll(false, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_NONE), key, iv, Bytes(20, 1));
    EXPECT_EQ(SEC_ERR_INVALID_DATA_LEN, bad.rc);
    // The update emits the one full block, and the remaining 4 bytes cannot be completed without
    // padding. The helper keeps those 16 bytes although final failed.
    EXPECT_EQ(16u, bad.out.size());

    // Decrypting 16 random-looking bytes as PKCS: the last block does not end
    // in valid padding (the block is the plaintext 16 x 0x42 encrypted
    // without padding).
    Result raw = cryptAll(false, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_NONE), key, iv, sixteen);
    // The recovered block ends in 0x42, which is 66 as a PKCS padding length and more than the 16
    // bytes of a block.
    Result badPad = cryptAll(true, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key, iv, raw.out);
    EXPECT_EQ(SEC_ERR_INVALID_PADDING, badPad.rc);
    // With padding on, decryption holds the last block back until final. The only block was thus
    // never released, and the caller sees no plaintext from a message with bad padding.
    EXPECT_EQ(0u, badPad.out.size());
    Result badIso = cryptAll(true, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_ISO), key, iv, raw.out);
    EXPECT_EQ(SEC_ERR_INVALID_PADDING, badIso.rc);

    // Encrypting nothing: one block with padding, nothing without.
    EXPECT_EQ(16u, cryptAll(false, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_ISO), key, iv, {}).out.size());
    Result empty = cryptAll(false, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_NONE), key, iv, {});
    EXPECT_EQ(SEC_SUCCESS, empty.rc);
    EXPECT_EQ(0u, empty.out.size());
    // Decrypting nothing with padding finishes without output.
    Result none = cryptAll(true, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key, iv, {});
    // An empty message is accepted here by init, update and final, while the one-shot
    // CRYPT_decrypt refuses an input length of 0.
    EXPECT_EQ(SEC_SUCCESS, none.rc);
    EXPECT_EQ(0u, none.out.size());
}

// Follows the byte counts of single updates, which the whole-message helper cannot show. A caller
// depends on them to know where the next output goes, as n is the count of the latest call and not
// a running total.
TEST(CryptSym, UpdateHoldsBackAsDocumented) {
    const Bytes key(8, 5), iv(8, 6);
    // Nine bytes are one DES block of 8 and one byte over, which makes the padded ciphertext 16
    // bytes long.
    Bytes data = tavu_test::TestRng(3).bytes(9);
    uint8_t out[1024];
    // Starts at a value that no call here should return, so the 0 expected after the first update
    // must have been written by it.
    uint32_t n = 99;
    // Encryption (PKCS): 5 bytes give nothing, 4 more give one block, the
    // final call the padding block.
    CRYPT_SYM_CTX *ctx = nullptr;
    ASSERT_EQ(SEC_SUCCESS, CRYPT_encryptInit(&ctx, TAVU_SYM_ALG(CID_DES_CBC, TAVU_PAD_PKCS), key.data(), 8,
                                             iv.data(), 8));
    EXPECT_EQ(SEC_SUCCESS, CRYPT_encryptUpdate(ctx, data.data(), 5, out, &n));
    EXPECT_EQ(0u, n);
    // 5 held bytes and 4 new ones make 9: one block of 8 goes out and 1 byte stays in the context.
    EXPECT_EQ(SEC_SUCCESS, CRYPT_encryptUpdate(ctx, data.data() + 5, 4, out, &n));
    EXPECT_EQ(8u, n);
    // Written behind the first block. The byte left over and 7 bytes of padding fill the second
    // one.
    EXPECT_EQ(SEC_SUCCESS, CRYPT_encryptFinal(&ctx, out + 8, &n));
    EXPECT_EQ(8u, n);
    // Copied out because the decryption below writes its plaintext into the same buffer.
    Bytes cipher(out, out + 16);

    // Decryption with padding: exactly one block is held back.
    ASSERT_EQ(SEC_SUCCESS, CRYPT_decryptInit(&ctx, TAVU_SYM_ALG(CID_DES_CBC, TAVU_PAD_PKCS), key.data(), 8,
                                             iv.data(), 8));
    // This block is complete but could be the last one, and then its padding would have to be
    // removed, so it cannot be released yet.
    EXPECT_EQ(SEC_SUCCESS, CRYPT_decryptUpdate(ctx, cipher.data(), 8, out, &n));
    EXPECT_EQ(0u, n);
    // The second block proves that the first was not the last; the first comes out and the second
    // takes its place.
    EXPECT_EQ(SEC_SUCCESS, CRYPT_decryptUpdate(ctx, cipher.data() + 8, 8, out, &n));
    EXPECT_EQ(8u, n);
    uint32_t m = 0;
    // The held block decrypts to 1 data byte and 7 padding bytes, so final adds 1 byte at offset 8
    // and the total is 9 again.
    EXPECT_EQ(SEC_SUCCESS, CRYPT_decryptFinal(&ctx, out + n, &m));
    EXPECT_EQ(1u, m);
    EXPECT_EQ(toHex(data), toHex(out, 9));
}

// Shows the order of the checks in update and final and what a refused call leaves as it was. A
// null pointer gives SEC_ERR_INVALID_ARG; an object of the wrong class gives SEC_ERR_INVALID_CTX.
TEST(CryptSym, UpdateAndFinalArgumentChecks) {
    const Bytes key(16, 1);
    uint8_t in[16] = {}, out[1024];
    // A value other than 0, so that the count of 0 below shows that even an empty update writes
    // its result.
    uint32_t n = 77;
    // Input length 0 succeeds without looking at the context.
    TavuObject notAContext{&TavuObject_class}; // an object, but no cipher context
    EXPECT_EQ(SEC_SUCCESS, CRYPT_decryptUpdate(&notAContext, in, 0, out, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_encryptUpdate(&notAContext, in, 16, out, &n));
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_decryptUpdate(&notAContext, in, 16, out, &n));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptUpdate(nullptr, in, 16, out, &n));
    // Two things are wrong here, the null input and the object that is no cipher context. The
    // argument error shows that pointers are checked before the class of the object.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_decryptUpdate(&notAContext, nullptr, 16, out, &n));

    CRYPT_SYM_CTX *ctx = nullptr;
    ASSERT_EQ(SEC_SUCCESS, CRYPT_encryptInit(&ctx, CID_AES128_ECB, key.data(), 16, nullptr, 0));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptUpdate(ctx, in, 16, nullptr, &n));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptUpdate(ctx, in, 16, out, nullptr));
    // Failed argument checks keep the context.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptFinal(&ctx, nullptr, &n));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptFinal(&ctx, out, nullptr));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_encryptFinal(nullptr, out, &n));
    // The context has to survive the refused calls, because the successful final further down
    // still uses it.
    EXPECT_NE(nullptr, ctx);
    // The handle type is a plain void, so the compiler takes any object pointer and the class
    // check at run time is what refuses this one. Final needs the address of a pointer, hence the
    // variable.
    void *bogus = &notAContext;
    EXPECT_EQ(SEC_ERR_INVALID_CTX, CRYPT_decryptFinal(&bogus, out, &n));
    // A refused object is neither released nor cleared. This one lives on the stack, so releasing
    // it would be an error.
    EXPECT_EQ(&notAContext, bogus);
    // Padding code 0 is ISO: the final call emits one padding block.
    EXPECT_EQ(SEC_SUCCESS, CRYPT_encryptFinal(&ctx, out, &n));
    // The updates on this context were refused, so it holds no data and the 16 bytes are padding
    // alone.
    EXPECT_EQ(16u, n);
    EXPECT_EQ(nullptr, ctx);
}

// CRYPT_decrypt does init, update and final in one call and reports the total through n. The
// ciphertext comes from the step-wise functions, so the two ways are also checked against each
// other.
TEST(CryptSym, OneShotDecrypt) {
    const Bytes key = hex(kAes128Key), iv = hex(kSpIv), plain = hex("00112233445566778899");
    Result enc = cryptAll(false, TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key, iv, plain);
    // The calls below read 16 bytes from this buffer: 10 bytes of plaintext and 6 of padding.
    ASSERT_EQ(16u, enc.out.size());
    uint8_t out[64];
    uint32_t n = 0;
    EXPECT_EQ(SEC_SUCCESS, CRYPT_decrypt(TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key.data(), 16, iv.data(), 16,
                                         enc.out.data(), 16, out, &n));
    EXPECT_EQ(toHex(plain), toHex(out, n));
    // Unlike the step-wise calls, the one-shot form treats an empty ciphertext as a length error.
    EXPECT_EQ(SEC_ERR_INVALID_DATA_LEN, CRYPT_decrypt(TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_PKCS), key.data(), 16,
                                                      iv.data(), 16, enc.out.data(), 0, out, &n));
    // A failing final leaves the update's count.
    EXPECT_EQ(SEC_ERR_INVALID_DATA_LEN, CRYPT_decrypt(TAVU_SYM_ALG(CID_AES128_CBC, TAVU_PAD_NONE), key.data(), 16,
                                                      iv.data(), 16, enc.out.data(), 15, out, &n));
    // 15 bytes do not fill an AES block, so the update released nothing before final failed on the
    // length.
    EXPECT_EQ(0u, n);
    EXPECT_EQ(SEC_ERR_INVALID_KEY_LEN, CRYPT_decrypt(CID_AES128_CBC, key.data(), 15, iv.data(), 16,
                                                     enc.out.data(), 16, out, &n));
}

// Every allocation of init, update and final can fail: the call reports
// 0x73010048 and leaves nothing behind (AddressSanitizer checks for leaks).
TEST(CryptSym, AllocationFailuresReleaseEverything) {
    // The 24-byte key serves all four rows, and each row uses as much of the IV as its ivLen says.
    // Rows without an IV still pass the pointer, with length 0.
    const Bytes key(24, 3), iv(16, 4), data(100, 5);
    const struct {
        bool decrypt;
        uint32_t alg;
        uint32_t keyLen, ivLen;
        SEC_ErrCode finalRc; // when nothing fails
    } algs[] = {{false, TAVU_SYM_ALG(CID_AES192_CBC, TAVU_PAD_PKCS), 24, 16, SEC_SUCCESS},
                // The data is no padded plaintext's ciphertext.
                {true, TAVU_SYM_ALG(CID_DES_EDE3_OFB, TAVU_PAD_ISO), 24, 8, SEC_ERR_INVALID_PADDING},
                {true, TAVU_SYM_ALG(CID_RC2_ECB, TAVU_PAD_NONE), 24, 0, SEC_SUCCESS},
                {false, CID_RC4, 24, 0, SEC_SUCCESS}};
    for (const auto &a : algs) {
        bool sawSuccess = false;
        // Each round arms the failure one allocation later, so the failure moves from init into
        // update and final until a round completes. The loop gives up after k = 19.
        for (uint64_t k = 1; k < 20 && !sawSuccess; k++) {
            tavu_sftp_mem_fail_after(k);
            CRYPT_SYM_CTX *ctx = nullptr;
            SEC_ErrCode rc = a.decrypt ? CRYPT_decryptInit(&ctx, a.alg, key.data(), a.keyLen, iv.data(), a.ivLen)
                                       : CRYPT_encryptInit(&ctx, a.alg, key.data(), a.keyLen, iv.data(), a.ivLen);
            if (rc != SEC_SUCCESS) {
                // Injection is switched off before anything is checked, here and after final
                // below, so that the checks themselves do not run with a failure pending.
                tavu_sftp_mem_fail_after(0);
                EXPECT_EQ(SEC_ERR_MALLOC_FAIL, rc) << k;
                EXPECT_EQ(nullptr, ctx);
                // Init failed and left no context, so there is nothing to feed or release in this
                // round.
                continue;
            }
            uint8_t out[2048];
            uint32_t n = 0, m = 0;
            // 96 is a multiple of both 8 and 16. The RC2 row has no padding and would end in a
            // length error if the data stopped inside a block.
            SEC_ErrCode up = a.decrypt ? CRYPT_decryptUpdate(ctx, data.data(), 96, out, &n)
                                       : CRYPT_encryptUpdate(ctx, data.data(), 96, out, &n);
            // Final runs even after a failed update, since the context must still be given up
            // properly in that state. It may overwrite the update's output because the bytes are
            // not looked at here.
            SEC_ErrCode fin = a.decrypt ? CRYPT_decryptFinal(&ctx, out, &m) : CRYPT_encryptFinal(&ctx, out, &m);
            tavu_sftp_mem_fail_after(0);
            EXPECT_TRUE(up == SEC_SUCCESS || up == SEC_ERR_MALLOC_FAIL) << up;
            EXPECT_TRUE(fin == a.finalRc || fin == SEC_ERR_MALLOC_FAIL) << fin;
            // A round counts as complete only when neither call met the failure. For the DES row
            // that means the expected padding error, not success.
            sawSuccess = up == SEC_SUCCESS && fin == a.finalRc;
            // A final that ran out of memory may leave the context with the caller, who then has
            // to free it.
            if (ctx != nullptr) CRYPT_freeSymCtx(&ctx);
        }
        // If this fails, the 19 rounds did not reach the last allocation, and part of the error
        // handling went untested.
        EXPECT_TRUE(sawSuccess);
    }
}

// ---- Wycheproof AES-CBC with PKCS#5 padding ---------------------------------------------

TEST(CryptSym, WycheproofAesCbcPkcs5) {
    const std::string dir = tavu_test::vectorsDir();
    // Missing vectors skip the test instead of failing it, so a checkout without the shared data
    // still passes.
    if (dir.empty()) GTEST_SKIP() << "shared test vectors not found: aes_cbc_pkcs5 vectors skipped";
    std::ifstream f(dir + "/wycheproof/aes_cbc_pkcs5_test.json");
    if (!f) GTEST_SKIP() << "aes_cbc_pkcs5_test.json not found in " << dir;
    nlohmann::json doc = nlohmann::json::parse(f);
    for (const auto &path : tavu_test::aesPaths()) {
        SCOPED_TRACE(path.name);
        tavu_test::AesPathScope use(path);
        int checked = 0;
        for (const auto &group : doc["testGroups"]) {
            for (const auto &t : group["tests"]) {
                const Bytes key = hex(t["key"]), iv = hex(t["iv"]), msg = hex(t["msg"]), ct = hex(t["ct"]);
                const std::string result = t["result"];
                // The key length picks the id, with AES-256 for anything that is not 16 or 24
                // bytes. Init compares the length with the id again.
                const uint32_t cid = key.size() == 16   ? CID_AES128_CBC
                                     : key.size() == 24 ? CID_AES192_CBC
                                                        : CID_AES256_CBC;
                const uint32_t alg = TAVU_SYM_ALG(cid, TAVU_PAD_PKCS);
                SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"] << " " << t["comment"]);
                // An IV of another length must already be refused by init. These cases go around
                // the helper, have no context to release and are not counted below.
                if (iv.size() != 16) {
                    CRYPT_SYM_CTX *ctx = nullptr;
                    EXPECT_NE(SEC_SUCCESS, CRYPT_decryptInit(&ctx, alg, key.data(), static_cast<uint32_t>(key.size()),
                                                             iv.data(), static_cast<uint32_t>(iv.size())));
                    continue;
                }
                Result dec = cryptAll(true, alg, key, iv, ct);
                // Results marked "acceptable" are held to the same standard as "valid" ones.
                if (result == "valid" || result == "acceptable") {
                    EXPECT_EQ(SEC_SUCCESS, dec.rc);
                    EXPECT_EQ(toHex(msg), toHex(dec.out));
                    // CBC with this padding is deterministic for a given key and IV, so encrypting
                    // the message has to give back the exact ciphertext of the vector.
                    Result enc = cryptAll(false, alg, key, iv, msg);
                    EXPECT_EQ(toHex(ct), toHex(enc.out));
                } else {
                    // Any error will do, because the vectors do not name this interface's codes.
                    EXPECT_NE(SEC_SUCCESS, dec.rc);
                }
                checked++;
            }
        }
        // Guards against passing without work: if the expected groups were missing from the JSON,
        // the loops would run zero times and report nothing. The count restarts for each path.
        EXPECT_GT(checked, 100);
    }
}

} // namespace
