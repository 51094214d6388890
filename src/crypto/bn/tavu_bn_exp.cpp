// Modular exponentiation: sliding windows in Montgomery form or with
// reciprocal reduction, a fixed-window constant-time form with an
// power table read in full for every window, and a one-word base; one
// dispatcher over them.
#include "crypto/bn/tavu_bn.h"

#include <cstdint>

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/bn/tavu_bn_mont64.h"
#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

constexpr int kMaxWindow = 6;

int slidingWindowBits(int b) {
    if (b > 671) return 6;
    if (b > 239) return 5;
    if (b > 79) return 4;
    if (b > 23) return 3;
    return 1;
}

int constTimeWindowBits(int b) {
    if (b > 937) return 6;
    if (b > 306) return 5;
    if (b > 89) return 4;
    if (b > 22) return 3;
    return 1;
}

// The Montgomery context to use: the caller's, or one made for m that the
// holder frees.
class MontHolder {
  public:
    MontHolder(Tavu_XTAVU_XBN_MONT_CTX *given) : mont_(given) {}
    ~MontHolder() { Tavu_XTAVU_XBN_MONT_CTX_free(own_); }
    MontHolder(const MontHolder &) = delete;
    MontHolder &operator=(const MontHolder &) = delete;
    Tavu_XTAVU_XBN_MONT_CTX *get(const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx) {
        if (mont_ != nullptr) return mont_;
        own_ = Tavu_XTAVU_XBN_MONT_CTX_new();
        if (own_ == nullptr || !Tavu_XTAVU_XBN_MONT_CTX_set(own_, m, ctx)) return nullptr;
        return mont_ = own_;
    }

  private:
    Tavu_XTAVU_XBN_MONT_CTX *mont_;
    Tavu_XTAVU_XBN_MONT_CTX *own_ = nullptr;
};

// r = base^p by a sliding-window scan of p, for any representation V of
// the values: val[0] holds the base, more() lends room for a further value,
// mul(r, x, y) forms a product (a square when x is y) and copy(r, x) a copy.
// val[i] receives base^(2i + 1).
template <class V, class More, class Mul, class Copy>
int slidingWindow(V *r, const Tavu_XTAVU_XBIGNUM *p, V **val, More &&more, Mul &&mul, Copy &&copy) {
    int bits = Tavu_XTAVU_XBN_num_bits(p);
    int window = slidingWindowBits(bits);
    if (window > 1) {
        V *d = more();
        if (d == nullptr || !mul(d, val[0], val[0])) return 0;
        for (int i = 1; i < (1 << (window - 1)); i++) {
            val[i] = more();
            if (val[i] == nullptr || !mul(val[i], val[i - 1], d)) return 0;
        }
    }
    bool start = true;
    int wstart = bits - 1;
    for (;;) {
        if (!Tavu_XTAVU_XBN_is_bit_set(p, wstart)) {
            if (!start && !mul(r, r, r)) return 0;
            if (wstart == 0) break;
            wstart--;
            continue;
        }
        // The longest window of at most `window` bits that ends on a set bit.
        int wvalue = 1;
        int wend = 0;
        for (int i = 1; i < window && wstart - i >= 0; i++) {
            if (Tavu_XTAVU_XBN_is_bit_set(p, wstart - i)) {
                wvalue = (wvalue << (i - wend)) | 1;
                wend = i;
            }
        }
        if (start) {
            // One times the first window's power is that power.
            if (!copy(r, val[wvalue >> 1])) return 0;
        } else {
            for (int i = 0; i <= wend; i++)
                if (!mul(r, r, r)) return 0;
            if (!mul(r, r, val[wvalue >> 1])) return 0;
        }
        wstart -= wend + 1;
        start = false;
        if (wstart < 0) break;
    }
    return 1;
}

