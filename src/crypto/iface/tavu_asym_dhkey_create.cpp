// Creator of the Diffie-Hellman key-pair set.
#include "crypto/dh/tavu_dh.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacedsa.h"

namespace {

// A length equal to SEC_BIGINT_MAX_BYTES passes and only a longer one is refused; crDhKeyObject
// applies this to all three numbers before handing TavuDh_setPara their raw pointers and lengths.
bool fits(const SEC_BigInt_S &n) { return n.length <= SEC_BIGINT_MAX_BYTES; }

} // namespace

uint32_t crDhKeyObject(TavuKeyGenSet **out, uint32_t, const SEC_PKEY_S *paramKey, uint32_t) {
    static const char *const kAllocText = "crDhKeyObject : Memory Allocation failed";
    if (paramKey == nullptr || paramKey->body == nullptr) return SEC_ERR_INVALID_ARG;
    // The parameter key's body is the parameter record itself: p, g, q.
    const SEC_DlPara_S *para = static_cast<const SEC_DlPara_S *>(paramKey->body);
    // Checked before anything is allocated, so an oversized number can return without cleanup.
    if (!fits(para->first) || !fits(para->second) || !fits(para->third)) return SEC_ERR_INVALID_PKEY;
    TavuKeyGenSet *set = TavuKeyGenSet_new(kAllocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    set->codec = TavuAsymNew(TavuAsymDsaCodec_ctor);
    // From here the set exists, so failures return through TavuKeyGenSet_fail with the set instead
    // of a bare code.
    if (set->codec == nullptr) return TavuKeyGenSet_fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    TavuDhKeyGen *gen = TavuAsymNew(TavuDhKeyGen_ctor);
    set->gen = gen;
    if (gen == nullptr) return TavuKeyGenSet_fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    TavuDh_setPara(gen, para->first.value, para->first.length, para->second.value, para->second.length,
                   para->third.value, para->third.length);
    *out = set;
    // The caller's pointer is written on this path alone; after an error it keeps its old value.
    return SEC_SUCCESS;
}
