// The Kronecker symbol (a / b), by Cohen's algorithm 1.4.10.
#include "crypto/bn/tavu_bn.h"

#include <utility>

#include "crypto/bn/tavu_bn_local.h"

namespace {

// (-1)^((n^2 - 1) / 8) for odd n, by its lowest three bits.
const int kTab[8] = {0, 1, 0, -1, 0, -1, 0, 1};

int lowestSetBit(const Tavu_XTAVU_XBIGNUM *a) {
    int i = 0;
    while (!Tavu_XTAVU_XBN_is_bit_set(a, i)) i++;
    return i;
}

} // namespace

int Tavu_XTAVU_XBN_kronecker(const Tavu_XTAVU_XBIGNUM *a, const Tavu_XTAVU_XBIGNUM *b, Tavu_XTAVU_XBN_CTX *ctx) {
    constexpr int kFail = -2;
    TavuBnFrame frame(ctx);
    Tavu_XTAVU_XBIGNUM *A = frame.get();
    Tavu_XTAVU_XBIGNUM *B = frame.get();
    if (B == nullptr || Tavu_XTAVU_XBN_copy(A, a) == nullptr || Tavu_XTAVU_XBN_copy(B, b) == nullptr) return kFail;

    if (Tavu_XTAVU_XBN_is_zero(B)) return TavuBnAbsIsWord(A, 1) ? 1 : 0;
    if (!Tavu_XTAVU_XBN_is_odd(A) && !Tavu_XTAVU_XBN_is_odd(B)) return 0;

    // B = 2^v * B', (a / 2)^v by the table.
    int v = lowestSetBit(B);
    if (!Tavu_XTAVU_XBN_rshift(B, B, v)) return kFail;
    int ret = (v & 1) ? kTab[TavuBnLowWord(A) & 7] : 1;
    if (B->neg) {
        B->neg = 0;
        if (A->neg) ret = -ret;
    }
    // B is odd and positive from here on.
    for (;;) {
        if (Tavu_XTAVU_XBN_is_zero(A)) return Tavu_XTAVU_XBN_is_one(B) ? ret : 0;
        v = lowestSetBit(A);
        if (!Tavu_XTAVU_XBN_rshift(A, A, v)) return kFail;
        if (v & 1) ret *= kTab[TavuBnLowWord(B) & 7];
        // Reciprocity: negate when A and B are both 3 mod 4 (A's sign counts).
        uint32_t alow = A->neg ? ~TavuBnLowWord(A) : TavuBnLowWord(A);
        if (alow & TavuBnLowWord(B) & 2) ret = -ret;
        // (A, B) = (B mod abs(A), abs(A))
        if (!Tavu_XTAVU_XBN_nnmod(B, B, A, ctx)) return kFail;
        std::swap(A, B);
        B->neg = 0;
    }
}
