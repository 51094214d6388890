/*
 * Encrypts and decrypts with RSA-OAEP using the empty label, on top of a raw RSA object that does
 * the modular arithmetic. The encryptor builds the encoded message in its own buffer, masks it and
 * passes it to raw; the decryptor takes the block back from raw, unmasks it in reverse order and
 * checks it as a whole. Before use an object needs its raw object, then a key, and a digest and
 * mask function through setup. Key, buffer and recovered plaintext belong to the object, while
 * raw, digest, mask function and random generator are borrowed.
 */
#include "crypto/rsa/tavu_rsaoaep.h"

#include <cstring>

#include "crypto/hash/tavu_digest.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "crypto/rsa/tavu_mgfimpl.h"
#include "tavu_sftposal.h"

namespace {

const TavuByteBuf kNone{nullptr, 0};

// Rounds up to whole bytes: 2048 bits give 256, 1025 bits give 129.
uint32_t modulusBytes(uint32_t bits) { return (bits + 7) / 8; }

// Masks of all ones or all zeros, so that the decoding takes the same path
// whatever the encoded message holds.
inline uint32_t ctIsZero(uint32_t a) { return 0u - ((~a & (a - 1)) >> 31); }
// Equal values XOR to 0, which gives all ones. For 1 and 3 the XOR is 2, and ~2 & 1 has a clear
// top bit, so the result is 0.
inline uint32_t ctEq(uint32_t a, uint32_t b) { return ctIsZero(a ^ b); }
inline uint32_t ctSelect(uint32_t mask, uint32_t a, uint32_t b) { return (mask & a) | (~mask & b); }

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
void wipeFree(uint8_t *&p, uint32_t n) {
    if (p == nullptr) return;
    SEC_cleanse(p, n);
    tavu_sftp_free(p);
    p = nullptr;
}

// The digest of the empty label into a new hLen-byte buffer; null when
// memory runs out.
uint8_t *labelHash(void *digest, uint32_t hLen) {
    uint8_t *lHash = nullptr;
    if (tavu_sftp_malloc(&lHash, hLen) != 0) return nullptr;
    static const uint8_t kNothing = 0;
    // The digest object is shared with the caller's setup, so the reset drops whatever an earlier
    // use left in it.
    TavuDigest_reset(digest);
    TavuDigest_update(digest, &kNothing, 0);
    TavuDigest_final(digest, lHash);
    return lHash;
}

// The length of buf is known only through the key, so the buffer is wiped before the key is freed.
void releaseEnc(TavuRsaOaepEnc *enc) {
    if (enc->key != nullptr) {
        wipeFree(enc->buf, modulusBytes(enc->key->bits));
        TavuRsaPubKey_free(enc->key);
        tavu_sftp_free(enc->key);
        enc->key = nullptr;
    }
    wipeFree(enc->buf, 0);
}

void releaseDec(TavuRsaOaepDec *dec) {
    wipeFree(dec->out, dec->outLen);
    dec->outLen = 0;
    if (dec->key != nullptr) {
        TavuRsaPrvKey_free(dec->key);
        tavu_sftp_free(dec->key);
        dec->key = nullptr;
    }
}

// The borrowed raw, digest, mgf and rng stay untouched here and must be released by whoever made
// them.
void encDestroy(void *self) {
    if (self != nullptr) releaseEnc(static_cast<TavuRsaOaepEnc *>(self));
}
void decDestroy(void *self) {
    if (self != nullptr) releaseDec(static_cast<TavuRsaOaepDec *>(self));
}

} // namespace

const TavuRsaOaepEncClass TavuRsaOaepEnc_class = {
    {{{&TavuAsymEnc_class.base.hdr, encDestroy}, TavuRsaOaepEnc_setKey}, TavuZeroMethod, TavuRsaOaepEnc_enc},
    TavuRsaOaepEnc_setup};
const TavuRsaOaepDecClass TavuRsaOaepDec_class = {
    {{{&TavuAsymDec_class.base.hdr, decDestroy}, TavuRsaOaepDec_setKey}, TavuZeroMethod, TavuRsaOaepDec_dec},
    TavuRsaOaepDec_setup};

// The default generator is read once, here; a default installed later does not reach this object.
void TavuRsaOaepEnc_ctor(TavuRsaOaepEnc *obj) {
    if (obj == nullptr) return;
    std::memset(obj, 0, sizeof(*obj));
    obj->obj.cls = &TavuRsaOaepEnc_class.base.base.hdr;
    obj->rng = TavuDefaultRng.load();
}

void TavuRsaOaepDec_ctor(TavuRsaOaepDec *obj) {
    if (obj == nullptr) return;
    std::memset(obj, 0, sizeof(*obj));
    obj->obj.cls = &TavuRsaOaepDec_class.base.base.hdr;
}

