// Signed big numbers on the heap, the scratch context that lends temporaries,
// and the modular arithmetic built on them.
//
// Words are 32 bits, least significant first; products and quotients of
// words go through 64-bit double words. Operations that compute return 1 on
// success and 0 on failure unless noted; the result is the first argument and
// may be one of the inputs.
#ifndef TAVU_CRYPTO_BN_H
#define TAVU_CRYPTO_BN_H

#include <cstdint>

// Flags of a number.
enum : uint32_t {
    TAVU_XBN_FLG_MALLOCED = 0x01,    // record allocated by Tavu_XTAVU_XBN_new
    TAVU_XBN_FLG_STATIC_DATA = 0x02, // words belong to someone else
    TAVU_XBN_FLG_CONSTTIME = 0x04,   // operations take their fixed-pattern path
    TAVU_XBN_FLG_FREE = 0x8000,      // freed record that was not allocated here
};

// Largest word count a number may grow to.
enum : int32_t { TAVU_XBN_MAX_WORDS = 0xFFFFFF };

struct Tavu_XTAVU_XBIGNUM {
    uint32_t *d;    // magnitude, least significant word first
    int32_t top;    // words in use; 0 for zero; d[top - 1] != 0 otherwise
    int32_t dmax;   // words allocated at d
    int32_t neg;    // 1 for a negative number
    uint32_t flags; // TAVU_XBN_FLG_*
};

// Pool block of the scratch context: 16 numbers, kept with their words.
enum : uint32_t { TAVU_XBN_CTX_POOL_SIZE = 16 };
struct Tavu_XTAVU_XBN_POOL_ITEM {
    Tavu_XTAVU_XBIGNUM vals[TAVU_XBN_CTX_POOL_SIZE];
    Tavu_XTAVU_XBN_POOL_ITEM *prev;
    Tavu_XTAVU_XBN_POOL_ITEM *next;
};

struct Tavu_XTAVU_XBN_CTX {
    Tavu_XTAVU_XBN_POOL_ITEM *head;
    Tavu_XTAVU_XBN_POOL_ITEM *current;
    Tavu_XTAVU_XBN_POOL_ITEM *tail;
    uint32_t poolUsed;      // numbers handed out
    uint32_t poolSize;      // numbers held
    uint32_t *frameIndexes; // pool-used count at each open frame
    uint32_t frameDepth;
    uint32_t frameCapacity;
    uint32_t used;          // mirrors poolUsed
    uint32_t errStack;      // frames opened while failing
    uint32_t tooMany;       // a get failed; cleared when the frame closes
};

struct Tavu_XTAVU_XBN_MONT_CTX {
    int32_t ri;             // bits of N rounded up to whole words (R = 2^ri)
    Tavu_XTAVU_XBIGNUM RR;  // R^2 mod N
    Tavu_XTAVU_XBIGNUM N;   // the modulus, non-negative
    Tavu_XTAVU_XBIGNUM Ni;  // kept zero
    uint32_t nprime[2];     // -N^-1 mod 2^32, 0
    uint32_t flags;         // TAVU_XBN_FLG_MALLOCED when from MONT_CTX_new
};

struct Tavu_XTAVU_XBN_RECP_CTX {
    Tavu_XTAVU_XBIGNUM N;  // the divisor
    Tavu_XTAVU_XBIGNUM Nr; // floor(2^shift / N)
    int32_t num_bits;      // bits of N
    int32_t shift;         // 0 before first use, -1 after a failure
    uint32_t flags;        // TAVU_XBN_FLG_MALLOCED when allocated
};

// ---- Records -----------------------------------------------------------------
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_new(void);
void Tavu_XTAVU_XBN_init(Tavu_XTAVU_XBIGNUM *a);
void Tavu_XTAVU_XBN_free(Tavu_XTAVU_XBIGNUM *a);
void Tavu_XTAVU_XBN_clear_free(Tavu_XTAVU_XBIGNUM *a);
void Tavu_XTAVU_XBN_clear(Tavu_XTAVU_XBIGNUM *a);
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_expand(Tavu_XTAVU_XBIGNUM *a, int32_t words);
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_copy(Tavu_XTAVU_XBIGNUM *dst, const Tavu_XTAVU_XBIGNUM *src);
int Tavu_XTAVU_XBN_set_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w);
void Tavu_XTAVU_XBN_set_negative(Tavu_XTAVU_XBIGNUM *a, int flag);
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_bin2bn(const uint8_t *s, uint32_t len, Tavu_XTAVU_XBIGNUM *ret);
const Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_value_one(void);

