// The public-key file readers (OpenSSH one-line and SSH2 "---- BEGIN SSH2
// PUBLIC KEY ----" forms), which also read the saved server keys.
#include "crypto/iface/sec_pkey.h"
#include "fuzz_support.h"
#include "ssh/tavu_ssh_load_pub_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = tavu_fuzz::writeScratch(data, size);
    SEC_PKEY_S *key = tavu_load_pub_key(path);
    if (key != nullptr) CRYPT_PKEY_free(key);
    return 0;
}