// Stores the pointer without passing it a key, so it comes before setKey, which hands the blob on
// to raw. An object of another class is left unchanged.
void TavuRsaOaep_setRaw(void *obj, void *raw) {
    if (obj == nullptr) return;
    if (TavuObject_isA(obj, &TavuRsaOaepEnc_class.base.base.hdr))
        static_cast<TavuRsaOaepEnc *>(obj)->raw = static_cast<TavuRsaPubEnc *>(raw);
    else if (TavuObject_isA(obj, &TavuRsaOaepDec_class.base.base.hdr))
        static_cast<TavuRsaOaepDec *>(obj)->raw = static_cast<TavuRsaPrivDec *>(raw);
}

namespace {
// Digest and mask function are replaced together or not at all. Both pointers are kept, so they
// must outlive the object's use.
template <class T> int setupOaep(T *o, void *digest, void *mgf, const char *failText) {
    if (o == nullptr) return 0;
    if (digest == nullptr || mgf == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s", failText);
        o->ready = 0;
        return 0;
    }
    o->digest = digest;
    o->mgf = mgf;
    o->ready = 1;
    return 1;
}
} // namespace

int TavuRsaOaepEnc_setup(void *self, void *digest, void *mgf) {
    return setupOaep(static_cast<TavuRsaOaepEnc *>(self), digest, mgf, "TavuRsaOaepEnc_setup : Invalid parameters");
}

int TavuRsaOaepDec_setup(void *self, void *digest, void *mgf) {
    return setupOaep(static_cast<TavuRsaOaepDec *>(self), digest, mgf, "TavuRsaOaepDec_setup : Invalid parameters");
}

