// RSA through the CRYPT_ public-key functions: PKCS#1 v1.5 signatures equal
// to OpenSSL's on keys from `openssl genrsa -traditional`, encryption both
// ways with OpenSSL, the Wycheproof PKCS#1 vectors, and the argument rules.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using pk_test::openSslSign;
using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// The BIO reads straight from pem's bytes without copying them, so it is freed here while pem is
// still alive. Text that does not parse gives a null PkeyPtr.
PkeyPtr readPem(const std::string &pem) {
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return PkeyPtr(key);
}

// Keys made by the openssl tool, each size once per program and only when
// a test asks for it.
EVP_PKEY *genrsaKey(int bits) {
    // Kept for the whole program (still reachable at exit, after OpenSSL's
    // own clean-up may have run).
    static auto *made = new std::map<int, EVP_PKEY *>;
    // Looking up a new size inserts a null entry, and null means "not made yet". If the generation
    // below throws, the entry stays null and the next call tries again.
    EVP_PKEY *&slot = (*made)[bits];
    if (slot == nullptr) {
        const std::string dir = tavu_test::makeTempDir("rsakeys");
        const std::string path = dir + "/k" + std::to_string(bits) + ".pem";
        const std::string cmd = "openssl genrsa -traditional -out " + path + " " + std::to_string(bits) + " 2>/dev/null";
        std::string pem;
        // The header is checked as well as the exit code, because a tool that wrote the PKCS#8
        // form ("BEGIN PRIVATE KEY") would still exit with 0.
        if (tavu_test::runCommand(cmd) != 0 || !tavu_test::readFile(path, &pem) ||
            pem.find("BEGIN RSA PRIVATE KEY") == std::string::npos)
            throw std::runtime_error("openssl genrsa failed: " + cmd);
        // The text is already in memory, so the key file can go before it is parsed. It has to go
        // before the directory, since rmdir removes only empty ones.
        std::remove(path.c_str());
        ::rmdir(dir.c_str());
        // release() hands the key to the map. Callers borrow the pointer and must not free it.
        slot = readPem(pem).release();
    }
    return slot;
}

class RsaIfaceTest : public ::testing::Test {
  protected:
    // Runs once before the first test of this fixture. The Wycheproof test does not use the
    // fixture and so makes the same call itself.
    static void SetUpTestSuite() { RNGinitOnce(); }
    struct Keys {
        // Allows keys()[bits] in the tests. The result is the borrowed pointer from the cache, the
        // same one on each call for a size.
        EVP_PKEY *operator[](int bits) const { return genrsaKey(bits); }
    };
    static Keys keys() { return Keys(); }
    // prv and pub convert the same cached OpenSSL key, so for one size they form a matching pair.
    // The flag decides whether the private parts are taken over.
    static KeyPtr prv(int bits) { return pk_test::rsaFromOpenSsl(genrsaKey(bits), true); }
    static KeyPtr pub(int bits) { return pk_test::rsaFromOpenSsl(genrsaKey(bits), false); }
};

