// Creator of the RSA key-pair set: a key generator with a prime generator
// of its own.
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/rsa/tavu_primeimpl.h"

uint32_t crRsaKeyObject(TavuKeyGenSet **out, uint32_t unused, const SEC_PKEY_S *paramKey, uint32_t unused2) {
    TavuPrimeImpl *pg = TavuAsymNew(TavuPrimeImpl_ctor);
    if (pg == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "crRsaKeyObject : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    return crRsaKeyObject_common(out, unused, paramKey, unused2, pg, 1);
}
