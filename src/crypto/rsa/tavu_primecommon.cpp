/*
 * Decides whether a big number is probably prime. The table of small primes is computed at compile
 * time and serves both the trial division here and other code through TavuSmallPrimes. The entry
 * point settles 0, 1, 2, 3, negative and even numbers, divides by the table when asked to, and
 * passes what remains to millerRabin. That runs the witness round with a new random base each time
 * until one proves the number composite, an error occurs or the rounds are used up.
 */
#include "crypto/rsa/tavu_primecommon.h"

#include <array>

#include "crypto/common/sec_common.h"

namespace {

// The last of the small primes; the sieve runs up to it.
constexpr uint32_t kLastSmallPrime = 17863;

// A sieve of Eratosthenes: few enough steps for every compiler's constant
// evaluation budget (trial division needs several million).
constexpr std::array<uint16_t, TAVU_SMALL_PRIME_COUNT> smallPrimes() {
    std::array<bool, kLastSmallPrime + 1> composite{};
    // Marking starts at p * p, since smaller multiples of p have a smaller prime factor and are
    // marked already. The outer loop therefore ends at 133: 133 squared is 17,689, 134 squared is
    // 17,956.
    for (uint32_t p = 2; p * p <= kLastSmallPrime; p++)
        if (!composite[p])
            for (uint32_t m = p * p; m <= kLastSmallPrime; m += p) composite[m] = true;
    std::array<uint16_t, TAVU_SMALL_PRIME_COUNT> out{};
    uint32_t count = 0;
    for (uint32_t c = 2; c <= kLastSmallPrime && count < TAVU_SMALL_PRIME_COUNT; c++)
        if (!composite[c]) out[count++] = static_cast<uint16_t>(c);
    return out;
}

constexpr std::array<uint16_t, TAVU_SMALL_PRIME_COUNT> kSmallPrimes = smallPrimes();
// Ties the count to the limit: if the two disagreed, the last entry would be another prime or 0
// and the build would stop.
static_assert(kSmallPrimes[TAVU_SMALL_PRIME_COUNT - 1] == kLastSmallPrime, "the 2,048th prime is 17,863");

bool isWord(const Tavu_XTAVU_XBIGNUM *a, uint32_t w) { return a->top == 1 && a->d[0] == w; }

// The scratch of one test, cleared before it goes back to the context: the
// number may be a secret prime.
struct Scratch {
    Tavu_XTAVU_XBN_CTX *ctx;
    Tavu_XTAVU_XBIGNUM *a1 = nullptr, *m = nullptr, *w = nullptr, *range = nullptr;
    explicit Scratch(Tavu_XTAVU_XBN_CTX *c) : ctx(c) { Tavu_XTAVU_XBN_CTX_start(ctx); }
    bool get() {
        a1 = Tavu_XTAVU_XBN_CTX_get(ctx);
        m = Tavu_XTAVU_XBN_CTX_get(ctx);
        w = Tavu_XTAVU_XBN_CTX_get(ctx);
        range = Tavu_XTAVU_XBN_CTX_get(ctx);
        // Testing the last pointer alone relies on a failed get making the later ones fail as
        // well.
        return range != nullptr;
    }
    ~Scratch() {
        for (Tavu_XTAVU_XBIGNUM *v : {a1, m, w, range})
            if (v != nullptr) Tavu_XTAVU_XBN_clear(v);
        Tavu_XTAVU_XBN_CTX_end(ctx);
    }
};

// Needs an odd number above 3. For a = 5 the random range is a - 3 = 2, so the draw is 0 or 1 and
// the base 2 or 3, which is exactly [2, a - 2]; for a = 3 the range would be empty.
int millerRabin(const Tavu_XTAVU_XBIGNUM *a, uint32_t rounds, Tavu_XTAVU_XBN_CTX *ctx) {
    Scratch s(ctx);
    if (!s.get()) return -1;
    // a - 1 = m 2^k, m odd (a is odd, so k >= 1).
    if (Tavu_XTAVU_XBN_copy(s.a1, a) == nullptr || !Tavu_XTAVU_XBN_sub_word(s.a1, 1)) return -1;
    // Bit 0 of a - 1 is clear, so the search for the lowest set bit starts at 1. For a = 13, a - 1
    // = 12 gives k = 2 and m = 3.
    int k = 1;
    while (!Tavu_XTAVU_XBN_is_bit_set(s.a1, k)) k++;
    if (!Tavu_XTAVU_XBN_rshift(s.m, s.a1, k)) return -1;
    // Bases from [2, a - 2]: 1 and a - 1 prove nothing.
    if (Tavu_XTAVU_XBN_copy(s.range, a) == nullptr || !Tavu_XTAVU_XBN_sub_word(s.range, 3)) return -1;
    Tavu_XTAVU_XBN_MONT_CTX *mont = Tavu_XTAVU_XBN_MONT_CTX_new();
    if (mont == nullptr) return -1;
    int result = 1;
    if (!Tavu_XTAVU_XBN_MONT_CTX_set(mont, a, ctx)) result = -1;
    for (uint32_t i = 0; result == 1 && i < rounds; i++) {
        if (!Tavu_XTAVU_XBN_rand_range(s.w, s.range) || !Tavu_XTAVU_XBN_add_word(s.w, 2)) {
            result = -1;
            break;
        }
        const int r = Tavu_XTAVU_XBN_witness(s.w, a, s.a1, s.m, k, ctx, mont);
        // One proof of compositeness ends the loop, while a result of 1 needs all the rounds to
        // pass.
        if (r != 0) result = r < 0 ? -1 : 0;
    }
    Tavu_XTAVU_XBN_MONT_CTX_free(mont);
    return result;
}

} // namespace