// Encrypts or decrypts with OpenSSL as the independent side of a comparison. Failure gives an
// empty result, the same as a successfully decrypted empty message; a caller that must tell them
// apart passes rc.
Bytes openSslCrypt(EVP_PKEY *key, bool encrypt, int padding, const Bytes &in, int *rc = nullptr) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EXPECT_EQ(encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
    size_t len = 0;
    (encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt)(ctx, nullptr, &len, in.data(), in.size());
    // The call with a null output only reports an upper bound. For a 1024-bit key that is 128
    // bytes, even if the decrypted message turns out to have 37.
    Bytes out(len);
    int r = (encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt)(ctx, out.data(), &len, in.data(), in.size());
    if (rc != nullptr) *rc = r;
    // The second call has put the real length in len, so the result is cut to it, for example from
    // 128 to 37 bytes.
    out.resize(r == 1 ? len : 0);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// Ties a CRYPT_ digest id to the name under which OpenSSL finds the same digest.
struct DigestRow {
    uint32_t cid;
    const char *name;
};
const DigestRow kDigests[] = {
    {CID_MD5, "MD5"}, {CID_SHA1, "SHA1"}, {CID_SHA256, "SHA256"}, {CID_SHA384, "SHA384"}, {CID_SHA512, "SHA512"}};

TEST_F(RsaIfaceTest, SignaturesEqualOpenSslAndVerifyBothWays) {
    tavu_test::TestRng rnd(7);
    for (int bits : {1024, 2048, 4096}) {
        KeyPtr key = prv(bits), pubKey = pub(bits);
        for (const DigestRow &d : kDigests) {
            // The added 1 keeps the message from being empty; that case has its own test below.
            const Bytes msg = rnd.bytes(1 + rnd.below(300));
            const std::string what = std::to_string(bits) + " " + d.name;
            // CRYPT_sign is told no buffer size, so the buffer must fit the largest key
            // beforehand: 4096 / 8 = 512 bytes.
            Bytes sig(512);
            uint32_t sigLen = 0;
            ASSERT_EQ(CRYPT_sign(d.cid, key.get(), msg.data(), static_cast<uint32_t>(msg.size()), sig.data(), &sigLen),
                      0u)
                << what;
            sig.resize(sigLen);
            // PKCS#1 v1.5 signing uses no random input, so both libraries must produce the same
            // bytes, not merely signatures that each other accepts.
            const Bytes theirs = openSslSign(keys()[bits], EVP_get_digestbyname(d.name), msg);
            EXPECT_EQ(toHex(sig), toHex(theirs)) << what;

            EXPECT_EQ(CRYPT_verify(d.cid, pubKey.get(), msg.data(), static_cast<uint32_t>(msg.size()), theirs.data(),
                                   static_cast<uint32_t>(theirs.size())),
                      0u)
                << what;
            // Damages the first, a middle and the last byte in turn; for a 2048-bit key these are
            // offsets 0, 128 and 255. Each round starts from a new copy, so just one bit is wrong
            // at a time.
            for (size_t at : {size_t(0), theirs.size() / 2, theirs.size() - 1}) {
                Bytes bad = theirs;
                bad[at] ^= 0x10;
                EXPECT_EQ(CRYPT_verify(d.cid, pubKey.get(), msg.data(), static_cast<uint32_t>(msg.size()), bad.data(),
                                       static_cast<uint32_t>(bad.size())),
                          1u)
                    << what << " at " << at;
            }
            // The same signature under another digest fails.
            const uint32_t other = d.cid == CID_SHA1 ? CID_SHA256 : CID_SHA1;
            // The other digest is SHA-1 except in the SHA-1 row, where it is SHA-256, so it
            // differs from the signing digest in every row.
            EXPECT_EQ(CRYPT_verify(other, pubKey.get(), msg.data(), static_cast<uint32_t>(msg.size()), theirs.data(),
                                   static_cast<uint32_t>(theirs.size())),
                      1u)
                << what;
        }
    }
}

TEST_F(RsaIfaceTest, EmptyMessageAndSteps) {
    KeyPtr key = prv(1024), pubKey = pub(1024);
    Bytes sig(128);
    uint32_t sigLen = 0;
    // A null pointer is accepted here because the length is 0. With a length of 5 the same pointer
    // is refused, as ArgumentRules checks.
    ASSERT_EQ(CRYPT_sign(CID_SHA256, key.get(), nullptr, 0, sig.data(), &sigLen), 0u);
    EXPECT_EQ(toHex(sig), toHex(openSslSign(keys()[1024], EVP_sha256(), Bytes())));

    // Step-wise: any split of the data gives the one-shot signature.
    const Bytes msg = tavu_test::TestRng(3).bytes(1000);
    Bytes oneShot(128), steps(128);
    ASSERT_EQ(CRYPT_sign(CID_SHA1, key.get(), msg.data(), 1000, oneShot.data(), &sigLen), 0u);
    CRYPT_PKEY_CTX *ctx = nullptr;
    ASSERT_EQ(CRYPT_signInit(&ctx, key.get(), CID_SHA1), 0u);
    // An empty update is allowed when signing and must leave the digest unchanged, or the
    // comparison with the one-shot signature below would fail.
    EXPECT_EQ(CRYPT_signUpdate(ctx, nullptr, 0), 0u);
    // The pieces start at 0, 333, 666 and 999 and have 333, 333, 333 and 1 bytes, so the last one
    // is a single byte.
    for (size_t off = 0; off < 1000; off += 333)
        ASSERT_EQ(CRYPT_signUpdate(ctx, msg.data() + off, static_cast<uint32_t>(std::min<size_t>(333, 1000 - off))), 0u);
    ASSERT_EQ(CRYPT_signFinal(&ctx, steps.data(), &sigLen), 0u);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(steps, oneShot);

    ASSERT_EQ(CRYPT_verifyInit(&ctx, pubKey.get(), CID_SHA1), 0u);
    // Verification is stricter than signing and refuses an empty update. The refusal does not
    // spoil the context: the same one takes the two halves next and verifies.
    EXPECT_EQ(CRYPT_verifyUpdate(ctx, nullptr, 0), SEC_ERR_INVALID_ARG);
    ASSERT_EQ(CRYPT_verifyUpdate(ctx, msg.data(), 500), 0u);
    ASSERT_EQ(CRYPT_verifyUpdate(ctx, msg.data() + 500, 500), 0u);
    EXPECT_EQ(CRYPT_verifyFinal(&ctx, steps.data(), sigLen), 0u);
    EXPECT_EQ(ctx, nullptr);
}

TEST_F(RsaIfaceTest, ArgumentRules) {
    KeyPtr key = prv(1024), pubKey = pub(1024);
    Bytes sig(128), data(16, 1);
    uint32_t sigLen = 0;
    // Absent data with a length is refused, not signed as the empty message.
    EXPECT_EQ(CRYPT_sign(CID_SHA1, key.get(), nullptr, 5, sig.data(), &sigLen), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(CRYPT_verify(CID_SHA1, pubKey.get(), nullptr, 5, sig.data(), 128), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(CRYPT_sign(CID_SHA1, nullptr, data.data(), 16, sig.data(), &sigLen), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(CRYPT_sign(CID_SHA1, key.get(), data.data(), 16, sig.data(), nullptr), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(CRYPT_sign(99, key.get(), data.data(), 16, sig.data(), &sigLen), SEC_ERR_INVALID_ALGID);
    EXPECT_EQ(CRYPT_verify(CID_SHA1, pubKey.get(), data.data(), 16, sig.data(), 0), SEC_ERR_INVALID_ARG);
    // A wrong signature is an ordinary "no" and returns 1, not a SEC_ERR_ code. One byte too
    // short, as in the next line, counts as wrong too, whereas length 0 above is an argument
    // error.
    EXPECT_EQ(CRYPT_verify(CID_SHA1, pubKey.get(), data.data(), 16, sig.data(), 128), 1u);
    EXPECT_EQ(CRYPT_verify(CID_SHA1, pubKey.get(), data.data(), 16, sig.data(), 127), 1u);
    // A public key cannot sign.
    EXPECT_EQ(CRYPT_sign(CID_SHA1, pubKey.get(), data.data(), 16, sig.data(), &sigLen), SEC_ERR_INVALID_PKEY);

    // The final releases the context and clears the caller's pointer, also
    // when it refuses its arguments.
    CRYPT_PKEY_CTX *ctx = nullptr;
    ASSERT_EQ(CRYPT_signInit(&ctx, key.get(), CID_SHA1), 0u);
    EXPECT_EQ(CRYPT_signFinal(&ctx, nullptr, &sigLen), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(ctx, nullptr);
    // The refused final has already set ctx to null, so a second call must report the missing
    // context.
    EXPECT_EQ(CRYPT_signFinal(&ctx, sig.data(), &sigLen), SEC_ERR_INVALID_CTX);
    EXPECT_EQ(CRYPT_signUpdate(nullptr, data.data(), 16), SEC_ERR_INVALID_CTX);
    ASSERT_EQ(CRYPT_verifyInit(&ctx, pubKey.get(), CID_SHA1), 0u);
    EXPECT_EQ(CRYPT_verifyFinal(&ctx, sig.data(), 0), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(ctx, nullptr);

    // SHA-224 and SM3 have no DigestInfo for RSA; MD5+SHA-1 has no digest
    // object in the set.
    EXPECT_EQ(CRYPT_sign(CID_SHA224, key.get(), data.data(), 16, sig.data(), &sigLen), 1u);
    EXPECT_EQ(CRYPT_sign(CID_SM3, key.get(), data.data(), 16, sig.data(), &sigLen), 1u);
    // For this id the init succeeds and the failure appears only at the update. The final then
    // fails too, but still clears the pointer.
    ASSERT_EQ(CRYPT_signInit(&ctx, key.get(), CID_MD5_SHA1), 0u);
    EXPECT_EQ(CRYPT_signUpdate(ctx, data.data(), 16), 1u);
    EXPECT_EQ(CRYPT_signFinal(&ctx, sig.data(), &sigLen), 1u);
    EXPECT_EQ(ctx, nullptr);
}

TEST_F(RsaIfaceTest, EncryptionBothWaysWithOpenSsl) {
    tavu_test::TestRng rnd(9);
    for (int bits : {1024, 2048}) {
        KeyPtr key = prv(bits), pubKey = pub(bits);
        const uint32_t k = static_cast<uint32_t>(bits / 8);
        // Values 0 and 2 work with OpenSSL's PKCS#1 v1.5 in both directions, while 4 does so only
        // for data encrypted here. Value 1 is tested further down and 3 is refused in
        // OperationCodes.
        for (uint32_t padding : {0u, 2u, 4u}) {
            // A v1.5 block spends at least 11 bytes on 00 02, eight padding bytes and a 00, so k -
            // 11 is the longest message: 117 bytes for 1024 bits and 245 for 2048.
            for (uint32_t m : {0u, 1u, 37u, k - 11}) {
                const Bytes msg = rnd.bytes(m);
                const std::string what = std::to_string(bits) + " pad " + std::to_string(padding) + " m " + std::to_string(m);
                Bytes ct(k), pt(k);
                uint32_t ctLen = 0, ptLen = 0;
                // data() of an empty vector may be null. A real address keeps this case about the
                // zero length and not about a null argument.
                const uint8_t *in = m == 0 ? reinterpret_cast<const uint8_t *>("") : msg.data();
                ASSERT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), in, m, padding, ct.data(), &ctLen), 0u) << what;
                ASSERT_EQ(ctLen, k);
                // SSLv23 blocks are type 2 blocks to any other reader.
                EXPECT_EQ(openSslCrypt(keys()[bits], false, RSA_PKCS1_PADDING, ct), msg) << what;

                const Bytes theirs = openSslCrypt(keys()[bits], true, RSA_PKCS1_PADDING, msg);
                const uint32_t rc = CRYPT_privKeyDecrypt(key.get(), theirs.data(), k, padding, pt.data(), &ptLen);
                if (padding == 4) {
                    // Without the 03 marker run the SSLv23 check refuses.
                    EXPECT_EQ(rc, SEC_ERR_UNDEFINED_PADDING) << what;
                } else {
                    ASSERT_EQ(rc, 0u) << what;
                    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg) << what;
                }
                // The library's own ciphertext must decrypt under all three paddings. For 4 this
                // shows that encryption writes the marker which OpenSSL's block lacked.
                ASSERT_EQ(CRYPT_privKeyDecrypt(key.get(), ct.data(), k, padding, pt.data(), &ptLen), 0u) << what;
                EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg) << what;
            }
        }
        // Two encryptions of one message differ (fresh random padding).
        Bytes a(k), b(k), msg(20, 0x61);
        uint32_t len = 0;
        ASSERT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), msg.data(), 20, 0, a.data(), &len), 0u);
        ASSERT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), msg.data(), 20, 0, b.data(), &len), 0u);
        EXPECT_NE(a, b);

        // No padding: a k-byte block, as OpenSSL's raw operation.
        Bytes block = rnd.bytes(k);
        // The modulus has its top bit set, so its first byte is at least 0x80. Starting the block
        // with 0x01 keeps its value below the modulus, which the raw operation requires.
        block[0] = 0x01;
        Bytes raw(k);
        ASSERT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), block.data(), k, 1, raw.data(), &len), 0u);
        EXPECT_EQ(toHex(raw), toHex(openSslCrypt(keys()[bits], true, RSA_NO_PADDING, block)));
        Bytes back(k);
        ASSERT_EQ(CRYPT_privKeyDecrypt(key.get(), raw.data(), k, 1, back.data(), &len), 0u);
        EXPECT_EQ(back, block);
    }
}

