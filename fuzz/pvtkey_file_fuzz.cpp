// A private-key file reader (TAVU_FUZZ_KIND: 1 OpenSSH PEM, 2 SSH COM,
// 3 PuTTY). The first byte's low bit reads with the seeds' passphrase, the
// rest is the file.
#include "crypto/iface/sec_pkey.h"
#include "fuzz_support.h"
#include "ssh/tavu_ssh_load_pvt_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool withPass = (data[0] & 1) != 0;
    const uint8_t *pass = withPass ? tavu_fuzz::passBytes() : nullptr;
    const uint32_t passLen = withPass ? tavu_fuzz::passLen() : 0;
    const char *path = tavu_fuzz::writeScratch(data + 1, size - 1);
#if TAVU_FUZZ_KIND == 1
    SEC_PKEY_S *key = tavu_load_openssh_pvt_key(path, pass, passLen, 1);
#elif TAVU_FUZZ_KIND == 2
    SEC_PKEY_S *key = tavu_load_pvt_key_ssh_com(pass, path, passLen, 1);
#elif TAVU_FUZZ_KIND == 3
    SEC_PKEY_S *pub = nullptr;
    SEC_PKEY_S *key = tavu_load_pvt_key_putty(path, pass, passLen, &pub, 1);
    if (pub != nullptr) CRYPT_PKEY_free(pub);
#else
#error "TAVU_FUZZ_KIND names the reader"
#endif
    if (key != nullptr) CRYPT_PKEY_free(key);
    return 0;
}
