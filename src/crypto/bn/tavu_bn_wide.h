// 128-bit integers for the arithmetic on 64-bit limbs: the compiler's own
// where it has them (64-bit targets), else TavuWide128, two 64-bit halves
// with the few operations the limb code uses (32-bit targets). Both wrap
// modulo 2^128; the signed one is two's complement and shifts right
// arithmetically.
#ifndef TAVU_CRYPTO_BN_WIDE_H
#define TAVU_CRYPTO_BN_WIDE_H

#include <concepts>
#include <cstdint>
#include <type_traits>

template <bool Signed> class TavuWide128 {
  public:
    constexpr TavuWide128() = default;
    // Widens any integer: a negative one is sign-extended.
    template <std::integral T>
    constexpr TavuWide128(T v) // NOLINT: converts as the built-in type does
        : lo_(static_cast<uint64_t>(v)), hi_(std::is_signed_v<T> && v < 0 ? ~uint64_t{0} : 0) {}
    static constexpr TavuWide128 fromHalves(uint64_t hi, uint64_t lo) {
        TavuWide128 r;
        r.hi_ = hi;
        r.lo_ = lo;
        return r;
    }

    constexpr uint64_t low() const { return lo_; }
    constexpr uint64_t high() const { return hi_; }
    // Narrowing keeps the low bits, as for the built-in types.
    template <std::integral T> constexpr explicit operator T() const { return static_cast<T>(lo_); }

    friend constexpr TavuWide128 operator+(TavuWide128 a, TavuWide128 b) {
        const uint64_t lo = a.lo_ + b.lo_;
        return fromHalves(a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo);
    }
    friend constexpr TavuWide128 operator-(TavuWide128 a, TavuWide128 b) {
        return fromHalves(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
    }
    // The low 128 bits of the product (the same bits for both signs).
    friend constexpr TavuWide128 operator*(TavuWide128 a, TavuWide128 b) {
        uint64_t hi = 0;
        const uint64_t lo = mul64(a.lo_, b.lo_, &hi);
        return fromHalves(hi + a.lo_ * b.hi_ + a.hi_ * b.lo_, lo);
    }
    friend constexpr TavuWide128 operator>>(TavuWide128 a, int n) {
        const uint64_t fill = Signed && static_cast<int64_t>(a.hi_) < 0 ? ~uint64_t{0} : 0;
        if (n == 0) return a;
        if (n < 64) return fromHalves(shiftHigh(a.hi_, n, fill), (a.lo_ >> n) | (a.hi_ << (64 - n)));
        if (n == 64) return fromHalves(fill, a.hi_);
        return fromHalves(fill, shiftHigh(a.hi_, n - 64, fill));
    }
    friend constexpr TavuWide128 operator<<(TavuWide128 a, int n) {
        if (n == 0) return a;
        if (n < 64) return fromHalves((a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n);
        return fromHalves(a.lo_ << (n - 64), 0);
    }
    friend constexpr TavuWide128 operator&(TavuWide128 a, TavuWide128 b) {
        return fromHalves(a.hi_ & b.hi_, a.lo_ & b.lo_);
    }
    friend constexpr bool operator==(TavuWide128 a, TavuWide128 b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
    constexpr TavuWide128 &operator+=(TavuWide128 b) { return *this = *this + b; }
    constexpr TavuWide128 &operator-=(TavuWide128 b) { return *this = *this - b; }
    constexpr TavuWide128 &operator>>=(int n) { return *this = *this >> n; }

  private:
    // The full product of two 64-bit words from four 32-bit products.
    static constexpr uint64_t mul64(uint64_t a, uint64_t b, uint64_t *hi) {
        const uint64_t al = static_cast<uint32_t>(a), ah = a >> 32;
        const uint64_t bl = static_cast<uint32_t>(b), bh = b >> 32;
        const uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
        const uint64_t mid = (ll >> 32) + static_cast<uint32_t>(lh) + static_cast<uint32_t>(hl);
        *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
        return (mid << 32) | static_cast<uint32_t>(ll);
    }
    // hi >> n (0 < n < 64) with the vacated bits taken from fill.
    static constexpr uint64_t shiftHigh(uint64_t hi, int n, uint64_t fill) {
        return (hi >> n) | (fill << (64 - n));
    }

    uint64_t lo_ = 0;
    uint64_t hi_ = 0;
};

#if defined(__SIZEOF_INT128__)
using TavuU128 = unsigned __int128;
using TavuI128 = __int128;
#else
using TavuU128 = TavuWide128<false>;
using TavuI128 = TavuWide128<true>;
#endif

#endif