const uint16_t *const TavuSmallPrimes = kSmallPrimes.data();

// Takes the larger of two tables: 512 bits give 6 and 7, so 7 rounds; 1,024 bits give 3 and 5, so
// 5; 300 bits give 9 and 7, so 9.
uint32_t TavuPrimeRounds(uint32_t bits) {
    uint32_t classic = bits >= 1300 ? 2
                       : bits >= 850 ? 3
                       : bits >= 650 ? 4
                       : bits >= 550 ? 5
                       : bits >= 450 ? 6
                       : bits >= 400 ? 7
                       : bits >= 350 ? 8
                       : bits >= 300 ? 9
                       : bits >= 250 ? 12
                       : bits >= 200 ? 15
                       : bits >= 150 ? 18
                                     : 27;
    const uint32_t fips = bits >= 1536 ? 4 : bits >= 1024 ? 5 : 7;
    return classic > fips ? classic : fips;
}

// Raises w to m, then squares up to k - 1 times looking for a - 1. For a = 13 and w = 2: 2^3 = 8,
// then 64 mod 13 = 12 = a - 1, so probably prime. For a = 9 (m = 1, k = 3) and w = 2 the values 2,
// 4, 7 never reach 8, so composite.
int Tavu_XTAVU_XBN_witness(Tavu_XTAVU_XBIGNUM *w, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *a1,
                           const Tavu_XTAVU_XBIGNUM *m, int k, Tavu_XTAVU_XBN_CTX *ctx,
                           Tavu_XTAVU_XBN_MONT_CTX *mont) {
    // The number under test may become a key's prime: the power runs on the
    // constant-time path.
    if (!Tavu_XTAVU_XBN_mod_exp_mont_consttime(w, w, m, a, ctx, mont)) return -1;
    if (Tavu_XTAVU_XBN_is_one(w) || Tavu_XTAVU_XBN_cmp(w, a1) == 0) return 0;
    for (int i = 1; i < k; i++) {
        if (!Tavu_XTAVU_XBN_mod_mul(w, w, w, a, ctx)) return -1;
        // The value just squared was neither 1 nor a - 1, and modulo a prime only those two have
        // the square 1.
        if (Tavu_XTAVU_XBN_is_one(w)) return 1;
        if (Tavu_XTAVU_XBN_cmp(w, a1) == 0) return 0;
    }
    return 1;
}

int Tavu_XTAVU_XBN_is_prime(const Tavu_XTAVU_XBIGNUM *a, uint32_t rounds, Tavu_XTAVU_XBN_CTX *ctx, uint32_t trial) {
    if (a == nullptr || a->neg || a->top == 0 || isWord(a, 1)) return 0;
    if (rounds == 0) rounds = TavuPrimeRounds(static_cast<uint32_t>(Tavu_XTAVU_XBN_num_bits(a)));
    if (!Tavu_XTAVU_XBN_is_odd(a)) return isWord(a, 2) ? 1 : 0;
    if (isWord(a, 3)) return 1;
    if (trial != 0) {
        // Index 0 is the prime 2, already dealt with. A remainder of 0 means composite unless the
        // number is that small prime itself.
        for (uint32_t i = 1; i < TAVU_SMALL_PRIME_COUNT; i++)
            if (Tavu_XTAVU_XBN_mod_word(a, kSmallPrimes[i]) == 0) return isWord(a, kSmallPrimes[i]) ? 1 : 0;
    }
    Tavu_XTAVU_XBN_CTX *own = nullptr;
    if (ctx == nullptr) {
        own = ctx = Tavu_XTAVU_XBN_CTX_new();
        if (ctx == nullptr) return -1;
    }
    const int result = millerRabin(a, rounds, ctx);
    // own stays null when the caller passed a context, so the caller's is not freed here.
    Tavu_XTAVU_XBN_CTX_free(own);
    return result;
}
