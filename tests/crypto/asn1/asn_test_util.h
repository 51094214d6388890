// Helpers of the ASN.1 tests: run an encoder into a fresh chain, a decoder
// over bytes, a member or a record through the engine, and collect the
// ASN.1 messages.
#ifndef TAVU_TEST_ASN_TEST_UTIL_H
#define TAVU_TEST_ASN_TEST_UTIL_H

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/asn1/asn_buf.h"
#include "crypto/asn1/asn_common.h"
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_template.h"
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

inline AsnMemberDesc plainMember(const AsnTypeDesc &t, uint16_t tagging = ASN_TAG_NONE, uint32_t tagNum = 0, uint16_t flags = 0) {
    return AsnMemberDesc{&t, tagNum, tagging, flags, 0, 0, nullptr};
}

// Encodes a value through the type's member-level encoder (with its EXPLICIT
// wrapper, if any).
inline std::optional<Bytes> encodeMember(const AsnMemberDesc &m, void *value) {
    return encodeWith([&](AsnBuf *b) { return AsnEncMemberValue(b, value, &m); });
}

inline SEC_ErrCode decodeMember(const AsnMemberDesc &m, const Bytes &in, void *value, uint32_t *used = nullptr) {
    return decodeWith(in, [&](AsnBuf *b, uint32_t *counter) { return AsnDecMemberValue(b, value, counter, &m); }, used);
}

inline SEC_BigInt_S makeBigInt(const Bytes &b) {
    SEC_BigInt_S n{};
    n.length = static_cast<uint32_t>(b.size());
    if (!b.empty()) std::memcpy(n.value, b.data(), b.size());
    return n;
}

// Encodes a record with SEC_asnEncode; nullopt when it fails.
inline std::optional<Bytes> encodeRecord(void *record, const AsnTypeDesc &type, uint8_t flags = 0) {
    uint32_t len = 12345;
    uint8_t *der = SEC_asnEncode(record, &len, &type, flags);
    if (der == nullptr) {
        EXPECT_EQ(len, 0u);
        return std::nullopt;
    }
    EXPECT_EQ(der[len], 0) << "trailing zero";
    Bytes out(der, der + len);
    AsnFree(der);
    return out;
}

// A decoded record that releases itself.
template <class T> struct Decoded {
    T *rec = nullptr;
    const AsnTypeDesc *type = nullptr;
    uint32_t used = 0;
    Decoded(const Bytes &in, const AsnTypeDesc &t, uint8_t flags = 0) : type(&t) {
        rec = static_cast<T *>(SEC_asnDecode(in.data(), static_cast<uint32_t>(in.size()), &used, &t, flags));
    }
    ~Decoded() {
        if (rec != nullptr) {
            SEC_asnFree(rec, type, 0);
            AsnFree(rec);
        }
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
};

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