TEST_F(RsaIfaceTest, InputsNotBelowTheModulusAreRefused) {
    KeyPtr key = prv(1024), pubKey = pub(1024);
    const Bytes n = pk_test::param(keys()[1024], OSSL_PKEY_PARAM_RSA_N);
    ASSERT_EQ(n.size(), 128u);
    BnPtr bn = pk_test::bnOf(n);
    // Returns n + d as 128 big-endian bytes, working on a duplicate so that bn stays equal to n.
    // The BN word functions take unsigned values, hence the split by sign.
    auto plus = [&](long d) {
        BnPtr v(BN_dup(bn.get()));
        if (d < 0)
            BN_sub_word(v.get(), static_cast<BN_ULONG>(-d));
        else
            BN_add_word(v.get(), static_cast<BN_ULONG>(d));
        Bytes out(128);
        BN_bn2binpad(v.get(), out.data(), 128);
        return out;
    };
    Bytes out(128);
    uint32_t len = 0;
    // n + 1 has the modulus's first byte: the whole number decides.
    EXPECT_NE(CRYPT_pubKeyEncrypt(pubKey.get(), n.data(), 128, 1, out.data(), &len), 0u);
    EXPECT_NE(CRYPT_pubKeyEncrypt(pubKey.get(), plus(1).data(), 128, 1, out.data(), &len), 0u);
    // n - 1 is the largest value allowed, so together with n itself above it fixes the limit
    // exactly.
    EXPECT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), plus(-1).data(), 128, 1, out.data(), &len), 0u);
    EXPECT_EQ(CRYPT_privKeyDecrypt(key.get(), n.data(), 128, 1, out.data(), &len), SEC_ERR_DATA_EXCEEDS_KEY);
    EXPECT_EQ(CRYPT_privKeyDecrypt(key.get(), plus(5).data(), 128, 1, out.data(), &len), SEC_ERR_DATA_EXCEEDS_KEY);

    // A valid signature plus n (when it still fits in k bytes) never verifies.
    tavu_test::TestRng rnd(4);
    int tried = 0;
    // The sum fits in 128 bytes only when the signature is below 2^1024 - n, which depends on the
    // message. New messages are therefore tried, at most 40, until three have fitted.
    for (int i = 0; i < 40 && tried < 3; i++) {
        Bytes msg = rnd.bytes(10), sig(128);
        uint32_t sigLen = 0;
        ASSERT_EQ(CRYPT_sign(CID_SHA256, key.get(), msg.data(), 10, sig.data(), &sigLen), 0u);
        BnPtr s = pk_test::bnOf(sig);
        // s + n leaves the same remainder as s modulo n, so raising it to the public exponent
        // gives the same block. Only a range check on the signature can refuse it.
        BN_add(s.get(), s.get(), bn.get());
        if (BN_num_bytes(s.get()) > 128) continue;
        Bytes forged(128);
        BN_bn2binpad(s.get(), forged.data(), 128);
        EXPECT_EQ(CRYPT_verify(CID_SHA256, pubKey.get(), msg.data(), 10, forged.data(), 128), 1u);
        // The control case: the unchanged signature verifies, so the refusal above comes from the
        // added modulus alone.
        EXPECT_EQ(CRYPT_verify(CID_SHA256, pubKey.get(), msg.data(), 10, sig.data(), 128), 0u);
        tried++;
    }
    // Without this the test would pass even if no sum had ever fitted and nothing had been
    // checked.
    EXPECT_GT(tried, 0);
}