// Room for `limbs` 64-bit limbs in a temporary of the frame (its words kept
// between uses like any other), or null.
uint64_t *limbSpace(TavuBnFrame &frame, size_t limbs) {
    if (limbs > static_cast<size_t>(TAVU_XBN_MAX_WORDS) / 2) return nullptr;
    Tavu_XTAVU_XBIGNUM *w = frame.get();
    if (w == nullptr || TavuBnWexpand(w, static_cast<int32_t>(2 * limbs)) == nullptr) return nullptr;
    // Words come from the allocator, aligned for any type.
    return reinterpret_cast<uint64_t *>(w->d);
}

// All ones when i == idx, else zero, hidden from the optimiser.
inline uint64_t equalMask(int i, int idx) {
    uint64_t x = static_cast<uint64_t>(i ^ idx);
    uint64_t mask = ((x | (0 - x)) >> 63) - 1;
    TavuBnValueBarrier(mask);
    return mask;
}

// Power idx (a secret window value) of the table of k powers of n limbs
// each, read without an address that depends on it: every limb of every
// power is read, and the wanted power kept by a mask. Eight limbs at a time
// are gathered in registers. Built twice: plain, and for processors with
// 256-bit vectors, chosen at run time.
inline __attribute__((always_inline)) void gatherLimbs(uint64_t *__restrict r, const uint64_t *__restrict table, int n,
                                                       int k, int idx) {
    const size_t stride = static_cast<size_t>(n);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        uint64_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < k; i++) {
            uint64_t mask = equalMask(i, idx);
            const uint64_t *power = table + static_cast<size_t>(i) * stride + static_cast<size_t>(j);
            for (int l = 0; l < 8; l++) acc[l] |= power[l] & mask;
        }
        for (int l = 0; l < 8; l++) r[j + l] = acc[l];
    }
    for (; j < n; j++) {
        uint64_t acc = 0;
        for (int i = 0; i < k; i++) acc |= table[static_cast<size_t>(i) * stride + static_cast<size_t>(j)] & equalMask(i, idx);
        r[j] = acc;
    }
}

void gatherPlain(uint64_t *r, const uint64_t *table, int n, int k, int idx) { gatherLimbs(r, table, n, k, idx); }

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void gatherAvx2(uint64_t *r, const uint64_t *table, int n, int k, int idx) {
    gatherLimbs(r, table, n, k, idx);
}
#endif

void gatherPower(uint64_t *r, const uint64_t *table, int n, int k, int idx) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = TavuBnHasAvx2();
    if (avx2 && !TavuBnMont64PortableForced()) {
        gatherAvx2(r, table, n, k, idx);
        return;
    }
#endif
    gatherPlain(r, table, n, k, idx);
}

void scatterPower(uint64_t *table, const uint64_t *x, int n, int idx) {
    uint64_t *power = table + static_cast<size_t>(idx) * static_cast<size_t>(n);
    for (int j = 0; j < n; j++) power[j] = x[j];
}

// The power table and limb workspace of the constant-time form: wiped and
// freed on every path.
class PowerTable {
  public:
    ~PowerTable() {
        if (base_ != nullptr) {
            Tavu_XTAVU_XBN_cleanse(base_, static_cast<uint32_t>(size_));
            tavu_sftp_free(base_);
        }
    }
    // Room for `limbs` limbs from a 64-byte boundary, zeroed; null on failure.
    uint64_t *allocate(size_t limbs) {
        if (limbs > (0xFFFFFFFFu - 64u) / 8u) return nullptr;
        size_ = limbs * 8 + 64;
        if (tavu_sftp_malloc(&base_, size_) != 0) return nullptr;
        // Used from the first 64-byte boundary above the start.
        uint8_t *p = base_ + (64 - (reinterpret_cast<uintptr_t>(base_) & 63));
        tavu_sftp_memset(p, 0, limbs * 8);
        return reinterpret_cast<uint64_t *>(p);
    }

  private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
};

} // namespace