int Tavu_XTAVU_XBN_num_bits_word(uint32_t w);
int Tavu_XTAVU_XBN_num_bits(const Tavu_XTAVU_XBIGNUM *a);
int Tavu_XTAVU_XBN_is_bit_set(const Tavu_XTAVU_XBIGNUM *a, int n);
int Tavu_XTAVU_XBN_set_bit(Tavu_XTAVU_XBIGNUM *a, int n);
int Tavu_XTAVU_XBN_ucmp(const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b);
int Tavu_XTAVU_XBN_cmp(const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b);

inline bool Tavu_XTAVU_XBN_is_zero(const Tavu_XTAVU_XBIGNUM *a) { return a->top == 0; }
inline bool Tavu_XTAVU_XBN_is_one(const Tavu_XTAVU_XBIGNUM *a) {
    return a->top == 1 && a->d[0] == 1 && !a->neg;
}
inline bool Tavu_XTAVU_XBN_is_odd(const Tavu_XTAVU_XBIGNUM *a) { return a->top > 0 && (a->d[0] & 1) != 0; }
inline void Tavu_XTAVU_XBN_zero(Tavu_XTAVU_XBIGNUM *a) {
    a->top = 0;
    a->neg = 0;
}
inline int Tavu_XTAVU_XBN_one(Tavu_XTAVU_XBIGNUM *a) { return Tavu_XTAVU_XBN_set_word(a, 1); }
inline int Tavu_XTAVU_XBN_num_bytes(const Tavu_XTAVU_XBIGNUM *a) { return (Tavu_XTAVU_XBN_num_bits(a) + 7) / 8; }

// ---- Scratch context -----------------------------------------------------------
Tavu_XTAVU_XBN_CTX *Tavu_XTAVU_XBN_CTX_new(void);
void Tavu_XTAVU_XBN_CTX_free(Tavu_XTAVU_XBN_CTX *ctx);
void Tavu_XTAVU_XBN_CTX_start(Tavu_XTAVU_XBN_CTX *ctx);
void Tavu_XTAVU_XBN_CTX_end(Tavu_XTAVU_XBN_CTX *ctx);
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_CTX_get(Tavu_XTAVU_XBN_CTX *ctx);

// ---- Arithmetic ------------------------------------------------------------------
int Tavu_XTAVU_XBN_uadd(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b);
int Tavu_XTAVU_XBN_usub(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b);
int Tavu_XTAVU_XBN_add(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b);
int Tavu_XTAVU_XBN_sub(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b);
int Tavu_XTAVU_XBN_lshift1(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a);
int Tavu_XTAVU_XBN_rshift1(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a);
int Tavu_XTAVU_XBN_lshift(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, int n);
int Tavu_XTAVU_XBN_rshift(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, int n);
int Tavu_XTAVU_XBN_add_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w);
int Tavu_XTAVU_XBN_sub_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w);
int Tavu_XTAVU_XBN_mul_word(Tavu_XTAVU_XBIGNUM *a, uint32_t w);
// Remainder of abs(a) / w; 0xFFFFFFFF for w = 0.
uint32_t Tavu_XTAVU_XBN_mod_word(const Tavu_XTAVU_XBIGNUM *a, uint32_t w);
int Tavu_XTAVU_XBN_mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                       Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_sqr(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, Tavu_XTAVU_XBN_CTX *ctx);
// Truncated division: dv = num / divisor, rm = num - dv * divisor (sign of num).
int Tavu_XTAVU_XBN_div(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rm, const Tavu_XTAVU_XBIGNUM *num,
                       const Tavu_XTAVU_XBIGNUM *divisor, Tavu_XTAVU_XBN_CTX *ctx);
// bits random bits; top -1: nothing forced, 0: top bit set, 1: two top bits
// set; bottom != 0: odd.
int Tavu_XTAVU_XBN_rand(Tavu_XTAVU_XBIGNUM *rnd, int bits, int top, int bottom);
// 0 <= r < range.
int Tavu_XTAVU_XBN_rand_range(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *range);