TEST_F(RsaIfaceTest, OperationCodes) {
    KeyPtr key = prv(1024), pubKey = pub(1024);
    Bytes in(513, 1), out(600);
    uint32_t len = 0;
    // 513 bytes is one more than a 4096-bit modulus holds. Encryption and decryption report this
    // with different codes.
    EXPECT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), in.data(), 513, 1, out.data(), &len), SEC_ERR_INVALID_DATA_LEN);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(CRYPT_privKeyDecrypt(key.get(), in.data(), 513, 0, out.data(), &len), SEC_ERR_LARGE_DATA);
    EXPECT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), in.data(), 20, 3, out.data(), &len), SEC_ERR_UNDEFINED_PADDING);
    // 118 is one byte over the 128 - 11 = 117 that a padded 1024-bit block can carry.
    EXPECT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), in.data(), 118, 0, out.data(), &len), SEC_ERR_LARGE_DATA);
    EXPECT_EQ(CRYPT_pubKeyEncrypt(pubKey.get(), nullptr, 20, 0, out.data(), &len), SEC_ERR_INVALID_ARG);
    EXPECT_EQ(CRYPT_privKeyDecrypt(pubKey.get(), in.data(), 128, 0, out.data(), &len), SEC_ERR_INVALID_PKEY);
    // 129 bytes is below the general limit but longer than this key's 128, so the code differs
    // from the one for 513 bytes above.
    EXPECT_EQ(CRYPT_privKeyDecrypt(key.get(), in.data(), 129, 0, out.data(), &len), SEC_ERR_DATA_EXCEEDS_KEY);
    // A tiny but consistent group: 2^11 = 2048 = 89 * 23 + 1, so 2 has order 11 modulo 23. The
    // refusal is thus about the key type, not about bad numbers.
    KeyPtr dsa = pk_test::dlKey(CID_DSA, Bytes{23}, Bytes{11}, Bytes{2}, Bytes{3}, Bytes());
    EXPECT_EQ(CRYPT_pubKeyEncrypt(dsa.get(), in.data(), 20, 0, out.data(), &len), SEC_ERR_UNDEFINED_KEY_OP);
    // Claims to be an RSA key but has a null body, which must be noticed before any key number is
    // read.
    SEC_PKEY_S noBody = {CID_RSA, nullptr, 1};
    EXPECT_EQ(CRYPT_pubKeyEncrypt(&noBody, in.data(), 20, 0, out.data(), &len), SEC_ERR_INVALID_PKEY);
}

