// The DigestInfo decoder of RSA signatures: the first byte picks the hash
// and the flags; the digest found must lie inside the input.
#include <cstddef>

#include "crypto/rsa/tavu_asn_decode_hashinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t hashId = 1 + (data[0] & 7) % 5;
    const uint8_t flags = static_cast<uint8_t>((data[0] >> 3) & 3);
    const uint8_t *in = data + 1;
    const uint32_t len = static_cast<uint32_t>(size - 1);
    const uint8_t *digest = nullptr;
    uint32_t digestLen = 0;
    if (SEC_decodeDigestInfo(in, len, &digest, &digestLen, hashId, flags) == 0) {
        if (digest < in || digest + digestLen > in + len) __builtin_trap();
    }
    return 0;
}
