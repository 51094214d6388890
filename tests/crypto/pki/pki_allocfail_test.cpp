// Allocation failures injected at every allocation while certificates and
// PKCS#7 messages are decoded and encoded: each call fails cleanly (null,
// the allocation code on the crypto error stack) and the sanitizers see no
// leak and no double free.
#include <gtest/gtest.h>

#include "crypto/common/sec_errstack.h"
#include "crypto/pki/pkcs7_1.h"
#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_cert.h"
#include "tavu_sftposal.h"

namespace {

using namespace pki_obj;

constexpr uint32_t kMallocCode = (SEC_ERRSTACK_MODULE << 16) | SEC_ERRSTACK_MALLOC;

bool drainSawMalloc() {
    bool saw = false;
    for (uint32_t e; (e = SEC_errStackPop()) != 0;) saw = saw || e == kMallocCode;
    return saw;
}

class PkiAllocFail : public ::testing::Test {
  protected:
    void SetUp() override {
        // The thread's error-stack node exists before allocations fail.
        SEC_errStackPush(1, 1);
        drainSawMalloc();
    }
    void TearDown() override { tavu_sftp_mem_fail_after(0); }

    // Runs op with the k-th allocation failing for every k it makes (every
    // step-th one for long runs); returns how many runs failed.
    template <class Op> int everyAllocation(Op op, uint64_t step = 1) {
        uint64_t before = tavu_sftp_mem_alloc_count();
        EXPECT_TRUE(op()) << "succeeds without failures";
        uint64_t allocations = tavu_sftp_mem_alloc_count() - before;
        EXPECT_GT(allocations, 0u);
        int failed = 0;
        for (uint64_t k = 1; k <= allocations; k += step) {
            tavu_sftp_mem_fail_after(k);
            bool ok = op();
            tavu_sftp_mem_fail_after(0);
            EXPECT_FALSE(ok) << "allocation " << k << " of " << allocations;
            EXPECT_TRUE(drainSawMalloc()) << "allocation " << k;
            failed += ok ? 0 : 1;
        }
        return failed;
    }
};

TEST_F(PkiAllocFail, CertificateDecodeAndEncode) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("leaf.cert.der");
    EXPECT_GT(everyAllocation([&] {
                  uint32_t used = 0;
                  SEC_Cert_S *cert = SEC_decodeCert(der.data(), static_cast<uint32_t>(der.size()), &used);
                  if (cert == nullptr) {
                EXPECT_EQ(0u, used);
                return false;
            }
                  SEC_asnFree(cert, &SEC_CertDesc, 0);
                  tavu_sftp_free(cert);
                  return true;
              }),
              50);
    uint32_t used = 0;
    Owned<SEC_Cert_S> cert(SEC_decodeCert(der.data(), static_cast<uint32_t>(der.size()), &used), &SEC_CertDesc);
    ASSERT_NE(nullptr, cert.get());
    everyAllocation([&] {
        uint32_t len = 9;
        uint8_t *out = SEC_encodeCert(cert.get(), &len);
        if (out == nullptr) {
                EXPECT_EQ(0u, len);
                return false;
            }
        EXPECT_EQ(der.size(), len);
        tavu_sftp_free(out);
        return true;
    });
}

TEST_F(PkiAllocFail, Pkcs7DecodeAndEncode) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("signed.p7.der");
    // The decoder copies the content through its encoding: many
    // allocations, so every third one fails in turn.
    EXPECT_GT(everyAllocation(
                  [&] {
                      uint32_t used = 0;
                      SEC_ContentInfo_S *info = SEC_decodePkcs7(der.data(), static_cast<uint32_t>(der.size()), &used);
                      if (info == nullptr) {
                EXPECT_EQ(0u, used);
                return false;
            }
                      SEC_freeContentInfo(info);
                      return true;
                  },
                  3),
              50);
    uint32_t used = 0;
    SEC_ContentInfo_S *info = SEC_decodePkcs7(der.data(), static_cast<uint32_t>(der.size()), &used);
    ASSERT_NE(nullptr, info);
    everyAllocation(
        [&] {
            uint32_t len = 9;
            uint8_t *out = SEC_encodePkcs7(info, &len);
            if (out == nullptr) {
                EXPECT_EQ(0u, len);
                return false;
            }
            EXPECT_EQ(der.size(), len);
            tavu_sftp_free(out);
            return true;
        },
        3);
    SEC_freeContentInfo(info);
}

} // namespace
