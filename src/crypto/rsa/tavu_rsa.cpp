/*
 * Performs RSA on keys decoded from blobs and builds padded encryption, decryption and PKCS#1 v1.5
 * signatures on it. A setKey call decodes the blob into a key the operation object owns and
 * allocates a result buffer of k bytes, the modulus length; a padding object must be attached too
 * before the object can run. One flow pads and then transforms, the other transforms and then
 * strips the padding, and both return views into that buffer. The signer drives a private-key
 * decryptor and the verifier a public-key encryptor, each of which must be attached before the
 * signer or verifier gets its key.
 */
#include "crypto/rsa/tavu_rsa.h"

#include <cstring>

#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "crypto/rsa/tavu_asn_decode_hashinfo.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kNumBytes = TAVU_NUM_WORDS * 4;
constexpr uint32_t kDigestInfoFlags = TAVU_HASHINFO_FIX_SHA384 | TAVU_HASHINFO_FIX_SHA512;
const TavuByteBuf kNone{nullptr, 0};

// Rounds up to whole bytes: 1024 bits give 128, 1025 give 129. This is the k used for every block
// and buffer size below.
uint32_t modulusBytes(uint32_t bits) { return (bits + 7) / 8; }

// Reads one number field of a blob half.
bool readNum(TavuBlobReader *r, uint32_t *num) {
    // The number may be a private one, so the stack copy is wiped on the failure path too. When
    // the reader fails, num is left as it was.
    uint8_t bytes[kNumBytes];
    uint32_t len = TavuBlobReader_lenOcts(r, bytes, sizeof(bytes));
    if (r->ok) TavuOctsToNum(num, TAVU_NUM_WORDS, bytes, len);
    SEC_cleanse(bytes, sizeof(bytes));
    return r->ok;
}

// The bit length must cover the modulus (results are written in k bytes)
// and stay within 4,096 bits (the work area holds 512 bytes).
bool modulusFits(uint32_t bits, const uint32_t *n) {
    const uint32_t nBits = TavuNumBits(n, TAVU_NUM_WORDS);
    // The comparison is made in whole bytes: bits = 1020 gives k = 128, so a modulus of up to 1024
    // bits still passes. Refusing zero here also means that a decoded key has k of at least 1.
    return nBits != 0 && bits != 0 && bits <= TAVU_RSA_MAX_BITS && nBits <= 8 * modulusBytes(bits);
}

// The length is a multiple of four, so up to three leading zero bytes are written: 65537 takes one
// word and goes out as length 4 and bytes 00 01 00 01.
uint32_t putNum(uint8_t *dst, const uint32_t *num) {
    const uint32_t len = 4 * TavuNumDigits(num, TAVU_NUM_WORDS);
    TavuPutU16(dst, len);
    TavuNumToOcts(dst + 2, len, num, TAVU_NUM_WORDS);
    return 2 + len;
}

// Writes the bit length and then the numbers in the order given, into a buffer that replaces
// *blob. The returned view points at that same buffer, so it lasts only until the key is encoded
// again or freed.
TavuByteBuf encodeNumbers(uint8_t **blob, uint32_t *blobLen, uint32_t bits, const uint32_t *const *nums,
                          uint32_t count, uint32_t *status) {
    // Starts at 2 for the bit length field; each number adds its own 2-byte length. This sum must
    // agree with what putNum writes, since the second loop does no bounds check.
    uint32_t len = 2;
    for (uint32_t i = 0; i < count; i++) len += 2 + 4 * TavuNumDigits(nums[i], TAVU_NUM_WORDS);
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, len) != 0) {
        *status = SEC_ERR_MALLOC_FAIL;
        return kNone;
    }
    // The old blob is dropped only once the new buffer exists, so a failed allocation leaves the
    // key's earlier encoding in place.
    if (*blob != nullptr) {
        SEC_cleanse(*blob, *blobLen);
        tavu_sftp_free(*blob);
    }
    uint8_t *p = buf + TavuPutU16(buf, bits & 0xFFFF);
    for (uint32_t i = 0; i < count; i++) p += putNum(p, nums[i]);
    *blob = buf;
    *blobLen = len;
    *status = SEC_SUCCESS;
    return TavuByteBuf{buf, len};
}

// All the intermediate values of one private operation. Keeping them in one block lets
// TavuRsaPrivate wipe them together, which is why privateOp can return from any step without
// cleaning up.
struct PrivateWork {
    uint8_t draw[kNumBytes];
    TavuNum N, r, rInv, s, c, t, m1, m2, h, m;
};

