/*
 * Generates an RSA key pair and stores its encoded halves in two blobs owned by the generator. The
 * generator needs a size, an exponent and a prime generator before it is asked for a pair:
 * newKeyPair checks them, core finds the primes and derives the key, pairCheck tries it, and
 * keepPair encodes and stores it. The numbers live in one heap block, KeyGenWork, which is wiped
 * whether the run succeeds or fails. The getters hand out views into the stored blobs, so a later
 * successful generation or destroy ends their life.
 */
#include "crypto/rsa/tavu_rsakeygen.h"

#include <cstring>

#include "crypto/iface/tavu_asymkey.h"
#include "crypto/rsa/tavu_primeimpl.h"
#include "crypto/rsa/tavu_rsa.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint8_t kCt = TAVU_NUM_CONSTTIME;

// Words in use, so that later calls can run on shorter operands than the full TAVU_NUM_WORDS.
uint32_t digits(const uint32_t *a) { return TavuNumDigits(a, TAVU_NUM_WORDS); }

// Scratch numbers shared by the helpers: findPrime overwrites low, high, step, pm1 and g on each
// call, so nothing kept in them survives it.
struct CoreWork {
    TavuNum low, high, step, one, pm1, qm1, phi, g, eR, m, s, back;
};

// Everything one generation holds, wiped as a whole.
struct KeyGenWork {
    TavuRsaPrvKey prv;
    TavuRsaPubKey pub;
    CoreWork w;
};

// A prime of exactly `bits` bits with its two top bits set (so that two of
// them make a modulus of the full size) and prime - 1 coprime to e.
bool findPrime(void *pg, uint32_t *prime, uint32_t bits, uint32_t n, const uint32_t *e, CoreWork *w) {
    // The range is 2^(bits-1) + 2^(bits-2) to 2^bits - 1, for 8 bits 192 to 255. Two such primes
    // multiply to at least 9/16 of the full range, so the product keeps its top bit.
    TavuNumAssign2Exp(w->low, bits - 1, TAVU_NUM_WORDS);
    TavuNumAssign2Exp(w->g, bits - 2, TAVU_NUM_WORDS);
    TavuNumAdd(w->low, w->low, w->g, TAVU_NUM_WORDS);
    TavuNumAssign2Exp(w->high, bits, TAVU_NUM_WORDS);
    TavuNumSub(w->high, w->high, w->one, TAVU_NUM_WORDS);
    TavuNumAssignZero(w->step, TAVU_NUM_WORDS);
    w->step[0] = 2;
    // The gcd has to cover the longer operand, since the exponent may have more words than the
    // prime.
    const uint32_t en = digits(e);
    const uint32_t gn = en > n ? en : n;
    for (;;) {
        if (!TavuPrime_generate(pg, prime, w->low, w->high, w->step, n)) return false;
        TavuNumSub(w->pm1, prime, w->one, TAVU_NUM_WORDS);
        if (!TavuNumGcd(w->g, w->pm1, e, gn)) return false;
        // A gcd of exactly 1 is what lets e be inverted modulo phi later; any other prime is
        // dropped and a new one drawn.
        if (digits(w->g) == 1 && w->g[0] == 1) return true;
    }
}

// The private operation undone by the public one on a value of the full
// size: a key that fails it is not handed out.
bool pairCheck(const TavuRsaPubKey *pub, const TavuRsaPrvKey *prv, CoreWork *w) {
    // Half the modulus is below n, as the operation requires, and just one bit shorter than it.
    TavuNumRShift(w->m, pub->n, 1, TAVU_NUM_WORDS);
    int32_t st = -1;
    TavuRsaPrivate(w->m, w->s, prv, &st);
    if (st != 0) return false;
    TavuRsaPublic(w->s, w->back, pub, &st);
    return st == 0 && TavuNumCmp(w->back, w->m, TAVU_NUM_WORDS) == 0;
}

