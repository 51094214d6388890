// Creators of the RSA encryption and decryption sets, and the padding
// selection.
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/rsa/tavu_mgfimpl.h"
#include "crypto/rsa/tavu_rsa.h"
#include "crypto/rsa/tavu_rsaoaep.h"

namespace {

// The OAEP objects of padding code 8: the OAEP encryptor or decryptor takes
// the operation slot and the raw RSA object moves below it; one SHA-1 runs
// under MGF1, the other hashes the label.
uint32_t addOaep(TavuAsymOpSet *set, bool encrypt, const char *allocText) {
    void **slot = set->obj;
    const uint32_t opSlot = encrypt ? TAVU_OPSET_ENCRYPTOR : TAVU_OPSET_DECRYPTOR;
    void *oaep = encrypt ? static_cast<void *>(TavuAsymNew(TavuRsaOaepEnc_ctor))
                         : static_cast<void *>(TavuAsymNew(TavuRsaOaepDec_ctor));
    // Tested before any slot changes, so on failure the raw RSA object is still in its operation
    // slot and the set handed to the failure helper is consistent.
    if (oaep == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    // The raw object has to be copied out before the next line overwrites its slot, or the set
    // would lose its pointer. When encrypting, it moves from TAVU_OPSET_ENCRYPTOR to
    // TAVU_OPSET_RAW_PUB.
    slot[encrypt ? TAVU_OPSET_RAW_PUB : TAVU_OPSET_RAW_PRIV] = slot[opSlot];
    slot[opSlot] = oaep;
    // The raw object is read back from its new slot, because the operation slot now holds the OAEP
    // object itself.
    TavuRsaOaep_setRaw(oaep, slot[encrypt ? TAVU_OPSET_RAW_PUB : TAVU_OPSET_RAW_PRIV]);
    slot[TAVU_OPSET_DIGEST] = TavuAsymNew(TavuSha1_ctor);
    if (slot[TAVU_OPSET_DIGEST] == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    TavuMgfImpl *mgf = nullptr;
    if (tavu_sftp_malloc(&mgf, sizeof(*mgf)) != 0) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    // Constructed before it enters the slot, so that a later failure finds a finished object in
    // the set. The hash is passed as null here and supplied two steps below.
    TavuMgfImpl_ctor(mgf, nullptr);
    slot[TAVU_OPSET_MGF] = mgf;
    TavuMgfImpl_setHash(mgf, slot[TAVU_OPSET_DIGEST]);
    // A second SHA-1 object keeps the label hash's running state apart from the one MGF1 uses.
    slot[TAVU_OPSET_DIGEST2] = TavuAsymNew(TavuSha1_ctor);
    if (slot[TAVU_OPSET_DIGEST2] == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    if (encrypt)
        TavuRsaOaepEnc_setup(oaep, slot[TAVU_OPSET_DIGEST2], mgf);
    else
        TavuRsaOaepDec_setup(oaep, slot[TAVU_OPSET_DIGEST2], mgf);
    return SEC_SUCCESS;
}

// The RSA encryption and decryption sets: codec, operation object and its
// padding (for OAEP the raw object's).
uint32_t buildRsaEncSet(TavuAsymOpSet **out, uint32_t padding, bool encrypt) {
    const char *allocText = encrypt ? "crRsaEncObject : Memory Allocation failed" : "crRsaDecObject : Memory Allocation failed";
    TavuAsymOpSet *set = TavuAsymOpSet_new(allocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    void **slot = set->obj;
    slot[TAVU_OPSET_CODEC] = TavuAsymNew(TavuAsymRsaCodec_ctor);
    if (slot[TAVU_OPSET_CODEC] == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    // The local pointer matters later: addOaep may put another object in the slot, while op still
    // refers to the raw RSA object.
    void *op = encrypt ? static_cast<void *>(TavuAsymNew(TavuRsaPubEnc_ctor))
                       : static_cast<void *>(TavuAsymNew(TavuRsaPrivDec_ctor));
    slot[encrypt ? TAVU_OPSET_ENCRYPTOR : TAVU_OPSET_DECRYPTOR] = op;
    if (op == nullptr) return TavuAsymOpSet_fail(set, false, allocText, SEC_ERR_MALLOC_FAIL);
    if (padding == TAVU_RSA_PADDING_OAEP) {
        uint32_t rc = addOaep(set, encrypt, allocText);
        // addOaep has already passed the set to TavuAsymOpSet_fail, so calling that again here
        // would process the same set twice.
        if (rc != SEC_SUCCESS) return rc;
    }
    // This is also where an unknown padding code is caught, after the codec and the operation
    // object have been created; hence the failure call with the set.
    uint32_t rc = tavu_allocate_padding(&padding, &slot[TAVU_OPSET_PAD]);
    if (rc != SEC_SUCCESS) return TavuAsymOpSet_fail(set, false, allocText, rc);
    // Uses op, not the operation slot. With OAEP the slot holds the OAEP object, and the padding
    // belongs to the raw object beneath it. The same setter serves the encryptor and the
    // decryptor.
    TavuRsaPubEnc_setPadding(op, slot[TAVU_OPSET_PAD]);
    *out = set;
    return SEC_SUCCESS;
}

// Builds the private-encrypt and public-decrypt sets on top of crRSAEncDecObject, which supplies
// the codec and the padding; this part adds the operation object. There is no OAEP branch, because
// that code is already refused by tavu_allocate_padding_ex.
uint32_t buildRawSet(TavuAsymOpSet **out, uint32_t padding, bool privEnc) {
    const char *allocText =
        privEnc ? "crRsaPrivEncObject : Memory Allocation failed" : "crRsaPubDecObject : Memory Allocation failed";
    uint32_t status = 0;
    TavuAsymOpSet *set = crRSAEncDecObject(padding, &status);
    // A null set always comes with a failure code in status, and cleanup has been done by then.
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

// Chooses the padding object for public encryption and private decryption. The code is read
// through the pointer and never changed.
uint32_t tavu_allocate_padding(const uint32_t *padding, void **pad) {
    static const char *const kText = "tavu_allocate_padding : Memory Allocation failed";
    switch (*padding) {
    case TAVU_RSA_PADDING_PKCS1:
    // Both PKCS1 codes lead to type 2, the random-filled block that PKCS#1 uses for encryption.
    case TAVU_RSA_PADDING_PKCS1_TYPE2:
        return TavuAsymNewInto(pad, TavuRsaPadType2_ctor, kText);
    case TAVU_RSA_PADDING_NONE:
    // OAEP does its own padding above the raw RSA object, so that object gets the same no-padding
    // object as TAVU_RSA_PADDING_NONE.
    case TAVU_RSA_PADDING_OAEP:
        return TavuAsymNewInto(pad, TavuRsaPadNone_ctor, kText);
    case TAVU_RSA_PADDING_SSLV23:
        return TavuAsymNewInto(pad, TavuRsaPadSslv23_ctor, kText);
    default:
        SEC_LOG(SEC_LOG_ERROR, "tavu_allocate_padding : Invalid Padding");
        return SEC_ERR_UNDEFINED_PADDING;
    }
}

// The counterpart for private encryption and public decryption. It accepts fewer codes: OAEP and
// SSLV23 fall to the default and fail with SEC_ERR_UNDEFINED_PADDING.
uint32_t tavu_allocate_padding_ex(const uint32_t *padding, void **pad) {
    static const char *const kText = "tavu_allocate_padding_ex : Memory Allocation failed";
    switch (*padding) {
    case TAVU_RSA_PADDING_PKCS1:
    // Even the code named for type 2 gives type 1 here, the block type PKCS#1 uses for private-key
    // operations.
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

// Returns a set with codec and padding but no operation object; the caller must fill the encryptor
// or decryptor slot and attach the padding to it, as buildRawSet does. On failure the result is
// null and status says why.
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
    // Takes the address of the by-value parameter, so the caller's padding code is out of reach.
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
