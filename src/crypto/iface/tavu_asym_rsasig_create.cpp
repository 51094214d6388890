// Creators of the RSA sign and verify sets, and the digest selection of every
// sign and verify set.
#include "crypto/common/sec_oid.h"
#include "crypto/hash/tavu_md5.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/hash/tavu_sha256.h"
#include "crypto/hash/tavu_sha512.h"
#include "crypto/hash/tavu_sm3.h"
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "crypto/rsa/tavu_rsa.h"

namespace {

// The shared part of the RSA sign and verify creators: codec, padding, raw
// primitive, operation object, wrapper and digest, wired together.
uint32_t buildRsaSigSet(TavuAsymOpSet **out, uint32_t digestCid, bool sign) {
    const char *allocText = sign ? "crRsaSigObject : Memory Allocation failed" : "crRsaVriObject : Memory Allocation failed";
    TavuAsymOpSet *set = TavuAsymOpSet_new(allocText);
    if (set == nullptr) return SEC_ERR_MALLOC_FAIL;
    void **slot = set->obj;
    slot[TAVU_OPSET_CODEC] = TavuAsymNew(TavuAsymRsaCodec_ctor);
    if (slot[TAVU_OPSET_CODEC] == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);

    // One wrapper type serves both directions, which lets the wiring after the branch be shared.
    TavuAsymSigWr *wr = nullptr;
    if (sign) {
        TavuRsaGen *gen = TavuAsymNew(TavuRsaGen_ctor);
        // Each object goes into its slot before the null test, so the failure helper always sees
        // everything created so far.
        slot[TAVU_OPSET_SIGNER] = gen;
        if (gen == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        TavuRsaPrivDec *raw = TavuAsymNew(TavuRsaPrivDec_ctor);
        slot[TAVU_OPSET_RAW_PRIV] = raw;
        if (raw == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        // Builds a chain: the signer calls on the raw private-key object, which in turn gets the
        // padding object below.
        TavuRsaGen_setDeCryptor(gen, raw);
        slot[TAVU_OPSET_PAD] = TavuAsymNew(TavuRsaPadNone_ctor);
        if (slot[TAVU_OPSET_PAD] == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        TavuRsaPubEnc_setPadding(raw, slot[TAVU_OPSET_PAD]);
        if (tavu_sftp_malloc(&wr, sizeof(*wr)) != 0) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        slot[TAVU_OPSET_SIGWR] = wr;
    } else {
        TavuRsaVri *vri = TavuAsymNew(TavuRsaVri_ctor);
        slot[TAVU_OPSET_VERIFIER] = vri;
        if (vri == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        TavuRsaPubEnc *raw = TavuAsymNew(TavuRsaPubEnc_ctor);
        slot[TAVU_OPSET_RAW_PUB] = raw;
        if (raw == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        // Mirrors the signing chain with the public-key primitive, since verifying needs the
        // public half alone.
        TavuRsaVri_setEncryptor(vri, raw);
        slot[TAVU_OPSET_PAD] = TavuAsymNew(TavuRsaPadNone_ctor);
        if (slot[TAVU_OPSET_PAD] == nullptr) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        TavuRsaPubEnc_setPadding(raw, slot[TAVU_OPSET_PAD]);
        if (tavu_sftp_malloc(&wr, sizeof(*wr)) != 0) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
        slot[TAVU_OPSET_VERWR] = wr;
    }
    // Nothing can fail between storing the wrapper in its slot and this call, so no failure path
    // meets a wrapper with unset fields. It also has to precede the setters below, whose values it
    // would otherwise reset.
    TavuAsymSigWr_init(wr);

    // An in-out copy: it goes in as the CID value and comes back as the matching TAVU_RSA_HASH
    // value, which the lines below use.
    uint32_t hashId = digestCid;
    uint32_t rc = tavu_allocate_hash(&slot[TAVU_OPSET_DIGEST], &hashId);
    if (rc != SEC_SUCCESS) return TavuAsymOpSet_fail(set, true, allocText, rc);
    // The identifier is passed as two bytes, high byte first: 0x0102 would become 01 02. Bits
    // above the low sixteen are dropped.
    const uint8_t id[2] = {static_cast<uint8_t>(hashId >> 8), static_cast<uint8_t>(hashId)};
    void *op = sign ? slot[TAVU_OPSET_SIGNER] : slot[TAVU_OPSET_VERIFIER];
    if (sign)
        TavuRsaGen_setHashId(static_cast<TavuRsaGen *>(op), TavuByteBuf_of(id, 2));
    else
        TavuRsaVri_setHashId(static_cast<TavuRsaVri *>(op), TavuByteBuf_of(id, 2));
    TavuAsymWr_setObject(wr, op);
    // For CID_MD5_SHA1 this stores null, as that choice has no digest object.
    TavuAsymWr_setDigest(wr, slot[TAVU_OPSET_DIGEST]);
    *out = set;
    return SEC_SUCCESS;
}

} // namespace

// Maps a digest CID to a new digest object and rewrites cid to the RSA hash identifier. MD5 and
// SHA-1 are handled here and the rest is forwarded, so a direct call to tavu_allocate_hash_int
// refuses those two.
uint32_t tavu_allocate_hash(void **digest, uint32_t *cid) {
    static const char *const kText = "crRsaSigObject : Memory Allocation failed";
    switch (*cid) {
    case CID_MD5:
        *cid = TAVU_RSA_HASH_MD5;
        // The identifier has already been rewritten at this point, so after a failed allocation
        // cid no longer holds the value that was passed in.
        return TavuAsymNewInto(digest, TavuMd5_ctor, kText);
    case CID_SHA1:
        *cid = TAVU_RSA_HASH_SHA1;
        return TavuAsymNewInto(digest, TavuSha1_ctor, kText);
    default:
        return tavu_allocate_hash_int(digest, cid);
    }
}

// Handles the SHA-2 family, the MD5 with SHA-1 pair and SM3. Callers must judge by the return code
// and not by the digest pointer, because one case succeeds with a null digest.
uint32_t tavu_allocate_hash_int(void **digest, uint32_t *cid) {
    static const char *const kText = "tavu_allocate_hash_int : Memory Allocation failed";
    switch (*cid) {
    case CID_SHA224:
        *cid = TAVU_RSA_HASH_SHA224;
        return TavuAsymNewInto(digest, TavuSha224_ctor, kText);
    case CID_SHA256:
        *cid = TAVU_RSA_HASH_SHA256;
        return TavuAsymNewInto(digest, TavuSha256_ctor, kText);
    case CID_SHA384:
        *cid = TAVU_RSA_HASH_SHA384;
        return TavuAsymNewInto(digest, TavuSha384_ctor, kText);
    case CID_SHA512:
        *cid = TAVU_RSA_HASH_SHA512;
        return TavuAsymNewInto(digest, TavuSha512_ctor, kText);
    case CID_MD5_SHA1:
        // Signed without a digest object or DigestInfo: the caller supplies
        // nothing here, so every update fails.
        *cid = TAVU_RSA_HASH_MD5_SHA1;
        *digest = nullptr;
        return SEC_SUCCESS;
    case CID_SM3:
        *cid = TAVU_RSA_HASH_SM3;
        return TavuAsymNewInto(digest, TavuSm3_ctor, kText);
    // An unknown identifier leaves both digest and cid as they were.
    default:
        SEC_LOG(SEC_LOG_ERROR, "tavu_allocate_hash_int : Invalid Hash Algorithm");
        return SEC_ERR_INVALID_ALGID;
    }
}

// Padding and the other unnamed number are ignored; the digest choice is the sole input to the RSA
// signature set.
uint32_t crRsaSigObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return buildRsaSigSet(out, digestCid, true);
}

uint32_t crRsaVriObject(TavuAsymOpSet **out, uint32_t, uint32_t, uint32_t digestCid) {
    return buildRsaSigSet(out, digestCid, false);
}