TEST_F(RsaIfaceTest, PrivateKeyWithoutCrtExponents) {
    EVP_PKEY *k = keys()[1024];
    const Bytes n = pk_test::param(k, OSSL_PKEY_PARAM_RSA_N), e = pk_test::param(k, OSSL_PKEY_PARAM_RSA_E);
    const Bytes d = pk_test::param(k, OSSL_PKEY_PARAM_RSA_D), p = pk_test::param(k, OSSL_PKEY_PARAM_RSA_FACTOR1);
    const Bytes q = pk_test::param(k, OSSL_PKEY_PARAM_RSA_FACTOR2);
    const Bytes qInv = pk_test::param(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    const Bytes msg(30, 0x5A);
    const Bytes ct = openSslCrypt(k, true, RSA_PKCS1_PADDING, msg);
    Bytes pt(128);
    uint32_t len = 0;
    // The two empty entries stand where the CRT exponents belong. With d still present, decryption
    // must succeed without them.
    KeyPtr noCrt = pk_test::rsaKey(1024, {n, e, d, p, q, Bytes(), Bytes(), qInv});
    ASSERT_EQ(CRYPT_privKeyDecrypt(noCrt.get(), ct.data(), 128, 0, pt.data(), &len), 0u);
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + len), msg);
    // Now d is missing as well. It could be computed from e, p and q, but the library is expected
    // to refuse the key instead.
    KeyPtr nothing = pk_test::rsaKey(1024, {n, e, Bytes(), p, q, Bytes(), Bytes(), qInv});
    EXPECT_EQ(CRYPT_privKeyDecrypt(nothing.get(), ct.data(), 128, 0, pt.data(), &len), SEC_ERR_INVALID_PKEY);
}

