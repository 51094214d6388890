/*
 * Arithmetic on fixed-size word arrays: the small primitives loop over the words directly, while
 * the modular operations, gcd and product go through run. There each input becomes a borrowed
 * view, the big-number library computes into a temporary taken from a context, and store copies a
 * result that fits into r. Because r is written last, it may alias an input and keeps its old
 * value on failure. A successful call fills all 129 words of r, whatever n is.
 */
#include "crypto/bn/tavu_num.h"

#include "crypto/common/sec_common.h"
#include "crypto/iface/tavu_asymkey.h"
#include "tavu_sftposal.h"

int TavuNumIsZero(const uint32_t *a, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (a[i] != 0) return 0;
    return 1;
}

void TavuNumAssignZero(uint32_t *a, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) a[i] = 0;
}

void TavuNumAssign(uint32_t *a, const uint32_t *b, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) a[i] = b[i];
}

void TavuNumAssign2Exp(uint32_t *a, uint32_t k, uint32_t n) {
    TavuNumAssignZero(a, n);
    // Bit k sits in word k / 32 at position k % 32: k = 37 sets bit 5 of word 1.
    if (k / 32 < n) a[k / 32] = 1u << (k % 32);
}

uint32_t TavuNumAdd(uint32_t *a, const uint32_t *b, const uint32_t *c, uint32_t n) {
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The largest sum is 2 * (2^32 - 1) + 1 = 2^33 - 1, so the carry is 0 or 1. Both operands
        // are read before a[i] is written, which lets a be b or c.
        uint64_t s = static_cast<uint64_t>(b[i]) + c[i] + carry;
        a[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    return static_cast<uint32_t>(carry);
}

uint32_t TavuNumSub(uint32_t *a, const uint32_t *b, const uint32_t *c, uint32_t n) {
    uint32_t borrow = 0;
    for (uint32_t i = 0; i < n; i++) {
        // A negative difference wraps in 64 bits and sets bit 63: 0 - 1 gives the word 0xFFFFFFFF
        // and a borrow of 1. Otherwise the difference is below 2^32 and bit 63 stays clear.
        uint64_t d = static_cast<uint64_t>(b[i]) - c[i] - borrow;
        a[i] = static_cast<uint32_t>(d);
        borrow = static_cast<uint32_t>(d >> 63);
    }
    return borrow;
}

uint32_t TavuNumRShift(uint32_t *a, const uint32_t *b, uint32_t k, uint32_t n) {
    // For k of 32 or more, a is left unwritten.
    if (k >= 32 || n == 0) return 0;
    // Handled apart because the loop would shift a 32-bit word by 32 - 0 = 32, which is undefined.
    if (k == 0) {
        TavuNumAssign(a, b, n);
        return 0;
    }
    uint32_t carry = 0;
    // Goes from the top down so that carry brings in the low k bits of the word above. With k = 4,
    // {0x10, 0x3} becomes {0x30000001, 0}.
    for (uint32_t i = n; i-- > 0;) {
        uint32_t w = b[i];
        a[i] = (w >> k) | carry;
        carry = w << (32 - k);
    }
    return carry;
}

int TavuNumCmp(const uint32_t *a, const uint32_t *b, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) {
        if (a[i] > b[i]) return 1;
        if (a[i] < b[i]) return -1;
    }
    return 0;
}

uint32_t TavuNumDigits(const uint32_t *a, uint32_t n) {
    while (n > 0 && a[n - 1] == 0) n--;
    return n;
}

uint32_t TavuNumDigitBits(uint32_t word) {
    uint32_t bits = 0;
    while (word != 0) {
        bits++;
        word >>= 1;
    }
    return bits;
}

uint32_t TavuNumBits(const uint32_t *a, uint32_t n) {
    uint32_t d = TavuNumDigits(a, n);
    // {0, 5} has two digits and 32 + 3 = 35 bits. Zero is split off because a[d - 1] would index
    // below the array.
    return d == 0 ? 0 : (d - 1) * 32 + TavuNumDigitBits(a[d - 1]);
}

