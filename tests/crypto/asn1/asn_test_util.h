// Helpers of the ASN.1 tests: run an encoder into a fresh chain, a decoder
// over bytes, and collect the ASN.1 messages.
#ifndef TAVU_TEST_ASN_TEST_UTIL_H
#define TAVU_TEST_ASN_TEST_UTIL_H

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