// The key is held twice: decoded here, where its size fixes the block length, and in raw, which
// gets the same blob and does the encryption.
int TavuRsaOaepEnc_setKey(void *self, TavuByteBuf blob) {
    TavuRsaOaepEnc *enc = static_cast<TavuRsaOaepEnc *>(self);
    if (enc == nullptr) return 0;
    if (enc->raw == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_setKey : Encryption Object not set");
        return 0;
    }
    // The old key is dropped before the new blob is decoded, so after a bad blob the object has no
    // key and enc refuses to run.
    releaseEnc(enc);
    TavuRsaPubKey *key = nullptr;
    if (tavu_sftp_malloc(&key, sizeof(*key)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_setKey : Memory Allocation failed");
        return 0;
    }
    TavuRsaPubKey_init(key);
    if (!TavuRsaPubKey_decode(key, blob)) {
        TavuRsaPubKey_free(key);
        tavu_sftp_free(key);
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_setKey : Key Decoding failed");
        return 0;
    }
    // One block of modulus length, reused as the encoding buffer by each enc call until the key
    // changes.
    if (tavu_sftp_malloc(&enc->buf, modulusBytes(key->bits)) != 0) {
        TavuRsaPubKey_free(key);
        tavu_sftp_free(key);
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_setKey : Memory Allocation failed");
        return 0;
    }
    enc->key = key;
    return TavuAsym_setKey(enc->raw, blob);
}

int TavuRsaOaepDec_setKey(void *self, TavuByteBuf blob) {
    TavuRsaOaepDec *dec = static_cast<TavuRsaOaepDec *>(self);
    if (dec == nullptr) return 0;
    if (dec->raw == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaOaepDec_setKey : The Decryptor is not set");
        return 0;
    }
    // Also frees the last plaintext, so a view returned by an earlier dec ends here.
    releaseDec(dec);
    TavuRsaPrvKey *key = nullptr;
    if (tavu_sftp_malloc(&key, sizeof(*key)) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaOaepDec_setKey : Memory Allocation failed");
        return 0;
    }
    TavuRsaPrvKey_init(key);
    if (!TavuRsaPrvKey_decode(key, blob) || !TavuRsaPrvKey_completeCrt(key)) {
        TavuRsaPrvKey_free(key);
        tavu_sftp_free(key);
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaOaepDec_setKey : Decoding failed");
        return 0;
    }
    const uint32_t k = modulusBytes(key->bits);
    if (tavu_sftp_malloc(&dec->out, k) != 0) {
        TavuRsaPrvKey_free(key);
        tavu_sftp_free(key);
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaOaepDec_setKey : Memory Allocation failed");
        return 0;
    }
    dec->outLen = k;
    dec->key = key;
    return TavuAsym_setKey(dec->raw, blob);
}

TavuByteBuf TavuRsaOaepEnc_enc(void *self, TavuByteBuf in, TavuByteBuf, uint32_t *status) {
    TavuRsaOaepEnc *enc = static_cast<TavuRsaOaepEnc *>(self);
    *status = 1;
    if (enc == nullptr) return kNone;
    if (enc->key == nullptr || enc->buf == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Key Not Set");
        return kNone;
    }
    if (enc->raw == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Encryptor Not Set");
        return kNone;
    }
    if (enc->digest == nullptr || enc->mgf == nullptr || (in.data == nullptr && in.length != 0)) return kNone;
    const uint32_t k = modulusBytes(enc->key->bits);
    const uint32_t hLen = TavuDigest_size(enc->digest);
    const uint32_t k1 = k - 1;
    // The block must hold the 00 byte, the seed, lHash and the 01 byte. k == 0 is tested on its
    // own because k - 1 would wrap to a huge value.
    if (k == 0 || k1 < 2 * hLen + 1) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Key Length Incorrect");
        *status = SEC_ERR_INVALID_KEY_LEN;
        return kNone;
    }
    const uint32_t mLen = in.length;
    // The check above keeps this subtraction from wrapping. With k = 256 and a 32-byte digest the
    // limit is 255 - 64 - 1 = 190 bytes.
    if (mLen > k1 - 2 * hLen - 1) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Data size is too large");
        *status = SEC_ERR_LARGE_DATA;
        return kNone;
    }
    uint8_t *lHash = labelHash(enc->digest, hLen);
    if (lHash == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Memory Allocation Failed");
        *status = SEC_ERR_MALLOC_FAIL;
        return kNone;
    }
    // Layout of the k bytes: 00, then the seed of hLen bytes, then db, which is lHash, zeros, 01
    // and the message.
    uint8_t *em = enc->buf;
    uint8_t *seed = em + 1;
    uint8_t *db = em + 1 + hLen;
    const uint32_t dbLen = k1 - hLen;
    // The clearing also provides the zero run between lHash and 01, and removes leftovers of an
    // earlier call.
    std::memset(em, 0, k);
    std::memcpy(db, lHash, hLen);
    // The message ends flush with db. With dbLen 223 and 10 bytes, 01 goes to 212 and the message
    // to 213..222; at the 190-byte limit 01 is at 32, right after a 32-byte lHash.
    db[dbLen - mLen - 1] = 0x01;
    if (mLen != 0) std::memcpy(db + dbLen - mLen, in.data, mLen);
    SEC_cleanse(lHash, hLen);
    tavu_sftp_free(lHash);

    // The seed makes equal messages encrypt differently, so a failed draw ends the call. The
    // buffer already holds the plaintext and is wiped first.
    if (TavuRng_generate(enc->rng, seed, hLen) <= 0) {
        SEC_cleanse(em, k);
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Random generation failed");
        *status = SEC_ERR_RANDOM_FAILED;
        return kNone;
    }
    // The order is fixed: db is masked from the plain seed, then the seed from the masked db. The
    // decryptor has to undo the second step first.
    uint32_t rc = TavuMgf_mask(enc->mgf, TavuByteBuf{db, dbLen}, TavuByteBuf{seed, hLen});
    if (rc == SEC_SUCCESS) rc = TavuMgf_mask(enc->mgf, TavuByteBuf{seed, hLen}, TavuByteBuf{db, dbLen});
    if (rc != SEC_SUCCESS) {
        SEC_cleanse(em, k);
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Masking failed");
        *status = rc;
        return kNone;
    }
    // The top byte of a k-byte modulus is not zero, so a leading 00 keeps the encoded number below
    // the modulus.
    em[0] = 0;
    TavuByteBuf out = TavuAsymEnc_enc(enc->raw, TavuByteBuf{em, k}, status);
    // The encoded message gives the plaintext away to anyone who reads it.
    SEC_cleanse(em, k);
    if (*status != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepEnc_enc : Encryption failed");
        return kNone;
    }
    return out;
}

