// The PEM reader: the first byte picks the label row, the rest is the text.
// TAVU_FUZZ_PASSWORD 1 reads with the seeds' password (encrypted blocks
// decrypt, and so reach the converters), 0 without one.
#include "crypto/asn1/asn_template.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/pem.h"
#include "crypto/pki/pkcs10.h"
#include "crypto/pki/pkcs7_1.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_crl_1.h"
#include "crypto/pki/x509_spki.h"
#include "fuzz_support.h"
#include "tavu_sftposal.h"

namespace {

// The void pointer carries no type, so row must be the one given to SEC_decodePem; another row
// would free the object as the wrong type.
void release(uint32_t row, void *object) {
    const AsnTypeDesc *desc = nullptr;
    switch (row) {
    case SEC_PEM_CERTIFICATE: desc = &SEC_CertDesc; break;
    case SEC_PEM_X509_CRL: desc = &SEC_CrlDesc; break;
    case SEC_PEM_PKCS10_REQUEST: desc = &SEC_CertReqDesc; break;
    case SEC_PEM_PRIVATE_KEY: desc = &SEC_PrivKeyInfoDesc; break;
    case SEC_PEM_ENCRYPTED_PRIVATE_KEY: desc = &SEC_EncPrivKeyInfoDesc; break;
    case SEC_PEM_SUBJECT_PUBLICKEY: desc = &SEC_PubKeyInfoDesc; break;
    case SEC_PEM_RSA_PRIVATE_KEY:
    case SEC_PEM_DSA_PRIVATE_KEY:
    // These three rows share a key object with its own free function, so they return before the
    // template-driven freeing below.
    case SEC_PEM_EC_PRIVATE_KEY: CRYPT_PKEY_free(static_cast<SEC_PKEY_S *>(object)); return;
    // Every row not listed above is freed as a ContentInfo, so a label with another object type
    // needs its own case.
    default: SEC_freeContentInfo(static_cast<SEC_ContentInfo_S *>(object)); return;
    }
    SEC_asnFree(object, desc, 0);
    tavu_sftp_free(object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The remainder keeps row in 0..SEC_PEM_LABEL_COUNT - 1, whatever the byte.
    const uint32_t row = data[0] % SEC_PEM_LABEL_COUNT;
    const std::string t = tavu_fuzz::text(data + 1, size - 1);
#if TAVU_FUZZ_PASSWORD
    const uint8_t *pwd = tavu_fuzz::passBytes();
    const uint32_t pwdLen = tavu_fuzz::passLen();
#else
    const uint8_t *pwd = nullptr;
    const uint32_t pwdLen = 0;
#endif
    uint32_t derLen = 0;
    uint8_t *der = SEC_pemReadDer(t.c_str(), row, pwd, pwdLen, &derLen);
    if (der != nullptr) {
        // With a password the DER can be a decrypted private key, so it is cleared before its
        // memory is released.
        tavu_sftp_memset(der, 0, derLen);
        tavu_sftp_free(der);
    }
    // Runs even when the DER read failed, so each input exercises both entry points.
    void *object = SEC_decodePem(t.c_str(), row, pwd, pwdLen);
    if (object != nullptr) release(row, object);
    return 0;
}
