// The ASN.1 decoder on one PKI template (TAVU_FUZZ_KIND: 1 certificate,
// 2 CRL, 3 PKCS#10 request, 4 PKCS#7 message, 5 PKCS#8 key, plain or
// encrypted by the input's first byte).
#include "crypto/asn1/asn_template.h"
#include "crypto/pki/pkcs10.h"
#include "crypto/pki/pkcs7_1.h"
#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_crl_1.h"
#include "tavu_sftposal.h"

namespace {

// Frees in two steps: SEC_asnFree works through the record by its template, then the record's own
// memory goes. A null record, as a failed decode gives, returns at once, so callers need no check.
// The PKCS#7 build doesn't call this, hence maybe_unused.
[[maybe_unused]] void release(void *rec, const AsnTypeDesc *desc) {
    if (rec == nullptr) return;
    SEC_asnFree(rec, desc, 0);
    tavu_sftp_free(rec);
}

// A trap ends the process, which the fuzzer reports as a crash. Using fewer bytes than given is
// accepted; only a count past the end traps.
void checkUsed(uint32_t used, size_t size) {
    if (used > size) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint32_t used = 0;
    const uint32_t n = static_cast<uint32_t>(size);
#if TAVU_FUZZ_KIND == 1
    SEC_Cert_S *rec = SEC_decodeCert(data, n, &used);
    if (rec != nullptr) checkUsed(used, size);
    release(rec, &SEC_CertDesc);
#elif TAVU_FUZZ_KIND == 2
    SEC_Crl_S *rec = SEC_decodeCrl(data, n, &used);
    if (rec != nullptr) checkUsed(used, size);
    release(rec, &SEC_CrlDesc);
#elif TAVU_FUZZ_KIND == 3
    SEC_CertReq_S *rec = SEC_decodeCertReq(data, n, &used);
    if (rec != nullptr) checkUsed(used, size);
    release(rec, &SEC_CertReqDesc);
#elif TAVU_FUZZ_KIND == 4
    SEC_ContentInfo_S *rec = SEC_decodePkcs7(data, n, &used);
    if (rec != nullptr) checkUsed(used, size);
    SEC_freeContentInfo(rec);
#elif TAVU_FUZZ_KIND == 5
    // Without a first byte there is no selector to read, and n - 1 would wrap to 4294967295.
    if (size < 1) return 0;
    if (data[0] & 1) {
        SEC_EncPrivKeyInfo_S *rec = SEC_decodeEncPrivKeyInfo(data + 1, n - 1, &used);
        // The selector byte isn't part of what the decoder sees, so a 10-byte input allows at most
        // 9 used bytes.
        if (rec != nullptr) checkUsed(used, size - 1);
        release(rec, &SEC_EncPrivKeyInfoDesc);
    } else {
        SEC_PrivKeyInfo_S *rec = SEC_decodePrivKeyInfo(data + 1, n - 1, &used);
        if (rec != nullptr) checkUsed(used, size - 1);
        release(rec, &SEC_PrivKeyInfoDesc);
    }
#else
#error "TAVU_FUZZ_KIND names the template"
#endif
    return 0;
}