// Returns false at the first step that fails; output is written only by the last call. The work
// area must arrive zeroed, because word counts and the final addition run over whole arrays. The
// exponent d is not read: dP, dQ and qInv take its place, and e is needed for the blinding.
bool privateOp(const uint32_t *input, uint32_t *output, const TavuRsaPrvKey *key, PrivateWork *w) {
    const uint8_t ct = TAVU_NUM_CONSTTIME;
    const uint32_t pn = TavuNumDigits(key->p, TAVU_NUM_WORDS), qn = TavuNumDigits(key->q, TAVU_NUM_WORDS);
    const uint32_t en = TavuNumDigits(key->e, TAVU_NUM_WORDS);
    if (pn == 0 || qn == 0) return false;
    if (TavuNumCmp(input, key->n, TAVU_NUM_WORDS) >= 0) return false;
    // The product takes a single word count for both factors, so the longer prime sets it; the
    // shorter one is read with its zero upper words.
    const uint32_t pqn = pn > qn ? pn : qn;
    if (!TavuNumMult(w->N, key->p, key->q, pqn)) return false;
    const uint32_t Nn = TavuNumDigits(w->N, TAVU_NUM_WORDS);

    // Blinding: c' = c r^e, undone with r^-1 after the exponentiation.
    if (TavuRng_generate(key->rng, w->draw, 4 * Nn) <= 0) return false;
    // r is drawn as long as N and then reduced, so that it is a residue modulo N before it is
    // inverted.
    TavuOctsToNum(w->r, TAVU_NUM_WORDS, w->draw, 4 * Nn);
    if (!TavuNumModEx(w->r, w->r, Nn, w->N, Nn, ct)) return false;
    // r has an inverse only if it shares no factor with N; a failure here ends the whole operation
    // instead of drawing again.
    if (!TavuNumModInvEx(w->rInv, w->r, w->N, Nn, ct)) return false;
    // This works because (c r^e)^d = c^d r mod N, so one multiplication by r^-1 at the end leaves
    // c^d. The e in the private blob must therefore belong to the same key as the CRT exponents.
    if (!TavuNumModExpEx(w->s, w->r, key->e, en, w->N, Nn, ct)) return false;
    if (!TavuNumModMultEx(w->c, input, w->s, w->N, Nn, ct)) return false;

    // Garner: m1 = c^dP mod p, m2 = c^dQ mod q, h = (m1 - m2) qInv mod p,
    // m = h q + m2.
    if (!TavuNumModEx(w->t, w->c, Nn, key->p, pn, ct)) return false;
    // Worked example with p = 11, q = 5, dP = 7, dQ = 3, qInv = 9 and c = 23: m1 = 1^7 mod 11 = 1
    // and m2 = 3^3 mod 5 = 2. Then m1 - m2 borrows and becomes 10, h = 10 * 9 mod 11 = 2, and m =
    // 2 * 5 + 2 = 12.
    if (!TavuNumModExpEx(w->m1, w->t, key->dP, pn, key->p, pn, ct)) return false;
    if (!TavuNumModEx(w->t, w->c, Nn, key->q, qn, ct)) return false;
    if (!TavuNumModExpEx(w->m2, w->t, key->dQ, qn, key->q, qn, ct)) return false;
    // m2 is below q but q may be larger than p, so it is reduced modulo p before the subtraction;
    // the unreduced m2 is still needed for the last addition.
    if (!TavuNumModEx(w->t, w->m2, qn, key->p, pn, ct)) return false;
    // The subtraction fills only pn words, while the product with q reads pqn of them. If q is the
    // longer prime, the words in between must be zero.
    TavuNumAssignZero(w->h, TAVU_NUM_WORDS);
    // A borrow means m1 < t and the difference has wrapped around; adding p once wraps it back
    // into [0, p).
    if (TavuNumSub(w->h, w->m1, w->t, pn) != 0) TavuNumAdd(w->h, w->h, key->p, pn);
    if (!TavuNumModMultEx(w->h, w->h, key->qInv, key->p, pn, ct)) return false;
    if (!TavuNumMult(w->m, w->h, key->q, pqn)) return false;
    // The sum needs no reduction: h is at most p - 1 and m2 at most q - 1, so m is at most pq - 1.
    TavuNumAdd(w->m, w->m, w->m2, TAVU_NUM_WORDS);

    return TavuNumModMultEx(output, w->m, w->rInv, w->N, Nn, ct) != 0;
}

// ---- Operation classes ----------------------------------------------------------

// The four operation classes share one layout.
struct RsaOp {
    // The constructors, setters and flows cast the public operation structs to this type, so a
    // field added, removed or moved in one of them must change here and in the others as well.
    TavuObject obj;
    // A TavuRsaPubKey or a TavuRsaPrvKey. The object does not record which, so every helper is
    // told through isPrivate, and a wrong flag would read the key with the wrong layout.
    void *key;
    uint8_t *out;
    void *pad;
};

uint32_t opModulusBytes(const RsaOp *op, bool isPrivate) {
    return modulusBytes(isPrivate ? static_cast<TavuRsaPrvKey *>(op->key)->bits
                                  : static_cast<TavuRsaPubKey *>(op->key)->bits);
}

// The order matters: the size of the result buffer comes from the key, so the buffer is wiped
// before the key goes. The padding pointer is kept, so an object can be given a new key without
// attaching its padding again.
void releaseOp(RsaOp *op, bool isPrivate) {
    if (op->out != nullptr && op->key != nullptr) SEC_cleanse(op->out, opModulusBytes(op, isPrivate));
    if (op->out != nullptr) tavu_sftp_free(op->out);
    op->out = nullptr;
    if (op->key != nullptr) {
        if (isPrivate)
            TavuRsaPrvKey_free(static_cast<TavuRsaPrvKey *>(op->key));
        else
            TavuRsaPubKey_free(static_cast<TavuRsaPubKey *>(op->key));
        tavu_sftp_free(op->key);
    }
    op->key = nullptr;
}

