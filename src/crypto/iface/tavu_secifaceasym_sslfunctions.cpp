// Key objects of the public-key interface: create, release, inspect, copy.
#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "tavu_sftposal.h"

namespace {

// Wipes and frees an owned block; clears the caller's pointer.
template <class T> void wipeFree(T *&p, uint32_t bytes) {
    // bytes must cover the whole allocation, since it alone decides how much is wiped. Blocks that
    // p itself owns have to be released first, because the wipe erases the pointers to them.
    if (p == nullptr) return;
    SEC_cleanse(p, bytes);
    tavu_sftp_free(p);
    p = nullptr;
}

// The three parameter numbers are stored inside the record, so one wipe covers them.
void freeDlPara(SEC_DlKey_S *body) { wipeFree(body->para, sizeof(SEC_DlPara_S)); }

void freeEcPara(SEC_EcPara_S *&para) {
    // The cofactor is a separate allocation reached only through para, so it has to go first.
    if (para == nullptr) return;
    wipeFree(para->cofactor, sizeof(SEC_BigInt_S));
    wipeFree(para, sizeof(SEC_EcPara_S));
}

// Releases the body of a known type and clears type and body. 0, or -1 for a
// type this module does not know (the key is then left untouched).
int releaseBody(SEC_PKEY_S *key) {
    switch (key->type) {
    case 0:
        break;
    case CID_RSA: {
        auto *rsa = static_cast<SEC_RsaKey_S *>(key->body);
        if (rsa != nullptr) {
            // An RSA body whose number array was never filled (a failed copy)
            // has no numbers to wipe.
            wipeFree(rsa->numbers, SEC_rsaNumberCount(rsa->kind) * sizeof(SEC_BigInt_S));
            // The body goes last: the number array and the kind that gives its size are both read
            // from it.
            wipeFree(rsa, sizeof(SEC_RsaKey_S));
        }
        break;
    }
    case CID_DSA:
    case CID_DH: {
        auto *dl = static_cast<SEC_DlKey_S *>(key->body);
        if (dl != nullptr) {
            freeDlPara(dl);
            wipeFree(dl, sizeof(SEC_DlKey_S));
        }
        break;
    }
    case CID_ECDSA:
    case CID_ECDH: {
        auto *ec = static_cast<SEC_EcKey_S *>(key->body);
        if (ec != nullptr) {
            freeEcPara(ec->para);
            wipeFree(ec->pub, sizeof(SEC_EcPoint_S));
            wipeFree(ec->priv, sizeof(SEC_BigInt_S));
            wipeFree(ec, sizeof(SEC_EcKey_S));
        }
        break;
    }
    default:
        return -1;
    }
    key->type = 0;
    key->body = nullptr;
    return 0;
}

// An oversized length is cut to SEC_BIGINT_MAX_BYTES, so a corrupt source cannot overrun either
// array. Bytes of dst past the new length keep their old content; length alone marks the valid
// part.
void copyBigInt(SEC_BigInt_S *dst, const SEC_BigInt_S *src) {
    uint32_t n = src->length <= SEC_BIGINT_MAX_BYTES ? src->length : SEC_BIGINT_MAX_BYTES;
    dst->length = n;
    tavu_sftp_memcpy(dst->value, src->value, n);
}

// dst must arrive zeroed: a half that is absent leaves its pointer unset, and the failure path
// releases both pointers. A half that kind announces but whose pointer is null is skipped without
// an error. The parameters are not copied; CRYPT_PKEY_copyParam does that.
uint32_t copyEcKey(const SEC_EcKey_S *src, SEC_EcKey_S *dst) {
    dst->kind = src->kind;
    dst->para = nullptr;
    if ((src->kind & SEC_PKEY_KIND_PUBLIC) != 0 && src->pub != nullptr) {
        if (tavu_sftp_calloc(&dst->pub, 1, sizeof(SEC_EcPoint_S)) != 0) goto fail;
        copyBigInt(&dst->pub->x, &src->pub->x);
        copyBigInt(&dst->pub->y, &src->pub->y);
        dst->pub->compressed = src->pub->compressed;
    }
    if ((src->kind & SEC_PKEY_KIND_PRIVATE) != 0 && src->priv != nullptr) {
        if (tavu_sftp_calloc(&dst->priv, 1, sizeof(SEC_BigInt_S)) != 0) goto fail;
        copyBigInt(dst->priv, src->priv);
    }
    return 0;
fail:
    SEC_LOG(SEC_LOG_ERROR, "CRYPT_copyECKey : Memory Allocation failed");
    wipeFree(dst->pub, sizeof(SEC_EcPoint_S));
    wipeFree(dst->priv, sizeof(SEC_BigInt_S));
    return SEC_ERR_MALLOC_FAIL;
}

// CRYPT_PKEY_copy calls this after TavuPkeyCheck has accepted the type, so the default case stands
// for the two EC types.
size_t bodySize(uint32_t type) {
    switch (type) {
    case CID_RSA: return sizeof(SEC_RsaKey_S);
    case CID_DSA:
    case CID_DH: return sizeof(SEC_DlKey_S);
    default: return sizeof(SEC_EcKey_S);
    }
}

} // namespace