// Fills k from gen's parameters. On false the key fields may be partly written, so the caller must
// not encode them.
bool core(const TavuRsaKeyGen *gen, KeyGenWork *k) {
    TavuRsaPrvKey *prv = &k->prv;
    TavuRsaPubKey *pub = &k->pub;
    CoreWork *w = &k->w;
    const uint32_t bits = gen->bits;
    // An odd size gives p the extra bit: 1025 splits into 513 and 512.
    const uint32_t pBits = (bits + 1) / 2, qBits = bits - pBits;
    // Words of one prime, half the modulus words rounded up: 2048 bits are 64 words, so n is 32;
    // 1025 bits are 33 words, so n is 17.
    const uint32_t n = ((bits + 31) / 32 + 1) / 2;
    TavuOctsToNum(pub->e, TAVU_NUM_WORDS, gen->exponent, gen->expLen);
    TavuNumAssign(prv->e, pub->e, TAVU_NUM_WORDS);
    // findPrime reads both w->one and pub->e, so they are set before the first search.
    TavuNumAssignZero(w->one, TAVU_NUM_WORDS);
    w->one[0] = 1;
    if (!findPrime(gen->primeGen, prv->p, pBits, n, pub->e, w) ||
        !findPrime(gen->primeGen, prv->q, qBits, n, pub->e, w))
        return false;
    // qInv is the inverse of q modulo p, and the swap makes p the larger prime. It can only happen
    // when both have the same bit length.
    if (TavuNumCmp(prv->p, prv->q, TAVU_NUM_WORDS) < 0) {
        TavuNumAssign(w->g, prv->p, TAVU_NUM_WORDS);
        TavuNumAssign(prv->p, prv->q, TAVU_NUM_WORDS);
        TavuNumAssign(prv->q, w->g, TAVU_NUM_WORDS);
    }
    TavuNumSub(w->pm1, prv->p, w->one, TAVU_NUM_WORDS);
    TavuNumSub(w->qm1, prv->q, w->one, TAVU_NUM_WORDS);
    // Two equal primes have no qInv.
    if (!TavuNumMult(prv->n, prv->p, prv->q, n) || TavuNumBits(prv->n, TAVU_NUM_WORDS) != bits ||
        !TavuNumModInvEx(prv->qInv, prv->q, prv->p, n, kCt) || !TavuNumMult(w->phi, w->pm1, w->qm1, n))
        return false;
    // The exponent may be longer than phi: reduced first.
    const uint32_t phiN = digits(w->phi);
    // The steps depend on each other: e mod phi, its inverse d, then d reduced modulo p - 1 and q
    // - 1 for the CRT halves.
    if (!TavuNumModEx(w->eR, pub->e, digits(pub->e), w->phi, phiN, kCt) ||
        !TavuNumModInvEx(prv->d, w->eR, w->phi, phiN, kCt) ||
        !TavuNumModEx(prv->dP, prv->d, phiN, w->pm1, digits(w->pm1), kCt) ||
        !TavuNumModEx(prv->dQ, prv->d, phiN, w->qm1, digits(w->qm1), kCt))
        return false;
    TavuNumAssign(pub->n, prv->n, TAVU_NUM_WORDS);
    prv->bits = bits;
    pub->bits = bits;
    return pairCheck(pub, prv, w);
}

// Leaves null pointers and zero lengths, so the getters then return empty views.
void releaseBlobs(TavuRsaKeyGen *gen) {
    if (gen->prvBlob != nullptr) {
        SEC_cleanse(gen->prvBlob, gen->prvLen);
        tavu_sftp_free(gen->prvBlob);
    }
    tavu_sftp_free(gen->pubBlob);
    gen->prvBlob = gen->pubBlob = nullptr;
    gen->prvLen = gen->pubLen = 0;
}

uint8_t *copyOf(TavuByteBuf v) {
    uint8_t *p = nullptr;
    if (tavu_sftp_malloc(&p, v.length) != 0) return nullptr;
    std::memcpy(p, v.data, v.length);
    return p;
}

// Encodes the two halves and keeps copies of them: 0, 1 or 0x7301003A.
uint32_t keepPair(TavuRsaKeyGen *gen, KeyGenWork *k) {
    uint32_t st = 1;
    const TavuByteBuf prv = TavuRsaPrvKey_encode(&k->prv, &st);
    if (st != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair :             Private Key Encoding failed");
        return 1;
    }
    const TavuByteBuf pub = TavuRsaPubKey_encode(&k->pub, &st);
    if (st != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair : Public Key Encoding failed");
        return 1;
    }
    uint8_t *prvCopy = copyOf(prv);
    // The public half is copied only once the private copy exists, so a null pubCopy stands for
    // either allocation failing.
    uint8_t *pubCopy = prvCopy == nullptr ? nullptr : copyOf(pub);
    if (pubCopy == nullptr) {
        if (prvCopy != nullptr) {
            SEC_cleanse(prvCopy, prv.length);
            tavu_sftp_free(prvCopy);
        }
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair : Memory Allocation failed");
        return SEC_ERR_KEYGEN_FAILED;
    }
    // The old pair goes only after both new copies exist; a failed run therefore leaves the
    // previous pair readable.
    releaseBlobs(gen);
    gen->prvBlob = prvCopy;
    gen->prvLen = prv.length;
    gen->pubBlob = pubCopy;
    gen->pubLen = pub.length;
    return SEC_SUCCESS;
}

} // namespace

const TavuAsymKeyGenClass TavuRsaKeyGen_class = {{&TavuAsymKeyGen_class.hdr, TavuRsaKeyGen_destroy},
                                                 TavuRsaKeyGen_newKeyPair, TavuRsaKeyGen_getPubKey,
                                                 TavuRsaKeyGen_getPrvKey};