namespace {

// A big-number view of a caller's array: the library reads the words in
// place.
Tavu_XTAVU_XBIGNUM view(const uint32_t *a, uint32_t n, uint8_t flag) {
    Tavu_XTAVU_XBIGNUM v;
    v.d = const_cast<uint32_t *>(a);
    // Leading zero words are left out of top, and at most 129 words are looked at even if n is
    // larger.
    v.top = static_cast<int32_t>(TavuNumDigits(a, n > TAVU_NUM_WORDS ? TAVU_NUM_WORDS : n));
    v.dmax = TAVU_NUM_WORDS;
    v.neg = 0;
    v.flags = TAVU_XBN_FLG_STATIC_DATA | ((flag & TAVU_NUM_CONSTTIME) ? static_cast<uint32_t>(TAVU_XBN_FLG_CONSTTIME) : 0u);
    return v;
}

// Copies a result into r (all 129 words) and, for secret results, wipes the
// temporary. false when it does not fit.
bool store(uint32_t *r, Tavu_XTAVU_XBIGNUM *t, bool wipe) {
    // Checked before r is touched, so a negative or oversized result leaves r as it was.
    if (t->top < 0 || t->top > static_cast<int32_t>(TAVU_NUM_WORDS) || t->neg != 0) return false;
    // Clears the words above top, which could otherwise keep digits of an earlier, longer value.
    TavuNumAssignZero(r, TAVU_NUM_WORDS);
    TavuNumAssign(r, t->d, static_cast<uint32_t>(t->top));
    if (wipe && t->top > 0) SEC_cleanse(t->d, static_cast<uint32_t>(t->top) * 4);
    return true;
}

enum class Op { ModAdd, Mod, ModMult, ModExp, ModInv, ModSqrt, Gcd, Mult };

// Runs one operation on views of the inputs. ctx: the caller's context
// (whose frame the caller holds), or null to make one here.
int run(Op op, uint32_t *r, const uint32_t *a, uint32_t an, const uint32_t *b, uint32_t bn, const uint32_t *m,
        uint32_t mn, uint8_t flag, bool wipe, Tavu_XTAVU_XBN_CTX *callerCtx) {
    Tavu_XTAVU_XBN_CTX *ctx = callerCtx;
    if (ctx == nullptr) {
        ctx = Tavu_XTAVU_XBN_CTX_new();
        if (ctx == nullptr) return 0;
        // A context made here needs its frame started before the temporary is taken; a caller's
        // context must arrive with one already started.
        Tavu_XTAVU_XBN_CTX_start(ctx);
    }
    int ok = 0;
    Tavu_XTAVU_XBIGNUM *t = Tavu_XTAVU_XBN_CTX_get(ctx);
    if (t != nullptr) {
        if (flag & TAVU_NUM_CONSTTIME) t->flags |= TAVU_XBN_FLG_CONSTTIME;
        Tavu_XTAVU_XBIGNUM va = view(a, an, flag);
        // An operand that the operation does not use arrives as null and becomes an empty number;
        // the switch passes on only views whose arrays the wrappers supply.
        Tavu_XTAVU_XBIGNUM vb = b != nullptr ? view(b, bn, flag) : Tavu_XTAVU_XBIGNUM{};
        Tavu_XTAVU_XBIGNUM vm = m != nullptr ? view(m, mn, flag) : Tavu_XTAVU_XBIGNUM{};
        switch (op) {
        case Op::ModAdd: ok = Tavu_XTAVU_XBN_mod_add(t, &va, &vb, &vm, ctx); break;
        // No quotient is wanted, so only the remainder goes to t.
        case Op::Mod: ok = Tavu_XTAVU_XBN_div(nullptr, t, &va, &vm, ctx); break;
        case Op::ModMult: ok = Tavu_XTAVU_XBN_mod_mul(t, &va, &vb, &vm, ctx); break;
        case Op::ModExp: ok = Tavu_XTAVU_XBN_mod_exp(t, &va, &vb, &vm, ctx) == 1; break;
        // The inverse and the square root report failure by a null pointer, turned into 0 here.
        case Op::ModInv: ok = Tavu_XTAVU_XBN_mod_inverse(t, &va, &vm, ctx) != nullptr; break;
        case Op::ModSqrt: ok = Tavu_XTAVU_XBN_mod_sqrt(t, &va, &vm, ctx) != nullptr; break;
        case Op::Gcd: ok = Tavu_XTAVU_XBN_gcd(t, &va, &vb, ctx); break;
        case Op::Mult: ok = Tavu_XTAVU_XBN_mul(t, &va, &vb, ctx); break;
        }
        // store runs only after the library succeeded, so a failed operation never writes r.
        ok = ok == 1 && store(r, t, wipe) ? 1 : 0;
        // store wipes only when it succeeds, so whatever a failed operation or a rejected result
        // left in t is wiped here.
        if (!ok && wipe && t->d != nullptr && t->top > 0) SEC_cleanse(t->d, static_cast<uint32_t>(t->top) * 4);
    }
    // Ends only the frame started above; with a caller's context the temporary stays in the
    // caller's frame.
    if (callerCtx == nullptr) {
        Tavu_XTAVU_XBN_CTX_end(ctx);
        Tavu_XTAVU_XBN_CTX_free(ctx);
    }
    return ok;
}

} // namespace

int TavuNumModAdd(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n) {
    return run(Op::ModAdd, r, b, n, c, n, m, n, 0, false, nullptr);
}

// b and m have separate lengths, so a 128-word product can be reduced by a 64-word modulus.
int TavuNumMod(uint32_t *r, const uint32_t *b, uint32_t bn, const uint32_t *m, uint32_t mn) {
    return run(Op::Mod, r, b, bn, nullptr, 0, m, mn, 0, false, nullptr);
}