TavuByteBuf TavuRsaOaepDec_dec(void *self, TavuByteBuf in, TavuByteBuf, uint32_t *status) {
    TavuRsaOaepDec *dec = static_cast<TavuRsaOaepDec *>(self);
    *status = 1;
    if (dec == nullptr) return kNone;
    if (dec->key == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Key Not Set");
        return kNone;
    }
    if (dec->raw == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Decryptor Not Set");
        return kNone;
    }
    if (dec->digest == nullptr || dec->mgf == nullptr) return kNone;
    const uint32_t k = modulusBytes(dec->key->bits);
    const uint32_t hLen = TavuDigest_size(dec->digest);
    const uint32_t k1 = k - 1;
    // The upper bound protects em below, a stack array of TAVU_RSA_MAX_BYTES.
    if (k == 0 || k > TAVU_RSA_MAX_BYTES || k1 < 2 * hLen + 1) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Key Length Incorrect");
        *status = SEC_ERR_INVALID_KEY_LEN;
        return kNone;
    }
    uint8_t *lHash = labelHash(dec->digest, hLen);
    if (lHash == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Memory Allocation Failed");
        *status = SEC_ERR_MALLOC_FAIL;
        return kNone;
    }
    TavuByteBuf raw = TavuAsymDec_dec(dec->raw, in, status);
    // The raw decryptor has to return the whole block with its leading 00; a shorter result would
    // shift seed and db. A wrong length under a success status is turned into failure here.
    if (*status != SEC_SUCCESS || raw.length != k) {
        if (*status == SEC_SUCCESS) *status = 1;
        if (raw.data != nullptr) SEC_cleanse(raw.data, raw.length);
        SEC_cleanse(lHash, hLen);
        tavu_sftp_free(lHash);
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Decryption failed");
        return kNone;
    }
    uint8_t em[TAVU_RSA_MAX_BYTES];
    // Works on a private copy so that the raw object's buffer can be wiped at once.
    std::memcpy(em, raw.data, k);
    SEC_cleanse(raw.data, k);
    uint8_t *seed = em + 1;
    uint8_t *db = em + 1 + hLen;
    const uint32_t dbLen = k1 - hLen;

    // The masked db is still intact, so it recovers the seed first; the seed then recovers db.
    uint32_t rc = TavuMgf_mask(dec->mgf, TavuByteBuf{seed, hLen}, TavuByteBuf{db, dbLen});
    if (rc == SEC_SUCCESS) rc = TavuMgf_mask(dec->mgf, TavuByteBuf{db, dbLen}, TavuByteBuf{seed, hLen});
    if (rc != SEC_SUCCESS) {
        SEC_cleanse(em, sizeof(em));
        SEC_cleanse(lHash, hLen);
        tavu_sftp_free(lHash);
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Masking failed");
        *status = rc;
        return kNone;
    }

    // One verdict over the whole encoding: the leading byte, lHash, and the
    // first non-zero byte after it being 01. Every byte is read whatever
    // came before it.
    uint32_t good = ctIsZero(em[0]);
    // Differences are gathered with OR instead of stopping at the first one, so the loop length
    // does not depend on where a mismatch lies.
    uint32_t diff = 0;
    for (uint32_t i = 0; i < hLen; i++) diff |= static_cast<uint32_t>(db[i] ^ lHash[i]);
    good &= ctIsZero(diff);
    // looking stays all ones until the first 01. After lHash, 00 00 01 41 sets oneAt at the 01 and
    // ignores the 41, while 00 05 01 sets stray because 05 comes before any 01.
    uint32_t looking = ~0u, oneAt = 0, stray = 0;
    for (uint32_t i = hLen; i < dbLen; i++) {
        const uint32_t isOne = ctEq(db[i], 1), isZero = ctIsZero(db[i]);
        oneAt = ctSelect(looking & isOne, i, oneAt);
        stray |= looking & ~isOne & ~isZero;
        looking &= ~isOne;
    }
    // If looking is still set, no 01 was found, and oneAt would be a meaningless 0.
    good &= ~looking & ~stray;
    SEC_cleanse(lHash, hLen);
    tavu_sftp_free(lHash);
    // The previous plaintext is dropped before the verdict is acted on, so a rejected block also
    // ends the view returned earlier.
    wipeFree(dec->out, dec->outLen);
    dec->outLen = 0;
    // Each kind of malformed encoding ends here with the same status and log text, so the result
    // does not say which check failed.
    if (good == 0) {
        SEC_cleanse(em, sizeof(em));
        *status = 1;
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Decryption failed");
        return kNone;
    }
    // oneAt is at most dbLen - 1, so this cannot wrap: dbLen 223 with 01 at 212 gives 10 bytes. An
    // empty message is valid and gives 0.
    const uint32_t mLen = dbLen - oneAt - 1;
    if (tavu_sftp_malloc(&dec->out, mLen == 0 ? 1 : mLen) != 0) {
        SEC_cleanse(em, sizeof(em));
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaOaepDec_dec : Memory Allocation Failed");
        *status = SEC_ERR_MALLOC_FAIL;
        return kNone;
    }
    dec->outLen = mLen;
    if (mLen != 0) std::memcpy(dec->out, db + oneAt + 1, mLen);
    SEC_cleanse(em, sizeof(em));
    *status = SEC_SUCCESS;
    // The view points into the decryptor's own buffer; callers must copy it before the next dec,
    // setKey or destroy.
    return TavuByteBuf{dec->out, mLen};
}
