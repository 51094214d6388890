/*
 * Searches for a prime between low and high among the numbers that leave remainder 1 when divided
 * by step. TavuNumForPrimeCheck draws a random starting point of that form, and TavuGeneratePrime
 * climbs from it by step until a candidate passes or the range ends. Remainders by the small
 * primes are carried along to refuse most candidates cheaply; the survivors go to the Miller-Rabin
 * test. The search does not wrap round to low, so it can end without a prime although one lies
 * below the starting point.
 */
#include "crypto/rsa/tavu_primeimpl.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/iface/tavu_asymkey.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "crypto/rng/tavu_rng.h"
#include "crypto/rsa/tavu_primecommon.h"
#include "tavu_sftposal.h"

namespace {

int noPrime(void *, uint32_t *, const uint32_t *, const uint32_t *, const uint32_t *, uint32_t) { return 0; }

// A big-number view of a number's first n words.
Tavu_XTAVU_XBIGNUM numView(const uint32_t *a, uint32_t n) {
    // The view borrows the words: it must only be read, and it is made anew whenever the number
    // changes, because top counts the digits at this moment.
    Tavu_XTAVU_XBIGNUM v;
    v.d = const_cast<uint32_t *>(a);
    v.top = static_cast<int32_t>(TavuNumDigits(a, n));
    v.dmax = static_cast<int32_t>(n);
    v.neg = 0;
    v.flags = TAVU_XBN_FLG_STATIC_DATA;
    return v;
}

struct CandidateWork {
    uint8_t draw[4 * TAVU_NUM_WORDS];
    TavuNum range, t, one;
};

struct SearchWork {
    TavuNum c, bound, scratch;
    // Remainders of the candidate and of the step by the odd small primes:
    // the candidate's are carried along as it grows, so that most
    // candidates are refused without a division.
    uint16_t rem[TAVU_SMALL_PRIME_COUNT];
    uint16_t stepRem[TAVU_SMALL_PRIME_COUNT];
};

// Above the table's last prime, 17,863, a remainder of 0 proves a candidate composite, as it can
// no longer be the small prime itself.
bool aboveSmallPrimes(const uint32_t *c, uint32_t n) {
    return TavuNumDigits(c, n) > 1 || c[0] > TavuSmallPrimes[TAVU_SMALL_PRIME_COUNT - 1];
}

bool hasSmallFactor(const SearchWork &w) {
    uint32_t zero = 0;
    // Entry 0, for the prime 2, is never filled and stays 0, so a loop from 0 would refuse every
    // candidate. The hits are ORed together without stopping at the first.
    for (uint32_t i = 1; i < TAVU_SMALL_PRIME_COUNT; i++) zero |= w.rem[i] == 0;
    return zero != 0;
}

} // namespace

const TavuPrimeClass TavuPrime_class = {{&TavuObject_class, TavuEmptyMethod}, noPrime};
const TavuPrimeClass TavuPrimeImpl_class = {{&TavuPrime_class.hdr, TavuEmptyMethod}, TavuGeneratePrime};

void TavuPrimeImpl_ctor(TavuPrimeImpl *pg) {
    if (pg == nullptr) return;
    pg->obj.cls = &TavuPrimeImpl_class.hdr;
    pg->reserved = 0;
    // The default generator is read once, here; a default installed later does not reach an object
    // already constructed.
    pg->rng = TavuDefaultRng.load();
}

// Computes c = low + draw mod (high - low + 1), then rounds it to c - c mod step + 1. With low =
// 100, high = 200 and step = 6, a reduced draw of 2 gives 102 and then 103; a reduced draw of 1
// gives 101, then 97, which lies below low and is lifted to 103.
int TavuNumForPrimeCheck(void *rng, uint32_t *c, const uint32_t *low, const uint32_t *high, const uint32_t *step,
                         uint32_t *bound, uint32_t *scratch, uint32_t n) {
    if (rng == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "TavuNumForPrimeCheck : No Random Number Generator set");
        return 0;
    }
    // n has to leave room for one more word: low, high and step are read at n + 1 words below, so
    // their word n must exist and be 0.
    if (n == 0 || n >= TAVU_NUM_WORDS || TavuNumCmp(low, high, n) > 0 || TavuNumIsZero(step, n)) return 0;
    CandidateWork *w = nullptr;
    if (tavu_sftp_malloc(&w, sizeof(*w)) != 0) return 0;
    std::memset(w, 0, sizeof(*w));
    // One word more than the numbers: c may pass high by up to step - 1
    // before it is brought back.
    const uint32_t nn = n + 1;
    int ok = 0;
    if (TavuRng_generate(rng, w->draw, 4 * n) <= 0) {
        SEC_LOG(SEC_LOG_FATAL, "TavuNumForPrimeCheck : Random generation failed");
    } else {
        TavuOctsToNum(scratch, TAVU_NUM_WORDS, w->draw, 4 * n);
        w->one[0] = 1;
        TavuNumSub(w->range, high, low, nn);
        // Adding 1 makes high itself reachable. If low is 0 and high is all ones, the range is
        // 2^(32n), which needs the extra word.
        TavuNumAdd(w->range, w->range, w->one, nn);
        const uint8_t ct = TAVU_NUM_CONSTTIME;
        bool reduced = TavuNumModEx(w->t, scratch, n, w->range, TavuNumDigits(w->range, nn), ct) != 0;
        if (reduced) {
            TavuNumAssignZero(c, TAVU_NUM_WORDS);
            TavuNumAdd(c, low, w->t, nn);
            reduced = TavuNumModEx(w->t, c, nn, step, TavuNumDigits(step, n), ct) != 0;
        }
        if (!reduced) {
            SEC_LOG(SEC_LOG_FATAL, "ETavuNumForPrimeCheck : Mod Operation failed");
        } else {
            TavuNumSub(c, c, w->t, nn);
            TavuNumAdd(c, c, w->one, nn);
            if (TavuNumCmp(c, low, nn) < 0) TavuNumAdd(c, c, step, nn);
            if (TavuNumCmp(c, high, nn) > 0) TavuNumSub(c, c, step, nn);
            TavuNumAssignZero(bound, TAVU_NUM_WORDS);
            // The limit the search compares with before it takes another step.
            TavuNumSub(bound, high, step, n);
            ok = 1;
        }
    }
    // The draw and the values derived from it would reveal where the search for a secret prime
    // began.
    SEC_cleanse(w, sizeof(*w));
    tavu_sftp_free(w);
    return ok;
}

