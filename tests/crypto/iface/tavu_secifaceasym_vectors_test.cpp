// The public-key verifiers on published vectors (Wycheproof RSA PKCS#1
// v1.5 signatures, ECDSA P-256 and DSA-2048/224) through CRYPT_verify, the
// RSA private key's PKCS#1 v1.5 and OAEP decryption through
// CRYPT_privKeyDecrypt, with keys built from the vectors' numbers, and the
// ECDSA signer checked by that verifier: no OpenSSL, so they run in every
// build, the 32-bit Windows one included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/pk_test_keys_own.h"
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "support/test_support.h"

namespace {

using pk_test::KeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;

// The random generator is built before the suite's first test, because the last test generates key
// pairs. Tests need this fixture (TEST_F) for that setup to run.
class PkVectors : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RNGinitOnce(); }
};

// A vector's number without its leading zero bytes.
Bytes stripHex(const std::string &h) {
    // The loop stops at one byte, so zero stays a single 00 and an empty string stays empty. For
    // example "00c1f0" becomes c1 f0, the form in which the key builders get their numbers here.
    Bytes b = hex(h);
    while (b.size() > 1 && b[0] == 0) b.erase(b.begin());
    return b;
}

// A JWK number (base64url without padding), big-endian bytes.
Bytes jwkNumber(const std::string &b64url) {
    // The URL alphabet differs from plain base64 in two characters, and the padding is dropped.
    // Both are restored here because the decoder is handed ordinary base64. A 256-byte number has
    // 342 characters, and 342 % 4 is 2, so two '=' are added; "AQAB" needs none and decodes to 01
    // 00 01.
    std::string b64 = b64url;
    for (char &c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b64.size() % 4 != 0) b64 += '=';
    uint32_t len = 0;
    uint8_t *raw = SEC_decodeBase64(b64.c_str(), &len);
    // EXPECT records the failure but goes on, so the next line has to cope with a null result and
    // returns an empty number for it.
    EXPECT_NE(raw, nullptr) << b64url;
    Bytes out = raw == nullptr ? Bytes() : Bytes(raw, raw + len);
    // The bytes have been copied into out, so the decoder's buffer can be released before
    // returning.
    tavu_sftp_free(raw);
    return out;
}

// A group's RSA private key from its JWK: n, e, d, p, q, dP, dQ, qInv.
KeyPtr rsaPrivateOf(const nlohmann::json &group) {
    const nlohmann::json &jwk = group["privateKeyJwk"];
    std::vector<Bytes> nums;
    // The order is part of the contract with rsaKey, which receives a bare list without names:
    // modulus and exponents first, then the primes and the CRT numbers. Reordering the names would
    // build a wrong key without any complaint here.
    for (const char *name : {"n", "e", "d", "p", "q", "dp", "dq", "qi"}) nums.push_back(jwkNumber(jwk[name]));
    return pk_test::rsaKey(group["keysize"].get<uint32_t>(), nums);
}

// Takes containers in place of pointer and length pairs. An empty container gives whatever data()
// returns for it, so a caller that wants a definite null pointer calls CRYPT_verify itself.
uint32_t verify(uint32_t digest, const SEC_PKEY_S *key, const Bytes &msg, const Bytes &sig) {
    return CRYPT_verify(digest, key, msg.data(), static_cast<uint32_t>(msg.size()), sig.data(),
                        static_cast<uint32_t>(sig.size()));
}

TEST_F(PkVectors, RsaWycheproofSignatureVerification2048Sha256) {
    const std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    std::ifstream in(dir + "/wycheproof/rsa_signature_2048_sha256_test.json");
    if (!in) GTEST_SKIP() << "rsa_signature_2048_sha256_test.json not found";
    nlohmann::json doc = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto &group : doc["testGroups"]) {
        // Two numbers, modulus and exponent, make a public key; the decryption test passes all
        // eight to the same builder. One key serves the whole group.
        KeyPtr key = pk_test::rsaKey(group["keysize"].get<uint32_t>(),
                                     {stripHex(group["n"].get<std::string>()), stripHex(group["e"].get<std::string>())});
        for (const auto &t : group["tests"]) {
            const Bytes msg = hex(t["msg"].get<std::string>()), sig = hex(t["sig"].get<std::string>());
            const std::string result = t["result"];
            // data() of an empty vector may or may not be null, so an empty message or signature
            // is passed as an explicit null with length 0, the same on every platform.
            const uint32_t rc = CRYPT_verify(CID_SHA256, key.get(), msg.empty() ? nullptr : msg.data(),
                                             static_cast<uint32_t>(msg.size()), sig.empty() ? nullptr : sig.data(),
                                             static_cast<uint32_t>(sig.size()));
            if (result == "valid") {
                EXPECT_EQ(rc, 0u) << "tcId " << t["tcId"];
            } else if (result == "invalid") {
                EXPECT_NE(rc, 0u) << "tcId " << t["tcId"] << " " << t["comment"];
            }
            // Vectors with a result other than valid or invalid assert nothing but are still
            // counted.
            checked++;
        }
    }
    // Without a lower bound, a file with empty or missing groups would pass with nothing checked.
    EXPECT_GT(checked, 200);
}

