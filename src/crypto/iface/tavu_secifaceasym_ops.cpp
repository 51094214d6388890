// Public-key operations of the CRYPT_ interface. Each encodes the key into a
// blob with its codec, has a creator build the objects of the operation,
// runs them through a wrapper and releases everything before it returns.
#include "crypto/iface/tavu_secifaceasym.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "crypto/dh/tavu_dh.h"
#include "crypto/iface/tavu_secifacedsa.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kPublicHalf = 1;
// 512 bytes is a 4096-bit modulus. TAVU_CRYPT_checkBits refuses longer ones, and the stack buffer
// in CRYPT_PKEY_checkKeyPairEx is sized by the same constant, so both limits move together.
constexpr uint32_t kMaxRsaBytes = 512;

// Tears down the objects of a step-wise context before freeing its record. An empty context is
// accepted, and because the caller's pointer is cleared, a second final call finds nullptr instead
// of freed memory.
void releaseSet(CRYPT_PKEY_CTX **ctx) {
    if (*ctx == nullptr) return;
    TavuAsymOpSet_destroy(*ctx);
    tavu_sftp_free(*ctx);
    *ctx = nullptr;
}

// Destroying the key blob and freeing its memory are separate steps. The blob must have gone
// through TavuAsymKey_ctor, even if encoding into it then failed.
void releaseBlob(TavuAsymKey *blob) {
    if (blob == nullptr) return;
    TavuAsymKey_free(blob);
    tavu_sftp_free(blob);
}