void TavuRsaKeyGen_ctor(TavuRsaKeyGen *gen) {
    if (gen == nullptr) return;
    std::memset(gen, 0, sizeof(*gen));
    gen->obj.cls = &TavuRsaKeyGen_class.hdr;
}

// The old parameters are cleared first, so a rejected exponent leaves bits at 0 and newKeyPair
// reports that nothing is set.
void TavuRsaKeyGen_setPara(TavuRsaKeyGen *gen, uint32_t bits, TavuByteBuf exponent) {
    if (gen == nullptr) return;
    gen->bits = 0;
    gen->expLen = 0;
    std::memset(gen->exponent, 0, sizeof(gen->exponent));
    if (exponent.length > TAVU_RSA_MAX_EXPONENT_BYTES || (exponent.data == nullptr && exponent.length != 0)) return;
    gen->bits = bits;
    gen->expLen = exponent.length;
    if (exponent.length != 0) std::memcpy(gen->exponent, exponent.data, exponent.length);
}

// Only the value 1 for owns hands the prime generator over to destroy; with any other value the
// caller keeps it.
void TavuRsaKeyGen_setPrimeGen(TavuRsaKeyGen *gen, void *primeGen, uint32_t owns) {
    if (gen == nullptr) return;
    gen->primeGen = primeGen;
    gen->ownsPrimeGen = owns;
}

uint32_t TavuRsaKeyGen_newKeyPair(void *self) {
    TavuRsaKeyGen *gen = static_cast<TavuRsaKeyGen *>(self);
    if (gen == nullptr) return 1;
    if (gen->bits == 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair : Para Not Set");
        return SEC_ERR_KEYGEN_FAILED;
    }
    if (gen->bits < 10 || gen->bits > TAVU_RSA_MAX_BITS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair : Invalid Key length");
        return SEC_ERR_INVALID_KEY_LEN;
    }
    // An even exponent has no p - 1 coprime to it (the search would never
    // end); 1 is no exponent at all.
    uint32_t last = gen->expLen == 0 ? 0 : gen->exponent[gen->expLen - 1];
    uint32_t high = 0;
    for (uint32_t i = 0; i + 1 < gen->expLen; i++) high |= gen->exponent[i];
    // The exponent is big-endian, so its last byte decides parity and the others only matter as
    // zero or not. 01 00 01 passes (last 1, high 1), 00 01 fails as 1, and an empty exponent fails
    // as even.
    if ((last & 1) == 0 || (high == 0 && last < 3)) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair : Invalid Public Exponent");
        return SEC_ERR_KEYGEN_FAILED;
    }
    if (gen->primeGen == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaKeyGen_newKeyPair : Core Keygen Algo failed");
        return 1;
    }
    KeyGenWork *k = nullptr;
    if (tavu_sftp_malloc(&k, sizeof(*k)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuRsaKeyGen_newKeyPair : Memory Allocation failed");
        return SEC_ERR_KEYGEN_FAILED;
    }
    // Both keys are initialised before core runs, so the frees below are valid on its failure path
    // too.
    std::memset(&k->w, 0, sizeof(k->w));
    TavuRsaPrvKey_init(&k->prv);
    TavuRsaPubKey_init(&k->pub);
    uint32_t rc;
    if (!core(gen, k)) {
        SEC_LOG(SEC_LOG_FATAL, "TavuRsaKeyGen_newKeyPair : Core Keygen Algo failed");
        rc = 1;
    } else {
        rc = keepPair(gen, k);
    }
    // The keys are released before the wipe, which overwrites the fields those calls work on.
    TavuRsaPrvKey_free(&k->prv);
    TavuRsaPubKey_free(&k->pub);
    SEC_cleanse(k, sizeof(*k));
    tavu_sftp_free(k);
    return rc;
}

TavuByteBuf TavuRsaKeyGen_getPubKey(void *self) {
    TavuRsaKeyGen *gen = static_cast<TavuRsaKeyGen *>(self);
    return gen == nullptr ? TavuByteBuf{nullptr, 0} : TavuByteBuf{gen->pubBlob, gen->pubLen};
}

TavuByteBuf TavuRsaKeyGen_getPrvKey(void *self) {
    TavuRsaKeyGen *gen = static_cast<TavuRsaKeyGen *>(self);
    return gen == nullptr ? TavuByteBuf{nullptr, 0} : TavuByteBuf{gen->prvBlob, gen->prvLen};
}

void TavuRsaKeyGen_destroy(void *self) {
    TavuRsaKeyGen *gen = static_cast<TavuRsaKeyGen *>(self);
    if (gen == nullptr) return;
    // Frees what the generator holds but not the generator struct itself, which belongs to the
    // caller.
    if (gen->ownsPrimeGen == 1 && gen->primeGen != nullptr) {
        TavuObject_destroy(gen->primeGen);
        tavu_sftp_free(gen->primeGen);
    }
    gen->primeGen = nullptr;
    gen->ownsPrimeGen = 0;
    releaseBlobs(gen);
}
