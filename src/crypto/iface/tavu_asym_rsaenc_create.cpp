// Creators of the RSA encryption and decryption sets, and the padding
// selection.
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "crypto/rsa/tavu_rsa.h"

namespace {

// The RSA encryption and decryption sets: codec, operation object and its
// padding.
uint32_t buildRsaEncSet(TavuAsymOpSet **out, uint32_t padding, bool encrypt) {
    const char *allocText = encrypt ? "crRsaEncObject : Memory Allocation failed" : "crRsaDecObject : Memory Allocation failed";
    // The OAEP objects arrive with their own module; until then the code is
    // refused rather than run as raw RSA.
    if (padding == TAVU_RSA_PADDING_OAEP) return SEC_ERR_UNDEFINED_PADDING;
    TavuAsymOpSet *set = TavuAsymOpSet_new(allocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    void **slot = set->obj;
    slot[TAVU_OPSET_CODEC] = TavuAsymNew(TavuAsymRsaCodec_ctor);
    if (slot[TAVU_OPSET_CODEC] == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    void *op = encrypt ? static_cast<void *>(TavuAsymNew(TavuRsaPubEnc_ctor))
                       : static_cast<void *>(TavuAsymNew(TavuRsaPrivDec_ctor));
    slot[encrypt ? TAVU_OPSET_ENCRYPTOR : TAVU_OPSET_DECRYPTOR] = op;
    if (op == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    uint32_t rc = tavu_allocate_padding(&padding, &slot[TAVU_OPSET_PAD]);
    if (rc != SEC_SUCCESS) return TavuAsymOpSet_fail(set, false, allocText, rc);
    TavuRsaPubEnc_setPadding(op, slot[TAVU_OPSET_PAD]);
    *out = set;
    return SEC_SUCCESS;
}

uint32_t buildRawSet(TavuAsymOpSet **out, uint32_t padding, bool privEnc) {
    const char *allocText =
        privEnc ? "crRsaPrivEncObject : Memory Allocation failed" : "crRsaPubDecObject : Memory Allocation failed";
    uint32_t status = 0;
    TavuAsymOpSet *set = crRSAEncDecObject(padding, &status);
    if (set == nullptr) return status;
    void *op = privEnc ? static_cast<void *>(TavuAsymNew(TavuRsaPrivEnc_ctor))
                       : static_cast<void *>(TavuAsymNew(TavuRsaPubDec_ctor));
    set->obj[privEnc ? TAVU_OPSET_ENCRYPTOR : TAVU_OPSET_DECRYPTOR] = op;
    if (op == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    TavuRsaPubEnc_setPadding(op, set->obj[TAVU_OPSET_PAD]);
    *out = set;
    return SEC_SUCCESS;
}

} // namespace

uint32_t tavu_allocate_padding(const uint32_t *padding, void **pad) {
    static const char *const kText = "tavu_allocate_padding : Memory Allocation failed";
    switch (*padding) {
    case TAVU_RSA_PADDING_PKCS1:
    case TAVU_RSA_PADDING_PKCS1_TYPE2:
        return TavuAsymNewInto(pad, TavuRsaPadType2_ctor, kText);
    case TAVU_RSA_PADDING_NONE:
    case TAVU_RSA_PADDING_OAEP:
        return TavuAsymNewInto(pad, TavuRsaPadNone_ctor, kText);
    case TAVU_RSA_PADDING_SSLV23:
        return TavuAsymNewInto(pad, TavuRsaPadSslv23_ctor, kText);
    default:
        SEC_LOG(SEC_LOG_ERROR, "tavu_allocate_padding : Invalid Padding");
        return SEC_ERR_UNDEFINED_PADDING;
    }
}

uint32_t tavu_allocate_padding_ex(const uint32_t *padding, void **pad) {
    static const char *const kText = "tavu_allocate_padding_ex : Memory Allocation failed";
    switch (*padding) {
    case TAVU_RSA_PADDING_PKCS1:
    case TAVU_RSA_PADDING_PKCS1_TYPE2:
        return TavuAsymNewInto(pad, TavuRsaPadType1_ctor, kText);
    case TAVU_RSA_PADDING_NONE:
        return TavuAsymNewInto(pad, TavuRsaPadNone_ctor, kText);
    default:
        SEC_LOG(SEC_LOG_ERROR, "tavu_allocate_padding_ex : Invalid Padding");
        return SEC_ERR_UNDEFINED_PADDING;
    }
}

uint32_t crRsaEncObject(TavuAsymOpSet **out, uint32_t padding, uint32_t, uint32_t) {
    return buildRsaEncSet(out, padding, true);
}

uint32_t crRsaDecObject(TavuAsymOpSet **out, uint32_t padding, uint32_t, uint32_t) {
    return buildRsaEncSet(out, padding, false);
}

TavuAsymOpSet *crRSAEncDecObject(uint32_t padding, uint32_t *status) {
    TavuAsymOpSet *set = TavuAsymOpSet_new("crRSAEncDecObject : Memory Allocation failed");
    if (set == nullptr) {
        *status = SEC_ERR_MALLOC_FAIL;
        return nullptr;
    }
    set->obj[TAVU_OPSET_CODEC] = TavuAsymNew(TavuAsymRsaCodec_ctor);
    if (set->obj[TAVU_OPSET_CODEC] == nullptr) {
        *status = TavuAsymOpSet_fail(set, false, "crRSAEncDecObject : Memory Allocation failed", SEC_ERR_MALLOC_FAIL);
        return nullptr;
    }
    uint32_t rc = tavu_allocate_padding_ex(&padding, &set->obj[TAVU_OPSET_PAD]);
    if (rc != SEC_SUCCESS) {
        *status = TavuAsymOpSet_fail(set, false, "crRSAEncDecObject : Padding Allocation failed", rc);
        return nullptr;
    }
    *status = SEC_SUCCESS;
    return set;
}

uint32_t crRsaPrivEncObject(TavuAsymOpSet **out, uint32_t padding, uint32_t, uint32_t) {
    return buildRawSet(out, padding, true);
}

uint32_t crRsaPubDecObject(TavuAsymOpSet **out, uint32_t padding, uint32_t, uint32_t) {
    return buildRawSet(out, padding, false);
}