// CRYPT_keyTypeIndex answers 0 for a type it does not map, which is why 0 is an error here. The
// contents of the body are not examined.
uint32_t checkKey(const SEC_PKEY_S *key) {
    if (key == nullptr) return SEC_ERR_INVALID_ARG;
    if (key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    if (CRYPT_keyTypeIndex(key->type) == 0) return SEC_ERR_INVALID_ALGID;
    return SEC_SUCCESS;
}

// Calls keyEncode through the class record of the codec, so the codec that the creator put in the
// set decides how the key is laid out. blob must already be constructed.
uint32_t encodeKey(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key) {
    return TavuClassOf<TavuAsymCodecClass>(codec)->keyEncode(codec, blob, key);
}

// Significant bytes of a number record; false when its length is corrupt.
bool significant(const SEC_BigInt_S &n, const uint8_t **bytes, uint32_t *len) {
    if (n.length > SEC_BIGINT_MAX_BYTES) return false;
    // Leading zero bytes are skipped so that lengths can be compared as magnitudes: 00 01 00 01
    // with length 4 gives skip 1 and len 3. An all-zero or empty number gives len 0.
    uint32_t skip = 0;
    while (skip < n.length && n.value[skip] == 0) skip++;
    *bytes = n.value + skip;
    *len = n.length - skip;
    return true;
}

// The shared half of the two step-wise inits.
uint32_t opInit(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid, bool sign) {
    const char *allocText = sign ? "CRYPT_signInit_int : Memory Allocation failed" : "CRYPT_verifyInit : Memory Allocation failed";
    TavuAsymOpCreator creator =
        CRYPT_findAsymCreator(0, sign ? TavuAsym_signProviders : TavuAsym_verifyProviders, key->type);
    // An unsupported key type clears *ctx, while the later failures leave it as it was. Callers
    // should therefore start with nullptr, as CRYPT_sign does.
    if (creator == nullptr) {
        *ctx = nullptr;
        return SEC_ERR_UNDEFINED_KEY_OP;
    }
    // Only the verifying side, like encryption in rsaCrypt, puts an RSA key through the size
    // limits; signing goes straight on.
    if (!sign) {
        uint32_t rc = TAVU_CRYPT_checkBits(key);
        if (rc != SEC_SUCCESS) return rc;
    }
    // The set is built in a local and handed to *ctx only at the end. Failures after the creator
    // has succeeded release it here, so the caller never receives a half-made context.
    CRYPT_PKEY_CTX *set = nullptr;
    uint32_t rc = creator(&set, 0, 0, digestCid);
    if (rc != SEC_SUCCESS) return rc;
    TavuAsymKey *blob = nullptr;
    if (tavu_sftp_malloc(&blob, sizeof(*blob)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", allocText);
        releaseSet(&set);
        return SEC_ERR_MALLOC_FAIL;
    }
    // Construct before encoding: the failure path hands the blob to releaseBlob, which calls
    // TavuAsymKey_free on it.
    TavuAsymKey_ctor(blob);
    rc = encodeKey(set->obj[TAVU_OPSET_CODEC], blob, key);
    if (rc != SEC_SUCCESS) {
        if (sign) SEC_LOG(SEC_LOG_ERROR, "CRYPT_signInit_int : Key Encoding failed");
        releaseBlob(blob);
        releaseSet(&set);
        return rc;
    }
    TavuAsymSigWr *wr = static_cast<TavuAsymSigWr *>(set->obj[sign ? TAVU_OPSET_SIGWR : TAVU_OPSET_VERWR]);
    uint32_t status = 0;
    int ok = sign ? TavuAsymSigWr_setKey(wr, blob, &status) : TavuAsymVerWr_setKey(wr, blob, &status);
    // The operation object keeps its own copy of the key.
    wr->blob = nullptr;
    releaseBlob(blob);
    // Both signals must report success. If setKey returns 0 but leaves status at SEC_SUCCESS, the
    // caller still gets SEC_ERR_INVALID_PKEY and not a success code without a context.
    if (!ok || status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "%s", sign ? "CRYPT_signInit_int : Setkey failed" : "CRYPT_verifyInit : Setkey failed");
        releaseSet(&set);
        return status != SEC_SUCCESS ? status : SEC_ERR_INVALID_PKEY;
    }
    *ctx = set;
    return SEC_SUCCESS;
}

uint32_t checkInitArgs(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key) {
    RNGinitOnce();
    if (ctx == nullptr) return SEC_ERR_INVALID_ARG;
    return checkKey(key);
}

// The encryption and decryption entries share their flow.
uint32_t rsaCrypt(const SEC_PKEY_S *key, const uint8_t *in, uint32_t inLen, uint32_t padding, uint8_t *out,
                  uint32_t *outLen, bool encrypt) {
    uint32_t rc = CRYPT_checkAsymArgs(key, in, out, outLen);
    if (rc != SEC_SUCCESS) return rc;
    TavuAsymOpCreator creator =
        CRYPT_findAsymCreator(0, encrypt ? TavuAsym_rsaEncProviders : TavuAsym_rsaDecProviders, key->type);
    if (creator == nullptr) return SEC_ERR_UNDEFINED_KEY_OP;
    if (encrypt) {
        rc = TAVU_CRYPT_checkBits(key);
        if (rc != SEC_SUCCESS) return rc;
    }
    TavuAsymOpSet *set = nullptr;
    rc = creator(&set, padding, 0, 0);
    if (rc != SEC_SUCCESS) return rc;
    uint32_t status = 0;
    TavuAsymKey *blob = tavu_get_asym_key(key, set->obj[TAVU_OPSET_CODEC], &status);
    if (blob == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s",
                encrypt ? "CRYPT_pubKeyEncrypt : Asymetric key generation failed"
                        : "CRYPT_privKeyDecrypt : Asymetric key generation failed");
        rc = status;
    } else {
        TavuAsymEncWr wr;
        TavuAsymEncWr_init(&wr);
        // The wrapper lives on the stack and works on the operation object held by the set, so the
        // set is released only after the operation has finished.
        TavuAsymWr_setObject(&wr, set->obj[encrypt ? TAVU_OPSET_ENCRYPTOR : TAVU_OPSET_DECRYPTOR]);
        if (encrypt) {
            rc = TavuAsymEncWr_setKey(&wr, blob, kPublicHalf);
            if (rc == SEC_SUCCESS) rc = TavuAsymEncWr_enc(&wr, in, inLen, out, outLen);
        } else {
            rc = TavuAsymDecWr_setKey(&wr, blob, 0);
            if (rc == SEC_SUCCESS) rc = TavuAsymDecWr_dec(&wr, in, inLen, out, outLen);
        }
        releaseBlob(blob);
    }
    TavuAsymOpSet_free(set);
    tavu_sftp_free(set);
    return rc;
}