// The old key is released before the new blob is looked at, so a failed call leaves the object
// with no key, not with the previous one.
int setOpKey(RsaOp *op, TavuByteBuf blob, bool isPrivate) {
    if (op == nullptr) return 0;
    releaseOp(op, isPrivate);
    void *key = nullptr;
    bool ok = false;
    if (isPrivate) {
        TavuRsaPrvKey *prv = nullptr;
        if (tavu_sftp_malloc(&prv, sizeof(*prv)) != 0) return 0;
        TavuRsaPrvKey_init(prv);
        // Missing CRT exponents are filled in here, since privateOp relies on dP and dQ being
        // present.
        ok = TavuRsaPrvKey_decode(prv, blob) && TavuRsaPrvKey_completeCrt(prv);
        if (!ok) TavuRsaPrvKey_free(prv);
        key = prv;
    } else {
        TavuRsaPubKey *pub = nullptr;
        if (tavu_sftp_malloc(&pub, sizeof(*pub)) != 0) return 0;
        TavuRsaPubKey_init(pub);
        ok = TavuRsaPubKey_decode(pub, blob) != 0;
        if (!ok) TavuRsaPubKey_free(pub);
        key = pub;
    }
    if (!ok) {
        // The key's free function clears only its contents, so the structure itself is released
        // here.
        tavu_sftp_free(key);
        return 0;
    }
    // Stored before the buffer is allocated, because opModulusBytes reads the size from it and
    // releaseOp can then undo both on failure.
    op->key = key;
    if (tavu_sftp_malloc(&op->out, opModulusBytes(op, isPrivate)) != 0) {
        releaseOp(op, isPrivate);
        return 0;
    }
    return 1;
}

// Runs the public or the private operation on a number: false on failure.
bool runOp(const RsaOp *op, bool isPrivate, const uint32_t *in, uint32_t *out) {
    int32_t st = 0;
    if (isPrivate)
        TavuRsaPrivate(in, out, static_cast<const TavuRsaPrvKey *>(op->key), &st);
    else
        TavuRsaPublic(in, out, static_cast<const TavuRsaPubKey *>(op->key), &st);
    return st == 0;
}

const uint32_t *opModulus(const RsaOp *op, bool isPrivate) {
    return isPrivate ? static_cast<const TavuRsaPrvKey *>(op->key)->n
                     : static_cast<const TavuRsaPubKey *>(op->key)->n;
}

// The object when it has a key and a padding (status 1 otherwise).
RsaOp *readyOp(void *self, const char *noKey, uint32_t *status) {
    // Status is set to 1 before any check, and the flows count on it: when the arithmetic fails
    // they return without touching status, and the caller sees 1.
    RsaOp *op = static_cast<RsaOp *>(self);
    *status = 1;
    if (op == nullptr) return nullptr;
    if (op->key == nullptr || op->pad == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s", noKey);
        return nullptr;
    }
    return op;
}

struct OpTexts {
    const char *noKey;
    // May be null, in which case an oversized input is reported through the status only.
    const char *tooLarge;
    const char *failed;
};

// Encryption flow: pad the message into the work area, then transform.
TavuByteBuf encryptFlow(void *self, TavuByteBuf in, uint32_t *status, bool isPrivate, const OpTexts &texts) {
    RsaOp *op = readyOp(self, texts.noKey, status);
    if (op == nullptr) return kNone;
    const uint32_t k = opModulusBytes(op, isPrivate);
    // A private operation takes at most k bytes; for the public one the bound is the work area,
    // and a message longer than k is left for the padding to judge. As k is at most 512, both
    // limits keep the copy below inside the block area.
    const uint32_t limit = isPrivate ? k : TAVU_RSA_MAX_BYTES;
    if (in.length > limit || (in.data == nullptr && in.length != 0)) {
        if (texts.tooLarge != nullptr) SEC_LOG(SEC_LOG_ERROR, "%s", texts.tooLarge);
        *status = SEC_ERR_LARGE_DATA;
        return kNone;
    }
    uint8_t work[TAVU_RSA_WORK_SIZE];
    std::memset(work, 0, sizeof(work));
    if (in.length != 0) std::memcpy(work, in.data, in.length);
    TavuNumToOcts(work + TAVU_RSA_MAX_BYTES, TAVU_RSA_MAX_BYTES, opModulus(op, isPrivate), TAVU_NUM_WORDS);
    // The padding works in place: the message sits at the start of work, in.length says how much
    // of it counts, and on success the first k bytes are the block to transform.
    uint32_t rc = TavuRsaPad_pad(op->pad, TavuByteBuf{work, k + TAVU_RSA_MAX_BYTES}, in.length);
    if (rc != SEC_SUCCESS) {
        SEC_cleanse(work, sizeof(work));
        *status = rc;
        return kNone;
    }
    TavuNum em, res;
    TavuOctsToNum(em, TAVU_NUM_WORDS, work, k);
    SEC_cleanse(work, sizeof(work));
    bool ok = runOp(op, isPrivate, em, res);
    SEC_cleanse(em, sizeof(em));
    if (!ok) {
        SEC_cleanse(res, sizeof(res));
        SEC_LOG(SEC_LOG_ERROR, "%s", texts.failed);
        return kNone;
    }
    // Written at the full k bytes, so a result that happens to be small gets leading zeros: 255
    // significant bytes with k = 256 gain one zero byte in front. The view lasts until the
    // object's next operation, setKey or destroy.
    TavuNumToOcts(op->out, k, res, TAVU_NUM_WORDS);
    SEC_cleanse(res, sizeof(res));
    *status = SEC_SUCCESS;
    return TavuByteBuf{op->out, k};
}

