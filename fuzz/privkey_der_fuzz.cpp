// The DER private-key decoders: the first byte picks RSA, DSA or DH.
#include <cstddef>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/pki/x509_pkey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const uint32_t kTypes[] = {CID_RSA, CID_DSA, CID_DH};
    const uint32_t type = kTypes[data[0] % 3];
    uint32_t used = 0;
    SEC_PKEY_S *key = SEC_decodePrivKey(type, data + 1, static_cast<uint32_t>(size - 1), &used);
    if (key != nullptr) {
        if (used > size - 1) __builtin_trap();
        CRYPT_PKEY_free(key);
    }
    return 0;
}