// Releases (wiping) the body of a key without freeing the record.
uint32_t releaseBody(SEC_PKEY_S *key) {
    if (key->body == nullptr) return SEC_SUCCESS;
    // The type is checked here because CRYPT_PKEY_free keeps a key whose type it does not know,
    // which would leave the temporary record below unreleased.
    switch (key->type) {
    case CID_RSA:
    case CID_DSA:
    case CID_ECDSA:
    case CID_DH:
    case CID_ECDH:
        break;
    default:
        return SEC_ERR_INVALID_ARG;
    }
    // The body moves to a temporary record with a count of 1, so CRYPT_PKEY_free takes the count
    // to 0 and really releases the body, whatever count the caller's key has. If the record cannot
    // be allocated, key stays unchanged.
    SEC_PKEY_S *holder = CRYPT_PKEY_new();
    if (holder == nullptr) return SEC_ERR_MALLOC_FAIL;
    holder->type = key->type;
    holder->body = key->body;
    CRYPT_PKEY_free(holder);
    key->type = 0;
    key->body = nullptr;
    return SEC_SUCCESS;
}

// The DH key halves a key agreement needs, or a code.
uint32_t dhHalf(const TavuAsymKey *blob, bool privatePart, TavuByteBuf *half) {
    uint32_t status = 0;
    const bool usable = privatePart ? (blob->kind == SEC_PKEY_KIND_PRIVATE || blob->kind == SEC_PKEY_KIND_PAIR)
                                    : (blob->kind == SEC_PKEY_KIND_PUBLIC || blob->kind == SEC_PKEY_KIND_PAIR);
    if (!usable) {
        SEC_LOG(SEC_LOG_ERROR, "The Key type is wrong");
        return SEC_ERR_INVALID_ARG;
    }
    *half = privatePart ? TavuAsymKey_getPrvKeyIdx(blob, &status) : TavuAsymKey_getPubKeyIdx(blob, &status);
    return status;
}

// Working state of one key agreement. It sits in a single block so that CRYPT_computeDHKey can
// wipe it with one SEC_cleanse; own holds the encoded private key.
struct DhWork {
    TavuDh dh;
    TavuAsymDsaCodec codec;
    TavuAsymKey own, peer;
    TavuNumKey y;
};

// Encodes both keys, loads the private half of own, decodes the peer's public number and derives
// the secret. It returns at the first failure without cleaning up, since the caller releases all
// of w. out must have room for the whole secret, because outLen is written here but not read.
uint32_t computeDh(DhWork *w, const SEC_PKEY_S *own, const SEC_PKEY_S *peer, uint8_t *out, uint32_t *outLen) {
    uint32_t rc = TavuAsymDsaCodec_keyEncode(&w->codec, &w->own, own);
    if (rc == SEC_SUCCESS) rc = TavuAsymDsaCodec_keyEncode(&w->codec, &w->peer, peer);
    if (rc != SEC_SUCCESS) return rc;
    TavuByteBuf prv{nullptr, 0}, pub{nullptr, 0};
    rc = dhHalf(&w->own, true, &prv);
    if (rc != SEC_SUCCESS) return rc;
    if (!TavuDh_setKey(&w->dh, prv.data, prv.length)) {
        SEC_LOG(SEC_LOG_FATAL, "Set Key failed");
        return 1;
    }
    rc = dhHalf(&w->peer, false, &pub);
    if (rc != SEC_SUCCESS) return rc;
    if (TavuNumKey_decode(&w->y, pub.data, pub.length) == 0) return SEC_ERR_INVALID_PKEY;
    // Starts as a failure, so a computation that does not set it is not taken for a success.
    uint32_t status = 1;
    TavuByteBuf secret = TavuDh_computeKey(&w->dh, &w->y, &status);
    if (status != SEC_SUCCESS) return status;
    // Word-padded: up to three leading zero bytes stay in the output, and
    // the SSH key exchange strips them when it writes K as an mpint.
    *outLen = secret.length - 2;
    // The first two bytes of the result are left out: a length of 258 gives 256 bytes of output.
    if (*outLen != 0) std::memcpy(out, secret.data + 2, *outLen);
    return SEC_SUCCESS;
}

} // namespace