struct DecTexts {
    const char *noKey;
    const char *longer;
    const char *notBelow;
    const char *failed;
    const char *badPad;
};

// Decryption flow: transform, then check and strip the padding.
TavuByteBuf decryptFlow(void *self, TavuByteBuf in, uint32_t *status, bool isPrivate, const DecTexts &texts) {
    RsaOp *op = readyOp(self, texts.noKey, status);
    if (op == nullptr) return kNone;
    const uint32_t k = opModulusBytes(op, isPrivate);
    if (in.length > k || (in.data == nullptr && in.length != 0)) {
        SEC_LOG(SEC_LOG_ERROR, "%s", texts.longer);
        *status = SEC_ERR_DATA_EXCEEDS_KEY;
        return kNone;
    }
    TavuNum c, m;
    // The input may be shorter than k: it is read as a number, so leading bytes that are missing
    // count as zeros.
    TavuOctsToNum(c, TAVU_NUM_WORDS, in.data, in.length);
    // The transform makes the same comparison, but a failure there would come back as status 1;
    // testing first gives the caller the specific code.
    if (TavuNumCmp(c, opModulus(op, isPrivate), TAVU_NUM_WORDS) >= 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", texts.notBelow);
        *status = SEC_ERR_DATA_EXCEEDS_KEY;
        return kNone;
    }
    bool ok = runOp(op, isPrivate, c, m);
    SEC_cleanse(c, sizeof(c));
    if (!ok) {
        SEC_cleanse(m, sizeof(m));
        SEC_LOG(SEC_LOG_ERROR, "%s", texts.failed);
        return kNone;
    }
    TavuNumToOcts(op->out, k, m, TAVU_NUM_WORDS);
    SEC_cleanse(m, sizeof(m));
    uint32_t msgLen = 0;
    // The padding is stripped inside op->out and msgLen is counted from its start, so the caller
    // gets a shorter view of the same buffer.
    if (!TavuRsaPad_unpad(op->pad, &msgLen, TavuByteBuf{op->out, k})) {
        // Wipes the recovered block so that nothing of it stays in the object's buffer after a
        // refusal.
        SEC_cleanse(op->out, k);
        SEC_LOG(SEC_LOG_ERROR, "%s", texts.badPad);
        *status = SEC_ERR_UNDEFINED_PADDING;
        return kNone;
    }
    *status = SEC_SUCCESS;
    return TavuByteBuf{op->out, msgLen};
}

// Releases what the object holds, not the object, whose storage belongs to the caller.
void pubDestroy(void *self) {
    if (self != nullptr) releaseOp(static_cast<RsaOp *>(self), false);
}
void prvDestroy(void *self) {
    if (self != nullptr) releaseOp(static_cast<RsaOp *>(self), true);
}

// Overwrites the pointers without releasing them, so it is meant for fresh storage; running it on
// an object that has a key would lose that key and its buffer.
void ctorOp(void *obj, const TavuClass *cls) {
    if (obj == nullptr) return;
    RsaOp *op = static_cast<RsaOp *>(obj);
    op->obj.cls = cls;
    op->key = nullptr;
    op->out = nullptr;
    op->pad = nullptr;
}

// DigestInfo prefixes (the DER up to the digest bytes) by hash id.
struct DigestPrefix {
    uint32_t hashId;
    // Number of bytes in use, as the array is sized for the longest prefix. The last used byte is
    // the digest length, which TavuRsaGen_sigGen compares with the hash it is given.
    uint32_t length;
    uint8_t bytes[19];
};
const DigestPrefix kPrefixes[] = {
    {TAVU_RSA_HASH_SHA1, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14}},
    {TAVU_RSA_HASH_SHA256,
     19,
     {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04,
      0x20}},
    {TAVU_RSA_HASH_SHA384,
     19,
     {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04,
      0x30}},
    {TAVU_RSA_HASH_SHA512,
     19,
     {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04,
      0x40}},
    {TAVU_RSA_HASH_MD5,
     18,
     {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10}},
};

// Null for an id without an entry. SHA224 and SM3 have none, so the signer refuses them; MD5_SHA1
// has none either, but the signer handles it before coming here.
const DigestPrefix *findPrefix(uint32_t hashId) {
    for (const DigestPrefix &p : kPrefixes)
        if (p.hashId == hashId) return &p;
    return nullptr;
}

