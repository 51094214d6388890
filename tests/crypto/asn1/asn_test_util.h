// Helpers of the ASN.1 tests: run an encoder into a fresh chain, a decoder
// over bytes, and ask OpenSSL for the DER of the same value.
#ifndef TAVU_TEST_ASN_TEST_UTIL_H
#define TAVU_TEST_ASN_TEST_UTIL_H

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/conf.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/asn1/asn_buf.h"
#include "crypto/asn1/asn_common.h"
#include "support/test_support.h"

namespace asn_test {

using tavu_test::Bytes;

// The bytes an encoder wrote, or nullopt when it failed.
inline std::optional<Bytes> encodeWith(const std::function<uint32_t(AsnBuf *)> &enc) {
    AsnExpBuf *node = AsnExpBufNewWrite();
    if (node == nullptr) return std::nullopt;
    AsnBuf b;
    AsnBufInit(&b, node);
    uint32_t n = enc(&b);
    std::optional<Bytes> out;
    if (!AsnEncFailed(n) && !AsnBufWriteError(&b)) {
        AsnBufResetInReadMode(&b);
        Bytes bytes(n);
        if (AsnBufCopy(&b, bytes.data(), n) == n && AsnBufBytesLeft(&b) == 0) out = bytes;
    }
    AsnExpBufFreeChain(b.cur);
    return out;
}

// Runs a decoder over the bytes; *used receives its counter.
inline SEC_ErrCode decodeWith(const Bytes &in, const std::function<SEC_ErrCode(AsnBuf *, uint32_t *)> &dec,
                              uint32_t *used = nullptr) {
    AsnExpBuf node;
    AsnExpBufInitRead(&node, in.data(), static_cast<uint32_t>(in.size()));
    AsnBuf b;
    AsnBufInit(&b, &node);
    uint32_t counter = 0;
    SEC_ErrCode rc = dec(&b, &counter);
    if (used != nullptr) *used = counter;
    return rc;
}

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

// Collects the texts of the ASN.1 message hook while alive.
class MessageCapture {
  public:
    MessageCapture() : saved_(Asn1ErrorHook) {
        current() = this;
        Asn1ErrorHook = [](const char *text, int) { current()->texts.push_back(text); };
    }
    ~MessageCapture() {
        Asn1ErrorHook = saved_;
        current() = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    bool saw(const std::string &text) const {
        for (const auto &t : texts)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> texts;

  private:
    static MessageCapture *&current() {
        static MessageCapture *c = nullptr;
        return c;
    }
    AsnMessageHook saved_;
};

} // namespace asn_test

#endif
