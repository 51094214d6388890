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

#endif