uint32_t readHashId(TavuByteBuf id) {
    // A missing or short id becomes 0, which matches no table entry, so for the signer the mistake
    // shows up at signing time and not in the setter. The bytes 00 02 give 2, SHA256.
    if (id.data == nullptr || id.length < 2) return 0;
    return static_cast<uint32_t>(id.data[0]) << 8 | id.data[1];
}

} // namespace

// ---- Key structures ---------------------------------------------------------------

void TavuRsaPubKey_init(TavuRsaPubKey *key) {
    if (key == nullptr) return;
    std::memset(key, 0, sizeof(*key));
}

void TavuRsaPubKey_free(TavuRsaPubKey *key) {
    if (key == nullptr) return;
    if (key->blob != nullptr) tavu_sftp_free(key->blob);
    std::memset(key, 0, sizeof(*key));
}

int TavuRsaPubKey_decode(TavuRsaPubKey *key, TavuByteBuf blob) {
    if (key == nullptr || blob.data == nullptr) return 0;
    TavuBlobReader r;
    TavuBlobReader_init(&r, blob);
    key->bits = TavuBlobReader_u16(&r);
    // The public half starts with e, whereas the private half starts with n. On failure the key
    // may be partly filled, and the caller still has to free it.
    if (!readNum(&r, key->e) || !readNum(&r, key->n)) return 0;
    return modulusFits(key->bits, key->n) ? 1 : 0;
}

TavuByteBuf TavuRsaPubKey_encode(TavuRsaPubKey *key, uint32_t *status) {
    if (key == nullptr) {
        *status = 1;
        return kNone;
    }
    const uint32_t *nums[] = {key->e, key->n};
    return encodeNumbers(&key->blob, &key->blobLen, key->bits, nums, 2, status);
}

void TavuRsaPrvKey_init(TavuRsaPrvKey *key) {
    if (key == nullptr) return;
    std::memset(key, 0, sizeof(*key));
    // The generator is picked up once, here; a later change of TavuDefaultRng does not reach this
    // key.
    key->rng = TavuDefaultRng.load();
}

void TavuRsaPrvKey_free(TavuRsaPrvKey *key) {
    if (key == nullptr) return;
    if (key->blob != nullptr) {
        SEC_cleanse(key->blob, key->blobLen);
        tavu_sftp_free(key->blob);
    }
    SEC_cleanse(key, sizeof(*key));
    // This clears rng as well, so the key needs TavuRsaPrvKey_init again before it can be used for
    // another private operation.
    std::memset(key, 0, sizeof(*key));
}

int TavuRsaPrvKey_decode(TavuRsaPrvKey *key, TavuByteBuf blob) {
    if (key == nullptr || blob.data == nullptr) return 0;
    TavuBlobReader r;
    TavuBlobReader_init(&r, blob);
    key->bits = TavuBlobReader_u16(&r);
    // Must stay in the same order as the list in TavuRsaPrvKey_encode, which differs from the
    // field order of the struct. The numbers carry no tags, so a swap would not be noticed while
    // reading.
    uint32_t *order[] = {key->n, key->e, key->p, key->q, key->dP, key->dQ, key->qInv, key->d};
    for (uint32_t *num : order)
        if (!readNum(&r, num)) return 0;
    return modulusFits(key->bits, key->n) ? 1 : 0;
}

TavuByteBuf TavuRsaPrvKey_encode(TavuRsaPrvKey *key, uint32_t *status) {
    if (key == nullptr) {
        *status = 1;
        return kNone;
    }
    const uint32_t *nums[] = {key->n, key->e, key->p, key->q, key->dP, key->dQ, key->qInv, key->d};
    return encodeNumbers(&key->blob, &key->blobLen, key->bits, nums, 8, status);
}

// If only one exponent is zero, both are computed again. qInv is not derived and has to come from
// the blob. With d = 27, p = 11 and q = 5 this gives dP = 27 mod 10 = 7 and dQ = 27 mod 4 = 3.
int TavuRsaPrvKey_completeCrt(TavuRsaPrvKey *key) {
    if (key == nullptr) return 0;
    if (!TavuNumIsZero(key->dP, TAVU_NUM_WORDS) && !TavuNumIsZero(key->dQ, TAVU_NUM_WORDS)) return 1;
    if (TavuNumIsZero(key->d, TAVU_NUM_WORDS) || TavuNumIsZero(key->p, TAVU_NUM_WORDS) ||
        TavuNumIsZero(key->q, TAVU_NUM_WORDS))
        return 0;
    TavuNum one, pm1, qm1;
    TavuNumAssignZero(one, TAVU_NUM_WORDS);
    one[0] = 1;
    TavuNumSub(pm1, key->p, one, TAVU_NUM_WORDS);
    TavuNumSub(qm1, key->q, one, TAVU_NUM_WORDS);
    const uint32_t dn = TavuNumDigits(key->d, TAVU_NUM_WORDS);
    int ok = TavuNumModEx(key->dP, key->d, dn, pm1, TavuNumDigits(pm1, TAVU_NUM_WORDS), TAVU_NUM_CONSTTIME) &&
             TavuNumModEx(key->dQ, key->d, dn, qm1, TavuNumDigits(qm1, TAVU_NUM_WORDS), TAVU_NUM_CONSTTIME);
    // Either value gives away its prime, so both are wiped whether or not the reductions
    // succeeded.
    SEC_cleanse(pm1, sizeof(pm1));
    SEC_cleanse(qm1, sizeof(qm1));
    return ok ? 1 : 0;
}

