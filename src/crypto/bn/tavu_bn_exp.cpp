// Modular exponentiation: sliding windows in Montgomery form or with
// reciprocal reduction, a fixed-window constant-time form with an
// interleaved power table, and a one-word base; one dispatcher over them.
#include "crypto/bn/tavu_bn.h"

#include <cstdint>

#include "crypto/bn/tavu_bn_local.h"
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

// The modular product of a reduction scheme: r = x * y in its domain.
struct MulMod {
    virtual int mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y) = 0;
};

struct MontMul : MulMod {
    Tavu_XTAVU_XBN_MONT_CTX *mont;
    Tavu_XTAVU_XBN_CTX *ctx;
    MontMul(Tavu_XTAVU_XBN_MONT_CTX *m, Tavu_XTAVU_XBN_CTX *c) : mont(m), ctx(c) {}
    int mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y) override {
        return Tavu_XTAVU_XBN_mod_mul_montgomery(r, x, y, mont, ctx);
    }
};

struct RecpMul : MulMod {
    Tavu_XTAVU_XBN_RECP_CTX *recp;
    Tavu_XTAVU_XBN_CTX *ctx;
    RecpMul(Tavu_XTAVU_XBN_RECP_CTX *rc, Tavu_XTAVU_XBN_CTX *c) : recp(rc), ctx(c) {}
    int mul(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *x, const Tavu_XTAVU_XBIGNUM *y) override {
        return Tavu_XTAVU_XBN_mod_mul_reciprocal(r, x, y, recp, ctx);
    }
};

// r = r * base^p by a sliding-window scan of p (r holds one in the domain on
// entry, val[0] the base); val[i] receives base^(2i + 1).
int slidingWindow(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *p, Tavu_XTAVU_XBIGNUM **val, TavuBnFrame &frame,
                  MulMod &mm) {
    int bits = Tavu_XTAVU_XBN_num_bits(p);
    int window = slidingWindowBits(bits);
    if (window > 1) {
        Tavu_XTAVU_XBIGNUM *d = frame.get();
        if (d == nullptr || !mm.mul(d, val[0], val[0])) return 0;
        for (int i = 1; i < (1 << (window - 1)); i++) {
            val[i] = frame.get();
            if (val[i] == nullptr || !mm.mul(val[i], val[i - 1], d)) return 0;
        }
    }
    bool start = true;
    int wstart = bits - 1;
    for (;;) {
        if (!Tavu_XTAVU_XBN_is_bit_set(p, wstart)) {
            if (!start && !mm.mul(r, r, r)) return 0;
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
        if (!start) {
            for (int i = 0; i <= wend; i++)
                if (!mm.mul(r, r, r)) return 0;
        }
        if (!mm.mul(r, r, val[wvalue >> 1])) return 0;
        wstart -= wend + 1;
        start = false;
        if (wstart < 0) break;
    }
    return 1;
}

// Byte j of power i sits at offset i + j * k, so that every gather touches
// the same cache lines whichever power it reads.
void scatterPower(uint8_t *buf, const Tavu_XTAVU_XBIGNUM *b, int top, int idx, int k) {
    for (int w = 0; w < top; w++) {
        uint32_t v = w < b->top ? b->d[w] : 0;
        for (int j = 0; j < 4; j++) buf[idx + (4 * w + j) * k] = static_cast<uint8_t>(v >> (8 * j));
    }
}

// All ones when i == idx, else zero, without a branch.
inline uint32_t equalMask(uint32_t i, uint32_t idx) {
    uint32_t x = i ^ idx;
    return ((x | (0u - x)) >> 31) - 1u;
}

// Power idx (a secret window value) is read without an address that depends
// on it: every byte of every power is read and the wanted one kept by a mask.
int gatherPower(Tavu_XTAVU_XBIGNUM *b, const uint8_t *buf, int top, int idx, int k) {
    if (TavuBnWexpand(b, top) == nullptr) return 0;
    for (int w = 0; w < top; w++) {
        uint32_t v = 0;
        for (int j = 0; j < 4; j++) {
            const uint8_t *row = buf + (4 * w + j) * k;
            uint32_t byte = 0;
            for (int i = 0; i < k; i++) byte |= row[i] & equalMask(static_cast<uint32_t>(i), static_cast<uint32_t>(idx));
            v |= byte << (8 * j);
        }
        b->d[w] = v;
    }
    b->top = top;
    b->neg = 0;
    TavuBnCorrectTop(b);
    return 1;
}

// The power table of the constant-time form: wiped and freed on every path.
class PowerTable {
  public:
    ~PowerTable() {
        if (base_ != nullptr) {
            Tavu_XTAVU_XBN_cleanse(base_, size_);
            tavu_sftp_free(base_);
        }
    }
    uint8_t *allocate(uint32_t bytes) {
        size_ = bytes + 64;
        if (tavu_sftp_malloc(&base_, size_) != 0) return nullptr;
        // Used from the first 64-byte boundary above the start.
        uint8_t *p = base_ + (64 - (reinterpret_cast<uintptr_t>(base_) & 63));
        tavu_sftp_memset(p, 0, bytes);
        return p;
    }

  private:
    uint8_t *base_ = nullptr;
    uint32_t size_ = 0;
};

} // namespace

