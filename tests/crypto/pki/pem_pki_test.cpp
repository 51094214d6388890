// The PKI rows of the PEM label table: each block openssl writes comes back
// as the object of its row, which the row's encoder writes as the DER inside
// the block.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <string>

#include "crypto/pki/pem.h"
#include "crypto/pki/pkcs10.h"
#include "crypto/pki/pkcs7_1.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_crl_1.h"
#include "crypto/pki/x509_spki.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;

// The DER inside the first block of the label, as libcrypto reads it.
Bytes libcryptoPemDer(const std::string &text, const char *label) {
    BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    unsigned char *data = nullptr;
    long len = 0;
    char *name = nullptr;
    Bytes out;
    if (PEM_bytes_read_bio(&data, &len, &name, label, in, nullptr, nullptr) == 1) out.assign(data, data + len);
    OPENSSL_free(data);
    OPENSSL_free(name);
    BIO_free(in);
    return out;
}

std::string relabelled(std::string text, const std::string &from, const std::string &to) {
    for (const char *frame : {"-----BEGIN ", "-----END "}) {
        size_t at = text.find(frame + from + "-----");
        if (at != std::string::npos) text.replace(at + std::string(frame).size(), from.size(), to);
    }
    return text;
}

void release(uint32_t row, void *object) {
    const AsnTypeDesc *desc = nullptr;
    switch (row) {
    case SEC_PEM_CERTIFICATE:
        desc = &SEC_CertDesc;
        break;
    case SEC_PEM_X509_CRL:
        desc = &SEC_CrlDesc;
        break;
    case SEC_PEM_PKCS10_REQUEST:
        desc = &SEC_CertReqDesc;
        break;
    case SEC_PEM_PRIVATE_KEY:
        desc = &SEC_PrivKeyInfoDesc;
        break;
    case SEC_PEM_ENCRYPTED_PRIVATE_KEY:
        desc = &SEC_EncPrivKeyInfoDesc;
        break;
    case SEC_PEM_SUBJECT_PUBLICKEY:
        desc = &SEC_PubKeyInfoDesc;
        break;
    default:
        SEC_freeContentInfo(static_cast<SEC_ContentInfo_S *>(object));
        return;
    }
    SEC_asnFree(object, desc, 0);
    tavu_sftp_free(object);
}

TEST(PemPkiRows, EachToolBlockDecodesToTheObjectOfItsRowAndEncodesToItsDer) {
    PKI_REQUIRE_OBJECTS();
    struct Case {
        uint32_t row;
        const char *file;
        const char *toolLabel; // what openssl writes, when it differs from the row's
    };
    const Case cases[] = {
        {SEC_PEM_CERTIFICATE, "leaf.pem", nullptr},
        {SEC_PEM_X509_CRL, "crl.pem", nullptr},
        {SEC_PEM_PKCS10_REQUEST, "leaf.csr", "CERTIFICATE REQUEST"},
        {SEC_PEM_PRIVATE_KEY, "leaf.p8.pem", nullptr},
        {SEC_PEM_ENCRYPTED_PRIVATE_KEY, "leaf.p8e.pem", nullptr},
        {SEC_PEM_SUBJECT_PUBLICKEY, "leaf.spki.pem", "PUBLIC KEY"},
        {SEC_PEM_PKCS7, "crls.p7.pem", nullptr},
    };
    for (const Case &c : cases) {
        const char *label = SEC_pemLabels[c.row].label;
        SCOPED_TRACE(label);
        const std::string tool = objText(c.file);
        ASSERT_FALSE(tool.empty());
        const Bytes der = libcryptoPemDer(tool, c.toolLabel != nullptr ? c.toolLabel : label);
        ASSERT_FALSE(der.empty());
        std::string text = tool;
        if (c.toolLabel != nullptr) {
            // The tool's own label is another row's text, or none.
            EXPECT_EQ(nullptr, SEC_decodePem(text.c_str(), c.row, nullptr, 0));
            text = relabelled(tool, c.toolLabel, label);
        }
        void *object = SEC_decodePem(text.c_str(), c.row, nullptr, 0);
        ASSERT_NE(nullptr, object);
        uint32_t len = 0;
        uint8_t *back = SEC_pemLabels[c.row].toDer(object, &len);
        EXPECT_EQ(toHex(der), toHex(take(back, len)));
        // The block of one row is no block of another.
        const uint32_t other = c.row == SEC_PEM_CERTIFICATE ? SEC_PEM_X509_CRL : SEC_PEM_CERTIFICATE;
        EXPECT_EQ(nullptr, SEC_decodePem(text.c_str(), other, nullptr, 0));
        release(c.row, object);
    }
}

TEST(PemPkiRows, EncodersOfTheRowsRefuseNoObject) {
    for (uint32_t row = 0; row < SEC_PEM_LABEL_COUNT; row++) {
        SCOPED_TRACE(row);
        if (SEC_pemLabels[row].toDer == nullptr) {
            EXPECT_TRUE(row == SEC_PEM_OCSP_REQUEST || row == SEC_PEM_OCSP_RESPONSE);
            EXPECT_EQ(nullptr, SEC_pemLabels[row].fromDer);
            continue;
        }
        ASSERT_NE(nullptr, SEC_pemLabels[row].fromDer);
        uint32_t len = 0;
        EXPECT_EQ(nullptr, SEC_pemLabels[row].toDer(nullptr, &len));
    }
}

} // namespace