// ---- Arithmetic ---------------------------------------------------------------------

uint32_t TavuRsaPublic(const uint32_t *input, uint32_t *output, const TavuRsaPubKey *key, int32_t *status) {
    *status = -1;
    // A zero modulus has no significant words and is refused before any arithmetic; the status is
    // already -1 at this point.
    const uint32_t nn = TavuNumDigits(key->n, TAVU_NUM_WORDS);
    if (nn == 0) return 0;
    // RFC 8017: the representative must lie below n, compared as a whole.
    if (TavuNumCmp(input, key->n, TAVU_NUM_WORDS) >= 0) return nn;
    if (!TavuNumModExp(output, input, key->e, TavuNumDigits(key->e, TAVU_NUM_WORDS), key->n, nn)) return nn;
    *status = 0;
    return nn;
}

uint32_t TavuRsaPrivate(const uint32_t *input, uint32_t *output, const TavuRsaPrvKey *key, int32_t *status) {
    *status = -1;
    const uint32_t words = TavuNumDigits(key->p, TAVU_NUM_WORDS) + TavuNumDigits(key->q, TAVU_NUM_WORDS);
    PrivateWork *work = nullptr;
    if (tavu_sftp_malloc(&work, sizeof(*work)) != 0) return words;
    // privateOp depends on this: it counts the words of N over the whole array and adds m2 to m at
    // full width.
    std::memset(work, 0, sizeof(*work));
    if (privateOp(input, output, key, work)) *status = 0;
    SEC_cleanse(work, sizeof(*work));
    tavu_sftp_free(work);
    return words;
}

// ---- Operation classes --------------------------------------------------------------

const TavuAsymEncClass TavuRsaPubEnc_class = {
    {{&TavuAsymEnc_class.base.hdr, pubDestroy}, TavuRsaPubEnc_setKey}, TavuZeroMethod, TavuRsaPubEnc_enc};
const TavuAsymDecClass TavuRsaPubDec_class = {
    {{&TavuAsymDec_class.base.hdr, pubDestroy}, TavuRsaPubDec_setKey}, TavuZeroMethod, TavuRsaPubDec_dec};
// The destroy entry must fit the key type the class holds: prvDestroy for the two private-key
// classes, pubDestroy for the two public-key ones.
const TavuAsymDecClass TavuRsaPrivDec_class = {
    {{&TavuAsymDec_class.base.hdr, prvDestroy}, TavuRsaPrivDec_setKey}, TavuZeroMethod, TavuRsaPrivDec_dec};
const TavuAsymEncClass TavuRsaPrivEnc_class = {
    {{&TavuAsymEnc_class.base.hdr, prvDestroy}, TavuRsaPrivEnc_setKey}, TavuZeroMethod, TavuRsaPrivEnc_enc};

void TavuRsaPubEnc_ctor(TavuRsaPubEnc *obj) { ctorOp(obj, &TavuRsaPubEnc_class.base.hdr); }
void TavuRsaPubDec_ctor(TavuRsaPubDec *obj) { ctorOp(obj, &TavuRsaPubDec_class.base.hdr); }
void TavuRsaPrivDec_ctor(TavuRsaPrivDec *obj) { ctorOp(obj, &TavuRsaPrivDec_class.base.hdr); }
void TavuRsaPrivEnc_ctor(TavuRsaPrivEnc *obj) { ctorOp(obj, &TavuRsaPrivEnc_class.base.hdr); }

void TavuRsaPubEnc_setPadding(void *obj, void *pad) {
    if (obj != nullptr) static_cast<RsaOp *>(obj)->pad = pad;
}

int TavuRsaPubEnc_setKey(void *obj, TavuByteBuf blob) { return setOpKey(static_cast<RsaOp *>(obj), blob, false); }
int TavuRsaPubDec_setKey(void *obj, TavuByteBuf blob) { return setOpKey(static_cast<RsaOp *>(obj), blob, false); }
int TavuRsaPrivDec_setKey(void *obj, TavuByteBuf blob) { return setOpKey(static_cast<RsaOp *>(obj), blob, true); }
int TavuRsaPrivEnc_setKey(void *obj, TavuByteBuf blob) { return setOpKey(static_cast<RsaOp *>(obj), blob, true); }

TavuByteBuf TavuRsaPubEnc_enc(void *obj, TavuByteBuf in, TavuByteBuf, uint32_t *status) {
    static const OpTexts texts = {"TavuRsaPubEnc_enc : Rsa Key is not set", nullptr,
                                  "TavuRsaPubEnc_enc : Rsa Public key encryption failed"};
    return encryptFlow(obj, in, status, false, texts);
}

TavuByteBuf TavuRsaPrivEnc_enc(void *obj, TavuByteBuf in, TavuByteBuf, uint32_t *status) {
    static const OpTexts texts = {"TavuRsaPrivEnc_enc : Rsa Key is not set", "TavuRsaPrivEnc_enc : Large data size",
                                  "TavuRsaPrivEnc_enc : Rsa Private key encryption failed"};
    return encryptFlow(obj, in, status, true, texts);
}

