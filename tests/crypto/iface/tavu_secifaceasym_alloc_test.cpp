// Every public-key operation under allocation failure: each failing
// allocation ends the operation with an error and leaves nothing behind
// (LeakSanitizer reports any object a failure path forgets).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/rsa.h>

#include <functional>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "support/test_support.h"

using pk_test::KeyPtr;
using pk_test::PkeyPtr;
using tavu_test::Bytes;

namespace {

using pk_test::failEachAllocation;

// Gives the tests a random generator that is set up once, before the first of them runs, because
// key generation and signing draw on it.
class AllocFailureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(AllocFailureTest, RsaOperations) {
    // A 1024-bit modulus is 128 bytes long, which sets the size of the signature, ciphertext and
    // plaintext buffers below.
    PkeyPtr ossl(EVP_RSA_gen(1024));
    KeyPtr prv = pk_test::rsaFromOpenSsl(ossl.get(), true), pub = pk_test::rsaFromOpenSsl(ossl.get(), false);
    const Bytes msg(40, 0x61);
    Bytes sig(128), ct(128), pt(128);
    uint32_t sigLen = 0, ctLen = 0, ptLen = 0;
    EXPECT_GT(failEachAllocation([&] { return CRYPT_sign(CID_SHA256, prv.get(), msg.data(), 40, sig.data(), &sigLen); }), 1);
    // Checks the signature that the signing step above left in sig, so the order of the two
    // matters. Decryption depends on encryption in the same way.
    EXPECT_GT(failEachAllocation([&] { return CRYPT_verify(CID_SHA256, pub.get(), msg.data(), 40, sig.data(), sigLen); }),
              1);
    EXPECT_GT(failEachAllocation([&] { return CRYPT_pubKeyEncrypt(pub.get(), msg.data(), 40, 0, ct.data(), &ctLen); }),
              1);
    EXPECT_GT(failEachAllocation([&] { return CRYPT_privKeyDecrypt(prv.get(), ct.data(), ctLen, 0, pt.data(), &ptLen); }),
              1);
    // The buffer has room for 128 bytes; ptLen says that the first 40 are the message.
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + ptLen), msg);
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(pub.get(), prv.get()), 1u);
}

TEST_F(AllocFailureTest, DsaOperations) {
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY *params = nullptr, *key = nullptr;
    ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
    ASSERT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
    EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
    // From here the smart pointer owns the key. The contexts and the parameter object were only
    // needed to make it and are freed by hand.
    PkeyPtr ossl(key);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(params);
    KeyPtr prv = pk_test::dsaFromOpenSsl(ossl.get(), true), pub = pk_test::dsaFromOpenSsl(ossl.get(), false);
    const Bytes msg(40, 0x62);
    // A DSA signature in DER varies in length, so the buffer takes the maximum and sigLen tells
    // the real size.
    Bytes sig(TAVU_ASYM_MAX_DER_SIG);
    uint32_t sigLen = 0;
    EXPECT_GT(failEachAllocation([&] { return CRYPT_sign(CID_SHA1, prv.get(), msg.data(), 40, sig.data(), &sigLen); }), 1);
    EXPECT_GT(failEachAllocation([&] { return CRYPT_verify(CID_SHA1, pub.get(), msg.data(), 40, sig.data(), sigLen); }), 1);
}

TEST_F(AllocFailureTest, DhOperations) {
    BIGNUM *bp = BN_get_rfc2409_prime_1024(nullptr);
    // The bytes are copied into a vector, so the BIGNUM can be freed straight away.
    const Bytes p = pk_test::bnBytes(bp);
    BN_free(bp);
    SEC_DlPara_S para{};
    pk_test::setBig(&para.first, p);
    pk_test::setBig(&para.second, Bytes{2});
    // paramKey points at the local para, which must therefore outlive both key generations.
    SEC_PKEY_S paramKey = {CID_DH, &para, 1};
    KeyPtr a(CRYPT_PKEY_new()), b(CRYPT_PKEY_new());
    EXPECT_GT(failEachAllocation([&] { return CRYPT_genKeyPair(&paramKey, a.get()); }), 1);
    // Both pairs come from the same prime and generator 2; otherwise the two sides could not agree
    // on a secret.
    ASSERT_EQ(CRYPT_genKeyPair(&paramKey, b.get()), 0u);
    // A secret under a 1024-bit prime takes up to 128 bytes.
    Bytes secret(140);
    uint32_t len = 0;
    EXPECT_GT(failEachAllocation([&] { return CRYPT_computeDHKey(a.get(), b.get(), secret.data(), &len); }), 1);
    Bytes other(140);
    uint32_t otherLen = 0;
    ASSERT_EQ(CRYPT_computeDHKey(b.get(), a.get(), other.data(), &otherLen), 0u);
    // Each side combines its private value with the other's public one, and both must reach the
    // same secret. Only the reported lengths are compared, not the unused tail of the buffers.
    EXPECT_EQ(Bytes(secret.begin(), secret.begin() + len), Bytes(other.begin(), other.begin() + otherLen));
}

} // namespace
