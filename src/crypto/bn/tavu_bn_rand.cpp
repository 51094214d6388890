// Random numbers from the library's generator: a given bit length, and a
// value below a bound.
#include "crypto/bn/tavu_bn.h"

#include "crypto/bn/tavu_bn_local.h"
#include "crypto/common/sec_common.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "tavu_sftposal.h"

namespace {

// Attempts of rand_range; the last one fails before its value is tested.
constexpr int kRangeAttempts = 100;

} // namespace

int Tavu_XTAVU_XBN_rand(Tavu_XTAVU_XBIGNUM *rnd, int bits, int top, int bottom) {
    if (bits == 0) {
        Tavu_XTAVU_XBN_zero(rnd);
        return 1;
    }
    // Two top bits need two bits; no number grows past the word limit.
    if (bits < 0 || (top > 0 && bits < 2) || bits / 32 >= TAVU_XBN_MAX_WORDS) return 0;
    uint32_t bytes = (static_cast<uint32_t>(bits) + 7) / 8;
    int bit = (bits - 1) % 8;
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, bytes) != 0) return 0;
    int ok = 0;
    if (CRYPT_random(buf, bytes) == 0) {
        if (top != -1) {
            if (top > 0) {
                if (bit == 0) {
                    buf[0] = 1;
                    buf[1] |= 0x80;
                } else {
                    buf[0] |= static_cast<uint8_t>(3 << (bit - 1));
                }
            } else {
                buf[0] |= static_cast<uint8_t>(1 << bit);
            }
        }
        buf[0] &= static_cast<uint8_t>(~(0xFF << (bit + 1)));
        if (bottom) buf[bytes - 1] |= 1;
        ok = Tavu_XTAVU_XBN_bin2bn(buf, bytes, rnd) != nullptr;
    }
    Tavu_XTAVU_XBN_cleanse(buf, bytes);
    tavu_sftp_free(buf);
    return ok;
}

int Tavu_XTAVU_XBN_rand_range(Tavu_XTAVU_XBIGNUM *r, const Tavu_XTAVU_XBIGNUM *range) {
    if (range->neg || Tavu_XTAVU_XBN_is_zero(range)) return 0;
    int n = Tavu_XTAVU_XBN_num_bits(range);
    if (n == 1) {
        Tavu_XTAVU_XBN_zero(r);
        return 1;
    }
    int count = kRangeAttempts;
    if (!Tavu_XTAVU_XBN_is_bit_set(range, n - 2) && !Tavu_XTAVU_XBN_is_bit_set(range, n - 3)) {
        // range = 100..., so 3 * range = 11... is one bit longer than range:
        // draw n + 1 bits and reduce by up to two subtractions.
        do {
            if (!Tavu_XTAVU_XBN_rand(r, n + 1, -1, 0)) return 0;
            if (Tavu_XTAVU_XBN_cmp(r, range) >= 0) {
                if (!Tavu_XTAVU_XBN_sub(r, r, range)) return 0;
                if (Tavu_XTAVU_XBN_cmp(r, range) >= 0 && !Tavu_XTAVU_XBN_sub(r, r, range)) return 0;
            }
            if (--count == 0) return 0;
        } while (Tavu_XTAVU_XBN_cmp(r, range) >= 0);
    } else {
        do {
            if (!Tavu_XTAVU_XBN_rand(r, n, -1, 0)) return 0;
            if (--count == 0) return 0;
        } while (Tavu_XTAVU_XBN_cmp(r, range) >= 0);
    }
    return 1;
}
