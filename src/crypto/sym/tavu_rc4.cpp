// RC4: key setup and the keystream, unrolled eight bytes at a time.
#include "crypto/sym/tavu_rc4.h"

#include <cstring>

// Generates a key-dependent byte stream and xors it over the data, so the same call encrypts and
// decrypts. A key must be set before the first crypt, because construction leaves the table zeroed
// rather than holding a permutation. Each crypt call then advances the table and both indices.
const TavuStrmCiph TavuRc4_class = {{&TavuStrmCiph_class.base, TavuRc4_destroy}, TavuRc4_setKey, TavuRc4_crypt};

void TavuRc4_ctor(TavuRc4 *rc4) {
    rc4->obj.cls = &TavuRc4_class.base;
    rc4->i = 0;
    rc4->j = 0;
    std::memset(rc4->S, 0, sizeof rc4->S);
}

void TavuRc4_destroy(void *self) {
    TavuRc4 *rc4 = static_cast<TavuRc4 *>(self);
    SEC_cleanse(&rc4->i, sizeof rc4->i);
    SEC_cleanse(&rc4->j, sizeof rc4->j);
    SEC_cleanse(rc4->S, sizeof rc4->S);
}

int TavuRc4_setKey(void *self, const uint8_t *key, uint32_t keyLen) {
    TavuRc4 *rc4 = static_cast<TavuRc4 *>(self);
    if (rc4 == nullptr || key == nullptr || keyLen == 0 || keyLen > 256) return 0;
    uint32_t *S = rc4->S;
    for (uint32_t k = 0; k < 256; k++) S[k] = k;
    uint32_t j = 0;
    for (uint32_t k = 0; k < 256; k++) {
        // The key repeats as needed: with 5 bytes, k = 5 uses key[0] again.
        j = (j + S[k] + key[k % keyLen]) & 0xff;
        uint32_t t = S[k];
        S[k] = S[j];
        S[j] = t;
    }
    // Setting a key, even the same one, restarts the keystream from its beginning.
    rc4->i = 0;
    rc4->j = 0;
    return 1;
}

void TavuRc4_crypt(void *self, uint8_t *out, const uint8_t *in, uint32_t n) {
    TavuRc4 *rc4 = static_cast<TavuRc4 *>(self);
    uint32_t *S = rc4->S;
    uint32_t i = rc4->i, j = rc4->j;
    auto step = [&]() -> uint8_t {
        i = (i + 1) & 0xff;
        uint32_t si = S[i];
        j = (j + si) & 0xff;
        uint32_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        // The sum uses the values read before the swap. On an identity table with i = j = 0, the
        // first two steps return 2 and 5.
        return static_cast<uint8_t>(S[(si + sj) & 0xff]);
    };
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        out[k] = in[k] ^ step();
        out[k + 1] = in[k + 1] ^ step();
        out[k + 2] = in[k + 2] ^ step();
        out[k + 3] = in[k + 3] ^ step();
        out[k + 4] = in[k + 4] ^ step();
        out[k + 5] = in[k + 5] ^ step();
        out[k + 6] = in[k + 6] ^ step();
        out[k + 7] = in[k + 7] ^ step();
    }
    for (; k < n; k++) out[k] = in[k] ^ step();
    rc4->i = i;
    rc4->j = j;
}
