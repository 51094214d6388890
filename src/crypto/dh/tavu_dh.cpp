/*
 * Generates Diffie-Hellman key pairs and derives shared secrets from a decoded private half and a
 * peer's public number. The generator needs its constructor, then parameters, then a new-pair call
 * before its getters return data; it keeps each half as a self-contained blob with the parameters
 * appended. The agreement object needs a key set first, then range-checks the peer value before
 * exponentiation and keeps the result, so returned views live only as long as their owner holds
 * that data.
 */
#include "crypto/dh/tavu_dh.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kNumBytes = TAVU_NUM_WORDS * 4;
// x = 0 comes only from a generator gone wrong; it is drawn again, a few
// times at most.
constexpr int kMaxDraws = 8;

// Takes the addresses of both fields so that pointer and length are reset together. The wipe has
// to come before the free and needs the old length.
void freeBlob(uint8_t **blob, uint32_t *len, bool secret) {
    if (*blob != nullptr) {
        if (secret) SEC_cleanse(*blob, *len);
        tavu_sftp_free(*blob);
    }
    *blob = nullptr;
    *len = 0;
}

// A blob half: one number element followed by the parameter elements.
uint8_t *joinHalf(TavuByteBuf number, TavuByteBuf para, uint32_t *len) {
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, number.length + para.length) != 0) return nullptr;
    std::memcpy(buf, number.data, number.length);
    std::memcpy(buf + number.length, para.data, para.length);
    *len = number.length + para.length;
    return buf;
}

// One heap block holds all the intermediate secrets, so the caller can wipe them with a single
// call on whichever path makePair returns.
struct PairWork {
    uint8_t draw[kNumBytes];
    TavuNum pm1, w;
    TavuNumKey x, y;
};

uint32_t makePair(TavuDhKeyGen *gen, PairWork *work) {
    const uint32_t *p = gen->para.first, *g = gen->para.second;
    TavuNum one;
    TavuNumAssignZero(one, TAVU_NUM_WORDS);
    one[0] = 1;
    // With p = 0 the subtraction below would wrap round to the largest number. p = 1 gives p - 1 =
    // 0 and is caught by the n == 0 test.
    if (TavuNumIsZero(p, TAVU_NUM_WORDS)) return 1;
    TavuNumSub(work->pm1, p, one, TAVU_NUM_WORDS);
    // For an odd p above 1, p and p - 1 take the same number of words, so n also serves as the
    // length of p in the exponentiation.
    const uint32_t n = TavuNumDigits(work->pm1, TAVU_NUM_WORDS);
    if (n == 0) return 1;

    TavuNumKey_init(&work->x);
    TavuNumKey_init(&work->y);
    for (int draw = 0; draw < kMaxDraws && TavuNumIsZero(work->x.value, TAVU_NUM_WORDS); draw++) {
        if (TavuRng_generate(gen->rng, work->draw, n * 4) <= 0) {
            SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Random generation failed");
            return 1;
        }
        TavuOctsToNum(work->w, TAVU_NUM_WORDS, work->draw, n * 4);
        // The remainder modulo p - 1, with zero rejected, puts x in 1..p-2. For p = 23, g = 5 and
        // a draw of 50, x = 50 mod 22 = 6 and y = 5^6 mod 23 = 8.
        if (!TavuNumMod(work->x.value, work->w, n, work->pm1, n)) {
            SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Mod operation failed");
            return 1;
        }
    }
    if (TavuNumIsZero(work->x.value, TAVU_NUM_WORDS)) return 1;
    if (!TavuNumModExpEx(work->y.value, g, work->x.value, n, p, n, TAVU_NUM_CONSTTIME)) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Mod operation failed");
        return 1;
    }
    uint32_t st = 0;
    TavuByteBuf xEl = TavuNumKey_encode(&work->x, &st);
    TavuByteBuf yEl{nullptr, 0};
    if (st == SEC_SUCCESS) yEl = TavuNumKey_encode(&work->y, &st);
    if (st != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Key Encode failed");
        return 1;
    }
    TavuByteBuf paraEl = TavuDlPara_encode(&gen->para, &st);
    if (st != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Para Encode failed");
        return 1;
    }
    uint32_t pubLen = 0, prvLen = 0;
    // The halves are copies, so they outlive the work block that the caller wipes and frees.
    uint8_t *pub = joinHalf(yEl, paraEl, &pubLen);
    uint8_t *prv = pub == nullptr ? nullptr : joinHalf(xEl, paraEl, &prvLen);
    if (prv == nullptr) {
        if (pub != nullptr) tavu_sftp_free(pub);
        SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // The old pair is dropped only now that both new halves exist. Views handed out earlier by the
    // getters dangle from here on.
    freeBlob(&gen->pub, &gen->pubLen, false);
    freeBlob(&gen->prv, &gen->prvLen, true);
    gen->pub = pub;
    gen->pubLen = pubLen;
    gen->prv = prv;
    gen->prvLen = prvLen;
    return SEC_SUCCESS;
}

} // namespace

