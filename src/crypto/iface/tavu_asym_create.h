// Helpers shared by the asymmetric creators.
#ifndef TAVU_CRYPTO_TAVU_ASYM_CREATE_H
#define TAVU_CRYPTO_TAVU_ASYM_CREATE_H

#include "crypto/iface/tavu_asymop.h"
#include "tavu_sftposal.h"

// Allocates and constructs an object; null when memory runs out.
template <class T> T *TavuAsymNew(void (*ctor)(T *)) {
    T *obj = nullptr;
    if (tavu_sftp_malloc(&obj, sizeof(T)) != 0) return nullptr;
    ctor(obj);
    return obj;
}

// Allocates and constructs an object into *slot: 0, or 0x73010048 with
// allocText logged.
template <class T> uint32_t TavuAsymNewInto(void **slot, void (*ctor)(T *), const char *allocText) {
    T *obj = TavuAsymNew(ctor);
    if (obj == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s", allocText);
        return SEC_ERR_MALLOC_FAIL;
    }
    *slot = obj;
    return SEC_SUCCESS;
}

// A new empty operation set, or null with allocText logged.
TavuAsymOpSet *TavuAsymOpSet_new(const char *allocText);

// Releases a set after a failed build and logs text: the sign and verify sets
// through TavuAsymOpSet_destroy, the others through TavuAsymOpSet_free.
uint32_t TavuAsymOpSet_fail(TavuAsymOpSet *set, bool signSet, const char *text, uint32_t code);

// A new empty key-pair set, or null with allocText logged; and the release
// of one after a failed build (text, when given, logged).
TavuKeyGenSet *TavuKeyGenSet_new(const char *allocText);
uint32_t TavuKeyGenSet_fail(TavuKeyGenSet *set, const char *text, uint32_t code);

// The rest of a sign or verify set once its codec (slot 8) and operation
// object (slot 4 or 5) are in place: the wrapper (slot 1 or 2) and, with
// withDigest, the digest of digestCid (slot 0). 0 with *out set, or the
// code after the set was released and allocText logged.
uint32_t TavuAsymSigSet_finish(TavuAsymOpSet *set, bool sign, bool withDigest, uint32_t digestCid,
                               const char *allocText, TavuAsymOpSet **out);

// A sign or verify set of a codec and a signer or verifier.
template <class Codec, class Op>
uint32_t TavuAsymSigSet_build(TavuAsymOpSet **out, void (*codecCtor)(Codec *), void (*opCtor)(Op *), bool sign,
                              bool withDigest, uint32_t digestCid, const char *allocText) {
    TavuAsymOpSet *set = TavuAsymOpSet_new(allocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    set->obj[TAVU_OPSET_CODEC] = TavuAsymNew(codecCtor);
    if (set->obj[TAVU_OPSET_CODEC] == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
    void *op = TavuAsymNew(opCtor);
    set->obj[sign ? TAVU_OPSET_SIGNER : TAVU_OPSET_VERIFIER] = op;
    if (op == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
    return TavuAsymSigSet_finish(set, sign, withDigest, digestCid, allocText, out);
}

#endif
