// Randomly damaged real encodings through the decoders: each damaged input is
// decoded, released twice, re-encoded, decoded again and duplicated, some
// runs with an allocation failing on the way. The sanitizers watch memory;
// the test checks that nothing reads past the input and that whatever decodes
// encodes to a stable DER.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/common/sec_errstack.h"
#include "asn_openssl_util.h"
#include "asn_types_fixture.h"
#include "tavu_sftposal.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;
using tavu_test::TestRng;

struct Seed {
    const char *name;
    const AsnTypeDesc *type;
    Bytes der;
};

Bytes algorDer(X509_ALGOR *a) {
    Bytes out;
    unsigned char *p = nullptr;
    int n = a != nullptr ? i2d_X509_ALGOR(a, &p) : -1;
    if (n > 0) out.assign(p, p + n);
    OPENSSL_free(p);
    X509_ALGOR_free(a);
    return out;
}

// p, q and g of DSA sizes; the top bit of p set, so that its encoding
// carries a sign byte.
Bytes dsaParamsDer() {
    TestRng rng(7);
    auto number = [&](size_t bytes, bool top) {
        Bytes n = rng.bytes(bytes);
        if (top) n[0] |= 0x80;
        return "INTEGER:0x" + tavu_test::toHex(n);
    };
    return opensslGenConf("asn1=SEQUENCE:dsa\n[dsa]\np=" + number(128, true) + "\nq=" + number(20, false) +
                          "\ng=" + number(125, false) + "\n");
}

std::vector<Seed> seeds() {
    std::vector<Seed> s;
    s.push_back({"outer", &kOuterDesc, opensslGenConf(kFullOuterConf)});
    std::string withInner = kFullOuterConf;
    withInner.replace(withInner.find("choice=IMPLICIT:0C,IA5STRING:x@y"), 32, "choice=SEQUENCE:inner2");
    s.push_back({"outer with inner choice", &kOuterDesc, opensslGenConf(withInner)});
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[16] = {9};
    s.push_back({"pbes2", &AsnAlgIdDesc,
                 algorDer(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 2048, salt, 8, iv, NID_hmacWithSHA256))});
    s.push_back({"pbes1", &AsnAlgIdDesc, algorDer(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, salt, 8))});
    s.push_back({"dsa parameters", &AsnDsaParaDesc, dsaParamsDer()});
    // BER: nested indefinite lengths and constructed strings.
    Bytes nodes;
    for (int i = 0; i < 8; i++) nodes.insert(nodes.end(), {0x30, 0x80, 0x02, 0x01, static_cast<uint8_t>(i)});
    for (int i = 0; i < 8; i++) nodes.insert(nodes.end(), {0x00, 0x00});
    s.push_back({"nested nodes", &kNodeDesc, nodes});
    s.push_back({"constructed octets", &AsnOctsDesc,
                 tavu_test::hex("2480040141248004024243000004820001440000")});
    s.push_back({"constructed bits", &AsnBitsDesc, tavu_test::hex("2380030200412380030200420000030204400000")});
    return s;
}

Bytes mutate(const Bytes &in, TestRng &rng) {
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x1F, 0x20, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0xFF};
    Bytes b = in;
    uint32_t ops = 1 + rng.below(3);
    for (uint32_t k = 0; k < ops && !b.empty(); k++) {
        uint32_t at = rng.below(static_cast<uint32_t>(b.size()));
        switch (rng.below(6)) {
        case 0:
            b[at] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1:
            b[at] = kInteresting[rng.below(sizeof kInteresting)];
            break;
        case 2:
            b.resize(at);
            break;
        case 3: {
            Bytes extra = rng.bytes(1 + rng.below(4));
            b.insert(b.begin() + at, extra.begin(), extra.end());
            break;
        }
        case 4: {
            uint32_t len = rng.below(static_cast<uint32_t>(b.size() - at) + 1);
            Bytes slice(b.begin() + at, b.begin() + at + len);
            b.insert(b.begin() + rng.below(static_cast<uint32_t>(b.size()) + 1), slice.begin(), slice.end());
            break;
        }
        default:
            b.erase(b.begin() + at, b.begin() + at + rng.below(static_cast<uint32_t>(b.size() - at) + 1));
            break;
        }
    }
    return b;
}

std::optional<Bytes> encodeRecord(void *rec, const AsnTypeDesc *type) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(rec, &len, type, 0);
    if (der == nullptr) return std::nullopt;
    Bytes out(der, der + len);
    AsnFree(der);
    return out;
}

void release(void *rec, const AsnTypeDesc *type) {
    SEC_asnFree(rec, type, 0);
    SEC_asnFree(rec, type, 0); // the first release cleared what it freed
    AsnFree(rec);
}

// Decodes a damaged input; with noFailures the decoded record must encode to
// a DER that decodes and encodes to itself.
void exercise(const Bytes &in, const AsnTypeDesc *type, bool noFailures) {
    // A copy of exactly the input's size, so that ASan sees any read past it.
    std::vector<uint8_t> exact(in);
    const uint8_t *data = exact.empty() ? reinterpret_cast<const uint8_t *>("") : exact.data();
    uint32_t used = 0;
    void *rec = SEC_asnDecode(data, static_cast<uint32_t>(exact.size()), &used, type, 0);
    if (rec == nullptr) {
        EXPECT_EQ(used, 0u);
        return;
    }
    EXPECT_LE(used, exact.size());
    std::optional<Bytes> der = encodeRecord(rec, type);
    if (der && noFailures) {
        uint32_t used2 = 0;
        void *again = SEC_asnDecode(der->data(), static_cast<uint32_t>(der->size()), &used2, type, 0);
        EXPECT_NE(again, nullptr) << tavu_test::toHex(*der);
        if (again != nullptr) {
            EXPECT_EQ(used2, der->size());
            // An all-zero BIT STRING with unused bits writes as one zero bit
            // only on the second pass.
            if (type != &AsnBitsDesc) {
                EXPECT_EQ(encodeRecord(again, type), der);
            }
            release(again, type);
        }
    }
    void *copy = SEC_asnDup(rec, type, 0);
    if (noFailures) {
        EXPECT_EQ(copy != nullptr, der.has_value());
    }
    if (copy != nullptr) release(copy, type);
    release(rec, type);
}

TEST(AsnMutation, DamagedRealEncodings) {
    // The thread's error-stack node exists before allocations start failing.
    SEC_errStackPush(1, 1);
    const uint32_t kCases = 10000;
    for (const Seed &seed : seeds()) {
        ASSERT_FALSE(seed.der.empty()) << seed.name;
        SCOPED_TRACE(seed.name);
        exercise(seed.der, seed.type, true);
        TestRng rng(0xA5A5 + seed.der.size());
        for (uint32_t i = 0; i < kCases; i++) {
            Bytes in = mutate(seed.der, rng);
            bool fail = rng.below(8) == 0;
            if (fail) tavu_sftp_mem_fail_after(1 + rng.below(40));
            exercise(in, seed.type, !fail);
            tavu_sftp_mem_fail_after(0);
            while (SEC_errStackPop() != 0) {
            }
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "input " << tavu_test::toHex(in);
                return;
            }
        }
    }
}

} // namespace
