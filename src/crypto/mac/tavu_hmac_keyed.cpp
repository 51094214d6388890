// HMAC (RFC 2104) keyed once, over the SHA-1 and MD5 digest objects.
#include "crypto/mac/tavu_hmac_keyed.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_md5.h"
#include "crypto/hash/tavu_sha1.h"

namespace {

// MD5 and SHA-1 share this block size, so one constant serves both kinds.
constexpr uint32_t kBlock = 64;

// What the keyed functions need of a digest: its object, chaining words and
// digest length.
template <class T, void (*Ctor)(T *), int (*Update)(void *, const uint8_t *, uint32_t),
          int (*Final)(void *, uint8_t *), uint32_t Words>
struct Kind {
    static constexpr uint32_t kWords = Words;
    // Four bytes per chaining word: 20 for SHA-1 and 16 for MD5.
    static constexpr uint32_t kSize = 4 * Words;

    // A digest object resumed from a chaining value after `done` bytes.
    static void resume(T *s, const uint32_t *h, uint64_t done) {
        // The constructor sets up the rest of the object before the chaining words and bit count
        // are replaced. Buffered bytes are not restored, so done must be a multiple of the block
        // size; for one pad block the count becomes 64 << 3 = 512.
        Ctor(s);
        std::memcpy(s->h, h, 4 * Words);
        s->bits = done << 3;
    }

    // Hashes each pad block once and keeps only the chaining values, so a later MAC under this key
    // skips both pad blocks and does not need the key itself.
    static void keyOnce(TavuHmacKeyed *k, const uint8_t *key, uint32_t keyLen) {
        uint8_t kb[kBlock] = {0}, pad[kBlock];
        T s;
        if (keyLen > kBlock) {
            Ctor(&s);
            Update(&s, key, keyLen);
            Final(&s, kb);
        } else if (keyLen != 0) {
            std::memcpy(kb, key, keyLen);
        }
        const uint8_t fill[2] = {0x36, 0x5C};
        uint32_t *dst[2] = {k->inner, k->outer};
        for (int side = 0; side < 2; side++) {
            for (uint32_t i = 0; i < kBlock; i++) pad[i] = static_cast<uint8_t>(kb[i] ^ fill[side]);
            Ctor(&s);
            Update(&s, pad, kBlock);
            // Clears the whole array first, so the words that the shorter MD5 state does not fill
            // are zero.
            std::memset(dst[side], 0, sizeof k->inner);
            // Read right after one full block, with no final: this relies on the update processing
            // a block as soon as it is complete.
            std::memcpy(dst[side], s.h, 4 * Words);
        }
        SEC_cleanse(kb, sizeof kb);
        SEC_cleanse(pad, sizeof pad);
        SEC_cleanse(&s, sizeof s);
    }

    // The inner digest is done; the outer hash over it gives the MAC.
    static void outer(const TavuHmacKeyed *k, T *s, uint8_t *out) {
        // The inner digest needs its own buffer, because the same hash object is restarted for the
        // outer pass.
        uint8_t digest[kSize];
        Final(s, digest);
        resume(s, k->outer, kBlock);
        Update(s, digest, kSize);
        Final(s, out);
        SEC_cleanse(digest, sizeof digest);
        SEC_cleanse(s, sizeof *s);
    }

    // Authenticates a followed by b as one message, so the caller need not join them; either part
    // may be empty. The keyed state is only read and can serve any number of messages.
    static void mac(const TavuHmacKeyed *k, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                    uint8_t *out) {
        T s;
        resume(&s, k->inner, kBlock);
        if (aLen != 0) Update(&s, a, aLen);
        if (bLen != 0) Update(&s, b, bLen);
        outer(k, &s, out);
    }

};

using Sha1 = Kind<TavuSha1, TavuSha1_ctor, TavuSha1_update, TavuSha1_final, 5>;
using Md5 = Kind<TavuMd5, TavuMd5_ctor, TavuMd5_update, TavuMd5_final, 4>;

} // namespace

void TavuHmacSha1_keyOnce(TavuHmacKeyed *k, const uint8_t *key, uint32_t keyLen) { Sha1::keyOnce(k, key, keyLen); }

void TavuHmacMd5_keyOnce(TavuHmacKeyed *k, const uint8_t *key, uint32_t keyLen) { Md5::keyOnce(k, key, keyLen); }

void TavuHmacSha1_macKeyed(const TavuHmacKeyed *k, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                           uint8_t *out) {
    Sha1::mac(k, a, aLen, b, bLen, out);
}

void TavuHmacMd5_macKeyed(const TavuHmacKeyed *k, const uint8_t *a, uint32_t aLen, const uint8_t *b, uint32_t bLen,
                          uint8_t *out) {
    Md5::mac(k, a, aLen, b, bLen, out);
}

// Starts a MAC over data arriving in pieces: the caller feeds inner with TavuSha1_update and
// closes with TavuHmacSha1_end.
void TavuHmacSha1_begin(const TavuHmacKeyed *k, TavuSha1 *inner) { Sha1::resume(inner, k->inner, kBlock); }

// Wipes inner after writing the 20-byte MAC, so the next message must start with
// TavuHmacSha1_begin again.
void TavuHmacSha1_end(const TavuHmacKeyed *k, TavuSha1 *inner, uint8_t *out) { Sha1::outer(k, inner, out); }