// Has to run before the first setKey or free, which both work on these pointers.
void TavuDh_init(TavuDh *dh) {
    if (dh == nullptr) return;
    dh->key = nullptr;
    dh->para = nullptr;
    dh->secret = nullptr;
}

void TavuDh_free(TavuDh *dh) {
    if (dh == nullptr) return;
    TavuNumKey_release(&dh->key);
    TavuDlPara_release(&dh->para);
    TavuNumKey_release(&dh->secret);
}

int TavuDh_setKey(TavuDh *dh, const uint8_t *blob, uint32_t len) {
    if (dh == nullptr) return 0;
    return TavuDlKey_decode(&dh->key, &dh->para, blob, len);
}

// For p = 23 this accepts y from 2 to 21. The values 1 and p - 1 have order 1 and 2, so they would
// force the secret to be 1 or p - 1 whatever x is.
int CRYPT_checkDHPubKeyBounds(const uint32_t *y, const uint32_t *p) {
    TavuNum one, pm1;
    TavuNumAssignZero(one, TAVU_NUM_WORDS);
    one[0] = 1;
    if (TavuNumCmp(y, one, TAVU_NUM_WORDS) <= 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_computeDHPubKey_check : Public Key is lesser than or equal to lower bound");
        return -1;
    }
    TavuNumSub(pm1, p, one, TAVU_NUM_WORDS);
    // The zero test on p is needed because pm1 has then wrapped to all ones, and the comparison
    // alone would let nearly any y through.
    if (TavuNumIsZero(p, TAVU_NUM_WORDS) || TavuNumCmp(y, pm1, TAVU_NUM_WORDS) >= 0) {
        SEC_LOG(SEC_LOG_ERROR,
                "CRYPT_computeDHPubKey_check : Public Key is greater than or equal to upper bound");
        return -1;
    }
    return 0;
}

// Dereferences dh, its key and its parameters without a test; TavuDh_computeKey checks them first.
uint32_t CRYPT_computeDHPubKey_check(TavuNumKey *secret, const uint32_t *y, const TavuDh *dh) {
    if (CRYPT_checkDHPubKeyBounds(y, dh->para->first) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_computeDHPubKey_check : Public Key validation failed");
        return SEC_ERR_INVALID_PKEY;
    }
    // The exponent is the private value, hence the constant-time flag and the full array width
    // instead of a length measured from x.
    if (!TavuNumModExpEx(secret->value, y, dh->key->value, TAVU_NUM_WORDS, dh->para->first, TAVU_NUM_WORDS,
                         TAVU_NUM_CONSTTIME))
        return 1;
    return SEC_SUCCESS;
}

TavuByteBuf TavuDh_computeKey(TavuDh *dh, const TavuNumKey *peer, uint32_t *status) {
    const TavuByteBuf none{nullptr, 0};
    *status = 1;
    if (dh == nullptr || dh->key == nullptr || dh->para == nullptr || peer == nullptr) return none;
    // Ends the life of the view returned by the previous call, even if this call then fails.
    TavuNumKey_release(&dh->secret);
    TavuNumKey *secret = nullptr;
    if (tavu_sftp_malloc(&secret, sizeof(*secret)) != 0) {
        *status = SEC_ERR_MALLOC_FAIL;
        return none;
    }
    TavuNumKey_init(secret);
    // Stored before the computation, so on failure the object still owns the block and a later
    // release frees it.
    dh->secret = secret;
    *status = CRYPT_computeDHPubKey_check(secret, peer->value, dh);
    if (*status != SEC_SUCCESS) return none;
    // The secret is padded on the left to whole 32-bit words, so it may start
    // with up to three zero bytes (and is not padded to the prime's length).
    // The SSH key exchange strips them when it writes K as an mpint.
    return TavuNumKey_encode(secret, status);
}

