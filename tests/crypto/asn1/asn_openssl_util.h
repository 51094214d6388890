// Helpers of the ASN.1 tests that ask OpenSSL for the DER of the same value.
#ifndef TAVU_TEST_ASN_OPENSSL_UTIL_H
#define TAVU_TEST_ASN_OPENSSL_UTIL_H

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/conf.h>

#include <string>

#include "asn_test_util.h"

namespace asn_test {

// OpenSSL's DER for an ASN1_generate_nconf string such as "INTEGER:-129".
inline Bytes opensslGen(const std::string &spec) {
    ASN1_TYPE *t = ASN1_generate_nconf(spec.c_str(), nullptr);
    if (t == nullptr) return {};
    unsigned char *der = nullptr;
    int len = i2d_ASN1_TYPE(t, &der);
    Bytes out;
    if (len > 0) out.assign(der, der + len);
    OPENSSL_free(der);
    ASN1_TYPE_free(t);
    return out;
}

// OpenSSL's DER for a generator configuration; the value is the one named
// by the line "asn1=..." of its default section.
inline Bytes opensslGenConf(const std::string &conf) {
    CONF *cnf = NCONF_new(nullptr);
    BIO *bio = BIO_new_mem_buf(conf.data(), static_cast<int>(conf.size()));
    Bytes out;
    long errLine = 0;
    if (NCONF_load_bio(cnf, bio, &errLine) > 0) {
        const char *top = NCONF_get_string(cnf, "default", "asn1");
        if (top != nullptr) {
            ASN1_TYPE *t = ASN1_generate_nconf(top, cnf);
            unsigned char *der = nullptr;
            int len = t != nullptr ? i2d_ASN1_TYPE(t, &der) : -1;
            if (len > 0) out.assign(der, der + len);
            OPENSSL_free(der);
            ASN1_TYPE_free(t);
        }
    }
    BIO_free(bio);
    NCONF_free(cnf);
    return out;
}

// OpenSSL's identifier and length octets for an element.
inline Bytes opensslHeader(int constructed, int length, int tag, int xclass) {
    unsigned char buf[16];
    unsigned char *p = buf;
    ASN1_put_object(&p, constructed, length, tag, xclass);
    return Bytes(buf, p);
}

} // namespace asn_test

#endif