uint32_t CRYPT_checkAsymArgs(const SEC_PKEY_S *key, const void *in, const void *out, const uint32_t *outLen) {
    RNGinitOnce();
    if (key == nullptr || in == nullptr || out == nullptr || outLen == nullptr) return SEC_ERR_INVALID_ARG;
    if (key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    if (CRYPT_keyTypeIndex(key->type) == 0) return SEC_ERR_INVALID_ALGID;
    return SEC_SUCCESS;
}

// The caller owns the returned blob and must both destroy it with TavuAsymKey_free and free its
// memory. On nullptr, *status tells an allocation failure from an encoding error.
TavuAsymKey *tavu_get_asym_key(const SEC_PKEY_S *key, void *codec, uint32_t *status) {
    TavuAsymKey *blob = nullptr;
    if (tavu_sftp_malloc(&blob, sizeof(*blob)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "tavu_get_asym_key : Memory Allocation failed");
        *status = SEC_ERR_MALLOC_FAIL;
        return nullptr;
    }
    TavuAsymKey_ctor(blob);
    *status = encodeKey(codec, blob, key);
    if (*status != SEC_SUCCESS) {
        releaseBlob(blob);
        return nullptr;
    }
    return blob;
}

// Screens the public numbers of an RSA key, with numbers[0] as the modulus and numbers[1] as the
// exponent; other key types pass unchecked. Comparisons use significant lengths, so zero padding
// cannot change the result. key must be non-null, and so must the body of an RSA key.
uint32_t TAVU_CRYPT_checkBits(const SEC_PKEY_S *key) {
    if (key->type != CID_RSA) return SEC_SUCCESS;
    const SEC_RsaKey_S *body = static_cast<const SEC_RsaKey_S *>(key->body);
    const uint8_t *n = nullptr, *e = nullptr;
    uint32_t nLen = 0, eLen = 0;
    if (body->numbers == nullptr || !significant(body->numbers[0], &n, &nLen) ||
        !significant(body->numbers[1], &e, &eLen))
        return SEC_ERR_INVALID_PKEY;
    if (nLen > kMaxRsaBytes) {
        SEC_LOG(SEC_LOG_ERROR,
                "TAVU_CRYPT_checkBits : Key modulus length is greater than maximum supported modulus length");
        return SEC_ERR_INVALID_PKEY;
    }
    // The exponent must be smaller than the modulus. At equal lengths the bytes are compared from
    // the most significant end, where memcmp order is numeric order. Two zero numbers both have
    // length 0, compare equal and are refused.
    if (nLen < eLen || (nLen == eLen && std::memcmp(n, e, nLen) <= 0)) {
        SEC_LOG(SEC_LOG_ERROR,
                "TAVU_CRYPT_checkBits : Key exponent length is gretaer than or equal to modulus length");
        return SEC_ERR_INVALID_PKEY;
    }
    // From 385 bytes up, that is above 3072 bits, the exponent may have at most 8 significant
    // bytes. A 512-byte modulus with exponent 01 00 01 has eLen 3 and passes; a 384-byte modulus
    // is not limited by this test.
    if (nLen >= 385 && eLen >= 9) {
        SEC_LOG(SEC_LOG_ERROR, "TAVU_CRYPT_checkBits : Key exponent length is too large");
        return SEC_ERR_INVALID_PKEY;
    }
    return SEC_SUCCESS;
}

// Only the digest part of the signature algorithm counts, so RSA, DSA, ECDSA and SM2 identifiers
// can share a result. 0 means the identifier is not known and must not be used as a digest.
uint32_t CRYPT_sigToDigestId(uint32_t sigCid) {
    switch (sigCid) {
    case CID_MD5WITHRSA:
        return CID_MD5;
    case CID_SHA1WITHRSA:
    case CID_SHA1WITHRSAOLD:
    case CID_DSAWITHSHA1:
    case CID_DSAWITHSHA1_2:
    case CID_ECDSAWITHSHA1:
    case CID_SM2DSAWITHSHA1:
        return CID_SHA1;
    case CID_ECDSAWITHSHA224:
        return CID_SHA224;
    case CID_ECDSAWITHSHA256:
    case CID_ECDSA192WITHSHA256:
    case CID_SHA256WITHRSAENCRYPTION:
    case CID_SM2DSAWITHSHA256:
        return CID_SHA256;
    case CID_ECDSAWITHSHA384:
    case CID_SHA384WITHRSAENCRYPTION:
        return CID_SHA384;
    case CID_ECDSAWITHSHA512:
    case CID_SHA512WITHRSAENCRYPTION:
        return CID_SHA512;
    case CID_SM2DSAWITHSM3:
        return CID_SM3;
    default:
        return 0;
    }
}

// ---- Signing ------------------------------------------------------------------------

uint32_t CRYPT_signInit(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid) {
    uint32_t rc = checkInitArgs(ctx, key);
    if (rc != SEC_SUCCESS) return rc;
    return CRYPT_signInit_int(ctx, key, digestCid);
}

// Skips the argument checks of CRYPT_signInit, so ctx, key and the key's body must already be
// known to be valid.
uint32_t CRYPT_signInit_int(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid) {
    return opInit(ctx, key, digestCid, true);
}

// The length is tested first, so an empty piece succeeds even with null data or a null context.
uint32_t CRYPT_signUpdate(CRYPT_PKEY_CTX *ctx, const uint8_t *data, uint32_t len) {
    if (len == 0) return SEC_SUCCESS;
    if (data == nullptr) return SEC_ERR_INVALID_ARG;
    if (ctx == nullptr) return SEC_ERR_INVALID_CTX;
    if (!TavuAsymSigWr_update(static_cast<TavuAsymSigWr *>(ctx->obj[TAVU_OPSET_SIGWR]), data, len)) {
        SEC_LOG(SEC_LOG_ERROR, "Hashing algorithm failed");
        return 1;
    }
    return SEC_SUCCESS;
}

// Consumes the context: past the first check it is released and *ctx cleared on every path,
// including failures, so signing again needs a new init. An error code from the wrapper is reduced
// to 1.
uint32_t CRYPT_signFinal(CRYPT_PKEY_CTX **ctx, uint8_t *sig, uint32_t *sigLen) {
    if (ctx == nullptr || *ctx == nullptr) return SEC_ERR_INVALID_CTX;
    if (sig == nullptr || sigLen == nullptr) {
        releaseSet(ctx);
        return SEC_ERR_INVALID_ARG;
    }
    uint32_t rc = TavuAsymSigWr_final(static_cast<TavuAsymSigWr *>((*ctx)->obj[TAVU_OPSET_SIGWR]), sig, sigLen);
    releaseSet(ctx);
    if (rc != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_signFinal: Signing failed");
        return 1;
    }
    return SEC_SUCCESS;
}

uint32_t CRYPT_sign(uint32_t digestCid, const SEC_PKEY_S *key, const uint8_t *data, uint32_t len, uint8_t *sig,
                    uint32_t *sigLen) {
    RNGinitOnce();
    if (key == nullptr || sig == nullptr || sigLen == nullptr) return SEC_ERR_INVALID_ARG;
    if (key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    // Data that is not there cannot be signed as if it were empty.
    if (data == nullptr && len != 0) return SEC_ERR_INVALID_ARG;
    CRYPT_PKEY_CTX *ctx = nullptr;
    uint32_t rc = CRYPT_signInit(&ctx, key, digestCid);
    if (rc != SEC_SUCCESS) return rc;
    if (data != nullptr && len != 0) {
        rc = CRYPT_signUpdate(ctx, data, len);
        if (rc != SEC_SUCCESS) {
            // Null outputs make the final call do nothing but release the context. Its
            // SEC_ERR_INVALID_ARG is dropped, so the caller sees the error of the update.
            CRYPT_signFinal(&ctx, nullptr, nullptr);
            return rc;
        }
    }
    return CRYPT_signFinal(&ctx, sig, sigLen);
}

// ---- Verifying ----------------------------------------------------------------------

uint32_t CRYPT_verifyInit(CRYPT_PKEY_CTX **ctx, const SEC_PKEY_S *key, uint32_t digestCid) {
    uint32_t rc = checkInitArgs(ctx, key);
    if (rc != SEC_SUCCESS) return rc;
    return opInit(ctx, key, digestCid, false);
}

// Unlike CRYPT_signUpdate, this treats a null pointer as an error even with length 0, so
// CRYPT_verify leaves the call out for empty data.
uint32_t CRYPT_verifyUpdate(CRYPT_PKEY_CTX *ctx, const uint8_t *data, uint32_t len) {
    if (data == nullptr) return SEC_ERR_INVALID_ARG;
    if (ctx == nullptr) return SEC_ERR_INVALID_CTX;
    if (!TavuAsymVerWr_update(static_cast<TavuAsymVerWr *>(ctx->obj[TAVU_OPSET_VERWR]), data, len)) {
        SEC_LOG(SEC_LOG_ERROR, "Hashing algorithm failed");
        return 1;
    }
    return SEC_SUCCESS;
}

uint32_t CRYPT_verifyFinal(CRYPT_PKEY_CTX **ctx, const uint8_t *sig, uint32_t sigLen) {
    if (ctx == nullptr || *ctx == nullptr) return SEC_ERR_INVALID_CTX;
    if (sig == nullptr || sigLen == 0) {
        releaseSet(ctx);
        return SEC_ERR_INVALID_ARG;
    }
    // The wrapper returns nonzero for a good signature. The sense is turned round below, so
    // SEC_SUCCESS means valid and 1 means the signature was not accepted.
    int valid = TavuAsymVerWr_final(static_cast<TavuAsymVerWr *>((*ctx)->obj[TAVU_OPSET_VERWR]), sig, sigLen);
    releaseSet(ctx);
    if (!valid) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_verifyFinal: Verification failed");
        return 1;
    }
    return SEC_SUCCESS;
}

uint32_t CRYPT_verify(uint32_t digestCid, const SEC_PKEY_S *key, const uint8_t *data, uint32_t len,
                      const uint8_t *sig, uint32_t sigLen) {
    RNGinitOnce();
    if (key == nullptr || sig == nullptr) return SEC_ERR_INVALID_ARG;
    if (key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    if (data == nullptr && len != 0) return SEC_ERR_INVALID_ARG;
    CRYPT_PKEY_CTX *ctx = nullptr;
    uint32_t rc = CRYPT_verifyInit(&ctx, key, digestCid);
    if (rc != SEC_SUCCESS) return rc;
    if (data != nullptr && len != 0) {
        rc = CRYPT_verifyUpdate(ctx, data, len);
        if (rc != SEC_SUCCESS) {
            releaseSet(&ctx);
            return rc;
        }
    }
    return CRYPT_verifyFinal(&ctx, sig, sigLen);
}

// ---- RSA encryption -------------------------------------------------------------------

uint32_t CRYPT_pubKeyEncrypt(const SEC_PKEY_S *key, const uint8_t *in, uint32_t inLen, uint32_t padding,
                             uint8_t *out, uint32_t *outLen) {
    return rsaCrypt(key, in, inLen, padding, out, outLen, true);
}

uint32_t CRYPT_privKeyDecrypt(const SEC_PKEY_S *key, const uint8_t *in, uint32_t inLen, uint32_t padding,
                              uint8_t *out, uint32_t *outLen) {
    return rsaCrypt(key, in, inLen, padding, out, outLen, false);
}

// ---- Diffie-Hellman --------------------------------------------------------------------

uint32_t CRYPT_computeDHKey(const SEC_PKEY_S *own, const SEC_PKEY_S *peer, uint8_t *out, uint32_t *outLen) {
    uint32_t rc = CRYPT_DH_checkArgs(own, peer, out, outLen);
    if (rc != SEC_SUCCESS) return rc;
    if (own->type != CID_DH || peer->type != CID_DH) return SEC_ERR_INVALID_ALGID;
    DhWork *w = nullptr;
    if (tavu_sftp_malloc(&w, sizeof(*w)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_computeDHKey : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // Every member is initialised before computeDh runs, so the releases below work after any of
    // its early returns.
    TavuDh_init(&w->dh);
    TavuAsymDsaCodec_ctor(&w->codec);
    TavuAsymKey_ctor(&w->own);
    TavuAsymKey_ctor(&w->peer);
    TavuNumKey_init(&w->y);
    rc = computeDh(w, own, peer, out, outLen);
    TavuDh_free(&w->dh);
    TavuObject_destroy(&w->codec);
    TavuAsymKey_free(&w->own);
    TavuAsymKey_free(&w->peer);
    TavuNumKey_free(&w->y);
    // The wipe comes after the member releases, which still need the pointers in the record, and
    // before the memory goes back to the allocator.
    SEC_cleanse(w, sizeof(*w));
    tavu_sftp_free(w);
    return rc;
}

// ---- Key pairs --------------------------------------------------------------------------

uint32_t CRYPT_genKeyPair_check(const SEC_PKEY_S *paramKey, const SEC_PKEY_S *dst) {
    if (dst == nullptr || paramKey == nullptr || paramKey->body == nullptr) return SEC_ERR_INVALID_ARG;
    if (CRYPT_keyTypeIndex(paramKey->type) == 0) return SEC_ERR_INVALID_ALGID;
    return SEC_SUCCESS;
}

uint32_t CRYPT_genKeyPair(const SEC_PKEY_S *paramKey, SEC_PKEY_S *dst) {
    RNGinitOnce();
    uint32_t rc = CRYPT_genKeyPair_check(paramKey, dst);
    if (rc != SEC_SUCCESS) return rc;
    TavuKeyGenCreator creator = CRYPT_findKeyGenCreator(0, TavuAsym_keyPairProviders, paramKey->type);
    if (creator == nullptr) return SEC_ERR_UNDEFINED_KEY_OP;
    TavuKeyGenSet *set = nullptr;
    rc = creator(&set, 0, paramKey, 0);
    if (rc != SEC_SUCCESS) return rc;
    rc = CRYPT_genKeyPair_common(set, paramKey->type, dst);
    TavuKeyGenSet_destroy(set);
    tavu_sftp_free(set);
    return rc;
}

// Generates first and touches dst only afterwards, so a failed generation leaves the old key in
// dst intact. The set stays the caller's to release.
uint32_t CRYPT_genKeyPair_common(TavuKeyGenSet *set, uint32_t type, SEC_PKEY_S *dst) {
    TavuAsymKeyGenWr wr;
    TavuAsymKeyGenWr_init(&wr);
    TavuAsymWr_setDigest(&wr, set->gen);
    TavuAsymKey *pair = nullptr;
    uint32_t rc = TavuAsymKeyGenWr_genKeyPair(&wr, &pair);
    if (rc != SEC_SUCCESS) return rc;
    // A body already there is released (wiped), never leaked or overwritten.
    rc = releaseBody(dst);
    if (rc == SEC_SUCCESS) rc = TavuClassOf<TavuAsymCodecClass>(set->codec)->keyDecode(set->codec, dst, pair);
    if (rc == SEC_SUCCESS) {
        dst->type = type;
        dst->count = 1;
    }
    releaseBlob(pair);
    return rc;
}

// ---- Key-pair check ------------------------------------------------------------------------

uint32_t CRYPT_PKEY_checkKeyPairEx(const SEC_PKEY_S *pub, const SEC_PKEY_S *prv) {
    RNGinitOnce();
    if (pub == nullptr || prv == nullptr || pub->body == nullptr || prv->body == nullptr) return 0;
    if (pub->type != prv->type || CRYPT_PKEY_bits(pub) != CRYPT_PKEY_bits(prv)) return 0;
    static const uint8_t kProbe[2] = {0x74, 0x00};
    if (pub->type == CID_RSA) {
        const uint32_t k = CRYPT_PKEY_bytes(pub);
        uint8_t *enc = nullptr;
        if (tavu_sftp_malloc(&enc, k == 0 ? 1 : k) != 0) {
            SEC_LOG(SEC_LOG_ERROR, "CRYPT_PKEY_checkKeyPairEx : Memory Allocation failed");
            return SEC_ERR_MALLOC_FAIL;
        }
        uint8_t dec[kMaxRsaBytes];
        uint32_t encLen = 0, decLen = 0;
        uint32_t result = 0;
        // The size test comes first because dec holds kMaxRsaBytes. Short-circuiting then means
        // that decryption runs only on a ciphertext that was really produced.
        if (k <= kMaxRsaBytes && CRYPT_pubKeyEncrypt(pub, kProbe, 2, TAVU_RSA_PADDING_PKCS1, enc, &encLen) == 0 &&
            CRYPT_privKeyDecrypt(prv, enc, encLen, TAVU_RSA_PADDING_PKCS1, dec, &decLen) == 0)
            result = decLen >= 2 && dec[0] == kProbe[0] && dec[1] == kProbe[1] ? 1 : 0;
        SEC_cleanse(dec, sizeof(dec));
        tavu_sftp_free(enc);
        return result;
    }
    uint8_t sig[TAVU_ASYM_MAX_DER_SIG];
    uint32_t sigLen = 0;
    // Other key types show the match by signing the probe with prv and verifying it with pub. A
    // type with no signing or verifying creator fails its init and so gives 0.
    if (CRYPT_sign(CID_SHA1, prv, kProbe, 2, sig, &sigLen) != 0) return 0;
    return CRYPT_verify(CID_SHA1, pub, kProbe, 2, sig, sigLen) == 0 ? 1 : 0;
}