// Returns 0 for an error and for a range that ran out alike. prime is written only on success, and
// then over its full TAVU_NUM_WORDS words.
int TavuGeneratePrime(void *self, uint32_t *prime, const uint32_t *low, const uint32_t *high, const uint32_t *step,
                      uint32_t n) {
    TavuPrimeImpl *pg = static_cast<TavuPrimeImpl *>(self);
    if (pg == nullptr || n == 0 || n >= TAVU_NUM_WORDS) return 0;
    SearchWork *w = nullptr;
    if (tavu_sftp_malloc(&w, sizeof(*w)) != 0) return 0;
    std::memset(w, 0, sizeof(*w));
    int result = 0;
    Tavu_XTAVU_XBN_CTX *ctx = nullptr;
    if (!TavuNumForPrimeCheck(pg->rng, w->c, low, high, step, w->bound, w->scratch, n)) {
        SEC_LOG(SEC_LOG_FATAL, "TavuGeneratePrime : TavuNumForPrimeCheck failed");
    } else if ((ctx = Tavu_XTAVU_XBN_CTX_new()) == nullptr) {
        SEC_LOG(SEC_LOG_FATAL, "TavuGeneratePrime : Tavu_XTAVU_XBN_CTX_new failed");
    } else {
        // The size is taken from the word count, not from the candidate's own bits: n = 16 counts
        // as 512 bits and gives 7 rounds.
        const uint32_t rounds = TavuPrimeRounds(32 * n);
        // Below the largest small prime the plain test decides (a small
        // remainder of 0 may then be the prime itself).
        const bool sieve = aboveSmallPrimes(w->c, n);
        if (sieve) {
            const Tavu_XTAVU_XBIGNUM vc = numView(w->c, n), vs = numView(step, n);
            for (uint32_t i = 1; i < TAVU_SMALL_PRIME_COUNT; i++) {
                w->rem[i] = static_cast<uint16_t>(Tavu_XTAVU_XBN_mod_word(&vc, TavuSmallPrimes[i]));
                w->stepRem[i] = static_cast<uint16_t>(Tavu_XTAVU_XBN_mod_word(&vs, TavuSmallPrimes[i]));
            }
        }
        for (;;) {
            int r = 0;
            if (!sieve || !hasSmallFactor(*w)) {
                const Tavu_XTAVU_XBIGNUM vc = numView(w->c, n);
                // Trial division is switched off when the sieve has already done the same work. A
                // candidate the sieve refuses skips this call and keeps r = 0, the value for
                // composite.
                r = Tavu_XTAVU_XBN_is_prime(&vc, rounds, ctx, sieve ? 0 : 1);
            }
            if (r < 0) {
                SEC_LOG(SEC_LOG_FATAL, "TavuGeneratePrime : checking for prime number failed");
                break;
            }
            if (r == 1) {
                TavuNumAssignZero(prime, TAVU_NUM_WORDS);
                TavuNumAssign(prime, w->c, n);
                result = 1;
                break;
            }
            // Comes after the primality test, so the last candidate is examined too. With high =
            // 190 and step = 4 the bound is 186: 185 moves on to 189, and 189, also composite,
            // ends the search.
            if (TavuNumCmp(w->c, w->bound, n) > 0) break;
            // The remainders have to move together with c, or the sieve would judge another
            // number. For the prime 7, remainder 5 and step remainder 4 become 9 mod 7 = 2.
            TavuNumAdd(w->c, w->c, step, n);
            if (sieve)
                for (uint32_t i = 1; i < TAVU_SMALL_PRIME_COUNT; i++)
                    w->rem[i] = static_cast<uint16_t>((w->rem[i] + w->stepRem[i]) % TavuSmallPrimes[i]);
        }
    }
    Tavu_XTAVU_XBN_CTX_free(ctx);
    // After a success this record still holds a copy of the prime, and its remainders would narrow
    // it down.
    SEC_cleanse(w, sizeof(*w));
    tavu_sftp_free(w);
    return result;
}