TavuByteBuf TavuRsaPrivDec_dec(void *obj, TavuByteBuf in, TavuByteBuf, uint32_t *status) {
    static const DecTexts texts = {"TavuRsaPrivDec_dec : Rsa Key / Padding is not set",
                                   "TavuRsaPrivDec_dec : Input data size is larger than key size",
                                   "TavuRsaPrivDec_dec : Input data is larger than key modulus",
                                   "TavuRsaPrivDec_dec : Rsa Private encryption/Decryption failed",
                                   "TavuRsaPrivDec_dec : Pad decode failed"};
    return decryptFlow(obj, in, status, true, texts);
}

TavuByteBuf TavuRsaPubDec_dec(void *obj, TavuByteBuf in, TavuByteBuf, uint32_t *status) {
    static const DecTexts texts = {"TavuRsaPubDec_dec : Rsa Key / Padding is not set",
                                   "TavuRsaPubDec_dec : Input data size is larger than key size",
                                   "TavuRsaPubDec_dec : Input data is larger than key modulus",
                                   "TavuRsaPubDec_dec : Rsa Public key decryption failed",
                                   "TavuRsaPubDec_dec : Pad decode failed"};
    return decryptFlow(obj, in, status, false, texts);
}

// ---- Signature generator and verifier ---------------------------------------------------

const TavuAsymSigClass TavuRsaGen_class = {
    {{&TavuAsymSig_class.base.hdr, TavuEmptyMethod}, TavuRsaGen_setKey}, TavuRsaGen_sigGen};

namespace {
// Drops only the verifier's own copy of the key; the encryptor and the key inside it stay.
// TavuRsaVri_setKey also uses it to clear the old copy.
void rsaVriDestroy(void *self) {
    TavuRsaVri *vri = static_cast<TavuRsaVri *>(self);
    if (vri == nullptr || vri->key == nullptr) return;
    TavuRsaPubKey_free(vri->key);
    tavu_sftp_free(vri->key);
    vri->key = nullptr;
}
} // namespace

const TavuAsymVerClass TavuRsaVri_class = {
    {{&TavuAsymVer_class.base.hdr, rsaVriDestroy}, TavuRsaVri_setKey}, TavuRsaVri_sigVri};

// The signer owns nothing, which is why its class has an empty destroy method.
void TavuRsaGen_ctor(TavuRsaGen *obj) {
    if (obj == nullptr) return;
    std::memset(obj, 0, sizeof(*obj));
    obj->obj.cls = &TavuRsaGen_class.base.hdr;
}

void TavuRsaVri_ctor(TavuRsaVri *obj) {
    if (obj == nullptr) return;
    std::memset(obj, 0, sizeof(*obj));
    obj->obj.cls = &TavuRsaVri_class.base.hdr;
    // Passed on to SEC_decodeDigestInfo with each signature whose hash id calls for a DigestInfo.
    obj->flags = kDigestInfoFlags;
}

int TavuRsaGen_setDeCryptor(TavuRsaGen *gen, TavuRsaPrivDec *decryptor) {
    if (decryptor == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaGen_setDeCryptor : The Decryptor to be set is NULL");
        return 0;
    }
    gen->decryptor = decryptor;
    return 1;
}

int TavuRsaVri_setEncryptor(TavuRsaVri *vri, TavuRsaPubEnc *encryptor) {
    if (encryptor == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaVri_setEncryptor : Encryptor object passed is NULL");
        return 0;
    }
    vri->encryptor = encryptor;
    return 1;
}

void TavuRsaGen_setHashId(TavuRsaGen *gen, TavuByteBuf id) { gen->hashId = readHashId(id); }
void TavuRsaVri_setHashId(TavuRsaVri *vri, TavuByteBuf id) { vri->hashId = readHashId(id); }

int TavuRsaGen_setKey(void *self, TavuByteBuf blob) {
    TavuRsaGen *gen = static_cast<TavuRsaGen *>(self);
    if (gen == nullptr) return 0;
    if (gen->decryptor == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaGen_setKey : The Decryptor is not set");
        return 0;
    }
    if (!TavuRsaPrivDec_setKey(gen->decryptor, blob)) return 0;
    // Read only after the decryptor has accepted the blob, which shows that data is not null and
    // that the bit length was there. The bytes 08 00 give 2048, hence k = 256.
    gen->bits = static_cast<uint32_t>(blob.data[0]) << 8 | blob.data[1];
    return 1;
}

int TavuRsaVri_setKey(void *self, TavuByteBuf blob) {
    TavuRsaVri *vri = static_cast<TavuRsaVri *>(self);
    if (vri == nullptr) return 0;
    if (vri->encryptor == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaVri_setKey : Encryptor is not set");
        return 0;
    }
    // The old copy goes first, so after any later failure in this function the verifier has no key
    // and TavuRsaVri_sigVri returns 0.
    rsaVriDestroy(vri);
    if (!TavuRsaPubEnc_setKey(vri->encryptor, blob)) return 0;
    // The same blob is decoded a second time into a key of the verifier's own, which
    // TavuRsaVri_sigVri uses to learn the expected signature length.
    TavuRsaPubKey *key = nullptr;
    if (tavu_sftp_malloc(&key, sizeof(*key)) != 0) return 0;
    TavuRsaPubKey_init(key);
    if (!TavuRsaPubKey_decode(key, blob)) {
        TavuRsaPubKey_free(key);
        tavu_sftp_free(key);
        return 0;
    }
    vri->key = key;
    return 1;
}