TEST_F(RsaIfaceTest, KeyPairCheck) {
    // Here 1 means the pair matches and 0 that it does not, the reverse of the sign and verify
    // calls, where 0 is success.
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(pub(2048).get(), prv(2048).get()), 1u);
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(pub(1024).get(), prv(2048).get()), 0u);
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(nullptr, prv(2048).get()), 0u);
    // Same size, other key.
    EVP_PKEY *other = EVP_RSA_gen(1024);
    ASSERT_NE(other, nullptr);
    // Both keys have 1024 bits, so comparing sizes is not enough to tell them apart. The converted
    // key is a temporary that lives until the end of this statement; other stays owned by the
    // test.
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(pk_test::rsaFromOpenSsl(other, false).get(), prv(1024).get()), 0u);
    EVP_PKEY_free(other);
}

TEST(RsaCheckBits, KeySizeLimits) {
    // The bit count comes from the byte length, leading zeros included, so the 513-byte modulus is
    // declared as 4104 bits whatever its first byte is.
    auto key = [](const Bytes &n, const Bytes &e) { return pk_test::rsaKey(static_cast<uint32_t>(8 * n.size()), {n, e}); };
    Bytes n512(512, 0xC3), n513(513, 0xC3), n385(385, 0xC3);
    // Leaves 512 significant bytes, so this modulus is within the limit; the last row uses 513
    // bytes without the zero and is refused.
    n513[0] = 0x00;
    const Bytes e65537 = {0x01, 0x00, 0x01};
    // The rows show that numbers are compared by value, not by length: 0x1002 against 0x1001 is
    // refused, while 00 00 03 is longer than its two-byte modulus and still accepted. A nine-byte
    // exponent is accepted up to a 384-byte modulus and refused at 385.
    struct Case {
        const char *name;
        KeyPtr key;
        uint32_t expected;
    } cases[] = {
        {"513-byte modulus with a zero first byte", key(n513, e65537), 0},
        {"512-byte modulus, e = 65537", key(n512, e65537), 0},
        {"exponent equal to the modulus", key(n512, n512), SEC_ERR_INVALID_PKEY},
        {"exponent above the modulus", key(Bytes{0x10, 0x01}, Bytes{0x10, 0x02}), SEC_ERR_INVALID_PKEY},
        {"exponent with leading zeros below the modulus", key(Bytes{0x10, 0x01}, Bytes{0, 0, 0x03}), 0},
        {"385-byte modulus, 9-byte exponent", key(n385, Bytes(9, 0x01)), SEC_ERR_INVALID_PKEY},
        {"384-byte modulus, 9-byte exponent", key(Bytes(384, 0xC3), Bytes(9, 0x01)), 0},
        {"513 significant bytes", key(Bytes(513, 0xC3), e65537), SEC_ERR_INVALID_PKEY},
    };
    for (const Case &c : cases) EXPECT_EQ(TAVU_CRYPT_checkBits(c.key.get()), c.expected) << c.name;
}

