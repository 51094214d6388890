// Creator of the elliptic-curve key-pair set.
#include "crypto/ec/tavu_ecdsa_keygen.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifaceec.h"

uint32_t crEcKeyObject(TavuKeyGenSet **out, uint32_t, const SEC_PKEY_S *paramKey, uint32_t) {
    static const char *const kAllocText = "crEcKeyObject : Memory Allocation failed";
    // Rejected before the first allocation, so there is nothing to release.
    if (paramKey == nullptr || paramKey->body == nullptr) return SEC_ERR_INVALID_ARG;
    // The parameter key's body is the parameter record itself.
    const SEC_EcPara_S *para = static_cast<const SEC_EcPara_S *>(paramKey->body);
    TavuKeyGenSet *set = TavuKeyGenSet_new(kAllocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    TavuAsymEcCodec *codec = TavuAsymNew(TavuAsymEcCodec_ctor);
    set->codec = codec;
    if (codec == nullptr) return TavuKeyGenSet_fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    // The codec takes the curve parameters first; if it refuses them, its own code is what the
    // caller receives.
    uint32_t rc = TavuAsymEcCodec_setPara(codec, para);
    if (rc != SEC_SUCCESS) return TavuKeyGenSet_fail(set, "crEcKeyObject : SetPara failed", rc);
    uint32_t kind = TavuEcParaCurveKind(para);
    // Zero means the parameters match no usable curve kind. A binary field is then reported as
    // SEC_ERR_EC_FIELD, and any other field as SEC_ERR_INVALID_PKEY.
    if (kind == 0) {
        const uint32_t code = para->fieldKind == SEC_EC_FIELD_BINARY ? static_cast<uint32_t>(SEC_ERR_EC_FIELD)
                                                                     : static_cast<uint32_t>(SEC_ERR_INVALID_PKEY);
        return TavuKeyGenSet_fail(set, nullptr, code);
    }
    TavuEcdsaKeyGen *gen = nullptr;
    // No constructor runs for this object; TavuEcParaToKeyGen is given the raw storage together
    // with the curve kind.
    if (tavu_sftp_malloc(&gen, sizeof(*gen)) != 0) return TavuKeyGenSet_fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    set->gen = gen;
    // The conversion yields just true or false, so there is no specific code to pass on and the
    // caller gets a plain 1.
    if (!TavuEcParaToKeyGen(gen, para, kind)) return TavuKeyGenSet_fail(set, nullptr, 1);
    *out = set;
    return SEC_SUCCESS;
}