int Tavu_XTAVU_XBN_mod_exp_mont(Tavu_XTAVU_XBIGNUM *rr, const Tavu_XTAVU_XBIGNUM *a,
                                const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                Tavu_XTAVU_XBN_CTX *ctx, Tavu_XTAVU_XBN_MONT_CTX *in_mont) {
    if (TavuBnIsConstTime(p)) return Tavu_XTAVU_XBN_mod_exp_mont_consttime(rr, a, p, m, ctx, in_mont);
    if (!Tavu_XTAVU_XBN_is_odd(m)) return 0;
    int bits = Tavu_XTAVU_XBN_num_bits(p);
    if (bits == 0) return TavuBnPowZero(rr, m);
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *reduced = frame.get();
    if (reduced == nullptr) return 0;
    MontHolder holder(in_mont);
    Tavu_XTAVU_XBN_MONT_CTX *mont = holder.get(m, ctx);
    if (mont == nullptr) return 0;
    const Tavu_XTAVU_XBIGNUM *aa = a;
    if (a->neg || Tavu_XTAVU_XBN_ucmp(a, m) >= 0) {
        if (!Tavu_XTAVU_XBN_nnmod(reduced, a, m, ctx)) return 0;
        aa = reduced;
    }
    if (Tavu_XTAVU_XBN_is_zero(aa)) {
        Tavu_XTAVU_XBN_zero(rr);
        return 1;
    }

    // The whole scan on limbs: the engine, r, and the odd powers.
    int n = (mont->N.top + 1) / 2;
    int powers = 1 << (slidingWindowBits(bits) - 1);
    size_t engineLimbs = TavuBnMont64Space(mont);
    size_t limbs = engineLimbs + static_cast<size_t>(powers + 2) * static_cast<size_t>(n);
    uint64_t *space = limbSpace(frame, limbs);
    if (space == nullptr) return 0;
    TavuBnMont64 e;
    if (!TavuBnMont64Init(&e, space, mont, false, ctx)) return 0;
    uint64_t *r = space + engineLimbs;
    uint64_t *next = r + n;
    uint64_t *val[1 << (kMaxWindow - 1)] = {next};
    next += n;
    TavuBnToLimbs(val[0], n, aa);
    TavuBnMont64Mul(&e, val[0], val[0], e.RR);
    auto more = [&]() {
        uint64_t *v = next;
        next += n;
        return v;
    };
    auto mul = [&](uint64_t *x, const uint64_t *y, const uint64_t *z) {
        if (y == z) TavuBnMont64Sqr(&e, x, y);
        else TavuBnMont64Mul(&e, x, y, z);
        return 1;
    };
    auto copy = [&](uint64_t *x, const uint64_t *y) {
        for (int i = 0; i < n; i++) x[i] = y[i];
        return 1;
    };
    if (!slidingWindow(r, p, val, more, mul, copy)) return 0;
    TavuBnMont64Reduce(&e, r, r);
    return TavuBnFromLimbs(rr, r, n);
}

int Tavu_XTAVU_XBN_mod_exp_recp(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a,
                                const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                Tavu_XTAVU_XBN_CTX *ctx) {
    if (TavuBnIsConstTime(p)) return -1;
    if (Tavu_XTAVU_XBN_num_bits(p) == 0) return TavuBnPowZero(r, m);
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *acc = frame.get();
    Tavu_XTAVU_XBIGNUM *absM = frame.get();
    Tavu_XTAVU_XBIGNUM *val[1 << (kMaxWindow - 1)] = {frame.get()};
    if (acc == nullptr || absM == nullptr || val[0] == nullptr) return 0;
    // The reciprocal of abs(m).
    if (Tavu_XTAVU_XBN_copy(absM, m) == nullptr) return 0;
    absM->neg = 0;
    struct RecpHolder {
        Tavu_XTAVU_XBN_RECP_CTX recp;
        RecpHolder() { Tavu_XTAVU_XBN_RECP_CTX_init(&recp); }
        ~RecpHolder() { Tavu_XTAVU_XBN_RECP_CTX_free(&recp); }
    } holder;
    if (!Tavu_XTAVU_XBN_RECP_CTX_set(&holder.recp, absM, ctx)) return 0;
    if (a->neg || Tavu_XTAVU_XBN_ucmp(a, m) >= 0) {
        if (!Tavu_XTAVU_XBN_nnmod(val[0], a, m, ctx)) return 0;
    } else if (Tavu_XTAVU_XBN_copy(val[0], a) == nullptr) {
        return 0;
    }
    if (Tavu_XTAVU_XBN_is_zero(val[0])) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    auto more = [&]() { return frame.get(); };
    auto mul = [&](Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y, const Tavu_XTAVU_XBIGNUM *z) {
        return Tavu_XTAVU_XBN_mod_mul_reciprocal(x, y, z, &holder.recp, ctx);
    };
    auto copy = [](Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y) { return Tavu_XTAVU_XBN_copy(x, y) != nullptr; };
    if (!slidingWindow(acc, p, val, more, mul, copy)) return 0;
    return Tavu_XTAVU_XBN_copy(r, acc) != nullptr;
}