// Decryption by the private key (its CRT numbers), PKCS#1 v1.5 and OAEP
// (SHA-1, MGF1 over SHA-1, the empty label): valid ciphertexts give the
// message; the invalid ones, and for OAEP those made under another label,
// are refused.
TEST_F(PkVectors, RsaWycheproofDecryption2048) {
    const std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    const struct {
        const char *file;
        uint32_t padding;
    } cases[] = {{"rsa_pkcs1_2048_test.json", TAVU_RSA_PADDING_PKCS1},
                 {"rsa_oaep_2048_sha1_mgf1sha1_test.json", TAVU_RSA_PADDING_OAEP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(dir + "/wycheproof/" + c.file);
        // The skip returns from the whole test, not just from this round of the loop: if the
        // second file is missing, the first has already been checked.
        if (!in) GTEST_SKIP() << c.file << " not found";
        nlohmann::json doc = nlohmann::json::parse(in);
        int decrypted = 0, refused = 0;
        for (const auto &group : doc["testGroups"]) {
            KeyPtr key = rsaPrivateOf(group);
            for (const auto &t : group["tests"]) {
                const Bytes msg = hex(t["msg"].get<std::string>()), ct = hex(t["ct"].get<std::string>());
                // A 2048-bit modulus is 256 bytes and the message is shorter still, so 512 bytes
                // leave ample room.
                Bytes out(512);
                uint32_t len = 0;
                const uint32_t rc = CRYPT_privKeyDecrypt(key.get(), ct.empty() ? nullptr : ct.data(),
                                                         static_cast<uint32_t>(ct.size()), c.padding, out.data(), &len);
                // The decrypt call has no label parameter, so a valid vector with a non-empty
                // label has to fail and goes to the other branch. Files without a label field get
                // "" from value() and are judged by the result alone. A result that is neither
                // valid nor invalid must be refused too.
                if (t["result"] == "valid" && t.value("label", "").empty()) {
                    // ASSERT, because after a failed decryption out and len hold nothing worth
                    // comparing.
                    ASSERT_EQ(rc, 0u) << "tcId " << t["tcId"];
                    EXPECT_EQ(tavu_test::toHex(out.data(), len), tavu_test::toHex(msg)) << "tcId " << t["tcId"];
                    decrypted++;
                } else {
                    EXPECT_NE(rc, 0u) << "tcId " << t["tcId"] << " " << t["comment"];
                    refused++;
                }
            }
        }
        EXPECT_GT(decrypted, 0);
        EXPECT_GT(refused, 0);
    }
}

TEST_F(PkVectors, EcdsaWycheproofP256Sha256ThroughCryptVerify) {
    const std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    std::ifstream in(dir + "/wycheproof/ecdsa_secp256r1_sha256_test.json");
    if (!in) GTEST_SKIP() << "ecdsa_secp256r1_sha256_test.json not found";
    nlohmann::json doc = nlohmann::json::parse(in);
    int valid = 0, invalid = 0;
    for (const auto &group : doc["testGroups"]) {
        // The point is taken with hex and not stripHex, as its coordinates have a fixed width and
        // leading zeros count. The empty last argument means there is no private number.
        KeyPtr pub = pk_test::ecKey(18, hex(group["key"]["uncompressed"].get<std::string>()), Bytes());
        for (const auto &t : group["tests"]) {
            const Bytes msg = hex(t["msg"].get<std::string>()), sig = hex(t["sig"].get<std::string>());
            // An empty signature counts as refused without calling the verifier.
            const uint32_t rc = sig.empty() ? 1 : verify(CID_SHA256, pub.get(), msg, sig);
            const int id = t["tcId"];
            if (t["result"] == "valid") {
                EXPECT_EQ(0u, rc) << "tcId " << id << " " << t["comment"];
                valid++;
            } else if (t["result"] == "invalid") {
                // Also every other encoding of a valid value: only DER is read.
                EXPECT_NE(0u, rc) << "tcId " << id << " " << t["comment"];
                invalid++;
            }
        }
    }
    EXPECT_GT(valid, 100);
    EXPECT_GT(invalid, 200);
}

TEST_F(PkVectors, DsaWycheproof2048Sha224) {
    const std::string dir = tavu_test::vectorsDir();
    if (dir.empty()) GTEST_SKIP() << "Wycheproof vectors not found (shared/vectors)";
    std::ifstream in(dir + "/wycheproof/dsa_2048_224_sha224_test.json");
    if (!in) GTEST_SKIP() << "dsa_2048_224_sha224_test.json not found";
    nlohmann::json doc = nlohmann::json::parse(in);
    int checked = 0, refused = 0;
    for (const auto &group : doc["testGroups"]) {
        const auto &k = group["key"];
        auto num = [](const nlohmann::json &v) { return stripHex(v.get<std::string>()); };
        // The numbers are stripped of leading zeros before dlKey gets them, as for the RSA
        // modulus.
        const Bytes p = num(k["p"]), q = num(k["q"]), g = num(k["g"]), y = num(k["y"]);
        pk_test::KeyPtr pub = pk_test::dlKey(CID_DSA, p, q, g, y, Bytes());
        for (const auto &t : group["tests"]) {
            const Bytes msg = hex(t["msg"].get<std::string>());
            const Bytes sig = hex(t["sig"].get<std::string>());
            const std::string result = t["result"];
            const uint32_t rc = CRYPT_verify(CID_SHA224, pub.get(), msg.data(), static_cast<uint32_t>(msg.size()),
                                             sig.data(), static_cast<uint32_t>(sig.size()));
            const int id = t["tcId"];
            if (result == "valid") {
                EXPECT_EQ(rc, 0u) << "tcId " << id;
            } else if (result == "invalid") {
                // Also every other encoding of a valid value: only DER is read.
                EXPECT_NE(rc, 0u) << "tcId " << id << " " << t["comment"];
                refused++;
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 300);
    EXPECT_GT(refused, 100);
}

// Pairs generated on P-256, P-384 and P-521 sign; the verifier the vectors
// above hold to accepts each signature, and refuses it for another message
// or with a bit of the signature changed.
TEST_F(PkVectors, EcdsaSignaturesOfGeneratedPairsVerify) {
    const struct {
        uint32_t index, digest;
    } curves[] = {{18, CID_SHA256}, {21, CID_SHA384}, {22, CID_SHA512}};
    for (const auto &c : curves) {
        SCOPED_TRACE(c.index);
        // A key that carries just the curve: genKeyPair reads the parameters from it and writes
        // the new pair into the other key.
        SEC_PKEY_S param{CID_ECDSA, CRYPT_createECParamsById_ex(c.index), 1};
        ASSERT_NE(nullptr, param.body);
        KeyPtr pair(CRYPT_PKEY_new());
        ASSERT_EQ(0u, CRYPT_genKeyPair(&param, pair.get()));
        // param is a plain struct without KeyPtr's clean-up, so its body is released by hand once
        // the pair exists. The cofactor goes first, since its pointer is lost with the struct.
        auto *para = static_cast<SEC_EcPara_S *>(param.body);
        tavu_sftp_free(para->cofactor);
        tavu_sftp_free(para);
        uint32_t octLen = 0;
        uint8_t *oct = CRYPT_ecPointToOcts(pk_test::ecBody(pair.get())->pub, &octLen);
        ASSERT_NE(nullptr, oct);
        // The verifier gets a separate key rebuilt from the encoded public point, with no private
        // number, so the round trip through the octets is tested as well. Bytes copies the octets,
        // which is why oct can be freed next.
        KeyPtr pub = pk_test::ecKey(c.index, Bytes(oct, oct + octLen), Bytes());
        tavu_sftp_free(oct);
        const Bytes msg = {'v', 'e', 'c', 't', 'o', 'r', 's'};
        for (int round = 0; round < 4; round++) {
            Bytes sig(TAVU_ASYM_MAX_DER_SIG);
            uint32_t len = 0;
            ASSERT_EQ(0u, CRYPT_sign(c.digest, pair.get(), msg.data(), static_cast<uint32_t>(msg.size()), sig.data(),
                                     &len));
            // A DER signature varies in length, so the buffer is cut from the maximum to what the
            // signer wrote; left-over bytes would be passed on as part of the signature.
            sig.resize(len);
            EXPECT_EQ(0u, verify(c.digest, pub.get(), msg, sig));
            EXPECT_NE(0u, verify(c.digest, pub.get(), Bytes{'o', 't', 'h', 'e', 'r'}, sig));
            // Rounds 0 to 3 flip a bit in the last, second last, third last and fourth last byte.
            // Those bytes belong to s, the final integer, so the DER framing stays intact and the
            // refusal has to come from the arithmetic.
            sig[sig.size() - 1 - static_cast<size_t>(round)] ^= 0x10;
            EXPECT_NE(0u, verify(c.digest, pub.get(), msg, sig));
        }
    }
}

} // namespace