int TavuNumModEx(uint32_t *r, const uint32_t *b, uint32_t bn, const uint32_t *m, uint32_t mn, uint8_t flag) {
    return run(Op::Mod, r, b, bn, nullptr, 0, m, mn, flag, true, nullptr);
}

int TavuNumModMult(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n) {
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    if (ctx == nullptr) return 0;
    // TavuNumModMultCtx expects a started frame, so the start must come before the call and the
    // end before the free.
    Tavu_XTAVU_XBN_CTX_start(ctx);
    int ok = TavuNumModMultCtx(r, b, c, m, n, ctx);
    Tavu_XTAVU_XBN_CTX_end(ctx);
    Tavu_XTAVU_XBN_CTX_free(ctx);
    return ok;
}

int TavuNumModMultEx(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n, uint8_t flag) {
    return run(Op::ModMult, r, b, n, c, n, m, n, flag, true, nullptr);
}

int TavuNumModMultCtx(uint32_t *r, const uint32_t *b, const uint32_t *c, const uint32_t *m, uint32_t n,
                      Tavu_XTAVU_XBN_CTX *ctx) {
    // run takes a null context as a request to make its own, so null has to be refused here.
    if (ctx == nullptr) return 0;
    return run(Op::ModMult, r, b, n, c, n, m, n, 0, true, ctx);
}

int TavuNumModExp(uint32_t *r, const uint32_t *b, const uint32_t *e, uint32_t en, const uint32_t *m, uint32_t n) {
    return run(Op::ModExp, r, b, n, e, en, m, n, 0, true, nullptr);
}

int TavuNumModExpEx(uint32_t *r, const uint32_t *b, const uint32_t *e, uint32_t en, const uint32_t *m, uint32_t n,
                    uint8_t flag) {
    return run(Op::ModExp, r, b, n, e, en, m, n, flag, true, nullptr);
}

int TavuNumModInv(uint32_t *r, const uint32_t *b, const uint32_t *m, uint32_t n) {
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    if (ctx == nullptr) return 0;
    Tavu_XTAVU_XBN_CTX_start(ctx);
    int ok = TavuNumModInvCtx(r, b, m, n, ctx);
    Tavu_XTAVU_XBN_CTX_end(ctx);
    Tavu_XTAVU_XBN_CTX_free(ctx);
    return ok;
}

int TavuNumModInvEx(uint32_t *r, const uint32_t *b, const uint32_t *m, uint32_t n, uint8_t flag) {
    return run(Op::ModInv, r, b, n, nullptr, 0, m, n, flag, true, nullptr);
}

int TavuNumModInvCtx(uint32_t *r, const uint32_t *b, const uint32_t *m, uint32_t n, Tavu_XTAVU_XBN_CTX *ctx) {
    if (ctx == nullptr) return 0;
    return run(Op::ModInv, r, b, n, nullptr, 0, m, n, 0, true, ctx);
}

int TavuNumModSqrt(uint32_t *r, const uint32_t *b, const uint32_t *p, uint32_t n) {
    return run(Op::ModSqrt, r, b, n, nullptr, 0, p, n, 0, false, nullptr);
}

int TavuNumGcd(uint32_t *r, const uint32_t *b, const uint32_t *c, uint32_t n) {
    return run(Op::Gcd, r, b, n, c, n, nullptr, 0, 0, false, nullptr);
}

int TavuNumMult(uint32_t *r, const uint32_t *b, const uint32_t *c, uint32_t n) {
    // The actual width of the product decides: two 64-word inputs fit in 128 words, while two
    // 65-word inputs may need 130, which store rejects.
    return run(Op::Mult, r, b, n, c, n, nullptr, 0, 0, false, nullptr);
}

// Overwrites encoded without freeing it, so this is for a new triple or one already released by
// TavuNumTriple_free.
void TavuNumTriple_init(TavuNumTriple *t) {
    if (t == nullptr) return;
    TavuNumAssignZero(t->first, TAVU_NUM_WORDS);
    TavuNumAssignZero(t->second, TAVU_NUM_WORDS);
    TavuNumAssignZero(t->third, TAVU_NUM_WORDS);
    t->encoded = nullptr;
    t->encodedLen = 0;
}

void TavuNumTriple_free(TavuNumTriple *t) {
    if (t == nullptr) return;
    tavu_sftp_free(t->encoded);
    // Cleared so that a second call does not free the same buffer again.
    t->encoded = nullptr;
}

void TavuNumTriple_set(TavuNumTriple *t, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                       const uint8_t *c, uint32_t cLen) {
    // Only the numbers change; an encoded form already held stays as it is.
    TavuOctsToNum(t->first, TAVU_NUM_WORDS, a, aLen);
    TavuOctsToNum(t->second, TAVU_NUM_WORDS, b, bLen);
    TavuOctsToNum(t->third, TAVU_NUM_WORDS, c, cLen);
}