int Tavu_XTAVU_XBN_mod_exp_mont_consttime(Tavu_XTAVU_XBIGNUM *rr, const Tavu_XTAVU_XBIGNUM *a,
                                          const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                          Tavu_XTAVU_XBN_CTX *ctx, Tavu_XTAVU_XBN_MONT_CTX *in_mont) {
    if (!Tavu_XTAVU_XBN_is_odd(m)) return 0;
    int bits = Tavu_XTAVU_XBN_num_bits(p);
    if (bits == 0) return TavuBnPowZero(rr, m);
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *am = frame.get();
    if (am == nullptr) return 0;
    struct ClearOnExit {
        Tavu_XTAVU_XBIGNUM *x;
        ~ClearOnExit() { Tavu_XTAVU_XBN_clear(x); }
    } clearBase{am};
    MontHolder holder(in_mont);
    Tavu_XTAVU_XBN_MONT_CTX *mont = holder.get(m, ctx);
    if (mont == nullptr) return 0;

    // The reduced base, through a constant-time view.
    const Tavu_XTAVU_XBIGNUM *aa = a;
    if (a->neg || Tavu_XTAVU_XBN_ucmp(a, m) >= 0) {
        Tavu_XTAVU_XBIGNUM view = TavuBnConstTimeView(a);
        if (!Tavu_XTAVU_XBN_nnmod(am, &view, m, ctx)) return 0;
        aa = am;
    }

    // One allocation for the table of k powers (64-byte aligned), the
    // engine, r, the base and one power, all on limbs.
    int n = (mont->N.top + 1) / 2;
    int window = constTimeWindowBits(bits);
    int k = 1 << window;
    size_t tableLimbs = static_cast<size_t>(k) * static_cast<size_t>(n);
    size_t engineLimbs = TavuBnMont64Space(mont);
    PowerTable workspace;
    uint64_t *table = workspace.allocate(tableLimbs + engineLimbs + 3 * static_cast<size_t>(n));
    if (table == nullptr) return 0;
    uint64_t *space = table + tableLimbs;
    TavuBnMont64 e;
    if (!TavuBnMont64Init(&e, space, mont, true, ctx)) return 0;
    uint64_t *r = space + engineLimbs;
    uint64_t *base = r + n;
    uint64_t *power = base + n;

    // Power 0 is one, power 1 the base, both in Montgomery form; power i =
    // power (i - 1) * power 1.
    power[0] = 1; // the rest is zero
    TavuBnMont64Mul(&e, power, power, e.RR);
    scatterPower(table, power, n, 0);
    TavuBnToLimbs(base, n, aa);
    TavuBnMont64Mul(&e, base, base, e.RR);
    scatterPower(table, base, n, 1);
    for (int i = 0; i < n; i++) power[i] = base[i];
    for (int i = 2; i < k; i++) {
        TavuBnMont64Mul(&e, power, power, base);
        scatterPower(table, power, n, i);
    }

    // Whole windows from the top: the topmost is read straight from the
    // table, every later one costs `window` squarings and one product.
    int bit = bits - 1;
    int wvalue = 0;
    for (int i = bit % window; i >= 0; i--, bit--) wvalue = (wvalue << 1) | Tavu_XTAVU_XBN_is_bit_set(p, bit);
    gatherPower(r, table, n, k, wvalue);
    while (bit >= 0) {
        wvalue = 0;
        for (int i = 0; i < window; i++, bit--) {
            TavuBnMont64Sqr(&e, r, r);
            wvalue = (wvalue << 1) | Tavu_XTAVU_XBN_is_bit_set(p, bit);
        }
        gatherPower(power, table, n, k, wvalue);
        TavuBnMont64Mul(&e, r, r, power);
    }
    TavuBnMont64Reduce(&e, r, r);
    return TavuBnFromLimbs(rr, r, n);
}