// ---- Wycheproof --------------------------------------------------------------------

TEST(RsaWycheproof, Pkcs1Decryption2048) {
    RNGinitOnce();
    const std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    std::ifstream in(dir + "/wycheproof/rsa_pkcs1_2048_test.json");
    if (!in) GTEST_SKIP() << "rsa_pkcs1_2048_test.json not found";
    nlohmann::json doc = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto &group : doc["testGroups"]) {
        PkeyPtr ossl = readPem(group["privateKeyPem"].get<std::string>());
        ASSERT_NE(ossl, nullptr);
        KeyPtr key = pk_test::rsaFromOpenSsl(ossl.get(), true);
        for (const auto &t : group["tests"]) {
            const Bytes msg = hex(t["msg"].get<std::string>()), ct = hex(t["ct"].get<std::string>());
            Bytes out(512);
            uint32_t len = 0;
            // Vectors with an empty ciphertext are passed as null with length 0, and the call must
            // return an error for them, not crash.
            const uint32_t rc = CRYPT_privKeyDecrypt(key.get(), ct.empty() ? nullptr : ct.data(),
                                                     static_cast<uint32_t>(ct.size()), 0, out.data(), &len);
            if (t["result"] == "valid") {
                ASSERT_EQ(rc, 0u) << "tcId " << t["tcId"];
                EXPECT_EQ(toHex(out.data(), len), toHex(msg)) << "tcId " << t["tcId"];
            } else {
                // Any error code will do for a vector not marked valid; the vectors do not say
                // which one a library should return.
                EXPECT_NE(rc, 0u) << "tcId " << t["tcId"] << " " << t["comment"];
            }
            checked++;
        }
    }
    // Guards against a file that parses but holds few or no tests, which would otherwise pass
    // unnoticed.
    EXPECT_GT(checked, 50);
}

} // namespace
