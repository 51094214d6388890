// Base64 decoder: any text decodes or fails cleanly, and what decodes is no
// longer than three bytes per four characters.
#include "crypto/common/sec_common.h"
#include "fuzz_support.h"
#include "tavu_sftposal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string t = tavu_fuzz::text(data, size);
    uint32_t len = 0;
    uint8_t *out = SEC_decodeBase64(t.c_str(), &len);
    if (out != nullptr) {
        if (len > (tavu_sftp_strlen(t.c_str()) / 4 + 1) * 3) __builtin_trap();
        tavu_sftp_free(out);
    }
    return 0;
}