// Puts the DigestInfo prefix before the digest, pads the result to k bytes with type 1 padding and
// runs the private operation on it. The signature lies in the decryptor's buffer, so the next use
// of the decryptor overwrites it.
TavuByteBuf TavuRsaGen_sigGen(void *self, TavuByteBuf hash, uint32_t *status) {
    TavuRsaGen *gen = static_cast<TavuRsaGen *>(self);
    *status = 1;
    if (gen == nullptr) return kNone;
    // With at most 4,096 bits k is at most 512, so both local buffers below can hold a whole
    // block.
    if (gen->bits > TAVU_RSA_MAX_BITS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaGen_sigGen : Invalid KeyLength");
        *status = SEC_ERR_INVALID_KEY_LEN;
        return kNone;
    }
    if (gen->decryptor == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaGen_sigGen : Decryptor is not set");
        return kNone;
    }
    const uint32_t k = modulusBytes(gen->bits);
    if (k < hash.length) {
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaGen_sigGen : Large Data size/ Invalid Key length");
        *status = SEC_ERR_LARGE_DATA;
        return kNone;
    }
    uint8_t t[TAVU_RSA_MAX_BYTES];
    uint32_t tLen = 0;
    if (gen->hashId == TAVU_RSA_HASH_MD5_SHA1) {
        // The bytes are signed without a prefix, so only their length counts; the test against k
        // has already made sure that they fit in t.
        tLen = hash.length;
    } else {
        const DigestPrefix *prefix = findPrefix(gen->hashId);
        if (prefix == nullptr) {
            SEC_LOG(SEC_LOG_ERROR, "TavuRsaGen_sigGen : Hash Id not set properly");
            return kNone;
        }
        // Ensures that prefix and digest fit in t and that the digest has the length its hash id
        // calls for. With SHA256 the total is 19 + 32 = 51 bytes, and a 20-byte digest is refused.
        // The status stays 1.
        if (k < prefix->length + hash.length || prefix->bytes[prefix->length - 1] != hash.length) return kNone;
        std::memcpy(t, prefix->bytes, prefix->length);
        tLen = prefix->length;
    }
    if (hash.length != 0) std::memcpy(t + tLen, hash.data, hash.length);
    tLen += hash.length;
    uint8_t em[TAVU_RSA_MAX_BYTES];
    *status = TavuRsaAddPadType1(em, k, t, tLen);
    if (*status != SEC_SUCCESS) return kNone;
    // The decryptor still applies its own padding step to the result, so the padding attached to
    // it has to hand back all k bytes for the signature to be complete.
    return TavuRsaPrivDec_dec(gen->decryptor, TavuByteBuf{em, k}, TavuByteBuf{em, k}, status);
}

int TavuRsaVri_sigVri(void *self, TavuByteBuf sig, TavuByteBuf hash) {
    TavuRsaVri *vri = static_cast<TavuRsaVri *>(self);
    if (vri == nullptr) return 0;
    if (vri->key == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaVri_sigVri : Key is not set");
        return 0;
    }
    if (vri->encryptor == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaVri_sigVri : Encryptor is not set");
        return 0;
    }
    const uint32_t k = modulusBytes(vri->key->bits);
    // The length must be exactly k: a signature with its leading zero bytes cut off is refused,
    // even though it stands for the same number.
    if (sig.length != k || sig.data == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaVri_sigVri : Signature size is not equals to key size");
        return 0;
    }
    uint32_t status = 1;
    // The encryptor pads before it transforms, so its padding has to leave the k signature bytes
    // unchanged for this to recover the signed block.
    TavuByteBuf em = TavuRsaPubEnc_enc(vri->encryptor, sig, sig, &status);
    if (status != SEC_SUCCESS || em.length > TAVU_RSA_MAX_BYTES) return 0;
    uint8_t t[TAVU_RSA_MAX_BYTES];
    uint32_t tLen = 0;
    if (!TavuRsaCheckPadType1(t, &tLen, em.data, em.length)) return 0;
    const uint8_t *digest = t;
    uint32_t digestLen = tLen;
    // For MD5_SHA1 everything left after unpadding is the digest, so the DigestInfo step is
    // skipped and digest keeps pointing at t.
    if (vri->hashId != TAVU_RSA_HASH_MD5_SHA1 &&
        SEC_decodeDigestInfo(t, tLen, &digest, &digestLen, vri->hashId, static_cast<uint8_t>(vri->flags)) != 0)
        return 0;
    // The lengths are compared first so that memcmp stays within both buffers.
    if (digestLen != hash.length) return 0;
    return digestLen == 0 || std::memcmp(digest, hash.data, digestLen) == 0 ? 1 : 0;
}