// ---- Modular arithmetic -------------------------------------------------------------
int Tavu_XTAVU_XBN_nnmod(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *m,
                         Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_mod_add(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                           const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_mod_mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                           const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_mod_sqr(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *m,
                           Tavu_XTAVU_XBN_CTX *ctx);
// r = 2a mod m for 0 <= a < m.
int Tavu_XTAVU_XBN_mod_lshift1_quick(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                     const Tavu_XTAVU_XBIGNUM *m);

Tavu_XTAVU_XBN_MONT_CTX *Tavu_XTAVU_XBN_MONT_CTX_new(void);
void Tavu_XTAVU_XBN_MONT_CTX_init(Tavu_XTAVU_XBN_MONT_CTX *mont);
void Tavu_XTAVU_XBN_MONT_CTX_free(Tavu_XTAVU_XBN_MONT_CTX *mont);
int Tavu_XTAVU_XBN_MONT_CTX_set(Tavu_XTAVU_XBN_MONT_CTX *mont, const Tavu_XTAVU_XBIGNUM *mod,
                                Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_mod_mul_montgomery(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                      const Tavu_XTAVU_XBIGNUM *b, Tavu_XTAVU_XBN_MONT_CTX *mont,
                                      Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_from_montgomery(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                   Tavu_XTAVU_XBN_MONT_CTX *mont, Tavu_XTAVU_XBN_CTX *ctx);
inline int Tavu_XTAVU_XBN_to_montgomery(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                        Tavu_XTAVU_XBN_MONT_CTX *mont, Tavu_XTAVU_XBN_CTX *ctx) {
    return Tavu_XTAVU_XBN_mod_mul_montgomery(r, a, &mont->RR, mont, ctx);
}

void Tavu_XTAVU_XBN_RECP_CTX_init(Tavu_XTAVU_XBN_RECP_CTX *recp);
void Tavu_XTAVU_XBN_RECP_CTX_free(Tavu_XTAVU_XBN_RECP_CTX *recp);
int Tavu_XTAVU_XBN_RECP_CTX_set(Tavu_XTAVU_XBN_RECP_CTX *recp, const Tavu_XTAVU_XBIGNUM *d,
                                Tavu_XTAVU_XBN_CTX *ctx);
// r = floor(2^len / m); returns len, or -1.
int Tavu_XTAVU_XBN_reciprocal(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *m, int len,
                              Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_div_recp(Tavu_XTAVU_XBIGNUM *dv, Tavu_XTAVU_XBIGNUM *rem, const Tavu_XTAVU_XBIGNUM *m,
                            Tavu_XTAVU_XBN_RECP_CTX *recp, Tavu_XTAVU_XBN_CTX *ctx);
// r = x * y mod N (y null: x mod N).
int Tavu_XTAVU_XBN_mod_mul_reciprocal(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x,
                                      const Tavu_XTAVU_XBIGNUM *y, Tavu_XTAVU_XBN_RECP_CTX *recp,
                                      Tavu_XTAVU_XBN_CTX *ctx);

int Tavu_XTAVU_XBN_mod_exp(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *p,
                           const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_mod_exp_mont(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                Tavu_XTAVU_XBN_CTX *ctx, Tavu_XTAVU_XBN_MONT_CTX *mont);
int Tavu_XTAVU_XBN_mod_exp_mont_consttime(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                          const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                          Tavu_XTAVU_XBN_CTX *ctx, Tavu_XTAVU_XBN_MONT_CTX *mont);
// Returns -1 for a constant-time exponent.
int Tavu_XTAVU_XBN_mod_exp_mont_word(Tavu_XTAVU_XBIGNUM *r, uint32_t a, const Tavu_XTAVU_XBIGNUM *p,
                                     const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx,
                                     Tavu_XTAVU_XBN_MONT_CTX *mont);
// Any modulus; returns -1 for a constant-time exponent.
int Tavu_XTAVU_XBN_mod_exp_recp(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                Tavu_XTAVU_XBN_CTX *ctx);

// The number holding a^-1 mod n (a new one when r is null), or null.
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_mod_inverse(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                              const Tavu_XTAVU_XBIGNUM *n, Tavu_XTAVU_XBN_CTX *ctx);
int Tavu_XTAVU_XBN_gcd(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                       Tavu_XTAVU_XBN_CTX *ctx);
// -1, 0 or 1; -2 on failure.
int Tavu_XTAVU_XBN_kronecker(const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b,
                             Tavu_XTAVU_XBN_CTX *ctx);
// A square root of a modulo the prime p (a new number when r is null), or null.
Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_mod_sqrt(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                           const Tavu_XTAVU_XBIGNUM *p, Tavu_XTAVU_XBN_CTX *ctx);

#endif
