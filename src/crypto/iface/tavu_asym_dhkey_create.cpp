// Creator of the Diffie-Hellman key-pair set.
#include "crypto/dh/tavu_dh.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacedsa.h"

namespace {

bool fits(const SEC_BigInt_S &n) { return n.length <= SEC_BIGINT_MAX_BYTES; }

uint32_t fail(TavuKeyGenSet *set, const char *text, uint32_t code) {
    TavuKeyGenSet_destroy(set);
    tavu_sftp_free(set);
    if (text != nullptr) SEC_LOG(SEC_LOG_ERROR, "%s", text);
    return code;
}

} // namespace

uint32_t crDhKeyObject(TavuKeyGenSet **out, uint32_t, const SEC_PKEY_S *paramKey, uint32_t) {
    static const char *const kAllocText = "crDhKeyObject : Memory Allocation failed";
    if (paramKey == nullptr || paramKey->body == nullptr) return SEC_ERR_INVALID_ARG;
    // The parameter key's body is the parameter record itself: p, g, q.
    const SEC_DlPara_S *para = static_cast<const SEC_DlPara_S *>(paramKey->body);
    if (!fits(para->first) || !fits(para->second) || !fits(para->third)) return SEC_ERR_INVALID_PKEY;
    TavuKeyGenSet *set = nullptr;
    if (tavu_sftp_calloc(&set, 1, sizeof(*set)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", kAllocText);
        return SEC_ERR_MALLOC_FAIL;
    }
    set->codec = TavuAsymNew(TavuAsymDsaCodec_ctor);
    if (set->codec == nullptr) return fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    TavuDhKeyGen *gen = TavuAsymNew(TavuDhKeyGen_ctor);
    set->gen = gen;
    if (gen == nullptr) return fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    TavuDh_setPara(gen, para->first.value, para->first.length, para->second.value, para->second.length,
                   para->third.value, para->third.length);
    *out = set;
    return SEC_SUCCESS;
}