int Tavu_XTAVU_XBN_mod_exp_mont(Tavu_XTAVU_XBIGNUM *rr, const Tavu_XTAVU_XBIGNUM *a,
                                const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                Tavu_XTAVU_XBN_CTX *ctx, Tavu_XTAVU_XBN_MONT_CTX *in_mont) {
    if (TavuBnIsConstTime(p)) return Tavu_XTAVU_XBN_mod_exp_mont_consttime(rr, a, p, m, ctx, in_mont);
    if (!Tavu_XTAVU_XBN_is_odd(m)) return 0;
    if (Tavu_XTAVU_XBN_num_bits(p) == 0) return TavuBnPowZero(rr, m);
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *r = frame.get();
    Tavu_XTAVU_XBIGNUM *val[1 << (kMaxWindow - 1)] = {frame.get()};
    if (r == nullptr || val[0] == nullptr) return 0;
    MontHolder holder(in_mont);
    Tavu_XTAVU_XBN_MONT_CTX *mont = holder.get(m, ctx);
    if (mont == nullptr) return 0;
    const Tavu_XTAVU_XBIGNUM *aa = a;
    if (a->neg || Tavu_XTAVU_XBN_ucmp(a, m) >= 0) {
        if (!Tavu_XTAVU_XBN_nnmod(val[0], a, m, ctx)) return 0;
        aa = val[0];
    }
    if (Tavu_XTAVU_XBN_is_zero(aa)) {
        Tavu_XTAVU_XBN_zero(rr);
        return 1;
    }
    if (!Tavu_XTAVU_XBN_to_montgomery(val[0], aa, mont, ctx)) return 0;
    if (!Tavu_XTAVU_XBN_to_montgomery(r, Tavu_XTAVU_XBN_value_one(), mont, ctx)) return 0;
    MontMul mm(mont, ctx);
    if (!slidingWindow(r, p, val, frame, mm)) return 0;
    return Tavu_XTAVU_XBN_from_montgomery(rr, r, mont, ctx);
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
    if (!Tavu_XTAVU_XBN_one(acc)) return 0;
    RecpMul mm(&holder.recp, ctx);
    if (!slidingWindow(acc, p, val, frame, mm)) return 0;
    return Tavu_XTAVU_XBN_copy(r, acc) != nullptr;
}

int Tavu_XTAVU_XBN_mod_exp_mont_consttime(Tavu_XTAVU_XBIGNUM *rr, const Tavu_XTAVU_XBIGNUM *a,
                                          const Tavu_XTAVU_XBIGNUM *p, const Tavu_XTAVU_XBIGNUM *m,
                                          Tavu_XTAVU_XBN_CTX *ctx, Tavu_XTAVU_XBN_MONT_CTX *in_mont) {
    if (!Tavu_XTAVU_XBN_is_odd(m)) return 0;
    int top = m->top;
    int bits = Tavu_XTAVU_XBN_num_bits(p);
    if (bits == 0) return TavuBnPowZero(rr, m);
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *r = frame.get();
    Tavu_XTAVU_XBIGNUM *am = frame.get();
    Tavu_XTAVU_XBIGNUM *power = frame.get();
    if (r == nullptr || am == nullptr || power == nullptr) return 0;
    MontHolder holder(in_mont);
    Tavu_XTAVU_XBN_MONT_CTX *mont = holder.get(m, ctx);
    if (mont == nullptr) return 0;

    int window = constTimeWindowBits(bits);
    int k = 1 << window;
    PowerTable table;
    uint8_t *buf = table.allocate(static_cast<uint32_t>(k) * static_cast<uint32_t>(top) * 4u);
    if (buf == nullptr) return 0;

    struct ClearOnExit {
        Tavu_XTAVU_XBIGNUM *x, *y;
        ~ClearOnExit() {
            Tavu_XTAVU_XBN_clear(x);
            Tavu_XTAVU_XBN_clear(y);
        }
    } clearBase{am, power};

    // Power 0 is one, power 1 the reduced base, both in Montgomery form.
    if (!Tavu_XTAVU_XBN_to_montgomery(power, Tavu_XTAVU_XBN_value_one(), mont, ctx)) return 0;
    scatterPower(buf, power, top, 0, k);
    const Tavu_XTAVU_XBIGNUM *aa = a;
    if (a->neg || Tavu_XTAVU_XBN_ucmp(a, m) >= 0) {
        Tavu_XTAVU_XBIGNUM view = TavuBnConstTimeView(a);
        if (!Tavu_XTAVU_XBN_nnmod(am, &view, m, ctx)) return 0;
        aa = am;
    }
    if (!Tavu_XTAVU_XBN_to_montgomery(am, aa, mont, ctx)) return 0;
    scatterPower(buf, am, top, 1, k);
    if (Tavu_XTAVU_XBN_copy(power, am) == nullptr) return 0;
    for (int i = 2; i < k; i++) {
        if (!Tavu_XTAVU_XBN_mod_mul_montgomery(power, am, power, mont, ctx)) return 0;
        scatterPower(buf, power, top, i, k);
    }

    // Whole windows from the top: the topmost is read straight from the
    // table, every later one costs `window` squarings and one product.
    int bit = bits - 1;
    int wvalue = 0;
    for (int i = bit % window; i >= 0; i--, bit--) wvalue = (wvalue << 1) | Tavu_XTAVU_XBN_is_bit_set(p, bit);
    if (!gatherPower(r, buf, top, wvalue, k)) return 0;
    while (bit >= 0) {
        wvalue = 0;
        for (int i = 0; i < window; i++, bit--) {
            if (!Tavu_XTAVU_XBN_mod_mul_montgomery(r, r, r, mont, ctx)) return 0;
            wvalue = (wvalue << 1) | Tavu_XTAVU_XBN_is_bit_set(p, bit);
        }
        if (!gatherPower(power, buf, top, wvalue, k)) return 0;
        if (!Tavu_XTAVU_XBN_mod_mul_montgomery(r, r, power, mont, ctx)) return 0;
    }
    return Tavu_XTAVU_XBN_from_montgomery(rr, r, mont, ctx);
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