int Tavu_XTAVU_XBN_mod_exp_mont_word(Tavu_XTAVU_XBIGNUM *rr, uint32_t a, const Tavu_XTAVU_XBIGNUM *p,
                                     const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx,
                                     Tavu_XTAVU_XBN_MONT_CTX *in_mont) {
    if (TavuBnIsConstTime(p)) return -1;
    if (!Tavu_XTAVU_XBN_is_odd(m)) return 0;
    if (m->top == 1) a %= m->d[0];
    int bits = Tavu_XTAVU_XBN_num_bits(p);
    if (bits == 0) return TavuBnPowZero(rr, m);
    if (a == 0) {
        Tavu_XTAVU_XBN_zero(rr);
        return 1;
    }
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *r = frame.get();
    Tavu_XTAVU_XBIGNUM *t = frame.get();
    if (r == nullptr || t == nullptr) return 0;
    MontHolder holder(in_mont);
    Tavu_XTAVU_XBN_MONT_CTX *mont = holder.get(m, ctx);
    if (mont == nullptr) return 0;

    // The result is the product r * w: w a machine word while it fits, r
    // (Montgomery form) once it does not.
    bool rIsOne = true;
    auto fold = [&](uint32_t w) -> int {
        if (rIsOne) {
            rIsOne = false;
            return Tavu_XTAVU_XBN_set_word(r, w) && Tavu_XTAVU_XBN_to_montgomery(r, r, mont, ctx);
        }
        if (!Tavu_XTAVU_XBN_mul_word(r, w) || !Tavu_XTAVU_XBN_div(nullptr, t, r, m, ctx)) return 0;
        Tavu_XTAVU_XBIGNUM *s = r;
        r = t;
        t = s;
        return 1;
    };
    uint32_t w = a; // bit bits - 1 of p is set
    for (int b = bits - 2; b >= 0; b--) {
        uint64_t next = static_cast<uint64_t>(w) * w;
        if (next >> 32) {
            if (!fold(w)) return 0;
            next = 1;
        }
        w = static_cast<uint32_t>(next);
        if (!rIsOne && !Tavu_XTAVU_XBN_mod_mul_montgomery(r, r, r, mont, ctx)) return 0;
        if (Tavu_XTAVU_XBN_is_bit_set(p, b)) {
            next = static_cast<uint64_t>(w) * a;
            if (next >> 32) {
                if (!fold(w)) return 0;
                next = a;
            }
            w = static_cast<uint32_t>(next);
        }
    }
    if (w != 1 && !fold(w)) return 0;
    if (rIsOne) return Tavu_XTAVU_XBN_one(rr); // base 1
    return Tavu_XTAVU_XBN_from_montgomery(rr, r, mont, ctx);
}

int Tavu_XTAVU_XBN_mod_exp(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *p,
                           const Tavu_XTAVU_XBIGNUM *m, Tavu_XTAVU_XBN_CTX *ctx) {
    if (Tavu_XTAVU_XBN_is_odd(m)) {
        if (a->top == 1 && !a->neg && !TavuBnIsConstTime(p))
            return Tavu_XTAVU_XBN_mod_exp_mont_word(r, a->d[0], p, m, ctx, nullptr);
        return Tavu_XTAVU_XBN_mod_exp_mont(r, a, p, m, ctx, nullptr);
    }
    return Tavu_XTAVU_XBN_mod_exp_recp(r, a, p, m, ctx);
}
