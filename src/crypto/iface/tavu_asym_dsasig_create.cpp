// Creators of the DSA sign and verify sets.
#include "crypto/dsa/tavu_dsa.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacedsa.h"

namespace {

uint32_t buildDsaSigSet(TavuAsymOpSet **out, uint32_t digestCid, bool sign) {
    const char *allocText = sign ? "crDsaSigObject : Memory Allocation failed" : "crDsaVriObject : Memory Allocation failed";
    TavuAsymOpSet *set = TavuAsymOpSet_new(allocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    void **slot = set->obj;
    slot[TAVU_OPSET_CODEC] = TavuAsymNew(TavuAsymDsaCodec_ctor);
    if (slot[TAVU_OPSET_CODEC] == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
    void *op = sign ? static_cast<void *>(TavuAsymNew(TavuDsaGen_ctor)) : static_cast<void *>(TavuAsymNew(TavuDsaVri_ctor));
    slot[sign ? TAVU_OPSET_SIGNER : TAVU_OPSET_VERIFIER] = op;
    if (op == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
    TavuAsymSigWr *wr = nullptr;
    if (tavu_sftp_malloc(&wr, sizeof(*wr)) != 0) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
    slot[sign ? TAVU_OPSET_SIGWR : TAVU_OPSET_VERWR] = wr;
    TavuAsymSigWr_init(wr);
    uint32_t hashId = digestCid;
    uint32_t rc = tavu_allocate_hash(&slot[TAVU_OPSET_DIGEST], &hashId);
    if (rc != SEC_SUCCESS) return TavuAsymOpSet_fail(set, true, allocText, rc);
    TavuAsymWr_setObject(wr, op);
    TavuAsymWr_setDigest(wr, slot[TAVU_OPSET_DIGEST]);
    *out = set;
    return SEC_SUCCESS;
}

} // namespace

uint32_t crDsaSigObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return buildDsaSigSet(out, digestCid, true);
}

uint32_t crDsaVriObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return buildDsaSigSet(out, digestCid, false);
}