uint32_t CRYPT_DH_checkArgs(const SEC_PKEY_S *own, const SEC_PKEY_S *peer, const uint8_t *out,
                            const uint32_t *outLen) {
    if (own == nullptr || peer == nullptr || out == nullptr || outLen == nullptr) return SEC_ERR_INVALID_ARG;
    if (own->body == nullptr || peer->body == nullptr) return SEC_ERR_INVALID_PKEY;
    // The range test relies on the known key types being numbered without gaps from CID_RSA to
    // CID_ECDH.
    if (own->type < CID_RSA || own->type > CID_ECDH) return SEC_ERR_INVALID_ALGID;
    return SEC_SUCCESS;
}

const TavuAsymKeyGenClass TavuDhKeyGen_class = {{&TavuAsymKeyGen_class.hdr, TavuDhKeyGen_destroy},
                                                TavuDhKeyGen_newKeyPair, TavuDhKeyGen_getPubKey,
                                                TavuDhKeyGen_getPrvKey};

void TavuDhKeyGen_ctor(TavuDhKeyGen *gen) {
    if (gen == nullptr) return;
    gen->obj.cls = &TavuDhKeyGen_class.hdr;
    TavuDlPara_init(&gen->para);
    // Null blobs let the first newKeyPair and destroy run freeBlob with nothing to release.
    gen->pub = nullptr;
    gen->prv = nullptr;
    gen->pubLen = 0;
    gen->prvLen = 0;
    gen->rng = TavuDefaultRng.load();
}

void TavuDhKeyGen_destroy(void *self) {
    TavuDhKeyGen *gen = static_cast<TavuDhKeyGen *>(self);
    if (gen == nullptr) return;
    TavuDlPara_free(&gen->para);
    freeBlob(&gen->pub, &gen->pubLen, false);
    freeBlob(&gen->prv, &gen->prvLen, true);
}

uint32_t TavuDhKeyGen_newKeyPair(void *self) {
    TavuDhKeyGen *gen = static_cast<TavuDhKeyGen *>(self);
    if (gen == nullptr) return 1;
    PairWork *work = nullptr;
    if (tavu_sftp_malloc(&work, sizeof(*work)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuDhKeyGen_newKeyPair : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // makePair can return before it initialises x and y, and the frees below still run on them, so
    // they must start out zeroed.
    std::memset(work, 0, sizeof(*work));
    uint32_t rc = makePair(gen, work);
    // Both numbers are freed before the wipe, which would erase any pointers they hold.
    TavuNumKey_free(&work->x);
    TavuNumKey_free(&work->y);
    SEC_cleanse(work, sizeof(*work));
    tavu_sftp_free(work);
    return rc;
}

// Returns a view, not a copy: null and 0 before the first pair, and valid until the next
// successful newKeyPair or destroy.
TavuByteBuf TavuDhKeyGen_getPubKey(void *self) {
    TavuDhKeyGen *gen = static_cast<TavuDhKeyGen *>(self);
    if (gen == nullptr) return TavuByteBuf{nullptr, 0};
    return TavuByteBuf{gen->pub, gen->pubLen};
}

TavuByteBuf TavuDhKeyGen_getPrvKey(void *self) {
    TavuDhKeyGen *gen = static_cast<TavuDhKeyGen *>(self);
    if (gen == nullptr) return TavuByteBuf{nullptr, 0};
    return TavuByteBuf{gen->prv, gen->prvLen};
}

// Leaves existing blobs alone, so the getters keep returning the pair made with the earlier
// parameters until newKeyPair succeeds again.
void TavuDh_setPara(TavuDhKeyGen *gen, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                    const uint8_t *c, uint32_t cLen) {
    if (gen == nullptr) return;
    TavuNumTriple_set(&gen->para, a, aLen, b, bLen, c, cLen);
}