// Maps 33 to 39 onto 0 to 6, for example 39 to 6, and anything outside to 0. Type 33 gives 0 as
// well, so callers that reject 0 turn it away too.
uint32_t CRYPT_keyTypeIndex(uint32_t type) { return (type >= 33 && type <= 39) ? type - 33 : 0; }

// The zeroed record has type 0 and no body, a state that CRYPT_PKEY_free accepts, so a key that
// was never filled can be released normally.
SEC_PKEY_S *CRYPT_PKEY_new(void) {
    SEC_PKEY_S *key = nullptr;
    if (tavu_sftp_calloc(&key, 1, sizeof(SEC_PKEY_S)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_new : Memory Allocation failed");
        return nullptr;
    }
    key->count = 1;
    return key;
}

// Drops one reference and releases body and record only when the last one goes. If the type is
// unknown, the count is put back to 1 and the record stays allocated, since its body cannot be
// released.
void CRYPT_PKEY_free(SEC_PKEY_S *key) {
    if (key == nullptr || key->count == 0) return;
    key->count--;
    if (key->count != 0) return;
    if (releaseBody(key) != 0) {
        key->count++;
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_free : Invalid key");
        return;
    }
    tavu_sftp_free(key);
}

uint32_t CRYPT_PKEY_type(const SEC_PKEY_S *key) { return key == nullptr ? SEC_ERR_INVALID_ARG : key->type; }

// Returns 0 when the size cannot be told. RSA uses the size stored in the body; the other types
// derive it from their parameters, so a key fresh from CRYPT_PKEY_copy gives 0 for them until
// CRYPT_PKEY_copyParam has run.
uint32_t CRYPT_PKEY_bits(const SEC_PKEY_S *key) {
    if (key == nullptr || key->body == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_bits : Null Key");
        return 0;
    }
    switch (key->type) {
    case CID_RSA:
        return static_cast<const SEC_RsaKey_S *>(key->body)->bits;
    case CID_DSA:
    case CID_DH: {
        const SEC_DlPara_S *para = static_cast<const SEC_DlKey_S *>(key->body)->para;
        if (para == nullptr) {
            if (key->type == CID_DSA) SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_bits : Invalid Key");
            return 0;
        }
        return 8 * para->first.length;
    }
    case CID_ECDSA:
    case CID_ECDH: {
        const SEC_EcPara_S *para = static_cast<const SEC_EcKey_S *>(key->body)->para;
        // Prime fields are counted in whole bytes: a 66-byte prime gives 528, even if its top bits
        // are zero. Binary fields report their exact degree.
        if (para != nullptr && para->fieldKind == SEC_EC_FIELD_PRIME) return 8 * para->field.prime.length;
        if (para != nullptr && para->fieldKind == SEC_EC_FIELD_BINARY) return para->field.binary.degree;
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_bits : Invalid Key");
        return 0;
    }
    default:
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_bits :: Algorithm not Supported");
        return 0;
    }
}

// Rounds up to whole bytes: 233 bits give 30. A size of 0 from CRYPT_PKEY_bits stays 0.
uint32_t CRYPT_PKEY_bytes(const SEC_PKEY_S *key) { return (CRYPT_PKEY_bits(key) + 7) / 8; }

// The key's kind and the error codes share the return value, so compare the result with the
// SEC_PKEY_KIND_ constants.
uint32_t CRYPT_PKEY_privORpub(const SEC_PKEY_S *key) {
    if (key == nullptr) return SEC_ERR_INVALID_ARG;
    if (key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    switch (key->type) {
    case CID_RSA:
    case CID_DSA:
    case CID_ECDSA:
    case CID_DH:
    case CID_ECDH:
        // Every body starts with its kind.
        return *static_cast<const uint32_t *>(key->body);
    default:
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_privORpub :: Algorithm not Supported");
        return SEC_ERR_INVALID_ALGID;
    }
}

// Decides whether src can be copied; dst is only tested for null. The kind is read through the
// first word of the body before the type is known, so every body must start with it. RSA also
// needs its number array.
uint32_t TavuPkeyCheck(const SEC_PKEY_S *src, const SEC_PKEY_S *dst) {
    if (src == nullptr || dst == nullptr) return SEC_ERR_INVALID_ARG;
    if (src->body == nullptr) return SEC_ERR_INVALID_PKEY;
    uint32_t kind = *static_cast<const uint32_t *>(src->body);
    bool kindOk = kind >= SEC_PKEY_KIND_PUBLIC && kind <= SEC_PKEY_KIND_PAIR;
    switch (src->type) {
    case CID_RSA:
        return (kindOk && static_cast<const SEC_RsaKey_S *>(src->body)->numbers != nullptr) ? 0u : static_cast<uint32_t>(SEC_ERR_INVALID_PKEY);
    case CID_DSA:
    case CID_ECDSA:
    case CID_DH:
    case CID_ECDH:
        return kindOk ? 0u : static_cast<uint32_t>(SEC_ERR_INVALID_PKEY);
    default:
        SEC_LOG(SEC_LOG_ERROR, "TavuPkeyCheck : Algorithm not Supported");
        return SEC_ERR_INVALID_PKEY;
    }
}

// Replaces the body of dst with a copy of src but leaves DSA, DH and EC parameters out. The old
// body is released first, so a failed allocation leaves dst empty. dst keeps its own count,
// because the holders of that record do not change.
uint32_t CRYPT_PKEY_copy(const SEC_PKEY_S *src, SEC_PKEY_S *dst) {
    uint32_t rc = TavuPkeyCheck(src, dst);
    if (rc != 0) return rc;
    if (src == dst) return 0; // releasing dst would destroy the source
    uint32_t count = dst->count;
    if (releaseBody(dst) != 0) {
        // A destination of a type we cannot release keeps its body: dropping
        // the pointer would leak it, and overwriting it is unsound.
        return SEC_ERR_INVALID_PKEY;
    }
    void *body = nullptr;
    if (tavu_sftp_calloc(&body, 1, bodySize(src->type)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_copy : Memory Allocation failed");
        dst->count = count;
        return SEC_ERR_MALLOC_FAIL;
    }
    // Type and body are attached before the fields are filled, so after a failed copy
    // CRYPT_PKEY_free can still find and release what was allocated.
    dst->type = src->type;
    dst->body = body;
    switch (src->type) {
    case CID_RSA:
        rc = TavuRsa_copyKey(static_cast<const SEC_RsaKey_S *>(src->body), static_cast<SEC_RsaKey_S *>(body));
        break;
    case CID_DSA:
    case CID_DH: {
        auto *s = static_cast<const SEC_DlKey_S *>(src->body);
        auto *d = static_cast<SEC_DlKey_S *>(body);
        d->kind = s->kind;
        copyBigInt(&d->pub, &s->pub);
        copyBigInt(&d->priv, &s->priv);
        d->para = nullptr;
        break;
    }
    default:
        rc = copyEcKey(static_cast<const SEC_EcKey_S *>(src->body), static_cast<SEC_EcKey_S *>(body));
        break;
    }
    dst->count = count;
    return rc;
}

// Completes a key made by CRYPT_PKEY_copy with its domain parameters. Both keys need a body and
// exactly the same type, so ECDSA and ECDH keys do not mix. RSA has no such parameters and is
// refused.
uint32_t CRYPT_PKEY_copyParam(const SEC_PKEY_S *src, SEC_PKEY_S *dst) {
    if (src == nullptr || dst == nullptr) return SEC_ERR_INVALID_ARG;
    if (src->body == nullptr || dst->body == nullptr) return SEC_ERR_INVALID_PKEY;
    if (src->type != dst->type) return SEC_ERR_KEYPAIR_MISMATCH;
    switch (src->type) {
    case CID_RSA:
        return SEC_ERR_UNDEFINED_KEY_OP;
    case CID_DSA:
    case CID_DH: {
        auto *s = static_cast<const SEC_DlKey_S *>(src->body);
        auto *d = static_cast<SEC_DlKey_S *>(dst->body);
        if (s->para == nullptr) {
            SEC_logErrorCode(__FILE__, __LINE__, SEC_ERR_INVALID_PKEY);
            return SEC_ERR_INVALID_PKEY;
        }
        if (s->para == d->para) return 0;
        if (d->para == nullptr && tavu_sftp_calloc(&d->para, 1, sizeof(SEC_DlPara_S)) != 0) {
            SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_copyParam : Memory Allocation failed");
            return SEC_ERR_MALLOC_FAIL;
        }
        copyBigInt(&d->para->first, &s->para->first);
        copyBigInt(&d->para->second, &s->para->second);
        copyBigInt(&d->para->third, &s->para->third);
        return 0;
    }
    case CID_ECDSA:
    case CID_ECDH: {
        auto *s = static_cast<const SEC_EcKey_S *>(src->body);
        auto *d = static_cast<SEC_EcKey_S *>(dst->body);
        if (s->para == nullptr) {
            SEC_logErrorCode(__FILE__, __LINE__, SEC_ERR_INVALID_PKEY);
            return SEC_ERR_INVALID_PKEY;
        }
        // Needed before the cofactor is released below: with a shared parameter record, that
        // release would destroy the source's cofactor.
        if (s->para == d->para) return 0;
        if (d->para == nullptr && tavu_sftp_calloc(&d->para, 1, sizeof(SEC_EcPara_S)) != 0) {
            SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_copyParam : Memory Allocation failed");
            return SEC_ERR_MALLOC_FAIL;
        }
        // The old cofactor must go before the record copy overwrites the only pointer to it.
        wipeFree(d->para->cofactor, sizeof(SEC_BigInt_S));
        *d->para = *s->para;
        // The whole-record copy took the source's cofactor pointer: never
        // share it, the two keys free their parameters separately.
        d->para->cofactor = nullptr;
        if (s->para->cofactor != nullptr) {
            if (tavu_sftp_calloc(&d->para->cofactor, 1, sizeof(SEC_BigInt_S)) != 0) {
                SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_copyParam : Memory Allocation failed");
                // Drops the whole parameter record, so dst does not keep parameters that lack the
                // cofactor the source has.
                freeEcPara(d->para);
                return SEC_ERR_MALLOC_FAIL;
            }
            copyBigInt(d->para->cofactor, s->para->cofactor);
        }
        return 0;
    }
    default:
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_copyParam :: Algorithm not Supported");
        return SEC_ERR_UNDEFINED_KEY_OP;
    }
}
