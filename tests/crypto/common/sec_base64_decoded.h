// The base64 decoder's result as the tests read it.
#ifndef TAVU_TEST_SEC_BASE64_DECODED_H
#define TAVU_TEST_SEC_BASE64_DECODED_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace base64test {

// The result as bytes; `ok` false for a null result.
struct Decoded {
    bool ok;
    tavu_test::Bytes bytes;
    uint32_t length; // as stored by the decoder (sentinel when untouched)
};

inline constexpr uint32_t kUntouched = 0xDEADBEEF;

inline Decoded decode(const char *text) {
    Decoded d{false, {}, kUntouched};
    uint8_t *out = SEC_decodeBase64(text, &d.length);
    if (out != nullptr) {
        d.ok = true;
        d.bytes.assign(out, out + d.length);
        tavu_sftp_free(out);
    }
    return d;
}

} // namespace base64test

#endif
